// The L2 cache controller. No cache is modelled: Control
// reads 0 from reset (the cache is not in use), and every maintenance
// operation completes at once, so its register reads 0.
#pragma once

#include "sim/Device.h"

namespace sim {

class L2cc : public RegisterFile {
public:
    static constexpr uint32_t kSize = 0x1000;
    static constexpr uint32_t kControl = 0x100;
    static constexpr uint32_t kCacheSync = 0x730;
    static constexpr uint32_t kInvalidateByWay = 0x77C;

    L2cc(std::string name, uint32_t base) : RegisterFile(std::move(name), base, kSize) {}

    uint32_t read(uint32_t offset, unsigned size) override
    {
        if (offset >= kCacheSync && offset < 0x800)
            return 0;
        return RegisterFile::read(offset, size);
    }
};

} // namespace sim
