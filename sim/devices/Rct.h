// The clock and reset controller: every register reads back
// what was written, PLL registers included (they reset to 0). Besides the
// registers the model has its own view of the clocks: the frequency each PLL
// gives (sim/devices/ClockModel.cpp), which the rest of the emulator takes
// its clocks from. A PLL takes new coefficients (multiplier, dividers,
// fraction and its mode) only when its control register is written with
// WriteEnable set, and a scaler its divider only on its own WriteEnable;
// until then it keeps giving what it gave. Reset, power-down and bypass act
// at once.
#pragma once

#include "sim/Device.h"

#include <array>
#include <functional>

namespace sim {

class Rct : public RegisterFile {
public:
    static constexpr uint32_t kSize = 0x1000;
    static constexpr uint32_t kUartDivider = 0x38;

    // The ten PLLs, in the firmware's numbering.
    enum Pll : unsigned {
        kVoutLcd, kSd, kSensor, kIdsp, kDdrio, kCore, kAudio, kHdmi, kCortex, kEnet, kNumPlls
    };

    Rct(std::string name, uint32_t base) : RegisterFile(std::move(name), base, kSize) {}

    // The UART clock divider (bits 31-24 are reserved).
    uint32_t uartDivider() const { return reg(kUartDivider) & 0x00FFFFFF; }

    // Flash soft resets: the flash models want every write to SoftReset1,
    // so that a reset pulse resets them although they saw no access while it
    // lasted.
    static constexpr uint32_t kSoftReset1 = 0x74;
    std::function<void(uint32_t)> softReset1Written;
    void write(uint32_t offset, uint32_t value, unsigned size) override
    {
        RegisterFile::write(offset, value, size);
        if ((offset & ~3u) == kSoftReset1 && softReset1Written)
            softReset1Written(reg(kSoftReset1));
        latchPll(offset & ~3u);
    }

    // The crystal every PLL can take as its reference (24 MHz on this board).
    void setReferenceHz(double hz) { referenceHz_ = hz; }
    double referenceHz() const { return referenceHz_; }
    // External source clocks a PLL's reference selection can pick (0 to 3);
    // none is wired on this board, so they are 0 Hz until set.
    void setExternalSourceHz(unsigned source, double hz) { external_.at(source) = hz; }

    // The reference a PLL multiplies, as its selection registers choose.
    double pllReferenceHz(Pll pll) const;
    // Oscillator and output of a PLL from its registers: 0 in reset or power
    // down, the reference when bypassed.
    double pllVcoHz(Pll pll) const;
    double pllOutputHz(Pll pll) const;

    // The clocks the rest of the machine runs on.
    double coreClockHz() const { return pllOutputHz(kCore) / 2; } // the core PLL runs at twice the core clock
    double cortexClockHz() const { return pllOutputHz(kCortex); }
    double idspClockHz() const { return pllOutputHz(kIdsp); }
    // The NAND controller's clock: the core clock.
    double nandBusClockHz() const { return coreClockHz(); }

private:
    // What a PLL runs on: the control word, fraction and scalers as of their
    // last WriteEnable (all 0 at reset, as the registers are).
    struct Applied {
        uint32_t ctrl = 0, fraction = 0, prescaler = 0, postscaler = 0;
    };
    void latchPll(uint32_t offset);

    std::array<Applied, kNumPlls> applied_{};
    double referenceHz_ = 24e6;
    std::array<double, 4> external_{};
};

} // namespace sim
