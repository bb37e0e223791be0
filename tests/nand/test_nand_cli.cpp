// The NAND parts of the host tool: fwprog nand-new and the device options of
// the subcommands that run the firmware.
#include "RunFwprog.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using testutil::runFwprog;

// Stdout with stderr merged in, as a user at a terminal reads the tool.
const fwprog::ProcessOptions withStderr{.dir = "", .mergeStderr = true};

class NandCli : public ::testing::Test {
protected:
    std::string file(const std::string &name) const { return dir.file(name).string(); }
    const testutil::ScratchDir dir{"nandcli"};
};

uint8_t byteAt(const std::string &path, uint64_t offset)
{
    std::ifstream in(path, std::ios::binary);
    in.seekg(std::streamoff(offset));
    char c = 0;
    in.read(&c, 1);
    return uint8_t(c);
}

constexpr uint64_t kPage = 2112, kBlock = 64 * kPage;

} // namespace

TEST_F(NandCli, NandNewWritesAnErasedImageWithFactoryBadMarkers)
{
    const std::string img = file("nand.img");
    fwprog::ProcessResult r = runFwprog({"nand-new", img, "--factory-bad", "3,2047"}, withStderr);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("2 factory bad"), std::string::npos) << r.out;
    ASSERT_EQ(fs::file_size(img), 276824064u);
    for (uint64_t block : {3u, 2047u}) {
        EXPECT_EQ(byteAt(img, block * kBlock + 2048), 0x00) << block;
        EXPECT_EQ(byteAt(img, block * kBlock + kPage + 2048), 0x00) << block;
        EXPECT_EQ(byteAt(img, block * kBlock + 2 * kPage + 2048), 0xFF) << block;
        EXPECT_EQ(byteAt(img, block * kBlock), 0xFF) << block;
    }
    EXPECT_EQ(byteAt(img, 4 * kBlock + 2048), 0xFF);

    fwprog::ProcessResult bad = runFwprog({"nand-new", file("other.img"), "--factory-bad", "5,2048"}, withStderr);
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.out.find("--factory-bad: '2048' is not a number from 0 to 2047"), std::string::npos) << bad.out;
    EXPECT_FALSE(fs::exists(file("other.img")));
}

TEST_F(NandCli, RunOptionsLoadSaveAndRefuseBadInput)
{
    const std::string elf = FWPROG_ELF;
    // Contents of the wrong size are refused before anything runs.
    const std::string small = file("small.img");
    std::ofstream(small) << "short";
    fwprog::ProcessResult r = runFwprog({"sim", elf, "--nand", small}, withStderr);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("NAND image " + small + ": 5 bytes"), std::string::npos) << r.out;
    EXPECT_EQ(fs::file_size(small), 5u);

    // A faults file with a bad line, named with its line: a malformed line
    // is a usage error wherever it is written.
    const std::string faults = file("faults.txt");
    std::ofstream(faults) << "# two faults\nerase-fail block=4 sticky\nprogram-fail blok=1\n";
    r = runFwprog({"call", elf, "--faults", faults, "TovuRTSL_NandGetHost"}, withStderr);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("faults file " + faults + " line 3: unknown key 'blok'"), std::string::npos) << r.out;

    // A missing contents file is a fresh device; read-only leaves no file,
    // otherwise it is saved at the end. The figures come last.
    const std::string img = file("run.img");
    r = runFwprog({"sim", elf, "--nand", img, "--nand-readonly", "--seed", "5", "--fault", "hang reset=3"}, withStderr);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(fs::exists(img));
    EXPECT_NE(r.out.find("fwprog: NAND: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" page programs, "), std::string::npos) << r.out;
    r = runFwprog({"sim", elf, "--nand", img}, withStderr);
    EXPECT_EQ(r.status, 0) << r.out;
    ASSERT_TRUE(fs::exists(img));
    EXPECT_EQ(fs::file_size(img), 276824064u);
}

TEST_F(NandCli, FirmwareRoutinesSeeTheOptionsOfTheRun)
{
    // The driver's own erase of block 1 and its status read, on the real
    // firmware, against a chip with a 3 us erase time, then with a fault.
    const std::vector<std::string> calls = {"TovuCSL_NandSetTiming", "0", "0", "0", "0", "0", "0", "--",
                                            "TovuRTSL_NandGetHost", "--", "TovuRTSL_NandErase", "$1", "0", "0x20000",
                                            "--", "TovuRTSL_NandReadStatusResult"};
    auto callWith = [&](std::vector<std::string> options, const fwprog::ProcessOptions &how) {
        std::vector<std::string> args = {"call", FWPROG_ELF};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), calls.begin(), calls.end());
        return runFwprog(args, how);
    };
    fwprog::ProcessResult r = callWith({"--nand-times", "1,2,3"}, {});
    ASSERT_EQ(r.status, 0) << r.out;
    auto out = nlohmann::json::parse(r.out);
    EXPECT_EQ(out["returns"][3], 0xE0);
    EXPECT_EQ(out["stop"]["time_ns"], 3000) << "tBERS and no bus time: the timing registers hold 0";

    r = callWith({"--fault", "erase-fail block=1"}, withStderr);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("fwprog: NAND: 1 erases, 0 page programs"), std::string::npos) << r.out;
    out = nlohmann::json::parse(r.out.substr(r.out.find('{')));
    EXPECT_EQ(out["returns"][3], 0xE1);
}

TEST_F(NandCli, FaultsFileLimitIsNamedInTheHelpAndHeld)
{
    fwprog::ProcessResult r = runFwprog({"sim", "--help"}, withStderr);
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("--faults TEXT"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("the file holds at most 1048576 bytes"), std::string::npos) << r.out;

    const std::string faults = file("faults.txt");
    std::ofstream(faults) << "# " << std::string((1 << 20) - 2, '-') << "\n"; // one byte over
    r = runFwprog({"sim", FWPROG_ELF, "--faults", faults}, withStderr);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("1048577 bytes are too many for a faults file (at most 1048576)"), std::string::npos)
        << r.out;
}
