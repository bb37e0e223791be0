// NAND commands through the driver: block erase, read ID, reset and the
// completion poll, with their register sequences and their effect on the
// chip model.
#include "DriverFixture.h"

namespace {

using namespace drvtest;

class Commands : public DriverTest {
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        bringUp();
        m.clearLog();
    }
    // Raw contents for a page of the chip model.
    void fillPage(uint32_t block, uint32_t page, uint8_t seed)
    {
        auto mainB = randomBytes(kMain, seed), spareB = randomBytes(kSpare, seed + 1000u);
        flash->device.rawWrite(block * kPages + page, mainB.data(), spareB.data());
    }
};

TEST_F(Commands, EraseOfBlockFive)
{
    attachBoard();
    for (uint32_t b : {4u, 5u, 6u})
        for (uint32_t p : {0u, 63u})
            fillPage(b, p, uint8_t(b * 2 + p));
    auto before4 = chipMain(4, 63), before6 = chipMain(6, 0);
    m.clearLog();

    call("TovuRTSL_NandErase", {host, 0, 0xA0000});
    const std::vector<Acc> expected = {
        {"FIO", 'W', FIO_DMAADDR, 0xA0000}, {"FIO", 'R', FIO_DMAADDR, 0},
        {"NAND", 'R', NAND_INT, 0},         {"NAND", 'W', NAND_INT, 0},
        {"NAND", 'R', NAND_INT, 0},         {"NAND", 'W', NAND_CTRL, 0x03E00550},
        {"NAND", 'R', NAND_CTRL, 0},        {"NAND", 'W', NAND_CMD, 0xA0009},
    };
    EXPECT_EQ(flashAccesses(), expected);

    call("TovuRTSL_NandWaitInt");
    call("TovuRTSL_FioWaitCmdInt");
    uint32_t status = call("TovuRTSL_NandReadStatusResult");
    EXPECT_EQ(status & 0xFF, 0xE0u);
    EXPECT_EQ(status, reg(m.nand(), NAND_STATUS)); // all 32 bits as the controller holds them

    EXPECT_TRUE(flash->device.blockErased(5));
    EXPECT_EQ(chipMain(5, 63), std::vector<uint8_t>(kMain, 0xFF));
    EXPECT_EQ(chipSpare(5, 0), std::vector<uint8_t>(kSpare, 0xFF));
    EXPECT_EQ(chipMain(4, 63), before4);
    EXPECT_EQ(chipMain(6, 0), before6);
    EXPECT_EQ(flash->stats.erases, 1u);
    // the wait cleared the done flag
    EXPECT_EQ(reg(m.nand(), NAND_INT) & 1, 0u);
}

TEST_F(Commands, EraseFailureShowsInTheStatusByte)
{
    attachBoard();
    std::string error;
    ASSERT_TRUE(flash->faults.addLine("erase-fail block=9", &error)) << error;
    call("TovuRTSL_NandErase", {host, 0, pageAddr(9, 0)});
    call("TovuRTSL_NandWaitInt");
    call("TovuRTSL_FioWaitCmdInt");
    EXPECT_EQ(call("TovuRTSL_NandReadStatusResult") & 0x01, 0x01u);
}

// The two high bits of the address reach AddressHi; higher bits are dropped.
// The model then refuses an erase beyond its 256 MiB, after the word has
// been written.
TEST_F(Commands, EraseHighAddressBits)
{
    attachBoard();
    for (uint32_t addrHi : {1u, 5u}) {
        m.clearLog();
        sim::CallResult r = m.call("TovuRTSL_NandErase", {host, addrHi, 0xA0000});
        EXPECT_EQ(r.stop.kind, sim::Stop::Kind::ModelError) << r.stop.message;
        std::vector<uint32_t> ctrlWrites;
        for (const Acc &a : flashAccesses())
            if (a.block == "NAND" && a.kind == 'W' && a.offset == NAND_CTRL)
                ctrlWrites.push_back(a.value);
        EXPECT_EQ(ctrlWrites, std::vector<uint32_t>{0x13E00550}) << "AddrHi " << addrHi;
    }
}

TEST_F(Commands, EraseWithoutRecordStops)
{
    sim::CallResult r = m.call("TovuRTSL_NandErase", {0, 0, 0});
    EXPECT_EQ(r.stop.kind, sim::Stop::Kind::TightLoop) << r.stop.message;
    EXPECT_NE(r.stop.message.find("TovuRTSL_NandErase"), std::string::npos) << r.stop.message;
    EXPECT_TRUE(flashAccesses().empty());
}

TEST_F(Commands, ResetPulsesTheCommandField)
{
    setReg(m.nand(), NAND_CMD, 0xABCD0); // address bits, no command
    m.clearLog();
    call("TovuRTSL_NandReset");
    const std::vector<Acc> expected = {
        {"NAND", 'R', NAND_INT, 0},
        {"NAND", 'W', NAND_INT, 0},
        {"NAND", 'R', NAND_CMD, 0},
        {"NAND", 'W', NAND_CMD, 0xABCD2}, // the address bits kept
    };
    EXPECT_EQ(flashAccesses(), expected);
    call("TovuRTSL_NandWaitInt");
    call("TovuRTSL_FioWaitCmdInt");
    EXPECT_EQ(flash->stats.resets, 1u);
    EXPECT_EQ(reg(m.nand(), NAND_CMD) & 0xF, 0u);
}

// Before a description is attached the read ID is the four-byte one, even
// for a chip with five ID bytes; afterwards the board's description asks
// for five.
TEST_F(Commands, ReadIdFourBytesThenFive)
{
    m.clearLog();
    call("TovuRTSL_NandReadIDCmd", {host});
    const uint32_t ctrl0 = 0; // nothing has written Ctrl yet
    const std::vector<Acc> four = {
        {"NAND", 'R', NAND_CTRL, 0},
        {"NAND", 'W', NAND_CTRL, ctrl0 | 1u << 23},
        {"NAND", 'R', NAND_CMD, 0},
        {"NAND", 'W', NAND_CMD, 0xA},
    };
    EXPECT_EQ(flashAccesses(), four);
    call("TovuRTSL_NandWaitInt");
    call("TovuRTSL_FioWaitCmdInt");
    call("TovuRTSL_NandReadIDResult", {host});
    EXPECT_EQ(dev(kDevId), 0xA5DA9095u);
    EXPECT_EQ(reg(m.nand(), NAND_ID5), 0u);

    attachBoard();
    m.clearLog();
    call("TovuRTSL_NandReadIDCmd", {host});
    std::vector<Acc> acc = flashAccesses();
    ASSERT_EQ(acc.size(), 6u);
    EXPECT_EQ(acc[0], (Acc{"NAND", 'R', NAND_EXT, 0}));
    EXPECT_EQ(acc[1].offset, NAND_EXT);
    EXPECT_EQ(acc[1].value & (1u << 23), 1u << 23);
    EXPECT_EQ(acc[3].offset, NAND_CTRL);
    EXPECT_EQ(acc[3].value & (1u << 23), 0u);
    EXPECT_EQ(acc[5], (Acc{"NAND", 'W', NAND_CMD, 0xA}));
    call("TovuRTSL_NandWaitInt");
    call("TovuRTSL_FioWaitCmdInt");
    m.write32(host + kDevId, 0);
    call("TovuRTSL_NandReadIDResult", {host});
    EXPECT_EQ(dev(kDevId), 0xA5DA9095u);
    EXPECT_EQ(reg(m.nand(), NAND_ID5), 0x44u); // the fifth byte was fetched, and is never read

    // a four-byte read ID after a five-byte one leaves both bits set
    call("TovuCSL_NandReadID4Cmd");
    EXPECT_EQ(reg(m.nand(), NAND_EXT) & (1u << 23), 1u << 23);
    EXPECT_EQ(reg(m.nand(), NAND_CTRL) & (1u << 23), 1u << 23);
    EXPECT_EQ(flash->stats.readIds, 3u);
}

TEST_F(Commands, WaitWithTheFlagAlreadySetReturnsWithoutPause)
{
    call("TovuRTSL_NandReset"); // the first poll of the flag sees the reset end
    ASSERT_EQ(reg(m.nand(), NAND_INT) & 1, 1u);
    m.clearLog();
    uint64_t before = m.instructions();
    call("TovuRTSL_NandWaitInt");
    uint64_t used = m.instructions() - before;
    const std::vector<Acc> expected = {
        {"NAND", 'R', NAND_INT, 0},
        {"NAND", 'R', NAND_INT, 0},
        {"NAND", 'W', NAND_INT, 0},
    };
    EXPECT_EQ(flashAccesses(), expected);
    EXPECT_LT(used, 40u) << "no delay loop ran";
}

// The controller is busy when the wait starts: each further poll comes after
// the eleven-test pause, a loop the compiler has kept.
TEST_F(Commands, WaitPausesBetweenPolls)
{
    std::string error;
    ASSERT_TRUE(flash->faults.addLine("hang reset=1", &error)) << error;
    call("TovuRTSL_NandReset");
    ASSERT_EQ(reg(m.nand(), NAND_INT) & 1, 0u);
    uint64_t used[2];
    const uint64_t limits[2] = {5, 25};
    for (int i = 0; i < 2; i++) {
        m.config().pollLimit = limits[i];
        uint64_t before = m.instructions();
        sim::CallResult r = m.call("TovuRTSL_NandWaitInt");
        used[i] = m.instructions() - before;
        EXPECT_EQ(r.stop.kind, sim::Stop::Kind::Poll) << r.stop.message;
        EXPECT_NE(r.stop.message.find("TovuCSL_NandWaitInt"), std::string::npos) << r.stop.message;
    }
    const uint64_t perPoll = (used[1] - used[0]) / (limits[1] - limits[0]);
    EXPECT_GE(perPoll, 33u) << "eleven tests of the counter between two polls";
}

// A controller that never finishes: the status wait and the flash DMA wait
// keep reading their one register, with nothing in between, until the
// emulator calls it an endless poll.
struct BusyCase {
    const char *name;
    const char *fault;
    const char *wait;          // the routine that polls
    uint32_t reg;              // what it polls
    const char *where;         // the routine the poll lies in
};

void PrintTo(const BusyCase &c, std::ostream *os) { *os << c.name; }

class BusyController : public Commands, public ::testing::WithParamInterface<BusyCase> {};

TEST_P(BusyController, WaitPollsUntilTheFlagComes)
{
    const BusyCase &c = GetParam();
    std::string error;
    ASSERT_TRUE(flash->faults.addLine(c.fault, &error)) << error;
    attachBoard();
    if (std::string(c.fault).find("erase") != std::string::npos)
        call("TovuRTSL_NandErase", {host, 0, 0xA0000});
    else
        startRead(4, 0, reserve(kMain), 0, kMain, 0, NAND_AREA_MAIN);
    m.clearLog();
    m.config().pollLimit = 50;
    sim::CallResult r = m.call(c.wait);
    EXPECT_EQ(r.stop.kind, sim::Stop::Kind::Poll) << r.stop.message;
    EXPECT_NE(r.stop.message.find(c.where), std::string::npos) << r.stop.message;
    const std::vector<Acc> acc = flashAccesses();
    ASSERT_GE(acc.size(), 50u);
    for (const Acc &a : acc)
        EXPECT_EQ(a.offset, c.reg) << a;
}

INSTANTIATE_TEST_SUITE_P(
    Driver, BusyController,
    ::testing::Values(BusyCase{"StatusWaitOnAnUnfinishedErase", "hang erase=1", "TovuRTSL_NandReadStatusResult",
                               NAND_CMD, "TovuCSL_NandReadStatusResult"},
                      BusyCase{"FlashDmaWaitOnAnUnfinishedTransfer", "hang transfer=1", "TovuRTSL_FDmaWaitInt",
                               FDMA_IRQ, "TovuRTSL_FDmaWaitInt"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace

namespace {

using namespace drvtest;

// A field of a 32-bit word set to v.
constexpr uint32_t withField(uint32_t word, unsigned lo, unsigned width, uint32_t v)
{
    const uint32_t mask = ((1u << width) - 1u) << lo;
    return (word & ~mask) | ((v << lo) & mask);
}

// ---- BCH on: the split layout of both blocks and the FioCtrl bits

struct BchCase {
    uint32_t eccBits, spareSize;
    uint32_t fioCtrlBefore;
    uint32_t dsm, fioCtrl;
    bool spareDouble;
};

class EnableBch : public DriverTest, public ::testing::WithParamInterface<BchCase> {};

TEST_P(EnableBch, LayoutAndBits)
{
    const BchCase c = GetParam();
    setReg(m.fio(), FIO_CTRL, c.fioCtrlBefore);
    m.clearLog();
    call("TovuCSL_NandEnableBch", {c.eccBits, c.spareSize});
    std::vector<Acc> expected = {{"FIO", 'R', FIO_CTRL, 0}};
    if (c.spareDouble) {
        expected.push_back({"NAND", 'R', NAND_EXT, 0});
        expected.push_back({"NAND", 'W', NAND_EXT, 1});
    }
    expected.push_back({"FIO", 'W', FIO_DSM, c.dsm});
    expected.push_back({"FIO", 'W', FIO_CTRL, c.fioCtrl});
    expected.push_back({"FDMA", 'W', FDMA_DSM, c.dsm});
    EXPECT_EQ(flashAccesses(), expected);

    // BCH off again: one read-modify-write of FioCtrl, the split layout kept
    m.clearLog();
    call("TovuCSL_NandDisableBch");
    const uint32_t off = (c.fioCtrl | 0x10u) & ~0x6Cu;
    EXPECT_EQ(flashAccesses(), (std::vector<Acc>{{"FIO", 'R', FIO_CTRL, 0}, {"FIO", 'W', FIO_CTRL, off}}));
    EXPECT_EQ(reg(m.fio(), FIO_DSM), c.dsm);
    EXPECT_EQ(reg(m.fdma(), FDMA_DSM), c.dsm);
}

INSTANTIATE_TEST_SUITE_P(
    Driver, EnableBch,
    ::testing::Values(BchCase{6, 64, 0x00, 0x80000094, 0x54, false}, BchCase{8, 128, 0x00, 0x80000095, 0x74, true},
                      BchCase{6, 128, 0x20, 0x80000095, 0x54, true}, BchCase{7, 64, 0x00, 0x80000095, 0x74, false},
                      BchCase{6, 64, 0x08, 0x80000094, 0x5C, false}, // StopOnError kept
                      BchCase{0, 64, 0x2C, 0, 0x2C, false},          // nothing but the layout words
                      BchCase{1, 128, 0x00, 0x5, 0x00, true}));

// ---- control words of the single-buffer transfers, area by area

struct NormalCase {
    bool program;
    uint32_t area;
    uint32_t fioCtrl; // from 0
};

class NormalControlWords : public DriverTest, public ::testing::WithParamInterface<NormalCase> {};

TEST_P(NormalControlWords, CtrlAndFioCtrlByArea)
{
    const NormalCase c = GetParam();
    // a default word with SpareAddr and both ECC fields set shows which
    // fields each area rewrites
    const uint32_t def = withField(withField(kBoardCtrl | (1u << 27), 16, 2, 3), 18, 2, 3);
    uint32_t ctrl = withField(def, 28, 2, 1); // AddressHi from AddrHi 5
    if (c.program)
        ctrl &= ~(1u << 9); // WriteProtect
    const uint32_t sparen = 26, spareaddr = 27, wsu = 10;
    const unsigned eccLo = c.program ? 16 : 18;
    switch (c.area) {
    case 1:
        ctrl = withField(withField(withField(ctrl, sparen, 1, 1), spareaddr, 1, 1), eccLo, 2, 0);
        break;
    case 2:
        ctrl = withField(withField(ctrl, sparen, 1, 1), eccLo, 2, 2);
        if (!c.program)
            ctrl = withField(ctrl, spareaddr, 1, 0);
        break;
    case 3:
        ctrl = withField(withField(withField(ctrl, sparen, 1, 1), spareaddr, 1, 1), eccLo, 2, 1);
        break;
    default:
        ctrl = withField(ctrl, eccLo, 2, 0);
        if (!c.program)
            ctrl = withField(ctrl, spareaddr, 1, 0);
        break;
    }
    if (c.program && c.area >= 1 && c.area <= 3)
        ctrl = withField(ctrl, wsu, 1, 1);

    setReg(m.fio(), FIO_CTRL, 0);
    m.clearLog();
    call(c.program ? "TovuCSL_NandProgramNormal" : "TovuCSL_NandReadNormal", {def, 5, 0x12345, c.area});
    const std::vector<Acc> expected = {
        {"FIO", 'R', FIO_CTRL, 0},         {"NAND", 'R', NAND_INT, 0}, {"NAND", 'W', NAND_INT, 0},
        {"FIO", 'W', FIO_CTRL, c.fioCtrl}, {"NAND", 'W', NAND_CTRL, ctrl},
    };
    EXPECT_EQ(flashAccesses(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Driver, NormalControlWords,
    ::testing::Values(NormalCase{false, 0, 0x00}, NormalCase{false, 1, 0x10}, NormalCase{false, 2, 0x14},
                      NormalCase{false, 3, 0x14}, NormalCase{false, 4, 0x00}, NormalCase{true, 0, 0x00},
                      NormalCase{true, 1, 0x10}, NormalCase{true, 2, 0x10}, NormalCase{true, 3, 0x10},
                      NormalCase{true, 4, 0x00}));

// ---- the flash I/O DMA control words

struct FioDmaCase {
    const char *fn;
    std::vector<uint32_t> args; // after the address
    uint32_t word;
};

class FioDmaWords : public DriverTest, public ::testing::WithParamInterface<FioDmaCase> {};

TEST_P(FioDmaWords, AddressThenControlWord)
{
    const FioDmaCase c = GetParam();
    std::vector<uint32_t> args = {c.args[0], 0x00ABC000};
    args.insert(args.end(), c.args.begin() + 1, c.args.end());
    m.clearLog();
    // nothing is set up for a transfer, so the models may refuse the start;
    // the two register words are logged before that
    m.call(c.fn, args);
    std::vector<Acc> acc = flashAccesses();
    ASSERT_GE(acc.size(), 2u);
    EXPECT_EQ(acc[0], (Acc{"FIO", 'W', FIO_DMAADDR, 0x00ABC000}));
    EXPECT_EQ(acc[1], (Acc{"FIO", 'W', FIO_DMACTRL, c.word}));
}

INSTANTIATE_TEST_SUITE_P(
    Driver, FioDmaWords,
    ::testing::Values(FioDmaCase{"TovuCSL_FioDmaDsmSetup", {0, 2048, 64}, 0x86800840},
                      FioDmaCase{"TovuCSL_FioDmaDsmSetup", {1, 2048, 64}, 0xC6C00840},
                      FioDmaCase{"TovuCSL_FioDmaDsmSetup", {0, 64 * 2048, 64 * 64}, 0x86821000},
                      FioDmaCase{"TovuCSL_FioDmaDsmSetup", {7, 64 * 2048, 64 * 64}, 0xC6C21000},
                      FioDmaCase{"TovuCSL_FioDmaDsmSetup", {0, 0, 16}, 0x81800010},
                      // the burst size follows the count as the 22-bit field holds it
                      FioDmaCase{"TovuCSL_FioDmaDsmSetup", {1, 0x400000, 16}, 0xC1C00010},
                      FioDmaCase{"TovuCSL_FioDmaSetup", {0, 2048}, 0x86800800},
                      FioDmaCase{"TovuCSL_FioDmaSetup", {3, 2048}, 0xC6800800},
                      FioDmaCase{"TovuCSL_FioDmaSetup", {1, 16}, 0xC1800010}));

} // namespace
