// The packed image file <x>.fw and the image set of the load image: the
// 256-byte header, the slot it lives in, the image kinds and the limits the
// programmer applies to each of them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace fwprog::image {

constexpr uint32_t kHeaderSize = 256;
constexpr uint32_t kMagic = 0xA324EB90;
constexpr uint32_t kPageSize = 2048;      // NAND main area of one page
constexpr uint32_t kBlockSize = 131072;   // 64 pages: one erase block of the board's device
constexpr uint32_t kFdtMagic = 0xD00DFEED;
constexpr uint32_t kFdtMinVersion = 17;   // the programmer ignores a device tree below this
// DRAM from the load address up to the mailboxes: no image set, and so no
// image, can be larger.
constexpr uint32_t kLoadAddress = 0x00100000;
constexpr uint32_t kMailboxAddress = 0x03DA0000; // the firmware's __skarnel_result
constexpr uint32_t kResultSize = 68;               // the result record it leaves there
constexpr uint64_t kLoadRoom = kMailboxAddress - kLoadAddress;

// Image kinds, in the order of the firmware's address table.
enum class Kind { Bst, Bld, Pba, Sys, Rom, Dsp, Lnx, Dtb, Rfs };
constexpr size_t kNumKinds = 9;

struct KindInfo {
    Kind kind;
    const char *name;        // command-line name and label suffix: "bst"
    const char *label;       // upper case, for __BEGIN_<X>_IMAGE__: "BST"
    const char *what;        // "bootstrap"
    int partition;           // partition ID it is programmed into, -1 for none (dtb)
    uint64_t maxDataLength;  // largest ImgLen the programmer accepts
};

const KindInfo &info(Kind kind);
std::optional<Kind> kindFromName(std::string_view name);
const std::array<Kind, kNumKinds> &tableOrder();   // address table order
const std::array<Kind, kNumKinds> &layoutOrder();  // ascending addresses in the load image
std::string kindNames();                           // "bst, bld, ..." for messages
// The labels a load image marks each image's slot with: __BEGIN_BST_IMAGE__, __END_BST_IMAGE__.
std::string beginSymbol(Kind kind);
std::string endSymbol(Kind kind);

struct Header {
    uint32_t crc32 = 0;
    uint32_t verNum = 0;
    uint32_t verDate = 0;
    uint32_t imgLen = 0;
    uint32_t memAddr = 0;
    uint32_t flag = 0;
    uint32_t magic = kMagic;
    std::array<uint32_t, 57> reserved{};

    void encode(uint8_t *out) const;               // kHeaderSize little-endian bytes
    static Header decode(const uint8_t *in);
};

// Length of the slot of an image with len data bytes: 256 bytes more than the
// smallest multiple of 2048 not below header + data, so that at least 256 zero
// bytes follow the data and a page-granular reader never leaves the slot.
constexpr uint64_t slotLength(uint64_t len)
{
    return (kHeaderSize + len + kPageSize - 1) / kPageSize * kPageSize + kHeaderSize;
}

uint32_t crc32(std::span<const uint8_t> data);

constexpr uint32_t versionWord(uint32_t major, uint32_t minor, uint32_t patch)
{
    return major << 24 | minor << 16 | patch;
}
constexpr uint32_t dateWord(uint32_t year, uint32_t month, uint32_t day)
{
    return year << 16 | month << 8 | day;
}

// Raised for a file or field that is not acceptable; the message names both.
struct FormatError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Header, data and fill of a packed image.
std::vector<uint8_t> pack(const Header &header, std::span<const uint8_t> data);

// Why the programmer would refuse data of a kind (size over its limit, a
// device tree that is not one or is too old), or why a device tree would not
// boot (not whole and sound, as libfdt reads it); nothing when neither.
std::optional<std::string> dataProblem(Kind kind, std::span<const uint8_t> data);
// The size part of that alone, for a file not read yet.
std::optional<std::string> sizeProblem(Kind kind, uint64_t size);

// What is wrong with a packed image, field by field.
struct Problem {
    std::string field;
    std::string message;
    // A header value the programmer refuses (a version or date of 0) in a
    // file that is otherwise whole: an unchecked build still links it, to
    // make sets the device must refuse. Any other problem (magic, CRC, slot,
    // fill) means the file is no packed image at all.
    bool refusedValue = false;
};

struct PackedImage {
    std::filesystem::path path;
    std::vector<uint8_t> bytes;
    Header header;
    uint32_t computedCrc = 0;
    std::vector<Problem> problems;   // empty: the programmer takes the header and the data

    std::span<const uint8_t> data() const;  // the ImgLen data bytes (as far as the file holds them)
};

// Reads and checks a packed image; throws FormatError when it is shorter
// than a header, RefusedError when it cannot be read or is over
// largestSlot().
PackedImage inspect(const std::filesystem::path &path);

// The largest packed image the programmer takes of any kind: inspect
// refuses a larger file before reading it.
uint64_t largestSlot();

} // namespace fwprog::image
