// A vectored interrupt controller: a register file with exact read-back,
// where the by-number registers (0x3C-0x68) set or clear bit n of their
// target register for the line number n written, and read back the last
// value written themselves. Nothing raises an interrupt: the firmware keeps
// IRQ and FIQ masked.
#pragma once

#include "sim/Device.h"

namespace sim {

class Vic : public RegisterFile {
public:
    static constexpr uint32_t kSize = 0x94;
    static constexpr uint32_t kIntSelect = 0x0C;
    static constexpr uint32_t kIntEnable = 0x10;
    static constexpr uint32_t kSoftInt = 0x18;
    static constexpr uint32_t kSense = 0x24;
    static constexpr uint32_t kBothEdge = 0x28;
    static constexpr uint32_t kEvent = 0x2C;
    static constexpr uint32_t kIntSelectInt = 0x3C;
    static constexpr uint32_t kEvtClrInt = 0x68;

    Vic(std::string name, uint32_t base) : RegisterFile(std::move(name), base, kSize) {}

    void write(uint32_t offset, uint32_t value, unsigned size) override
    {
        RegisterFile::write(offset, value, size);
        uint32_t word = offset & ~3u;
        if (word < kIntSelectInt || word > kEvtClrInt)
            return;
        // pairs from 0x3C: set, clear; targets in this order
        static constexpr uint32_t targets[] = {kIntSelect, kIntEnable, kSoftInt, kSense, kBothEdge, kEvent};
        uint32_t pair = (word - kIntSelectInt) / 8;
        bool set = ((word - kIntSelectInt) / 4) % 2 == 0;
        uint32_t bit = 1u << (reg(word) & 31);
        uint32_t target = targets[pair];
        setReg(target, set ? reg(target) | bit : reg(target) & ~bit);
    }
};

} // namespace sim
