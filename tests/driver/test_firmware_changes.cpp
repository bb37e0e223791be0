// One change at a time to the firmware as the emulator runs it: a call
// dropped or moved in the loaded image, or routines called out of order.
// Each change is one the chip would punish; each test runs the same check on
// the firmware as built, which must pass, and on the changed image, where
// the emulator must show the fault in behaviour (a stopped run, a wrong
// result, the clock the hardware really gives), not only in a log.
#include "DriverFixture.h"
#include "sim/board/Standard.h"
#include "sim/devices/Rct.h"

#include <functional>
#include <stdexcept>

namespace {

using namespace drvtest;

// ---- changing the loaded image (the firmware is ARM code)

bool isBl(uint32_t insn) { return (insn & 0xFF000000u) == 0xEB000000u; }
uint32_t blTarget(uint32_t at, uint32_t insn) { return at + 8 + uint32_t(int32_t(insn << 8) >> 6); }
uint32_t blTo(uint32_t at, uint32_t target) { return 0xEB000000u | (((target - at - 8) >> 2) & 0x00FFFFFFu); }
constexpr uint32_t kNop = 0xE1A00000; // mov r0, r0

const sim::ElfSymbol &function(const sim::Machine &m, const std::string &name)
{
    const sim::ElfSymbol *fn = m.elf().find(name);
    if (!fn || fn->thumb || fn->size == 0)
        throw std::runtime_error("no ARM function " + name + " in the firmware");
    return *fn;
}

// Addresses of the calls from caller to callee, in code order.
std::vector<uint32_t> callsTo(const sim::Machine &m, const std::string &caller, const std::string &callee)
{
    const sim::ElfSymbol &fn = function(m, caller);
    const uint32_t target = function(m, callee).address;
    std::vector<uint32_t> out;
    for (uint32_t at = fn.address; at < fn.address + fn.size; at += 4)
        if (isBl(m.read32(at)) && blTarget(at, m.read32(at)) == target)
            out.push_back(at);
    return out;
}

// The check a change is run against: "" when the firmware behaved as the
// chip needs, else what went wrong.
using Check = std::function<std::string(sim::Machine &)>;

struct Outcomes {
    std::string asBuilt, changed;
};

// ---- whole runs

class FirmwareChange : public DriverTest {
protected:
    // A whole programming run of the firmware (no images) on a fresh
    // machine with the coherence check on, after change.
    static std::string wholeRun(const std::function<void(sim::Machine &)> &change)
    {
        sim::StandardMachine m;
        m.loadElf(FWPROG_ELF);
        m.setLogging(false);
        m.setCoherenceCheck(true);
        change(m);
        sim::Stop s = m.run();
        return s.kind == sim::Stop::Kind::End ? "" : s.message;
    }
    static Outcomes wholeRuns(const std::function<void(sim::Machine &)> &change)
    {
        return {wholeRun([](sim::Machine &) {}), wholeRun(change)};
    }
};

// Without the flush of the main buffer before a device-to-memory transfer, a
// dirty line of that buffer (one the processor just wrote, as a stack buffer
// is) would overwrite the data the engine wrote once evicted.
TEST_F(FirmwareChange, MainBufferNotFlushedBeforeARead)
{
    bringUp();
    attachBoard();
    const auto data = randomBytes(kMain, 4);
    ASSERT_EQ(int(call("TovuNonOS_NandProgram", {41, 0, 1, place(data.data(), kMain), 0, NAND_AREA_MAIN_ECC})), 0);
    const uint32_t buf = reserve(kMain);
    // the page read into a buffer the processor wrote: "" when it returns
    // with the page's data
    auto check = [&]() {
        call("memset", {buf, 0x5A, kMain});
        sim::CallResult r = m.call("TovuNonOS_NandRead", {41, 0, 1, buf, 0, NAND_AREA_MAIN_ECC});
        if (!r.returned())
            return r.stop.message;
        return int(r.r0) == 0 && m.read(buf, kMain) == data ? std::string() : "read " + std::to_string(int(r.r0));
    };
    EXPECT_EQ(check(), "");
    const auto calls = callsTo(m, "TovuRTSL_FioDmaSetupDev2MemDsm", "TovuRTSL_CacheFlushDataCacheRange");
    ASSERT_EQ(calls.size(), 2u) << "main, then spare";
    m.write32(calls[0], kNop);
    const std::string changed = check();
    EXPECT_NE(changed.find("the flash DMA writes main buffer"), std::string::npos) << changed;
    EXPECT_NE(changed.find("memset"), std::string::npos) << "the PC of the dirty write: " << changed;
}

// Without the timing registers loaded the controller would drive the bus at
// undefined timing: the first transfer stops the run.
TEST_F(FirmwareChange, TimingRegistersNeverLoaded)
{
    const Outcomes o = wholeRuns([](sim::Machine &m) {
        m.write32(function(m, "TovuCSL_NandSetTiming").address, 0xE12FFF1E); // bx lr
    });
    EXPECT_EQ(o.asBuilt, "");
    EXPECT_NE(o.changed.find("timing registers were never loaded"), std::string::npos) << o.changed;
    EXPECT_NE(o.changed.find("Timing0 never written"), std::string::npos) << o.changed;
}

// ---- calls out of order

// A processor write that an invalidate throws away before it was cleaned is
// lost: a later read sees the old bytes.
TEST_F(FirmwareChange, WritesInvalidatedBeforeTheirCleanAreReadBack)
{
    const uint32_t at = fioBuf + 0x40010, line = fioBuf + 0x40000;
    auto check = [&](const std::string &maintenance) {
        call("memset", {line, 0, 64});
        call("TovuRTSL_CacheCleanDataCacheRange", {line, 64});
        call("memset", {at, 0xAB, 4});
        call(maintenance, {line, 32});
        sim::CallResult r = m.call("strlen", {at});
        if (!r.returned())
            return r.stop.message;
        return r.r0 == 4 ? std::string() : "strlen gave " + std::to_string(r.r0);
    };
    EXPECT_EQ(check("TovuRTSL_CacheFlushDataCacheRange"), "");
    const std::string changed = check("TovuRTSL_CacheInvalidateDataCacheRange");
    EXPECT_NE(changed.find("invalidated without a clean, so the read sees the old bytes"), std::string::npos)
        << changed;
    EXPECT_NE(changed.find("strlen"), std::string::npos) << "the reading PC: " << changed;
    EXPECT_NE(changed.find("memset"), std::string::npos) << "the PC of the lost write: " << changed;
}

// The page layer's read waits for the flash DMA first; taken after the other
// three waits, the flash I/O latches take the report before the transfer
// ended: an uncorrectable page reads clean and its report lands on the next
// read, of a good page.
TEST_F(FirmwareChange, FlashDmaWaitTakenLastInTheReadPath)
{
    bringUp();
    attachBoard();
    const auto data = randomBytes(kMain, 3);
    const uint32_t pMain = place(data.data(), kMain), readBuf = reserve(kMain);
    ASSERT_EQ(int(call("TovuNonOS_NandProgram", {40, 0, 1, pMain, 0, NAND_AREA_MAIN_ECC})), 0);
    ASSERT_EQ(int(call("TovuNonOS_NandProgram", {40, 1, 1, pMain, 0, NAND_AREA_MAIN_ECC})), 0);

    // both page reads: "" when page 0's seven flipped bits give an error and
    // page 1 reads back clean
    auto check = [&]() {
        std::string error;
        EXPECT_TRUE(flash->faults.addLine("bit-errors block=40 page=0 sector=2 bits=7", &error)) << error;
        const int bad = int(call("TovuNonOS_NandRead", {40, 0, 1, readBuf, 0, NAND_AREA_MAIN_ECC}));
        const int good = int(call("TovuNonOS_NandRead", {40, 1, 1, readBuf, 0, NAND_AREA_MAIN_ECC}));
        std::string out;
        if (bad >= 0)
            out += "uncorrectable page read as " + std::to_string(bad) + "; ";
        if (good < 0)
            out += "good page read as " + std::to_string(good);
        return out;
    };
    EXPECT_EQ(check(), "");

    // The compiler repeats the sequence once per branch of the read; in
    // each, the four waits are consecutive calls. Move the flash DMA wait
    // to the last of the four.
    const char *built[4] = {"TovuRTSL_FDmaWaitInt", "TovuRTSL_FioWaitCmdInt", "TovuRTSL_FioWaitDmaInt",
                            "TovuRTSL_NandWaitInt"};
    const char *moved[4] = {built[1], built[2], built[3], built[0]};
    const auto groups = callsTo(m, "TovuNonOS_NandRead", built[0]);
    ASSERT_FALSE(groups.empty());
    for (uint32_t at : groups)
        for (int i = 0; i < 4; ++i) {
            const uint32_t site = at + 4 * i, insn = m.read32(site);
            ASSERT_TRUE(isBl(insn) && blTarget(site, insn) == function(m, built[i]).address)
                << "wait " << i << " of the group at 0x" << std::hex << at;
            m.write32(site, blTo(site, function(m, moved[i]).address));
        }
    const std::string changed = check();
    EXPECT_NE(changed.find("uncorrectable page read as 0"), std::string::npos) << changed;
    EXPECT_NE(changed.find("good page read as -1"), std::string::npos) << changed;
}

// New PLL coefficients without the WriteEnable pulses: the PLL keeps giving
// its old output, whatever its registers (and the firmware's getter) say.
TEST_F(FirmwareChange, PllCoefficientsWrittenWithoutWriteEnable)
{
    sim::Rct *rct = &m.rct();
    // the core clock step of the run, then the NAND clock the firmware
    // believes in against the one the hardware gives
    auto check = [&](uint32_t coreHz) {
        call("TovuRTSL_PllSetCoreClk", {coreHz});
        const double believed = m.read32(sym("TovuClkDomainCtrl") + kCorePllOut) / 2.0;
        const double given = rct->nandBusClockHz();
        return believed == given ? std::string()
                                 : "firmware counts on " + std::to_string(uint64_t(believed)) + " Hz, the bus runs at " +
                                       std::to_string(uint64_t(given)) + " Hz";
    };
    EXPECT_EQ(check(216000000), "");
    EXPECT_DOUBLE_EQ(rct->nandBusClockHz(), 216e6);

    // every "orr rN, rN, #1" of the register sequence sets a WriteEnable
    const sim::ElfSymbol &fn = function(m, "TovuCSL_PllSetRegsVal");
    unsigned patched = 0;
    for (uint32_t at = fn.address; at < fn.address + fn.size; at += 4) {
        const uint32_t insn = m.read32(at), rd = (insn >> 12) & 15, rn = (insn >> 16) & 15;
        if ((insn & 0xFFF00FFFu) == 0xE3800001u && rd == rn) {
            m.write32(at, 0xE1A00000u | rd << 12 | rn); // mov rN, rN
            ++patched;
        }
    }
    ASSERT_GT(patched, 0u);
    const std::string changed = check(108000000);
    EXPECT_EQ(changed, "firmware counts on 108000000 Hz, the bus runs at 216000000 Hz");
}

} // namespace
