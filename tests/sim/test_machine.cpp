// Every way a run can end, with tiny guest programs written into DRAM.
#include "sim/board/Standard.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <unicorn/unicorn.h>

namespace {

constexpr uint32_t kCode = 0x00200000;

// Loads r1 with 0xE8005000 (UART 0).
constexpr uint32_t kMovR1Uart0[] = {0xE3A014E8, 0xE3811A05};

struct StopCase {
    const char *name;
    std::vector<uint32_t> code;
    sim::Stop::Kind kind;
    uint32_t pcOffset;     // expected PC, from kCode
    uint32_t address;      // expected Stop::address (where it applies)
    const char *message;   // a part of the message
};

// A device that refuses every write.
struct Refusing : sim::Device {
    Refusing() : Device("REFUSE", 0xE9000000, 0x100) {}
    uint32_t read(uint32_t, unsigned) override { return 0; }
    void write(uint32_t offset, uint32_t, unsigned) override
    {
        soc_->modelError("write to offset " + std::to_string(offset) + " refused");
    }
};

class StopTest : public testing::TestWithParam<StopCase> {};

TEST_P(StopTest, ReportsKindPcAndMessage)
{
    const StopCase &c = GetParam();
    sim::MachineConfig config;
    config.budget = 100000;
    config.pollLimit = 5000;
    sim::StandardMachine m(config);
    m.add<Refusing>();
    m.write(kCode, c.code.data(), static_cast<uint32_t>(4 * c.code.size()));
    m.setPc(kCode);
    sim::Stop s = m.run();
    EXPECT_EQ(s.kind, c.kind) << s.message;
    EXPECT_EQ(s.pc, kCode + c.pcOffset) << s.message;
    if (c.address) {
        EXPECT_EQ(s.address, c.address);
    }
    EXPECT_NE(s.message.find(c.message), std::string::npos) << s.message;
    if (c.kind != sim::Stop::Kind::End) {
        char pc[16];
        std::snprintf(pc, sizeof pc, "0x%08x", s.pc);
        EXPECT_NE(s.message.find(pc), std::string::npos) << "no PC in: " << s.message;
    }
}

const uint32_t nop = 0xE320F000;

INSTANTIATE_TEST_SUITE_P(
    Stops, StopTest,
    testing::Values(
        StopCase{"End", {nop, 0xE3A00000, 0xE12FFF10}, sim::Stop::Kind::End, 0 - kCode, 0, "address 0"},
        StopCase{"Breakpoint", {nop, nop, 0xE1200070}, sim::Stop::Kind::Exception, 8, 7, "breakpoint"},
        StopCase{"Svc", {nop, 0xEF000000}, sim::Stop::Kind::Exception, 4, 2, "supervisor call"},
        StopCase{"Undefined", {nop, 0xE7F000F0}, sim::Stop::Kind::Exception, 4, 1, "undefined instruction"},
        StopCase{"Smc", {nop, 0xE1600070}, sim::Stop::Kind::Exception, 4, 13, "secure monitor call"},
        StopCase{"WaitForInterrupt", {nop, 0xE320F003}, sim::Stop::Kind::Fault, 4, 0, "(WFI)"},
        StopCase{"WaitForEvent", {nop, 0xE320F002}, sim::Stop::Kind::Exception, 4, 0, "(WFE)"},
        StopCase{"SelfBranch", {nop, 0xEAFFFFFE}, sim::Stop::Kind::TightLoop, 4, 0, "tight loop"},
        StopCase{"CondSelfBranch", {0xE3500000, 0x0AFFFFFE}, sim::Stop::Kind::TightLoop, 4, 0, "tight loop"},
        // mov r1, #0xE1000000; ldr r2, [r1] after a nop: the PC is the load's, not the block's
        StopCase{"UnmappedRead", {nop, 0xE3A014E1, 0xE5912000}, sim::Stop::Kind::Unmapped, 8, 0xE1000000,
                 "read of 4 bytes at 0xe1000000"},
        StopCase{"UnmappedWriteAboveDram", {nop, 0xE3A01301, 0xE5810000}, sim::Stop::Kind::Unmapped, 8,
                 0x04000000, "write of 4 bytes at 0x04000000"},
        // UART 0's page beyond its 0x100 bytes: orr r1, r1, #0x100 after the base
        StopCase{"StrayInModelledPage",
                 {kMovR1Uart0[0], kMovR1Uart0[1], 0xE3811C01, 0xE5810000},
                 sim::Stop::Kind::Unmapped, 12, 0xE8005100, "write of 4 bytes at 0xe8005100"},
        StopCase{"FetchUnmapped", {0xE3A004E1, 0xE12FFF10}, sim::Stop::Kind::Unmapped, 0xE1000000 - kCode,
                 0xE1000000, "instruction fetch"},
        // LineStatus bit 7 never sets: ldr r2, [r1, #0x14]; tst r2, #0x80; beq
        StopCase{"EndlessPoll",
                 {kMovR1Uart0[0], kMovR1Uart0[1], 0xE5912014, 0xE3120080, 0x0AFFFFFC},
                 sim::Stop::Kind::Poll, 8, 0xE8005014, "of UART0 LineStatus returning"},
        // subs r0, r0, #1; bne: 2^32 turns from r0 = 0
        StopCase{"Budget", {0xE3A00000, 0xE2500001, 0x1AFFFFFD}, sim::Stop::Kind::Budget, 4, 0,
                 "budget of 100000"},
        // mov r1, #0xE9000000; str r0, [r1, #8]
        StopCase{"ModelError", {nop, 0xE3A014E9, 0xE5810008}, sim::Stop::Kind::ModelError, 8, 0,
                 "write to offset 8 refused"}),
    [](const testing::TestParamInfo<StopCase> &info) { return info.param.name; });

// What a stop report shows of the last accesses: each register by its
// block's name for it (by offset where it has none), and a poll as one line
// with its count.
TEST(Machine, StopReportNamesRegistersAndFoldsRepeatedAccesses)
{
    sim::MachineConfig config;
    config.pollLimit = 1000;
    sim::StandardMachine m(config);
    const uint32_t code[] = {
        kMovR1Uart0[0], kMovR1Uart0[1],
        0xE3A00003, // mov r0, #3
        0xE5C1000D, // strb r0, [r1, #0x0D]  (LineCtrl, its second byte)
        0xE5810030, // str r0, [r1, #0x30]   (no register there)
        0xE5912014, // ldr r2, [r1, #0x14]   (LineStatus, until bit 7 rises: never)
        0xE3120080, // tst r2, #0x80
        0x0AFFFFFC, // beq .-8
    };
    m.write(kCode, code, sizeof code);
    m.setPc(kCode);
    const sim::Stop s = m.run();
    ASSERT_EQ(s.kind, sim::Stop::Kind::Poll) << s.message;
    EXPECT_NE(s.message.find("1000 reads in a row of UART0 LineStatus returning 0x00000060"), std::string::npos)
        << s.message;

    const std::vector<sim::AccessRun> recent = m.recentAccesses();
    ASSERT_EQ(recent.size(), 3u);
    EXPECT_EQ(recent[2].count, 1000u);
    std::vector<std::string> lines;
    for (const sim::AccessRun &r : recent)
        lines.push_back(m.formatAccess(r));
    EXPECT_EQ(lines[0].rfind("UART0 LineCtrl+1 ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("UART0+0x030 ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("UART0 LineStatus ", 0), 0u) << lines[2];
    EXPECT_NE(lines[2].find("read  0x00000060 at 0x00200014, 1000 times"), std::string::npos) << lines[2];
    EXPECT_EQ(lines[0].find("times"), std::string::npos) << lines[0];
}

TEST(Machine, BudgetCountsGuestInstructions)
{
    sim::MachineConfig config;
    config.budget = 1000000;
    sim::StandardMachine m(config);
    const uint32_t loop[] = {0xE3A00000, 0xE2500001, 0x1AFFFFFD}; // mov; subs; bne (two per turn)
    m.write(kCode, loop, sizeof loop);
    m.setPc(kCode);
    EXPECT_EQ(m.run().kind, sim::Stop::Kind::Budget);
    EXPECT_GE(m.instructions(), 1000000u);
    EXPECT_LT(m.instructions(), 1000000u + 16);
    // r0 counted down once per two instructions
    EXPECT_NEAR(double(0u - m.reg(UC_ARM_REG_R0)), 500000.0, 8.0);
}

TEST(Machine, ExitAddressEndsRunWithoutExecutingIt)
{
    sim::StandardMachine m;
    const uint32_t code[] = {0xE3A00005, 0xE1200070}; // mov r0, #5; bkpt
    m.write(kCode, code, sizeof code);
    m.setPc(kCode);
    sim::Stop s = m.run({kCode + 4});
    EXPECT_EQ(s.kind, sim::Stop::Kind::Exit) << s.message;
    EXPECT_EQ(s.pc, kCode + 4);
    EXPECT_EQ(m.reg(UC_ARM_REG_R0), 5u);
}

TEST(Machine, RewrittenCodeRunsAsWritten)
{
    // Translated code must not outlive a host-side write of new instructions.
    sim::StandardMachine m;
    uint32_t code[] = {0xE3A00001, 0xE1200070};
    m.write(kCode, code, sizeof code);
    m.setPc(kCode);
    m.run();
    EXPECT_EQ(m.reg(UC_ARM_REG_R0), 1u);
    code[0] = 0xE3A00002;
    m.write(kCode, code, sizeof code);
    m.setPc(kCode);
    m.run();
    EXPECT_EQ(m.reg(UC_ARM_REG_R0), 2u);
}

// Several accesses in one block, two of them by identical instructions: each
// log entry carries the PC of its own load or store.
TEST(Machine, AccessLogHasExactPcs)
{
    sim::StandardMachine m;
    const uint32_t code[] = {
        kMovR1Uart0[0], kMovR1Uart0[1],
        0xE3A00041, // +08 mov r0, #'A'
        0xE5810000, // +0C str r0, [r1]
        0xE5912014, // +10 ldr r2, [r1, #0x14]
        0xE5810000, // +14 str r0, [r1]
        0xE5912014, // +18 ldr r2, [r1, #0x14]
        0xE5C1000C, // +1C strb r0, [r1, #0x0C]  (LineCtrl)
        0xE1200070, // +20 bkpt
    };
    m.write(kCode, code, sizeof code);
    m.setPc(kCode);
    ASSERT_EQ(m.run().kind, sim::Stop::Kind::Exception);
    const auto &log = m.accessLog();
    ASSERT_EQ(log.size(), 5u);
    struct Want {
        uint32_t offset;
        sim::Access::Kind kind;
        uint32_t value, pc;
    } want[] = {{0x00, sim::Access::Kind::Write, 0x41, kCode + 0x0C},
                {0x14, sim::Access::Kind::Read, 0x60, kCode + 0x10},
                {0x00, sim::Access::Kind::Write, 0x41, kCode + 0x14},
                {0x14, sim::Access::Kind::Read, 0x60, kCode + 0x18},
                {0x0C, sim::Access::Kind::Write, 0x41, kCode + 0x1C}};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_STREQ(log[i].block, "UART0") << i;
        EXPECT_EQ(log[i].offset, want[i].offset) << i;
        EXPECT_EQ(log[i].kind, want[i].kind) << i;
        EXPECT_EQ(log[i].value, want[i].value) << i;
        EXPECT_EQ(log[i].pc, want[i].pc) << i;
    }
    EXPECT_EQ(m.console(), "AA");

    m.clearLog();
    m.setLogging(false);
    m.setPc(kCode);
    m.run();
    EXPECT_TRUE(m.accessLog().empty());
    EXPECT_EQ(m.recentAccesses().size(), 10u); // still kept for reports
}

TEST(Machine, AccessLogStopsGrowingAtItsLimitAndCountsTheRest)
{
    sim::MachineConfig config;
    config.logLimit = 3;
    sim::StandardMachine m(config);
    const uint32_t code[] = {
        kMovR1Uart0[0], kMovR1Uart0[1],
        0xE5912014, // ldr r2, [r1, #0x14]
        0xE5912014, 0xE5912014, 0xE5912014, 0xE5912014,
        0xE1200070, // bkpt
    };
    m.write(kCode, code, sizeof code);
    m.setPc(kCode);
    ASSERT_EQ(m.run().kind, sim::Stop::Kind::Exception);
    ASSERT_EQ(m.accessLog().size(), 3u);
    EXPECT_EQ(m.accessLog()[2].pc, kCode + 0x10); // the first three, in order
    EXPECT_EQ(m.logDropped(), 2u);
    EXPECT_EQ(m.recentAccesses().size(), 5u);
    m.clearLog();
    EXPECT_EQ(m.logDropped(), 0u);
}

TEST(Machine, ThumbAccessPcs)
{
    sim::StandardMachine m;
    const uint16_t code[] = {
        0x6008,         // str r0, [r1]
        0x694A,         // ldr r2, [r1, #0x14]
        0xF8C1, 0x000C, // str.w r0, [r1, #0x0C]
        0xBE00,         // bkpt
    };
    m.write(kCode, code, sizeof code);
    m.setReg(UC_ARM_REG_R1, 0xE8005000);
    m.setReg(UC_ARM_REG_R0, 0x42);
    m.setPc(kCode, true);
    sim::Stop s = m.run();
    ASSERT_EQ(s.kind, sim::Stop::Kind::Exception) << s.message;
    EXPECT_EQ(s.pc, kCode + 8);
    ASSERT_EQ(m.accessLog().size(), 3u);
    EXPECT_EQ(m.accessLog()[0].pc, kCode);
    EXPECT_EQ(m.accessLog()[1].pc, kCode + 2);
    EXPECT_EQ(m.accessLog()[2].pc, kCode + 4);
    EXPECT_EQ(m.accessLog()[2].offset, 0x0Cu);
}

// A machine with no board: the blocks a test maps itself.
struct BareMachine : sim::Machine {
    BareMachine() : Machine() {}
    bool maps(const char *name) const
    {
        for (const auto &d : devices())
            if (d->name() == name)
                return true;
        return false;
    }
};

TEST(Machine, AddedDeviceReplacesOverlappingPlaceholder)
{
    BareMachine m;
    m.addDevice(std::make_unique<sim::RegisterFile>("FIO", 0xE0001000, 0x100));
    m.addDevice(std::make_unique<sim::RegisterFile>("NAND", 0xE0001100, 0x100));
    m.addDevice(std::make_unique<sim::RegisterFile>("NAND2", 0xE0001100, 0x100));
    EXPECT_FALSE(m.maps("NAND"));
    ASSERT_TRUE(m.maps("FIO")); // the page's other block stays
    // mov r1, #0xE0000000; orr r1, r1, #0x1000; str r0, [r1]; str r0, [r1, #0x100]; bkpt
    const uint32_t code[] = {0xE3A0120E, 0xE3811A01, 0xE5810000, 0xE5810100, 0xE1200070};
    m.write(kCode, code, sizeof code);
    m.setPc(kCode);
    ASSERT_EQ(m.run().kind, sim::Stop::Kind::Exception);
    ASSERT_EQ(m.accessLog().size(), 2u);
    EXPECT_STREQ(m.accessLog()[0].block, "FIO");
    EXPECT_STREQ(m.accessLog()[1].block, "NAND2");
    EXPECT_EQ(m.accessLog()[1].offset, 0u);
    // the log keeps naming a device after it has been replaced
    m.addDevice(std::make_unique<sim::RegisterFile>("NAND3", 0xE0001100, 0x100));
    EXPECT_FALSE(m.maps("NAND2"));
    EXPECT_STREQ(m.accessLog()[1].block, "NAND2");
}

TEST(Machine, HostAccessOutsideDramThrows)
{
    sim::StandardMachine m;
    EXPECT_THROW(m.read(sim::kDramSize - 2, 4), sim::Error);
    uint32_t v = 0;
    EXPECT_THROW(m.write(sim::kDramSize, &v, 4), sim::Error);
    EXPECT_FALSE(m.dramRead(sim::kDramSize - 1, &v, 2));
}

} // namespace

TEST(Machine, ExitAddressHoldsInCodeAlreadyRun)
{
    // A stop address takes effect whether or not the code around it ran
    // before, and leaves no stop behind for later runs without it.
    sim::StandardMachine m;
    const uint32_t code[] = {0xE3A00001, 0xE2800001, 0xE2800001, 0xE1200070}; // mov r0, #1; add; add; bkpt
    m.write(kCode, code, sizeof code);
    m.setPc(kCode);
    EXPECT_EQ(m.run().kind, sim::Stop::Kind::Exception);
    EXPECT_EQ(m.reg(UC_ARM_REG_R0), 3u);

    m.setPc(kCode);
    sim::Stop s = m.run({kCode + 8});
    EXPECT_EQ(s.kind, sim::Stop::Kind::Exit) << s.message;
    EXPECT_EQ(s.pc, kCode + 8);
    EXPECT_EQ(m.reg(UC_ARM_REG_R0), 2u);

    m.setPc(kCode);
    s = m.run();
    EXPECT_EQ(s.kind, sim::Stop::Kind::Exception) << s.message;
    EXPECT_EQ(s.pc, kCode + 12);
    EXPECT_EQ(m.reg(UC_ARM_REG_R0), 3u);
}

// A loop that touches no device ends as a spin once the limit of instructions
// since the last device access is spent; the same loop with a register read
// between its stretches runs into the budget instead, unless one stretch is
// longer than the limit.
TEST(Machine, SpinIsCountedFromTheLastDeviceAccess)
{
    sim::MachineConfig config;
    config.budget = 400000;
    config.pollLimit = 1000000;
    auto run = [&config](const std::vector<uint32_t> &code, uint64_t spinLimit, uint64_t &instructions) {
        config.spinLimit = spinLimit;
        sim::StandardMachine m(config);
        m.write(kCode, code.data(), static_cast<uint32_t>(4 * code.size()));
        m.setPc(kCode);
        sim::Stop s = m.run();
        instructions = m.instructions();
        return s;
    };
    uint64_t used = 0;
    const std::vector<uint32_t> countDown = {0xE3A00000, 0xE2500001, 0x1AFFFFFD}; // mov; subs; bne
    sim::Stop s = run(countDown, 50000, used);
    EXPECT_EQ(s.kind, sim::Stop::Kind::Spin) << s.message;
    EXPECT_NE(s.message.find("50000 instructions in a row with no device access"), std::string::npos) << s.message;
    EXPECT_TRUE(s.pc == kCode || s.pc == kCode + 4) << s.message;
    EXPECT_GE(used, 50000u);
    EXPECT_LT(used, 50000u + 16);

    // ldr r2, [r1, #0x14] of UART 0, then mov r0, #0x4E00 and as many turns of
    // subs; bne (about 40000 instructions), again and again
    const std::vector<uint32_t> readThenCount = {kMovR1Uart0[0], kMovR1Uart0[1], 0xE5912014, 0xE3A00C4E,
                                                 0xE2500001,     0x1AFFFFFD,     0xEAFFFFFA};
    s = run(readThenCount, 50000, used);
    EXPECT_EQ(s.kind, sim::Stop::Kind::Budget) << s.message;
    s = run(readThenCount, 30000, used);
    EXPECT_EQ(s.kind, sim::Stop::Kind::Spin) << s.message;
    EXPECT_LT(used, 30000u + 16) << "the first stretch already spans the limit";
}
