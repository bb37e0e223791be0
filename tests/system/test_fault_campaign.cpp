// The seeded fault campaign: whole runs of the sample set under generated
// faults, each judged by the device reader. Sharded so that CTest spreads
// the seeds over its jobs; a failure prints the seed, the fault lines and
// the commands that repeat the run. Needless failures are printed, not
// failed on.
#include "system/FaultCampaign.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr uint64_t kShards = 16, kSeedsPerShard = 16;

class FaultCampaign : public ::testing::TestWithParam<uint64_t> {
protected:
    wholerun::ScratchDir scratch_{"fwprog-campaign"};
    const wholerun::fs::path &work_ = scratch_.path();
};

TEST_P(FaultCampaign, NoRunClaimsWhatTheFlashDoesNotHold)
{
    const uint64_t first = 1 + GetParam() * kSeedsPerShard;
    for (uint64_t seed = first; seed < first + kSeedsPerShard; seed++) {
        const campaign::Result r = campaign::runScenario(seed, work_);
        EXPECT_TRUE(r.verdict == campaign::Verdict::Ok || r.verdict == campaign::Verdict::ReportedFailure ||
                    r.verdict == campaign::Verdict::NeedlessFailure)
            << r.describe();
        if (r.verdict == campaign::Verdict::NeedlessFailure)
            std::printf("needless failure: %s", r.describe().c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, FaultCampaign, ::testing::Range<uint64_t>(0, kShards),
                         [](const auto &info) { return "shard" + std::to_string(info.param); });

} // namespace
