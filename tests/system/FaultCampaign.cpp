#include "system/FaultCampaign.h"

#include "FaultLines.h"
#include "sim/nand/NandFaults.h"

#include <algorithm>
#include <random>
#include <string>
#include <stdexcept>

namespace campaign {

namespace {

// A block that the run programs and reads back, with the number of its
// pages that take data in a fault-free run of the sample set.
struct Target {
    uint32_t block;
    uint32_t pages;
};

// Where the sample set's data lands: the images' blocks, the device tree's
// block (the kernel's last), the table block, the bad-block-table blocks.
const std::vector<Target> kBootTargets = {{0, 1}, {3, 37}, {1, 3}, {2047, 1}, {2046, 1}};
const std::vector<Target> kFullTargets = {
    {0, 1},     {3, 37},    {1, 3},     {2047, 1},  {2046, 1},  {21, 64},  {22, 64},  {23, 64},
    {277, 64},  {278, 64},  {279, 1},   {333, 64},  {336, 33},  {573, 64}, {575, 33}, {652, 1},
    {653, 64},  {657, 1},
};
// Blocks that take data only when the one before them failed.
const std::vector<Target> kSpareTargets = {{2, 3}, {4, 37}, {24, 64}, {280, 1}, {337, 33}, {576, 33}, {658, 1},
                                           {2045, 1}};
// Blocks that matter to an erase: the last block of each range, the
// hibernation range's ends, the blocks the bad-block table may move to.
const std::vector<uint32_t> kEraseOnly = {2, 4, 20, 276, 332, 572, 651, 1132, 1133, 1134, 1372, 2045, 2044};

const Counts kFullCounts = {3500, 1000, 9000};
const Counts kBootCounts = {2050, 44, 8300};

class Generator {
public:
    explicit Generator(uint64_t seed) : rng_(seed)
    {
        unsigned total = 0;
        for (const sim::nand::FaultKindInfo &kind : sim::nand::faultKinds())
            total += drawOf(kind.kind).percent;
        if (total != 100)
            throw std::logic_error("the draws of the fault kinds do not add up to 100");
    }

    Scenario make(uint64_t seed)
    {
        Scenario s;
        s.seed = seed;
        if (chance(15)) {
            s.earlierSet = wholerun::SampleSet::OtherData;
            s.set = chance(50) ? wholerun::SampleSet::Full : wholerun::SampleSet::BootOnly;
        } else {
            s.set = chance(85) ? wholerun::SampleSet::Full : wholerun::SampleSet::BootOnly;
        }
        full_ = s.set == wholerun::SampleSet::Full;
        if (chance(30)) {
            const unsigned n = 1 + unsigned(pick(2));
            for (unsigned i = 0; i < n; i++) {
                const uint32_t block = anyBlock(); // a block drawn twice is marked once
                if (std::find(s.factoryBad.begin(), s.factoryBad.end(), block) == s.factoryBad.end())
                    s.factoryBad.push_back(block);
            }
            s.factoryBadErasable = chance(30);
        }
        const unsigned lines = chance(50) ? 1 : chance(70) ? 2 : 3;
        for (unsigned i = 0; i < lines; i++)
            s.faults.push_back(line().str());
        return s;
    }

private:
    uint64_t pick(uint64_t n) { return rng_() % n; }
    bool chance(unsigned percent) { return pick(100) < percent; }
    uint64_t between(uint64_t lo, uint64_t hi) { return lo + pick(hi - lo + 1); }

    const std::vector<Target> &targets() const { return full_ ? kFullTargets : kBootTargets; }
    const Counts &counts() const { return full_ ? kFullCounts : kBootCounts; }
    Target dataTarget()
    {
        if (chance(30)) // the table and meta record: every image's success rests on them
            return chance(80) ? Target{1, 3} : Target{2, 3};
        if (chance(15)) {
            const Target t = kSpareTargets[pick(kSpareTargets.size())];
            return full_ || t.block < 21 || t.block > 2000 ? t : Target{4, 37};
        }
        return targets()[pick(targets().size())];
    }
    uint32_t anyBlock()
    {
        if (chance(35))
            return kEraseOnly[pick(kEraseOnly.size())];
        return dataTarget().block;
    }

    // One fault line: a kind drawn by the weights of kDraws, placed by its
    // own rule.
    faultline::Line line()
    {
        uint64_t r = pick(100);
        for (const sim::nand::FaultKindInfo &kind : sim::nand::faultKinds()) {
            const Draw &d = drawOf(kind.kind);
            if (r < d.percent)
                return (this->*d.make)();
            r -= d.percent;
        }
        throw std::logic_error("the draws of the fault kinds do not add up to 100");
    }

    // How often each kind of fault is drawn, in percent, and how its line is
    // placed; every kind of the emulator's table has a row.
    struct Draw {
        sim::nand::FaultKind kind;
        unsigned percent;
        faultline::Line (Generator::*make)();
    };
    static const Draw &drawOf(sim::nand::FaultKind kind)
    {
        // A hang stops the run where it falls, which says nothing about the
        // verdict: the stop tests and the chain campaigns cover it.
        static const Draw draws[] = {
            {.kind = sim::nand::FaultKind::EraseFail, .percent = 20, .make = &Generator::eraseFail},
            {.kind = sim::nand::FaultKind::ProgramFail, .percent = 25, .make = &Generator::programFail},
            {.kind = sim::nand::FaultKind::BitErrors, .percent = 15, .make = &Generator::bitErrors},
            {.kind = sim::nand::FaultKind::FioDmaError, .percent = 15, .make = &Generator::fioDmaError},
            {.kind = sim::nand::FaultKind::FdmaError, .percent = 10, .make = &Generator::fdmaError},
            {.kind = sim::nand::FaultKind::EccUncorrectable, .percent = 15, .make = &Generator::eccUncorrectable},
            {.kind = sim::nand::FaultKind::Hang, .percent = 0, .make = nullptr},
        };
        for (const Draw &d : draws)
            if (d.kind == kind)
                return d;
        throw std::logic_error(std::string("no draw for fault kind ") + sim::nand::faultKind(kind).name);
    }

    faultline::Line fioDmaError() { return dmaError(faultline::fioDmaError().error(chance(50) ? "read" : "addr")); }
    faultline::Line fdmaError() { return dmaError(faultline::fdmaError().side(chance(50) ? "main" : "spare")); }

    faultline::Line eraseFail()
    {
        faultline::Line l = faultline::eraseFail().block(anyBlock());
        const uint64_t r = pick(10);
        if (r < 4)
            return l.once();
        if (r < 8)
            return l.sticky();
        return l.erase(between(1, counts().erases)).sticky();
    }

    // A page that takes data, or a counted program anywhere in the run.
    faultline::Line programFail()
    {
        const uint64_t r = pick(20);
        if (r < 5)
            return faultline::programFail().program(between(1, counts().programs)).once();
        const Target t = dataTarget();
        faultline::Line l = faultline::programFail().block(t.block);
        if (r < 8)
            return l.program(between(1, counts().programs)).sticky();
        if (chance(60))
            l.page(uint32_t(pick(t.pages)));
        return chance(50) ? l.once() : l.sticky();
    }

    // Correctable or not, on a data page; or raw bit errors on a marker
    // page as the start-up reads it.
    faultline::Line bitErrors()
    {
        static const uint32_t kBits[] = {1, 2, 3, 6, 7, 8, 12, 16};
        const Target t = dataTarget();
        if (chance(30))
            return faultline::bitErrors(t.block, uint32_t(pick(4))).in("spare").bits(1 + uint32_t(pick(3))).once();
        static const char *const kRegions[] = {"main", "spare", "both"};
        const uint32_t page = uint32_t(pick(t.pages));
        faultline::Line l = faultline::bitErrors(t.block, page);
        const uint32_t sector = uint32_t(pick(4)), bits = kBits[pick(8)];
        const char *region = kRegions[pick(3)];
        l.sector(sector).bits(bits).in(region);
        // A marker that reads wrong every time says bad to every reader of
        // the device, yet the device image the reader checks holds it whole:
        // on a marker page the errors come once.
        const bool marker = page < 4 && std::string(region) != "main";
        return chance(70) || marker ? l.once() : l.sticky();
    }

    faultline::Line dmaError(faultline::Line l)
    {
        const uint64_t r = pick(10);
        if (r < 5)
            return l.read(between(1, counts().reads)).once();
        if (r < 7)
            return l.program(between(1, counts().programs)).once();
        const Target t = dataTarget();
        l.block(t.block);
        if (r < 8 && chance(50)) // that block's reads fail from some point of the run on
            return l.read(between(1, counts().reads)).sticky();
        return r < 9 ? l.once() : l.sticky();
    }

    faultline::Line eccUncorrectable()
    {
        // Counted, it must be sticky: the image pages carry no spare data, where
        // the report would pass for an erased page, so a one-shot Nth program
        // would almost always be one the fault can never act on.
        if (chance(50))
            return faultline::eccUncorrectable().program(between(1, counts().programs)).sticky();
        const Target t = dataTarget();
        faultline::Line l = faultline::eccUncorrectable().block(t.block).page(uint32_t(pick(t.pages)));
        return chance(60) ? l.once() : l.sticky();
    }

    std::mt19937_64 rng_;
    bool full_ = true;
};

} // namespace

Scenario generate(uint64_t seed) { return Generator(seed).make(seed); }

const char *setName(wholerun::SampleSet s)
{
    switch (s) {
    case wholerun::SampleSet::Full:
        return "sample set";
    case wholerun::SampleSet::OtherData:
        return "sample set with other data";
    case wholerun::SampleSet::BootOnly:
        return "bootstrap and bootloader of the sample set";
    }
    return "?";
}

const Counts &operationCounts(wholerun::SampleSet set)
{
    return set == wholerun::SampleSet::BootOnly ? kBootCounts : kFullCounts;
}

wholerun::Spec Scenario::spec() const
{
    wholerun::Spec s;
    s.factoryBad = factoryBad;
    if (earlierSet)
        s.earlier = wholerun::Run{wholerun::sampleSet(*earlierSet), {}, factoryBadErasable};
    s.run.imageDir = wholerun::sampleSet(set);
    s.run.faults = faults;
    s.run.factoryBadErasable = factoryBadErasable;
    return s;
}

std::string Scenario::describe() const
{
    std::string out = "seed " + std::to_string(seed) + ": " + setName(set);
    if (earlierSet)
        out += std::string(", after a run of the ") + setName(*earlierSet);
    out += factoryBadText(factoryBad, factoryBadErasable) + "\n";
    for (const auto &f : faults)
        out += "  --fault '" + f + "'\n";
    return out + sampleSetNote();
}

std::string factoryBadText(const std::vector<uint32_t> &blocks, bool erasable)
{
    if (blocks.empty())
        return "";
    std::string out = ", factory bad";
    for (uint32_t b : blocks)
        out += " " + std::to_string(b);
    return out + (erasable ? " (erasable)" : "");
}

const char *sampleSetNote()
{
    return "  (the sample sets come from scripts/make-sample-images.sh DIR, the bootstrap and bootloader alone\n"
           "  from fwprog build --bst DIR/bst.fw --bld DIR/bld.fw; the operation counts depend on the image\n"
           "  sizes only, so any such set repeats the run)\n";
}

std::string Result::describe() const
{
    return std::string(verdictName(verdict)) + ", " + scenario.describe() + outcome.describe();
}

Result runScenario(uint64_t seed, const wholerun::fs::path &work)
{
    Result r;
    r.scenario = generate(seed);
    try {
        r.outcome = wholerun::run(r.scenario.spec(), work);
    } catch (const std::exception &e) { // the tool left no device image, record or set to read
        r.outcome.end = wholerun::End::Died;
        r.outcome.toolOutput = e.what();
    }
    r.verdict = judge(r.outcome, r.scenario.faults);
    return r;
}

} // namespace campaign
