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
    EXPECT_EQ(status, reg("NAND", NAND_STATUS)); // all 32 bits as the controller holds them

    EXPECT_TRUE(flash->device.blockErased(5));
    EXPECT_EQ(chipMain(5, 63), std::vector<uint8_t>(kMain, 0xFF));
    EXPECT_EQ(chipSpare(5, 0), std::vector<uint8_t>(kSpare, 0xFF));
    EXPECT_EQ(chipMain(4, 63), before4);
    EXPECT_EQ(chipMain(6, 0), before6);
    EXPECT_EQ(flash->stats.erases, 1u);
    // the wait cleared the done flag
    EXPECT_EQ(reg("NAND", NAND_INT) & 1, 0u);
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
    setReg("NAND", NAND_CMD, 0xABCD0); // address bits, no command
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
    EXPECT_EQ(reg("NAND", NAND_CMD) & 0xF, 0u);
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
    EXPECT_EQ(reg("NAND", NAND_ID5), 0u);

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
    EXPECT_EQ(reg("NAND", NAND_ID5), 0x44u); // the fifth byte was fetched, and is never read

    // a four-byte read ID after a five-byte one leaves both bits set
    call("TovuCSL_NandReadID4Cmd");
    EXPECT_EQ(reg("NAND", NAND_EXT) & (1u << 23), 1u << 23);
    EXPECT_EQ(reg("NAND", NAND_CTRL) & (1u << 23), 1u << 23);
    EXPECT_EQ(flash->stats.readIds, 3u);
}

TEST_F(Commands, WaitWithTheFlagAlreadySetReturnsWithoutPause)
{
    call("TovuRTSL_NandReset"); // the model finishes at once: CmdDoneInt set
    ASSERT_EQ(reg("NAND", NAND_INT) & 1, 1u);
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
    call("TovuRTSL_NandReset");
    setReg("NAND", NAND_INT, 0); // clear the flag as software does
    ASSERT_EQ(reg("NAND", NAND_INT) & 1, 0u);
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

} // namespace
