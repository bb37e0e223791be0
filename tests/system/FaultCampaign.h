// Seeded fault scenarios for whole programming runs. A seed gives, always
// the same way, a device (factory-bad blocks, whether they still take an
// erase), sometimes an earlier run with another image set on it, and a few
// fault lines placed where they matter: the partition-table blocks, the
// images' blocks, the device tree's block, the hibernation range, the
// bad-block-table blocks, the last block of a range, and counted operations
// anywhere in the run. Each scenario runs the whole programmer and is
// judged by the device reader (FlashCheck.h).
#pragma once

#include "system/WholeRun.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace campaign {

struct Scenario {
    uint64_t seed = 0;
    wholerun::SampleSet set = wholerun::SampleSet::Full;
    std::optional<wholerun::SampleSet> earlierSet;
    std::vector<uint32_t> factoryBad;
    bool factoryBadErasable = false;
    std::vector<std::string> faults;

    wholerun::Spec spec() const;
    // The seed and what it stands for, for a failure message.
    std::string describe() const;
};

Scenario generate(uint64_t seed);

enum class Verdict {
    Ok,              // SUCCESS and everything claimed holds
    ReportedFailure, // FAIL and everything claimed holds
    FalseSuccess,    // something reported success that the flash does not hold
    Stop,            // the run did not reach address 0
    Crash,           // the emulator or the tool died
};
const char *verdictName(Verdict v);

struct Result {
    Scenario scenario;
    wholerun::Outcome outcome;
    Verdict verdict = Verdict::Crash;
    // Seed, fault lines, commands and findings.
    std::string describe() const;
};

Result runScenario(uint64_t seed, const wholerun::fs::path &work);

} // namespace campaign
