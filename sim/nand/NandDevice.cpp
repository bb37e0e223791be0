#include "sim/nand/NandDevice.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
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

uint8_t *NandDevice::pageData(uint32_t page)
{
    uint32_t block = page / geometry_.pagesPerBlock;
    auto &b = blocks_.at(block);
    if (!b) {
        b.reset(new uint8_t[geometry_.blockBytes()]);
        std::memset(b.get(), 0xFF, geometry_.blockBytes());
    }
    return b.get() + size_t(page % geometry_.pagesPerBlock) * geometry_.pageBytes();
}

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
        status_ = status::kReady | status::kArrayReady;
        return status_;
    }
    if (forceFail || (factoryBad_.at(block) && !factoryBadErasable_)) {
        status_ = status::kOk | status::kFail;
        return status_;
    }
    blocks_.at(block).reset();
    dirty_[block] = 1;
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
    for (; i + 8 <= len; i += 8) {
        uint64_t c, d;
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

void NandDevice::rawWrite(uint32_t page, const uint8_t *main, const uint8_t *spare)
{
    uint8_t *p = pageData(page);
    std::memcpy(p, main, geometry_.mainBytes);
    std::memcpy(p + geometry_.mainBytes, spare, geometry_.spareBytes);
    dirty_[page / geometry_.pagesPerBlock] = 1;
}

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
    return programCount_.empty() ? 0 : *std::max_element(programCount_.begin(), programCount_.end());
}

namespace {
std::string errnoText() { return std::strerror(errno); }
} // namespace

bool NandDevice::load(const std::string &path, std::string *error)
{
    const uint64_t expected = geometry_.fileBytes();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            *error = "NAND image " + path + ": " + errnoText();
            return false;
        }
        // No file yet: a fresh, erased device.
        for (auto &b : blocks_)
            b.reset();
        std::fill(dirty_.begin(), dirty_.end(), 1);
        loadedFrom_.clear();
    } else {
        if (!S_ISREG(st.st_mode)) {
            *error = "NAND image " + path + ": not a regular file";
            return false;
        }
        if (uint64_t(st.st_size) != expected) {
            *error = "NAND image " + path + ": " + std::to_string(uint64_t(st.st_size)) +
                     " bytes, a device of " + std::to_string(geometry_.blocks) + " blocks needs " +
                     std::to_string(expected);
            return false;
        }
        std::FILE *f = std::fopen(path.c_str(), "rb");
        if (!f) {
            *error = "NAND image " + path + ": " + errnoText();
            return false;
        }
        std::vector<std::unique_ptr<uint8_t[]>> blocks(geometry_.blocks);
        std::unique_ptr<uint8_t[]> buf(new uint8_t[geometry_.blockBytes()]);
        for (uint32_t b = 0; b < geometry_.blocks; ++b) {
            if (std::fread(buf.get(), 1, geometry_.blockBytes(), f) != geometry_.blockBytes()) {
                *error = "NAND image " + path + ": short read at block " + std::to_string(b);
                std::fclose(f);
                return false;
            }
            const uint8_t *p = buf.get();
            bool erased = std::all_of(p, p + geometry_.blockBytes(), [](uint8_t v) { return v == 0xFF; });
            if (!erased) {
                blocks[b] = std::move(buf);
                buf.reset(new uint8_t[geometry_.blockBytes()]);
            }
        }
        std::fclose(f);
        blocks_ = std::move(blocks);
        std::fill(dirty_.begin(), dirty_.end(), 0);
        loadedFrom_ = path;
    }
    std::fill(programCount_.begin(), programCount_.end(), 0u);
    std::fill(eraseCount_.begin(), eraseCount_.end(), 0u);
    scanFactoryBad();
    return true;
}

bool NandDevice::save(const std::string &path, std::string *error)
{
    const uint32_t bb = geometry_.blockBytes();
    std::unique_ptr<uint8_t[]> erased(new uint8_t[bb]);
    std::memset(erased.get(), 0xFF, bb);

    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        // a device node or FIFO would be replaced by a regular file
        *error = "NAND image " + path + ": not a regular file; refusing to replace it";
        return false;
    }
    bool inPlace = !loadedFrom_.empty() && loadedFrom_ == path && exists && uint64_t(st.st_size) == geometry_.fileBytes();
    if (inPlace) {
        // The file holds every block that has not changed since it was read.
        std::FILE *f = std::fopen(path.c_str(), "r+b");
        if (!f) {
            *error = "NAND image " + path + ": " + errnoText();
            return false;
        }
        bool ok = true;
        for (uint32_t b = 0; b < geometry_.blocks && ok; ++b) {
            if (!dirty_[b])
                continue;
            const uint8_t *src = blocks_[b] ? blocks_[b].get() : erased.get();
            ok = ::fseeko(f, off_t(uint64_t(b) * bb), SEEK_SET) == 0 && std::fwrite(src, 1, bb, f) == bb;
        }
        ok = (std::fclose(f) == 0) && ok;
        if (!ok) {
            *error = "NAND image " + path + ": write failed: " + errnoText();
            return false;
        }
    } else {
        // A whole new file, written beside the target and moved into place,
        // so a failed write leaves no half-built image.
        // A unique name, so that no file of the user's is overwritten.
        std::string tmp = path + ".XXXXXX";
        const int fd = ::mkstemp(tmp.data());
        std::FILE *f = fd < 0 ? nullptr : ::fdopen(fd, "wb");
        if (!f) {
            *error = "NAND image " + path + ": " + errnoText();
            if (fd >= 0) {
                ::close(fd);
                std::remove(tmp.c_str());
            }
            return false;
        }
        // mkstemp makes the file 0600; the image gets the usual mode
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
        bool ok = true;
        for (uint32_t b = 0; b < geometry_.blocks && ok; ++b) {
            const uint8_t *src = blocks_[b] ? blocks_[b].get() : erased.get();
            ok = std::fwrite(src, 1, bb, f) == bb;
        }
        ok = (std::fclose(f) == 0) && ok;
        if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
            *error = "NAND image " + path + ": write failed: " + errnoText();
            std::remove(tmp.c_str());
            return false;
        }
    }
    std::fill(dirty_.begin(), dirty_.end(), 0);
    loadedFrom_ = path;
    return true;
}

} // namespace sim::nand
