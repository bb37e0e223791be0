// Completion of a transfer: the flash DMA wait and its latches, the flash
// I/O latches, and the three decoders, on words in memory and on what the
// models report with faults injected.
#include "DriverFixture.h"

namespace {

using namespace drvtest;

class Completion : public AttachedDriverTest {
protected:
    // A page with data, programmed with BCH through the driver.
    std::vector<uint8_t> programmedPage(uint32_t block, uint32_t page)
    {
        auto data = randomBytes(kMain, block * 64 + page);
        uint32_t p = place(data.data(), kMain);
        Outcome o = program(block, page, p, 0, 1, NAND_AREA_MAIN_ECC);
        EXPECT_EQ(o.status & 0xFF, 0xE0u);
        return data;
    }
    uint32_t chan(uint32_t off) { return m.read32(sym("TovuRTSL_DmaCtrl") + off); }
};

// ---- decoders on words held in memory

struct WordCase {
    uint32_t word;
    int result;
};

class FioDmaStatusWords : public DriverTest, public ::testing::WithParamInterface<WordCase> {};
TEST_P(FioDmaStatusWords, Decode)
{
    uint32_t p = place(&GetParam().word, 4);
    EXPECT_EQ(int(call("TovuCSL_FioDmaParseStatus", {p})), GetParam().result);
}
INSTANTIATE_TEST_SUITE_P(Driver, FioDmaStatusWords,
                         ::testing::Values(WordCase{0, 0}, WordCase{1u << 24, 0}, WordCase{(1u << 24) | 0x840, 0},
                                           WordCase{1u << 26, -1}, WordCase{1u << 25, -2},
                                           WordCase{(1u << 26) | (1u << 25), -1}));

class EccReportWords : public DriverTest, public ::testing::WithParamInterface<WordCase> {};
TEST_P(EccReportWords, Decode)
{
    uint32_t p = place(&GetParam().word, 4);
    EXPECT_EQ(int(call("TovuCSL_FioParseEccRpt", {p})), GetParam().result);
}
INSTANTIATE_TEST_SUITE_P(Driver, EccReportWords,
                         ::testing::Values(WordCase{0, 0}, WordCase{0x7FFF, 0}, WordCase{kEccCorrected | 3, -1},
                                           WordCase{kEccFailed | 1, -2}, WordCase{kEccFailed | kEccCorrected, -2}));

// The erased-page test of the ECC decoder, on a latched report and a spare
// buffer made up here.
TEST_F(Completion, ErasedPageTestOnTheSpareChunks)
{
    const uint32_t rpt = sym("g_TovuRTSL_FioCtrl") + kFlashTx + kTxEccRpt;
    std::vector<uint8_t> spare(2 * kSpare, 0x00);
    uint32_t p = place(spare.data(), spare.size());

    m.write32(rpt, kEccCorrected | 1);
    EXPECT_EQ(int(call("TovuRTSL_FioParseEccRpt", {host, p, 1})), 0) << "corrected is success";
    m.write32(rpt, kEccFailed | 1);
    EXPECT_EQ(int(call("TovuRTSL_FioParseEccRpt", {host, p, 0})), 0) << "no pages, no chunk to test";
    EXPECT_EQ(int(call("TovuRTSL_FioParseEccRpt", {host, p, 2})), -2) << "no chunk holds 0xFF in byte 6";
    // one chunk is enough, wherever it lies among the Pages x 4 chunks
    for (uint32_t chunk : {0u, 2u, 7u}) {
        m.write(p, spare.data(), spare.size());
        uint8_t ff = 0xFF;
        m.write(p + 16 * chunk + 6, &ff, 1);
        EXPECT_EQ(int(call("TovuRTSL_FioParseEccRpt", {host, p, 2})), 0) << "chunk " << chunk;
    }
    // a 0xFF beyond the transfer's chunks does not count, nor in another byte
    m.write(p, spare.data(), spare.size());
    uint8_t ff = 0xFF;
    m.write(p + 16 * 4 + 6, &ff, 1);
    EXPECT_EQ(int(call("TovuRTSL_FioParseEccRpt", {host, p, 1})), -2);
    m.write(p, spare.data(), spare.size());
    for (uint32_t off : {0u, 5u, 7u})
        m.write(p + off, &ff, 1);
    EXPECT_EQ(int(call("TovuRTSL_FioParseEccRpt", {host, p, 1})), -2);
}

// ---- the latches

TEST_F(Completion, FlashIoLatchesCopyAndClearEvenWhenIdle)
{
    setReg(m.fio(), FIO_ECCRPT, 0);
    m.clearLog();
    call("TovuRTSL_FioWaitCmdInt");
    call("TovuRTSL_FioWaitDmaInt");
    const std::vector<Acc> expected = {
        {"FIO", 'R', FIO_ECCRPT, 0},
        {"FIO", 'W', FIO_ECCRPT, 0},
        {"FIO", 'R', FIO_DMASTATUS, 0},
        {"FIO", 'W', FIO_DMASTATUS, 0},
    };
    EXPECT_EQ(flashAccesses(), expected);
}

TEST_F(Completion, FlashDmaWaitLatchesBothChannelsAndClearsThem)
{
    const uint32_t buf = reserve(kMain);
    startRead(4, 0, buf, 0, kMain, 0, NAND_AREA_MAIN);
    m.clearLog();
    call("TovuRTSL_FDmaWaitInt");
    std::vector<Acc> acc = flashAccesses();
    ASSERT_GE(acc.size(), 5u);
    // polls of IrqStatus until Channel0, then main and spare status each
    // read and written 0
    for (size_t i = 0; i + 4 < acc.size(); i++)
        EXPECT_EQ(acc[i], (Acc{"FDMA", 'R', FDMA_IRQ, 0}));
    const std::vector<Acc> tail(acc.end() - 4, acc.end());
    const std::vector<Acc> expected = {
        {"FDMA", 'R', FDMA_MAIN_STATUS, 0},
        {"FDMA", 'W', FDMA_MAIN_STATUS, 0},
        {"FDMA", 'R', FDMA_SPARE_STATUS, 0},
        {"FDMA", 'W', FDMA_SPARE_STATUS, 0},
    };
    EXPECT_EQ(tail, expected);
    // the engine's status words as it left them: done bits and the counts
    EXPECT_EQ(chan(0), acc[acc.size() - 4].value);
    EXPECT_EQ(chan(0) & 0x3FFFFF, kMain);
    EXPECT_EQ(chan(0) & 0x18400000u, 0x18400000u);
    EXPECT_EQ(chan(4) & 0x3FFFFF, kSpare);
    EXPECT_EQ(reg(m.fdma(), FDMA_MAIN_STATUS), 0u);
    EXPECT_EQ(reg(m.fdma(), FDMA_SPARE_STATUS), 0u);
    EXPECT_EQ(reg(m.fdma(), FDMA_IRQ) & 1, 0u) << "Channel0 drops once both are cleared";
    EXPECT_EQ(int(call("TovuRTSL_FDmaParseStatus")), 0);
}

// ---- faults from the models

struct FaultCase {
    const char *line;
    bool program;
    int fioDma, fdma;
};

class DmaFaults : public Completion, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(DmaFaults, DecodedFromTheLatchedWords)
{
    const FaultCase c = GetParam();
    fault(c.line);
    const uint32_t buf = reserve(kMain, 0x11);
    Outcome o = c.program ? program(6, 1, buf, 0, 1, NAND_AREA_MAIN) : read(6, 1, buf, 0, 1, NAND_AREA_MAIN);
    EXPECT_EQ(o.fioDma, c.fioDma) << c.line << " (FioDmaStatus 0x" << std::hex << o.fioDmaStatus << ")";
    EXPECT_EQ(o.fdma, c.fdma) << c.line << " (main 0x" << std::hex << chan(0) << ", spare 0x" << chan(4) << ")";
}

INSTANTIATE_TEST_SUITE_P(
    Driver, DmaFaults,
    ::testing::Values(FaultCase{"fio-dma-error error=read", false, -1, 0},
                      FaultCase{"fio-dma-error error=addr", false, -2, 0},
                      FaultCase{"fio-dma-error error=read", true, -1, 0},
                      FaultCase{"fdma-error status=0x04000000 side=spare", false, 0, -1},
                      FaultCase{"fdma-error status=0x04000000 side=main", true, 0, -1},
                      FaultCase{"fdma-error status=0x00800000 side=main", false, 0, -1},
                      FaultCase{"fdma-error status=0x02000000 side=spare", true, 0, -1},
                      FaultCase{"fdma-error status=0x05000000 side=main", false, 0, -1}));

// The flash DMA decoder on saved status words: only AddrError, BusError and
// MemError of either channel fail a transfer.
struct ChanCase {
    uint32_t main, spare;
    int result;
};

class FlashDmaStatusWords : public DriverTest, public ::testing::WithParamInterface<ChanCase> {};
TEST_P(FlashDmaStatusWords, Decode)
{
    m.write32(sym("TovuRTSL_DmaCtrl"), GetParam().main);
    m.write32(sym("TovuRTSL_DmaCtrl") + 4, GetParam().spare);
    EXPECT_EQ(int(call("TovuRTSL_FDmaParseStatus")), GetParam().result);
}
INSTANTIATE_TEST_SUITE_P(Driver, FlashDmaStatusWords,
                         ::testing::Values(ChanCase{0x18400800, 0x18400040, 0}, // done, descriptor done, chain done
                                           ChanCase{0x01000000, 0, 0},          // BusReadWriteError alone
                                           ChanCase{0xE0000000, 0xE0000000, 0}, // descriptor error bits: not tested
                                           ChanCase{0x00800000, 0, -1}, ChanCase{0x02000000, 0, -1},
                                           ChanCase{0x04000000, 0, -1}, ChanCase{0, 0x04000000, -1},
                                           ChanCase{0, 0x00800000, -1}, ChanCase{0x04000000, 0x04000000, -1}));

TEST_F(Completion, CorrectedBitErrorsDecodeAsSuccess)
{
    auto data = programmedPage(8, 3);
    fault("bit-errors block=8 page=3 sector=2 bits=4");
    const uint32_t buf = reserve(kMain);
    Outcome o = read(8, 3, buf, 0, 1, NAND_AREA_MAIN_ECC);
    EXPECT_EQ(o.eccRpt & (kEccCorrected | kEccFailed), kEccCorrected);
    uint32_t p = place(&o.eccRpt, 4);
    EXPECT_EQ(int(call("TovuCSL_FioParseEccRpt", {p})), -1) << "corrected at register level";
    EXPECT_EQ(o.ecc, 0);
    EXPECT_EQ(m.read(buf, kMain), data);
}

TEST_F(Completion, UncorrectableErrorsOnAWrittenPage)
{
    programmedPage(8, 4);
    fault("bit-errors block=8 page=4 sector=1 bits=12");
    const uint32_t buf = reserve(kMain);
    Outcome o = read(8, 4, buf, 0, 1, NAND_AREA_MAIN_ECC);
    EXPECT_EQ(o.eccRpt & kEccFailed, kEccFailed);
    EXPECT_EQ(o.ecc, -2);
    EXPECT_EQ(o.fioDma, 0);
    EXPECT_EQ(o.fdma, 0);
}

TEST_F(Completion, ErasedPageReadWithBchIsAccepted)
{
    const uint32_t buf = reserve(kMain, 0);
    Outcome o = read(12, 0, buf, 0, 1, NAND_AREA_MAIN_ECC);
    EXPECT_EQ(o.eccRpt & kEccFailed, kEccFailed) << "no valid parity on an erased page";
    EXPECT_EQ(o.ecc, 0);
    EXPECT_EQ(m.read(buf, kMain), std::vector<uint8_t>(kMain, 0xFF));
    EXPECT_EQ(m.read(fioBuf + 0x20000, kSpare), std::vector<uint8_t>(kSpare, 0xFF));

    // the same on a whole erased block, spare bytes in the caller's buffer
    const uint32_t mainB = reserve(kPages * kMain), spareB = reserve(kPages * kSpare, 0);
    o = read(13, 0, mainB, spareB, kPages, NAND_AREA_MAIN_SPARE_ECC);
    EXPECT_EQ(o.eccRpt & kEccFailed, kEccFailed);
    EXPECT_EQ(o.ecc, 0);
}

TEST_F(Completion, UncorrectableReportOnAProgram)
{
    fault("ecc-uncorrectable");
    const auto data = randomBytes(kMain, 5);
    // the spare source of a main-only program is the 0xFF fill, which the
    // erased-page test would accept: the fault waits for a program it shows on
    Outcome o = program(9, 0, place(data.data(), kMain), 0, 1, NAND_AREA_MAIN_ECC);
    EXPECT_EQ(o.eccRpt, 0u);
    EXPECT_EQ(o.ecc, 0);
    // with a spare source of its own whose chunks hold no 0xFF in byte 6
    const auto spare = std::vector<uint8_t>(kSpare, 0x00);
    o = program(9, 1, place(data.data(), kMain), place(spare.data(), kSpare), 1, NAND_AREA_MAIN_SPARE_ECC);
    EXPECT_EQ(o.ecc, -2);
}

TEST_F(Completion, ProgramFailureShowsInTheStatusWord)
{
    fault("program-fail block=10 page=0");
    const auto data = randomBytes(kMain, 6);
    Outcome o = program(10, 0, place(data.data(), kMain), 0, 1, NAND_AREA_MAIN_ECC);
    EXPECT_EQ(o.status & 0x01, 0x01u);
    EXPECT_EQ(o.ecc, 0);
    EXPECT_EQ(o.fdma, 0);
}

} // namespace
