// The programming run's own console lines: the image header, the verdict of
// one image and the report line, called on the real firmware.
#include "FwprogFixture.h"

#include <cstdio>

namespace {

using namespace fwptest;

class RunOutput : public StepTest {};

TEST_F(RunOutput, HeaderLinesAsTheWorkedExamplesShowThem)
{
    Image im;
    im.crc = 0x0000ABCD;
    im.verNum = 0x01010000;
    im.verDate = 0x004CB272;
    im.imgLen = 0x80000000;
    im.memAddr = 0xA0001000;
    im.flag = 0x0577D200;
    const auto h = im.header();
    call("OutputHeader", {place(h.data(), h.size())});
    EXPECT_EQ(m.console(), "\r\tCrc32  :\t0xabcd\n"
                           "\r\tVersion:\t1.1.0\n"
                           "\r\tVerDate:\t76/178/114\n"
                           "\r\tImgLen :\t-2147483648\n"
                           "\r\tMemAddr:\t0xa0001000\n"
                           "\r\tFlag   :\t0x0\n"
                           "\r\tMagic  :\t0xa324eb90\n");

    m.clearConsole();
    im.crc = 0xFFFFFFFF;
    im.verNum = 0xFE7F8001; // major 254, minor 127, patch 32769
    im.verDate = 0x07EA0C12;
    im.imgLen = 75580;
    im.memAddr = 0;
    im.flag = 0xFFFFFFFF;
    im.magic = 0;
    const auto h2 = im.header();
    call("OutputHeader", {place(h2.data(), h2.size())});
    EXPECT_EQ(m.console(), "\r\tCrc32  :\t0xffffffff\n"
                           "\r\tVersion:\t254.127.32769\n"
                           "\r\tVerDate:\t2026/12/18\n"
                           "\r\tImgLen :\t75580\n"
                           "\r\tMemAddr:\t0x0\n"
                           "\r\tFlag   :\t0xf\n"
                           "\r\tMagic  :\t0x0\n");
}

TEST_F(RunOutput, VerdictOfOneImageBySign)
{
    const std::pair<int, const char *> cases[] = {
        {0, "\r\nprogram ok\n\n"}, {1, "\r\nprogram ok\n\n"}, {-1, "\r\nfailed\n"}, {-5, "\r\nfailed\n"}};
    for (const auto &[code, text] : cases) {
        m.clearConsole();
        call("OutputFailure", {uint32_t(code)});
        EXPECT_EQ(m.console(), text) << code;
    }
}

TEST_F(RunOutput, ReportLineByTheCodeInTheTopByte)
{
    const std::pair<uint32_t, const char *> cases[] = {
        {0x00000000, "success"}, {0x00FFFFFF, "success"}, {0x01000800, "FAILED!"}, {0x05452100, "FAILED!"},
        {0x80000000, "FAILED!"}};
    for (const char *name : {"Bootstrap", "Linux Root FS", "SD Firmware Update Code"}) {
        for (const auto &[flag, verdict] : cases) {
            m.clearConsole();
            call("OutputReport", {placeString(name), flag});
            char expect[64];
            std::snprintf(expect, sizeof expect, "\r%-26s:\t%s\n", name, verdict);
            EXPECT_EQ(m.console(), expect) << name << " " << flag;
        }
    }
}

} // namespace
