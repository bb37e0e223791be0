#include "sim/Coherence.h"

#include "sim/Number.h"

#include <algorithm>
#include <cstdio>

namespace sim {

CoherenceCheck::CoherenceCheck(uint32_t dramSize, std::function<std::string(uint32_t)> describe)
    : lines_(dramSize / kLine), describe_(std::move(describe)), dirty_(lines_), writePc_(lines_), stale_(lines_),
      staleWhat_(lines_), discarded_(lines_), discardPc_(lines_)
{
}

uint32_t CoherenceCheck::byteMask(uint32_t addr, uint32_t size)
{
    uint32_t first = addr % kLine;
    uint32_t n = std::min(size, kLine - first);
    return (n >= 32 ? 0xFFFFFFFFu : ((1u << n) - 1)) << first;
}

uint32_t CoherenceCheck::dirtyMask(uint32_t lineAddr) const
{
    uint32_t i = lineAddr / kLine;
    return i < lines_ ? dirty_[i] : 0;
}

uint32_t CoherenceCheck::staleMask(uint32_t lineAddr) const
{
    uint32_t i = lineAddr / kLine;
    return i < lines_ ? stale_[i] : 0;
}

uint32_t CoherenceCheck::discardedMask(uint32_t lineAddr) const
{
    uint32_t i = lineAddr / kLine;
    return i < lines_ ? discarded_[i] : 0;
}

void CoherenceCheck::cpuWrite(uint32_t addr, uint32_t size, uint32_t pc)
{
    // an access may straddle two lines
    for (uint64_t a = addr, end = uint64_t(addr) + size; a < end; a = (a / kLine + 1) * kLine) {
        uint32_t i = static_cast<uint32_t>(a / kLine);
        if (i >= lines_)
            return;
        uint32_t mask = byteMask(static_cast<uint32_t>(a), static_cast<uint32_t>(end - a));
        dirty_[i] |= mask;
        writePc_[i] = pc;
        stale_[i] &= ~mask; // the processor's own data now
        discarded_[i] &= ~mask;
    }
}

std::string CoherenceCheck::cpuRead(uint32_t addr, uint32_t size, uint32_t pc) const
{
    for (uint64_t a = addr, end = uint64_t(addr) + size; a < end; a = (a / kLine + 1) * kLine) {
        uint32_t i = static_cast<uint32_t>(a / kLine);
        if (i >= lines_)
            break;
        uint32_t mask = byteMask(static_cast<uint32_t>(a), static_cast<uint32_t>(end - a));
        if (stale_[i] & mask)
            return "coherence: the processor reads " + hex32(addr) + " in line " + hex32(i * kLine) + " of " +
                   names_[staleWhat_[i]] + ", written by the flash DMA and not invalidated since, pc " +
                   describe_(pc);
        if (discarded_[i] & mask)
            return "coherence: the processor reads " + hex32(addr) + " at pc " + describe_(pc) +
                   " but its writes to line " + hex32(i * kLine) + " (last at pc " + describe_(discardPc_[i]) +
                   ") were invalidated without a clean, so the read sees the old bytes";
    }
    return {};
}

void CoherenceCheck::forSet(uint32_t operand, bool clean, bool invalidate)
{
    // set/way operand: set in bits 12:5; the line may hold any address of that set
    uint32_t set = (operand >> 5) & 0xFF;
    for (uint32_t i = set; i < lines_; i += 256) {
        if (clean || invalidate)
            dirty_[i] = 0; // written back or discarded
        if (invalidate)
            stale_[i] = 0;
    }
}

void CoherenceCheck::cacheOp(uint32_t op, uint32_t operand)
{
    uint32_t i = operand / kLine;
    switch (op) {
    case kDCIMVAC:
        if (i < lines_) {
            if (dirty_[i]) { // dropped, not written back
                discarded_[i] |= dirty_[i];
                discardPc_[i] = writePc_[i];
            }
            dirty_[i] = stale_[i] = 0;
        }
        break;
    case kDCCMVAC:
        if (i < lines_)
            dirty_[i] = 0;
        break;
    case kDCCIMVAC:
        if (i < lines_)
            dirty_[i] = stale_[i] = 0;
        break;
    case kDCISW: forSet(operand, false, true); break;
    case kDCCSW: forSet(operand, true, false); break;
    case kDCCISW: forSet(operand, true, true); break;
    default: break; // barriers, instruction cache, clean to the point of unification
    }
}

std::string CoherenceCheck::dmaWillRead(uint32_t addr, uint32_t len, const std::string &what) const
{
    for (uint64_t a = addr, end = uint64_t(addr) + len; a < end; a = (a / kLine + 1) * kLine) {
        uint32_t i = static_cast<uint32_t>(a / kLine);
        if (i >= lines_)
            break;
        uint32_t mask = byteMask(static_cast<uint32_t>(a), static_cast<uint32_t>(end - a));
        if (dirty_[i] & mask)
            return "coherence: the flash DMA reads " + what + " (" + hex32(addr) + ", " + std::to_string(len) +
                   " bytes) but line " + hex32(i * kLine) + " was written by the processor at pc " +
                   describe_(writePc_[i]) + " and not cleaned since";
        if (discarded_[i] & mask)
            return "coherence: the flash DMA reads " + what + " (" + hex32(addr) + ", " + std::to_string(len) +
                   " bytes) but the processor's writes to line " + hex32(i * kLine) + " (last at pc " +
                   describe_(discardPc_[i]) + ") were invalidated without a clean, so memory lacks them";
    }
    return {};
}

std::string CoherenceCheck::dmaWillWrite(uint32_t addr, uint32_t len, const std::string &what) const
{
    for (uint64_t a = addr, end = uint64_t(addr) + len; a < end; a = (a / kLine + 1) * kLine) {
        uint32_t i = static_cast<uint32_t>(a / kLine);
        if (i >= lines_)
            break;
        if (dirty_[i])
            return "coherence: the flash DMA writes " + what + " (" + hex32(addr) + ", " + std::to_string(len) +
                   " bytes) but line " + hex32(i * kLine) + " holds bytes the processor wrote at pc " +
                   describe_(writePc_[i]) + " and did not clean: evicted, the line would overwrite the data";
    }
    return {};
}

void CoherenceCheck::dmaDidWrite(uint32_t addr, uint32_t len, const std::string &what)
{
    auto it = std::find(names_.begin(), names_.end(), what);
    uint16_t index = static_cast<uint16_t>(it - names_.begin());
    if (it == names_.end()) {
        if (names_.size() == 0xFFFF)
            index = 0xFFFF - 1; // more buffer names than anyone uses: reuse the last
        else
            names_.push_back(what);
    }
    for (uint64_t a = addr, end = uint64_t(addr) + len; a < end; a = (a / kLine + 1) * kLine) {
        uint32_t i = static_cast<uint32_t>(a / kLine);
        if (i >= lines_)
            return;
        uint32_t mask = byteMask(static_cast<uint32_t>(a), static_cast<uint32_t>(end - a));
        stale_[i] |= mask;
        staleWhat_[i] = index;
        discarded_[i] &= ~mask; // replaced by the engine's data
    }
}

} // namespace sim
