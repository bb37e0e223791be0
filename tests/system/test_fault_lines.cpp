// The fault-line builder and the campaigns' generators: every line they make
// is one the emulator's fault parser takes for the board's device, the
// builder refuses lines that could never fire, and a seed always gives the
// same scenario or chain; and which failed partitions count as needless.
#include "FaultLines.h"
#include "system/ChainCampaign.h"

#include "sim/nand/NandDevice.h"
#include "sim/nand/NandFaults.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

namespace {

bool parses(const std::string &line, std::string *error)
{
    sim::nand::FaultPlan plan;
    plan.setGeometry(sim::nand::NandGeometry{});
    return plan.addLine(line, error) && plan.size() == 1;
}

TEST(FaultLines, BuildTheTextTheParserTakes)
{
    using namespace faultline;
    const std::pair<std::string, std::string> cases[] = {
        {programFail().block(1).page(2).program(244), "program-fail block=1 page=2 program=244"},
        {fioDmaError().read(2230).once(), "fio-dma-error read=2230 once"},
        {eraseFail().block(2047).sticky(), "erase-fail block=2047 sticky"},
        {bitErrors(22, 5).sector(3).bits(7).in("both"), "bit-errors block=22 page=5 sector=3 bits=7 in=both"},
        {fdmaError().status(0x04000000).side("spare").transfer(9), "fdma-error status=0x4000000 side=spare transfer=9"},
        {fioDmaError().error("addr").block(3).sticky(), "fio-dma-error error=addr block=3 sticky"},
        {eccUncorrectable().program(12), "ecc-uncorrectable program=12"},
        {hang().reset(1), "hang reset=1"},
    };
    for (const auto &[built, text] : cases) {
        EXPECT_EQ(built, text);
        std::string error;
        EXPECT_TRUE(parses(built, &error)) << built << ": " << error;
    }
}

TEST(FaultLines, RefuseLinesThatCanNeverFire)
{
    using namespace faultline;
    EXPECT_THROW(eraseFail().read(3), std::logic_error);
    EXPECT_THROW(eraseFail().page(3), std::logic_error);
    EXPECT_THROW(eccUncorrectable().read(3), std::logic_error);
    EXPECT_THROW(programFail().erase(3), std::logic_error);
    EXPECT_THROW(programFail().once().sticky(), std::logic_error);
    EXPECT_THROW(programFail().block(1).block(2), std::logic_error);
    EXPECT_THROW(programFail().program(1).transfer(2), std::logic_error);
    EXPECT_THROW(programFail().program(0), std::logic_error);
    EXPECT_THROW(programFail().bits(2), std::logic_error);
    EXPECT_THROW(fdmaError().error("read"), std::logic_error);
    EXPECT_THROW(Line(Line::Kind::BitErrors).block(1).str(), std::logic_error);
}

TEST(FaultCampaignScenarios, EveryGeneratedLineParsesAndSeedsRepeat)
{
    std::set<std::string> distinct;
    for (uint64_t seed = 1; seed <= 3000; seed++) {
        const campaign::Scenario s = campaign::generate(seed);
        for (const std::string &line : s.faults) {
            std::string error;
            ASSERT_TRUE(parses(line, &error)) << s.describe() << error;
        }
        for (uint32_t b : s.factoryBad)
            ASSERT_LT(b, sim::nand::NandGeometry{}.blocks) << s.describe();
        const campaign::Scenario again = campaign::generate(seed);
        ASSERT_EQ(again.describe(), s.describe());
        distinct.insert(s.describe().substr(s.describe().find(':')));
    }
    EXPECT_GT(distinct.size(), 2500u) << "seeds give different scenarios";
}

// Bit errors that hit a marker page's spare bytes on every read would make a
// block bad to every reader of the device but not to the device reader,
// which reads the image file: the generators make them once only.
bool stickyMarkerMisread(const std::string &line)
{
    std::istringstream words(line);
    std::string kind, w;
    words >> kind;
    std::map<std::string, std::string> keys;
    bool sticky = false;
    while (words >> w) {
        const size_t eq = w.find('=');
        if (eq == std::string::npos)
            sticky = sticky || w == "sticky";
        else
            keys[w.substr(0, eq)] = w.substr(eq + 1);
    }
    return kind == "bit-errors" && sticky && std::stoul(keys["page"]) < 4 && keys["in"] != "main";
}

TEST(FaultCampaignScenarios, NoMarkerReadsWrongEveryTime)
{
    for (uint64_t seed = 1; seed <= 3000; seed++)
        for (const std::string &line : campaign::generate(seed).faults)
            ASSERT_FALSE(stickyMarkerMisread(line)) << campaign::generate(seed).describe();
}

// Chains: lines that parse, the same chain for a seed, two or three runs,
// every fault kind and a hang in the earlier runs, none in the last, and
// another image set in the oldest run now and then.
TEST(ChainScenarios, EveryKindInEarlierRunsAndSeedsRepeat)
{
    std::set<std::string> kindsEarlier, distinct;
    unsigned otherSet = 0, cleanLast = 0;
    for (uint64_t seed = 1; seed <= 1000; seed++) {
        const campaign::ChainScenario c = campaign::generateChain(seed);
        ASSERT_GE(c.runs.size(), 2u) << c.describe();
        ASSERT_LE(c.runs.size(), wholerun::kMaxChainRuns) << c.describe();
        for (size_t i = 0; i < c.runs.size(); i++)
            for (const std::string &line : c.runs[i].faults) {
                std::string error;
                ASSERT_TRUE(parses(line, &error)) << c.describe() << error;
                ASSERT_FALSE(stickyMarkerMisread(line)) << c.describe();
                const std::string kind = line.substr(0, line.find(' '));
                if (i + 1 < c.runs.size())
                    kindsEarlier.insert(kind);
                else
                    ASSERT_NE(kind, "hang") << c.describe();
            }
        ASSERT_EQ(campaign::generateChain(seed).describe(), c.describe());
        distinct.insert(c.describe().substr(c.describe().find(':')));
        otherSet += c.runs.front().set == wholerun::SampleSet::OtherData;
        cleanLast += c.runs.back().faults.empty();
    }
    EXPECT_EQ(kindsEarlier, (std::set<std::string>{"erase-fail", "program-fail", "bit-errors", "fio-dma-error",
                                                   "fdma-error", "ecc-uncorrectable", "hang"}));
    EXPECT_GT(distinct.size(), 990u) << "seeds give different chains";
    EXPECT_GT(otherSet, 200u);
    EXPECT_GT(cleanLast, 200u);
}

// A partition the reader finds sound although it failed counts as needless
// unless a fault line of the run names a block of its range or of the table
// partition.
TEST(Verdicts, NeedlessUnlessAFaultNamedItsBlocks)
{
    wholerun::Outcome o;
    o.end = wholerun::End::ReachedZero;
    o.findings.needlessFailures = {"System Software"}; // blocks 21-276
    const std::pair<std::vector<std::string>, bool> cases[] = {
        {{}, true},
        {{"program-fail program=244 once", "program-fail program=250 once"}, true},
        {{"erase-fail block=277 sticky"}, true},
        {{"erase-fail block=3 sticky"}, true},
        {{"erase-fail block=21 sticky"}, false},
        {{"fdma-error block=276 side=spare once"}, false},
        {{"erase-fail block=2045 once", "program-fail block=2 page=0 once"}, false},
        {{"bit-errors block=1 page=2 in=spare bits=1 once"}, false},
    };
    for (const auto &[faults, needless] : cases) {
        std::string text;
        for (const auto &f : faults)
            text += "'" + f + "' ";
        EXPECT_EQ(campaign::needlessFailures(o, faults).size(), needless ? 1u : 0u) << text;
        EXPECT_EQ(campaign::judge(o, faults),
                  needless ? campaign::Verdict::NeedlessFailure : campaign::Verdict::ReportedFailure)
            << text;
    }
    o.findings.violations = {"Bootloader: block 3 is neither erased nor marked bad"};
    EXPECT_EQ(campaign::judge(o, {}), campaign::Verdict::FalseSuccess);
    o.end = wholerun::End::Stopped;
    EXPECT_EQ(campaign::judge(o, {}), campaign::Verdict::Stop);
}

} // namespace
