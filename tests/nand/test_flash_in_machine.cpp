// The flash models inside the emulated machine: guest code that drives them
// wrongly stops the run with a model error at its PC, and a controller that
// never finishes shows as an endless poll.
#include "sim/board/Standard.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kCode = 0x00200000;

sim::Stop runCode(sim::Machine &m, const std::vector<uint32_t> &code)
{
    m.write(kCode, code.data(), uint32_t(4 * code.size()));
    m.setPc(kCode);
    return m.run();
}

// Writes 2 (reset) to the NAND Command register, then polls CmdDoneInt.
const std::vector<uint32_t> kResetAndWait = {
    0xE59F1018, // ldr r1, [pc, #24]   -> 0xE0001124, Command
    0xE3A00002, // mov r0, #2
    0xE5810000, // str r0, [r1]
    0xE59F3014, // ldr r3, [pc, #20]   -> 0xE0001150, Interrupt
    0xE5932000, // ldr r2, [r3]
    0xE3120001, // tst r2, #1
    0x0AFFFFFC, // beq .-8
    0xE1200070, // bkpt
    0xE0001124, 0, 0xE0001150,
};

} // namespace

TEST(FlashInMachine, StandardMachineCarriesTheFlashModels)
{
    sim::StandardMachine m;
    sim::nand::NandSystem *sys = &m.flash();
    EXPECT_EQ(&m.nand().system(), sys);
    EXPECT_EQ(sys->nandController, &m.nand());
    EXPECT_EQ(sys->flashIo, &m.fio());
    EXPECT_EQ(sys->flashDma, &m.fdma());
    EXPECT_EQ(sys->device.geometry().fileBytes(), 276824064u);

    sim::Stop s = runCode(m, kResetAndWait);
    EXPECT_EQ(s.kind, sim::Stop::Kind::Exception) << s.message; // the bkpt after the wait
    EXPECT_EQ(sys->stats.resets, 1u);
    ASSERT_GE(m.accessLog().size(), 2u);
    EXPECT_STREQ(m.accessLog()[0].block, "NAND");
    EXPECT_EQ(m.accessLog()[0].offset, 0x24u);
}

TEST(FlashInMachine, TransferStartedInRandomReadModeStopsTheRunAtTheStore)
{
    sim::StandardMachine m;
    sim::Stop s = runCode(m, {
                                 0xE59F1008, // ldr r1, [pc, #8]  -> 0xE0001080, DmaCtrl
                                 0xE3A00102, // mov r0, #0x80000000 (DmaEnable)
                                 0xE5810000, // str r0, [r1]
                                 0xE1200070, // bkpt
                                 0xE0001080,
                             });
    ASSERT_EQ(s.kind, sim::Stop::Kind::ModelError) << s.message;
    EXPECT_EQ(s.pc, kCode + 8);
    EXPECT_NE(s.message.find("random-read mode"), std::string::npos) << s.message;
}

TEST(FlashInMachine, CommandThatNeverFinishesEndsAsAnEndlessPoll)
{
    sim::StandardMachine m;
    m.config().pollLimit = 1000;
    std::string err;
    ASSERT_TRUE(m.flash().faults.addLine("hang reset=1", &err)) << err;
    sim::Stop s = runCode(m, kResetAndWait);
    ASSERT_EQ(s.kind, sim::Stop::Kind::Poll) << s.message;
    EXPECT_EQ(s.address, 0xE0001150u);
}

// Also for a flash path put in after the machine was built.
TEST(FlashInMachine, SoftResetPulseOfTheClockControllerResetsTheFlashControllers)
{
    for (bool replaced : {false, true}) {
        sim::StandardMachine m;
        if (replaced)
            m.replaceFlash({2048, 64, 64, 16});
        sim::Device *fio = &m.fio(), *nand = &m.nand(), *rct = &m.rct();
        fio->write(0xA0, 0x80000094, 4); // DsmCtrl
        fio->write(0x00, 0, 4);          // FioCtrl out of random-read mode
        nand->write(0x20, 0x03E00350, 4);
        EXPECT_EQ(fio->read(0xA0, 4), 0x80000094u) << replaced;
        rct->write(0x74, 0xB, 4); // the bring-up's pulse, with no flash access in it
        rct->write(0x74, 0, 4);
        EXPECT_EQ(fio->read(0xA0, 4), 0u) << replaced;
        EXPECT_EQ(fio->read(0x00, 4), 0x2u) << replaced;
        EXPECT_EQ(nand->read(0x20, 4), 0u) << replaced;
        // held: the controllers stay at their reset values
        rct->write(0x74, 0x8, 4);
        fio->write(0xA0, 0x80000094, 4);
        EXPECT_EQ(fio->read(0xA0, 4), 0u) << replaced;
    }
}

TEST(FlashInMachine, BusClockFollowsTheCorePllTheFirmwareProgrammed)
{
    sim::StandardMachine m;
    m.loadElf(FWPROG_ELF);
    sim::Device *nand = &m.nand();
    for (uint32_t i = 0; i < 6; ++i)
        nand->write(0x28 + 4 * i, 0x01010101, 4); // every timing field one cycle
    // A reset costs tRST and a command cycle (3 cycles) plus TWB (1).
    auto resetTime = [&] {
        const uint64_t before = m.now_ns();
        nand->write(0x24, 2, 4);
        EXPECT_EQ(nand->read(0x50, 4) & 1, 1u); // the poll that waits for it
        nand->write(0x50, 0, 4);
        return m.now_ns() - before;
    };
    // Before the firmware sets the core clock: whatever the PLL gives at reset.
    sim::Rct *rct = &m.rct();
    const double resetHz = rct->nandBusClockHz();
    ASSERT_GT(resetHz, 0.0);
    EXPECT_EQ(resetTime(), 5000u + uint64_t(4e9 / resetHz + 0.5));
    ASSERT_TRUE(m.call("TovuRTSL_PllSetCoreClk", {216000000}).returned());
    ASSERT_DOUBLE_EQ(rct->nandBusClockHz(), 216e6);
    EXPECT_EQ(resetTime(), 5019u) << "4 cycles of 4.63 ns";
}
