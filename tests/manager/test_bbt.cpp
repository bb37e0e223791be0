// The bad-block table: answers from the block markers before start-up (and
// where the marker byte lies with 16 or 128 spare bytes), the build from the
// markers and the two copies it writes, the read-back checks of a copy just
// written, finding and loading copies that a run left on flash, placement,
// updates after start-up (main copy first), and the table writes that the
// page layer's erase and marking start from inside other writes.
#include "ManagerFixture.h"

namespace {

using namespace mgrtest;

constexpr uint32_t kLast = kBlocks - 1;

class Bbt : public ManagerTest {
protected:
    uint32_t erases(uint32_t block) { return flash->device.eraseCount(block); }
    std::vector<uint8_t> allGood() { return tableOf({}); }

    // The programmer starts again on the same chip: the firmware reloaded
    // and run up to main, the flash path brought up and the device attached.
    void restart()
    {
        m.loadElf(FWPROG_ELF);
        m.startSession();
        mainCpsr = m.reg(UC_ARM_REG_CPSR);
        host = call("TovuRTSL_NandGetHost");
        bringUp();
        attachBoard();
        m.clearConsole();
        m.clearLog();
    }

    // Raw marker writes through the chip, then the table as the build must
    // record them.
    void markLate(uint32_t block, uint32_t page = 2, uint8_t value = 0x00) { rawMarker(block, page, value); }

    // Runs symbol(args); the first time a copy's write starts reading back
    // its page in area (main 2, spare 3), upset(block) runs before that read.
    uint32_t callUpsettingReadBack(const std::string &symbol, const std::vector<uint32_t> &args, uint32_t area,
                                   const std::function<void(uint32_t)> &upset)
    {
        bool upsetDone = false;
        std::string lost;
        sim::Stop s = runCall(symbol, args, {sym("TovuNonOS_NandRead")}, [&](uint32_t) {
            const uint32_t lr = m.reg(UC_ARM_REG_LR);
            // the read's Area is its sixth argument, the second stack word
            if (!upsetDone && m.describe(lr).find("NandBbtWriteCopy") != std::string::npos &&
                m.read32(m.reg(UC_ARM_REG_SP) + 4) == area) {
                upsetDone = true;
                upset(m.reg(UC_ARM_REG_R0));
            }
            // the read runs to its return, from where the call goes on
            m.write32(lr & ~3u, m.read32(lr & ~3u));
            sim::Stop r = m.run({lr & ~1u});
            if (r.kind != sim::Stop::Kind::Exit)
                lost = r.message;
            return lost.empty();
        });
        EXPECT_EQ(lost, "");
        EXPECT_EQ(s.address, sim::kCallSentinel) << s.message;
        EXPECT_TRUE(upsetDone) << "no read-back in area " << area;
        return m.reg(UC_ARM_REG_R0);
    }
};

// ---- answers before start-up: the markers of pages 0 to 3

TEST_F(Bbt, MarkerAnswersBeforeStartUp)
{
    struct {
        uint32_t block;
        std::vector<std::pair<uint32_t, uint8_t>> marks; // page, value
        int answer;
    } cases[] = {
        {10, {}, kGood},
        {11, {{1, 0x00}}, kFactory},
        {12, {{0, 0x00}}, kFactory},
        {13, {{3, 0x00}}, kLate},
        {14, {{2, 0x00}}, kLate},
        {15, {{0, 0x00}, {2, 0x00}}, kFactory}, // the first mark decides
        {16, {{2, 0x7F}}, kLate},               // any value but 0xFF marks
        {17, {{1, 0xFE}, {3, 0x00}}, kFactory},
        {18, {{4, 0x00}}, kGood},               // page 4 carries no marker
    };
    for (auto &c : cases)
        for (auto [page, value] : c.marks)
            rawMarker(c.block, page, value);
    for (auto &c : cases)
        EXPECT_EQ(answer(c.block), c.answer) << "block " << c.block;
    EXPECT_EQ(m.console(), "");
    EXPECT_EQ(memTable(), allGood()) << "answers from the markers leave memory alone";
}

// A spare size the markers are not known for: the marker read is made, then
// the block counts as factory bad. (The chip has 64 spare bytes: the size
// is changed once the read's transfer is over, as its DMA status is asked.)
TEST_F(Bbt, UnknownSpareSizeAnswersFactoryBad)
{
    bool changed = false;
    sim::Stop s = runCall("TovuNonOS_NandBbtIsBadBlock", {33}, {sym("TovuRTSL_FDmaParseStatus")}, [&](uint32_t) {
        m.write(host + kDevLogic + 2 * SpareSize, std::vector<uint8_t>{32, 0}.data(), 2);
        changed = true;
        m.setReg(UC_ARM_REG_R0, 0);
        m.setPc(m.reg(UC_ARM_REG_LR));
        return true;
    });
    ASSERT_EQ(s.address, sim::kCallSentinel) << s.message;
    EXPECT_TRUE(changed);
    EXPECT_EQ(rc(m.reg(UC_ARM_REG_R0)), kFactory);
    EXPECT_EQ(m.console(), "Unknown spare size, treat this block as bad block");
}

// ---- devices with 16 or 128 spare bytes a page: one marker byte in each
// of pages 0 to 3, spare byte 5 of the small layout or byte 0 of the first
// large one, the pages' spares side by side at the device's spare size

struct SpareCase {
    const char *name;
    uint32_t spare, marker;
    std::vector<uint32_t> otherBytes; // spare bytes of page 0 that are no marker
};
class OtherSpareSize : public ManagerTest, public ::testing::WithParamInterface<SpareCase> {
protected:
    // A chip with that spare size in place of the board's, and a device
    // description of it; no table established. (With 16 spare bytes the
    // BCH parity has no room, and the model refuses transfers with ECC: the
    // marker read and the marking move raw spares only.)
    void SetUp() override
    {
        DriverTest::SetUp();
        flash = &m.replaceFlash({kMain, GetParam().spare, kPages, kBlocks});
        bringUp();
        DevInfo d;
        d.SpareSize = uint16_t(GetParam().spare);
        d.PageSize = uint16_t(kMain + GetParam().spare);
        setCorePll(432000000);
        EXPECT_EQ(call("TovuRTSL_NandSetDevInfo", {host, placeInfo(d)}), 0u);
        EXPECT_EQ(call("TovuRTSL_NandInit", {host, host}), 0u);
        ASSERT_EQ(logic(SpareSize), GetParam().spare);
        m.clearLog();
        m.clearConsole();
    }
    // (The fixture's chip readers take 64 spare bytes.)
    std::pair<std::vector<uint8_t>, std::vector<uint8_t>> pageOf(uint32_t block, uint32_t page)
    {
        std::vector<uint8_t> mainB(kMain), spareB(GetParam().spare);
        flash->device.read(block * kPages + page, mainB.data(), spareB.data());
        return {mainB, spareB};
    }
    void setSpareByte(uint32_t block, uint32_t page, uint32_t offset, uint8_t value)
    {
        auto [mainB, spareB] = pageOf(block, page);
        spareB[offset] = value;
        flash->device.rawWrite(block * kPages + page, mainB.data(), spareB.data());
    }
};

TEST_P(OtherSpareSize, MarkerReadTakesTheSizesMarkerByte)
{
    const SpareCase &c = GetParam();
    const int byPage[4] = {kFactory, kFactory, kLate, kLate};
    for (uint32_t p = 0; p < 4; p++)
        setSpareByte(20 + p, p, c.marker, 0x00);
    for (size_t i = 0; i < c.otherBytes.size(); i++)
        setSpareByte(30 + uint32_t(i), 0, c.otherBytes[i], 0x00);
    for (uint32_t p = 0; p < 4; p++)
        EXPECT_EQ(answer(20 + p), byPage[p]) << "marker of page " << p;
    for (size_t i = 0; i < c.otherBytes.size(); i++)
        EXPECT_EQ(answer(30 + uint32_t(i)), kGood) << "spare byte " << c.otherBytes[i] << " of page 0";
    EXPECT_EQ(answer(40), kGood);
    EXPECT_EQ(m.console(), "");
}

// The late marking of a block whose program failed: 0x00 in the marker
// byte of pages 2 and 3, every other byte sent as 0xFF; the marker read
// then answers late bad.
TEST_P(OtherSpareSize, MarkingWritesTheSizesMarkerByte)
{
    const SpareCase &c = GetParam();
    fault("program-fail block=7 page=10");
    const uint32_t buf = reserve(kMain, 0x3C);
    EXPECT_EQ(rc(call("TovuNonOS_NandProgram", {7, 10, 1, buf, 0, NAND_AREA_MAIN})), -3);
    EXPECT_EQ(m.console(), "\r\nTovuNonOS_NandProgram failed (block 7)!");
    std::vector<uint8_t> marked(c.spare, 0xFF);
    marked[c.marker] = 0x00;
    for (uint32_t p : {2u, 3u}) {
        const auto [mainB, spareB] = pageOf(7, p);
        EXPECT_EQ(spareB, marked) << "spare of page " << p;
        EXPECT_EQ(mainB, std::vector<uint8_t>(kMain, 0xFF)) << "main of page " << p;
        EXPECT_EQ(flash->device.programCount(7 * kPages + p), 1u);
    }
    for (uint32_t p : {0u, 1u, 4u})
        EXPECT_EQ(flash->device.programCount(7 * kPages + p), 0u) << "page " << p;
    EXPECT_EQ(memTable()[7 / 4], 0x40);
    EXPECT_EQ(answer(7), kLate);
}

INSTANTIATE_TEST_SUITE_P(Spare, OtherSpareSize,
                         ::testing::Values(SpareCase{"Small16", 16, 5, {0, 4, 6}},
                                           SpareCase{"Large128", 128, 0, {5, 64}}),
                         [](const auto &info) { return std::string(info.param.name); });

// A block answered factory bad is passed over without a mark of its own on
// flash, so a read that fails once is made again: only a block whose
// markers cannot be read twice is given up.
TEST_F(Bbt, FailedMarkerReadIsMadeAgainBeforeTheBlockAnswersFactoryBad)
{
    fault("fio-dma-error");
    EXPECT_EQ(answer(33), kGood);
    EXPECT_EQ(m.console(), "\r\nTovuNonOS_NandRead DMA error");

    m.clearConsole();
    fault("fio-dma-error block=33 sticky");
    EXPECT_EQ(answer(33), kFactory);
    EXPECT_EQ(m.console(), "\r\nTovuNonOS_NandRead DMA error\r\nTovuNonOS_NandRead DMA error"
                           "TovuNand_Read failed, treat this block as bad block!");
    EXPECT_EQ(answer(34), kGood) << "only the faulty block";
}

// A mark is read once more before it counts: bits a read got wrong in the
// marker byte do not come back, a mark on flash does.
TEST_F(Bbt, MarkReadOnceIsReadAgain)
{
    uint64_t before = flash->stats.pageReads;
    EXPECT_EQ(answer(39), kGood);
    const uint64_t oneRead = flash->stats.pageReads - before;
    fault("bit-errors block=40 page=0 sector=0 bits=128 in=spare");
    before = flash->stats.pageReads;
    EXPECT_EQ(answer(40), kGood);
    EXPECT_EQ(flash->stats.pageReads - before, 2 * oneRead) << "the flipped marker was read again";
    flash->device.markFactoryBad(41);
    fault("bit-errors block=41 page=0 sector=0 bits=128 in=spare");
    EXPECT_EQ(answer(41), kFactory) << "the second read still finds the mark";
    // a late mark the same: the block would be passed over by the table
    // reader and counted into the table's reserve
    fault("bit-errors block=42 page=2 sector=0 bits=128 in=spare");
    EXPECT_EQ(answer(42), kGood) << "a late mark misread once";
    markLate(43, 2);
    markLate(43, 3);
    fault("bit-errors block=43 page=2 sector=0 bits=128 in=spare");
    EXPECT_EQ(answer(43), kLate) << "the marks the programmer writes, one of them misread";
}

// The build takes such a block for factory bad, which nothing on flash
// says: the block gets the late marks, so a reader passes over it too.
TEST_F(Bbt, BuildMarksABlockWhoseMarkersCannotBeRead)
{
    fault("fio-dma-error block=33 read=1 sticky");
    EXPECT_EQ(rc(call("TovuNonOS_NandBbtExist")), 0);
    EXPECT_NE(m.console().find("TovuNand_Read failed, treat this block as bad block!"
                               "\r\nInitial bad block found at 33."),
              std::string::npos)
        << m.console();
    EXPECT_EQ(chipSpare(33, 2)[0], 0x00);
    EXPECT_EQ(chipSpare(33, 3)[0], 0x00);
    EXPECT_EQ(chipSpare(34, 2)[0], 0xFF);
    EXPECT_EQ(answer(33), kFactory);
}

// ---- the build on a device without copies

TEST_F(Bbt, BuildFromMarkersWritesBothCopiesMainFirst)
{
    for (uint32_t b : {5u, 100u, kLast})
        flash->device.markFactoryBad(b);
    markLate(300, 3);
    markLate(1200, 2, 0x5A);
    rawMarker(700, 1);
    const std::map<uint32_t, int> bad = {{5, kFactory}, {100, kFactory}, {300, kLate},
                                         {700, kFactory}, {1200, kLate}, {kLast, kFactory}};

    EXPECT_EQ(rc(call("TovuNonOS_NandBbtExist")), 0);
    EXPECT_EQ(m.console(), "\r\nScanning device to create bad blocks table."
                           "\r\nInitial bad block found at 5."
                           "\r\nInitial bad block found at 100."
                           "\r\nLate developed bad block found at 300."
                           "\r\nInitial bad block found at 700."
                           "\r\nLate developed bad block found at 1200."
                           "\r\nInitial bad block found at 2047.");
    EXPECT_EQ(memTable(), tableOf(bad));
    // the top block is factory bad: main copy one lower, the mirror below it
    EXPECT_EQ(copyBlock("g_MainBbtDesc"), kLast - 1);
    EXPECT_EQ(copyBlock("g_MirrBbtDesc"), kLast - 2);
    expectCopy(kLast - 1, tableOf(bad), "Bbt2");
    expectCopy(kLast - 2, tableOf(bad), "3tbB");
    EXPECT_EQ(erases(kLast - 1), 1u);
    EXPECT_EQ(erases(kLast - 2), 1u);
    EXPECT_EQ(flash->stats.erases, 2u) << "no other block is touched";
    for (auto [block, a] : bad)
        EXPECT_EQ(answer(block), a) << "block " << block << " from memory";
    EXPECT_EQ(answer(6), kGood);
}

TEST_F(Bbt, CleanDeviceCopiesInTheTopTwoBlocks)
{
    EXPECT_EQ(rc(call("TovuNonOS_NandBbtExist")), 0);
    EXPECT_EQ(m.console(), "\r\nScanning device to create bad blocks table.\r\nNo bad block found.");
    expectCopy(kLast, allGood(), "Bbt2");
    expectCopy(kLast - 1, allGood(), "3tbB");
    // after start-up answers come from memory: no more marker reads
    const uint64_t reads = flash->stats.pageReads;
    rawMarker(40, 0);
    EXPECT_EQ(answer(40), kGood);
    EXPECT_EQ(flash->stats.pageReads, reads);
}

// Main first, and a failed main copy leaves the mirror unwritten: with the
// main block's erase refused every time, neither attempt reaches the mirror.
TEST_F(Bbt, FailedMainCopyIsRetriedOnceAndTheMirrorNeverWritten)
{
    fault("erase-fail block=2047 sticky");
    EXPECT_EQ(rc(call("TovuNonOS_NandBbtExist")), -3);
    const std::string scan = "\r\nScanning device to create bad blocks table.\r\nNo bad block found.";
    EXPECT_EQ(m.console(), scan + "Erase failed. <block 2047>." + scan + "Erase failed. <block 2047>.");
    EXPECT_EQ(erases(kLast - 1), 0u);
    EXPECT_EQ(flash->stats.erases, 2u);
    EXPECT_EQ(copyBlock("g_MainBbtDesc"), 0xFFFFFFFFu);
    EXPECT_EQ(copyBlock("g_MirrBbtDesc"), 0xFFFFFFFFu);
    // the table is in use all the same: answers from memory, no marker read
    const uint64_t reads = flash->stats.pageReads;
    EXPECT_EQ(answer(12), kGood);
    EXPECT_EQ(flash->stats.pageReads, reads);
}

TEST_F(Bbt, HighestBlockLateBadTakesTheMainCopyAndRecordsItself)
{
    markLate(kLast, 2);
    EXPECT_EQ(rc(call("TovuNonOS_NandBbtExist")), 0);
    EXPECT_EQ(m.console(),
              "\r\nScanning device to create bad blocks table.\r\nLate developed bad block found at 2047.");
    const auto table = tableOf({{kLast, kLate}});
    EXPECT_EQ(copyBlock("g_MainBbtDesc"), kLast);
    expectCopy(kLast, table, "Bbt2");
    expectCopy(kLast - 1, table, "3tbB");
    EXPECT_EQ(chipSpare(kLast, 2), std::vector<uint8_t>(kSpare, 0xFF)) << "the erase took the marks";
    EXPECT_EQ(answer(kLast), kLate);
}

TEST_F(Bbt, NoPlaceForACopy)
{
    for (uint32_t b = kBlocks - 64; b < kBlocks; b++)
        flash->device.markFactoryBad(b);
    EXPECT_EQ(rc(call("TovuNonOS_NandBbtExist")), -1);
    const std::string msg = "No space left to write bad block table.";
    const std::string &out = m.console();
    ASSERT_NE(out.find(msg), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - msg.size()), msg);
    size_t count = 0;
    for (size_t at = out.find(msg); at != std::string::npos; at = out.find(msg, at + 1))
        count++;
    EXPECT_EQ(count, 2u) << "the first attempt and the retry";
    EXPECT_EQ(flash->stats.erases, 0u);
    EXPECT_EQ(answer(kBlocks - 64), kFactory);
}

// ---- copies that an earlier run left

TEST_F(Bbt, BothCopiesFoundTheMainCopyWinsAndNothingIsWritten)
{
    const auto mainTable = tableOf({{8, kLate}, {77, kFactory}});
    const auto mirrTable = tableOf({{9, kFactory}});
    rawCopy(kLast, mainTable, "Bbt2");
    rawCopy(kLast - 5, mirrTable, "3tbB");
    rawMarker(8, 2);
    rawMarker(77, 0);
    EXPECT_EQ(rc(call("TovuNonOS_NandBbtExist")), 0);
    EXPECT_EQ(m.console(), "");
    EXPECT_EQ(memTable(), mainTable);
    EXPECT_EQ(copyBlock("g_MainBbtDesc"), kLast);
    EXPECT_EQ(copyBlock("g_MirrBbtDesc"), kLast - 5);
    EXPECT_EQ(flash->stats.erases, 0u);
    EXPECT_EQ(flash->stats.pagePrograms, 0u);
    EXPECT_EQ(answer(8), kLate);
    EXPECT_EQ(answer(77), kFactory);
    EXPECT_EQ(answer(9), kGood);
}

// A loaded copy may call bad a block on which nothing says so (an earlier
// run could not mark it, or stopped before its erase reached the copies):
// writers pass over it, a reader of the markers would take it for good. It
// gets the late marks now; the table keeps the copy's entries (block 0's
// too, which a marking alone would clear), and the copies on flash stay as
// they are.
TEST_F(Bbt, LoadedCopyMarksTheBlocksItCallsBadWhereFlashDoesNot)
{
    const auto table = tableOf({{8, kLate}, {77, kFactory}, {300, kFactory}, {0, kFactory}});
    rawCopy(kLast, table, "Bbt2");
    rawCopy(kLast - 1, table, "3tbB");
    flash->device.markFactoryBad(300);
    EXPECT_EQ(rc(call("TovuNonOS_NandBbtExist")), 0);
    EXPECT_EQ(m.console(), "");
    for (uint32_t b : {0u, 8u, 77u}) {
        EXPECT_EQ(chipSpare(b, 2)[0], 0x00) << b;
        EXPECT_EQ(chipSpare(b, 3)[0], 0x00) << b;
    }
    EXPECT_EQ(flash->device.programCount(300 * kPages + 2), 0u) << "already bad on flash";
    EXPECT_EQ(chipSpare(9, 2)[0], 0xFF);
    EXPECT_EQ(memTable(), table);
    EXPECT_EQ(flash->stats.erases, 0u);
    for (uint32_t b : {0u, 8u, 77u, 300u})
        EXPECT_EQ(rc(call("TovuNonOS_NandBbtUnmarkedBad", {b})), 0) << b;
}

// One that takes no mark either is bad in memory only, wherever the table
// came from: the mirror here.
TEST_F(Bbt, LoadedBadBlockThatTakesNoMarkIsBadInMemoryOnly)
{
    const auto table = tableOf({{22, kFactory}, {23, kFactory}});
    rawCopy(kLast - 1, table, "3tbB");
    flash->device.markFactoryBad(23);
    fault("fdma-error block=22 side=spare sticky");
    EXPECT_EQ(rc(call("TovuNonOS_NandBbtExist")), 0);
    EXPECT_NE(m.console().find("TovuNand_Read failed, treat this block as bad block!"), std::string::npos)
        << m.console();
    EXPECT_EQ(rc(call("TovuNonOS_NandBbtUnmarkedBad", {22})), 1);
    EXPECT_EQ(rc(call("TovuNonOS_NandBbtUnmarkedBad", {23})), 0) << "its factory mark is on flash";
    EXPECT_EQ(answer(22), kFactory);
    expectCopy(kLast, table, "Bbt2");
}

// No fixed room: every block that can be neither read nor marked is
// remembered, however many there are.
TEST_F(Bbt, EveryBlockThatTakesNoMarkIsRemembered)
{
    std::vector<uint32_t> blocks;
    for (uint32_t b = 7; b < 2000; b += 20)
        blocks.push_back(b);
    for (uint32_t b : blocks)
        fault("fdma-error block=" + std::to_string(b) + " side=spare sticky");
    EXPECT_EQ(rc(call("TovuNonOS_NandBbtExist")), 0);
    for (uint32_t b : blocks) {
        EXPECT_EQ(rc(call("TovuNonOS_NandBbtUnmarkedBad", {b})), 1) << b;
        EXPECT_EQ(rc(call("TovuNonOS_NandBbtUnmarkedBad", {b + 1})), 0) << b + 1;
    }
}

TEST_F(Bbt, OnlyTheMainCopyFoundTheMirrorIsWritten)
{
    const auto table = tableOf({{8, kLate}});
    rawCopy(kLast, table, "Bbt2");
    EXPECT_EQ(rc(call("TovuNonOS_NandBbtExist")), 0);
    EXPECT_EQ(m.console(), "");
    EXPECT_EQ(memTable(), table);
    expectCopy(kLast - 1, table, "3tbB");
    EXPECT_EQ(erases(kLast), 0u) << "the main copy is left as it was";
    EXPECT_EQ(flash->stats.erases, 1u);
}

// The mirror alone: the main copy goes into the highest of the last blocks
// that is neither factory bad nor the mirror's.
TEST_F(Bbt, OnlyTheMirrorFoundTheMainCopyIsPlacedAroundIt)
{
    const auto table = tableOf({{kLast - 1, kFactory}, {400, kLate}});
    flash->device.markFactoryBad(kLast - 1);
    rawCopy(kLast, table, "3tbB");
    EXPECT_EQ(rc(call("TovuNonOS_NandBbtExist")), 0);
    EXPECT_EQ(m.console(), "");
    EXPECT_EQ(memTable(), table);
    EXPECT_EQ(copyBlock("g_MirrBbtDesc"), kLast);
    EXPECT_EQ(copyBlock("g_MainBbtDesc"), kLast - 2);
    expectCopy(kLast - 2, table, "Bbt2");
    EXPECT_EQ(erases(kLast), 0u);
}

TEST_F(Bbt, LoadedFlashBitsZeroOneAnswerLateBad)
{
    // memory code 2 (bits 10) for block 9, code 1 for block 10, 3 for 11
    std::vector<uint8_t> table = allGood();
    table[9 / 4] |= 0x2 << 2;
    table[10 / 4] |= 0x1 << 4;
    table[11 / 4] |= 0x3 << 6;
    rawCopy(kLast, table, "Bbt2");
    rawCopy(kLast - 1, table, "3tbB");
    EXPECT_EQ(rc(call("TovuNonOS_NandBbtExist")), 0);
    EXPECT_EQ(memTable(), table);
    EXPECT_EQ(answer(9), kLate);
    EXPECT_EQ(answer(10), kLate);
    EXPECT_EQ(answer(11), kFactory);
    EXPECT_EQ(answer(8), kGood);
}

TEST_F(Bbt, UnreadableMainCopyRebuildsAndPlacesBothAfresh)
{
    rawCopy(kLast, tableOf({{8, kLate}}), "Bbt2", 40);
    rawCopy(kLast - 1, tableOf({{9, kLate}}), "3tbB");
    EXPECT_EQ(rc(call("TovuNonOS_NandBbtExist")), 0);
    EXPECT_EQ(m.console(), "\r\nTovuNonOS_NandRead ECC error"
                           "Read failed. <block 2047, page 0>."
                           "\r\nScanning device to create bad blocks table.\r\nNo bad block found.");
    EXPECT_EQ(memTable(), allGood());
    expectCopy(kLast, allGood(), "Bbt2");
    expectCopy(kLast - 1, allGood(), "3tbB");
}

TEST_F(Bbt, SearchWindowStartsAtTheHighestCleanBlock)
{
    // 64 blocks from 2047 down: a copy in 1983 lies outside
    rawCopy(kBlocks - 65, tableOf({{8, kLate}}), "Bbt2");
    EXPECT_EQ(rc(call("TovuNonOS_NandBbtExist")), 0);
    EXPECT_NE(m.console().find("Scanning device"), std::string::npos);
    EXPECT_EQ(copyBlock("g_MainBbtDesc"), kLast);

    // with the top block marked the window moves down by one and finds it
    restart();
    for (uint32_t b : {kLast, kLast - 1}) {
        flash->device.rawWrite(b * kPages, std::vector<uint8_t>(kMain, 0xFF).data(),
                               std::vector<uint8_t>(kSpare, 0xFF).data());
    }
    flash->device.markFactoryBad(kLast);
    rawCopy(kBlocks - 65, tableOf({{8, kLate}}), "Bbt2");
    rawCopy(kBlocks - 64, tableOf({{8, kLate}}), "3tbB");
    const uint64_t erasesBefore = flash->stats.erases;
    EXPECT_EQ(rc(call("TovuNonOS_NandBbtExist")), 0);
    EXPECT_EQ(m.console(), "");
    EXPECT_EQ(copyBlock("g_MainBbtDesc"), kBlocks - 65);
    EXPECT_EQ(copyBlock("g_MirrBbtDesc"), kBlocks - 64);
    EXPECT_EQ(flash->stats.erases, erasesBefore);
    EXPECT_EQ(answer(8), kLate);
}

TEST_F(Bbt, FailedSpareReadOfTheSearchTriesTheNextBlock)
{
    const auto table = tableOf({{8, kLate}});
    rawCopy(kLast - 1, table, "Bbt2");
    rawCopy(kLast, table, "3tbB");
    // read 1 is the marker read of the search's start block, read 2 the
    // spare of its first window block
    fault("fdma-error read=2");
    EXPECT_EQ(rc(call("TovuNonOS_NandBbtExist")), 0);
    EXPECT_EQ(m.console(), "\r\nTovuNonOS_NandRead DMA errorRead spare failed <block 2047, page 0>, try next block.");
    EXPECT_EQ(copyBlock("g_MainBbtDesc"), kLast - 1);
    EXPECT_EQ(copyBlock("g_MirrBbtDesc"), kLast);
    EXPECT_EQ(flash->stats.erases, 0u);
}

// ---- the read-back of a copy just written: the main area must read
// without error and equal the page built, the spare must read without
// error and carry the copy's pattern

enum class Upset { UncorrectableRead, MainByteChanged, PatternByteChanged };
struct ReadBackCase {
    const char *name;
    uint32_t area; // the read-back hit: main (2) or spare (3)
    Upset upset;
    const char *console;
};
class CopyReadBack : public Bbt, public ::testing::WithParamInterface<ReadBackCase> {
protected:
    std::function<void(uint32_t)> upsetOf(Upset u)
    {
        return [this, u](uint32_t block) {
            if (u == Upset::UncorrectableRead) {
                fault("bit-errors block=" + std::to_string(block) + " page=0 bits=40");
                return;
            }
            // the page on the chip changed under the check, in a byte the
            // ECC is kept consistent with (the last main byte, its sector's
            // parity recomputed) or does not cover (a pattern byte)
            std::vector<uint8_t> mainB(kMain), spareB(kSpare);
            flash->device.read(block * kPages, mainB.data(), spareB.data());
            if (u == Upset::MainByteChanged) {
                mainB[kMain - 1] ^= 0x10;
                flash->bch6.encode(mainB.data() + 3 * 512, spareB.data() + 3 * 16 + 6, false);
            } else {
                spareB[2] ^= 0x01;
            }
            flash->device.rawWrite(block * kPages, mainB.data(), spareB.data());
        };
    }
};

// At start-up the failed main copy makes the second attempt, which builds
// from the markers again and places both copies afresh; in an update the
// failure is the result, the mirror is not written, and the next update
// writes both into the blocks they had.
TEST_P(CopyReadBack, CheckFailsTheWriteOfTheCopy)
{
    const ReadBackCase &c = GetParam();
    const std::string scan = "\r\nScanning device to create bad blocks table.\r\nNo bad block found.";

    EXPECT_EQ(rc(callUpsettingReadBack("TovuNonOS_NandBbtExist", {}, c.area, upsetOf(c.upset))), 0);
    EXPECT_EQ(m.console(), scan + c.console + scan);
    EXPECT_EQ(erases(kLast), 2u) << "written in the first attempt and again in the second";
    EXPECT_EQ(erases(kLast - 1), 1u) << "the mirror waits for the main copy";
    EXPECT_EQ(copyBlock("g_MainBbtDesc"), kLast);
    EXPECT_EQ(copyBlock("g_MirrBbtDesc"), kLast - 1);
    expectCopy(kLast, allGood(), "Bbt2");
    expectCopy(kLast - 1, allGood(), "3tbB");

    m.clearConsole();
    EXPECT_EQ(rc(callUpsettingReadBack("TovuNonOS_NandBbtUpdate", {300, 0, 2}, c.area, upsetOf(c.upset))), -1);
    EXPECT_EQ(m.console(), c.console);
    EXPECT_EQ(memTable(), tableOf({{300, kLate}})) << "memory keeps the change";
    EXPECT_EQ(erases(kLast), 3u);
    EXPECT_EQ(flash->device.programCount(kLast * kPages), 1u);
    if (c.upset == Upset::UncorrectableRead)
        expectCopy(kLast, tableOf({{300, kLate}}), "Bbt2"); // programmed right, read wrong
    EXPECT_EQ(erases(kLast - 1), 1u);
    expectCopy(kLast - 1, allGood(), "3tbB");
    EXPECT_EQ(copyBlock("g_MainBbtDesc"), kLast);
    EXPECT_EQ(copyBlock("g_MirrBbtDesc"), kLast - 1);
    EXPECT_EQ(answer(kLast), kGood) << "a failed check marks nothing";

    m.clearConsole();
    EXPECT_EQ(rc(call("TovuNonOS_NandBbtUpdate", {301, 0, 2})), 0);
    EXPECT_EQ(m.console(), "");
    const auto table = tableOf({{300, kLate}, {301, kLate}});
    expectCopy(kLast, table, "Bbt2");
    expectCopy(kLast - 1, table, "3tbB");
}

INSTANTIATE_TEST_SUITE_P(
    Table, CopyReadBack,
    ::testing::Values(
        ReadBackCase{"MainReadFails", NAND_AREA_MAIN_ECC, Upset::UncorrectableRead,
                     "\r\nTovuNonOS_NandRead ECC errorRead failed. <block 2047, page 0>."},
        ReadBackCase{"MainDiffers", NAND_AREA_MAIN_ECC, Upset::MainByteChanged, "Check failed. <block 2047, page 0>."},
        ReadBackCase{"SpareReadFails", NAND_AREA_SPARE_ECC, Upset::UncorrectableRead,
                     "\r\nTovuNonOS_NandRead ECC errorRead failed. <block 2047, page 0>."},
        ReadBackCase{"PatternMissing", NAND_AREA_SPARE_ECC, Upset::PatternByteChanged,
                     "Check spare failed. <block 2047, page 0>."}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Bbt, NextRunLoadsWhatThisRunWrote)
{
    EXPECT_EQ(rc(call("TovuNonOS_NandBbtExist")), 0);
    EXPECT_EQ(rc(call("TovuNonOS_NandBbtUpdate", {300, 0, 2})), 0);
    EXPECT_EQ(rc(call("TovuNonOS_NandBbtUpdate", {301, 0, 0})), 0);

    restart();
    const uint64_t erasesBefore = flash->stats.erases;
    EXPECT_EQ(rc(call("TovuNonOS_NandBbtExist")), 0);
    EXPECT_EQ(m.console(), "");
    EXPECT_EQ(flash->stats.erases, erasesBefore);
    // block 300 has no marker of its own: the answer is the table's
    EXPECT_EQ(answer(300), kLate);
    EXPECT_EQ(answer(301), kFactory);
    EXPECT_EQ(memTable(), tableOf({{300, kLate}, {301, kFactory}}));
}

// ---- updates

TEST_F(Bbt, UpdateBeforeStartUpChangesMemoryOnly)
{
    EXPECT_EQ(rc(call("TovuNonOS_NandBbtUpdate", {300, 0, 2})), 0);
    EXPECT_EQ(rc(call("TovuNonOS_NandBbtUpdate", {301, 0, 0})), 0);
    EXPECT_EQ(memTable(), tableOf({{300, kLate}, {301, kFactory}}));
    EXPECT_EQ(flash->stats.erases, 0u);
    EXPECT_EQ(flash->stats.pagePrograms, 0u);
    EXPECT_EQ(answer(300), kGood) << "answers still come from the markers";
}

TEST_F(Bbt, UpdatesAddBitsClearOnlyThroughBlockZeroAndRewriteBothCopies)
{
    establish();
    struct {
        uint32_t bad, good, type;
        std::map<uint32_t, int> after;
    } steps[] = {
        {20, 0, 2, {{20, kLate}}},
        {20, 0, 0, {{20, kFactory}}}, // a factory mark on a late-bad block
        {21, 0, 1, {{20, kFactory}, {21, kFactory}}}, // bit 1 of Type clear: factory
        {21, 0, 2, {{20, kFactory}, {21, kFactory}}}, // a late mark leaves it factory bad
        {0, 20, 2, {{21, kFactory}}},                 // BadBlock 0: GoodBlock cleared, Type ignored
        {22, 99, 2, {{21, kFactory}, {22, kLate}}},   // GoodBlock ignored
    };
    uint32_t n = 1;
    for (auto &s : steps) {
        SCOPED_TRACE("update " + std::to_string(s.bad) + ", " + std::to_string(s.good) + ", " + std::to_string(s.type));
        EXPECT_EQ(rc(call("TovuNonOS_NandBbtUpdate", {s.bad, s.good, s.type})), 0);
        EXPECT_EQ(memTable(), tableOf(s.after));
        expectCopy(kLast, tableOf(s.after), "Bbt2");
        expectCopy(kLast - 1, tableOf(s.after), "3tbB");
        EXPECT_EQ(erases(kLast), 1 + n);
        EXPECT_EQ(erases(kLast - 1), 1 + n);
        n++;
    }
    // a mark of block 0 clears it instead
    m.write(sym("g_Bbt"), std::vector<uint8_t>{0x03}.data(), 1);
    EXPECT_EQ(rc(call("TovuNonOS_NandBbtUpdate", {0, 0, 2})), 0);
    EXPECT_EQ(answer(0), kGood);
    EXPECT_EQ(m.console(), "");
}

TEST_F(Bbt, FailedMainWriteOfAnUpdateLeavesTheMirrorAlone)
{
    establish();
    fault("erase-fail block=2047");
    EXPECT_EQ(rc(call("TovuNonOS_NandBbtUpdate", {300, 0, 2})), -3);
    EXPECT_EQ(m.console(), "Erase failed. <block 2047>.");
    EXPECT_EQ(erases(kLast - 1), 1u);
    EXPECT_EQ(memTable(), tableOf({{300, kLate}})) << "memory keeps the change";
    EXPECT_EQ(copyBlock("g_MainBbtDesc"), kLast) << "the copy keeps its block";
    // the next update writes both again, into the same blocks
    EXPECT_EQ(rc(call("TovuNonOS_NandBbtUpdate", {301, 0, 2})), 0);
    expectCopy(kLast, tableOf({{300, kLate}, {301, kLate}}), "Bbt2");
    expectCopy(kLast - 1, tableOf({{300, kLate}, {301, kLate}}), "3tbB");
}

// A device of 2050 blocks needs 513 table bytes: blocks 2048 and 2049 are
// bits 1-0 and 3-2 of byte 512, which the copies carry.
TEST_F(Bbt, CopiesCoverAPartialLastTableByte)
{
    establish();
    const uint16_t blocks = 2050;
    m.write(host + kDevLogic + 2 * TotalBlocks, &blocks, 2);
    EXPECT_EQ(rc(call("TovuNonOS_NandBbtUpdate", {2049, 0, 2})), 0);
    const auto table = tableOf({{2049, kLate}}, 513);
    EXPECT_EQ(memTable(513), table);
    expectCopy(kLast, table, "Bbt2");
    expectCopy(kLast - 1, table, "3tbB");
    EXPECT_EQ(chipMain(kLast, 0)[512], 0xFB);
}

// ---- the page layer's erase and marking with the table established

TEST_F(Bbt, EraseOfAMarkedBlockThatPassesClearsItAndRewritesBothCopies)
{
    markLate(300, 3);
    establish();
    ASSERT_EQ(answer(300), kLate);
    EXPECT_EQ(rc(call("TovuNonOS_NandErase", {300})), 0);
    EXPECT_EQ(answer(300), kGood);
    expectCopy(kLast, allGood(), "Bbt2");
    expectCopy(kLast - 1, allGood(), "3tbB");
    EXPECT_EQ(erases(kLast), 2u);
    EXPECT_EQ(m.console(), "");
    // a good block's erase writes no copy
    EXPECT_EQ(rc(call("TovuNonOS_NandErase", {301})), 0);
    EXPECT_EQ(erases(kLast), 2u);
}

TEST_F(Bbt, RefusedEraseKeepsTheEntry)
{
    markLate(300, 3);
    establish();
    fault("erase-fail block=300");
    EXPECT_EQ(rc(call("TovuNonOS_NandErase", {300})), -3);
    EXPECT_EQ(answer(300), kLate);
    EXPECT_EQ(erases(kLast), 1u);
    EXPECT_EQ(m.console(), "");
}

TEST_F(Bbt, FailedProgramMarksTheBlockInBothCopies)
{
    establish();
    fault("program-fail block=7 page=10");
    const uint32_t buf = reserve(kMain, 0x3C);
    EXPECT_EQ(rc(call("TovuNonOS_NandProgram", {7, 10, 1, buf, 0, NAND_AREA_MAIN_ECC})), -3);
    EXPECT_EQ(m.console(), "\r\nTovuNonOS_NandProgram failed (block 7)!");
    EXPECT_EQ(answer(7), kLate);
    expectCopy(kLast, tableOf({{7, kLate}}), "Bbt2");
    expectCopy(kLast - 1, tableOf({{7, kLate}}), "3tbB");
}

TEST_F(Bbt, MarkingBlockZeroClearsItInstead)
{
    establish();
    fault("program-fail block=0 page=10");
    const uint32_t buf = reserve(kMain, 0x3C);
    EXPECT_EQ(rc(call("TovuNonOS_NandProgram", {0, 10, 1, buf, 0, NAND_AREA_MAIN_ECC})), -3);
    EXPECT_EQ(m.console(), "\r\nTovuNonOS_NandProgram failed (block 0)!");
    EXPECT_EQ(chipSpare(0, 2)[0], 0x00) << "the markers are written";
    EXPECT_EQ(answer(0), kGood);
    expectCopy(kLast, allGood(), "Bbt2");
    EXPECT_EQ(erases(kLast), 2u);
}

// A table page whose program fails inside a marking starts no second
// marking: the failure is reported and the update gives up.
TEST_F(Bbt, TablePageFailingInsideAMarkingIsNotMarked)
{
    establish();
    fault("program-fail block=7 page=10");
    fault("program-fail block=2047 page=0");
    const uint32_t buf = reserve(kMain, 0x3C);
    EXPECT_EQ(rc(call("TovuNonOS_NandProgram", {7, 10, 1, buf, 0, NAND_AREA_MAIN_ECC})), -3);
    EXPECT_EQ(m.console(), "\r\nTovuNonOS_NandProgram failed (block 7)!"
                           "\r\nTovuNonOS_NandProgram failed (block 2047)!"
                           "Program failed. <block 2047, page 0>."
                           "Update BBT failed!");
    EXPECT_EQ(flash->device.programCount(kLast * kPages + 2), 0u) << "2047 carries no marker";
    EXPECT_EQ(erases(kLast - 1), 1u) << "the mirror is not written after the main copy failed";
    EXPECT_EQ(answer(7), kLate);
    EXPECT_EQ(answer(kLast), kGood);
}

// A table page that fails outside a marking: its block is marked, and the
// table write in progress is not disturbed by a second one.
TEST_F(Bbt, TablePageFailingInAnUpdateMarksItsBlockWithoutNesting)
{
    establish();
    fault("program-fail block=2047 page=0");
    EXPECT_EQ(rc(call("TovuNonOS_NandBbtUpdate", {300, 0, 2})), -3);
    EXPECT_EQ(m.console(), "\r\nTovuNonOS_NandProgram failed (block 2047)!Program failed. <block 2047, page 0>.");
    EXPECT_EQ(chipSpare(kLast, 2)[0], 0x00);
    EXPECT_EQ(chipSpare(kLast, 3)[0], 0x00);
    EXPECT_EQ(answer(kLast), kLate);
    EXPECT_EQ(erases(kLast), 2u) << "no nested table write";
    EXPECT_EQ(erases(kLast - 1), 1u);
    EXPECT_EQ(flash->device.maxProgramCount(), 1u);

    // the next update writes the main copy into the same block again; its
    // erase clears the block's entry before the page is built
    EXPECT_EQ(rc(call("TovuNonOS_NandBbtUpdate", {301, 0, 2})), 0);
    const auto table = tableOf({{300, kLate}, {301, kLate}});
    EXPECT_EQ(memTable(), table);
    expectCopy(kLast, table, "Bbt2");
    expectCopy(kLast - 1, table, "3tbB");
}

// The erase inside a copy's write clears its own block's entry: the copy
// written records the cleared entry, both copies agree, and no page is
// programmed twice between erases.
TEST_F(Bbt, CopyBlocksWithALateEntryEndUpGoodInBothCopies)
{
    markLate(kLast, 3);
    markLate(kLast - 1, 2);
    EXPECT_EQ(rc(call("TovuNonOS_NandBbtExist")), 0);
    const auto both = tableOf({{kLast, kLate}, {kLast - 1, kLate}});
    expectCopy(kLast, both, "Bbt2");
    expectCopy(kLast - 1, both, "3tbB");

    m.clearConsole();
    EXPECT_EQ(rc(call("TovuNonOS_NandBbtUpdate", {500, 0, 2})), 0);
    const auto after = tableOf({{500, kLate}});
    EXPECT_EQ(memTable(), after);
    expectCopy(kLast, after, "Bbt2");
    expectCopy(kLast - 1, after, "3tbB");
    EXPECT_EQ(flash->device.maxProgramCount(), 1u);
    EXPECT_EQ(m.console(), "");
}

} // namespace
