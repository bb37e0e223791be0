// A reader of the NAND device image that a programming run leaves, written
// from the on-flash formats alone (it shares no code or header with the
// firmware), and the check of what a run may claim:
//
//   For every partition whose status word has code 0 and whose report line
//   says "success", a reader that finds the partition table as the table's
//   own reader does (first block of the table partition without a bad-block
//   marker) and reads the image as a later boot stage would (the entry's
//   length from the partition's first block on, passing over blocks whose
//   markers say bad) gets the image byte for byte; the kernel's device tree
//   is whole in the kernel partition's last block; every other block of the
//   range is erased or marked bad. The table holds an entry for every image
//   the run programmed successfully and none from an earlier run.
//
// Use:
//
//   flashcheck::DeviceImage dev;
//   dev.open("d.nand", &error);                 // the --nand file after the run
//   flashcheck::ImageSet set;
//   set.loadDirectory("sample", &error);        // the <kind>.fw files of the run
//   flashcheck::RunRecord run{resultBytes, consoleText};
//   flashcheck::Findings f = flashcheck::checkRun(dev, set, run);
//   EXPECT_TRUE(f.violations.empty()) << flashcheck::join(f.violations);
//
// Each violation is one sentence naming the partition, the block and what
// was expected and found. `needlessFailures` names the partitions that
// reported failure although everything above held for them (lost yield).
// tests/system/WholeRun.h runs the programmer and calls this in one step.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace flashcheck {

// Geometry of the board's device: 2048 blocks of 64 pages of 2048 main and
// 64 spare bytes; the device image file holds each page as main then spare.
constexpr uint32_t kMainBytes = 2048, kSpareBytes = 64, kPagesPerBlock = 64, kBlocks = 2048;
constexpr uint32_t kPageBytes = kMainBytes + kSpareBytes;
constexpr uint32_t kBlockDataBytes = kMainBytes * kPagesPerBlock;

constexpr int kFirmwarePartitions = 10;
constexpr int kTablePartition = 1;
constexpr int kKernelPartition = 7;
// Firmware-partition layout of the board (first block, block count).
constexpr std::array<uint32_t, kFirmwarePartitions> kStartBlock = {0, 1, 3, 5, 21, 277, 333, 573, 653, 1133};
constexpr std::array<uint32_t, kFirmwarePartitions> kBlockCount = {1, 2, 2, 16, 256, 56, 240, 80, 480, 240};
extern const char *const kPartitionName[15];

constexpr uint32_t kImageMagic = 0xA324EB90;
constexpr uint32_t kEntryMagic = 0x8732DFE6; // table entries and boot parameters
constexpr uint32_t kMetaMagic = 0x33219FBD;
constexpr uint32_t kResultMagic = 0xB0329AC3;
constexpr uint32_t kTableBytes = 4096, kEntryBytes = 28, kParamMagicOffset = 1524;
constexpr uint32_t kMetaBytes = 2048, kMetaCrcOffset = 904, kMetaCrcSpan = 948;
constexpr uint32_t kHeaderBytes = 256;

// Bad-block state a reader of the flash sees: the first of pages 0-3 whose
// marker (spare byte 0) is not 0xFF decides; pages 0-1 factory, 2-3 late.
enum class Marker { Good, FactoryBad, LateBad };

// Read-only view of a device image file.
class DeviceImage {
public:
    DeviceImage() = default;
    ~DeviceImage();
    DeviceImage(const DeviceImage &) = delete;
    DeviceImage &operator=(const DeviceImage &) = delete;

    bool open(const std::string &path, std::string *error);
    Marker marker(uint32_t block) const;
    bool markedBad(uint32_t block) const { return marker(block) != Marker::Good; }
    bool erased(uint32_t block) const;
    // Main-area bytes of consecutive pages of one block from `page` on.
    std::vector<uint8_t> mainBytes(uint32_t block, uint32_t page, uint32_t len) const;
    std::vector<uint8_t> spare(uint32_t block, uint32_t page) const;

private:
    std::vector<uint8_t> rawPage(uint32_t block, uint32_t page) const;
    int fd_ = -1;
};

// The packed images of a run (<kind>.fw: 256-byte header, data, zero fill),
// by kind: bst bld pba sys dsp rom lnx dtb rfs.
struct ImageSet {
    std::map<std::string, std::vector<uint8_t>> packed;

    // Reads every <kind>.fw of a directory; kinds without a file are absent.
    bool loadDirectory(const std::string &dir, std::string *error);
    const std::vector<uint8_t> *find(const std::string &kind) const;
    // The image kind programmed into a firmware partition, or null.
    static const char *kindOf(int partition);
    // Whether the set carries a device tree the programmer writes (magic
    // 0xd00dfeed and a version above 16 in its data).
    bool hasDeviceTree() const;
};

uint32_t le32(const uint8_t *p);

// What the run reported: the 68-byte result record and the console.
struct RunRecord {
    std::vector<uint8_t> result;
    std::string console;
};

// The console's report, parsed: one line per programmed partition.
struct Report {
    bool found = false;
    std::map<std::string, bool> success; // partition name -> "success"
    std::vector<std::string> order;      // names in the order printed
    std::optional<bool> verdictSuccess;  // the "Program Terminated" line
};
Report parseReport(const std::string &console);

struct Findings {
    std::vector<std::string> violations;
    std::vector<std::string> needlessFailures; // partition names
    bool verdictSuccess = false;
};

// Checks the run's claims against the device image. `earlier`, when given,
// is the image set of an earlier run on the same device image, used only to
// name entries it left behind.
Findings checkRun(const DeviceImage &dev, const ImageSet &set, const RunRecord &run,
                  const ImageSet *earlier = nullptr);

std::string join(const std::vector<std::string> &lines);

} // namespace flashcheck
