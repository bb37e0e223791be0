// The machine's side of the DMA coherence check: hooks on the processor's
// loads and stores to DRAM, and the entry points the DMA model calls.
#include "sim/Coherence.h"
#include "sim/Machine.h"

#include <unicorn/unicorn.h>

namespace sim {

struct CoherenceHooks {
    static void write(uc_engine *, uc_mem_type, uint64_t address, int size, int64_t, void *user)
    {
        Machine &m = *static_cast<Machine *>(user);
        m.coherence_->cpuWrite(static_cast<uint32_t>(address), static_cast<uint32_t>(size),
                               m.resolveAccessPc(static_cast<uint32_t>(address), static_cast<uint32_t>(size)));
    }

    static void read(uc_engine *, uc_mem_type, uint64_t address, int size, int64_t, void *user)
    {
        Machine &m = *static_cast<Machine *>(user);
        uint32_t pc = m.resolveAccessPc(static_cast<uint32_t>(address), static_cast<uint32_t>(size));
        std::string violation =
            m.coherence_->cpuRead(static_cast<uint32_t>(address), static_cast<uint32_t>(size), pc);
        if (!violation.empty())
            m.requestStop(Stop::Kind::ModelError, pc, static_cast<uint32_t>(address), "model error: " + violation);
    }
};

void Machine::setCoherenceCheck(bool on)
{
    if (on == (coherence_ != nullptr))
        return;
    for (uintptr_t h : coherenceHooks_)
        uc_hook_del(uc_, h);
    coherenceHooks_.clear();
    coherence_.reset();
    if (on) {
        coherence_ = std::make_unique<CoherenceCheck>(kDramSize, [this](uint32_t pc) { return describe(pc); });
        uc_hook h;
        uc_hook_add(uc_, &h, UC_HOOK_MEM_WRITE, reinterpret_cast<void *>(&CoherenceHooks::write), this, 0,
                    kDramSize - 1);
        coherenceHooks_.push_back(h);
        uc_hook_add(uc_, &h, UC_HOOK_MEM_READ, reinterpret_cast<void *>(&CoherenceHooks::read), this, 0,
                    kDramSize - 1);
        coherenceHooks_.push_back(h);
    }
    invalidateCode(0, kDramSize); // code translated before now has no memory hooks
}

void Machine::dmaWillRead(uint32_t addr, uint32_t len, const std::string &what)
{
    if (!coherence_)
        return;
    std::string violation = coherence_->dmaWillRead(addr, len, what);
    if (!violation.empty())
        modelError(violation);
}

void Machine::dmaWillWrite(uint32_t addr, uint32_t len, const std::string &what)
{
    if (!coherence_)
        return;
    std::string violation = coherence_->dmaWillWrite(addr, len, what);
    if (!violation.empty())
        modelError(violation);
}

void Machine::dmaDidWrite(uint32_t addr, uint32_t len, const std::string &what)
{
    if (coherence_)
        coherence_->dmaDidWrite(addr, len, what);
}

} // namespace sim
