// A machine stand-in for testing device models without a CPU: a DRAM
// buffer, a clock, the model errors raised and the DMA traffic announced.
#pragma once

#include "sim/Device.h"

#include <cstring>
#include <string>
#include <vector>

namespace nandtest {

class FakeSoc : public sim::Soc {
public:
    explicit FakeSoc(uint32_t dramBytes = 8u << 20) : dram(dramBytes, 0) {}

    bool dramRead(uint32_t addr, void *dst, uint32_t len) override
    {
        if (uint64_t(addr) + len > dram.size())
            return false;
        std::memcpy(dst, dram.data() + addr, len);
        return true;
    }
    bool dramWrite(uint32_t addr, const void *src, uint32_t len) override
    {
        if (uint64_t(addr) + len > dram.size())
            return false;
        std::memcpy(dram.data() + addr, src, len);
        return true;
    }
    uint32_t dramSize() const override { return uint32_t(dram.size()); }
    uint64_t now_ns() const override { return now; }
    void advance_ns(uint64_t ns) override { now += ns; }
    void modelError(const std::string &message) override { errors.push_back(message); }
    uint32_t currentPc() const override { return 0; }

    // What the DMA engine announced of its DRAM traffic.
    struct DmaAccess {
        bool write;
        uint32_t addr, len;
        std::string what;
        bool operator==(const DmaAccess &) const = default;
    };
    void dmaWillRead(uint32_t addr, uint32_t len, const std::string &what) override
    {
        dma.push_back({false, addr, len, what});
    }
    void dmaDidWrite(uint32_t addr, uint32_t len, const std::string &what) override
    {
        dma.push_back({true, addr, len, what});
    }

    uint32_t word(uint32_t addr) const
    {
        uint32_t v;
        std::memcpy(&v, dram.data() + addr, 4);
        return v;
    }
    void setWord(uint32_t addr, uint32_t v) { std::memcpy(dram.data() + addr, &v, 4); }

    std::vector<uint8_t> dram;
    uint64_t now = 0;
    std::vector<std::string> errors;
    std::vector<DmaAccess> dma;
};

} // namespace nandtest
