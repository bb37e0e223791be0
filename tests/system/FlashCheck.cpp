/*
 * Compares what a programming run claimed, in its result record and console report, with what the
 * raw device image holds. A Checker first collects the claims of the partitions that had an image,
 * then picks the table block on flash, and only then looks for problems in the table, the entries
 * and the image data, since those steps use both. A problem counts as a violation when the
 * partition claimed success; a partition that did not claim it, yet shows no problem, is listed as
 * a needless failure. Claims that contradict each other are violations whatever the flash holds.
 */
#include "system/FlashCheck.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace flashcheck {

// Indexed by partition number. The report is searched by these exact words after its padding is
// trimmed, so a changed name here would turn up as a missing report line.
const char *const kPartitionName[15] = {"Bootstrap", "Partition Table", "Bootloader", "SD Firmware Update Code",
                                        "System Software", "DSP uCode", "System ROM Data", "Linux Kernel",
                                        "Linux Root FS", "Linux Hibernation Image", "Storage1", "Storage2",
                                        "Index for Video Recording", "User Settings", "Calibration Data"};

// Each byte is widened before the shift, because a byte of 0x80 or more shifted by 24 would not
// fit a signed int. The bytes 78 56 34 12 give 0x12345678.
uint32_t le32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Used for the device tree blob alone, whose header fields are big-endian, unlike the image
// headers, table and record, which go through le32.
static uint32_t be32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

std::string join(const std::vector<std::string> &lines)
{
    std::string out;
    for (const auto &l : lines)
        out += "  " + l + "\n";
    return out;
}

static std::string hex(uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", v);
    return buf;
}

// ---- device image ----

DeviceImage::~DeviceImage()
{
    // The descriptor is negative while no image is open, so an object whose open failed closes
    // nothing here.
    if (fd_ >= 0)
        ::close(fd_);
}

bool DeviceImage::open(const std::string &path, std::string *error)
{
    fd_ = ::open(path.c_str(), O_RDONLY);
    if (fd_ < 0) {
        *error = path + ": cannot be opened";
        return false;
    }
    struct stat st {};
    // The product is formed in 64 bits. The size must match exactly, because each block and page
    // is found by plain arithmetic from the start of the file.
    const uint64_t expected = uint64_t(kPageBytes) * kPagesPerBlock * kBlocks;
    if (fstat(fd_, &st) != 0 || uint64_t(st.st_size) != expected) {
        *error = path + ": " + std::to_string(st.st_size) + " bytes, a device image has " + std::to_string(expected);
        ::close(fd_);
        // Marks the image as closed, so that the destructor does not close the same descriptor
        // again and the page readers see that there is nothing to read.
        fd_ = -1;
        return false;
    }
    return true;
}

// Returns one page as the file stores it, the main bytes first and the spare bytes behind them.
// The block number is widened to off_t before it is multiplied, so the offset does not wrap in 32
// bits.
std::vector<uint8_t> DeviceImage::rawPage(uint32_t block, uint32_t page) const
{
    std::vector<uint8_t> bytes(kPageBytes, 0xFF);
    const off_t at = (off_t(block) * kPagesPerBlock + page) * kPageBytes;
    // A short read counts as a failed one, so a page is never judged on part of its bytes. The
    // zeros also make the first spare byte differ from 0xFF, which marker() takes for a bad-block
    // marker.
    if (fd_ < 0 || ::pread(fd_, bytes.data(), kPageBytes, at) != ssize_t(kPageBytes))
        std::fill(bytes.begin(), bytes.end(), 0); // unreadable: never taken for erased
    return bytes;
}

std::vector<uint8_t> DeviceImage::spare(uint32_t block, uint32_t page) const
{
    const std::vector<uint8_t> raw = rawPage(block, page);
    return {raw.begin() + kMainBytes, raw.end()};
}

// The first spare byte of pages 0 to 3 is the marker, and the lowest page that carries one decides
// the kind. With markers on pages 1 and 3 the block is FactoryBad; with one on page 3 alone it is
// LateBad.
Marker DeviceImage::marker(uint32_t block) const
{
    for (uint32_t page = 0; page < 4; page++)
        if (spare(block, page)[0] != 0xFF)
            return page < 2 ? Marker::FactoryBad : Marker::LateBad;
    return Marker::Good;
}

// Looks at the whole block, spare bytes included, so a block with only a marker or other spare
// data is not erased. A failed or short read also answers false.
bool DeviceImage::erased(uint32_t block) const
{
    std::vector<uint8_t> bytes(size_t(kPageBytes) * kPagesPerBlock);
    const off_t at = off_t(block) * kPagesPerBlock * kPageBytes;
    if (fd_ < 0 || ::pread(fd_, bytes.data(), bytes.size(), at) != ssize_t(bytes.size()))
        return false;
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; });
}

// Joins the main parts of successive pages and leaves out the spare bytes between them. It stops
// at the end of the block, so the result can be shorter than len, and callers that need all of len
// must keep within one block.
std::vector<uint8_t> DeviceImage::mainBytes(uint32_t block, uint32_t page, uint32_t len) const
{
    std::vector<uint8_t> out;
    for (; out.size() < len && page < kPagesPerBlock; page++) {
        const std::vector<uint8_t> raw = rawPage(block, page);
        out.insert(out.end(), raw.begin(), raw.begin() + kMainBytes);
    }
    // Whole pages were appended, so the tail past len is cut: a request for 24 bytes reads one
    // page and keeps its first 24.
    out.resize(std::min<size_t>(out.size(), len));
    return out;
}

// ---- image set ----

namespace {
const char *const kKinds[] = {"bst", "bld", "pba", "sys", "dsp", "rom", "lnx", "dtb", "rfs"};
// Partition 1, the table, has no row because no image file stands for it. The kind dtb has none
// either, since the tree shares the kernel's range instead of having a partition of its own.
const std::pair<int, const char *> kKindOfPartition[] = {{0, "bst"}, {2, "bld"}, {3, "pba"}, {4, "sys"},
                                                         {5, "dsp"}, {6, "rom"}, {7, "lnx"}, {8, "rfs"}};
} // namespace

// A kind without a file is simply absent from the set, which later means that its partition was
// not to be programmed. On failure the files read before the bad one stay in packed.
bool ImageSet::loadDirectory(const std::string &dir, std::string *error)
{
    packed.clear();
    for (const char *kind : kKinds) {
        const std::filesystem::path p = std::filesystem::path(dir) / (std::string(kind) + ".fw");
        if (!std::filesystem::exists(p))
            continue;
        std::ifstream in(p, std::ios::binary);
        std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // This minimum is what lets the checks subtract kHeaderBytes from an image's size without
        // wrapping below zero. A file that cannot be read arrives here empty and is refused too.
        if (bytes.size() < kHeaderBytes) {
            *error = p.string() + ": " + std::to_string(bytes.size()) + " bytes, shorter than an image header";
            return false;
        }
        packed[kind] = std::move(bytes);
    }
    return true;
}

// The pointer leads into packed and holds only until the set is loaded again.
const std::vector<uint8_t> *ImageSet::find(const std::string &kind) const
{
    auto it = packed.find(kind);
    return it == packed.end() ? nullptr : &it->second;
}

const char *ImageSet::kindOf(int partition)
{
    for (const auto &[id, kind] : kKindOfPartition)
        if (id == partition)
            return kind;
    return nullptr;
}

bool ImageSet::hasDeviceTree() const
{
    const std::vector<uint8_t> *dtb = find("dtb");
    // The last field read below ends 24 bytes into the tree, so a shorter file is turned away
    // before it is read.
    if (!dtb || dtb->size() < kHeaderBytes + 24)
        return false;
    // These are the magic and the version in the header of a flattened device tree. A version of
    // 16 or less counts as no tree, and the kernel's last block is then checked like the rest of
    // its range.
    return be32(dtb->data() + kHeaderBytes) == 0xD00DFEED && be32(dtb->data() + kHeaderBytes + 20) > 16;
}

// ---- console report ----

Report parseReport(const std::string &console)
{
    Report r;
    const std::string head = "\r\n------ Report ------\r\n";
    // The search runs from the end, so when the console holds several reports the last one counts.
    const size_t at = console.rfind(head);
    if (at == std::string::npos)
        return r;
    r.found = true;
    size_t pos = at + head.size();
    // each line: "\r" name padded to 26 ":\t" word "\n"
    while (pos < console.size() && console[pos] == '\r' && console.compare(pos, 2, "\r\n") != 0) {
        const size_t end = console.find('\n', pos);
        // A line cut off before its newline ends the list, and so does one without the separator
        // below; the entries read up to then are kept.
        if (end == std::string::npos)
            break;
        const std::string line = console.substr(pos + 1, end - pos - 1);
        const size_t colon = line.find(":\t");
        if (colon == std::string::npos)
            break;
        std::string name = line.substr(0, colon);
        // Removes the padding: "Bootloader" followed by 16 spaces becomes the plain name that the
        // partition table of names uses.
        name.erase(name.find_last_not_of(' ') + 1);
        // Any word other than exactly "success" counts as a failure.
        r.success[name] = line.substr(colon + 2) == "success";
        r.order.push_back(name);
        pos = end + 1;
    }
    // The lengths are those of the two literals and must change with them. If neither text follows
    // the list, the verdict stays unset, which is not the same as FAIL and is reported as a
    // violation of its own.
    if (console.compare(pos, 36, "\r\n\t- Program Terminated: SUCCESS -\r\n") == 0)
        r.verdictSuccess = true;
    else if (console.compare(pos, 33, "\r\n\t- Program Terminated: FAIL -\r\n") == 0)
        r.verdictSuccess = false;
    return r;
}

// ---- the check ----

namespace {

// What is known of one partition that had an image in this run. The image pointer borrows from the
// ImageSet. A claim needs both the status word and the report line to say success, so a missing
// report line is no claim.
struct Partition {
    int id = 0;
    std::string name;
    const std::vector<uint8_t> *image = nullptr; // packed file
    uint32_t status = 0;
    bool statusSuccess = false;
    std::optional<bool> reportSuccess;
    bool claimed() const { return statusSuccess && reportSuccess.value_or(false); }
    uint32_t imgLen() const { return le32(image->data() + 12); }
};

// Both an entry cleared to zeros and one left erased count as empty. Only the 24 bytes copied from
// the image header are looked at, not the magic behind them.
bool entryEmpty(const uint8_t *e)
{
    return std::all_of(e, e + 24, [](uint8_t b) { return b == 0; }) ||
           std::all_of(e, e + 24, [](uint8_t b) { return b == 0xFF; });
}

std::string describeEntry(const uint8_t *e)
{
    return "Crc32 " + hex(le32(e)) + ", ImgLen " + std::to_string(le32(e + 12)) + ", magic " + hex(le32(e + 24));
}

// Keeps references to its inputs, which must outlive it. One object serves one check(), because
// the claims are appended to parts_.
class Checker {
public:
    Checker(const DeviceImage &dev, const ImageSet &set, const RunRecord &run, const ImageSet *earlier)
        : dev_(dev), set_(set), run_(run), earlier_(earlier)
    {
    }

    Findings check()
    {
        Findings f;
        // This must come first: parts_ drives the loop below, and staleEntry() needs it to tell
        // this run's images from foreign ones.
        collectClaims(f);
        readTable();
        const std::vector<std::string> tableLevel = tableProblems();
        bool anyClaimed = false;
        for (const Partition &p : parts_) {
            std::vector<std::string> problems = entryProblems(p);
            for (auto &s : imageProblems(p))
                problems.push_back(std::move(s));
            if (p.claimed()) {
                anyClaimed = true;
                for (const auto &s : problems)
                    f.violations.push_back(p.name + ": " + s);
            } else if (problems.empty() && tableLevel.empty()) {
                // A failure is needless only if the table is in order as well, since a damaged
                // table is reason enough for any partition to report failure.
                f.needlessFailures.push_back(p.name);
            }
        }
        // A bad table contradicts nothing when no partition claimed success, so a run that failed
        // throughout is not blamed for it.
        if (anyClaimed)
            f.violations.insert(f.violations.end(), tableLevel.begin(), tableLevel.end());
        return f;
    }

private:
    // The result record and the report: what each partition claims.
    void collectClaims(Findings &f)
    {
        const Report report = parseReport(run_.console);
        // Eight bytes come before the status words, one of four bytes per partition: 8 + 4 * 15 =
        // 68, with the word of partition 14 in bytes 64 to 67.
        const bool record = run_.result.size() == 68;
        if (!record)
            f.violations.push_back("result record has " + std::to_string(run_.result.size()) + " bytes, not 68");
        else if (le32(run_.result.data()) != kResultMagic)
            f.violations.push_back("result record magic is " + hex(le32(run_.result.data())) + ", not " +
                                   hex(kResultMagic));
        if (!report.found)
            f.violations.push_back("the console holds no report");
        bool allSuccess = true;
        for (int id = 0; id < kFirmwarePartitions; id++) {
            const char *kind = ImageSet::kindOf(id);
            Partition p;
            p.id = id;
            p.name = kPartitionName[id];
            p.image = kind ? set_.find(kind) : nullptr;
            // Without a usable record the word gets the code 0xFF, which can never pass for
            // success.
            p.status = record ? le32(run_.result.data() + 8 + 4 * id) : 0xFFFFFFFFu;
            // A partition without an image must have a zero status word. It is not added to
            // parts_, so its blocks are not examined, though its table entry still is.
            if (!p.image) {
                if (record && p.status != 0)
                    f.violations.push_back(p.name + ": no image, yet status word " + hex(p.status));
                continue;
            }
            checkStatusWord(p, f);
            auto it = report.success.find(p.name);
            if (it != report.success.end())
                p.reportSuccess = it->second;
            else if (report.found)
                f.violations.push_back(p.name + ": no report line");
            // The two sources are compared only when the report has a line for the partition; a
            // missing line was already noted above.
            if (p.reportSuccess && *p.reportSuccess != p.statusSuccess)
                f.violations.push_back(p.name + ": status word " + hex(p.status) + " but the report says " +
                                       (*p.reportSuccess ? "success" : "FAILED!"));
            // A missing line counts as not successful, so a SUCCESS verdict over it is a violation
            // too.
            allSuccess = allSuccess && p.reportSuccess.value_or(false);
            parts_.push_back(p);
        }
        f.verdictSuccess = report.verdictSuccess.value_or(false);
        if (!report.verdictSuccess)
            f.violations.push_back("the console holds no verdict after the report");
        else if (*report.verdictSuccess != allSuccess)
            f.violations.push_back(std::string("verdict ") + (*report.verdictSuccess ? "SUCCESS" : "FAIL") +
                                   (allSuccess ? " although every report line says success"
                                               : " although a report line says FAILED!"));
    }

    void checkStatusWord(Partition &p, Findings &f) const
    {
        // The top byte of the word is a code, zero for success, and the low 24 bits carry the
        // packed file's size. For a file of 0x012345 bytes, 0x02012345 has the right length but
        // reports failure with code 2. Larger sizes are compared by their low 24 bits alone.
        const uint32_t slot = uint32_t(p.image->size());
        p.statusSuccess = (p.status >> 24) == 0;
        if ((p.status & 0x00FFFFFF) != (slot & 0x00FFFFFF))
            f.violations.push_back(p.name + ": status word " + hex(p.status) + " does not carry the slot length " +
                                   std::to_string(slot));
        if ((p.status >> 24) > 5)
            f.violations.push_back(p.name + ": status word " + hex(p.status) + " has code " +
                                   std::to_string(p.status >> 24) + ", beyond the codes 0 to 5");
    }

    // The table as its own reader finds it: the first block of the table
    // partition that carries no bad-block marker.
    void readTable()
    {
        // When every block is marked, tableBlock_ and table_ stay empty, and the later checks must
        // test for that before they index the table.
        for (uint32_t b = kStartBlock[kTablePartition]; b < kStartBlock[kTablePartition] + kBlockCount[kTablePartition];
             b++)
            if (!dev_.markedBad(b)) {
                tableBlock_ = b;
                table_ = dev_.mainBytes(b, 0, kTableBytes);
                // The meta record begins on the page after the table, so the quotient is a page
                // number and kTableBytes has to be a whole number of pages.
                meta_ = dev_.mainBytes(b, kTableBytes / kMainBytes, kMetaBytes);
                return;
            }
    }

    std::vector<std::string> tableProblems() const
    {
        if (!tableBlock_)
            return {"partition table: every block of its partition carries a bad-block marker"};
        const std::string where = " in block " + std::to_string(*tableBlock_);
        // An erased table is reported once and alone; otherwise the magic and the meta record
        // would each add a complaint with the same cause.
        if (std::all_of(table_.begin(), table_.end(), [](uint8_t b) { return b == 0xFF; }))
            return {"partition table: none on flash (block " + std::to_string(*tableBlock_) + " pages 0-1 erased)"};
        std::vector<std::string> out;
        if (le32(&table_[kParamMagicOffset]) != kEntryMagic)
            out.push_back("partition table" + where + ": boot-parameter magic " +
                          hex(le32(&table_[kParamMagicOffset])) + ", expected " + hex(kEntryMagic));
        for (int id = 0; id < kFirmwarePartitions; id++)
            if (auto stale = staleEntry(id))
                out.push_back("partition table" + where + ": entry of " + kPartitionName[id] + " " + *stale);
        for (auto &s : metaProblems())
            out.push_back("meta record" + where + ": " + s);
        return out;
    }

    // An entry this run did not write for a partition it did not program
    // successfully.
    std::optional<std::string> staleEntry(int id) const
    {
        // Entries are matched by the first 24 bytes of the image header. An entry of this run's
        // own image is accepted even when the partition reported failure. If this run had no
        // kernel image but entry 7 matches the earlier set's, it is stale.
        const uint8_t *e = &table_[kEntryBytes * id];
        if (entryEmpty(e))
            return std::nullopt;
        const char *kind = ImageSet::kindOf(id);
        for (const Partition &p : parts_)
            if (p.id == id && p.image && std::equal(e, e + 24, p.image->data()))
                return std::nullopt; // this run's own image
        // The earlier set changes only the wording; an entry that is not this run's is a problem
        // with or without it.
        const std::vector<uint8_t> *old = earlier_ && kind ? earlier_->find(kind) : nullptr;
        if (old && std::equal(e, e + 24, old->data()))
            return "is left from an earlier run (" + describeEntry(e) + ")";
        return "holds an image this run did not program (" + describeEntry(e) + ")";
    }

    std::vector<std::string> metaProblems() const
    {
        std::vector<std::string> out;
        // Without the magic the record's other fields mean nothing, so nothing else is reported.
        // Its offset 600 lies right behind 15 records of 40 bytes.
        if (le32(&meta_[600]) != kMetaMagic)
            return {"magic " + hex(le32(&meta_[600])) + ", expected " + hex(kMetaMagic)};
        std::vector<uint8_t> copy = meta_;
        // The CRC field lies inside the bytes it covers, so it is set to zero before the sum is
        // taken. This is done on a copy because the stored value is still needed for the
        // comparison.
        std::fill(copy.begin() + kMetaCrcOffset, copy.begin() + kMetaCrcOffset + 4, 0);
        const uint32_t crc = uint32_t(::crc32(0L, copy.data(), uInt(kMetaCrcSpan)));
        if (crc != le32(&meta_[kMetaCrcOffset]))
            out.push_back("CRC-32 " + hex(le32(&meta_[kMetaCrcOffset])) + ", computed " + hex(crc));
        for (int id = 0; id < kFirmwarePartitions; id++) {
            const uint8_t *e = &meta_[40 * id];
            if (le32(e) != kStartBlock[id] || le32(e + 4) != kBlockCount[id])
                out.push_back(std::string(kPartitionName[id]) + " at blocks {" + std::to_string(le32(e)) + ", " +
                              std::to_string(le32(e + 4)) + "}, expected {" + std::to_string(kStartBlock[id]) +
                              ", " + std::to_string(kBlockCount[id]) + "}");
        }
        return out;
    }

    std::vector<std::string> entryProblems(const Partition &p) const
    {
        if (!tableBlock_ || table_.empty())
            return {"no partition-table entry (no table block)"};
        const uint8_t *e = &table_[kEntryBytes * p.id];
        std::vector<uint8_t> expect(p.image->begin(), p.image->begin() + 24);
        // The first 24 bytes must equal the image's header, while the magic behind them is the
        // table's own and is not taken from the image.
        if (std::equal(expect.begin(), expect.end(), e) && le32(e + 24) == kEntryMagic)
            return {};
        std::vector<uint8_t> want(expect);
        want.resize(28);
        // Read as little-endian these bytes are 0x8732DFE6. They serve only to fill the expected
        // entry in the message; the comparison above uses kEntryMagic.
        want[24] = 0xE6, want[25] = 0xDF, want[26] = 0x32, want[27] = 0x87;
        return {"partition-table entry in block " + std::to_string(*tableBlock_) + " holds " + describeEntry(e) +
                ", expected " + describeEntry(want.data())};
    }

    // The length a boot stage reads: the entry's when it is this image's
    // entry, else the header's.
    std::vector<std::string> imageProblems(const Partition &p) const
    {
        const uint32_t start = kStartBlock[p.id];
        uint32_t end = start + kBlockCount[p.id];
        const bool tree = p.id == kKernelPartition && set_.hasDeviceTree();
        if (tree)
            end--; // the last block holds the device tree
        std::vector<std::string> out;
        // Collects the blocks the image was read from. Every other block of the range must be
        // erased or marked bad. When the walk stops at a mismatch, the blocks behind it are not in
        // the set, so those that hold data are listed as well.
        std::set<uint32_t> used;
        walkImage(p, start, end, used, out);
        for (uint32_t b = start; b < end; b++)
            if (!used.count(b) && !dev_.markedBad(b) && !dev_.erased(b))
                out.push_back("block " + std::to_string(b) + " is neither erased nor marked bad");
        if (tree)
            for (auto &s : deviceTreeProblems(end))
                out.push_back(std::move(s));
        return out;
    }

    // Reads the image from the range as a boot stage would and compares it.
    void walkImage(const Partition &p, uint32_t start, uint32_t end, std::set<uint32_t> &used,
                   std::vector<std::string> &out) const
    {
        // The length comes from the header of the image file, not from the entry on flash, so a
        // wrong entry does not change what is compared here.
        const uint32_t len = p.imgLen();
        // Guards the comparison below, which would otherwise read past the end of the image in
        // memory.
        if (len > p.image->size() - kHeaderBytes) {
            out.push_back("header length " + std::to_string(len) + " runs past its slot of " +
                          std::to_string(p.image->size()) + " bytes");
            return;
        }
        const uint8_t *data = p.image->data() + kHeaderBytes;
        uint32_t done = 0;
        for (uint32_t b = start; b < end && done < len; b++) {
            // A marked block is skipped and the image goes on in the next one. An image of two and
            // a half blocks whose second block is marked fills the first, third and fourth.
            if (dev_.markedBad(b))
                continue;
            used.insert(b);
            const uint32_t take = std::min(len - done, kBlockDataBytes);
            const std::vector<uint8_t> got = dev_.mainBytes(b, 0, take);
            const auto diff = std::mismatch(got.begin(), got.end(), data + done);
            if (diff.first != got.end()) {
                // The offset counts within this block; adding done gives the place in the image.
                // With done at 131072 and a difference at 5, the message names image byte 131077.
                const uint32_t at = uint32_t(diff.first - got.begin());
                char buf[160];
                std::snprintf(buf, sizeof buf,
                              "block %u page %u: image byte %u is 0x%02x on flash, 0x%02x in the image", b,
                              at / kMainBytes, done + at, *diff.first, *diff.second);
                out.push_back(buf);
                return;
            }
            done += take;
        }
        // Marked blocks use up the range, so an image that fits a good device can run out here. A
        // length of zero never enters the loop and passes.
        if (done < len)
            out.push_back("the image runs out of blocks " + std::to_string(start) + "-" + std::to_string(end - 1) +
                          " after " + std::to_string(done) + " of " + std::to_string(len) + " bytes");
    }

    // Called only when hasDeviceTree() is true, so find() cannot return null here. The tree has
    // one fixed block, and unlike an image it cannot move on when that block is bad.
    std::vector<std::string> deviceTreeProblems(uint32_t block) const
    {
        const std::vector<uint8_t> &dtb = *set_.find("dtb");
        const uint32_t len = le32(dtb.data() + 12);
        const std::string where = "device tree in block " + std::to_string(block) + ": ";
        if (dev_.markedBad(block))
            return {where + "the block is marked bad, so no reader takes the tree from it"};
        if (len > dtb.size() - kHeaderBytes)
            return {where + "its header length " + std::to_string(len) + " runs past its slot of " +
                    std::to_string(dtb.size()) + " bytes"};
        // mainBytes() stops at the end of the block, and comparing its shorter result would pass
        // over the rest of a larger tree, so the size is tested first.
        if (len > kBlockDataBytes)
            return {where + "the tree of " + std::to_string(len) + " bytes is larger than a block"};
        const std::vector<uint8_t> got = dev_.mainBytes(block, 0, len);
        const auto diff = std::mismatch(got.begin(), got.end(), dtb.begin() + kHeaderBytes);
        if (diff.first == got.end())
            return {};
        const uint32_t at = uint32_t(diff.first - got.begin());
        char buf[160];
        std::snprintf(buf, sizeof buf, "byte %u is 0x%02x on flash, 0x%02x in the tree", at, *diff.first,
                      *diff.second);
        return {where + buf};
    }

    const DeviceImage &dev_;
    const ImageSet &set_;
    const RunRecord &run_;
    // Null when there was no earlier run on the device or its set is not given.
    const ImageSet *earlier_;
    std::vector<Partition> parts_;
    std::optional<uint32_t> tableBlock_;
    std::vector<uint8_t> table_, meta_;
};

} // namespace

// The inputs are only read and the findings own their texts, so nothing has to be kept alive after
// the call.
Findings checkRun(const DeviceImage &dev, const ImageSet &set, const RunRecord &run, const ImageSet *earlier)
{
    return Checker(dev, set, run, earlier).check();
}

} // namespace flashcheck
