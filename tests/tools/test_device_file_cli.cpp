// The device file and the outputs of fwprog as a flashing station meets
// them: a run interrupted while it saves, a second run on a file in use,
// outputs that cannot be written, and the image set beside the record.
#include "ImageSetTestUtil.h"

#include <nlohmann/json.hpp>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

using namespace imageset_test;

namespace {

// CRC-32 of a whole file, read in pieces: a device file is 264 MiB.
uint32_t fileCrc(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> buf(1 << 20);
    uLong crc = crc32(0, nullptr, 0);
    while (in.read(buf.data(), std::streamsize(buf.size())) || in.gcount() > 0)
        crc = crc32(crc, reinterpret_cast<const Bytef *>(buf.data()), uInt(in.gcount()));
    return uint32_t(crc);
}

// A load image with a bootstrap and a bootloader, an erased device file (the
// old device) and the device a run of that image leaves (the new one): made
// once for the suite, copied into each test's directory.
class DeviceFileCli : public ScratchTest {
protected:
    struct Shared : ScratchTest {
        void TestBody() override {}
        using ScratchTest::file, ScratchTest::randomFile, ScratchTest::SetUp, ScratchTest::TearDown, ScratchTest::tool;
        uint32_t old = 0, made = 0; // CRC-32 of the two devices
    };
    static void SetUpTestSuite()
    {
        shared = new Shared;
        shared->SetUp();
        Shared &s = *shared;
        for (const auto &[kind, len] : {std::pair{"bst", 2000}, std::pair{"bld", 3000}}) {
            s.randomFile(std::string(kind) + ".bin", size_t(len), uint32_t(len));
            ASSERT_EQ(s.tool({"pack", kind, s.file(std::string(kind) + ".bin"), "-o", s.file(std::string(kind) + ".fw")}).status, 0);
        }
        RunResult r = s.tool({"build", "--bst", s.file("bst.fw"), "--bld", s.file("bld.fw"), "-o", s.file("set")});
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(s.tool({"nand-new", s.file("old.nand")}).status, 0);
        fs::copy_file(s.file("old.nand"), s.file("new.nand"));
        r = s.tool({"sim", s.file("set/fwprog.elf"), "--nand", s.file("new.nand")});
        ASSERT_EQ(r.status, 0) << r.err;
        s.old = fileCrc(s.file("old.nand"));
        s.made = fileCrc(s.file("new.nand"));
        fs::remove(s.file("new.nand"));
        ASSERT_NE(s.old, s.made);
    }
    static void TearDownTestSuite()
    {
        shared->TearDown();
        delete shared;
        shared = nullptr;
    }
    void SetUp() override
    {
        ScratchTest::SetUp();
        ASSERT_NE(shared, nullptr);
        for (const char *name : {"bst.bin", "bld.bin", "bst.fw", "bld.fw"})
            fs::copy_file(shared->file(name), file(name));
        elf = shared->file("set/fwprog.elf").string();
        oldDevice = shared->old;
        newDevice = shared->made;
    }
    static Shared *shared;

    // Whatever the directory holds beside the files of SetUp.
    std::vector<std::string> strays() const
    {
        std::vector<std::string> out;
        for (const auto &e : fs::directory_iterator(dir)) {
            const std::string n = e.path().filename();
            if (n != "set" && n.find(".bin") == std::string::npos && n.find(".fw") == std::string::npos &&
                n != "device.nand")
                out.push_back(n);
        }
        return out;
    }
    bool holdsTemporaryOf(const std::string &name) const
    {
        for (const auto &e : fs::directory_iterator(dir))
            if (e.path().filename().string().rfind("." + name + ".", 0) == 0)
                return true;
        return false;
    }
    pid_t start(const std::vector<std::string> &args)
    {
        const pid_t pid = fork();
        if (pid == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            std::vector<char *> argv = {const_cast<char *>(FWPROG_TOOL)};
            for (const std::string &a : args)
                argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            execv(FWPROG_TOOL, argv.data());
            _exit(127);
        }
        return pid;
    }
    // Whether the process has ended (it stays to be waited for).
    static bool ended(pid_t pid)
    {
        siginfo_t info{};
        return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid;
    }
    static int waitFor(pid_t pid)
    {
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // The process holds a flock on the file, as /proc/locks shows it.
    bool holdsLock(pid_t pid, const fs::path &path) const
    {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0)
            return false;
        std::ifstream locks("/proc/locks");
        std::string line;
        const std::string inode = ":" + std::to_string(st.st_ino) + " ";
        while (std::getline(locks, line))
            if (line.find("FLOCK") != std::string::npos && line.find(" " + std::to_string(pid) + " ") != std::string::npos &&
                line.find(inode) != std::string::npos)
                return true;
        return false;
    }

    std::string elf;
    uint32_t oldDevice = 0, newDevice = 0;
};

DeviceFileCli::Shared *DeviceFileCli::shared = nullptr;

struct Interrupt {
    const char *name;
    int signal;
    int delayMs; // after the save's temporary file appears
};

void PrintTo(const Interrupt &c, std::ostream *os) { *os << c.name; }

class InterruptedSave : public DeviceFileCli, public ::testing::WithParamInterface<Interrupt> {};

// A run stopped by a signal at some moment of its save leaves the old device
// or the new one, never a mix; SIGINT and SIGTERM leave no temporary and end
// with their own status.
TEST_P(InterruptedSave, LeavesTheOldDeviceOrTheNew)
{
    const Interrupt &c = GetParam();
    fs::copy_file(shared->file("old.nand"), file("device.nand"));
    const pid_t pid = start({"sim", elf, "--nand", file("device.nand")});
    ASSERT_GT(pid, 0);
    // the save has begun once its temporary exists
    while (!holdsTemporaryOf("device.nand") && !ended(pid))
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    std::this_thread::sleep_for(std::chrono::milliseconds(c.delayMs));
    ::kill(pid, c.signal);
    const int status = waitFor(pid);
    const uint32_t now = fileCrc(file("device.nand"));
    EXPECT_EQ(fs::file_size(file("device.nand")), 276824064u);
    EXPECT_TRUE(now == oldDevice || now == newDevice) << "a mix";
    if (c.signal != SIGKILL) {
        EXPECT_TRUE(status == 128 + c.signal || status == 0) << status; // 0: it had ended before the signal
        EXPECT_EQ(strays(), std::vector<std::string>{});
    }
}

const Interrupt kInterrupts[] = {
    {"IntAtOnce", SIGINT, 0},     {"IntLater", SIGINT, 20},     {"IntLate", SIGINT, 150},
    {"TermAtOnce", SIGTERM, 0},   {"TermLater", SIGTERM, 20},   {"TermLate", SIGTERM, 150},
    {"KillAtOnce", SIGKILL, 0},   {"KillSoon", SIGKILL, 5},     {"KillLater", SIGKILL, 20},
    {"KillLate", SIGKILL, 80},    {"KillLatest", SIGKILL, 150},
};

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedSave, ::testing::ValuesIn(kInterrupts),
                         [](const auto &info) { return std::string(info.param.name); });

// Stopped in the middle of the run (before any save), the file is untouched.
TEST_F(DeviceFileCli, AnInterruptBeforeTheSaveLeavesTheOldDeviceAndItsOwnStatus)
{
    fs::copy_file(shared->file("old.nand"), file("device.nand"));
    const pid_t pid = start({"sim", elf, "--nand", file("device.nand"), "--result", file("r.bin")});
    while (!holdsLock(pid, file("device.nand")) && !ended(pid))
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    ::kill(pid, SIGTERM);
    EXPECT_EQ(waitFor(pid), 143);
    EXPECT_EQ(fileCrc(file("device.nand")), oldDevice);
    EXPECT_EQ(strays(), std::vector<std::string>{}); // no result either
}

// A second sim, call or bench on a device file another run holds is refused
// at once, naming the file; the first run goes on and saves.
TEST_F(DeviceFileCli, ASecondRunOnAFileInUseIsRefusedAtOnce)
{
    fs::copy_file(shared->file("old.nand"), file("device.nand"));
    const pid_t first = start({"sim", elf, "--nand", file("device.nand")});
    while (!holdsLock(first, file("device.nand")) && !ended(first))
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    for (const std::vector<std::string> &second :
         {std::vector<std::string>{"sim", elf, "--nand", file("device.nand")},
          std::vector<std::string>{"call", elf, "--nand", file("device.nand"), "strlen", "s:x"},
          std::vector<std::string>{"bench", elf, "--nand", file("device.nand"), "--mib", "1", "--mmio-loops", "1"}}) {
        const RunResult r = tool(second);
        EXPECT_EQ(r.status, 1) << second[0] << ": " << r.err;
        EXPECT_NE(r.err.find("fwprog: NAND image " + file("device.nand").string() + ": in use by another run"),
                  std::string::npos)
            << r.err;
    }
    EXPECT_EQ(waitFor(first), 0);
    EXPECT_EQ(fileCrc(file("device.nand")), newDevice);
}

struct OutputCase {
    const char *name;
    std::string command; // run by sh in the scratch directory; TOOL and ELF stand for the tool and the load image
    const char *message; // on stderr
};

void PrintTo(const OutputCase &c, std::ostream *os) { *os << c.name; }

class UnwritableOutput : public DeviceFileCli, public ::testing::WithParamInterface<OutputCase> {};

// An output that cannot be written fails the command, with a message that
// names it: never exit status 0.
TEST_P(UnwritableOutput, FailsTheCommandAndNamesTheOutput)
{
    std::string command = GetParam().command;
    for (const auto &[word, value] : {std::pair{std::string("TOOL"), std::string(FWPROG_TOOL)}, std::pair{std::string("ELF"), elf}})
        for (size_t at; (at = command.find(word)) != std::string::npos;)
            command.replace(at, word.size(), value);
    const RunResult r = runProgram({"sh", "-c", command}, dir);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    for (const std::string &name : strays())
        EXPECT_TRUE(name == "c.txt" || name == "r.bin") << "left behind: " << name; // only whole outputs
}

const OutputCase kOutputs[] = {
    {"SimConsoleOnFullDisk", "TOOL sim ELF > /dev/full", "fwprog: stdout: the console could not be written: No space left"},
    {"SimJsonOnFullDisk", "TOOL sim ELF --json > /dev/full", "fwprog: cannot write stdout: No space left"},
    {"InfoJsonOnFullDisk", "TOOL info bst.fw --json > /dev/full", "fwprog: cannot write stdout: No space left"},
    {"PackSummaryOnFullDisk", "TOOL pack bld bld.bin -o p.fw > /dev/full", "fwprog: cannot write stdout: No space left"},
    {"SimReportOnFullDisk", "TOOL sim ELF --json > /dev/null 2> /dev/full", ""}, // nowhere left to say it
    {"SimConsoleFileOverTheSizeLimit", "ulimit -f 1; TOOL sim ELF --console c.txt > /dev/null",
     "fwprog: c.txt: cannot write: File too large"},
    {"NandNewOverTheSizeLimit", "ulimit -f 4; TOOL nand-new n.nand", "fwprog: NAND image n.nand: write failed: File too large"},
};

INSTANTIATE_TEST_SUITE_P(Outputs, UnwritableOutput, ::testing::ValuesIn(kOutputs),
                         [](const auto &info) { return std::string(info.param.name); });

// A console reader that goes away does not cut the run short: the run goes
// to its end, the device and the record are saved, and the status says the
// console was not written.
TEST_F(DeviceFileCli, AConsoleReaderThatGoesAwayDoesNotEndTheRun)
{
    fs::copy_file(shared->file("old.nand"), file("device.nand"));
    const std::string command = "set -o pipefail 2>/dev/null || exit 99; " + std::string(FWPROG_TOOL) + " sim " + elf +
                                " --nand device.nand --result r.bin | head -c 1 > /dev/null";
    const RunResult r = runProgram({"bash", "-c", command}, dir);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("fwprog: stdout: the console could not be written: Broken pipe"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("run ended: reached address 0"), std::string::npos) << r.err;
    EXPECT_EQ(readBytes(file("r.bin")).size(), 68u);
    EXPECT_EQ(fileCrc(file("device.nand")), newDevice);
}

// The JSON sets the image set the load image carries beside the record: what
// was meant beside what was reported, a slot length cut to 24 bits marked
// with its true length.
TEST_F(DeviceFileCli, TheJsonCarriesTheImageSetAndMarksACutSlotLength)
{
    sparseFile("rom.bin", 16 * 1024 * 1024 + 1000);
    ASSERT_EQ(tool({"pack", "rom", file("rom.bin"), "-o", file("rom.fw")}).status, 0);
    RunResult r = tool({"build", "--bst", file("bst.fw"), "--rom", file("rom.fw"), "-o", file("big")});
    ASSERT_EQ(r.status, 0) << r.err;
    r = tool({"sim", file("big/fwprog.elf"), "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    ASSERT_EQ(j["imageSet"].size(), 2u) << j["imageSet"];
    const std::pair<const char *, int> expected[] = {{"bst", 0}, {"rom", 6}};
    for (size_t i = 0; i < 2; ++i) {
        const auto &[kind, partition] = expected[i];
        const std::vector<uint8_t> fw = readBytes(file(std::string(kind) + ".fw"));
        const nlohmann::json &im = j["imageSet"][i];
        EXPECT_EQ(im["kind"], kind);
        EXPECT_EQ(im["partition"], partition);
        EXPECT_EQ(im["slotLength"], fw.size());
        EXPECT_EQ(im["imgLen"], le32(&fw[12]));
        EXPECT_EQ(im["crc32"], le32(&fw[0]));
    }
    const uint64_t romSlot = fs::file_size(file("rom.fw"));
    ASSERT_GT(romSlot, 0xFFFFFFu);
    const nlohmann::json &parts = j["result"]["partitions"];
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0]["slotLengthTruncated"], false);
    EXPECT_EQ(parts[1]["id"], 6);
    EXPECT_EQ(parts[1]["slotLength"], romSlot & 0xFFFFFF);
    EXPECT_EQ(parts[1]["slotLengthTruncated"], true);
    EXPECT_EQ(parts[1]["trueSlotLength"], romSlot);
    EXPECT_NE(r.err.find("slot " + std::to_string(romSlot & 0xFFFFFF) + " bytes (cut to 24 bits: the slot is " +
                         std::to_string(romSlot) + " bytes)"),
              std::string::npos)
        << r.err;
}

// An image that printed "program ok" and ends with code 3 lost its table
// entry to a later table write: the report says so for it and for no other.
TEST_F(DeviceFileCli, ACodeThreeAfterProgramOkSaysWhy)
{
    const RunResult r = tool({"sim", elf, "--fault", "program-fail program=10 sticky"});
    EXPECT_EQ(r.status, 3) << r.err;
    const std::string why = "written (\"program ok\"), but a later partition-table write failed";
    const size_t bst = r.err.find(" 0 Bootstrap                  code 3");
    const size_t bld = r.err.find(" 2 Bootloader                 code 3");
    ASSERT_NE(bst, std::string::npos) << r.err;
    ASSERT_NE(bld, std::string::npos) << r.err;
    EXPECT_LT(r.out.find("\r\nprogram ok\n\n"), r.out.find("Bootloader code found")) << r.out; // the bootstrap's
    EXPECT_NE(r.err.substr(bst, bld - bst).find(why), std::string::npos) << r.err;
    EXPECT_EQ(r.err.substr(bld).find(why), std::string::npos) << r.err;

    const RunResult help = tool({"sim", "--help"});
    for (const char *line : {"Codes of a partition's status word", "  3  CRC-32 mismatch, or the partition-table write failed",
                             "  5  date 0"})
        EXPECT_NE(help.out.find(line), std::string::npos) << line;
}

} // namespace
