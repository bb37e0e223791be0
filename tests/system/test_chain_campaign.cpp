// Seeded chains of runs on one device, each run judged by the device reader:
// no run, however the runs before it failed or stopped, claims what the
// flash does not hold. Sharded so that CTest spreads the chains over its
// jobs; a failure prints the chain's seed, every run's fault lines and the
// commands that repeat it. A needless failure (Verdict.h) fails too: a
// failed partition that is whole on flash where no fault touched its blocks
// or the table's is a verdict that does not tell the truth either.
#include "system/ChainCampaign.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

constexpr uint64_t kShards = 12, kChainsPerShard = 4;

class ChainCampaign : public ::testing::TestWithParam<uint64_t> {
protected:
    wholerun::ScratchDir scratch_{"fwprog-chains"};
};

TEST_P(ChainCampaign, NoRunClaimsWhatTheFlashDoesNotHold)
{
    const uint64_t first = 1 + GetParam() * kChainsPerShard;
    for (uint64_t seed = first; seed < first + kChainsPerShard; seed++) {
        const campaign::ChainResult r = campaign::runChainScenario(seed, scratch_.path());
        const bool truthful = std::all_of(r.verdicts.begin(), r.verdicts.end(), [](campaign::Verdict v) {
            return v == campaign::Verdict::Ok || v == campaign::Verdict::ReportedFailure ||
                   v == campaign::Verdict::Stop;
        });
        EXPECT_TRUE(truthful) << r.describe();
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ChainCampaign, ::testing::Range<uint64_t>(0, kShards),
                         [](const auto &info) { return "shard" + std::to_string(info.param); });

} // namespace
