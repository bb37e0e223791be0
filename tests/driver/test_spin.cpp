// A driver routine that spins stops its test at once: the delay loop of the
// completion wait with its count-down taken out (patched in the loaded image)
// never touches a device again, and the emulator ends the call as a spin
// naming the routine.
#include "DriverFixture.h"

namespace {

using namespace drvtest;

class SpinningDriver : public DriverTest {
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        bringUp();
    }

    // Replaces the first `sub rX, rX, #1` of the routine with a NOP.
    void dropCountDown(const char *routine)
    {
        const sim::ElfSymbol *s = m.elf().find(routine);
        ASSERT_NE(s, nullptr) << routine;
        for (uint32_t a = s->address; a + 4 <= s->address + s->size; a += 4) {
            uint32_t w = m.read32(a);
            bool subOne = (w & 0x0FF00FFF) == 0x02400001 && ((w >> 16) & 0xF) == ((w >> 12) & 0xF);
            if (subOne) {
                m.write32(a, 0xE320F000);
                return;
            }
        }
        FAIL() << "no count-down in " << routine;
    }
};

TEST_F(SpinningDriver, WaitWhoseDelayNeverEndsStopsAsASpin)
{
    std::string error;
    ASSERT_TRUE(flash->faults.addLine("hang reset=1", &error)) << error;
    call("TovuRTSL_NandReset");
    ASSERT_EQ(reg(m.nand(), NAND_INT) & 1, 0u); // busy: the wait goes into its delay loop
    ASSERT_NO_FATAL_FAILURE(dropCountDown("TovuCSL_NandWaitInt"));
    // the endless delay is the only stretch without a device access here:
    // a small limit finds it as surely as the fixture's, in a fraction of
    // the time
    m.config().spinLimit = 4'000'000;
    sim::CallResult r = m.call("TovuRTSL_NandWaitInt");
    EXPECT_EQ(r.stop.kind, sim::Stop::Kind::Spin) << r.stop.message;
    EXPECT_NE(r.stop.message.find("with no device access"), std::string::npos) << r.stop.message;
    EXPECT_NE(r.stop.message.find("TovuCSL_NandWaitInt"), std::string::npos) << r.stop.message;
}

} // namespace
