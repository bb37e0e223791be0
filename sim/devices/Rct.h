// The clock and reset controller at 0xEC170000: every register reads back
// what was written, PLL registers included (they reset to 0). Its own class
// so that PLL frequency modelling can grow here.
#pragma once

#include "sim/Device.h"

namespace sim {

class Rct : public RegisterFile {
public:
    static constexpr uint32_t kBase = 0xEC170000;
    static constexpr uint32_t kUartDivider = 0x38;

    explicit Rct(std::string name = "RCT", uint32_t base = kBase) : RegisterFile(std::move(name), base, 0x1000) {}
};

} // namespace sim
