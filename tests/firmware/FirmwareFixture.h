// A fresh emulated SoC with the real firmware loaded and its start-up run up
// to main, for calling single firmware routines.
#pragma once

#include "sim/board/Standard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fwtest {

// Instructions one call may take: the largest call of the tests (a whole
// image through a programming step) takes under 10^8, so a routine that
// runs away with device accesses in between ends in seconds, not minutes.
constexpr uint64_t kCallBudget = 500'000'000;
// The longest stretch without a device access in these calls is the
// checksum of a test image, under 7.5 * 10^7 instructions.
constexpr uint64_t kCallSpinLimit = 100'000'000;

inline sim::MachineConfig testMachineConfig()
{
    sim::MachineConfig config;
    config.budget = kCallBudget;
    config.spinLimit = kCallSpinLimit;
    return config;
}

class FirmwareTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m.loadElf(FWPROG_ELF);
        m.startSession();
        m.clearLog();
        m.clearConsole();
    }

    // Calls a routine and returns r0; a call that does not return is a failure
    // that names how it ended.
    uint32_t call(const std::string &symbol, const std::vector<uint32_t> &args = {})
    {
        sim::CallResult r = m.call(symbol, args);
        EXPECT_TRUE(r.returned()) << symbol << ": " << r.stop.kindName() << ": " << r.stop.message;
        return r.r0;
    }

    // Bytes placed in scratch DRAM, each block on its own 64-byte boundary
    // plus `offset`; returns the address.
    uint32_t place(const void *bytes, size_t len, uint32_t offset = 0)
    {
        uint32_t addr = ((scratch_ + 63) & ~63u) + offset;
        m.write(addr, bytes, static_cast<uint32_t>(len));
        scratch_ = addr + static_cast<uint32_t>(len);
        return addr;
    }
    uint32_t placeString(const std::string &s) { return place(s.c_str(), s.size() + 1); }
    // Scratch space of len bytes filled with `fill`.
    uint32_t reserve(size_t len, uint8_t fill = 0, uint32_t offset = 0)
    {
        std::vector<uint8_t> bytes(len, fill);
        return place(bytes.data(), len, offset);
    }

    uint32_t read32(const std::string &symbol, uint32_t offset = 0) { return m.read32(m.symbol(symbol) + offset); }

    // A device register as the firmware would read it (host side, not logged).
    static uint32_t reg(sim::Device &block, uint32_t offset) { return block.read(offset, 4); }
    static void setReg(sim::Device &block, uint32_t offset, uint32_t value) { block.write(offset, value, 4); }

    // The log entries of one block (by device name), optionally of one kind.
    std::vector<sim::Access> accesses(const std::string &block) const
    {
        std::vector<sim::Access> out;
        for (const sim::Access &a : m.accessLog())
            if (block == a.block)
                out.push_back(a);
        return out;
    }
    std::vector<sim::Access> writes(const std::string &block) const
    {
        std::vector<sim::Access> out;
        for (const sim::Access &a : accesses(block))
            if (a.kind == sim::Access::Kind::Write)
                out.push_back(a);
        return out;
    }

    sim::StandardMachine m{testMachineConfig()};

private:
    uint32_t scratch_ = sim::kScratchBegin;
};

// (offset, value) of a register write, for comparing write sequences.
struct RegWrite {
    uint32_t offset;
    uint32_t value;
    bool operator==(const RegWrite &o) const { return offset == o.offset && value == o.value; }
};

inline std::vector<RegWrite> regWrites(const std::vector<sim::Access> &log)
{
    std::vector<RegWrite> out;
    for (const sim::Access &a : log)
        if (a.kind == sim::Access::Kind::Write)
            out.push_back({a.offset, a.value});
    return out;
}

inline std::ostream &operator<<(std::ostream &os, const RegWrite &w)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "[0x%03X]=0x%08X", w.offset, w.value);
    return os << buf;
}

} // namespace fwtest
