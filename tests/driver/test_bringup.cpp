// Flash I/O bring-up (DMA routing, soft-reset pulse, random-read mode) and
// the copies into and out of the bounce buffer.
#include "DriverFixture.h"

namespace {

using namespace drvtest;

class BringUp : public DriverTest {};

struct MuxCase {
    // Three values of the same register: as seeded, after the first write and after the second.
    // From 0xF, clearing bit 1 gives 0xD and clearing bit 3 then gives 0x5.
    uint32_t before, afterFirst, after;
};

class I2sRouting : public DriverTest, public ::testing::WithParamInterface<MuxCase> {};

TEST_P(I2sRouting, ClearsFdmaBurstThenDmaBootSel)
{
    const MuxCase c = GetParam();
    setReg(m.i2s(), 0x50, c.before);
    m.clearLog();
    call("TovuRTSL_I2sEnableFdma");
    // The value in between pins the order: clearing bit 3 first would write 0x7 from 0xF, and the
    // end value alone would not show the difference.
    EXPECT_EQ(fwtest::regWrites(accesses("I2S")),
              (std::vector<fwtest::RegWrite>{{0x50, c.afterFirst}, {0x50, c.after}}));
    EXPECT_EQ(accesses("I2S").size(), 4u) << "two read-modify-writes";
    EXPECT_EQ(reg(m.i2s(), 0x50), c.after);
}

INSTANTIATE_TEST_SUITE_P(Driver, I2sRouting,
                         ::testing::Values(MuxCase{0xF, 0xD, 0x5}, MuxCase{0xA, 0x8, 0x0},
                                           MuxCase{0xFFFFFFFF, 0xFFFFFFFD, 0xFFFFFFF5}));

TEST_F(BringUp, SoftResetPulseWithItsTwoDelays)
{
    m.clearLog();
    uint64_t before = m.instructions();
    call("TovuRTSL_FioResetAll");
    uint64_t used = m.instructions() - before;
    EXPECT_EQ(fwtest::regWrites(accesses("RCT")), (std::vector<fwtest::RegWrite>{{0x74, 0xB}, {0x74, 0}}));
    size_t devices = 0;
    // Cache entries share the log with device accesses, so they are left out of the count.
    for (const sim::Access &a : m.accessLog())
        devices += a.kind != sim::Access::Kind::Cache;
    EXPECT_EQ(devices, 2u) << "nothing but the two writes";
    // 2 x 0x20000 passes over a counter in memory: at least a load, a store,
    // a compare and a branch each
    EXPECT_GE(used, 2u * 0x20000u * 4u);
    // The upper bound, 3145728 instructions against a lower one of 1048576, catches a delay that
    // has grown as well as one that has been dropped.
    EXPECT_LT(used, 2u * 0x20000u * 12u);
    EXPECT_EQ(reg(m.rct(), 0x74), 0u);
}

TEST_F(BringUp, ControllersLeaveResetAndRandomReadMode)
{
    // Seeded with a non-zero word, so that the 0 read back afterwards can only come from the
    // reset.
    setReg(m.fio(), FIO_DSM, 0x80000094);
    call("TovuRTSL_FioResetAll");
    EXPECT_EQ(reg(m.fio(), FIO_DSM), 0u) << "the flash I/O controller went through its reset";
    EXPECT_EQ(reg(m.fio(), FIO_CTRL), 0x2u) << "and came out in random-read mode";
    call("TovuRTSL_FioExitRandomMode");
    EXPECT_EQ(reg(m.fio(), FIO_CTRL), 0u);

    // Other bits are set next to bit 1 to show that the exit clears that bit alone: 0x56 becomes
    // 0x54.
    setReg(m.fio(), FIO_CTRL, 0x56);
    m.clearLog();
    call("TovuRTSL_FioExitRandomMode");
    EXPECT_EQ(flashAccesses(), (std::vector<Acc>{{"FIO", 'R', FIO_CTRL, 0}, {"FIO", 'W', FIO_CTRL, 0x54}}));
}

// main brings the flash path up after the pins and before the console:
// routing, the reset pulse, then the random-mode exit.
TEST_F(BringUp, MainOrder)
{
    m.resetCpu(m.elf().entry());
    m.clearLog();
    // Runs from the ELF entry point up to the console set-up, so the log holds start-up code and
    // main's earlier steps in the order they ran.
    sim::Stop s = m.run({sym("TovuNonOS_UartInit")});
    ASSERT_EQ(s.kind, sim::Stop::Kind::Exit) << s.message;
    // Positions in the access log, with -1 for not seen. A missing I2S or flash write stays at -1
    // and fails the order checks below.
    long lastGpio = -1, firstI2s = -1, lastI2s = -1, firstFio = -1, lastFio = -1;
    std::vector<long> resets;
    std::vector<uint32_t> resetValues;
    const auto &log = m.accessLog();
    for (long i = 0; i < long(log.size()); i++) {
        const sim::Access &a = log[i];
        if (a.kind != sim::Access::Kind::Write)
            continue;
        std::string b = a.block;
        // A prefix match, so every block whose name begins with GPIO counts.
        if (b.rfind("GPIO", 0) == 0)
            lastGpio = i;
        if (b == "I2S") {
            if (firstI2s < 0)
                firstI2s = i;
            lastI2s = i;
        }
        if (b == "RCT" && a.offset == 0x74) {
            resets.push_back(i);
            resetValues.push_back(a.value);
        }
        if (b == "FIO" || b == "NAND" || b == "FDMA") {
            if (firstFio < 0)
                firstFio = i;
            lastFio = i;
        }
    }
    // This has to be an ASSERT: the checks below index resets[0] and resets[1], which exist only
    // if exactly two writes were logged.
    ASSERT_EQ(resetValues, (std::vector<uint32_t>{0xB, 0}));
    EXPECT_LT(lastGpio, firstI2s);
    EXPECT_LT(lastI2s, resets[0]);
    EXPECT_LT(resets[1], firstFio);
    EXPECT_EQ(firstFio, lastFio) << "one write on the flash path: FioCtrl";
    EXPECT_EQ(reg(m.fio(), FIO_CTRL) & 0x2, 0u);
    // 0xA is bits 1 and 3, the two that the routing step clears.
    EXPECT_EQ(reg(m.i2s(), 0x50) & 0xA, 0u);
}

TEST_F(BringUp, BounceBufferAddress)
{
    uint32_t a = call("TovuRTSL_FioGetBuf");
    EXPECT_EQ(a, fioBuf);
    EXPECT_EQ(a % 512, 0u);
    // A second call must give the same address, since callers may ask for it again at any time.
    EXPECT_EQ(call("TovuRTSL_FioGetBuf"), a);
}

// ---- copies by alignment

struct CopyCase {
    bool out;          // out of the bounce buffer (FromAlign) or into it (ToAlign)
    uint32_t misalign; // low bits of the caller's buffer
    uint32_t len;
    const char *routine; // the block copy chosen, or "memcpy"
};

class Copies : public DriverTest, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(Copies, RoutineChosenByTheCallersAlignment)
{
    const CopyCase c = GetParam();
    const auto data = randomBytes(c.len, c.len + c.misalign);
    // fioBuf is a multiple of 512 and so is 0x20000, which leaves the caller's buffer as the only
    // side whose alignment varies.
    const uint32_t bounce = fioBuf + 0x20000;
    // The 16 bytes beyond the length leave room for the 8 guard bytes checked at the end.
    const uint32_t caller = reserve(c.len + 16, 0xEE, c.misalign);
    const char *fn = c.out ? "TovuRTSL_FioMemcpyFromAlign" : "TovuRTSL_FioMemcpyToAlign";
    const uint32_t dst = c.out ? caller : bounce, src = c.out ? bounce : caller;

    // stops is filled in this same order, so an index found in one names the entry in the other.
    const std::vector<std::string> routines = {"TovuMemcpy_8to32", "TovuMemcpy_16to32", "TovuMemcpy_32to32",
                                               "TovuMemcpy_32to16", "TovuMemcpy_32to8", "memcpy"};
    std::vector<uint32_t> stops;
    for (const auto &r : routines)
        stops.push_back(sym(r));
    m.write(src, data.data(), c.len);
    // Stops at the entry of whichever listed routine is reached first. The sentinel means the
    // function returned without entering one of them.
    uint32_t reached = callUntil(fn, {dst, src, c.len}, stops);
    std::string name = reached == sim::kCallSentinel ? "none" : "?";
    for (size_t i = 0; i < routines.size(); i++)
        if (reached == stops[i])
            name = routines[i];
    EXPECT_EQ(name, c.routine);

    // and the whole copy, run to its end, is exact
    m.write(dst, std::vector<uint8_t>(c.len + 8, 0xEE).data(), c.len + 8);
    // The first call was cut off before the copy was done, so it is run again from the start over
    // a destination refilled with 0xEE.
    call(fn, {dst, src, c.len});
    EXPECT_EQ(m.read(dst, c.len), data);
    // The guard bytes catch a block copy that rounds the length up and writes past the end.
    EXPECT_EQ(m.read(dst + c.len, 8), std::vector<uint8_t>(8, 0xEE));
}

// Length decides first: 100 goes to memcpy, while 64, 96, 2048 and 4096, all multiples of 32, take
// a block copy. The low bits then pick the width on the caller's side: 4 gives 32 bits, 2 and 6
// give 16, and 0 goes with the odd values to the 8-bit routine. So 6 with 2048 bytes out of the
// bounce buffer expects TovuMemcpy_32to16.
INSTANTIATE_TEST_SUITE_P(
    Driver, Copies,
    ::testing::Values(CopyCase{true, 4, 2048, "TovuMemcpy_32to32"}, CopyCase{true, 2, 2048, "TovuMemcpy_32to16"},
                      CopyCase{true, 6, 2048, "TovuMemcpy_32to16"}, CopyCase{true, 1, 2048, "TovuMemcpy_32to8"},
                      CopyCase{true, 7, 2048, "TovuMemcpy_32to8"}, CopyCase{true, 0, 2048, "TovuMemcpy_32to8"},
                      CopyCase{true, 3, 100, "memcpy"}, CopyCase{false, 3, 64, "TovuMemcpy_8to32"},
                      CopyCase{false, 4, 64, "TovuMemcpy_32to32"}, CopyCase{false, 2, 64, "TovuMemcpy_16to32"},
                      CopyCase{false, 6, 4096, "TovuMemcpy_16to32"}, CopyCase{false, 0, 64, "TovuMemcpy_8to32"},
                      CopyCase{false, 5, 100, "memcpy"}, CopyCase{false, 4, 96, "TovuMemcpy_32to32"}));

TEST_F(BringUp, CopiesOfNoBytesDoNothing)
{
    const uint32_t caller = reserve(64, 0xEE, 3);
    // A misalignment of 3 would lead to one of the byte routines, or to memcpy for an odd length,
    // so these are the entries a zero length must not reach.
    const std::vector<uint32_t> stops = {sym("TovuMemcpy_8to32"), sym("TovuMemcpy_32to8"), sym("memcpy")};
    EXPECT_EQ(callUntil("TovuRTSL_FioMemcpyFromAlign", {caller, fioBuf, 0}, stops), sim::kCallSentinel);
    EXPECT_EQ(callUntil("TovuRTSL_FioMemcpyToAlign", {fioBuf, caller, 0}, stops), sim::kCallSentinel);
    EXPECT_EQ(m.read(caller, 64), std::vector<uint8_t>(64, 0xEE));
}

} // namespace
