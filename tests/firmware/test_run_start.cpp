// The start of a whole programming run: what main does before the NAND
// device is touched, seen from the console and the access log.
#include "FirmwareFixture.h"

namespace {

const std::string kRule(64, '-');
const std::string kBanner = "\r\n" + kRule + "\r\n NAND Flash Programming Utility\r\n" +
                            " Copyright (c) 2026 Tamsel Imaging Systems. All rights reserved.\r\n" + kRule + "\r\n";

TEST(RunStart, ConsoleOpensWithReplaceModeAndBannerAndEndsWithTheLastLine)
{
    sim::StandardMachine m;
    m.loadElf(FWPROG_ELF);
    m.setLogging(false);
    sim::Stop stop = m.run();
    ASSERT_EQ(stop.kind, sim::Stop::Kind::End) << stop.message;

    const std::string opening = "\x1b[4l\r\n" + kBanner;
    EXPECT_EQ(m.console().substr(0, opening.size()), opening);
    const std::string last = "\r\n\t- Re-enter USB Download Mode to Verify (addr 0x0) -\r\n";
    ASSERT_GE(m.console().size(), last.size());
    EXPECT_EQ(m.console().substr(m.console().size() - last.size()), last);
}

} // namespace
