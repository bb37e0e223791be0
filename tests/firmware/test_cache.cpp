// Data-cache maintenance and address translation inside the emulator: the
// CP15 operations and L2 controller writes each routine makes, in order,
// and the DMA coherence check that holds them against the flash DMA.
#include "FirmwareFixture.h"

#include "sim/Coherence.h"

#include <zlib.h>

namespace {

using fwtest::FirmwareTest;

// CP15 operations as the access log names them
constexpr uint32_t kDCIMVAC = 0x761, kDCISW = 0x762, kDCCMVAC = 0x7A1, kDCCIMVAC = 0x7E1, kDSB = 0x7A4;
// L2 controller registers
constexpr uint32_t kL2Control = 0x100, kL2Sync = 0x730, kL2InvPA = 0x770, kL2InvWay = 0x77C, kL2CleanPA = 0x7B0,
                   kL2CleanInvPA = 0x7F0, kL2Marker = 0xF00;

// One maintenance step: a CP15 operation with its operand, or an L2
// controller write with its value (block "L2CC").
struct Step {
    std::string block;
    uint32_t op;
    uint32_t value;
    bool operator==(const Step &o) const { return block == o.block && op == o.op && value == o.value; }
};

std::ostream &operator<<(std::ostream &os, const Step &s)
{
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s:%03X:%08X", s.block.c_str(), s.op, s.value);
    return os << buf;
}

// Scratch areas of the tests below, away from the fixture's own scratch use.
constexpr uint32_t kPageTable = 0x03F00000;    // 16 KiB, 16 KiB aligned
constexpr uint32_t kCodeArea = 0x03F08000;     // test routines
constexpr uint32_t kCounters = 0x03F10000;     // entry count, entry result, exit count
constexpr uint32_t kUserMap = 0x03F11000;      // user memory windows

class Cache : public FirmwareTest {
protected:
    std::vector<Step> steps() const
    {
        std::vector<Step> out;
        for (const sim::Access &a : m.accessLog()) {
            if (a.kind == sim::Access::Kind::Cache)
                out.push_back({"CP15", a.offset, a.value});
            else if (a.kind == sim::Access::Kind::Write && std::string(a.block) == "L2CC")
                out.push_back({"L2CC", a.offset, a.value});
        }
        return out;
    }

    static void addLines(std::vector<Step> &s, uint32_t op, uint32_t first, uint32_t last, const char *block = "CP15")
    {
        for (uint64_t a = first & ~31u; a <= last; a += 32)
            s.push_back({block, op, static_cast<uint32_t>(a)});
    }

    void l2On() { setReg(m.l2cc(), kL2Control, 1); }

    // An identity map of 1 MiB sections (DRAM normal and cacheable, the rest
    // device memory), then SCTLR M and C as asked.
    void setMmu(bool mmu, bool dcache)
    {
        std::vector<uint32_t> table(4096);
        for (uint32_t i = 0; i < 4096; i++)
            table[i] = (i << 20) | 0xC02 | (i < 64 ? 0xC : 0);
        m.write(kPageTable, table.data(), 4 * 4096);
        const uint32_t code[] = {
            0xee020f10, // mcr p15, 0, r0, c2, c0, 0   TTBR0
            0xe3a01000, // mov r1, #0
            0xee021f50, // mcr p15, 0, r1, c2, c0, 2   TTBCR
            0xe3e01000, // mvn r1, #0
            0xee031f10, // mcr p15, 0, r1, c3, c0, 0   DACR: manager
            0xee112f10, // mrc p15, 0, r2, c1, c0, 0
            0xe3c22005, // bic r2, r2, #5
            0xe1822003, // orr r2, r2, r3
            0xee012f10, // mcr p15, 0, r2, c1, c0, 0   SCTLR
            0xf57ff06f, // isb
            0xe12fff1e, // bx lr
        };
        m.write(kCodeArea, code, sizeof code);
        sim::CallResult r = m.callAddress(kCodeArea, false, {kPageTable, 0, 0, (mmu ? 1u : 0u) | (dcache ? 4u : 0u)});
        ASSERT_TRUE(r.returned()) << r.stop.message;
        m.clearLog();
    }

    // Critical-section callbacks that count their calls, leave a marker
    // write (0xE entry, 0xF exit) in the L2 controller's log, and return
    // what the test sets (entry only).
    void countingCallbacks(uint32_t entryResult = 0)
    {
        const uint32_t code[] = {
            // entry
            0xe3001000, 0xe34013f1, 0xe5912000, 0xe2822001, 0xe5812000, 0xe3023f00, 0xe34f3000, 0xe3a0200e,
            0xe5832000, 0xe5910004, 0xe12fff1e,
            // exit
            0xe3001000, 0xe34013f1, 0xe5912008, 0xe2822001, 0xe5812008, 0xe3023f00, 0xe34f3000, 0xe3a0200f,
            0xe5832000, 0xe3a00000, 0xe12fff1e,
        };
        const uint32_t entry = kCodeArea + 0x100, exit = entry + 11 * 4;
        m.write(entry, code, sizeof code);
        const uint32_t counters[3] = {0, entryResult, 0};
        m.write(kCounters, counters, sizeof counters);
        m.write32(m.symbol("_TovuRTSL_CacheEnterCriticalSectionCallBack"), entry);
        m.write32(m.symbol("_TovuRTSL_CacheExitCriticalSectionCallBack"), exit);
    }
    uint32_t entryCalls() { return m.read32(kCounters); }
    uint32_t exitCalls() { return m.read32(kCounters + 8); }

    // User memory windows: (virtual, physical, size, attribute) each.
    void userMap(const std::vector<std::array<uint32_t, 4>> &windows)
    {
        m.write(kUserMap, windows.data(), static_cast<uint32_t>(16 * windows.size()));
        uint32_t ctrl = m.symbol("TovuMmuUserCtrl");
        m.write32(ctrl + 4, kUserMap);
        m.write32(ctrl + 8, static_cast<uint32_t>(windows.size()));
    }

    int32_t l2Cacheable(uint32_t addr) { return static_cast<int32_t>(call("TovuRTSL_MmuIsL2Cacheable", {addr})); }
};

constexpr uint32_t kOuterCached = 0x008; // Cached, TEX 0

// ---- whole-cache invalidate

TEST_F(Cache, WholeInvalidateGoesOverEverySetAndWayThenOneBarrier)
{
    call("TovuRTSL_CacheInvalidateEntireDataCache");
    std::vector<Step> expected;
    for (uint32_t way = 0; way < 4; way++)
        for (uint32_t set = 0; set < 256; set++)
            expected.push_back({"CP15", kDCISW, way << 30 | set << 5});
    expected.push_back({"CP15", kDSB, 0});
    EXPECT_EQ(steps(), expected);
    // the L2 controller is only asked whether it is in use
    std::vector<sim::Access> l2 = accesses("L2CC");
    ASSERT_EQ(l2.size(), 1u);
    EXPECT_EQ(l2[0].kind, sim::Access::Kind::Read);
    EXPECT_EQ(l2[0].offset, kL2Control);
}

TEST_F(Cache, WholeInvalidateClearsTheL2ByWayFirstWhenItIsInUse)
{
    l2On();
    countingCallbacks();
    call("TovuRTSL_CacheInvalidateEntireDataCache");
    std::vector<Step> s = steps();
    ASSERT_EQ(s.size(), 4u + 1024 + 1);
    EXPECT_EQ(std::vector<Step>(s.begin(), s.begin() + 4),
              (std::vector<Step>{{"L2CC", kL2Marker, 0xE}, {"L2CC", kL2InvWay, 0xFFFF}, {"L2CC", kL2Sync, 1},
                                 {"L2CC", kL2Marker, 0xF}}));
    EXPECT_EQ(s[4], (Step{"CP15", kDCISW, 0}));
    EXPECT_EQ(s.back(), (Step{"CP15", kDSB, 0}));
    // the way register was read back until it showed 0, inside the section
    bool polled = false;
    for (const sim::Access &a : accesses("L2CC"))
        polled = polled || (a.kind == sim::Access::Kind::Read && a.offset == kL2InvWay && a.value == 0);
    EXPECT_TRUE(polled);
}

TEST_F(Cache, RefusedCriticalSectionSkipsOnlyTheL2Part)
{
    l2On();
    countingCallbacks(1);
    call("TovuRTSL_CacheInvalidateEntireDataCache");
    std::vector<Step> s = steps();
    ASSERT_EQ(s.size(), 1u + 1024 + 1);
    EXPECT_EQ(s[0], (Step{"L2CC", kL2Marker, 0xE}));
    EXPECT_EQ(exitCalls(), 0u);
}

// ---- range operations with the L2 cache not in use

struct RangeCase {
    uint32_t addr, size;
    size_t lines;
};

TEST_F(Cache, RangeOperationsCoverEveryTouchedLineThenOneBarrier)
{
    const std::pair<const char *, uint32_t> ops[] = {{"TovuRTSL_CacheInvalidateDataCacheRange", kDCIMVAC},
                                                     {"TovuRTSL_CacheCleanDataCacheRange", kDCCMVAC},
                                                     {"TovuRTSL_CacheFlushDataCacheRange", kDCCIMVAC}};
    const RangeCase cases[] = {
        {0x00101010, 0x20, 2},   // straddles two lines
        {0x00101000, 0x20, 1},   // exactly one line
        {0x00101000, 1, 1},
        {0x0010101F, 2, 2},
        {0x00200000, 10000, 313},
        {0x03FFFFE0, 0x20, 1},   // the last line of DRAM
        {0xFFFFFFE0, 0x20, 1},   // the last line of the address space ends the walk
    };
    for (const auto &[routine, op] : ops) {
        for (const RangeCase &c : cases) {
            m.clearLog();
            call(routine, {c.addr, c.size});
            std::vector<Step> expected;
            addLines(expected, op, c.addr, c.addr + (c.size - 1));
            expected.push_back({"CP15", kDSB, 0});
            ASSERT_EQ(expected.size(), c.lines + 1);
            EXPECT_EQ(steps(), expected) << routine << " " << std::hex << c.addr << "+" << c.size;
            EXPECT_EQ(accesses("L2CC").size(), 1u) << "one read of the L2 control register";
        }
        // nothing at all for an empty range
        m.clearLog();
        call(routine, {0x00101000, 0});
        EXPECT_TRUE(m.accessLog().empty()) << routine;
    }
}

// ---- range operations with the L2 cache in use

// Pieces never cross a 4 KiB page; with the MMU off no piece is L2
// cacheable, so each piece is its L1 lines and one barrier.
TEST_F(Cache, WithL2InUseRangesGoInPagePieces)
{
    l2On();
    call("TovuRTSL_CacheFlushDataCacheRange", {0x00100F00, 0x2100});
    std::vector<Step> expected;
    for (auto [first, last] : {std::pair{0x00100F00u, 0x00100FFFu}, {0x00101000u, 0x00101FFFu},
                               {0x00102000u, 0x00102FFFu}}) {
        addLines(expected, kDCCIMVAC, first, last);
        expected.push_back({"CP15", kDSB, 0});
    }
    EXPECT_EQ(steps(), expected);

    // one page only, and a range ending inside its second page
    m.clearLog();
    call("TovuRTSL_CacheCleanDataCacheRange", {0x00100F10, 0x40});
    expected.clear();
    addLines(expected, kDCCMVAC, 0x00100F10, 0x00100F4F);
    expected.push_back({"CP15", kDSB, 0});
    EXPECT_EQ(steps(), expected);

    m.clearLog();
    call("TovuRTSL_CacheInvalidateDataCacheRange", {0x00100FF0, 0x20});
    expected.clear();
    addLines(expected, kDCIMVAC, 0x00100FE0, 0x00100FFF);
    expected.push_back({"CP15", kDSB, 0});
    addLines(expected, kDCIMVAC, 0x00101000, 0x0010100F);
    expected.push_back({"CP15", kDSB, 0});
    EXPECT_EQ(steps(), expected);
}

// With the MMU and data cache on and an outer-cacheable user window, each
// piece also goes to the L2 by physical line address: invalidate L2 before
// L1, clean L1 before L2, flush cleans L1, cleans and invalidates L2, then
// cleans and invalidates L1.
TEST_F(Cache, L2CacheablePiecesReachTheL2InTheRightOrder)
{
    l2On();
    setMmu(true, true);
    countingCallbacks();
    const uint32_t virt = 0x02000000, phys = 0x12340000;
    userMap({{virt, phys, 0x00100000, kOuterCached}});

    auto l2Lines = [](std::vector<Step> &s, uint32_t reg, uint32_t first, uint32_t last) {
        s.push_back({"L2CC", kL2Marker, 0xE});
        for (uint32_t a = first, n = 0; a <= last; a += 32) {
            s.push_back({"L2CC", reg, a});
            if (++n % 16 == 0 || a + 32 > last) {
                s.push_back({"L2CC", kL2Marker, 0xF});
                s.push_back({"L2CC", kL2Marker, 0xE});
            }
        }
        s.push_back({"L2CC", kL2Sync, 1});
        s.push_back({"L2CC", kL2Marker, 0xF});
    };

    // flush of one line in the window's second page
    call("TovuRTSL_CacheFlushDataCacheRange", {virt + 0x1010, 8});
    std::vector<Step> expected;
    addLines(expected, kDCCMVAC, virt + 0x1000, virt + 0x1017);
    expected.push_back({"CP15", kDSB, 0});
    l2Lines(expected, kL2CleanInvPA, phys + 0x1000, phys + 0x1017);
    addLines(expected, kDCCIMVAC, virt + 0x1000, virt + 0x1017);
    expected.push_back({"CP15", kDSB, 0});
    EXPECT_EQ(steps(), expected);

    // invalidate of a whole page: 128 lines in 8 chunks of 16
    m.clearLog();
    m.write(kCounters, std::array<uint32_t, 3>{0, 0, 0}.data(), 12);
    call("TovuRTSL_CacheInvalidateDataCacheRange", {virt, 0x1000});
    expected.clear();
    l2Lines(expected, kL2InvPA, phys, phys + 0xFFF);
    addLines(expected, kDCIMVAC, virt, virt + 0xFFF);
    expected.push_back({"CP15", kDSB, 0});
    EXPECT_EQ(steps(), expected);
    EXPECT_EQ(entryCalls(), 9u);
    EXPECT_EQ(exitCalls(), 9u);

    // clean across a page boundary: two pieces, each L1 then L2
    m.clearLog();
    call("TovuRTSL_CacheCleanDataCacheRange", {virt + 0xFE0, 0x40});
    expected.clear();
    addLines(expected, kDCCMVAC, virt + 0xFE0, virt + 0xFFF);
    expected.push_back({"CP15", kDSB, 0});
    l2Lines(expected, kL2CleanPA, phys + 0xFE0, phys + 0xFFF);
    addLines(expected, kDCCMVAC, virt + 0x1000, virt + 0x101F);
    expected.push_back({"CP15", kDSB, 0});
    l2Lines(expected, kL2CleanPA, phys + 0x1000, phys + 0x101F);
    EXPECT_EQ(steps(), expected);
}

// A piece whose two ends translate through different windows, the end
// below the start: no line is written, but the sync and the exit still come.
TEST_F(Cache, L2StepWithEndBelowStartWritesOnlyTheSync)
{
    l2On();
    setMmu(true, true);
    countingCallbacks();
    userMap({{0x02000000, 0x30000000, 0x800, kOuterCached}, {0x02000800, 0x10000000, 0x800, kOuterCached}});
    call("TovuRTSL_CacheCleanDataCacheRange", {0x02000000, 0x1000});
    std::vector<Step> expected;
    addLines(expected, kDCCMVAC, 0x02000000, 0x02000FFF);
    expected.push_back({"CP15", kDSB, 0});
    expected.push_back({"L2CC", kL2Marker, 0xE});
    expected.push_back({"L2CC", kL2Sync, 1});
    expected.push_back({"L2CC", kL2Marker, 0xF});
    EXPECT_EQ(steps(), expected);
    EXPECT_EQ(entryCalls(), 1u);
    EXPECT_EQ(exitCalls(), 1u);
}

TEST_F(Cache, RefusedCriticalSectionLeavesTheL1PartOfAPiece)
{
    l2On();
    setMmu(true, true);
    countingCallbacks(1);
    userMap({{0x02000000, 0x02000000, 0x1000, kOuterCached}});
    call("TovuRTSL_CacheFlushDataCacheRange", {0x02000000, 0x40});
    std::vector<Step> expected;
    addLines(expected, kDCCMVAC, 0x02000000, 0x0200003F);
    expected.push_back({"CP15", kDSB, 0});
    expected.push_back({"L2CC", kL2Marker, 0xE});
    addLines(expected, kDCCIMVAC, 0x02000000, 0x0200003F);
    expected.push_back({"CP15", kDSB, 0});
    EXPECT_EQ(steps(), expected);
    EXPECT_EQ(exitCalls(), 0u);
}

// ---- translation and cacheability

TEST_F(Cache, TranslationThroughTheFixedWindowsThenTheUserMap)
{
    const std::pair<uint32_t, uint32_t> fixed[] = {
        {0x00100000, 0x00100000}, {0xE0000000, 0xE0000000}, {0xEF000000, 0xDFFE0000},
        {0xEF01FFFF, 0xDFFFFFFF}, {0xEF020000, 0xEF020000}, {0xE8000000, 0xE8000000},
        {0xE7FFFFFF, 0xE7FFFFFF}, {0xF00FFFFF, 0xF00FFFFF}, {0xF0100000, 0xF0100000},
    };
    for (auto [in, out] : fixed)
        EXPECT_EQ(call("TovuRTSL_MmuVirtToPhys", {in}), out) << std::hex << in;

    // user windows come after the fixed ones, in array order
    userMap({{0x02000000, 0x12000000, 0x1000, 0}, {0x02000000, 0x22000000, 0x2000, 0}, {0xEF000000, 0x5000, 0x100, 0}});
    const std::pair<uint32_t, uint32_t> user[] = {
        {0x02000000, 0x12000000}, {0x02000FFF, 0x12000FFF}, {0x02001000, 0x22001000},
        {0x02002000, 0x02002000}, {0xEF000010, 0xDFFE0010},
    };
    for (auto [in, out] : user)
        EXPECT_EQ(call("TovuRTSL_MmuVirtToPhys", {in}), out) << std::hex << in;

    // a map with no entries is no map
    m.write32(m.symbol("TovuMmuUserCtrl") + 8, 0);
    EXPECT_EQ(call("TovuRTSL_MmuVirtToPhys", {0x02000000}), 0x02000000u);
}

TEST_F(Cache, CacheabilityNeedsMmuDataCacheAndAnOuterCacheableWindow)
{
    userMap({
        {0x02000000, 0x02000000, 0x1000, 0x4008}, // TEX 4 with Cached: not outer-cacheable
        {0x02001000, 0x02001000, 0x1000, 0x5000}, // TEX 5 without Cached
        {0x02002000, 0x02002000, 0x1000, 0x0008}, // TEX 0 with Cached
        {0x02003000, 0x02003000, 0x1000, 0x6000}, // TEX 6
        {0x02004000, 0x02004000, 0x1000, 0x0004}, // buffered only
        {0x02000000, 0x02000000, 0x10000, 0x7000}, // covers all of the above, TEX 7
        {0x02020000, 0x02020000, 0x1000, 0x0611},
    });
    // the data cache or the MMU off: never cacheable
    setMmu(true, false);
    EXPECT_EQ(l2Cacheable(0x02002000), -1);
    setMmu(false, true);
    EXPECT_EQ(l2Cacheable(0x02002000), -1);

    setMmu(true, true);
    const std::pair<uint32_t, int32_t> cases[] = {
        {0x02000000, 0},  // the TEX 4 window passes, the later TEX 7 window answers
        {0x02001000, 0},  {0x02002000, 0},  {0x02003000, 0},  {0x02004000, 0},
        {0x0200F000, 0},  {0x02010000, -1}, // past every cacheable window
        {0x02020000, -1}, {0xE0000000, -1}, {0x00100000, -1},
    };
    for (auto [addr, want] : cases)
        EXPECT_EQ(l2Cacheable(addr), want) << std::hex << addr;

    // without the covering TEX 7 window the TEX 4 and buffered-only ones are not
    userMap({{0x02000000, 0x02000000, 0x1000, 0x4008}, {0x02004000, 0x02004000, 0x1000, 0x0004}});
    EXPECT_EQ(l2Cacheable(0x02000000), -1);
    EXPECT_EQ(l2Cacheable(0x02004000), -1);
}

// ---- the coherence check

class Coherence : public FirmwareTest {
protected:
    void SetUp() override
    {
        FirmwareTest::SetUp();
        m.setCoherenceCheck(true);
    }
    // Processor writes: a block copy into dst.
    void cpuFill(uint32_t dst, uint32_t len)
    {
        std::vector<uint8_t> src(len, 0x5A);
        uint32_t s = place(src.data(), len);
        call("TovuMemcpy_32to32", {dst, s, len});
    }
    // The violation the check reports for a DMA access, or "".
    std::string dmaError(void (sim::Machine::*access)(uint32_t, uint32_t, const std::string &), uint32_t addr,
                         uint32_t len, const std::string &what)
    {
        try {
            (m.*access)(addr, len, what);
        } catch (const sim::Error &e) {
            return e.what();
        }
        return {};
    }
    std::string dmaReadError(uint32_t addr, uint32_t len, const std::string &what)
    {
        return dmaError(&sim::Machine::dmaWillRead, addr, len, what);
    }
    std::string dmaWriteError(uint32_t addr, uint32_t len, const std::string &what)
    {
        return dmaError(&sim::Machine::dmaWillWrite, addr, len, what);
    }
    static std::string hex(uint32_t v)
    {
        char buf[16];
        std::snprintf(buf, sizeof buf, "0x%08x", v);
        return buf;
    }
};

TEST_F(Coherence, DmaReadOfALineWrittenAndNotCleanedIsAViolation)
{
    const uint32_t buf = reserve(128);
    cpuFill(buf, 64);
    std::string err = dmaReadError(buf, 64, "main buffer");
    EXPECT_NE(err.find("main buffer"), std::string::npos) << err;
    EXPECT_NE(err.find("line " + hex(buf)), std::string::npos) << err;
    EXPECT_NE(err.find("TovuMemcpy_32to32"), std::string::npos) << "the writing PC: " << err;

    // cleaning the first line only moves the complaint to the second
    call("TovuRTSL_CacheCleanDataCacheRange", {buf, 32});
    err = dmaReadError(buf, 64, "main buffer");
    EXPECT_NE(err.find("line " + hex(buf + 32)), std::string::npos) << err;

    // a range beyond what was written is not affected
    EXPECT_EQ(dmaReadError(buf + 64, 64, "spare buffer"), "");

    call("TovuRTSL_CacheCleanDataCacheRange", {buf + 32, 32});
    EXPECT_EQ(dmaReadError(buf, 64, "main buffer"), "");

    // a flush cleans too
    cpuFill(buf, 64);
    call("TovuRTSL_CacheFlushDataCacheRange", {buf, 64});
    EXPECT_EQ(dmaReadError(buf, 64, "main buffer"), "");
    // an invalidate instead of a clean drops the processor's data: the DMA
    // would read what memory held before
    cpuFill(buf, 64);
    call("TovuRTSL_CacheInvalidateDataCacheRange", {buf, 64});
    err = dmaReadError(buf, 64, "main buffer");
    EXPECT_NE(err.find("invalidated without a clean"), std::string::npos) << err;
    EXPECT_NE(err.find("TovuMemcpy_32to32"), std::string::npos) << "the PC of the lost write: " << err;
    // written again and cleaned, or replaced by the engine: nothing lost
    cpuFill(buf, 32);
    call("TovuRTSL_CacheCleanDataCacheRange", {buf, 32});
    m.dmaDidWrite(buf + 32, 32, "spare buffer");
    call("TovuRTSL_CacheInvalidateDataCacheRange", {buf + 32, 32});
    EXPECT_EQ(dmaReadError(buf, 64, "main buffer"), "");
}

TEST_F(Coherence, ProcessorReadOfDmaDataBeforeInvalidateIsAViolation)
{
    std::vector<uint8_t> data(64);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<uint8_t>(i * 7);
    const uint32_t buf = place(data.data(), data.size());
    m.dmaDidWrite(buf, 64, "spare buffer");

    sim::CallResult r = m.call("TovuUtility_Crc32", {buf, 64});
    ASSERT_EQ(r.stop.kind, sim::Stop::Kind::ModelError) << r.stop.message;
    EXPECT_NE(r.stop.message.find("spare buffer"), std::string::npos) << r.stop.message;
    EXPECT_NE(r.stop.message.find("line " + hex(buf)), std::string::npos) << r.stop.message;
    EXPECT_NE(r.stop.message.find("TovuUtility_Crc32"), std::string::npos) << "the reading PC: " << r.stop.message;
    EXPECT_EQ(r.stop.address, buf);

    // invalidating the first line lets the read get as far as the second
    call("TovuRTSL_CacheInvalidateDataCacheRange", {buf, 1});
    r = m.call("TovuUtility_Crc32", {buf, 64});
    ASSERT_EQ(r.stop.kind, sim::Stop::Kind::ModelError);
    EXPECT_NE(r.stop.message.find("line " + hex(buf + 32)), std::string::npos) << r.stop.message;

    call("TovuRTSL_CacheInvalidateDataCacheRange", {buf + 32, 32});
    EXPECT_EQ(call("TovuUtility_Crc32", {buf, 64}), static_cast<uint32_t>(crc32(0, data.data(), 64)));
}

// A dirty line goes back to memory whole when it is evicted, so the engine
// may not write into any line that holds processor writes not yet cleaned,
// even where those bytes lie outside its buffer.
TEST_F(Coherence, DmaWriteIntoALineWithDirtyBytesIsAViolation)
{
    const uint32_t buf = reserve(128);
    call("memset", {buf + 40, 0x11, 8}); // second line, beyond the first 40 bytes
    EXPECT_EQ(dmaWriteError(buf, 32, "main buffer"), "");
    std::string err = dmaWriteError(buf, 40, "main buffer");
    EXPECT_NE(err.find("writes main buffer"), std::string::npos) << err;
    EXPECT_NE(err.find("line " + hex(buf + 32)), std::string::npos) << err;
    EXPECT_NE(err.find("memset"), std::string::npos) << "the writing PC: " << err;

    call("TovuRTSL_CacheFlushDataCacheRange", {buf + 32, 32});
    EXPECT_EQ(dmaWriteError(buf, 64, "main buffer"), "");
    cpuFill(buf + 64, 32);
    call("TovuRTSL_CacheCleanDataCacheRange", {buf + 64, 32});
    EXPECT_EQ(dmaWriteError(buf + 64, 32, "spare buffer"), "") << "cleaned and kept valid";
}

TEST_F(Coherence, FlushAndWholeInvalidateCountAsInvalidates)
{
    const uint32_t buf = reserve(64);
    m.dmaDidWrite(buf, 64, "main buffer");
    call("TovuRTSL_CacheFlushDataCacheRange", {buf, 64});
    EXPECT_TRUE(m.call("TovuUtility_Crc32", {buf, 64}).returned());

    m.dmaDidWrite(buf, 64, "main buffer");
    call("TovuRTSL_CacheInvalidateEntireDataCache");
    EXPECT_TRUE(m.call("TovuUtility_Crc32", {buf, 64}).returned());
}

// Only the bytes the DMA moved count: data sharing a line with a buffer
// may be read and written around it.
TEST_F(Coherence, BytesOutsideTheBufferInTheSameLineAreFree)
{
    const uint32_t line = reserve(64);
    m.dmaDidWrite(line + 8, 16, "report word");
    EXPECT_TRUE(m.call("TovuUtility_Crc32", {line, 8}).returned());
    EXPECT_TRUE(m.call("TovuUtility_Crc32", {line + 24, 8}).returned());
    EXPECT_EQ(m.call("TovuUtility_Crc32", {line + 20, 8}).stop.kind, sim::Stop::Kind::ModelError);

    // the processor writes one word of a line (a handler table entry); the
    // DMA may read the rest of the line but not that word
    const uint32_t entry = m.symbol("TovuVIC_IsrTable") + 4 * 40;
    call("TovuRTSL_VicIsrHook", {40, 1, 0, m.symbol("GPIO_Group0Isr")});
    const uint32_t lineStart = entry & ~31u;
    if (entry != lineStart) {
        EXPECT_EQ(dmaReadError(lineStart, entry - lineStart, "descriptor"), "");
    }
    EXPECT_EQ(dmaReadError(entry + 4, lineStart + 32 - (entry + 4), "descriptor"), "");
    std::string err = dmaReadError(lineStart, 32, "descriptor");
    EXPECT_NE(err.find("TovuRTSL_VicIsrHook"), std::string::npos) << err;
}

TEST_F(Coherence, OffByDefault)
{
    sim::StandardMachine plain;
    plain.loadElf(FWPROG_ELF);
    plain.startSession();
    EXPECT_FALSE(plain.coherenceCheck());
    plain.dmaDidWrite(sim::kScratchBegin, 64, "main buffer");
    EXPECT_TRUE(plain.call("TovuUtility_Crc32", {sim::kScratchBegin, 64}).returned());
    EXPECT_NO_THROW(plain.dmaWillRead(plain.sessionSp() - 64, 64, "stack"));
}

} // namespace
