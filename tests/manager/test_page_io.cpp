// Page operations of the flash manager: the byte address and the buffers
// handed to the driver, staging of unaligned buffers, the order of the
// completion waits, the status codes, the ECC and DMA failures with their
// messages, and the late-bad marking of a block whose program failed.
#include "ManagerFixture.h"

namespace {

using namespace mgrtest;

class PageOps : public ManagerTest {
protected:
    std::vector<std::string> waits() const
    {
        std::vector<std::string> out;
        for (const std::string &s : flashTrace())
            if (s.find("Wait") != std::string::npos)
                out.push_back(s);
        return out;
    }

    // The marker pages of a block as the chip holds them.
    bool markedLate(uint32_t block)
    {
        std::vector<uint8_t> marker(kSpare, 0xFF);
        marker[0] = 0x00;
        bool marked = true;
        for (uint32_t p : {2u, 3u}) {
            marked &= chipSpare(block, p) == marker;
            EXPECT_EQ(chipMain(block, p), std::vector<uint8_t>(kMain, 0xFF)) << "main of page " << p;
        }
        return marked;
    }
    uint32_t markerPrograms(uint32_t block)
    {
        return flash->device.programCount(block * kPages + 2) + flash->device.programCount(block * kPages + 3);
    }
};

// ---- the address and the buffers handed to the page transfer

enum class Buf { Null, Caller, Bounce };
struct TransferCase {
    const char *name;
    bool program;
    uint32_t block, page, pages, area;
    int mainOffset, spareOffset; // within a 64-byte aligned buffer; -1 null
    uint32_t addrHi, addrLo;
    Buf mainTmp, spareTmp;
    uint32_t mainLen, spareLen;
};

class Transfer : public PageOps, public ::testing::WithParamInterface<TransferCase> {};

TEST_P(Transfer, AddressLengthsAndBuffersReachTheDriver)
{
    const TransferCase &c = GetParam();
    const auto mainData = randomBytes(c.pages * kMain, 11), spareData = randomBytes(c.pages * kSpare, 12);
    const uint32_t pMain = c.mainOffset < 0 ? 0 : place(mainData.data(), mainData.size(), c.mainOffset);
    const uint32_t pSpare = c.spareOffset < 0 ? 0 : place(spareData.data(), spareData.size(), c.spareOffset);
    m.write(fioBuf, std::vector<uint8_t>(0x30000, 0x00).data(), 0x30000);

    auto a = argsAtCall(c.program ? "TovuNonOS_NandProgram" : "TovuNonOS_NandRead",
                        {c.block, c.page, c.pages, pMain, pSpare, c.area},
                        c.program ? "TovuRTSL_NandProgram" : "TovuRTSL_NandRead");
    auto expect = [&](Buf b, uint32_t caller, uint32_t bounce) {
        return b == Buf::Null ? 0u : b == Buf::Caller ? caller : bounce;
    };
    EXPECT_EQ(a[0], host);
    EXPECT_EQ(a[1], c.addrHi);
    EXPECT_EQ(a[2], c.addrLo);
    EXPECT_EQ(a[3], expect(c.mainTmp, pMain, fioBuf)) << "main buffer";
    EXPECT_EQ(a[4], expect(c.spareTmp, pSpare, fioBuf + kSpareAt)) << "spare buffer";
    EXPECT_EQ(a[5], c.mainLen);
    EXPECT_EQ(a[6], c.spareLen);
    EXPECT_EQ(a[7], c.area);

    // a program stages an unaligned side before the transfer starts
    if (c.program && c.mainTmp == Buf::Bounce) {
        EXPECT_EQ(m.read(fioBuf, c.mainLen), mainData);
    }
    if (c.program && c.spareTmp == Buf::Bounce && c.spareLen) {
        EXPECT_EQ(m.read(fioBuf + kSpareAt, c.spareLen), spareData);
    }
}

constexpr uint32_t addrOf(uint32_t block, uint32_t page) { return (block * 64 + page) * 2048; }

INSTANTIATE_TEST_SUITE_P(
    PageLayer, Transfer,
    ::testing::Values(
        TransferCase{"ReadMainEccNullSpare", false, 7, 5, 1, 2, 0, -1, 0, addrOf(7, 5), Buf::Caller, Buf::Bounce,
                     2048, 0},
        TransferCase{"ReadSpareIntoAddressEndingIn4", false, 9, 0, 4, 1, -1, 4, 0, addrOf(9, 0), Buf::Null,
                     Buf::Bounce, 0, 256},
        TransferCase{"ReadBothOddMain", false, 3, 2, 2, 4, 1, 0, 0, addrOf(3, 2), Buf::Bounce, Buf::Caller, 4096,
                     128},
        TransferCase{"ReadRawMain8Aligned", false, 1, 0, 1, 0, 8, -1, 0, addrOf(1, 0), Buf::Caller, Buf::Bounce,
                     2048, 0},
        TransferCase{"ReadSpareEcc", false, 100, 63, 1, 3, -1, 0, 0, addrOf(100, 63), Buf::Null, Buf::Caller, 0,
                     64},
        TransferCase{"ProgramSpareNullMain", true, 12, 2, 2, 1, -1, 0, 0, addrOf(12, 2), Buf::Null, Buf::Caller, 0,
                     128},
        TransferCase{"ProgramBothMisaligned", true, 4, 0, 1, 4, 2, 6, 0, addrOf(4, 0), Buf::Bounce, Buf::Bounce,
                     2048, 64},
        TransferCase{"ProgramMainEccNoSpare", true, 4, 1, 1, 2, 8, -1, 0, addrOf(4, 1), Buf::Caller, Buf::Null,
                     2048, 0},
        TransferCase{"ProgramMainUnaligned4", true, 5, 0, 8, 2, 4, -1, 0, addrOf(5, 0), Buf::Bounce, Buf::Null,
                     8 * 2048, 0},
        // the page number in 32 bits, the byte address in 64
        TransferCase{"Block32768", false, 32768, 0, 1, 0, 0, -1, 1, 0, Buf::Caller, Buf::Bounce, 2048, 0},
        TransferCase{"Block32767LastPage", true, 32767, 63, 1, 2, 0, -1, 0, 0xFFFFF800u, Buf::Caller, Buf::Null,
                     2048, 0},
        TransferCase{"Block65535LastPage", false, 65535, 63, 1, 2, 0, -1, 1, 0xFFFFF800u, Buf::Caller, Buf::Bounce,
                     2048, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PageOps, EraseAddressIsTheBlocksFirstByte)
{
    struct {
        uint32_t block, hi, lo;
    } cases[] = {{0, 0, 0}, {7, 0, 7u * 131072}, {32767, 0, 32767u * 131072}, {32768, 1, 0}, {40000, 1, 0x38800000}};
    for (auto c : cases) {
        SCOPED_TRACE("block " + std::to_string(c.block));
        auto a = argsAtCall("TovuNonOS_NandErase", {c.block}, "TovuRTSL_NandErase");
        EXPECT_EQ(a[0], host);
        EXPECT_EQ(a[1], c.hi);
        EXPECT_EQ(a[2], c.lo);
    }
}

// ---- data through the chip, staging and cache maintenance

TEST_F(PageOps, UnalignedBuffersRoundTripThroughTheBounceBuffer)
{
    const auto mainData = randomBytes(2 * kMain, 21), spareData = randomBytes(2 * kSpare, 22);
    const uint32_t pMain = place(mainData.data(), mainData.size(), 1);
    const uint32_t pSpare = place(spareData.data(), spareData.size(), 4);
    ASSERT_EQ(rc(call("TovuNonOS_NandProgram", {20, 6, 2, pMain, pSpare, NAND_AREA_MAIN_SPARE_ECC})), 0);
    for (uint32_t i = 0; i < 2; i++) {
        EXPECT_EQ(chipMain(20, 6 + i), std::vector<uint8_t>(mainData.begin() + i * kMain,
                                                            mainData.begin() + (i + 1) * kMain));
        auto spare = chipSpare(20, 6 + i);
        for (uint32_t k = 0; k < 4; k++) // bytes 6-15 of each chunk carry the parity
            EXPECT_EQ(std::vector<uint8_t>(spare.begin() + 16 * k, spare.begin() + 16 * k + 6),
                      std::vector<uint8_t>(spareData.begin() + i * kSpare + 16 * k,
                                           spareData.begin() + i * kSpare + 16 * k + 6));
        EXPECT_EQ(flash->device.programCount(20 * kPages + 6 + i), 1u);
    }

    const uint32_t rMain = reserve(2 * kMain, 0x5A, 3), rSpare = reserve(2 * kSpare, 0x5A, 4);
    m.clearLog();
    ASSERT_EQ(rc(call("TovuNonOS_NandRead", {20, 6, 2, rMain, rSpare, NAND_AREA_MAIN_SPARE_ECC})), 0);
    EXPECT_EQ(m.read(rMain, 2 * kMain), mainData);
    std::vector<uint8_t> chipSpares = chipSpare(20, 6), second = chipSpare(20, 7);
    chipSpares.insert(chipSpares.end(), second.begin(), second.end());
    EXPECT_EQ(m.read(rSpare, 2 * kSpare), chipSpares);
    // the copies out of the bounce buffer are written back to memory
    auto cleaned = cacheLines(kOpDCCMVAC);
    for (uint32_t l : linesOf(rMain, 2 * kMain))
        EXPECT_TRUE(cleaned.count(l)) << std::hex << "main line 0x" << l << " not cleaned";
    for (uint32_t l : linesOf(rSpare, 2 * kSpare))
        EXPECT_TRUE(cleaned.count(l)) << std::hex << "spare line 0x" << l << " not cleaned";
}

TEST_F(PageOps, AlignedBuffersAreUsedInPlace)
{
    const auto data = randomBytes(kMain, 31);
    const uint32_t pMain = place(data.data(), data.size(), 8);
    ASSERT_EQ(rc(call("TovuNonOS_NandProgram", {21, 0, 1, pMain, 0, NAND_AREA_MAIN_ECC})), 0);
    m.write(fioBuf, std::vector<uint8_t>(kMain, 0x00).data(), kMain);
    const uint32_t rMain = reserve(kMain, 0x5A, 8);
    m.clearLog();
    ASSERT_EQ(rc(call("TovuNonOS_NandRead", {21, 0, 1, rMain, 0, NAND_AREA_MAIN_ECC})), 0);
    EXPECT_EQ(m.read(rMain, kMain), data);
    EXPECT_EQ(m.read(fioBuf, kMain), std::vector<uint8_t>(kMain, 0x00)) << "main side not staged";
    auto cleaned = cacheLines(kOpDCCMVAC);
    for (uint32_t l : linesOf(rMain, kMain))
        EXPECT_FALSE(cleaned.count(l)) << "nothing was copied into the caller's buffer";
    // the spare of the main-only read landed in the bounce buffer's spare part
    EXPECT_EQ(m.read(fioBuf + kSpareAt, kSpare), chipSpare(21, 0));
}

// An erased page reads as uncorrectable from the BCH decoder and counts as
// clean only when the spare handed to the decoding is the one the page
// filled: with no spare buffer of its own that is the bounce buffer's part.
TEST_F(PageOps, MainOnlyReadOfAnErasedPageDecodesTheBounceSpare)
{
    m.write(fioBuf + kSpareAt, std::vector<uint8_t>(kSpare, 0x00).data(), kSpare);
    const uint32_t rMain = reserve(kMain, 0x5A);
    EXPECT_EQ(rc(call("TovuNonOS_NandRead", {30, 0, 1, rMain, 0, NAND_AREA_MAIN_ECC})), 0);
    EXPECT_EQ(m.read(rMain, kMain), std::vector<uint8_t>(kMain, 0xFF));
    EXPECT_EQ(m.console(), "");
}

TEST_F(PageOps, CompletionWaitsInTheirOrder)
{
    const uint32_t buf = reserve(kMain, 0x11);
    const std::vector<std::string> readWaits = {"TovuRTSL_FDmaWaitInt", "TovuRTSL_FioWaitCmdInt",
                                                "TovuRTSL_FioWaitDmaInt", "TovuCSL_NandWaitInt"};
    const std::vector<std::string> programWaits = {"TovuCSL_NandWaitInt", "TovuRTSL_FioWaitCmdInt",
                                                   "TovuRTSL_FioWaitDmaInt", "TovuRTSL_FDmaWaitInt"};
    call("TovuNonOS_NandProgram", {40, 0, 1, buf, 0, NAND_AREA_MAIN_ECC});
    EXPECT_EQ(waits(), programWaits);
    m.clearLog();
    call("TovuNonOS_NandRead", {40, 0, 1, buf, 0, NAND_AREA_MAIN_ECC});
    EXPECT_EQ(waits(), readWaits);
    m.clearLog();
    call("TovuNonOS_NandErase", {40});
    auto w = waits();
    ASSERT_GE(w.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(w.begin(), w.begin() + 2),
              (std::vector<std::string>{"TovuCSL_NandWaitInt", "TovuRTSL_FioWaitCmdInt"}));
}

// ---- device status of an erase or a program

struct StatusCase {
    uint32_t status;
    int code;
};
class Status : public PageOps, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(Status, EraseCodeAndResetAfterARefusal)
{
    const auto [status, code] = GetParam();
    const uint64_t resets = flash->stats.resets;
    m.clearLog();
    EXPECT_EQ(rc(callWithStatus("TovuNonOS_NandErase", {5}, {status})), code);
    EXPECT_EQ(flash->stats.resets - resets, code < 0 ? 1u : 0u);
    if (code < 0) {
        auto t = flashTrace();
        ASSERT_GE(t.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(t.end() - 3, t.end()),
                  (std::vector<std::string>{"TovuCSL_NandReset", "TovuCSL_NandWaitInt", "TovuRTSL_FioWaitCmdInt"}));
    }
    EXPECT_EQ(m.console(), "") << "an erase prints nothing";
    EXPECT_EQ(markerPrograms(5), 0u) << "an erase never marks";
}

TEST_P(Status, ProgramCodeMessageAndMarking)
{
    const auto [status, code] = GetParam();
    const uint32_t buf = reserve(kMain, 0x3C);
    // a failed program marks the block; its marker program then succeeds
    std::deque<uint32_t> statuses{status};
    if (code < 0)
        statuses.push_back(0xE0);
    EXPECT_EQ(rc(callWithStatus("TovuNonOS_NandProgram", {7, 0, 1, buf, 0, NAND_AREA_MAIN_ECC}, statuses)), code);
    if (code < 0) {
        EXPECT_EQ(m.console(), "\r\nTovuNonOS_NandProgram failed (block 7)!");
        EXPECT_TRUE(markedLate(7));
        EXPECT_EQ(answer(7), kLate);
    } else {
        EXPECT_EQ(m.console(), "");
        EXPECT_EQ(markerPrograms(7), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    PageLayer, Status,
    ::testing::Values(StatusCase{0xE0, 0}, StatusCase{0xC0, 0}, StatusCase{0xA0, 0},
                      StatusCase{0xE1, -3},  // fail
                      StatusCase{0xE2, -3},  // fail of the previous cached operation
                      StatusCase{0x03, -3},  // the fail test comes before the others
                      StatusCase{0x80, -6},  // not ready
                      StatusCase{0x00, -6},  // not ready
                      StatusCase{0x60, -6},  // write-protected
                      StatusCase{0x20, -6}), // write-protected
    [](const auto &info) {
        char b[16];
        std::snprintf(b, sizeof b, "Status0x%03X", info.param.status);
        return std::string(b);
    });

TEST_F(PageOps, EraseRefusedByTheChip)
{
    fault("erase-fail block=5");
    const uint64_t resets = flash->stats.resets;
    EXPECT_EQ(rc(call("TovuNonOS_NandErase", {5})), -3);
    EXPECT_EQ(flash->stats.resets - resets, 1u);
    EXPECT_EQ(m.console(), "");
    EXPECT_EQ(rc(call("TovuNonOS_NandErase", {5})), 0) << "the fault fired once";
}

// ---- failures of a read

struct ReadFaultCase {
    const char *name;
    uint32_t area;
    std::vector<std::string> faults;
    const char *console;
    int code;
};
class ReadFault : public PageOps, public ::testing::WithParamInterface<ReadFaultCase> {};

TEST_P(ReadFault, MessagesCodeAndDataStillDelivered)
{
    const ReadFaultCase &c = GetParam();
    const auto data = randomBytes(kMain, 41), spare = randomBytes(kSpare, 42);
    const uint32_t pMain = place(data.data(), data.size()), pSpare = place(spare.data(), spare.size());
    ASSERT_EQ(rc(call("TovuNonOS_NandProgram", {50, 1, 1, pMain, pSpare, NAND_AREA_MAIN_SPARE_ECC})), 0);
    for (const auto &f : c.faults)
        fault(f);
    const bool wantMain = c.area == 0 || c.area == 2 || c.area == 4, wantSpare = c.area == 1 || c.area == 3 || c.area == 4;
    const uint32_t rMain = reserve(kMain, 0x5A, 4), rSpare = reserve(kSpare, 0x5A, 4);
    EXPECT_EQ(rc(call("TovuNonOS_NandRead", {50, 1, 1, wantMain ? rMain : 0, wantSpare ? rSpare : 0, c.area})),
              c.code);
    EXPECT_EQ(m.console(), c.console);
    // the copy into the caller's buffer comes before the decoding
    if (wantMain) {
        EXPECT_NE(m.read(rMain, kMain), std::vector<uint8_t>(kMain, 0x5A));
    }
    if (wantSpare) {
        EXPECT_NE(m.read(rSpare, kSpare), std::vector<uint8_t>(kSpare, 0x5A));
    }
}

INSTANTIATE_TEST_SUITE_P(
    PageLayer, ReadFault,
    ::testing::Values(
        ReadFaultCase{"Clean", 2, {}, "", 0},
        ReadFaultCase{"UncorrectableMainEcc", 2, {"bit-errors block=50 page=1 bits=40 in=main"},
                      "\r\nTovuNonOS_NandRead ECC error", -1},
        ReadFaultCase{"CorrectableMainEcc", 2, {"bit-errors block=50 page=1 bits=3 in=main"}, "", 0},
        ReadFaultCase{"UncorrectableBothEcc", 4, {"bit-errors block=50 page=1 bits=40 in=main"},
                      "\r\nTovuNonOS_NandRead ECC error", -1},
        ReadFaultCase{"UncorrectableSpareEcc", 3, {"bit-errors block=50 page=1 bits=40 in=main"},
                      "\r\nTovuNonOS_NandRead ECC error", -1},
        ReadFaultCase{"RawMainIsNeverDecoded", 0, {"bit-errors block=50 page=1 bits=40 in=main"}, "", 0},
        ReadFaultCase{"RawSpareIsNeverDecoded", 1, {"bit-errors block=50 page=1 bits=40 in=main"}, "", 0},
        ReadFaultCase{"FioDmaError", 2, {"fio-dma-error"}, "\r\nTovuNonOS_NandRead DMA error", -1},
        ReadFaultCase{"FdmaErrorOnRawSpare", 1, {"fdma-error side=spare"}, "\r\nTovuNonOS_NandRead DMA error", -1},
        ReadFaultCase{"EccAndDmaError", 2, {"bit-errors block=50 page=1 bits=40 in=main", "fdma-error side=main"},
                      "\r\nTovuNonOS_NandRead ECC error\r\nTovuNonOS_NandRead DMA error", -1}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- failures of a program and the marking they start

struct ProgramFaultCase {
    const char *name;
    std::string fault;
    const char *console;
    int code;
    bool marked;
};
class ProgramFault : public PageOps, public ::testing::WithParamInterface<ProgramFaultCase> {};

TEST_P(ProgramFault, MessageCodeAndMarking)
{
    const ProgramFaultCase &c = GetParam();
    fault(c.fault);
    // a spare of the caller's own: the program's ECC report is decoded on
    // the spare bytes sent, whose byte 6 must not read as an erased page's
    const uint32_t buf = reserve(kMain, 0x3C, 1), spare = reserve(kSpare, 0x3C);
    EXPECT_EQ(rc(call("TovuNonOS_NandProgram", {7, 10, 1, buf, spare, NAND_AREA_MAIN_SPARE_ECC})), c.code);
    EXPECT_EQ(m.console(), c.console);
    if (c.marked) {
        EXPECT_TRUE(markedLate(7));
        EXPECT_EQ(markerPrograms(7), 2u);
        EXPECT_EQ(answer(7), kLate);
    } else {
        EXPECT_EQ(markerPrograms(7), 0u);
        EXPECT_EQ(answer(7), kGood);
    }
    // before start-up the table in memory takes the mark all the same
    EXPECT_EQ(memTable()[7 / 4], c.marked ? 0x40 : 0x00);
}

INSTANTIATE_TEST_SUITE_P(
    PageLayer, ProgramFault,
    ::testing::Values(ProgramFaultCase{"StatusFail", "program-fail block=7",
                                       "\r\nTovuNonOS_NandProgram failed (block 7)!", -3, true},
                      ProgramFaultCase{"EccReport", "ecc-uncorrectable", "\r\nTovuNonOS_NandProgram ECC error", -1,
                                       true},
                      ProgramFaultCase{"FioDma", "fio-dma-error", "\r\nTovuNonOS_NandProgram DMA error", -1, false},
                      ProgramFaultCase{"Fdma", "fdma-error side=spare", "\r\nTovuNonOS_NandProgram DMA error", -1,
                                       false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PageOps, FailedMarkerProgramStartsNoSecondMarking)
{
    fault("program-fail block=9 sticky");
    const uint32_t buf = reserve(kMain, 0x3C);
    const uint64_t programs = flash->stats.pagePrograms;
    EXPECT_EQ(rc(call("TovuNonOS_NandProgram", {9, 10, 1, buf, 0, NAND_AREA_MAIN_ECC})), -3);
    EXPECT_EQ(m.console(), "\r\nTovuNonOS_NandProgram failed (block 9)!"
                           "\r\nTovuNonOS_NandProgram failed (block 9)!"
                           "Program failed. <block 9, page 2, pages 2>.");
    EXPECT_EQ(flash->stats.pagePrograms - programs, 3u) << "the data page, then the two marker pages once";
    EXPECT_EQ(memTable()[9 / 4], 0x00) << "the table is not updated";
    EXPECT_EQ(answer(9), kGood);
}

TEST_F(PageOps, MarkingOnASpareSizeItDoesNotKnow)
{
    const uint32_t buf = reserve(kMain, 0x3C);
    // the data page goes out with the chip's 64 spare bytes; the marking
    // then finds 32
    auto spare32 = [&](int) { m.write(host + kDevLogic + 2 * SpareSize, std::vector<uint8_t>{32, 0}.data(), 2); };
    EXPECT_EQ(rc(callWithStatus("TovuNonOS_NandProgram", {7, 0, 1, buf, 0, NAND_AREA_MAIN_ECC}, {0xE1}, spare32)),
              -3);
    EXPECT_EQ(m.console(), "\r\nTovuNonOS_NandProgram failed (block 7)!"
                           "Unknown spare size, treat this block as bad block");
    EXPECT_EQ(markerPrograms(7), 0u);
    EXPECT_EQ(memTable()[7 / 4], 0x00);
}

// ---- printing a bad block

TEST_F(PageOps, OutputBadBlockByAnswerBits)
{
    struct {
        int type;
        const char *text;
    } cases[] = {{0, "\r\nother bad block found. <block 12>"},
                 {1, "\r\ninitial bad block found. <block 12>"},
                 {2, "\r\nlate developed bad block found. <block 12>"},
                 {3, "\r\ninitial bad block found. <block 12>"},
                 {4, "\r\nother bad block found. <block 12>"}};
    for (auto c : cases) {
        m.clearConsole();
        call("TovuNonOS_NandOutputBadBlock", {12, uint32_t(c.type)});
        EXPECT_EQ(m.console(), c.text) << "type " << c.type;
    }
}

// ---- preconditions

TEST_F(PageOps, AreaAboveFourHaltsBeforeTheController)
{
    const uint32_t buf = reserve(kMain);
    for (const char *op : {"TovuNonOS_NandRead", "TovuNonOS_NandProgram"}) {
        m.clearLog();
        sim::CallResult r = m.call(op, {3, 0, 1, buf, buf, 5});
        EXPECT_EQ(r.stop.kind, sim::Stop::Kind::TightLoop) << op << ": " << r.stop.message;
        EXPECT_TRUE(flashAccesses().empty()) << op;
        EXPECT_EQ(m.console(), "");
    }
}

} // namespace
