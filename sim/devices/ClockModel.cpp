// The clock controller's own view of its PLLs: what each one puts out for
// the values it last took on a WriteEnable. Each PLL divides its reference by the
// pre-scaler, multiplies it by (Sdiv + 1) and by (IntProg + 1 + fraction)
// in its oscillator, and divides the oscillator by (Sout + 1) and by the
// post-scaler. This is the hardware's side of the formula, kept apart from
// the firmware's own computation so that the two can be compared.
#include "sim/devices/Rct.h"

#include <cmath>

namespace sim {

namespace {

// Register offsets of one PLL; 0 where it has no such register (no PLL's
// fraction, pre- or post-scaler sits at offset 0).
struct PllRegisters {
    uint32_t ctrl, fraction, prescaler, postscaler;
};

constexpr PllRegisters kPllRegisters[Rct::kNumPlls] = {
    {0x0C0, 0x0C4, 0x0C8, 0x0CC}, // video out (LCD)
    {0x4AC, 0x4B0, 0, 0},         // SD
    {0x024, 0x028, 0x04C, 0x030}, // sensor
    {0x0E4, 0x0E8, 0, 0x1F4},     // image processor
    {0x0DC, 0x0E0, 0, 0},         // DRAM interface
    {0x000, 0x004, 0, 0},         // core
    {0x054, 0x058, 0x060, 0x05C}, // audio
    {0x164, 0x168, 0x170, 0},     // HDMI
    {0x264, 0x268, 0, 0},         // processor
    {0x520, 0x524, 0, 0x534},     // Ethernet
};

// control word fields
constexpr uint32_t kWriteEnable = 1u << 0; // also bit 0 of each scaler
constexpr uint32_t kBypass = 1u << 2;
constexpr uint32_t kFractional = 1u << 3;
constexpr uint32_t kForceReset = 1u << 4;
constexpr uint32_t kPowerDown = 1u << 5;

// reference selections: (select register, bit 0 = external; source register, bits 1-0)
struct RefSelect {
    uint32_t select, source;
};

} // namespace

double Rct::pllReferenceHz(Pll pll) const
{
    RefSelect sel{0, 0};
    switch (pll) {
    case kAudio: sel = {0x0A4, 0x0B4}; break;
    case kHdmi: sel = {0x0AC, 0x0B8}; break;
    case kVoutLcd: sel = {0x0D8, 0x0D0}; break;
    default: break;
    }
    if (sel.select && (reg(sel.select) & 1))
        return external_[reg(sel.source) & 3];
    return referenceHz_;
}

void Rct::latchPll(uint32_t offset)
{
    const uint32_t word = reg(offset);
    if (!(word & kWriteEnable))
        return;
    for (unsigned pll = 0; pll < kNumPlls; ++pll) {
        const PllRegisters &r = kPllRegisters[pll];
        Applied &a = applied_[pll];
        if (offset == r.ctrl) {
            a.ctrl = word;
            a.fraction = reg(r.fraction);
        } else if (r.prescaler && offset == r.prescaler) {
            a.prescaler = word;
        } else if (r.postscaler && offset == r.postscaler) {
            a.postscaler = word;
        }
    }
}

double Rct::pllVcoHz(Pll pll) const
{
    const uint32_t live = reg(kPllRegisters[pll].ctrl);
    if (live & (kForceReset | kPowerDown))
        return 0;
    if (live & kBypass)
        return 0; // the oscillator is passed by
    const Applied &a = applied_[pll];
    double pre = ((a.prescaler >> 4) & 0xF) + 1;
    double sdiv = ((a.ctrl >> 12) & 0xF) + 1;
    double mult = ((a.ctrl >> 24) & 0x7F) + 1;
    if (a.ctrl & kFractional)
        mult += std::ldexp(static_cast<double>(static_cast<int32_t>(a.fraction)), -32);
    return pllReferenceHz(pll) / pre * sdiv * mult;
}

double Rct::pllOutputHz(Pll pll) const
{
    const uint32_t live = reg(kPllRegisters[pll].ctrl);
    if (live & (kForceReset | kPowerDown))
        return 0;
    if (live & kBypass)
        return pllReferenceHz(pll);
    const Applied &a = applied_[pll];
    double sout = ((a.ctrl >> 16) & 0xF) + 1;
    double post = ((a.postscaler >> 4) & 0xF) + 1;
    return pllVcoHz(pll) / sout / post;
}

} // namespace sim
