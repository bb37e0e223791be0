// The fault-line builder and the campaign's generator: every line they make
// is one the emulator's fault parser takes for the board's device, the
// builder refuses lines that could never fire, and a seed always gives the
// same scenario.
#include "FaultLines.h"
#include "system/FaultCampaign.h"

#include "sim/nand/NandDevice.h"
#include "sim/nand/NandFaults.h"

#include <gtest/gtest.h>

#include <set>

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

} // namespace
