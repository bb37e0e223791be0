#include "fwprog/ImageFormat.h"

#include "fwprog/Files.h"
#include "sim/Number.h"

#include <libfdt.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace fwprog::image {

namespace {

// Sizes of the firmware partitions of the board (bytes), by partition ID.
constexpr uint64_t kPartitionSize[10] = {
    0x800, 0x40000, 0x40000, 0x200000, 0x2000000, 0x700000, 0x1E00000, 0xA00000, 0x3C00000, 0x1E00000,
};
constexpr uint64_t kKernelBlocks = (kPartitionSize[7] + kBlockSize - 1) / kBlockSize;

// The kernel shares its partition with the device tree, which takes the last
// block; the device tree itself is written into that one block.
constexpr std::array<KindInfo, kNumKinds> kKinds = {{
    {Kind::Bst, "bst", "BST", "bootstrap", 0, 2048},
    {Kind::Bld, "bld", "BLD", "bootloader", 2, kPartitionSize[2]},
    {Kind::Pba, "pba", "PBA", "SD firmware update code", 3, kPartitionSize[3]},
    {Kind::Sys, "sys", "SYS", "system software", 4, kPartitionSize[4]},
    {Kind::Rom, "rom", "ROM", "system ROM data", 6, kPartitionSize[6]},
    {Kind::Dsp, "dsp", "DSP", "DSP microcode", 5, kPartitionSize[5]},
    {Kind::Lnx, "lnx", "LNX", "Linux kernel", 7, (kKernelBlocks - 1) * kBlockSize},
    {Kind::Dtb, "dtb", "DTB", "device tree", -1, kBlockSize},
    {Kind::Rfs, "rfs", "RFS", "Linux root file system", 8, kPartitionSize[8]},
}};

constexpr std::array<Kind, kNumKinds> kTableOrder = {
    Kind::Bst, Kind::Bld, Kind::Pba, Kind::Sys, Kind::Rom, Kind::Dsp, Kind::Lnx, Kind::Dtb, Kind::Rfs};
// partition-ID order, the device tree right behind the kernel
constexpr std::array<Kind, kNumKinds> kLayoutOrder = {
    Kind::Bst, Kind::Bld, Kind::Pba, Kind::Sys, Kind::Dsp, Kind::Rom, Kind::Lnx, Kind::Dtb, Kind::Rfs};

uint32_t le32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void putLe32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
uint32_t be32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

} // namespace

const KindInfo &info(Kind kind) { return kKinds[size_t(kind)]; }

uint64_t largestSlot()
{
    uint64_t largest = 0;
    for (const auto &k : kKinds)
        largest = std::max(largest, slotLength(k.maxDataLength));
    return largest;
}

std::optional<Kind> kindFromName(std::string_view name)
{
    for (const auto &k : kKinds)
        if (name == k.name)
            return k.kind;
    return std::nullopt;
}

const std::array<Kind, kNumKinds> &tableOrder() { return kTableOrder; }
const std::array<Kind, kNumKinds> &layoutOrder() { return kLayoutOrder; }

std::string beginSymbol(Kind kind)
{
    return "__BEGIN_" + std::string(info(kind).label) + "_IMAGE__";
}

std::string endSymbol(Kind kind)
{
    return "__END_" + std::string(info(kind).label) + "_IMAGE__";
}

std::string kindNames()
{
    std::string s;
    for (const auto &k : kKinds) {
        if (!s.empty())
            s += ", ";
        s += k.name;
    }
    return s;
}

void Header::encode(uint8_t *out) const
{
    const uint32_t words[7] = {crc32, verNum, verDate, imgLen, memAddr, flag, magic};
    for (int i = 0; i < 7; ++i)
        putLe32(out + 4 * i, words[i]);
    for (size_t i = 0; i < reserved.size(); ++i)
        putLe32(out + 28 + 4 * i, reserved[i]);
}

Header Header::decode(const uint8_t *in)
{
    Header h;
    h.crc32 = le32(in);
    h.verNum = le32(in + 4);
    h.verDate = le32(in + 8);
    h.imgLen = le32(in + 12);
    h.memAddr = le32(in + 16);
    h.flag = le32(in + 20);
    h.magic = le32(in + 24);
    for (size_t i = 0; i < h.reserved.size(); ++i)
        h.reserved[i] = le32(in + 28 + 4 * i);
    return h;
}

uint32_t crc32(std::span<const uint8_t> data)
{
    uLong crc = ::crc32(0L, Z_NULL, 0);
    const uint8_t *p = data.data();
    size_t left = data.size();
    while (left > 0) {
        const uInt n = left > (1u << 30) ? (1u << 30) : uInt(left);
        crc = ::crc32(crc, p, n);
        p += n;
        left -= n;
    }
    return uint32_t(crc);
}

std::vector<uint8_t> pack(const Header &header, std::span<const uint8_t> data)
{
    if (data.size() > UINT32_MAX)
        throw FormatError("data of " + std::to_string(data.size()) + " bytes do not fit ImgLen");
    std::vector<uint8_t> out(slotLength(data.size()), 0);
    Header h = header;
    h.imgLen = uint32_t(data.size());
    h.crc32 = crc32(data);
    h.encode(out.data());
    if (!data.empty())
        std::memcpy(out.data() + kHeaderSize, data.data(), data.size());
    return out;
}

std::optional<std::string> sizeProblem(Kind kind, uint64_t size)
{
    const KindInfo &k = info(kind);
    if (size > k.maxDataLength) {
        std::string why;
        switch (kind) {
        case Kind::Bst: why = "a bootstrap holds at most 2048 bytes"; break;
        case Kind::Lnx: why = "the kernel must leave the last block of its partition ("
                              + std::to_string(kBlockSize) + " bytes) to the device tree, so it holds at most "
                              + std::to_string(k.maxDataLength) + " bytes"; break;
        case Kind::Dtb: why = "the device tree is written into one block of " + std::to_string(kBlockSize) + " bytes"; break;
        default: why = "its partition holds " + std::to_string(k.maxDataLength) + " bytes"; break;
        }
        return std::to_string(size) + " bytes of " + k.what + " is too large: " + why;
    }
    return std::nullopt;
}

namespace {

// The programmer's own test (magic, version) and then libfdt's full check
// of the blob: header, block offsets and sizes within the total size, the
// total size within the data, and the structure block token by token.
std::optional<std::string> deviceTreeProblem(std::span<const uint8_t> data)
{
    // libfdt reads the blob in place and wants it 8-byte aligned
    std::vector<uint64_t> blob((data.size() + 7) / 8);
    if (!data.empty())
        std::memcpy(blob.data(), data.data(), data.size());
    const int err = fdt_check_full(blob.data(), data.size());
    if (data.size() < FDT_V17_SIZE)
        return "not a flattened device tree: " + std::to_string(data.size()) + " bytes are shorter than its header ("
               + std::to_string(FDT_V17_SIZE) + " bytes)";
    if (err == -FDT_ERR_BADMAGIC)
        return "not a flattened device tree: magic " + sim::hex32(be32(data.data())) + " is not "
               + sim::hex32(kFdtMagic);
    const uint32_t version = be32(data.data() + 20);
    if (version < kFdtMinVersion)
        return "device tree version " + std::to_string(version) + " is too old: the programmer needs "
               + std::to_string(kFdtMinVersion) + " or later";
    if (err == 0)
        return std::nullopt;
    const uint32_t totalSize = be32(data.data() + 4);
    if (totalSize > data.size())
        return "not a whole and sound device tree: its header gives a total size of " + std::to_string(totalSize)
               + " bytes, the data hold " + std::to_string(data.size());
    return std::string("not a whole and sound device tree (libfdt: ") + fdt_strerror(err) + ")";
}

} // namespace

std::optional<std::string> dataProblem(Kind kind, std::span<const uint8_t> data)
{
    if (auto problem = sizeProblem(kind, data.size()))
        return problem;
    if (kind == Kind::Dtb)
        return deviceTreeProblem(data);
    return std::nullopt;
}

std::span<const uint8_t> PackedImage::data() const
{
    const size_t avail = bytes.size() > kHeaderSize ? bytes.size() - kHeaderSize : 0;
    return {bytes.data() + kHeaderSize, std::min<size_t>(avail, header.imgLen)};
}

PackedImage inspect(const std::filesystem::path &path)
{
    PackedImage img;
    img.path = path;
    img.bytes = readInputFile(path, largestSlot(), [](uint64_t size) {
        return std::to_string(size) + " bytes are more than the largest packed image (" +
               std::to_string(largestSlot()) + " bytes)";
    });
    if (img.bytes.size() < kHeaderSize)
        throw FormatError(path.string() + ": " + std::to_string(img.bytes.size())
                          + " bytes are shorter than an image header (256 bytes)");
    img.header = Header::decode(img.bytes.data());
    const Header &h = img.header;
    if (h.magic != kMagic)
        img.problems.push_back({"Magic", sim::hex32(h.magic) + " is not " + sim::hex32(kMagic)});
    if (h.verNum == 0)
        img.problems.push_back({"VerNum", "the programmer refuses a version of 0", true});
    if (h.verDate == 0)
        img.problems.push_back({"VerDate", "the programmer refuses a date of 0", true});

    const uint64_t expectSlot = slotLength(h.imgLen);
    if (uint64_t(h.imgLen) + kHeaderSize > img.bytes.size())
        img.problems.push_back({"ImgLen", std::to_string(h.imgLen) + " data bytes run past the end of the file ("
                                              + std::to_string(img.bytes.size()) + " bytes)"});
    else if (img.bytes.size() != expectSlot)
        img.problems.push_back({"slot length", std::to_string(img.bytes.size()) + " bytes, but an ImgLen of "
                                                   + std::to_string(h.imgLen) + " needs a slot of "
                                                   + std::to_string(expectSlot) + " bytes"});
    else {
        for (size_t i = kHeaderSize + h.imgLen; i < img.bytes.size(); ++i)
            if (img.bytes[i] != 0) {
                img.problems.push_back({"fill", "byte " + std::to_string(i) + " after the data is not zero"});
                break;
            }
    }

    img.computedCrc = crc32(img.data());
    if (img.data().size() == h.imgLen && img.computedCrc != h.crc32)
        img.problems.push_back({"Crc32", sim::hex32(h.crc32) + " does not match the data (" + sim::hex32(img.computedCrc) + ")"});
    return img;
}

} // namespace fwprog::image
