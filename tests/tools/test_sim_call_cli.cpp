// fwprog sim and fwprog call as a user runs them: a subprocess on the real
// firmware ELF, its exit status, its output.
#include "RunFwprog.h"
#include "ScratchDir.h"
#include "sim/Elf.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

using Result = fwprog::ProcessResult;
using testutil::runFwprog;

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

const std::string elf = FWPROG_ELF;

TEST(SimCommand, WholeRunReachesAddressZero)
{
    const testutil::ScratchDir dir("fwprog-cli");
    const std::string console = dir.file("console").string(), result = dir.file("result").string();
    Result r = runFwprog({"sim", elf, "--console", console, "--result", result, "--fill-pattern", "0x5AC3A55C"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("run ended: reached address 0"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("simulated time"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(console), r.out); // the console bytes, unchanged, on stdout and in the file
    EXPECT_EQ(slurp(result).size(), 68u);
}

TEST(SimCommand, StoppedRunIsReportedWithNonzeroStatus)
{
    Result r = runFwprog({"sim", elf, "--budget", "1000"});
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.err.find("instruction budget of 1000 spent"), std::string::npos) << r.err;
}

struct BadInput {
    const char *name;
    std::vector<std::string> args;
    const char *message;
};

void PrintTo(const BadInput &input, std::ostream *os)
{
    *os << input.name;
}

class BadInputTest : public testing::TestWithParam<BadInput> {};

TEST_P(BadInputTest, ClearMessageAndNonzeroExit)
{
    const BadInput &c = GetParam();
    std::vector<std::string> args;
    for (const std::string &a : c.args)
        args.push_back(a == "ELF" ? elf : a);
    Result r = runFwprog(args);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << "no half result on stdout";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadInputTest,
    testing::Values(
        BadInput{"SimMissingFile", {"sim", "/no/such/fw.elf"}, "/no/such/fw.elf: cannot open"},
        BadInput{"SimOtherMachine", {"sim", "/bin/ls"}, "not for ARM"},
        BadInput{"SimBadPattern", {"sim", "ELF", "--fill-pattern", "xyz"}, "--fill-pattern: 'xyz'"},
        BadInput{"CallMissingFile", {"call", "/no/such/fw.elf", "strlen", "s:a"}, "cannot open"},
        BadInput{"CallOtherMachine", {"call", "/bin/ls", "strlen", "s:a"}, "not for ARM"},
        BadInput{"UnknownSymbol", {"call", "ELF", "no_such_function", "1"}, "unknown symbol 'no_such_function'"},
        BadInput{"UnknownLaterSymbol", {"call", "ELF", "strlen", "s:a", "--", "nope"}, "unknown symbol 'nope'"},
        BadInput{"UnknownArgSymbol", {"call", "ELF", "strlen", "@nosuch+4"}, "unknown symbol 'nosuch'"},
        BadInput{"MalformedInteger", {"call", "ELF", "strlen", "12abc"}, "malformed argument '12abc'"},
        BadInput{"IntegerTooLarge", {"call", "ELF", "strlen", "0x100000000"}, "malformed argument '0x100000000'"},
        BadInput{"ForwardResult", {"call", "ELF", "strlen", "$0"}, "argument '$0'"},
        BadInput{"BadEscape", {"call", "ELF", "strlen", "s:\\q"}, "unknown escape"},
        BadInput{"BadDump", {"call", "ELF", "--dump", "main", "strlen", "s:a"}, "--dump 'main'"},
        BadInput{"DumpUnknown", {"call", "ELF", "--dump", "nosuch:4", "strlen", "s:a"}, "unknown symbol 'nosuch'"},
        BadInput{"BadWrite", {"call", "ELF", "--write", "main=abc", "strlen", "s:a"}, "--write 'main=abc'"},
        BadInput{"NoCall", {"call", "ELF"}, "no CALL"},
        BadInput{"SimFaultBeyondDevice", {"sim", "ELF", "--fault", "erase-fail block=2048"}, "beyond the device"},
        BadInput{"SimFaultSigned", {"sim", "ELF", "--fault", "erase-fail block=-1"}, "'block' needs a number"},
        // refused before anything is allocated (4095 MiB once wrapped past the check)
        BadInput{"BenchMibTooLarge", {"bench", "ELF", "--mib", "4095"}, "--mib: from 1 to"},
        BadInput{"BenchMibZero", {"bench", "ELF", "--mib", "0"}, "--mib: from 1 to"}),
    [](const testing::TestParamInfo<BadInput> &info) { return info.param.name; });

nlohmann::json callJson(const std::vector<std::string> &args, int wantStatus = 0)
{
    std::vector<std::string> all = {"call", elf};
    all.insert(all.end(), args.begin(), args.end());
    Result r = runFwprog(all);
    EXPECT_EQ(r.status, wantStatus) << r.err;
    return nlohmann::json::parse(r.out);
}

TEST(CallCommand, ReturnsChainingTextsAndDumps)
{
    sim::ElfImage image(elf);
    for (const char *name : {"strlen", "memcpy", "TovuRTSL_FioGetBuf", "TovuUtility_Crc32"})
        if (!image.find(name))
            GTEST_SKIP() << name << " not in the ELF";
    // strlen of an escaped text; the bounce buffer's address; a copy into it
    // through $1; its length through $1 again; a CRC with the top bit set,
    // which prints negative
    nlohmann::json j = callJson({"--dump", "g_FioBuf:8", "--dump", "TovuRTSL_FioGetBuf+4:4", "--dump", "0x00100040:4",
                                 "strlen", "s:a\\tb\\x41\\r\\n\\\\", "--",
                                 "TovuRTSL_FioGetBuf", "--",
                                 "memcpy", "$1", "s:hello", "6", "--",
                                 "strlen", "$1", "--",
                                 "TovuUtility_Crc32", "s:a", "1"});
    uint32_t buf = image.find("g_FioBuf")->address;
    uint32_t crcA = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>("a"), 1));
    ASSERT_EQ(j["returns"].size(), 5u);
    EXPECT_EQ(j["returns"][0], 7);
    EXPECT_EQ(j["returns"][1], buf);
    EXPECT_EQ(j["returns"][2], buf);
    EXPECT_EQ(j["returns"][3], 5);
    EXPECT_EQ(j["returns"][4].get<int64_t>(), static_cast<int32_t>(crcA));
    std::string fioBuf = j["dumps"]["g_FioBuf:8"];
    ASSERT_EQ(fioBuf.size(), 16u);
    EXPECT_EQ(fioBuf.substr(0, 12), "68656c6c6f00");
    // a symbol with an offset: the code bytes as the file holds them
    uint32_t code = image.find("TovuRTSL_FioGetBuf")->address + 4;
    char want[9] = "";
    for (const sim::ElfSegment &seg : image.segments())
        if (code >= seg.address && code + 4 <= seg.address + seg.fileSize) {
            const std::vector<uint8_t> bytes = image.segmentBytes(seg);
            for (int i = 0; i < 4; ++i)
                std::snprintf(want + 2 * i, 3, "%02x", bytes[code - seg.address + i]);
        }
    EXPECT_EQ(j["dumps"]["TovuRTSL_FioGetBuf+4:4"], std::string(want));
    // a raw address: the result mailbox word of the vector area, little-endian
    EXPECT_EQ(j["dumps"]["0x00100040:4"], "0000da03");
    EXPECT_EQ(j["stop"]["kind"], "returned");
    EXPECT_EQ(j["console"], "");
}

TEST(CallCommand, ConsoleLogAndWrite)
{
    sim::ElfImage image(elf);
    if (!image.find("TovuNonOS_UartPrintf"))
        GTEST_SKIP() << "no console print in the ELF";
    const sim::ElfSymbol *print = image.find("TovuNonOS_UartPrintf");
    // --write places the format in the bounce buffer; the byte 0xE9 must come
    // out as \u00e9
    Result r = runFwprog({"call", elf, "--log", "--write", "g_FioBuf=e90d0a00", "TovuNonOS_UartPrintf", "@g_FioBuf"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\\u00e9\\r\\n"), std::string::npos) << r.out;
    nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["console"], "\u00e9\r\n");
    std::vector<uint32_t> sent;
    for (const auto &e : j["log"]) {
        if (e["block"] != "UART0" || e["op"] != "write" || e["offset"] != 0)
            continue;
        sent.push_back(e["value"]);
        uint32_t pc = e["pc"];
        EXPECT_LT(pc - print->address, print->size) << "write from outside the print routine";
    }
    EXPECT_EQ(sent, (std::vector<uint32_t>{0xE9, 0x0D, 0x0A}));
}

TEST(CallCommand, CallThatStopsEndsTheSession)
{
    nlohmann::json j = callJson({"strlen", "s:abc", "--", "stop", "--", "strlen", "s:x"}, 4);
    EXPECT_EQ(j["returns"], nlohmann::json::array({3}));
    EXPECT_EQ(j["stop"]["kind"], "exception");
    EXPECT_EQ(j["stop"]["call"], 1);
    EXPECT_NE(std::string(j["stop"]["message"]).find("breakpoint"), std::string::npos);
}

} // namespace
