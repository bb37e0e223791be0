// Seeded fault scenarios for whole programming runs. A seed gives, always
// the same way, a device (factory-bad blocks, whether they still take an
// erase), sometimes an earlier run with another image set on it, and a few
// fault lines placed where they matter: the partition-table blocks, the
// images' blocks, the device tree's block, the hibernation range, the
// bad-block-table blocks, the last block of a range, and counted operations
// anywhere in the run. Each scenario runs the whole programmer and is
// judged by the device reader (FlashCheck.h).
#pragma once

#include "system/Verdict.h"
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

// What an image set is, in words; the factory-bad blocks of a device
// (", factory bad 3 657" or nothing); how to make the sets again.
const char *setName(wholerun::SampleSet s);
std::string factoryBadText(const std::vector<uint32_t> &blocks, bool erasable);
const char *sampleSetNote();

// Operation counts of a fault-free run of a set: counted faults stay below
// them so that they meet their operation.
struct Counts {
    uint64_t erases, programs, reads;
};
const Counts &operationCounts(wholerun::SampleSet set);

struct Result {
    Scenario scenario;
    wholerun::Outcome outcome;
    Verdict verdict = Verdict::Crash;
    // Seed, fault lines, commands and findings.
    std::string describe() const;
};

Result runScenario(uint64_t seed, const wholerun::fs::path &work);

} // namespace campaign
