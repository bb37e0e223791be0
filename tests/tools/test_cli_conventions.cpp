// fwprog as a flashing station's script drives it: one exit status for each
// outcome, messages that name the file or field, and nothing left behind by a
// refused command.
#include "ImageSetTestUtil.h"

#include <nlohmann/json.hpp>

#include <set>
#include <sys/stat.h>

using namespace imageset_test;

namespace {

// A scratch directory with the inputs the cases need: packed images of three
// kinds, raw data, a FIFO, and the firmware ELF with its entry moved out of
// every segment.
class CliFixture : public ScratchTest {
protected:
    // Makes the inputs first and takes the snapshot last, so that expectUntouched() sees a change
    // only in what the command under test did. A file added after the snapshot would be reported
    // as left behind.
    void SetUp() override
    {
        ScratchTest::SetUp();
        pack("bst", randomFile("bst.bin", 2000, 1));
        pack("bld", randomFile("bld.bin", 3000, 2));
        // 0x40001 is 262145, one byte more than 256 KiB; the BuildSystemAsBootloader case expects
        // this very number in the message.
        pack("sys", randomFile("sys.bin", 0x40001, 3)); // over the bootloader's partition
        randomFile("x.bin", 3000, 4);
        // Opening a FIFO for reading blocks until a writer appears, and here there is none. A
        // command that opened it before checking the file type would hang instead of giving its
        // message.
        ASSERT_EQ(mkfifo(file("fifo").c_str(), 0600), 0);
        fs::copy_file(FWPROG_ELF, file("noentry.elf"));
        std::vector<uint8_t> elf = readBytes(file("noentry.elf"));
        // The entry address is the 32-bit little-endian word at offset 24 of an ELF32 header. The
        // loop stores the low byte first, so bytes 24 to 27 become 00 00 00 03. The
        // SimEntryOutsideSegments case expects the address in its message.
        const uint32_t entry = 0x03000000; // DRAM, but in no segment
        for (int i = 0; i < 4; ++i)
            elf[24 + i] = uint8_t(entry >> (8 * i));
        writeBytes(file("noentry.elf"), elf);
        writeBytes(file("h.nand"), {1, 2, 3});
        // Two names for one inode: comparing the path strings would not show that --nand and
        // --result mean the same file in the SimResultLinkedToNand case.
        fs::create_hard_link(file("h.nand"), file("hlink.bin"));
        // A FIFO is recorded by name with empty contents, since reading it here would block.
        for (const auto &e : fs::directory_iterator(dir))
            before[e.path().filename()] = fs::is_regular_file(e.path()) ? readBytes(e.path()) : std::vector<uint8_t>{};
    }
    // The output name comes from the kind alone, so packing a kind twice replaces the first image.
    // A failed ASSERT leaves just this helper and SetUp goes on, but the fatal failure it records
    // still keeps the test body from running.
    void pack(const std::string &kind, const fs::path &data)
    {
        const RunResult r = tool({"pack", kind, data, "-o", file(kind + ".fw")});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // Placeholders of the case tables: the word ELF is the firmware, @NAME a
    // file of the scratch directory.
    std::string expand(const std::string &text) const
    {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            // ELF counts as a placeholder when blanks or the ends of the string enclose it. So it
            // is replaced in "symbol '__skarnel_result' in ELF is not a function", but would stay
            // as it is inside a longer word.
            const bool word = (i == 0 || text[i - 1] == ' ') && text.compare(i, 3, "ELF") == 0 &&
                              (i + 3 == text.size() || text[i + 3] == ' ');
            if (word) {
                out += FWPROG_ELF;
                // Together with the loop's own increment this steps over the three letters.
                i += 2;
            } else {
                // The @ becomes the directory and a slash, wherever it stands in the text: "-o
                // @x.bin: is the input @x.bin" gets both paths filled in.
                out += text[i] == '@' ? dir.string() + "/" : std::string(1, text[i]);
            }
        }
        return out;
    }
    // Expands argument by argument, by the same rules as the messages, so a path in a case's
    // arguments and in its expected message comes out the same.
    std::vector<std::string> expand(const std::vector<std::string> &args) const
    {
        std::vector<std::string> out;
        for (const std::string &a : args)
            out.push_back(expand(a));
        return out;
    }
    // The directory holds what it held after SetUp, byte for byte.
    void expectUntouched()
    {
        std::set<std::string> now;
        for (const auto &e : fs::directory_iterator(dir)) {
            const std::string name = e.path().filename();
            now.insert(name);
            auto it = before.find(name);
            if (it == before.end()) {
                // A non-fatal failure, so that the loop goes on and names the other stray files as
                // well.
                ADD_FAILURE() << "left behind: " << name;
            } else if (fs::is_regular_file(e.path())) {
                // The FIFO is skipped here and checked by name alone, as reading it would block.
                EXPECT_EQ(readBytes(e.path()), it->second) << "changed: " << name;
            }
        }
        // The loop walks what is there now and so cannot notice a name that is gone. Extra names
        // have been reported above; with none of them, a smaller count means a missing file.
        EXPECT_EQ(now.size(), before.size()) << "a file of the fixture went missing";
    }
    // File name to contents, filled at the end of SetUp; the contents are empty for what is not a
    // regular file.
    std::map<std::string, std::vector<uint8_t>> before;
};

// One refused command line. Both args and message may hold the placeholders that expand()
// replaces, and name becomes part of the test's name, so it must be unique within its table and
// made of letters and digits.
struct Case {
    const char *name;
    std::vector<std::string> args;
    int status;
    const char *message; // on stderr, after "fwprog: "
};

// GoogleTest finds this overload through the type's namespace and prints the case's name; without
// it a failure would show the raw bytes of the struct.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

// CliFixture already derives from ::testing::Test, so the parameter comes in through the interface
// class; TestWithParam would bring in a second Test base.
class Refusal : public CliFixture, public ::testing::WithParamInterface<Case> {};

TEST_P(Refusal, ExitStatusMessageAndNothingLeftBehind)
{
    const Case &c = GetParam();
    const RunResult r = tool(expand(c.args));
    EXPECT_EQ(r.status, c.status) << r.err;
    const std::string message = expand(std::string(c.message));
    // The message must follow "fwprog: " directly, but the text after it is left open, so a case
    // may give just the start, such as "--nand-times".
    EXPECT_NE(r.err.find("fwprog: " + message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    expectUntouched();
}

// Command lines that are wrong in themselves, all with status 2. Several sit right at a limit:
// 0x100000000 is one more than 32 bits hold, strlen gets 17 arguments where 16 are allowed, and 7
// and 0x7 are the same block in two notations.
const Case kUsage[] = {
    {"NoSubcommand", {}, 2, "A subcommand is required"},
    {"TooFewNandTimes", {"sim", "ELF", "--nand-times", "1,2"}, 2, "--nand-times"},
    {"NegativePollLimit", {"sim", "ELF", "--poll-limit", "-1"}, 2, "--poll-limit: '-1' is not a number"},
    {"PollLimitZero", {"sim", "ELF", "--poll-limit", "0"}, 2, "--poll-limit: '0' is not a number from 1"},
    {"NegativeSeed", {"sim", "ELF", "--seed", "-1"}, 2, "--seed: '-1'"},
    {"BudgetOverflow", {"sim", "ELF", "--budget", "99999999999999999999999"}, 2, "--budget: '99999999999999999999999'"},
    {"NandTimeNotANumber", {"sim", "ELF", "--nand-times", "1,2,3x"}, 2, "--nand-times: '3x'"},
    {"MemAddrMalformed", {"pack", "bld", "@x.bin", "-o", "@out.fw", "--mem-addr", "0x1_0"}, 2, "--mem-addr: '0x1_0'"},
    {"FlagTooWide", {"pack", "bld", "@x.bin", "-o", "@out.fw", "--flag", "0x100000000"}, 2, "--flag: '0x100000000'"},
    {"FactoryBadNegative", {"nand-new", "@n.img", "--factory-bad", "-1"}, 2, "--factory-bad: '-1'"},
    {"FactoryBadTwiceInAList", {"nand-new", "@n.img", "--factory-bad", "5,7,5"}, 2, "--factory-bad: block 5 is given twice"},
    {"FactoryBadTwiceAcrossOptions", {"nand-new", "@n.img", "--factory-bad", "7", "--factory-bad", "0x7"}, 2,
     "--factory-bad: block 7 is given twice"},
    {"FactoryBadSeparatedByBlanks", {"nand-new", "@n.img", "--factory-bad", "5", "7"}, 2,
     "The following argument was not expected: 7"},
    {"MmioLoopsZero", {"bench", "ELF", "--mmio-loops", "0"}, 2, "--mmio-loops: '0'"},
    {"DataSymbolCalled", {"call", "ELF", "__skarnel_result"}, 2, "symbol '__skarnel_result' in ELF is not a function"},
    {"TooManyArguments",
     {"call", "ELF", "strlen", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16", "17"},
     2, "call 0 (strlen): more than 16 arguments"},
    {"OptionAfterCall", {"call", "ELF", "strlen", "s:a", "--dump", "main:4"}, 2,
     "option '--dump' after the first call: options come before the first CALL"},
    {"FaultLine", {"sim", "ELF", "--fault", "program-fail blok=1"}, 2, "--fault 'program-fail blok=1'"},
};

// Well-formed commands refused for the files they name, all with status 1. Where an ELF is both
// input and output, the case uses noentry.elf: it lies in the scratch directory, so
// expectUntouched() also proves that it was not overwritten.
const Case kRefused[] = {
    {"PackDeviceNode", {"pack", "rfs", "/dev/zero", "-o", "@z.fw"}, 1, "/dev/zero: not a regular file"},
    {"PackFifo", {"pack", "bld", "@fifo", "-o", "@z.fw"}, 1, "@fifo: not a regular file"},
    {"InfoFifo", {"info", "@fifo"}, 1, "@fifo: not a regular file"},
    {"PackOverItsInput", {"pack", "bld", "@x.bin", "-o", "@x.bin"}, 1, "-o @x.bin: is the input @x.bin"},
    {"PackOutputNoDirectory", {"pack", "bld", "@x.bin", "-o", "@nodir/x.fw"}, 1, "-o @nodir/x.fw: directory"},
    {"NandNewOverDevice", {"nand-new", "/dev/null"}, 1, "/dev/null: not a regular file; refusing to replace it"},
    {"NandNewNoDirectory", {"nand-new", "@nodir/n.img"}, 1, "@nodir/n.img: directory @nodir does not exist"},
    {"BuildBootloaderAsBootstrap", {"build", "--bst", "@bld.fw", "-o", "@out"}, 1,
     "build: @bld.fw (--bst): 3000 bytes of bootstrap is too large"},
    {"BuildBootloaderAsDeviceTree", {"build", "--dtb", "@bld.fw", "-o", "@out"}, 1,
     "build: @bld.fw (--dtb): not a flattened device tree"},
    {"BuildOutputInAMissingDirectory", {"build", "--bst", "@bst.fw", "-o", "@nodir/set"}, 1,
     "build: -o @nodir/set: directory @nodir does not exist"},
    {"BuildSystemAsBootloader", {"build", "--bld", "@sys.fw", "-o", "@out"}, 1,
     "build: @sys.fw (--bld): 262145 bytes of bootloader is too large"},
    {"SimNandNoDirectory", {"sim", "ELF", "--nand", "@nodir/x.nand", "--result", "@r.bin"}, 1,
     "--nand @nodir/x.nand: directory @nodir does not exist"},
    {"SimResultNoDirectory", {"sim", "ELF", "--result", "@nodir/r.bin"}, 1, "--result @nodir/r.bin: directory"},
    {"SimConsoleOverDevice", {"sim", "ELF", "--console", "/dev/null"}, 1, "--console /dev/null: not a regular file"},
    {"SimConsoleOverElf", {"sim", "@noentry.elf", "--console", "@noentry.elf"}, 1,
     "--console @noentry.elf: is the input @noentry.elf"},
    {"SimSameOutputTwice", {"sim", "ELF", "--console", "@o.txt", "--result", "@o.txt"}, 1,
     "--console and --result name the same file"},
    {"SimResultLinkedToNand", {"sim", "ELF", "--nand", "@h.nand", "--result", "@hlink.bin"}, 1,
     "--result and --nand name the same file @hlink.bin"},
    {"SimResultOverElf", {"sim", "@noentry.elf", "--result", "@noentry.elf"}, 1,
     "--result @noentry.elf: is the input @noentry.elf"},
    {"SimFaultsFifo", {"sim", "ELF", "--faults", "@fifo"}, 1, "@fifo: not a regular file"},
    {"SimElfFifo", {"sim", "@fifo"}, 1, "@fifo: not a regular file"},
    {"SimEntryOutsideSegments", {"sim", "@noentry.elf"}, 1,
     "@noentry.elf: entry 0x03000000 lies outside every loaded segment"},
};

INSTANTIATE_TEST_SUITE_P(Usage, Refusal, ::testing::ValuesIn(kUsage),
                         [](const auto &info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Refused, Refusal, ::testing::ValuesIn(kRefused),
                         [](const auto &info) { return std::string(info.param.name); });

// The same inputs as Refusal but without a parameter, for tests that need several commands or look
// into the outputs. Every test gets its own directory and a new run of SetUp.
class Conventions : public CliFixture {};

TEST_F(Conventions, NumbersAreDecimalOrHexWhereverTyped)
{
    // "010" is ten: a budget of ten instructions, not eight
    RunResult r = tool({"sim", FWPROG_ELF, "--budget", "010"});
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_NE(r.err.find("instruction budget of 10 spent"), std::string::npos) << r.err;
    r = tool({"pack", "bld", file("x.bin"), "-o", file("out.fw"), "--mem-addr", "010", "--flag", "0x10"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<uint8_t> fw = readBytes(file("out.fw"));
    // The packed header holds the memory address at offset 16 and the flag at offset 20, both
    // little-endian. Read as octal, "010" would give 8 here.
    EXPECT_EQ(le32(&fw[16]), 10u);
    EXPECT_EQ(le32(&fw[20]), 16u);
}

TEST_F(Conventions, VersionAndHelpInTheOrderOfTheWork)
{
    RunResult r = tool({"--version"});
    EXPECT_EQ(r.status, 0);
    // rfind with position 0 can match at the start alone, so this tests for a prefix.
    EXPECT_EQ(r.out.rfind("fwprog ", 0), 0u) << r.out;

    r = tool({"--help"});
    ASSERT_EQ(r.status, 0);
    size_t last = 0;
    for (const char *sub : {"pack", "info", "build", "nand-new", "sim", "call", "bench"}) {
        // The line break, two blanks of indent and the blank behind the name pick out the entry in
        // the list of subcommands, not the same word inside a description.
        const size_t at = r.out.find("\n  " + std::string(sub) + " ");
        ASSERT_NE(at, std::string::npos) << sub << " missing from\n" << r.out;
        EXPECT_GT(at, last) << sub << " out of order in\n" << r.out;
        last = at;
    }
    r = tool({"sim", "--help"});
    for (const char *key : {"program-fail", "block=B", "sticky", "transfer=N"})
        EXPECT_NE(r.out.find(key), std::string::npos) << key;
    r = tool({"call", "--help"});
    EXPECT_NE(r.out.find("Options come before the first CALL"), std::string::npos) << r.out;
}

// The flashing station's view: a run whose bootstrap cannot be programmed
// fails with the failure status, the record decoded by partition.
TEST_F(Conventions, FailedPartitionGivesTheFailureStatus)
{
    RunResult r = tool({"build", "--bst", file("bst.fw"), "--bld", file("bld.fw"), "-o", file("set")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string elf = file("set/fwprog.elf");
    // Used for both runs below, once with the text summary and once with --json, so that the two
    // reports can be compared for the same failure.
    const std::vector<std::string> fail = {"--fault", "program-fail block=0 sticky"};

    std::vector<std::string> args = {"sim", elf, "--result", file("result.bin")};
    args.insert(args.end(), fail.begin(), fail.end());
    r = tool(args);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.out.find("- Program Terminated: FAIL -"), std::string::npos);
    EXPECT_NE(r.err.find("fwprog: result: FAIL"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" 0 Bootstrap                  code 1  slot 4352 bytes  FAILED"), std::string::npos) << r.err;
    // The line break right after "bytes" is part of the check: it shows that no FAILED follows for
    // the bootloader, whose programming goes on after the bootstrap has failed.
    EXPECT_NE(r.err.find(" 2 Bootloader                 code 0  slot 4352 bytes\n"), std::string::npos) << r.err;
    const std::vector<uint8_t> record = readBytes(file("result.bin"));
    ASSERT_EQ(record.size(), 68u);
    // The partition's word carries the code from bit 24 up and the slot length below it: code 1
    // and 4352 (0x1100) give 0x01001100, the values of the Bootstrap line above.
    EXPECT_EQ(le32(&record[8]), 1u << 24 | 4352);

    args = {"sim", elf, "--json"};
    args.insert(args.end(), fail.begin(), fail.end());
    r = tool(args);
    EXPECT_EQ(r.status, 3) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out); // the summary alone on stdout
    EXPECT_EQ(j["verdict"], "fail");
    EXPECT_EQ(j["exitStatus"], 3);
    // The array holds just the two partitions of this set, so element 1 is the bootloader, which
    // the text report numbers 2.
    ASSERT_EQ(j["result"]["partitions"].size(), 2u);
    EXPECT_EQ(j["result"]["partitions"][0]["name"], "Bootstrap");
    EXPECT_EQ(j["result"]["partitions"][0]["code"], 1);
    EXPECT_EQ(j["result"]["partitions"][1]["code"], 0);
    EXPECT_EQ(j["result"]["partitions"][1]["slotLength"], 4352);
    EXPECT_GT(j["nand"]["pagePrograms"].get<uint64_t>(), 0u);

    // The same ELF without the fault must succeed, which ties the failures above to the fault and
    // not to the image set.
    r = tool({"sim", elf, "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out)["verdict"], "success");
    EXPECT_NE(r.err.find("fwprog: result: SUCCESS"), std::string::npos) << r.err;
}

TEST_F(Conventions, StoppedRunGivesItsOwnStatusAndNoVerdict)
{
    RunResult r = tool({"sim", FWPROG_ELF, "--json", "--fault", "hang reset=1", "--poll-limit", "1000"});
    // Status 4 is also what a spent instruction budget gives: the run was stopped, as distinct
    // from status 3 for a run that ended with a failure.
    EXPECT_EQ(r.status, 4) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["verdict"], "stopped");
    // The key is present with a null value, so a script can tell a run without a result from a
    // failed one.
    EXPECT_TRUE(j["result"].is_null());
    EXPECT_NE(r.err.find("fwprog: result: none"), std::string::npos) << r.err;
}

// Sizes are refused from the file's length, before any data is read (a
// 3 GiB input once took 6 GB and 13 s to be refused).
TEST_F(Conventions, OversizedInputIsRefusedByItsLength)
{
    // 3 shifted by 30 is 3221225472, the number in the messages below; it needs the ull suffix
    // because it overflows a 32-bit int. The file is sparse, so the test writes no 3 GiB of data.
    const fs::path big = sparseFile("big.bin", 3ull << 30);
    RunResult r = tool({"pack", "rfs", big, "-o", file("big.fw")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(big.string() + ": 3221225472 bytes of Linux root file system is too large"),
              std::string::npos)
        << r.err;
    // unchecked, an image must still fit below the mailboxes
    r = tool({"pack", "rfs", big, "-o", file("big.fw"), "--unchecked"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(big.string() + ": 3221225472 bytes do not fit in a load image"), std::string::npos) << r.err;
    r = tool({"info", big});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("more than the largest packed image"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(file("big.fw")));
}

TEST_F(Conventions, BuildTakesAnImageOfAnotherKindOnlyUnchecked)
{
    // the bootloader's 3000 bytes as the bootstrap: refused, then taken
    RunResult r = tool({"build", "--bst", file("bld.fw"), "-o", file("set")});
    EXPECT_EQ(r.status, 1) << r.err;
    r = tool({"build", "--bst", file("bld.fw"), "-o", file("set"), "--unchecked"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(file("set/fwprog.elf")));
}

TEST_F(Conventions, BuildReplacesOnlyRegularFilesInItsDirectory)
{
    // The output directory exists and one of the output names in it is taken by a FIFO, which
    // build must not replace.
    fs::create_directory(file("out"));
    ASSERT_EQ(mkfifo(file("out/fwprog.bin").c_str(), 0600), 0);
    const RunResult r = tool({"build", "--bst", file("bst.fw"), "-o", file("out")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("fwprog: build: -o " + file("out/fwprog.bin").string() + ": not a regular file"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::is_fifo(file("out/fwprog.bin")));
    // The ELF's own name was free, yet it must not appear either: the refusal leaves no partial
    // set.
    EXPECT_FALSE(fs::exists(file("out/fwprog.elf")));
}

// The forms the help offers: a list, and the option repeated.
TEST_F(Conventions, NandNewTakesFactoryBadBlocksAsAListOrOneByOne)
{
    const RunResult help = tool({"nand-new", "--help"});
    EXPECT_NE(help.out.find("--factory-bad B,B,..."), std::string::npos) << help.out;
    const RunResult r = tool({"nand-new", file("n.img"), "--factory-bad", "5,7", "--factory-bad", "2047"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("3 factory bad"), std::string::npos) << r.out;
    std::ifstream in(file("n.img"), std::ios::binary);
    // 5, 7 and 2047 were given; 4 and 6 are their neighbours and must stay unmarked, which would
    // show a mark written one block off.
    for (uint32_t block : {4u, 5u, 6u, 7u, 2047u}) {
        // A block is 64 pages of 2112 bytes, 2048 of data and then 64 spare. Block 5 starts at 5 *
        // 135168 = 675840, and its first spare byte is at 677888.
        in.seekg(std::streamoff(block) * 64 * 2112 + 2048); // page 0, spare byte 0
        // A marked block reads 0x00 and a good one 0xFF. get() returns an int, so the end of a
        // file cut short gives -1 and matches neither.
        EXPECT_EQ(in.get(), block == 4 || block == 6 ? 0xFF : 0x00) << "block " << block;
    }
}

TEST_F(Conventions, NandNewKeepsAFileOfItsTemporaryName)
{
    // a fixed PATH.tmp once clobbered such a file
    writeBytes(file("n.img.tmp"), {1, 2, 3});
    const RunResult r = tool({"nand-new", file("n.img"), "--factory-bad", "010"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The outer parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(readBytes(file("n.img.tmp")), (std::vector<uint8_t>{1, 2, 3}));
    std::ifstream in(file("n.img"), std::ios::binary);
    in.seekg(10 * 64 * 2112 + 2048); // block 10, page 0, spare byte 0
    EXPECT_EQ(in.get(), 0x00) << "--factory-bad 010 marks block 10";
    size_t files = 0;
    // Counts the names that start with "n.img", so a temporary file with some other suffix is
    // caught too. The two expected are the new image and the n.img.tmp written above.
    for (const auto &e : fs::directory_iterator(dir))
        files += e.path().filename().string().rfind("n.img", 0) == 0;
    EXPECT_EQ(files, 2u) << "no temporary file left";
}

} // namespace
