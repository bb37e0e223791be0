// The state the real start-up code leaves when main is entered, and the
// parked secondary core.
#include "Firmware.h"

#include <unicorn/unicorn.h>

namespace {

using simtest::kPattern;

class Startup : public testing::Test {
protected:
    void SetUp() override
    {
        m = simtest::firmwareMachine();
        m->startSession();
    }
    uint32_t sym(const char *name) { return m->symbol(name); }
    // The first word of [begin, end) that differs from value, or end.
    uint32_t firstOther(uint32_t begin, uint32_t end, uint32_t value)
    {
        for (uint32_t a = begin; a < end; a += 4)
            if (m->read32(a) != value)
                return a;
        return end;
    }
    uint32_t bankedSp(uint32_t mode)
    {
        uint32_t cpsr = m->reg(UC_ARM_REG_CPSR);
        m->setReg(UC_ARM_REG_CPSR, (cpsr & ~0x1Fu) | mode);
        uint32_t sp = m->reg(UC_ARM_REG_SP);
        m->setReg(UC_ARM_REG_CPSR, cpsr);
        return sp;
    }
    std::unique_ptr<sim::Machine> m;
};

TEST_F(Startup, EntersMainInSupervisorModeWithEveryModeStack)
{
    EXPECT_EQ(m->pc(), sym("main"));
    EXPECT_EQ(m->reg(UC_ARM_REG_CPSR) & 0xFF, 0xD3u);
    EXPECT_EQ(m->reg(UC_ARM_REG_SP), sym("__svc_stack_end"));
    EXPECT_EQ(bankedSp(0x11), sym("__fiq_stack_end"));
    EXPECT_EQ(bankedSp(0x12), sym("__irq_stack_end"));
    EXPECT_EQ(bankedSp(0x17), sym("__abt_stack_end"));
    EXPECT_EQ(bankedSp(0x1B), sym("__und_stack_end"));
    EXPECT_EQ(bankedSp(0x1F), sym("__sys_stack_end"));
    EXPECT_EQ(m->reg(UC_ARM_REG_SP), sym("__svc_stack_end")); // back in supervisor mode
    EXPECT_EQ(m->reg(UC_ARM_REG_FPEXC), 0x40000000u);
    EXPECT_EQ(m->reg(UC_ARM_REG_FPSCR), 0x03000000u);
}

TEST_F(Startup, ClearsTheBssAndNothingElse)
{
    uint32_t bssStart = sym("__bss_start");
    uint32_t bssEnd = (sym("__bss_end") + 3) & ~3u;
    ASSERT_LT(bssStart, bssEnd);
    EXPECT_EQ(firstOther(bssStart, bssEnd, 0), bssEnd);
    // the alignment gap before the stacks, the stacks and the no-init buffer keep the pattern
    EXPECT_EQ(firstOther(bssEnd, sym("__svc_stack_start"), kPattern), sym("__svc_stack_start"));
    EXPECT_EQ(firstOther(sym("__svc_stack_start"), sym("__sys_stack_end"), kPattern), sym("__sys_stack_end"));
    EXPECT_EQ(firstOther(sym("__noinit_start"), sym("__noinit_end"), kPattern), sym("__noinit_end"));
    // the mailbox section, which the loader does not write either
    EXPECT_EQ(firstOther(0x03DA0000, 0x03DC0000, kPattern), 0x03DC0000u);
}

TEST_F(Startup, VectorTableAndMailboxWords)
{
    const uint32_t v = sym("__vector");
    ASSERT_EQ(v, 0x00100000u);
    auto branchTarget = [&](uint32_t slot) {
        uint32_t w = m->read32(v + slot);
        EXPECT_EQ(w & 0xFF000000, 0xEA000000u) << "slot " << slot;
        int32_t off = static_cast<int32_t>(w << 8) >> 6;
        return v + slot + 8 + off;
    };
    EXPECT_EQ(branchTarget(0x00), v + 0x60);
    EXPECT_EQ(sym("_TovuResetHandler"), v + 0x60);
    const char *stubs[] = {"Undefined_Addr", "SWI_Addr", "Prefetch_Addr", "Abort_Addr"};
    for (uint32_t slot = 0x04; slot <= 0x10; slot += 4) {
        uint32_t target = branchTarget(slot);
        EXPECT_EQ(target, sym(stubs[slot / 4 - 1]));
        EXPECT_EQ(m->read32(target), 0xE1200070u) << stubs[slot / 4 - 1];
    }
    EXPECT_EQ(m->read32(v + 0x14), 0xEAFFFFFEu);
    const char *loaded[] = {"IRQ_Addr", "FIQ_Addr"};
    for (uint32_t slot : {0x18u, 0x1Cu}) {
        uint32_t w = m->read32(v + slot);
        ASSERT_EQ(w & 0xFFFFF000, 0xE59FF000u) << "ldr pc, [pc, #x] at " << slot;
        uint32_t target = m->read32(v + slot + 8 + (w & 0xFFF));
        EXPECT_EQ(target, sym(loaded[(slot - 0x18) / 4]));
        EXPECT_EQ(m->read32(target), 0xE1200070u);
    }
    for (uint32_t slot = 0x20; slot < 0x60; slot += 4) {
        if (slot == 0x40 || slot == 0x50)
            continue;
        uint32_t w = m->read32(v + slot);
        EXPECT_TRUE(w == 0xE320F000 || w == 0xE1A00000) << "slot " << slot << ": " << std::hex << w;
    }
    EXPECT_EQ(m->read32(v + 0x40), 0x03DA0000u);
    EXPECT_EQ(m->read32(v + 0x50), 0x03DB0000u);
}

// Unicorn's MPIDR reads 0x80000000 whatever is written to it; the machine
// substitutes the configured value after each MPIDR read of the program.
TEST(SecondaryCore, ParksUntilReleasedThenJumpsThroughAddressZero)
{
    sim::MachineConfig config;
    config.mpidr = 0x80000001;
    config.budget = 200000;
    auto m = simtest::firmwareMachine(config);
    m->resetCpu(m->elf().entry());
    sim::Stop s = m->run({m->symbol("main")});
    ASSERT_EQ(s.kind, sim::Stop::Kind::Budget) << s.message;
    EXPECT_NE(s.message.find("Core1Waiting"), std::string::npos) << s.message;
    EXPECT_EQ(m->reg(UC_ARM_REG_CPSR) & 0xFF, 0xD3u);
    EXPECT_EQ(m->read32(m->symbol("__bss_start")), kPattern); // no BSS clear on this core
    EXPECT_EQ(m->reg(UC_ARM_REG_SP), 0u);                     // and no stack from the table

    // Release it towards a Thumb breakpoint: bit 0 of the word at 0 selects the state.
    const uint32_t target = sim::kScratchBegin;
    const uint16_t bkpt = 0xBE00;
    m->write(target, &bkpt, 2);
    m->write32(0, target | 1);
    m->write32(m->symbol("_TovuReleaseOtherCoreFlag"), 0xA5);
    s = m->run({m->symbol("main")});
    EXPECT_EQ(s.kind, sim::Stop::Kind::Exception) << s.message;
    EXPECT_EQ(s.pc, target);
    EXPECT_TRUE(m->thumb());
}

TEST(Loader, WritesFileBytesOnly)
{
    // Bytes beyond a segment's file size (BSS, no-init buffer, stacks) keep
    // what DRAM held; the load image itself is written.
    auto m = simtest::firmwareMachine();
    sim::ElfImage elf(FWPROG_ELF);
    for (const sim::ElfSegment &seg : elf.segments()) {
        auto bytes = m->read(seg.address, seg.fileSize);
        EXPECT_TRUE(bytes == elf.segmentBytes(seg)) << std::hex << seg.address;
        if (seg.memSize > seg.fileSize + 4) {
            EXPECT_EQ(m->read32(seg.address + seg.memSize - 4), kPattern) << std::hex << seg.address;
        }
    }
    EXPECT_EQ(m->pc(), elf.entry());
    EXPECT_EQ(m->reg(UC_ARM_REG_CPSR) & 0xFF, 0xD3u);
}

} // namespace
