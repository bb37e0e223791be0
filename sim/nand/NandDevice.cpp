/*
 * Keeps a NAND array in memory as one lazily allocated buffer per block, a null entry standing for
 * a block of all 0xFF, and moves it to and from an image file. Erase, program and rawWrite change
 * the buffers and mark the block dirty. Load replaces the buffers and save uses the marks to
 * choose, block by block, between copying from the held file and writing from memory. That choice
 * depends on heldFd_ still being the file the clean blocks were read from, so heldFd_, loadedFrom_
 * and dirty_ must change together.
 */
#include "sim/nand/NandDevice.h"

#include "sim/InterruptsHeld.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim::nand {

NandDevice::NandDevice(NandGeometry geometry)
    : geometry_(geometry),
      blocks_(geometry.blocks),
      dirty_(geometry.blocks, 0),
      factoryBad_(geometry.blocks, 0),
      programCount_(geometry.pages(), 0),
      eraseCount_(geometry.blocks, 0)
{
}

NandDevice::~NandDevice() { release(); }

// Can be called repeatedly. Closing the descriptor also drops the flock that load took through it.
void NandDevice::release()
{
    if (heldFd_ >= 0)
        ::close(heldFd_);
    heldFd_ = -1;
}

// With the default geometry page 130 is page 2 of block 2, at offset 2 * 2112 = 4224 in that
// block's buffer.
uint8_t *NandDevice::pageData(uint32_t page)
{
    uint32_t block = page / geometry_.pagesPerBlock;
    auto &b = blocks_.at(block);
    if (!b) {
        b.reset(new uint8_t[geometry_.blockBytes()]);
        // Programming can only clear bits, so a new buffer has to start as all ones; zeros would
        // swallow whatever is programmed.
        std::memset(b.get(), 0xFF, geometry_.blockBytes());
    }
    return b.get() + size_t(page % geometry_.pagesPerBlock) * geometry_.pageBytes();
}

// Null means the whole block is erased. Readers use this instead of pageData so that looking at a
// page allocates nothing.
const uint8_t *NandDevice::pageDataOrNull(uint32_t page) const
{
    const auto &b = blocks_.at(page / geometry_.pagesPerBlock);
    if (!b)
        return nullptr;
    return b.get() + size_t(page % geometry_.pagesPerBlock) * geometry_.pageBytes();
}

uint8_t NandDevice::erase(uint32_t block, bool writeProtect, bool forceFail)
{
    if (writeProtect) {
        // 0x60: ready, with neither the writable nor the fail bit. A caller that tests only kFail
        // does not notice the refusal.
        status_ = status::kReady | status::kArrayReady;
        return status_;
    }
    if (forceFail || (factoryBad_.at(block) && !factoryBadErasable_)) {
        status_ = status::kOk | status::kFail;
        return status_;
    }
    // Dropping the buffer is the erase, since a null block reads as 0xFF.
    blocks_.at(block).reset();
    dirty_[block] = 1;
    // A factory-bad block gets here only with factoryBadErasable_ set. Its markers went with the
    // buffer, so the flag goes too.
    factoryBad_[block] = 0;
    ++eraseCount_[block];
    uint32_t first = block * geometry_.pagesPerBlock;
    std::fill_n(programCount_.begin() + first, geometry_.pagesPerBlock, 0u);
    status_ = status::kOk;
    return status_;
}

namespace {
// Programming only clears bits: the cells keep a 0 and take the 0s written.
// Eight bytes at a time: every page a run writes passes through here.
void programBits(uint8_t *cells, const uint8_t *data, uint32_t len)
{
    uint32_t i = 0;
    // Stops while eight whole bytes remain; the loop below takes the rest. A length of 20 gives
    // two words and four single bytes.
    for (; i + 8 <= len; i += 8) {
        uint64_t c, d;
        // memcpy because neither pointer need be aligned for a 64-bit access. Byte order does not
        // matter to an AND.
        std::memcpy(&c, cells + i, 8);
        std::memcpy(&d, data + i, 8);
        c &= d;
        std::memcpy(cells + i, &c, 8);
    }
    for (; i < len; ++i)
        cells[i] &= data[i];
}
} // namespace

uint8_t NandDevice::program(uint32_t page, const uint8_t *main, const uint8_t *spare,
                            bool writeProtect, bool forceFail)
{
    uint32_t block = page / geometry_.pagesPerBlock;
    if (writeProtect) {
        status_ = status::kReady | status::kArrayReady;
        return status_;
    }
    // Counted before the failure test, so a failed program still counts, while a write-protected
    // one does not. at() also rejects a page outside the device before anything is changed.
    ++programCount_.at(page);
    if (forceFail || (factoryBad_.at(block) && !factoryBadErasable_)) {
        status_ = status::kOk | status::kFail;
        return status_;
    }
    uint8_t *p = pageData(page);
    programBits(p, main, geometry_.mainBytes);
    programBits(p + geometry_.mainBytes, spare, geometry_.spareBytes);
    dirty_[block] = 1;
    status_ = status::kOk;
    return status_;
}

// Leaves status_ alone and works on factory-bad blocks too, so their markers can be read.
void NandDevice::read(uint32_t page, uint8_t *main, uint8_t *spare) const
{
    const uint8_t *p = pageDataOrNull(page);
    if (!p) {
        std::memset(main, 0xFF, geometry_.mainBytes);
        std::memset(spare, 0xFF, geometry_.spareBytes);
        return;
    }
    std::memcpy(main, p, geometry_.mainBytes);
    std::memcpy(spare, p + geometry_.mainBytes, geometry_.spareBytes);
}

void NandDevice::reset() { status_ = status::kOk; }

// Overwrites instead of ANDing, so bits can go back to 1. factoryBad_ is not updated, even if the
// spare bytes change a marker; scanFactoryBad does that.
void NandDevice::rawWrite(uint32_t page, const uint8_t *main, const uint8_t *spare)
{
    uint8_t *p = pageData(page);
    std::memcpy(p, main, geometry_.mainBytes);
    std::memcpy(p + geometry_.mainBytes, spare, geometry_.spareBytes);
    dirty_[page / geometry_.pagesPerBlock] = 1;
}

// An unallocated block has no marker. The second loop bound covers a geometry with a single page
// per block.
bool NandDevice::markerSet(uint32_t block) const
{
    for (uint32_t pg = 0; pg < 2 && pg < geometry_.pagesPerBlock; ++pg) {
        const uint8_t *p = pageDataOrNull(block * geometry_.pagesPerBlock + pg);
        if (p && p[geometry_.mainBytes] != 0xFF)
            return true;
    }
    return false;
}

void NandDevice::markFactoryBad(uint32_t block)
{
    for (uint32_t pg = 0; pg < 2 && pg < geometry_.pagesPerBlock; ++pg)
        pageData(block * geometry_.pagesPerBlock + pg)[geometry_.mainBytes] = 0x00;
    dirty_.at(block) = 1;
    factoryBad_[block] = 1;
}

void NandDevice::scanFactoryBad()
{
    for (uint32_t b = 0; b < geometry_.blocks; ++b)
        factoryBad_[b] = markerSet(b) ? 1 : 0;
}

uint32_t NandDevice::maxProgramCount() const
{
    // max_element returns end() for an empty range, which must not be dereferenced.
    return programCount_.empty() ? 0 : *std::max_element(programCount_.begin(), programCount_.end());
}

namespace {

std::string errnoText() { return std::strerror(errno); }

// Inode numbers are unique only within one device, so both fields are compared.
bool sameInode(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// "a.img" gives ".", "/a.img" gives "/" and "d/a.img" gives "d".
std::string directoryOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string fileNameOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// pwrite may take fewer bytes than asked, so it is repeated from where it stopped. A return of 0
// sets no errno; EIO is put there for the caller's message.
bool writeAll(int fd, const uint8_t *p, size_t len, off_t at)
{
    while (len > 0) {
        const ssize_t n = ::pwrite(fd, p, len, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        p += n;
        len -= size_t(n);
        at += n;
    }
    return true;
}

// In-kernel copy (a shared extent where the file system can): false with
// errno set when it cannot, the caller then writes the bytes itself.
bool copyRange(int from, int to, off_t at, size_t len)
{
    // The kernel advances both offsets itself, leaving the descriptors' own positions alone. They
    // start equal because a block has the same place in both files.
    off_t in = at, out = at;
    while (len > 0) {
        const ssize_t n = ::copy_file_range(from, &in, to, &out, len, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        len -= size_t(n);
    }
    return true;
}

bool syncDirectory(const std::string &dir)
{
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    // close may change errno, and the caller reports the fsync's.
    const int err = errno;
    ::close(fd);
    errno = err;
    return ok;
}

// Keeps the lock on the file being replaced until save returns, by whichever path.
struct ClosedAtEnd {
    int fd = -1;
    ~ClosedAtEnd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

// A failed load leaves the blocks and their dirty marks as they were but forgets the file, so a
// later save writes every block from memory.
bool NandDevice::load(const std::string &path, std::string *error, bool forWriting)
{
    release();
    loadedFrom_.clear();
    loadedMissing_ = false;
    // A run that replaced the file between our open and our lock leaves us
    // holding its old one: open again, a few times at most.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; readHeld then refuses it
        // by its type.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            if (errno != ENOENT) {
                *error = "NAND image " + path + ": " + errnoText();
                return false;
            }
            // No file yet: a fresh, erased device.
            for (auto &b : blocks_)
                b.reset();
            std::fill(dirty_.begin(), dirty_.end(), 1);
            loadedFrom_ = path;
            loadedMissing_ = true;
            break;
        }
        // Stored before locking so that release() closes it on the failure paths below.
        heldFd_ = fd;
        if (forWriting && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const bool busy = errno == EWOULDBLOCK;
            *error = "NAND image " + path + ": " + (busy ? "in use by another run" : "cannot lock: " + errnoText());
            release();
            return false;
        }
        struct stat held {}, named {};
        // The lock belongs to the inode, not the name. If the name now leads to another inode,
        // this lock guards a file that was replaced.
        if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && !sameInode(held, named)) {
            release();
            continue;
        }
        const bool read = readHeld(path, error);
        if (!read || !forWriting)
            release(); // a reader needs no hold: a save replaces the file, it never changes it
        if (!read)
            return false;
        loadedFrom_ = path;
        break;
    }
    if (loadedFrom_.empty()) {
        *error = "NAND image " + path + ": replaced by another run while being opened";
        return false;
    }
    std::fill(programCount_.begin(), programCount_.end(), 0u);
    std::fill(eraseCount_.begin(), eraseCount_.end(), 0u);
    // Has to follow the reading, as it takes the factory-bad set from the markers in blocks_.
    scanFactoryBad();
    return true;
}

// The blocks of the held file, which has been checked to be this device's size.
bool NandDevice::readHeld(const std::string &path, std::string *error)
{
    struct stat st {};
    if (::fstat(heldFd_, &st) != 0) {
        *error = "NAND image " + path + ": " + errnoText();
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = "NAND image " + path + ": not a regular file";
        return false;
    }
    const uint64_t expected = geometry_.fileBytes();
    if (uint64_t(st.st_size) != expected) {
        *error = "NAND image " + path + ": " + std::to_string(uint64_t(st.st_size)) + " bytes, a device of " +
                 std::to_string(geometry_.blocks) + " blocks needs " + std::to_string(expected);
        return false;
    }
    const uint32_t bb = geometry_.blockBytes();
    // Filled apart from blocks_, so a read that fails halfway leaves the device unchanged.
    std::vector<std::unique_ptr<uint8_t[]>> blocks(geometry_.blocks);
    std::unique_ptr<uint8_t[]> buf(new uint8_t[bb]);
    for (uint32_t b = 0; b < geometry_.blocks; ++b) {
        size_t got = 0;
        while (got < bb) {
            // Widened before multiplying, since the offset in a large image does not fit 32 bits.
            const ssize_t n = ::pread(heldFd_, buf.get() + got, bb - got, off_t(uint64_t(b) * bb + got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                *error = "NAND image " + path + ": short read at block " + std::to_string(b) +
                         (n < 0 ? ": " + errnoText() : std::string());
                return false;
            }
            got += size_t(n);
        }
        const uint8_t *p = buf.get();
        // All-0xFF blocks stay null, which saves memory and makes blockErased true for them. The
        // buffer is then reused for the next block.
        if (!std::all_of(p, p + bb, [](uint8_t v) { return v == 0xFF; })) {
            blocks[b] = std::move(buf);
            buf.reset(new uint8_t[bb]);
        }
    }
    blocks_ = std::move(blocks);
    std::fill(dirty_.begin(), dirty_.end(), 0);
    return true;
}

bool NandDevice::save(const std::string &path, std::string *error)
{
    const InterruptsHeld held; // the save ends whole, either way, before an interrupt acts
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        // a device node or FIFO would be replaced by a regular file
        *error = "NAND image " + path + ": not a regular file; refusing to replace it";
        return false;
    }
    const bool fromHeld = heldFd_ >= 0 && loadedFrom_ == path;
    ClosedAtEnd replaced;
    // This gives up the lock, so another save to the same path takes the full route from memory.
    if (fromHeld && std::find(dirty_.begin(), dirty_.end(), 1) == dirty_.end()) {
        release(); // the file holds the device already
        return true;
    }
    if (!fromHeld) {
        // A file another run holds is not replaced under it; it stays
        // locked until the new one is in its place.
        replaced.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (replaced.fd >= 0 && ::flock(replaced.fd, LOCK_EX | LOCK_NB) != 0) {
            *error = "NAND image " + path + ": in use by another run";
            return false;
        }
    }

    const uint32_t bb = geometry_.blockBytes();
    std::unique_ptr<uint8_t[]> erased(new uint8_t[bb]);
    std::memset(erased.get(), 0xFF, bb);
    const std::string dir = directoryOf(path);
    // In the same directory because a rename cannot cross file systems: "img/nand.bin" gives
    // "img/.nand.bin.XXXXXX", whose X's mkstemp fills in.
    std::string tmp = (dir == "/" ? "" : dir) + "/." + fileNameOf(path) + ".XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        *error = "NAND image " + path + ": cannot create a file beside it: " + errnoText();
        return false;
    }
    unsigned step = 0;
    // Stands before each real call in an ||, so an injected failure skips the call and leaves
    // ENOSPC for the message.
    auto stepFails = [&] {
        if (saveFault_ && saveFault_(step++)) {
            errno = ENOSPC;
            return true;
        }
        return false;
    };
    auto fail = [&](const char *what) {
        // Taken first, because close and unlink may overwrite errno.
        const std::string why = errnoText();
        ::close(fd);
        ::unlink(tmp.c_str());
        *error = "NAND image " + path + ": " + what + ": " + why;
        return false;
    };
    // mkstemp makes the file 0600; the image gets the usual mode
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);

    bool copying = fromHeld; // until the file system says it cannot
    for (uint32_t b = 0; b < geometry_.blocks;) {
        const off_t at = off_t(uint64_t(b) * bb);
        // A run of clean blocks is copied in one go. With dirty marks 0, 0, 1, 0, blocks 0 and 1
        // are copied together, block 2 is written and block 3 copied.
        if (copying && !dirty_[b]) {
            uint32_t end = b;
            while (end < geometry_.blocks && !dirty_[end])
                ++end;
            if (stepFails())
                return fail("write failed");
            if (copyRange(heldFd_, fd, at, size_t(end - b) * bb)) {
                b = end;
                continue;
            }
            // These mean that the copy is not supported here; others, such as a full disk, are
            // real failures. b has not moved, so a partly copied run is written again from its
            // start.
            if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
                return fail("write failed");
            copying = false; // this block and the rest from memory
        }
        if (stepFails() || !writeAll(fd, blocks_[b] ? blocks_[b].get() : erased.get(), bb, at))
            return fail("write failed");
        ++b;
    }
    // Synced before the rename, so the name cannot come to point at data that has not reached the
    // disk.
    if (stepFails() || ::fsync(fd) != 0)
        return fail("sync failed");
    // fail() is not used here because it would close the descriptor a second time.
    if (::close(fd) != 0) {
        const std::string why = errnoText();
        ::unlink(tmp.c_str());
        *error = "NAND image " + path + ": write failed: " + why;
        return false;
    }
    // A device loaded from a missing file must not replace one another run
    // made in the meantime.
    const unsigned flags = fromHeld || !loadedMissing_ || loadedFrom_ != path ? 0 : RENAME_NOREPLACE;
    if (stepFails() || ::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), flags) != 0) {
        const bool raced = errno == EEXIST;
        const std::string why = errnoText();
        ::unlink(tmp.c_str());
        *error = "NAND image " + path + (raced ? ": made by another run while this one ran; not replaced"
                                               : ": cannot rename into place: " + why);
        return false;
    }
    // With no held file, the next save writes every block from memory even though the dirty marks
    // are clear.
    release(); // the old file, now gone from its name
    std::fill(dirty_.begin(), dirty_.end(), 0);
    loadedFrom_ = path;
    loadedMissing_ = false;
    // The new file is already in place and recorded above, so a false from here does not mean the
    // old image is still there.
    if (stepFails() || !syncDirectory(dir)) {
        *error = "NAND image " + path + ": saved, but its directory could not be synced: " + errnoText();
        return false;
    }
    return true;
}

} // namespace sim::nand
