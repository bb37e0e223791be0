// The plan at run time: each operation a controller starts is counted,
// matched against the faults, and answered with what they do to it.
#include "sim/nand/NandFaults.h"

#include "sim/nand/NandDevice.h"

#include <algorithm>
#include <set>

namespace sim::nand {

using Fault = FaultPlan::Fault;

// An operation as the faults match it: where, and its place in each
// operation count of the run (0 in a count it is not part of).
struct FaultPlan::Event {
    NandOp op;
    int64_t block;
    uint32_t firstPage, pages;
    uint64_t nth[kFaultCounterCount];
};

bool FaultPlan::matches(const Fault &f, const Event &e, int64_t pageInBlock) const
{
    if (f.used && !f.sticky)
        return false;
    if (!(f.kind->ops & opBit(e.op)))
        return false;
    if (f.counter >= 0) {
        const uint64_t n = e.nth[f.counter];
        if (n == 0 || (f.sticky ? n < f.nth : n != f.nth))
            return false;
    }
    if (f.block >= 0 && f.block != e.block)
        return false;
    if (f.page >= 0) {
        if (pageInBlock >= 0) {
            if (f.page != pageInBlock)
                return false;
        } else if (f.page < int64_t(e.firstPage) || f.page >= int64_t(e.firstPage) + e.pages) {
            return false;
        }
    }
    return true;
}

// The bits a bit-error fault flips in page i of the operation, drawn from
// the plan's seed.
void FaultPlan::addFlips(Fault &f, uint32_t page, const NandGeometry &g, FaultEffects &fx)
{
    const uint32_t sectors = g.mainBytes / 512 ? g.mainBytes / 512 : 1;
    const uint32_t sectorBytes = g.mainBytes / sectors;
    const uint32_t chunkBytes = g.spareBytes / sectors;
    const uint32_t sector = f.sector % sectors;
    const uint32_t mainBits = f.region == Fault::Region::Spare ? 0 : sectorBytes * 8;
    const uint32_t spareBits = f.region == Fault::Region::Main ? 0 : chunkBytes * 8;
    const uint32_t total = mainBits + spareBits;
    std::set<uint32_t> chosen;
    while (chosen.size() < std::min<uint32_t>(f.bits, total))
        chosen.insert(uint32_t(rng_() % total));
    for (uint32_t bit : chosen) {
        const bool spare = bit >= mainBits;
        if (spare)
            bit -= mainBits;
        fx.flips.push_back({.page = page,
                            .spare = spare,
                            .offset = sector * (spare ? chunkBytes : sectorBytes) + bit / 8,
                            .mask = uint8_t(1u << (bit % 8))});
    }
}

FaultEffects FaultPlan::effects(const NandOperation &op, const NandGeometry &g)
{
    Event e{.op = op.op, .block = op.block, .firstPage = op.firstPage, .pages = op.pages, .nth = {}};
    const std::span<const FaultCounter> counters = faultCounters();
    for (size_t i = 0; i < kFaultCounterCount; ++i)
        e.nth[i] = (counters[i].ops & opBit(op.op)) ? ++counted_[i] : 0;

    FaultEffects fx;
    fx.failPage.assign(op.pages, false);
    for (Fault &f : faults_) {
        if (f.kind->effect == FaultEffect::Hang && matches(f, e, -1)) {
            f.used = true;
            fx.hang = true;
            return fx;
        }
    }
    // Faults that act once on the whole operation: the first of each effect.
    for (Fault &f : faults_) {
        if (f.kind->perPage || !matches(f, e, -1))
            continue;
        switch (f.kind->effect) {
        case FaultEffect::FailStatus:
            if (fx.anyPageFails())
                continue;
            fx.failPage.assign(op.pages, true);
            break;
        case FaultEffect::FioDmaStatus:
            if (fx.fioDmaStatus)
                continue;
            fx.fioDmaStatus = f.value;
            break;
        case FaultEffect::FdmaChannel:
            if (fx.fdmaStatus)
                continue;
            fx.fdmaStatus = f.value;
            fx.fdmaSpare = f.spareSide;
            break;
        case FaultEffect::EccReport:
            if (!fx.ecc_)
                fx.ecc_ = &f; // used up only once the program's data are known
            continue;
        case FaultEffect::Hang:
        case FaultEffect::FlipBits:
            continue;
        }
        f.used = true;
    }
    // Faults matched page by page: a failed page, flipped bits. Main-byte
    // flips wait for a read whose ECC checks them (without ECC, in this
    // system, the main side of a read goes to scratch).
    for (uint32_t i = 0; i < op.pages; ++i) {
        for (Fault &f : faults_) {
            if (!f.kind->perPage || !matches(f, e, int64_t(op.firstPage) + i))
                continue;
            switch (f.kind->effect) {
            case FaultEffect::FailStatus:
                if (fx.failPage[i])
                    continue;
                fx.failPage[i] = true;
                break;
            case FaultEffect::FlipBits:
                if (!op.eccChecked && f.region == Fault::Region::Main)
                    continue;
                addFlips(f, i, g, fx);
                break;
            default:
                continue;
            }
            f.used = true;
        }
    }
    return fx;
}

bool FaultEffects::anyPageFails() const { return std::find(failPage.begin(), failPage.end(), true) != failPage.end(); }

unsigned FaultEffects::flipBits(uint32_t page, uint8_t *main, uint8_t *spare) const
{
    unsigned flipped = 0;
    for (const Flip &f : flips) {
        if (f.page != page)
            continue;
        (f.spare ? spare : main)[f.offset] ^= f.mask;
        ++flipped;
    }
    return flipped;
}

bool FaultEffects::eccUncorrectable(bool spareErased, std::string *neverActs)
{
    if (!ecc_)
        return false;
    if (!spareErased) {
        ecc_->used = true;
        return true;
    }
    if (ecc_->counter >= 0 && !ecc_->sticky)
        *neverActs = "fault " + quoteLine(ecc_->text) + " falls on a " + opNames(opBit(NandOp::Program)) +
                     " whose spare data reads erased, where the driver takes an uncorrectable report for an "
                     "erased page: it can never act";
    return false;
}

} // namespace sim::nand
