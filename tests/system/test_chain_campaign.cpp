// Seeded chains of runs on one device, each run judged by the device reader:
// no run, however the runs before it failed or stopped, claims what the
// flash does not hold. Sharded so that CTest spreads the chains over its
// jobs; a failure prints the chain's seed, every run's fault lines and the
// commands that repeat it. Needless failures are printed, not failed on.
#include "system/ChainCampaign.h"

#include <gtest/gtest.h>

namespace {

constexpr uint64_t kShards = 8, kChainsPerShard = 6;

class ChainCampaign : public ::testing::TestWithParam<uint64_t> {
protected:
    wholerun::ScratchDir scratch_{"fwprog-chains"};
};

TEST_P(ChainCampaign, NoRunClaimsWhatTheFlashDoesNotHold)
{
    const uint64_t first = 1 + GetParam() * kChainsPerShard;
    for (uint64_t seed = first; seed < first + kChainsPerShard; seed++) {
        const campaign::ChainResult r = campaign::runChainScenario(seed, scratch_.path());
        EXPECT_FALSE(r.untrue()) << r.describe();
        for (campaign::Verdict v : r.verdicts)
            if (v == campaign::Verdict::NeedlessFailure)
                std::printf("needless failure: %s", r.describe().c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ChainCampaign, ::testing::Range<uint64_t>(0, kShards),
                         [](const auto &info) { return "shard" + std::to_string(info.param); });

} // namespace
