// Clocks inside the emulator: the frequency getters against register
// contents and against the clock controller model's own view, the PLL
// programming sequences write by write with their waits, the coefficient
// and fraction choices, and the clock set-up at the start of a run.
#include "FirmwareFixture.h"

#include "sim/devices/Rct.h"

#include <cmath>
#include <map>
#include <optional>
#include <unicorn/unicorn.h>

namespace {

using fwtest::FirmwareTest;

enum Pll : uint32_t { VOUT_LCD, SD, SENSOR, IDSP, DDRIO, CORE, AUDIO, HDMI, CORTEX, ENET };

// Register offsets of each PLL in the clock controller (0: none).
struct PllRegs {
    uint32_t ctrl, ctrl2, ctrl3, frac, pre, post;
};
const PllRegs kRegs[10] = {
    {0x0C0, 0x13C, 0x140, 0x0C4, 0x0C8, 0x0CC}, {0x4AC, 0x4B4, 0x4B8, 0x4B0, 0, 0},
    {0x024, 0x11C, 0x120, 0x028, 0x04C, 0x030}, {0x0E4, 0x108, 0x10C, 0x0E8, 0, 0x1F4},
    {0x0DC, 0x110, 0x114, 0x0E0, 0, 0},         {0x000, 0x100, 0x104, 0x004, 0, 0},
    {0x054, 0x124, 0x12C, 0x058, 0x060, 0x05C}, {0x164, 0x150, 0x154, 0x168, 0x170, 0},
    {0x264, 0x26C, 0x270, 0x268, 0, 0},         {0x520, 0x528, 0x52C, 0x524, 0, 0x534},
};

// control word
constexpr uint32_t kWriteEnable = 1, kBypass = 1 << 2, kFractional = 1 << 3, kReset = 1 << 4, kPowerDown = 1 << 5,
                   kForceLock = 1 << 20;
constexpr uint32_t ctrlWord(uint32_t intProg, uint32_t sout, uint32_t sdiv = 0)
{
    return intProg << 24 | sout << 16 | sdiv << 12;
}
constexpr uint32_t kCtrl3Integer = 0x00068300, kCtrl3Fractional = 0x00069300;
constexpr uint32_t kCtrl2 = 0x3F770000, kCtrl2Hdmi = 0x3F710000;

// clock-domain record
constexpr uint32_t kClkRef = 0, kPllRef = 4, kPllOut = 44, kExtClk = 84, kVco = 124;
constexpr uint32_t kExtAudioFreq = kExtClk + 8, kExtVaSrc = kExtClk + 20;

// One step of a programming sequence: a register write, or a busy-wait of
// the given count (the counter's start value).
struct Event {
    bool wait;
    uint32_t offset;
    uint32_t value;
    bool operator==(const Event &o) const { return wait == o.wait && offset == o.offset && value == o.value; }
};
std::ostream &operator<<(std::ostream &os, const Event &e)
{
    char buf[48];
    if (e.wait)
        std::snprintf(buf, sizeof buf, "wait(%u)", e.value);
    else
        std::snprintf(buf, sizeof buf, "[0x%03X]=0x%08X", e.offset, e.value);
    return os << buf;
}
Event W(uint32_t off, uint32_t v) { return {false, off, v}; }
Event Wait(uint32_t n) { return {true, 0, n}; }

class Clocks : public FirmwareTest {
protected:
    sim::Rct &rct() { return m.rct(); }

    uint32_t rec(uint32_t off) { return read32("TovuClkDomainCtrl", off); }
    void setRec(uint32_t off, uint32_t v) { m.write32(m.symbol("TovuClkDomainCtrl") + off, v); }
    float vco(uint32_t pll)
    {
        uint32_t bits = rec(kVco + 4 * pll);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    void setVco(uint32_t pll, float f)
    {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        setRec(kVco + 4 * pll, bits);
    }
    void setPll(uint32_t pll, uint32_t ctrl, uint32_t frac = 0, uint32_t pre = 0, uint32_t post = 0)
    {
        // as the boot stages leave it: each register written and taken on
        // its WriteEnable pulse
        const PllRegs &r = kRegs[pll];
        setReg(m.rct(), r.frac, frac);
        const uint32_t scalers[2][2] = {{r.pre, pre << 4}, {r.post, post << 4}};
        for (const auto &[offset, value] : scalers)
            if (offset)
                for (uint32_t we : {0u, 1u, 0u})
                    setReg(m.rct(), offset, value | we);
        for (uint32_t we : {0u, 1u, 0u})
            setReg(m.rct(), r.ctrl, ctrl | we);
    }

    // Calls a routine with every busy-wait of the PLL programming replaced by
    // a record of its count, and returns the clock controller writes and the
    // waits in the order they happened.
    std::vector<Event> program(const std::string &routine, const std::vector<uint32_t> &args)
    {
        const uint32_t delay = m.symbol("PllDelay");
        m.clearLog();
        m.setReg(UC_ARM_REG_CPSR, 0xD3);
        for (int i = 0; i < 4; i++)
            m.setReg(UC_ARM_REG_R0 + i, i < static_cast<int>(args.size()) ? args[i] : 0);
        m.setReg(UC_ARM_REG_SP, m.sessionSp());
        m.setReg(UC_ARM_REG_LR, sim::kCallSentinel);
        m.setPc(m.symbol(routine));
        std::vector<std::pair<size_t, uint32_t>> waits;
        for (;;) {
            sim::Stop s = m.run({sim::kCallSentinel, delay});
            if (s.kind == sim::Stop::Kind::Exit && s.address == delay) {
                waits.push_back({m.accessLog().size(), m.reg(UC_ARM_REG_R0)});
                m.setPc(m.reg(UC_ARM_REG_LR)); // the wait itself is skipped
                continue;
            }
            EXPECT_TRUE(s.kind == sim::Stop::Kind::Exit && s.address == sim::kCallSentinel) << s.message;
            break;
        }
        std::vector<Event> out;
        size_t w = 0;
        const std::vector<sim::Access> &log = m.accessLog();
        for (size_t i = 0; i <= log.size(); i++) {
            for (; w < waits.size() && waits[w].first == i; w++)
                out.push_back(Wait(waits[w].second));
            if (i < log.size() && log[i].kind == sim::Access::Kind::Write && std::string(log[i].block) == "RCT")
                out.push_back(W(log[i].offset, log[i].value));
        }
        return out;
    }

    // The programming sequence of one PLL, step by step: control 3 and 2
    // opened, the power-up reset when the PLL was powered down, the
    // fraction, the scaler pulses, the write-enable pulse, control 3 and 2
    // closed, the reset pulse (not the processor PLL), the clamp released,
    // eight write-enable pulses, control 2 and 3 again, the settling wait
    // (not HDMI).
    static std::vector<Event> sequence(uint32_t pll, bool wasPoweredDown, uint32_t ctrl, uint32_t ctrl2,
                                       uint32_t ctrl3, uint32_t frac, uint32_t pre = 0, uint32_t post = 0)
    {
        const PllRegs &r = kRegs[pll];
        std::vector<Event> s;
        uint32_t c3 = ctrl3 | 1 << 3 | 1 << 20, c2 = (ctrl2 & ~0xFFFFu) | 0x10;
        s.push_back(W(r.ctrl3, c3));
        s.push_back(W(r.ctrl2, c2));
        if (wasPoweredDown) {
            ctrl &= ~(kPowerDown | kReset);
            s.insert(s.end(), {W(r.ctrl, ctrl), Wait(4095), W(r.ctrl, ctrl | kReset), Wait(4095), W(r.ctrl, ctrl)});
        }
        s.push_back(W(r.frac, frac));
        if ((ctrl & kFractional) && frac == 0)
            ctrl &= ~kFractional;
        for (auto [reg, image] : {std::pair{r.pre, pre << 4}, {r.post, post << 4}})
            if (reg)
                s.insert(s.end(), {W(reg, image), Wait(4095), W(reg, image | 1), Wait(4095), W(reg, image)});
        s.push_back(W(r.ctrl, ctrl));
        if (wasPoweredDown)
            s.push_back(Wait(4095));
        s.push_back(W(r.ctrl, ctrl | kWriteEnable));
        if (wasPoweredDown)
            s.push_back(Wait(4095));
        s.push_back(W(r.ctrl, ctrl));
        c3 &= ~(1u << 20);
        c2 &= ~0xFFFFu;
        s.push_back(W(r.ctrl3, c3));
        s.push_back(W(r.ctrl2, c2));
        if (pll != CORTEX)
            s.insert(s.end(), {W(r.ctrl, ctrl), W(r.ctrl, ctrl | kReset), W(r.ctrl, ctrl)});
        c3 &= ~(3u << 3);
        s.push_back(W(r.ctrl3, c3));
        for (int i = 0; i < 8; i++)
            s.insert(s.end(), {W(r.ctrl, ctrl), W(r.ctrl, ctrl | kWriteEnable), W(r.ctrl, ctrl)});
        s.push_back(W(r.ctrl2, c2));
        s.push_back(W(r.ctrl3, c3));
        if (pll != HDMI)
            s.push_back(Wait(40000));
        return s;
    }

    // The firmware's getter result against the controller model's view.
    void expectModelAgrees(uint32_t pll, uint32_t firmwareHz)
    {
        double model = rct().pllOutputHz(static_cast<sim::Rct::Pll>(pll));
        EXPECT_LE(std::fabs(model - firmwareHz), 0.5 + 1e-6) << "PLL " << pll << ": model " << model;
    }
};

// ---- getters

struct GetterCase {
    const char *name;
    const char *getter;
    uint32_t pll;
    uint32_t ctrl, frac, pre, post;
    uint32_t hz;
    double vcoHz; // NaN: the oscillator entry stays as it was
};

const GetterCase kGetters[] = {
    {"core", "PLL_GetCoreClkFreq", CORE, ctrlWord(17, 0), 0, 0, 0, 432000000, 432e6},
    {"idsp", "PLL_GetIdspClkFreq", IDSP, ctrlWord(32, 2), 0, 0, 0, 264000000, 792e6},
    {"audio_fractional", "PLL_GetAudioClkFreq", AUDIO, ctrlWord(27, 4) | kFractional, 0x28F5BB91, 0, 10, 12288000,
     675840000.0},
    {"sensor_negative_fraction", "PLL_GetSensorClkFreq", SENSOR, ctrlWord(30, 4) | kFractional, 0xF0000000, 0, 3,
     37125000, 742.5e6},
    {"fraction_ignored_in_integer_mode", "PLL_GetCoreClkFreq", CORE, ctrlWord(17, 0), 0x40000000, 0, 0, 432000000,
     432e6},
    {"half_rounds_up", "PLL_GetSensorClkFreq", SENSOR, ctrlWord(0, 1) | kFractional, 0x00800000, 0, 0, 12023438,
     24046875.0},
    {"sdiv_and_postscaler", "PLL_GetEnetClkFreq", ENET, ctrlWord(9, 0, 1), 0, 0, 1, 240000000, 480e6},
    {"prescaler", "PLL_GetVoutLcdClkFreq", VOUT_LCD, ctrlWord(49, 1), 0, 1, 0, 300000000, 600e6},
    {"sd", "PLL_GetSdClkFreq", SD, ctrlWord(15, 0), 0, 0, 0, 384000000, 384e6},
    {"ddrio", "PLL_GetDdrioClkFreq", DDRIO, ctrlWord(32, 1), 0, 0, 0, 396000000, 792e6},
    {"hdmi", "PLL_GetHdmiClkFreq", HDMI, ctrlWord(32, 0), 0, 0, 0, 792000000, 792e6},
    {"cortex", "PLL_GetCortexClkFreq", CORTEX, ctrlWord(20, 0), 0, 0, 0, 504000000, 504e6},
    {"power_down", "PLL_GetCoreClkFreq", CORE, ctrlWord(17, 0) | kPowerDown, 0, 0, 0, 0, NAN},
    {"in_reset", "PLL_GetIdspClkFreq", IDSP, ctrlWord(32, 2) | kReset, 0, 0, 0, 0, NAN},
};

std::ostream &operator<<(std::ostream &os, const GetterCase &c)
{
    return os << c.name;
}

class Getter : public Clocks, public ::testing::WithParamInterface<GetterCase> {};

TEST_P(Getter, ComputesFromTheRegistersAndCachesTheResult)
{
    const GetterCase &c = GetParam();
    setPll(c.pll, c.ctrl, c.frac, c.pre, c.post);
    setVco(c.pll, 123.0f);
    EXPECT_EQ(call(c.getter), c.hz);
    EXPECT_EQ(rec(kPllOut + 4 * c.pll), c.hz) << "slot";
    if (std::isnan(c.vcoHz))
        EXPECT_EQ(vco(c.pll), 123.0f) << "the oscillator entry stays";
    else
        EXPECT_EQ(vco(c.pll), static_cast<float>(c.vcoHz));
    expectModelAgrees(c.pll, c.hz);
}

INSTANTIATE_TEST_SUITE_P(Pll, Getter, ::testing::ValuesIn(kGetters),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Clocks, BypassedPllReadsAsItsReference)
{
    setPll(CORE, ctrlWord(17, 0) | kBypass);
    setRec(kPllRef + 4 * CORE, 25000000);
    setVco(CORE, 7.0f);
    EXPECT_EQ(call("PLL_GetCoreClkFreq"), 25000000u);
    EXPECT_EQ(vco(CORE), 7.0f);
    rct().setReferenceHz(25e6);
    expectModelAgrees(CORE, 25000000);
}

TEST_F(Clocks, ProcessorClockSetsBothDelayCalibrations)
{
    setPll(CORTEX, ctrlWord(20, 0));
    call("PLL_GetCortexClkFreq");
    EXPECT_EQ(read32("RtcDelayMS"), 504000u);
    EXPECT_EQ(read32("PwcDelayMS"), 504000u);

    // a processor clock below 1 kHz gives 0 cycles per millisecond
    setPll(CORTEX, kBypass);
    setRec(kPllRef + 4 * CORTEX, 999);
    EXPECT_EQ(call("PLL_GetCortexClkFreq"), 999u);
    EXPECT_EQ(read32("RtcDelayMS"), 0u);
    EXPECT_EQ(read32("PwcDelayMS"), 0u);
}

// The TV clock borrows the HDMI slot: within one refresh the LCD getter
// (with the common video-out clock) takes the TV clock from it, and the
// HDMI getter then puts the full HDMI output there, from the main reference.
TEST_F(Clocks, TvAndHdmiShareOneSlotDuringARefresh)
{
    setPll(HDMI, ctrlWord(32, 0)); // x33
    setReg(m.rct(), 0x1D4, 1);       // LCD uses the TV clock
    setReg(m.rct(), 0x0AC, 1);       // HDMI reference: an external source
    setReg(m.rct(), 0x0B8, 2);       // ... number 2
    setRec(kExtVaSrc + 4 * 2, 27000000);
    call("TovuRTSL_PllSetClkRef", {24000000});

    EXPECT_EQ(rec(kPllOut + 4 * VOUT_LCD), 89100000u) << "27 MHz x 33 / 10";
    EXPECT_EQ(rec(kPllOut + 4 * HDMI), 792000000u) << "24 MHz x 33";
    EXPECT_EQ(rec(kPllRef + 4 * HDMI), 24000000u);

    // the model: the HDMI PLL itself runs from the selected source
    rct().setExternalSourceHz(2, 27e6);
    EXPECT_DOUBLE_EQ(rct().pllOutputHz(sim::Rct::kHdmi), 891e6);
    EXPECT_EQ(call("PLL_GetVoutTvClkFreq"), 89100000u);
}

TEST_F(Clocks, ReferenceSelectionsPickExternalSources)
{
    // audio from external source 3; a source never supplied reads as 0 Hz
    setPll(AUDIO, ctrlWord(31, 1));
    setReg(m.rct(), 0x0A4, 1);
    setReg(m.rct(), 0x0B4, 3);
    EXPECT_EQ(call("PLL_GetAudioClkFreq"), 0u);
    EXPECT_EQ(rec(kPllRef + 4 * AUDIO), 0u);
    setRec(kExtVaSrc + 4 * 3, 12000000);
    EXPECT_EQ(call("PLL_GetAudioClkFreq"), 192000000u);
    EXPECT_EQ(rec(kPllRef + 4 * AUDIO), 12000000u);
    rct().setExternalSourceHz(3, 12e6);
    expectModelAgrees(AUDIO, 192000000);

    // an external audio clock replaces whatever the PLL gives
    setReg(m.rct(), 0x0A8, 1);
    setRec(kExtAudioFreq, 11289600);
    EXPECT_EQ(call("PLL_GetAudioClkFreq"), 11289600u);
    EXPECT_EQ(rec(kPllOut + 4 * AUDIO), 11289600u);

    // the LCD PLL with its own selection, when not on the common clock
    setPll(VOUT_LCD, ctrlWord(9, 0));
    setReg(m.rct(), 0x0D8, 1);
    setReg(m.rct(), 0x0D0, 1);
    setRec(kExtVaSrc + 4 * 1, 27000000);
    EXPECT_EQ(call("PLL_GetVoutLcdClkFreq"), 270000000u);
    setReg(m.rct(), 0x0D8, 0);
    EXPECT_EQ(call("PLL_GetVoutLcdClkFreq"), 240000000u);
}

TEST_F(Clocks, SetClkRefRewritesReferencesOnlyWhenTheyChange)
{
    setPll(CORE, ctrlWord(17, 0));
    setRec(kPllRef + 4 * SD, 1234);
    call("TovuRTSL_PllSetClkRef", {24000000});
    EXPECT_EQ(rec(kPllRef + 4 * SD), 1234u) << "unchanged reference: entries kept";
    EXPECT_EQ(rec(kPllOut + 4 * CORE), 432000000u) << "but the refresh ran";

    call("TovuRTSL_PllSetClkRef", {27000000});
    EXPECT_EQ(rec(kClkRef), 27000000u);
    for (uint32_t p = 0; p < 10; p++)
        EXPECT_EQ(rec(kPllRef + 4 * p), 27000000u) << "PLL " << p;
    EXPECT_EQ(rec(kPllOut + 4 * CORE), 486000000u);
}

// ---- initialisation

TEST_F(Clocks, InitSetsFractionalModeByReadModifyWriteAndTakesTheTable)
{
    const uint32_t order[10] = {CORTEX, CORE, DDRIO, IDSP, SD, AUDIO, ENET, SENSOR, HDMI, VOUT_LCD};
    for (int i = 0; i < 10; i++)
        setReg(m.rct(), kRegs[order[i]].ctrl, i < 5 ? 0xFFFFFFFF : 0x12345670);
    // external clock table: 10 words
    uint32_t table[10] = {1, 2, 11289600, 4, 5, 6, 7, 8, 9, 10};
    uint32_t addr = place(table, sizeof table);

    m.clearLog();
    std::vector<Event> writes = program("TovuRTSL_PllInit", {24000000, addr});
    std::vector<Event> expected;
    for (int i = 0; i < 10; i++) {
        uint32_t p = order[i];
        expected.push_back(W(kRegs[p].ctrl, i < 5 ? 0xFFFFFFF7 : 0x12345678));
    }
    EXPECT_EQ(writes, expected) << "fractional mode only, no pulse, nothing else written";
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(rec(kExtClk + 4 * i), table[i]);

    // without a table the record keeps what it has
    setRec(kExtAudioFreq, 77);
    call("TovuRTSL_PllInit", {24000000, 0});
    EXPECT_EQ(rec(kExtAudioFreq), 77u);
}

// ---- programming sequences

TEST_F(Clocks, CoreCallWritesTheDocumentedSequence)
{
    const std::vector<Event> documented = [] {
        std::vector<Event> s = {W(0x104, 0x00168308), W(0x100, 0x3F770010), W(0x004, 0),
                                W(0x000, 0x11100000), W(0x000, 0x11100001), W(0x000, 0x11100000),
                                W(0x104, 0x00068308), W(0x100, 0x3F770000), W(0x000, 0x11100000),
                                W(0x000, 0x11100010), W(0x000, 0x11100000), W(0x104, 0x00068300)};
        for (int i = 0; i < 8; i++)
            s.insert(s.end(), {W(0x000, 0x11100000), W(0x000, 0x11100001), W(0x000, 0x11100000)});
        s.insert(s.end(), {W(0x100, 0x3F770000), W(0x104, 0x00068300), Wait(40000)});
        return s;
    }();
    EXPECT_EQ(program("TovuRTSL_PllSetCoreClk", {216000000}), documented);
    EXPECT_EQ(documented, sequence(CORE, false, 0x11100000, kCtrl2, kCtrl3Integer, 0)) << "the step list agrees";
    EXPECT_EQ(rec(kPllOut + 4 * CORE), 432000000u);
    EXPECT_DOUBLE_EQ(rct().coreClockHz(), 216e6);
}

TEST_F(Clocks, CoreCallFromPowerDownAddsTheResetAndShortWaits)
{
    setPll(CORE, kPowerDown);
    EXPECT_EQ(program("TovuRTSL_PllSetCoreClk", {216000000}),
              sequence(CORE, true, 0x11100000, kCtrl2, kCtrl3Integer, 0));
    EXPECT_EQ(rec(kPllOut + 4 * CORE), 432000000u);
}

TEST_F(Clocks, ImageProcessorCallPulsesItsPostScaler)
{
    std::vector<Event> s = program("TovuRTSL_PllSetIdspClk", {264000000});
    EXPECT_EQ(s, sequence(IDSP, false, ctrlWord(32, 2) | kForceLock, kCtrl2, kCtrl3Integer, 0, 0, 0));
    EXPECT_EQ(rec(kPllOut + 4 * IDSP), 264000000u);
    EXPECT_EQ(reg(m.rct(), 0x1F4) >> 4 & 15, 0u);
}

TEST_F(Clocks, ProcessorCallHasNoResetPulse)
{
    std::vector<Event> s = program("TovuRTSL_PllSetCortexClk", {504000000});
    EXPECT_EQ(s, sequence(CORTEX, false, ctrlWord(20, 0) | kForceLock, kCtrl2, kCtrl3Integer, 0));
    for (const Event &e : s)
        EXPECT_FALSE(!e.wait && e.offset == 0x264 && (e.value & kReset)) << "no ForcePllReset on the processor PLL";
    EXPECT_EQ(rec(kPllOut + 4 * CORTEX), 504000000u);
    EXPECT_EQ(read32("RtcDelayMS"), 504000u);
}

TEST_F(Clocks, HdmiHasNoSettlingWaitAndPulsesItsPreScaler)
{
    call("TovuRTSL_PllInit", {24000000, 0});
    std::vector<Event> s = program("TovuRTSL_PllSetFreq", {HDMI, 900000000});
    EXPECT_EQ(s, sequence(HDMI, false, ctrlWord(37, 0) | kForceLock | kFractional, kCtrl2Hdmi, kCtrl3Fractional,
                          0x80000000));
}

TEST_F(Clocks, ZeroPowersDownAndClearsTheEntries)
{
    setPll(CORE, 0x11100000);
    setRec(kPllOut + 4 * CORE, 432000000);
    setVco(CORE, 432e6f);
    EXPECT_EQ(program("TovuRTSL_PllSetFreq", {CORE, 0}), (std::vector<Event>{W(0x000, 0x11100020)}));
    EXPECT_EQ(rec(kPllOut + 4 * CORE), 0u);
    EXPECT_EQ(vco(CORE), 0.0f);
    EXPECT_EQ(rct().coreClockHz(), 0.0);
}

TEST_F(Clocks, RequestWithinTwoHertzOfTheCacheTouchesNothing)
{
    setRec(kPllOut + 4 * CORE, 432000001);
    m.clearLog();
    EXPECT_EQ(call("TovuRTSL_PllSetFreq", {CORE, 432000000}), 0u);
    EXPECT_TRUE(m.accessLog().empty());
    // exactly 2 Hz away is programmed
    setRec(kPllOut + 4 * CORE, 432000002);
    call("TovuRTSL_PllSetFreq", {CORE, 432000000});
    EXPECT_FALSE(writes("RCT").empty());
}

// ---- coefficients, fractions and dividers

struct CoeffCase {
    const char *name;
    const char *routine;
    std::vector<uint32_t> args;
    uint32_t pll;
    uint32_t intProg, sout, post;
    uint32_t fraction, ctrl3;
    bool fractionalMode;  // left in the control register
    uint32_t hz;          // what the getter reports afterwards
};

const CoeffCase kCoeffs[] = {
    {"core_limited_to_396MHz", "TovuRTSL_PllSetCoreClk", {500000000}, CORE, 32, 0, 0, 0, kCtrl3Integer, false,
     792000000},
    {"cortex_limited_to_800MHz", "TovuRTSL_PllSetCortexClk", {900000000}, CORTEX, 32, 0, 0, 0x55555555,
     kCtrl3Integer, false, 792000000},
    {"idsp_rounds_up", "TovuRTSL_PllSetFreq", {IDSP, 250000000}, IDSP, 31, 2, 0, 0x40000000, kCtrl3Integer, false,
     256000000},
    {"ddrio_keeps_nearest", "TovuRTSL_PllSetFreq", {DDRIO, 250000000}, DDRIO, 30, 2, 0, 0x40000000, kCtrl3Integer,
     false, 248000000},
    {"idsp_round_up_past_800MHz", "TovuRTSL_PllSetFreq", {IDSP, 266000000}, IDSP, 33, 2, 0, 0x40000000,
     kCtrl3Integer, false, 272000000},
    {"audio_fractional", "TovuRTSL_PllSetFreq", {AUDIO, 12288000}, AUDIO, 27, 4, 10, 0x28F5BB91, kCtrl3Fractional,
     true, 12288000},
    {"sensor_exact_leaves_fractional_mode", "TovuRTSL_PllSetFreq", {SENSOR, 48000000}, SENSOR, 29, 4, 2, 0,
     kCtrl3Fractional, false, 48000000},
    {"hdmi_above_threshold", "TovuRTSL_PllSetFreq", {HDMI, 900000000}, HDMI, 37, 0, 0, 0x80000000, kCtrl3Fractional,
     true, 900000000},
    {"enet_post_divider_1", "TovuRTSL_PllSetFreq", {ENET, 125000000}, ENET, 30, 5, 0, 0x40000000, kCtrl3Fractional,
     true, 125000000},
    {"enet_post_divider_2", "TovuRTSL_PllSetFreq", {ENET, 124999999}, ENET, 30, 2, 1, 0x3FFFFBCE, kCtrl3Fractional,
     true, 124999999},
    {"enet_post_divider_16", "TovuRTSL_PllSetFreq", {ENET, 7812500}, ENET, 30, 5, 15, 0x40000000, kCtrl3Fractional,
     true, 7812500},
    // e capped at 16; 800 MHz / 16 MHz - 1 = 49 wraps Sout to 1
    {"enet_post_divider_capped", "TovuRTSL_PllSetFreq", {ENET, 1000000}, ENET, 0, 1, 15, 0x55555555,
     kCtrl3Fractional, true, 1000000},
};

std::ostream &operator<<(std::ostream &os, const CoeffCase &c)
{
    return os << c.name;
}

class Coefficients : public Clocks, public ::testing::WithParamInterface<CoeffCase> {};

TEST_P(Coefficients, ProgramsMultiplierDividersAndFraction)
{
    const CoeffCase &c = GetParam();
    call("TovuRTSL_PllInit", {24000000, 0}); // fractional modes as the run has them
    EXPECT_EQ(call(c.routine, c.args), 0u);
    const PllRegs &r = kRegs[c.pll];
    uint32_t ctrl = reg(m.rct(), r.ctrl);
    EXPECT_EQ(ctrl >> 24 & 0x7F, c.intProg) << "IntProg";
    EXPECT_EQ(ctrl >> 16 & 0xF, c.sout) << "Sout";
    EXPECT_EQ(ctrl >> 12 & 0xF, 0u) << "Sdiv";
    EXPECT_EQ((ctrl & kFractional) != 0, c.fractionalMode);
    EXPECT_EQ(ctrl & (kPowerDown | kReset | kWriteEnable), 0u);
    EXPECT_NE(ctrl & kForceLock, 0u);
    EXPECT_EQ(reg(m.rct(), r.frac), c.fraction) << "fraction";
    EXPECT_EQ(reg(m.rct(), r.ctrl3), c.ctrl3);
    if (r.post) {
        EXPECT_EQ(reg(m.rct(), r.post) >> 4 & 15, c.post) << "post-scaler";
    }
    // what the PLL gives now, by the firmware's getter and by the model
    std::string getter = std::string("PLL_Get") +
                         (c.pll == CORE ? "Core" : c.pll == CORTEX ? "Cortex" : c.pll == IDSP ? "Idsp"
                          : c.pll == DDRIO ? "Ddrio" : c.pll == AUDIO ? "Audio" : c.pll == SENSOR ? "Sensor"
                          : c.pll == HDMI ? "Hdmi" : "Enet") + "ClkFreq";
    EXPECT_EQ(call(getter), c.hz);
    expectModelAgrees(c.pll, c.hz);
}

INSTANTIATE_TEST_SUITE_P(Requests, Coefficients, ::testing::ValuesIn(kCoeffs),
                         [](const auto &info) { return std::string(info.param.name); });

// ceil(125 MHz / f) in 32 bits wraps to 0 for f above 2^32 - 125 MHz, which
// would ask the coefficient search for 0 Hz and divide by it: the divider is
// 1 there, as for every request of 125 MHz or more.
TEST_F(Clocks, RequestNearFourGigahertzKeepsPostDividerOne)
{
    call("TovuRTSL_PllInit", {24000000, 0});
    EXPECT_EQ(call("TovuRTSL_PllSetFreq", {ENET, 4200000000u}), 0u);
    const PllRegs &r = kRegs[ENET];
    EXPECT_EQ(reg(m.rct(), r.ctrl) & kPowerDown, 0u);
    EXPECT_EQ(reg(m.rct(), r.post) >> 4 & 15, 0u) << "post-scaler";
    uint32_t hz = call("PLL_GetEnetClkFreq");
    EXPECT_NE(hz, 0u);
    expectModelAgrees(ENET, hz);
}

// A PLL left in integer mode by an exact fractional request is integer the
// next time: control 3 of integer mode.
TEST_F(Clocks, ExactFractionalRequestLeavesThePllInIntegerMode)
{
    call("TovuRTSL_PllInit", {24000000, 0});
    call("TovuRTSL_PllSetFreq", {SENSOR, 48000000});
    call("TovuRTSL_PllSetFreq", {SENSOR, 50000000});
    EXPECT_EQ(reg(m.rct(), kRegs[SENSOR].ctrl3), kCtrl3Integer);
}

TEST_F(Clocks, BypassIsLeftAsRead)
{
    setPll(CORE, kBypass);
    call("TovuRTSL_PllSetCoreClk", {216000000});
    uint32_t ctrl = reg(m.rct(), 0x000);
    EXPECT_NE(ctrl & kBypass, 0u);
    EXPECT_EQ(ctrl >> 24 & 0x7F, 17u) << "the new multiplier is written all the same";
    EXPECT_EQ(rec(kPllOut + 4 * CORE), 24000000u) << "the getter reports the reference";
}

TEST_F(Clocks, CoefficientRoutinesAlone)
{
    // record: Ratio (double) then IntProg 0-6, Sdiv 7-10, Sout 11-14
    const uint32_t out = reserve(16);
    auto fields = [&] {
        uint32_t w = m.read32(out + 8) & 0xFFFF;
        double ratio;
        std::vector<uint8_t> b = m.read(out, 8);
        std::memcpy(&ratio, b.data(), 8);
        return std::tuple{w & 0x7F, w >> 7 & 0xF, w >> 11 & 0xF, ratio};
    };
    EXPECT_EQ(call("TovuRTSL_CalculatePllCoeff", {24000000, 135168000, out}), 0u);
    EXPECT_EQ(fields(), std::tuple(27u, 0u, 4u, 28.0 / 5.0));
    // the general calculation wraps Sout above 800 MHz; the HDMI one divides by one
    call("TovuRTSL_CalculatePllCoeff", {24000000, 900000000, out});
    EXPECT_EQ(std::get<2>(fields()), 15u);
    call("TovuRTSL_CalculateHdmiPllCoeff", {24000000, 900000000, out});
    EXPECT_EQ(fields(), std::tuple(37u, 0u, 0u, 38.0));
    call("TovuRTSL_CalculateHdmiPllCoeff", {24000000, 799999999, out});
    EXPECT_EQ(std::get<2>(fields()), 0u) << "800000000 / 799999999 - 1";
}

// ---- the start of a run

// main begins with the whole-cache invalidate, then the clocks, before any
// pin is touched; afterwards the record holds what the three setters
// programmed and the controller model runs the machine at those clocks.
TEST(ClocksRun, RunStartsWithCacheInvalidateThenClocks)
{
    sim::StandardMachine m;
    m.loadElf(FWPROG_ELF);
    sim::Stop stop = m.run({m.symbol("TovuRTSL_GpioInit")});
    ASSERT_EQ(stop.kind, sim::Stop::Kind::Exit) << stop.message;

    const std::vector<sim::Access> &log = m.accessLog();
    ASSERT_GE(log.size(), 1026u);
    size_t i = 0;
    EXPECT_EQ(std::string(log[i].block), "L2CC"); // is the L2 in use?
    i++;
    for (uint32_t way = 0; way < 4; way++)
        for (uint32_t set = 0; set < 256; set++, i++)
            ASSERT_TRUE(log[i].kind == sim::Access::Kind::Cache && log[i].offset == 0x762 &&
                        log[i].value == (way << 30 | set << 5))
                << "entry " << i;
    EXPECT_EQ(log[i].offset, 0x7A4u) << "barrier";
    for (i++; i < log.size(); i++)
        ASSERT_EQ(std::string(log[i].block), "RCT") << "only the clock controller until the pins";

    const uint32_t rec = m.symbol("TovuClkDomainCtrl");
    EXPECT_EQ(m.read32(rec + kPllOut + 4 * CORE), 432000000u);
    EXPECT_EQ(m.read32(rec + kPllOut + 4 * IDSP), 264000000u);
    EXPECT_EQ(m.read32(rec + kPllOut + 4 * CORTEX), 504000000u);
    EXPECT_EQ(m.read32(m.symbol("RtcDelayMS")), 504000u);
    EXPECT_EQ(m.read32(m.symbol("PwcDelayMS")), 504000u);

    sim::Rct &rct = m.rct();
    EXPECT_DOUBLE_EQ(rct.coreClockHz(), 216e6);
    EXPECT_DOUBLE_EQ(rct.nandBusClockHz(), 216e6);
    EXPECT_DOUBLE_EQ(rct.idspClockHz(), 264e6);
    EXPECT_DOUBLE_EQ(rct.cortexClockHz(), 504e6);
}

} // namespace
