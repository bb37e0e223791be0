// The programming run's own routines, called on the real firmware: the
// whole-device erase, the image header, the verdict of one image and the
// report line.
#include "FwprogFixture.h"
#include "fwprog/ImageFormat.h"

#include <cstdio>
#include <functional>
#include <map>

namespace {

using namespace fwptest;

class RunOutput : public StepTest {};

// Erases of each block during one call, from the chip's counters.
std::vector<uint32_t> erasesDuring(sim::nand::NandDevice &dev, const std::function<void()> &what)
{
    const uint32_t blocks = dev.geometry().blocks;
    std::vector<uint32_t> before(blocks);
    for (uint32_t b = 0; b < blocks; b++)
        before[b] = dev.eraseCount(b);
    what();
    std::vector<uint32_t> out(blocks);
    for (uint32_t b = 0; b < blocks; b++)
        out[b] = dev.eraseCount(b) - before[b];
    return out;
}

TEST_F(RunOutput, WholeDeviceEraseTakesEveryBlockOnceInOrder)
{
    nandInit();
    for (uint32_t b : {0u, 1u, 1024u, 2047u})
        dirty(b);
    // the 1000th erase of the call fails: in ascending order that is block 999
    fault("erase-fail erase=" + std::to_string(flash->stats.erases + 1000));
    dirty(999);
    auto counts = erasesDuring(flash->device, [&] { call("TovuNonOS_NandForceEraseAll"); });
    std::vector<uint32_t> expect(2048, 1);
    expect[999] = 0; // the chip counts the erases it carried out
    EXPECT_EQ(counts, expect);
    for (uint32_t b : {0u, 1u, 1024u, 2047u})
        EXPECT_TRUE(flash->device.blockErased(b)) << b;
    EXPECT_FALSE(flash->device.blockErased(999));
    EXPECT_EQ(m.console(), "\r\nErase failed!! (999)\r\nErase done!!");
}

// Factory-bad blocks are passed over, on a chip that would accept their
// erase too: the erase would take away the only record that they are bad.
// Block 7 refuses once and is reported; the erase goes on.
TEST_F(RunOutput, WholeDeviceEraseReportsRefusalsAndGoesOn)
{
    flash->device.setFactoryBadErasable(true);
    flash->device.markFactoryBad(5);
    flash->device.markFactoryBad(2000);
    nandInit();
    fault("erase-fail block=7");
    dirty(8);
    dirty(2047);
    auto counts = erasesDuring(flash->device, [&] { call("TovuNonOS_NandForceEraseAll"); });
    EXPECT_EQ(m.console(), "\r\ninitial bad block found. <block 5>\r\nErase failed!! (7)"
                           "\r\ninitial bad block found. <block 2000>\r\nErase done!!");
    EXPECT_TRUE(flash->device.blockErased(8));
    EXPECT_TRUE(flash->device.blockErased(2047));
    for (uint32_t b : {5u, 7u, 2000u})
        EXPECT_EQ(counts[b], 0u) << b;
    for (uint32_t b : {5u, 2000u})
        EXPECT_TRUE(flash->device.isFactoryBad(b)) << b;
    for (uint32_t b : {4u, 6u, 8u, 1999u, 2001u, 2047u})
        EXPECT_EQ(counts[b], 1u) << b;
}

TEST_F(RunOutput, HeaderLinesShowEachFieldOfTheHeader)
{
    Image im;
    im.crc = 0x0000ABCD;
    im.verNum = 0x01010000;
    im.verDate = 0x004CB272;
    im.imgLen = 0x80000000;
    im.memAddr = 0xA0001000;
    im.flag = 0x0577D200;
    const auto h = im.header();
    call("OutputHeader", {place(h.data(), h.size())});
    EXPECT_EQ(m.console(), "\r\tCrc32  :\t0xabcd\n"
                           "\r\tVersion:\t1.1.0\n"
                           "\r\tVerDate:\t76/178/114\n"
                           "\r\tImgLen :\t-2147483648\n"
                           "\r\tMemAddr:\t0xa0001000\n"
                           "\r\tFlag   :\t0x0\n"
                           "\r\tMagic  :\t0xa324eb90\n");

    m.clearConsole();
    im.crc = 0xFFFFFFFF;
    im.verNum = 0xFE7F8001; // major 254, minor 127, patch 32769
    im.verDate = 0x07EA0C12;
    im.imgLen = 75580;
    im.memAddr = 0;
    im.flag = 0xFFFFFFFF;
    im.magic = 0;
    const auto h2 = im.header();
    call("OutputHeader", {place(h2.data(), h2.size())});
    EXPECT_EQ(m.console(), "\r\tCrc32  :\t0xffffffff\n"
                           "\r\tVersion:\t254.127.32769\n"
                           "\r\tVerDate:\t2026/12/18\n"
                           "\r\tImgLen :\t75580\n"
                           "\r\tMemAddr:\t0x0\n"
                           "\r\tFlag   :\t0xf\n"
                           "\r\tMagic  :\t0x0\n");
}

TEST_F(RunOutput, VerdictOfOneImageBySign)
{
    const std::pair<int, const char *> cases[] = {
        {0, "\r\nprogram ok\n\n"}, {1, "\r\nprogram ok\n\n"}, {-1, "\r\nfailed\n"}, {-5, "\r\nfailed\n"}};
    for (const auto &[code, text] : cases) {
        m.clearConsole();
        call("OutputFailure", {uint32_t(code)});
        EXPECT_EQ(m.console(), text) << code;
    }
}

TEST_F(RunOutput, ReportLineByTheCodeInTheTopByte)
{
    const std::pair<uint32_t, const char *> cases[] = {
        {0x00000000, "success"}, {0x00FFFFFF, "success"}, {0x01000800, "FAILED!"}, {0x05452100, "FAILED!"},
        {0x80000000, "FAILED!"}};
    for (const char *name : {"Bootstrap", "Linux Root FS", "SD Firmware Update Code"}) {
        for (const auto &[flag, verdict] : cases) {
            m.clearConsole();
            call("OutputReport", {placeString(name), flag});
            char expect[64];
            std::snprintf(expect, sizeof expect, "\r%-26s:\t%s\n", name, verdict);
            EXPECT_EQ(m.console(), expect) << name << " " << flag;
        }
    }
}

// main with every image's programming answered by the code given for its
// partition (TovuFWPROG_NandPart is not run): the result record it leaves.
class RunRecord : public RunOutput {
protected:
    std::vector<uint8_t> runMain(const std::map<int, int> &codeOf)
    {
        // the address table as a link with these images would fill it
        // (kind order: bst bld pba sys rom dsp lnx dtb rfs)
        const int partOfKind[9] = {0, 2, 3, 4, 6, 5, 7, -1, 8};
        for (int k = 0; k < 9; k++) {
            const bool present = partOfKind[k] >= 0 && codeOf.count(partOfKind[k]);
            const uint32_t begin = present ? kImageArea + 0x10000 * uint32_t(partOfKind[k]) : 0;
            m.write32(sym("begin_bst_image") + 4 * k, begin);
            m.write32(sym("end_bst_image") + 4 * k, present ? begin + slotLength(partOfKind[k]) : 0);
        }
        const uint32_t nandPart = sym("TovuFWPROG_NandPart");
        m.write32(nandPart, m.read32(nandPart)); // drops translations made before the stop was set
        m.enterCall(sym("main"), false);
        for (;;) {
            const sim::Stop s = m.run({nandPart});
            if (s.kind != sim::Stop::Kind::Exit) {
                EXPECT_EQ(s.kind, sim::Stop::Kind::End) << s.message;
                break;
            }
            const int id = int(r(0));
            EXPECT_EQ(r(2), slotLength(id)) << "slot length passed for partition " << id;
            m.setReg(UC_ARM_REG_R0, uint32_t(codeOf.at(id)));
            m.setPc(m.reg(UC_ARM_REG_LR));
        }
        return m.read(sym("__skarnel_result"), fwprog::image::kResultSize);
    }
    static uint32_t slotLength(int id) { return 0x900 + 0x100 * uint32_t(id); }
};

TEST_F(RunRecord, BadBlockInfoHoldsOnlyThePartitionsThatAnsweredMinusSix)
{
    struct Case {
        std::map<int, int> codes;
        uint32_t badBlockInfo;
    };
    const Case cases[] = {
        {{{0, -1}, {2, -2}, {4, -3}, {5, -4}, {6, -5}, {8, -1}}, 0},
        {{{0, -6}, {2, -3}, {5, -6}, {8, -5}}, 1u << 0 | 1u << 5},
    };
    for (const Case &c : cases) {
        const std::vector<uint8_t> rec = runMain(c.codes);
        auto word = [&](int i) { return uint32_t(rec[4 * i]) | rec[4 * i + 1] << 8 | rec[4 * i + 2] << 16 | uint32_t(rec[4 * i + 3]) << 24; };
        EXPECT_EQ(word(0), 0xB0329AC3u);
        EXPECT_EQ(word(1), c.badBlockInfo) << "BadBlockInfo";
        for (int id = 0; id < 15; id++) {
            const auto it = c.codes.find(id);
            const uint32_t expect = it == c.codes.end() ? 0 : uint32_t(-it->second) << 24 | slotLength(id);
            EXPECT_EQ(word(2 + id), expect) << "status word of partition " << id;
        }
    }
}

} // namespace
