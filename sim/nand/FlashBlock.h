// What the three controllers of the flash path share: the NandSystem they
// act on (kept alive by each of them), their register words, whether an
// injected hang holds them, and the way they stop a run on a misuse.
#pragma once

#include "sim/Device.h"
#include "sim/nand/NandSystem.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace sim::nand {

class FlashBlock : public Device {
public:
    bool hung() const { return hung_; }
    // An injected hang of an operation this block took part in: it never
    // finishes, and the block starts nothing more until it is reset.
    void setHung() { hung_ = true; }
    uint32_t reg(uint32_t off) const { return regs_.get(off); }
    NandSystem &system() { return system_; }

protected:
    FlashBlock(std::shared_ptr<NandSystem> sys, std::string name, uint32_t base, uint32_t size)
        : Device(std::move(name), base, size), keep_(std::move(sys)), system_(*keep_), regs_(size)
    {
    }

    // The faults' effects on an operation this block starts; with a hang the
    // block is held (the caller then stops).
    FaultEffects beginOperation(const NandOperation &op)
    {
        FaultEffects fx = system_.faults.effects(op, system_.device.geometry());
        if (fx.hang)
            setHung();
        return fx;
    }

    // The firmware drove the block in a way the hardware would not accept.
    void modelError(const std::string &message)
    {
        if (!soc_)
            throw std::logic_error(message);
        soc_->modelError(message);
    }

    std::shared_ptr<NandSystem> keep_;
    NandSystem &system_;
    RegisterStore regs_;
    bool hung_ = false;
};

} // namespace sim::nand
