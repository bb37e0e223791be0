// Page reads and programs of every transfer area, one page and a whole
// block: what reaches the chip, what comes back, the register sequence of a
// split transfer start, the descriptors and the cache maintenance before the
// engine starts.
#include "DriverFixture.h"

#include <set>

namespace {

using namespace drvtest;

class PageIo : public AttachedDriverTest {
protected:
    static bool hasMain(uint32_t area) { return area == 0 || area == 2 || area == 4; }
    static bool hasSpare(uint32_t area) { return area == 1 || area == 3 || area == 4; }
    static bool ecc(uint32_t area) { return area >= 2; }

    // What the chip must hold after a program of main and spare bytes in
    // area: the sides not sent are 0xFF; with BCH each 512-byte sector's
    // parity fills bytes 6 to 15 of its 16-byte spare chunk.
    void expectedPage(uint32_t area, const uint8_t *mainIn, const uint8_t *spareIn, std::vector<uint8_t> &mainOut,
                      std::vector<uint8_t> &spareOut)
    {
        mainOut.assign(kMain, 0xFF);
        spareOut.assign(kSpare, 0xFF);
        if (hasMain(area))
            mainOut.assign(mainIn, mainIn + kMain);
        if (hasSpare(area))
            spareOut.assign(spareIn, spareIn + kSpare);
        if (ecc(area))
            for (uint32_t k = 0; k < 4; k++)
                flash->bch6.encode(mainOut.data() + 512 * k, spareOut.data() + 16 * k + 6, false);
    }

    // The start of a split transfer as the controllers see it.
    std::vector<Acc> startSequence(uint32_t area, bool program, uint32_t addr, uint32_t pages)
    {
        std::vector<Acc> s;
        s.push_back({"FIO", 'R', FIO_CTRL, 0});
        if (ecc(area)) {
            s.push_back({"FIO", 'W', FIO_DSM, 0x80000094});
            s.push_back({"FIO", 'W', FIO_CTRL, 0x54});
            s.push_back({"FDMA", 'W', FDMA_DSM, 0x80000094});
        } else {
            s.push_back({"FIO", 'W', FIO_CTRL, 0x10});
        }
        s.push_back({"NAND", 'R', NAND_INT, 0});
        s.push_back({"NAND", 'W', NAND_INT, 0});
        s.push_back({"NAND", 'W', NAND_CTRL, program ? 0x07E00550u : 0x07E00350u});
        s.push_back({"FDMA", 'W', FDMA_MAIN_STATUS, 0});
        s.push_back({"FDMA", 'W', FDMA_SPARE_STATUS, 0});
        s.push_back({"FDMA", 'W', FDMA_MAIN_DESC, sym("g_MainDmaReq")});
        s.push_back({"FDMA", 'W', FDMA_SPARE_DESC, sym("g_SpareDmaReq")});
        s.push_back({"FDMA", 'W', FDMA_MAIN_CTRL, 0xC0000000});
        s.push_back({"FIO", 'W', FIO_DMAADDR, addr});
        s.push_back({"FIO", 'W', FIO_DMACTRL, (program ? 0xC6C00000u : 0x86800000u) | (pages * (kMain + kSpare))});
        return s;
    }

    struct Desc {
        uint32_t src, dest, next, status, size, ctrl;
        bool operator==(const Desc &) const = default;
    };
    Desc desc(const std::string &symbol)
    {
        uint32_t a = sym(symbol);
        return {m.read32(a), m.read32(a + 4), m.read32(a + 8), m.read32(a + 12), m.read32(a + 16), m.read32(a + 20)};
    }

    // Lines named by cache operations of one kind before the flash DMA start.
    std::set<uint32_t> linesBeforeStart(uint32_t op)
    {
        std::set<uint32_t> lines;
        for (const sim::Access &a : m.accessLog()) {
            if (std::string(a.block) == "FDMA" && a.kind == sim::Access::Kind::Write && a.offset == FDMA_MAIN_CTRL)
                break;
            if (a.kind == sim::Access::Kind::Cache && a.offset == op)
                lines.insert(a.value & ~31u);
        }
        return lines;
    }
    static void addLines(std::set<uint32_t> &s, uint32_t addr, uint32_t len)
    {
        for (uint32_t l = addr & ~31u; l < addr + len; l += 32)
            s.insert(l);
    }
};

struct AreaCase {
    uint32_t area;
    uint32_t pages;
};

class Areas : public PageIo, public ::testing::WithParamInterface<AreaCase> {};

TEST_P(Areas, ProgramThenReadBack)
{
    const auto [area, pages] = GetParam();
    const uint32_t block = 7, page = pages == 1 ? 5 : 0;
    const uint32_t mainLen = hasMain(area) ? pages * kMain : 0, spareLen = hasSpare(area) ? pages * kSpare : 0;
    const auto mainData = randomBytes(pages * kMain, 100 + area), spareData = randomBytes(pages * kSpare, 200 + area);
    const uint32_t pMain = place(mainData.data(), mainData.size());
    const uint32_t pSpare = place(spareData.data(), spareData.size());
    // the bounce buffer holds anything but 0xFF before the program
    m.write(fioBuf, std::vector<uint8_t>(0x30000, 0x00).data(), 0x30000);

    // ---- program
    m.clearLog();
    startProgram(block, page, pMain, pSpare, mainLen, spareLen, area);
    EXPECT_EQ(flashAccesses(), startSequence(area, true, pageAddr(block, page), pages));
    EXPECT_EQ(tx(kTxFlashType), 0u);
    EXPECT_EQ(tx(kTxCmd), 15u);
    EXPECT_EQ(tx(kTxHost), host);
    EXPECT_EQ(tx(kTxDev), host);
    EXPECT_EQ(tx(kTxAddrHi), 0u);
    EXPECT_EQ(tx(kTxAddr), pageAddr(block, page));
    EXPECT_EQ(tx(kTxMain), pMain);
    EXPECT_EQ(tx(kTxSpare), pSpare);
    EXPECT_EQ(tx(kTxMainLen), mainLen);
    EXPECT_EQ(tx(kTxSpareLen), spareLen);
    EXPECT_EQ(tx(kTxArea), area);

    const uint32_t mainSrc = hasMain(area) ? pMain : fioBuf, spareSrc = hasSpare(area) ? pSpare : fioBuf + 0x20000;
    EXPECT_EQ(desc("g_MainDmaReq"), (Desc{mainSrc, kFifo, 0, sym("g_MainDmaRpt"), pages * kMain, 0x017E0007}));
    EXPECT_EQ(desc("g_SpareDmaReq"), (Desc{spareSrc, kFifo, 0, sym("g_SpareDmaRpt"), pages * kSpare, 0}));
    // every source line and both descriptors written back before the start
    std::set<uint32_t> clean;
    addLines(clean, mainSrc, pages * kMain);
    addLines(clean, spareSrc, pages * kSpare);
    addLines(clean, sym("g_MainDmaReq"), 24);
    addLines(clean, sym("g_SpareDmaReq"), 24);
    EXPECT_EQ(linesBeforeStart(kOpDCCMVAC), clean);
    EXPECT_TRUE(linesBeforeStart(kOpDCCIMVAC).empty());
    // the side not given was sent as 0xFF from the bounce buffer
    if (!hasMain(area)) {
        EXPECT_EQ(m.read(fioBuf, pages * kMain), std::vector<uint8_t>(pages * kMain, 0xFF));
    }
    if (!hasSpare(area)) {
        EXPECT_EQ(m.read(fioBuf + 0x20000, pages * kSpare), std::vector<uint8_t>(pages * kSpare, 0xFF));
    }

    Outcome p = finishProgram(spareSrc, pages);
    EXPECT_EQ(p.ecc, 0);
    EXPECT_EQ(p.fioDma, 0);
    EXPECT_EQ(p.fdma, 0);
    EXPECT_EQ(p.status & 0xFF, 0xE0u);
    EXPECT_EQ(p.eccRpt, 0u);

    std::vector<std::vector<uint8_t>> expMain(pages), expSpare(pages);
    for (uint32_t i = 0; i < pages; i++) {
        expectedPage(area, mainData.data() + i * kMain, spareData.data() + i * kSpare, expMain[i], expSpare[i]);
        EXPECT_EQ(chipMain(block, page + i), expMain[i]) << "main of page " << page + i;
        EXPECT_EQ(chipSpare(block, page + i), expSpare[i]) << "spare of page " << page + i;
        EXPECT_EQ(flash->device.programCount(block * kPages + page + i), 1u);
    }

    // ---- read back into fresh buffers
    const uint32_t rMain = reserve(pages * kMain, 0x5A), rSpare = reserve(pages * kSpare, 0x5A);
    m.write(fioBuf, std::vector<uint8_t>(0x30000, 0x00).data(), 0x30000);
    m.clearLog();
    startRead(block, page, rMain, rSpare, mainLen, spareLen, area);
    EXPECT_EQ(flashAccesses(), startSequence(area, false, pageAddr(block, page), pages));
    EXPECT_EQ(tx(kTxCmd), 14u);
    EXPECT_EQ(tx(kTxArea), area);
    const uint32_t mainDst = hasMain(area) ? rMain : fioBuf, spareDst = hasSpare(area) ? rSpare : fioBuf + 0x20000;
    EXPECT_EQ(desc("g_MainDmaReq"), (Desc{kFifo, mainDst, 0, sym("g_MainDmaRpt"), pages * kMain, 0x01B60007}));
    EXPECT_EQ(desc("g_SpareDmaReq"), (Desc{kFifo, spareDst, 0, sym("g_SpareDmaRpt"), pages * kSpare, 0}));
    std::set<uint32_t> flushed, descLines;
    addLines(flushed, mainDst, pages * kMain);
    addLines(flushed, spareDst, pages * kSpare);
    addLines(descLines, sym("g_MainDmaReq"), 24);
    addLines(descLines, sym("g_SpareDmaReq"), 24);
    EXPECT_EQ(linesBeforeStart(kOpDCCIMVAC), flushed);
    EXPECT_EQ(linesBeforeStart(kOpDCCMVAC), descLines);

    Outcome r = finishRead(mainDst, spareDst, pages, area);
    EXPECT_EQ(r.ecc, 0);
    EXPECT_EQ(r.fioDma, 0);
    EXPECT_EQ(r.fdma, 0);
    EXPECT_EQ(r.eccRpt, 0u) << "a clean page reads without corrections";

    std::vector<uint8_t> allMain, allSpare;
    for (uint32_t i = 0; i < pages; i++) {
        allMain.insert(allMain.end(), expMain[i].begin(), expMain[i].end());
        allSpare.insert(allSpare.end(), expSpare[i].begin(), expSpare[i].end());
    }
    // the wanted sides arrive in the caller's buffers, the others in the
    // bounce buffer's scratch parts
    EXPECT_EQ(m.read(mainDst, pages * kMain), allMain);
    EXPECT_EQ(m.read(spareDst, pages * kSpare), allSpare);
    if (!hasMain(area)) {
        EXPECT_EQ(m.read(rMain, pages * kMain), std::vector<uint8_t>(pages * kMain, 0x5A));
    }
    if (!hasSpare(area)) {
        EXPECT_EQ(m.read(rSpare, pages * kSpare), std::vector<uint8_t>(pages * kSpare, 0x5A));
    }
}

INSTANTIATE_TEST_SUITE_P(Driver, Areas,
                         ::testing::Values(AreaCase{0, 1}, AreaCase{1, 1}, AreaCase{2, 1}, AreaCase{3, 1},
                                           AreaCase{4, 1}, AreaCase{0, 64}, AreaCase{1, 64}, AreaCase{2, 64},
                                           AreaCase{3, 64}, AreaCase{4, 64}),
                         [](const ::testing::TestParamInfo<AreaCase> &i) {
                             return "Area" + std::to_string(i.param.area) + "_" + std::to_string(i.param.pages) +
                                    "Pages";
                         });

// A main-only program followed by a spare-only one on the same page: each
// sends 0xFF for the other side, which leaves what the first one wrote.
TEST_F(PageIo, OneSidedProgramsLeaveTheOtherSide)
{
    const auto mainData = randomBytes(kMain, 1), spareData = randomBytes(kSpare, 2);
    const uint32_t pMain = place(mainData.data(), kMain), pSpare = place(spareData.data(), kSpare);
    EXPECT_EQ(program(3, 9, pMain, 0, 1, NAND_AREA_MAIN).status & 0xFF, 0xE0u);
    EXPECT_EQ(program(3, 9, 0, pSpare, 1, NAND_AREA_SPARE).status & 0xFF, 0xE0u);
    EXPECT_EQ(chipMain(3, 9), mainData);
    EXPECT_EQ(chipSpare(3, 9), spareData);
    EXPECT_EQ(flash->device.programCount(3 * kPages + 9), 2u);
}

// A main-only read still moves the spare bytes: they stay in the bounce
// buffer's spare part, where the ECC decoding looks for them.
TEST_F(PageIo, MainOnlyReadLeavesTheSpareBytesInTheBounceBuffer)
{
    std::vector<uint8_t> mainB[2], spareB[2];
    for (int i = 0; i < 2; i++) {
        mainB[i] = randomBytes(kMain, 10 + i);
        spareB[i] = randomBytes(kSpare, 20 + i);
        flash->device.rawWrite(11 * kPages + 30 + i, mainB[i].data(), spareB[i].data());
    }
    const uint32_t rMain = reserve(2 * kMain);
    Outcome o = read(11, 30, rMain, 0, 2, NAND_AREA_MAIN);
    EXPECT_EQ(o.fioDma, 0);
    EXPECT_EQ(o.fdma, 0);
    auto spare = m.read(fioBuf + 0x20000, 2 * kSpare);
    EXPECT_EQ(std::vector<uint8_t>(spare.begin(), spare.begin() + kSpare), spareB[0]);
    EXPECT_EQ(std::vector<uint8_t>(spare.begin() + kSpare, spare.end()), spareB[1]);
    auto mainR = m.read(rMain, 2 * kMain);
    EXPECT_EQ(std::vector<uint8_t>(mainR.begin(), mainR.begin() + kMain), mainB[0]);
}

// Four spare areas: the main bytes of the four pages go to the bounce
// buffer and the count covers both sides.
TEST_F(PageIo, SpareOnlyReadOfFourPages)
{
    const uint32_t rSpare = reserve(4 * kSpare);
    startRead(2, 0, 0, rSpare, 0, 256, NAND_AREA_SPARE);
    EXPECT_EQ(reg(m.fio(), FIO_DMACTRL) & 0x3FFFFF, 8448u);
    EXPECT_EQ(desc("g_MainDmaReq").dest, fioBuf);
    EXPECT_EQ(desc("g_MainDmaReq").size, 8192u);
    Outcome o = finishRead(fioBuf, rSpare, 4, NAND_AREA_SPARE);
    EXPECT_EQ(o.fioDma, 0);
    EXPECT_EQ(m.read(rSpare, 256), std::vector<uint8_t>(256, 0xFF));
}

TEST_F(PageIo, AreaAboveFourStopsBeforeAnyRegisterWrite)
{
    const uint32_t buf = reserve(kMain);
    // a completed transfer leaves its area in the record
    read(1, 0, buf, 0, 1, NAND_AREA_MAIN_ECC);
    m.clearLog();
    sim::CallResult r = m.call("TovuRTSL_NandRead", {host, 0, pageAddr(1, 1), buf, 0, kMain, 0, 5});
    ASSERT_EQ(r.stop.kind, sim::Stop::Kind::TightLoop) << r.stop.message;
    EXPECT_NE(r.stop.message.find("TovuRTSL_NandRead"), std::string::npos) << r.stop.message;
    EXPECT_TRUE(flashAccesses().empty());
    EXPECT_EQ(tx(kTxAddr), pageAddr(1, 1)); // the new request ...
    EXPECT_EQ(tx(kTxArea), 2u);             // ... with the previous area
}

TEST_F(PageIo, BothLengthsZeroStopAfterTheControlWord)
{
    sim::CallResult r = m.call("TovuRTSL_NandProgram", {host, 0, 0, 0, 0, 0, 0, NAND_AREA_MAIN_ECC});
    ASSERT_EQ(r.stop.kind, sim::Stop::Kind::TightLoop) << r.stop.message;
    EXPECT_NE(r.stop.message.find("TovuRTSL_FioDmaSetupMem2DevDsm"), std::string::npos) << r.stop.message;
    std::vector<Acc> acc = flashAccesses();
    ASSERT_FALSE(acc.empty());
    EXPECT_EQ(acc.back(), (Acc{"NAND", 'W', NAND_CTRL, 0x07E00550}));
    for (const sim::Access &a : m.accessLog())
        EXPECT_NE(a.kind, sim::Access::Kind::Cache) << "no cache operation before the stop";
}

TEST_F(PageIo, NullHostStops)
{
    sim::CallResult r = m.call("TovuRTSL_NandProgram", {0, 0, 0, 0, 0, kMain, 0, NAND_AREA_MAIN});
    ASSERT_EQ(r.stop.kind, sim::Stop::Kind::TightLoop) << r.stop.message;
    EXPECT_TRUE(flashAccesses().empty());
}

// Descriptors and report words each start a cache line, so that cleaning a
// descriptor writes back that line and nothing else.
TEST_F(PageIo, DmaRecordsStartOnCacheLines)
{
    for (const char *s : {"g_MainDmaReq", "g_SpareDmaReq", "g_MainDmaRpt", "g_SpareDmaRpt"})
        EXPECT_EQ(sym(s) % 32, 0u) << s;
    EXPECT_EQ(fioBuf % 512, 0u);
}

// Lengths that are not whole pages: the derived side counts the whole pages
// of the given side only. The models may refuse such a transfer; the words
// of its start are checked.
TEST_F(PageIo, PartialPageLengthsDeriveWholePagesOnly)
{
    const uint32_t buf = reserve(2 * kMain);
    m.call("TovuRTSL_NandRead", {host, 0, pageAddr(5, 0), buf, 0, 3000, 0, NAND_AREA_MAIN});
    EXPECT_EQ(desc("g_MainDmaReq").size, 3000u);
    EXPECT_EQ(desc("g_SpareDmaReq").size, kSpare);
    EXPECT_EQ(desc("g_SpareDmaReq").dest, fioBuf + 0x20000);
    EXPECT_EQ(reg(m.fio(), FIO_DMACTRL), 0x86800000u | 3064u);

    m.call("TovuRTSL_NandRead", {host, 0, pageAddr(5, 0), 0, buf, 0, 32, NAND_AREA_SPARE});
    EXPECT_EQ(desc("g_MainDmaReq").size, 0u);
    EXPECT_EQ(desc("g_SpareDmaReq").size, 32u);
    EXPECT_EQ(reg(m.fio(), FIO_DMACTRL), 0x86800000u | 32u);
}

// A transfer stopped on its way, in code that an earlier transfer has run
// already: the stop holds, and the arguments past the fourth (lengths and
// area, on the stack) are the ones given.
TEST_F(PageIo, StopInsideARepeatedTransferSeesItsArguments)
{
    const uint32_t buf = reserve(2 * kMain);
    read(4, 0, buf, 0, 1, NAND_AREA_MAIN_ECC);
    const std::vector<uint32_t> args = {host, 0, pageAddr(4, 2), buf, 0, 2 * kMain, 0, NAND_AREA_MAIN_ECC};
    const uint32_t bch = sym("TovuCSL_NandEnableBch"), dsm = sym("TovuCSL_FioDmaDsmSetup");
    ASSERT_EQ(callUntil("TovuRTSL_NandRead", args, {bch}), bch);
    EXPECT_EQ(m.reg(UC_ARM_REG_R0), 6u);
    EXPECT_EQ(m.reg(UC_ARM_REG_R1), kSpare);
    ASSERT_EQ(callUntil("TovuRTSL_NandRead", args, {dsm}), dsm);
    EXPECT_EQ(m.reg(UC_ARM_REG_R0), 0u);
    EXPECT_EQ(m.reg(UC_ARM_REG_R1), pageAddr(4, 2));
    EXPECT_EQ(m.reg(UC_ARM_REG_R2), 2 * kMain);
    EXPECT_EQ(m.reg(UC_ARM_REG_R3), 2 * kSpare);
    EXPECT_EQ(tx(kTxArea), NAND_AREA_MAIN_ECC);
}

} // namespace
