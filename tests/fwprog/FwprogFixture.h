// The programming steps called one by one on the real firmware, after the
// same start as a programming run: clocks, flash I/O, console and (when the
// test says so) the NAND start-up, against the emulated flash path.
//
// Record offsets below are the firmware's; its static_asserts pin the same
// values, so a change on either side shows up here.
#pragma once

#include "driver/DriverFixture.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace fwptest {

// ---- the board's firmware-partition layout on its 2048-block device
constexpr uint32_t kStartBlk[10] = {0, 1, 3, 5, 21, 277, 333, 573, 653, 1133};
constexpr uint32_t kNumBlks[10] = {1, 2, 2, 16, 256, 56, 240, 80, 480, 240};
constexpr uint32_t kBlockBytes = drvtest::kMain * drvtest::kPages; // 131072

constexpr const char *kName[16] = {"Bootstrap", "Partition Table", "Bootloader", "SD Firmware Update Code",
                                   "System Software", "DSP uCode", "System ROM Data", "Linux Kernel",
                                   "Linux Root FS", "Linux Hibernation Image", "Storage1", "Storage2",
                                   "Index for Video Recording", "User Settings", "Calibration Data", "ALL"};

constexpr uint32_t kImageMagic = 0xA324EB90, kPtbMagic = 0x8732DFE6, kMetaMagic = 0x33219FBD;
// TOVU_NAND_PART_TABLE_s
constexpr uint32_t kPtbBytes = 4096, kEntryBytes = 28, kParamOffset = 420, kParamBytes = 1108, kRsvOffset = 1528;
// TOVU_NAND_PART_META_s
constexpr uint32_t kMetaBytes = 2048, kMetaMagicOffset = 600;

inline uint32_t le32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = uint8_t(v >> (8 * i));
}
inline uint32_t zcrc(const uint8_t *p, size_t n)
{
    return uint32_t(crc32(crc32(0, Z_NULL, 0), p, uInt(n)));
}

// An image as it lies in the load image: 256-byte header, data, zero fill.
struct Image {
    uint32_t crc = 0, verNum = 0x01010000, verDate = 0x07EA0C12, imgLen = 0, memAddr = 0xA0001000,
             flag = 0x0577D201, magic = kImageMagic;
    std::vector<uint8_t> data;

    static Image of(std::vector<uint8_t> bytes)
    {
        Image im;
        im.imgLen = uint32_t(bytes.size());
        im.crc = zcrc(bytes.data(), bytes.size());
        im.data = std::move(bytes);
        return im;
    }
    std::vector<uint8_t> header() const
    {
        std::vector<uint8_t> h(256, 0);
        const uint32_t words[7] = {crc, verNum, verDate, imgLen, memAddr, flag, magic};
        for (int i = 0; i < 7; i++)
            put32(&h[4 * i], words[i]);
        return h;
    }
    // header, data and at least one page of zero fill (the writer reads whole pages)
    std::vector<uint8_t> slot() const
    {
        std::vector<uint8_t> s = header();
        s.insert(s.end(), data.begin(), data.end());
        s.resize(256 + (data.size() + 2 * drvtest::kMain - 1) / drvtest::kMain * drvtest::kMain, 0);
        return s;
    }
};

// The image writer's lines for a block that takes no page program at all:
// the failed page, the marking that failure starts (whose marker write fails
// as well), the writer's own report, its second marking and the block still
// answering good.
inline std::string unwritableBlock(uint32_t block)
{
    const std::string b = std::to_string(block);
    const std::string failedProgram = "\r\nTovuNonOS_NandProgram failed (block " + b + ")!";
    const std::string failedMarking = failedProgram + "Program failed. <block " + b + ", page 2, pages 2>.";
    return failedProgram + failedMarking + "\r\nprogram failed. <block " + b + ", page 0>" + failedMarking +
           "\r\nmark bad block failed. <block " + b + ">..." + "\r\nother bad block found. <block " + b + ">";
}
// A table write into a partition none of whose blocks takes a page.
inline std::string failedTableWrite()
{
    return unwritableBlock(1) + unwritableBlock(2) + "\r\nSet ptb failed";
}
const std::vector<std::string> kUnwritableTablePartition = {"program-fail block=1 sticky",
                                                            "program-fail block=2 sticky"};

class StepTest : public drvtest::DriverTest {
protected:
    // Where test images go: DRAM above the program, far from its stacks and
    // the scratch area.
    static constexpr uint32_t kImageArea = 0x01000000;
    static constexpr uint32_t kImageAreaEnd = 0x03000000;

    void SetUp() override
    {
        DriverTest::SetUp();
        // the CRC of a large image is a long run of loads the coherence
        // check gains nothing from; the flash path's own tests keep it on
        m.setCoherenceCheck(false);
        call("TovuRTSL_PllInit", {24000000, 0});
        call("TovuRTSL_PllSetCoreClk", {216000000});
        bringUp();
        call("TovuNonOS_UartInit");
        m.clearConsole();
    }

    // The NAND start-up of a run (device, bad-block table, layouts).
    void nandInit()
    {
        call("TovuNonOS_NandInit", {sym("TovuNAND_DevInfo")});
        for (int id = 0; id < 10; id++) {
            ASSERT_EQ(read32("TovuNAND_FwPartInfo", 4 * id), kStartBlk[id]) << "partition " << id;
            ASSERT_EQ(read32("TovuNAND_FwPartInfo", 40 + 4 * id), kNumBlks[id]) << "partition " << id;
        }
        m.clearConsole();
    }

    uint32_t placeImage(const Image &im, uint32_t at = kImageArea)
    {
        auto s = im.slot();
        EXPECT_LE(at + s.size(), kImageAreaEnd);
        m.write(at, s.data(), uint32_t(s.size()));
        slotLens[at] = uint32_t(s.size());
        return at;
    }
    // The set's device tree: its slot at `at`, and the two address words
    // the kernel's step finds it by.
    uint32_t placeDeviceTree(const Image &im, uint32_t at = 0x02C00000)
    {
        placeImage(im, at);
        m.writeWord("DtbImageBegin", at);
        m.writeWord("DtbImageEnd", at + slotLen(at));
        return at;
    }
    // the slot length of the image last placed at `image`, as main passes it
    uint32_t slotLen(uint32_t image) const
    {
        auto it = slotLens.find(image);
        EXPECT_NE(it, slotLens.end()) << "no image placed at " << image;
        return it == slotLens.end() ? 0 : it->second;
    }

    int nandPart(int id, uint32_t image) { return nandPart(id, image, slotLen(image)); }
    int nandPart(int id, uint32_t image, uint32_t len)
    {
        return int(call("TovuFWPROG_NandPart", {uint32_t(id), image, len}));
    }
    std::map<uint32_t, uint32_t> slotLens;

    // Writes a partition table and, beside it, the meta record through the
    // flash manager, as a run's first table update does.
    void writeTable(std::vector<uint8_t> table)
    {
        table.resize(kPtbBytes, 0);
        uint32_t at = place(table.data(), table.size());
        ASSERT_EQ(int(call("TovuNonOS_NandSetPartTable", {at})), 0) << m.console();
        m.clearConsole();
    }

    // ---- the chip's contents
    std::vector<uint8_t> chipMainBytes(uint32_t block, uint32_t page, uint32_t len)
    {
        std::vector<uint8_t> out;
        for (uint32_t p = page; out.size() < len; p++) {
            auto b = chipMain(block + p / drvtest::kPages, p % drvtest::kPages);
            out.insert(out.end(), b.begin(), b.end());
        }
        out.resize(len);
        return out;
    }
    std::vector<uint8_t> tableOnFlash(uint32_t block = 1) { return chipMainBytes(block, 0, kPtbBytes); }
    std::vector<uint8_t> metaOnFlash(uint32_t block = 1) { return chipMainBytes(block, 2, kMetaBytes); }
    std::vector<uint8_t> entry(const std::vector<uint8_t> &table, int id)
    {
        return {table.begin() + kEntryBytes * id, table.begin() + kEntryBytes * (id + 1)};
    }
    static std::vector<uint8_t> emptyEntry()
    {
        std::vector<uint8_t> e(kEntryBytes, 0);
        put32(&e[24], kPtbMagic);
        return e;
    }
    static std::vector<uint8_t> entryOf(const Image &im)
    {
        auto h = im.header();
        std::vector<uint8_t> e(h.begin(), h.begin() + 24);
        e.resize(kEntryBytes);
        put32(&e[24], kPtbMagic);
        return e;
    }

    // Leaves data in a page so that an erase shows.
    void dirty(uint32_t block, uint32_t page = 0)
    {
        std::vector<uint8_t> mainB(drvtest::kMain, 0x5A), spareB(drvtest::kSpare, 0xFF);
        flash->device.rawWrite(block * drvtest::kPages + page, mainB.data(), spareB.data());
        ASSERT_FALSE(flash->device.blockErased(block));
    }

    // Runs a firmware routine until it returns or reaches one of the stops;
    // returns the address reached (kCallSentinel when it returned).
    uint32_t runUntil(const std::string &symbol, const std::vector<uint32_t> &args, const std::vector<uint32_t> &stops)
    {
        return callUntil(symbol, args, stops);
    }
    uint32_t r(int n) { return m.reg(UC_ARM_REG_R0 + n); }
};

} // namespace fwptest
