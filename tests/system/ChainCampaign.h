// Seeded chains of whole programming runs on one device, as a factory
// programs a unit again after a run that failed or stopped: two or three
// runs, the oldest sometimes with another image set, the earlier ones with
// generated fault lines of every kind (FaultCampaign.h places them), a hang
// at a counted operation anywhere in the run that stops it, and blocks
// whose markers can be neither written nor read; the last run is clean or
// faulted. Each run is judged by the device reader after it (Verdict.h); a
// stopped run only as stopped, and the run after it must tell the truth.
#pragma once

#include "system/FaultCampaign.h"

#include <cstdint>
#include <string>
#include <vector>

namespace campaign {

struct ChainScenario {
    struct Step {
        wholerun::SampleSet set = wholerun::SampleSet::Full;
        std::vector<std::string> faults;
    };
    uint64_t seed = 0;
    std::vector<uint32_t> factoryBad;
    bool factoryBadErasable = false;
    std::vector<Step> runs;

    wholerun::Chain chain() const;
    // The seed and what it stands for, for a failure message.
    std::string describe() const;
};

ChainScenario generateChain(uint64_t seed);

struct ChainResult {
    ChainScenario scenario;
    wholerun::ChainOutcome outcome;
    std::vector<Verdict> verdicts; // one per run that started
    // Whether some run claimed what the flash does not hold, or the tool died.
    bool untrue() const;
    std::string describe() const;
};

ChainResult runChainScenario(uint64_t seed, const wholerun::fs::path &work);

} // namespace campaign
