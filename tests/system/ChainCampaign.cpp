/*
 * Turns one seed into a chain of two or three runs on one device, plays it and judges it.
 * ChainGenerator draws the ChainScenario, chain() converts that into what wholerun::runChain
 * takes, and runChainScenario gives each resulting outcome to judge() with the faults of its run.
 * Random choices come from one engine in a fixed order, so adding, removing or reordering a draw
 * changes the chains that existing seeds produce.
 */
#include "system/ChainCampaign.h"

#include "FaultLines.h"

#include <algorithm>
#include <random>

namespace campaign {

namespace {

// Seeds of the single-run generator for the runs of a chain: apart from the
// chain seeds' own scenarios, so that a chain does not repeat a campaign run.
uint64_t runSeed(uint64_t chainSeed, size_t run)
{
    // Each chain seed owns four consecutive inputs: seed 5 gives 20 to 22 for its runs and 23 for
    // the generator's own engine. The mixing below is one-to-one, so different inputs stay
    // different.
    uint64_t z = chainSeed * 4 + run + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

class ChainGenerator {
public:
    explicit ChainGenerator(uint64_t seed) : rng_(runSeed(seed, 3)), seed_(seed) {}

    ChainScenario make()
    {
        ChainScenario c;
        c.seed = seed_;
        // At most three runs: a fourth would take index 3, which already seeds rng_.
        const size_t n = chance(60) ? 2 : 3;
        for (size_t i = 0; i < n; i++) {
            const Scenario s = generate(runSeed(seed_, i));
            // Factory bad blocks belong to the device, so the first scenario sets them for the
            // whole chain.
            if (i == 0) {
                c.factoryBad = s.factoryBad;
                c.factoryBadErasable = s.factoryBadErasable;
            }
            ChainScenario::Step step;
            step.set = i == 0 && chance(40) ? wholerun::SampleSet::OtherData : s.set;
            if (i + 1 < n)
                step.faults = earlierFaults(s, step.set);
            else if (chance(60))
                step.faults = s.faults; // else the last run is clean
            c.runs.push_back(step);
        }
        return c;
    }

private:
    // Gives 0 to n - 1; n must not be zero. The standard fixes the engine's output but not that of
    // its distributions, so the plain remainder keeps a seed's draws the same on every library.
    uint64_t pick(uint64_t n) { return rng_() % n; }
    bool chance(unsigned percent) { return pick(100) < percent; }

    // The scenario's lines, now and then a block it names made one whose
    // markers can be neither written nor read, and often a hang that stops
    // the run at any point.
    std::vector<std::string> earlierFaults(const Scenario &s, wholerun::SampleSet set)
    {
        std::vector<std::string> out = chance(85) ? s.faults : std::vector<std::string>{};
        // Searches the scenario's own lines, not out, so a block can get dead markers even when
        // its original faults were dropped.
        const auto named = std::find_if(s.faults.begin(), s.faults.end(),
                                        [](const std::string &f) { return namedBlock(f).has_value(); });
        if (named != s.faults.end() && chance(60))
            out.push_back(deadMarkers(*namedBlock(*named)));
        if (chance(60))
            out.push_back(hang(set));
        return out;
    }

    std::string deadMarkers(uint32_t block)
    {
        switch (pick(4)) {
        case 0:
            return faultline::eraseFail().block(block).sticky();
        case 1:
            return faultline::programFail().block(block).sticky();
        case 2:
            return faultline::fioDmaError().block(block).sticky();
        default:
            return faultline::fdmaError().block(block).side("spare").sticky();
        }
    }

    std::string hang(wholerun::SampleSet set)
    {
        // Counts are those of the step's sample set, which may differ from the scenario's. With
        // 200 erases, 1 + pick(200) names erase 1 to 200.
        const Counts &n = operationCounts(set);
        switch (pick(3)) {
        case 0:
            return faultline::hang().erase(1 + pick(n.erases));
        case 1:
            return faultline::hang().program(1 + pick(n.programs));
        default:
            return faultline::hang().read(1 + pick(n.reads));
        }
    }

    std::mt19937_64 rng_;
    uint64_t seed_;
};

} // namespace

ChainScenario generateChain(uint64_t seed) { return ChainGenerator(seed).make(); }

wholerun::Chain ChainScenario::chain() const
{
    wholerun::Chain c;
    c.factoryBad = factoryBad;
    for (const Step &s : runs)
        c.runs.push_back({wholerun::sampleSet(s.set), s.faults, factoryBadErasable});
    return c;
}

std::string ChainScenario::describe() const
{
    std::string out = "chain " + std::to_string(seed) + ": " + std::to_string(runs.size()) + " runs on one device";
    out += factoryBadText(factoryBad, factoryBadErasable) + "\n";
    for (size_t i = 0; i < runs.size(); i++) {
        out += "  run " + std::to_string(i + 1) + ": " + setName(runs[i].set) + "\n";
        for (const auto &f : runs[i].faults)
            out += "    --fault '" + f + "'\n";
    }
    return out + sampleSetNote();
}

bool ChainResult::untrue() const
{
    return std::any_of(verdicts.begin(), verdicts.end(),
                       [](Verdict v) { return v == Verdict::FalseSuccess || v == Verdict::Crash; });
}

std::string ChainResult::describe() const
{
    std::string out;
    for (size_t i = 0; i < verdicts.size(); i++)
        out += std::string(i ? ", " : "") + verdictName(verdicts[i]);
    return out + "; " + scenario.describe() + outcome.describe();
}

ChainResult runChainScenario(uint64_t seed, const wholerun::fs::path &work)
{
    ChainResult r;
    r.scenario = generateChain(seed);
    try {
        r.outcome = wholerun::runChain(r.scenario.chain(), work);
    } catch (const std::exception &e) { // the tool left no device image, record or set to read
        // After a throw the chain has this one outcome, so it gets a single verdict, judged
        // against the first run's faults.
        wholerun::Outcome died;
        died.toolOutput = e.what();
        r.outcome.runs.push_back(died);
    }
    for (size_t i = 0; i < r.outcome.runs.size(); i++) {
        const std::vector<std::string> none;
        // An outcome without a matching step is judged as a run without faults.
        const auto &faults = i < r.scenario.runs.size() ? r.scenario.runs[i].faults : none;
        r.verdicts.push_back(judge(r.outcome.runs[i], faults));
    }
    return r;
}

} // namespace campaign
