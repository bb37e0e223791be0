// The programming run's failure paths, one whole run each on a fresh device
// image, checked by the device reader: whatever a partition reports as a
// success is on flash as a later boot stage reads it, and a fault the run
// recovers from fails nothing. Each case also names what its fault leaves
// on flash and which partitions fail with which code.
#include "system/WholeRun.h"
#include "tools/ImageSetTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

namespace {

namespace fs = std::filesystem;
using flashcheck::DeviceImage;
using flashcheck::Marker;

// Firmware partitions of the full sample set, in report order.
constexpr int kFullSet[] = {0, 2, 4, 5, 6, 7, 8};
constexpr int kKernel = 7;
constexpr uint32_t kTreeBlock = flashcheck::kStartBlock[kKernel] + flashcheck::kBlockCount[kKernel] - 1;

// Sample sets whose device tree does not fit: built once, beside the full set.
enum class TreeSet { Sample, BiggerThanABlock, LengthPastItsSlot };

// Removed when the process ends.
fs::path scratchDir()
{
    static const wholerun::ScratchDir dir("fwprog-failpaths");
    return dir.path();
}

// The full set with its device tree replaced by `tree` (a packed .fw) and
// linked again.
fs::path withTree(const std::string &name, const std::vector<uint8_t> &tree)
{
    const fs::path full = wholerun::sampleSet(), dir = scratchDir() / name;
    fs::create_directories(dir);
    // --unchecked: the trees here are built to be refused by the kind check
    std::vector<std::string> args = {"build", "--unchecked", "-o", dir.string()};
    for (const char *kind : {"bst", "bld", "sys", "dsp", "rom", "lnx", "dtb", "rfs"}) {
        const fs::path fw = dir / (std::string(kind) + ".fw");
        if (std::string(kind) == "dtb")
            imageset_test::writeBytes(fw, tree);
        else
            fs::copy_file(full / fw.filename(), fw, fs::copy_options::overwrite_existing);
        args.insert(args.end(), {std::string("--") + kind, fw.string()});
    }
    const imageset_test::RunResult r = imageset_test::fwprog(args, dir);
    if (r.status != 0)
        throw std::runtime_error("fwprog build: " + r.err);
    return dir;
}

// A tree header the programmer accepts (magic, version 17) over a block and
// a page of other bytes.
fs::path biggerTreeSet()
{
    const fs::path dir = scratchDir() / "big-src";
    fs::create_directories(dir);
    std::vector<uint8_t> raw(flashcheck::kBlockDataBytes + flashcheck::kMainBytes, 0x5C);
    const uint8_t header[24] = {0xD0, 0x0D, 0xFE, 0xED, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 17};
    std::copy(std::begin(header), std::end(header), raw.begin());
    imageset_test::writeBytes(dir / "tree.bin", raw);
    const imageset_test::RunResult r = imageset_test::fwprog(
        {"pack", "dtb", (dir / "tree.bin").string(), "-o", (dir / "dtb.fw").string(), "--unchecked"}, dir);
    if (r.status != 0)
        throw std::runtime_error("fwprog pack: " + r.err);
    return withTree("big", imageset_test::readBytes(dir / "dtb.fw"));
}

// The sample tree whose header's ImgLen runs one byte past its slot. The
// host tool refuses to link such a file, so the header is changed in the
// linked program and in the set's copy the reader goes by.
fs::path treePastItsSlotSet()
{
    const fs::path dir = withTree("past", imageset_test::readBytes(wholerun::sampleSet() / "dtb.fw"));
    std::vector<uint8_t> tree = imageset_test::readBytes(dir / "dtb.fw");
    std::vector<uint8_t> elf = imageset_test::readBytes(dir / "fwprog.elf");
    const auto at = std::search(elf.begin(), elf.end(), tree.begin(), tree.begin() + flashcheck::kHeaderBytes);
    if (at == elf.end())
        throw std::runtime_error("the tree's header is not in the linked program");
    const uint32_t len = uint32_t(tree.size()) - flashcheck::kHeaderBytes + 1;
    for (int i = 0; i < 4; i++)
        tree[12 + i] = at[12 + i] = uint8_t(len >> (8 * i));
    imageset_test::writeBytes(dir / "dtb.fw", tree);
    imageset_test::writeBytes(dir / "fwprog.elf", elf);
    return dir;
}

fs::path imageDir(TreeSet s)
{
    static std::map<TreeSet, fs::path> built;
    auto it = built.find(s);
    if (it != built.end())
        return it->second;
    switch (s) {
    case TreeSet::Sample:
        return built[s] = fs::path();
    case TreeSet::BiggerThanABlock:
        return built[s] = biggerTreeSet();
    case TreeSet::LengthPastItsSlot:
        return built[s] = treePastItsSlotSet();
    }
    return {};
}

struct FailurePathCase {
    const char *name;
    std::vector<uint32_t> factoryBad;
    bool earlierFullRun = false;     // the full set first, on the same device image
    bool bootOnly = false;           // this run programs the bootstrap and bootloader only
    TreeSet trees = TreeSet::Sample; // the device tree of the set
    bool factoryBadErasable = false;
    std::vector<std::string> faults;
    std::map<int, uint32_t> failed; // partition -> code of its status word; the others succeed
    std::string console;            // a line the run prints, empty: none asked for
    std::function<void(const DeviceImage &)> onFlash = nullptr;
};
void PrintTo(const FailurePathCase &c, std::ostream *os) { *os << c.name; }

class FailurePath : public ::testing::TestWithParam<FailurePathCase> {
protected:
    wholerun::ScratchDir scratch{"fwprog-failpath"};
    const fs::path &work = scratch.path();
};

TEST_P(FailurePath, FlashHoldsWhatTheRunReports)
{
    const FailurePathCase &c = GetParam();
    wholerun::Spec spec;
    spec.factoryBad = c.factoryBad;
    if (c.earlierFullRun)
        spec.earlier = wholerun::Run{};
    spec.run.imageDir = c.bootOnly ? wholerun::sampleSet(wholerun::SampleSet::BootOnly) : imageDir(c.trees);
    spec.run.faults = c.faults;
    spec.run.factoryBadErasable = c.factoryBadErasable;
    const wholerun::Outcome o = wholerun::run(spec, work);

    ASSERT_EQ(o.end, wholerun::End::ReachedZero) << o.describe();
    EXPECT_TRUE(o.findings.violations.empty()) << o.describe();
    EXPECT_TRUE(o.findings.needlessFailures.empty()) << o.describe();
    EXPECT_EQ(o.findings.verdictSuccess, c.failed.empty()) << o.describe();
    ASSERT_EQ(o.result.size(), 68u);
    for (int id : kFullSet) {
        if (c.bootOnly && id > 2)
            break;
        const uint32_t word = imageset_test::le32(&o.result[8 + 4 * id]);
        auto it = c.failed.find(id);
        EXPECT_EQ(word >> 24, it == c.failed.end() ? 0u : it->second) << flashcheck::kPartitionName[id];
    }
    if (!c.console.empty()) {
        EXPECT_NE(o.console.find(c.console), std::string::npos) << c.console << "\n" << o.describe();
    }
    if (c.onFlash) {
        DeviceImage dev;
        std::string error;
        ASSERT_TRUE(dev.open((work / "d.nand").string(), &error)) << error;
        c.onFlash(dev);
    }
}

// The first block of the table partition whose markers say good: where
// every reader of the table looks.
uint32_t tableBlock(const DeviceImage &dev)
{
    uint32_t b = flashcheck::kStartBlock[1];
    while (b < flashcheck::kStartBlock[1] + flashcheck::kBlockCount[1] && dev.markedBad(b))
        b++;
    return b;
}

std::map<int, uint32_t> allFail(uint32_t code)
{
    std::map<int, uint32_t> m;
    for (int id : kFullSet)
        m[id] = code;
    return m;
}

const std::string kTreeNotWritten = "\r\nLinux can't be booted!\r\n";

// The meta record's program fails beside the table and again in the next
// block, where the table went once more.
const std::string kMetaFailsInBothBlocksOnce = "set meta failed\r\nTry next block...\r\n"
                                               "TovuNonOS_NandProgram failed (block 2)!set meta failed";
const std::string kMetaFailsInBothBlocks = kMetaFailsInBothBlocksOnce + "Unable to update PTB!";

// Blocks whose spares can be neither read nor programmed.
std::vector<std::string> unmarkableBlocks(const std::vector<uint32_t> &blocks)
{
    std::vector<std::string> lines;
    for (uint32_t b : blocks)
        lines.push_back("fdma-error side=spare block=" + std::to_string(b) + " sticky");
    return lines;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, FailurePath,
    ::testing::Values(
        // an unreadable table read in the update after an image, and in the
        // hibernation erase: the run's own copy of the table goes on
        FailurePathCase{"TableReadFailsAfterAnImage", {}, false, false, TreeSet::Sample, false,
                        {"fio-dma-error read=2230 once"}, {}, "\r\nGet ptb failed"},
        FailurePathCase{"TableReadFailsInTheHibernationErase", {}, false, false, TreeSet::Sample, false,
                        {"fio-dma-error read=2431 once"}, {}, "\r\nGet ptb failed"},
        // the meta record's program fails beside the table: its block is
        // marked, and the table and record go once more into the next block
        FailurePathCase{"MetaProgramFailsInTheHibernationErase", {}, false, false, TreeSet::Sample, false,
                        {"program-fail block=1 page=2 program=244"}, {}, "set meta failed\r\nTry next block...Done"},
        FailurePathCase{"MetaProgramFailsAfterAnImage", {}, false, false, TreeSet::Sample, false,
                        {"program-fail program=376 once"}, {}, "set meta failed\r\nTry next block..."},
        // the hibernation erase after the system software cannot write the
        // table: the system software fails with the table writer's code,
        // and so does every image recorded before, whose entries went
        FailurePathCase{"HibernationTableWriteFails", {}, false, false, TreeSet::Sample, false,
                        {"program-fail block=1 program=242 sticky", "program-fail block=2 program=242 sticky"},
                        allFail(3), "Set ptb failedUnable to update PTB!\r\nfailed\n"},
        // from the 700th page program on nothing takes: the kernel and the
        // root file system are not written, and the last table write loses
        // the entries of every image recorded before it
        FailurePathCase{"TableLostByALaterWrite", {}, false, false, TreeSet::Sample, false,
                        {"program-fail program=700 sticky"}, {{0, 3}, {2, 3}, {4, 3}, {5, 3}, {6, 3}, {7, 1}, {8, 1}},
                        "\r\nSet ptb failed"},
        // block 1 refuses the whole-device erase and keeps the earlier run's
        // table: none of its entries may come into this run's table
        FailurePathCase{"EarlierTableSurvivesTheEraseAll", {}, true, true, TreeSet::Sample, false,
                        {"erase-fail block=1 sticky"}, {}, "\r\nPTB on flash is outdated, sanitizing ...",
                        [](const DeviceImage &dev) { EXPECT_EQ(tableBlock(dev), 2u); }},
        // the device tree does not get whole into its block: the kernel fails
        FailurePathCase{"TreeBlockFactoryBad", {kTreeBlock}, false, false, TreeSet::Sample, false, {},
                        {{kKernel, 1}}, kTreeNotWritten},
        FailurePathCase{"TreeBlockTakesNoProgram", {}, false, false, TreeSet::Sample, false,
                        {"program-fail block=652 sticky"}, {{kKernel, 1}}, kTreeNotWritten},
        FailurePathCase{"TreeBiggerThanABlock", {}, false, false, TreeSet::BiggerThanABlock, false, {},
                        {{kKernel, 1}}, kTreeNotWritten},
        FailurePathCase{"TreeLengthPastItsSlot", {}, false, false, TreeSet::LengthPastItsSlot, false, {},
                        {{kKernel, 1}}, "\r\nimage length is bigger than its slot!" + kTreeNotWritten,
                        [](const DeviceImage &dev) { EXPECT_TRUE(dev.erased(kTreeBlock)); }},
        // a marker read that fails once at start-up is made again: block 22
        // is not taken for factory bad, and when it refuses its erase the
        // writer marks it
        FailurePathCase{"MarkerReadFailsOnce", {}, false, false, TreeSet::Sample, false,
                        {"fio-dma-error read=153 once", "erase-fail block=22 sticky"}, {}, "",
                        [](const DeviceImage &dev) { EXPECT_EQ(dev.marker(22), Marker::LateBad); }},
        // a chip that accepts the erase of its factory-bad blocks keeps
        // their marks: the whole-device erase passes over them
        FailurePathCase{"FactoryBadBlocksThatWouldErase", {22, 2047}, false, false, TreeSet::Sample, true, {}, {},
                        "\r\ninitial bad block found. <block 22>\r\n",
                        [](const DeviceImage &dev) {
                            EXPECT_EQ(dev.marker(22), Marker::FactoryBad);
                            EXPECT_EQ(dev.marker(2047), Marker::FactoryBad);
                        }},
        // the marker of a failed block took, the table copy write after it
        // did not: the block is bad for any reader and the image succeeds
        FailurePathCase{"MarkerTookTableCopyDidNot", {}, false, false, TreeSet::Sample, false,
                        {"erase-fail block=2047 sticky", "program-fail block=22 page=5 sticky"}, {},
                        "Update BBT failed!", [](const DeviceImage &dev) { EXPECT_TRUE(dev.markedBad(22)); }},
        // the first table block's spares can be neither read nor written:
        // it answers bad with nothing on flash to say so, and readers take
        // it for the table's block. No table write can hold, every image fails.
        FailurePathCase{"TableBlockNeitherReadableNorMarkable", {}, false, false, TreeSet::Sample, false,
                        {"fdma-error side=spare block=1 sticky"}, allFail(3),
                        "TovuNand_Read failed, treat this block as bad block!"},
        // the table partition's last block refuses every erase and is marked:
        // table and images are intact, nothing fails
        FailurePathCase{"LastTableBlockRefusesItsErase", {}, false, false, TreeSet::Sample, false,
                        {"erase-fail block=2 sticky"}, {}, "\r\nerase failed. <block 2>",
                        [](const DeviceImage &dev) { EXPECT_TRUE(dev.markedBad(2)); }},
        // seventeen blocks whose spares can be neither read nor written, the
        // last of them in the root file system's range: none is forgotten,
        // so that range fails
        FailurePathCase{"SeventeenBlocksBadInMemoryOnly", {}, false, false, TreeSet::Sample, false,
                        unmarkableBlocks({5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 657}),
                        {{8, 1}}, "TovuNand_Read failed, treat this block as bad block!"},
        // the meta record beside the table fails in the hibernation erase
        // after the system software, and again in the next block; the next
        // image's table write puts the whole table back: nothing fails
        FailurePathCase{"HibernationTableWriteRepairedByTheNext", {}, false, false, TreeSet::Sample, false,
                        {"program-fail program=244 once", "program-fail program=250 once"}, {}, kMetaFailsInBothBlocks},
        FailurePathCase{"KernelHibernationTableWriteRepairedByTheNext", {}, false, false, TreeSet::Sample, false,
                        {"program-fail program=771 once", "program-fail program=777 once"}, {}, kMetaFailsInBothBlocks},
        // the same for the write that records the system software itself;
        // both table blocks are marked, so the hibernation erase finds no
        // meta record, and the next image's write carries the entry
        FailurePathCase{"RecordWriteRepairedByTheNext", {}, false, false, TreeSet::Sample, false,
                        {"program-fail program=241 once", "program-fail program=247 once"}, {},
                        kMetaFailsInBothBlocksOnce + "\r\nerase Linux Hibernation Image ...\r\nGet meta failed"}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- chains: the unit programmed again after a failed or stopped run

struct ChainStep {
    wholerun::SampleSet set = wholerun::SampleSet::Full;
    std::vector<std::string> faults = {};
    bool stops = false;             // the run is stopped before its end
    std::map<int, uint32_t> failed = {}; // as in FailurePathCase
};
struct ChainCase {
    const char *name;
    std::vector<ChainStep> runs;
};
void PrintTo(const ChainCase &c, std::ostream *os) { *os << c.name; }

class FailureChain : public ::testing::TestWithParam<ChainCase> {
protected:
    wholerun::ScratchDir scratch{"fwprog-failchain"};
};

// Every run of the chain that ends tells the truth about what it leaves.
TEST_P(FailureChain, EveryRunThatEndsTellsTheTruth)
{
    const ChainCase &c = GetParam();
    wholerun::Chain chain;
    for (const ChainStep &step : c.runs)
        chain.runs.push_back({.imageDir = wholerun::sampleSet(step.set), .faults = step.faults});
    const wholerun::ChainOutcome o = wholerun::runChain(chain, scratch.path());
    ASSERT_EQ(o.runs.size(), c.runs.size()) << o.describe();
    for (size_t i = 0; i < c.runs.size(); i++) {
        SCOPED_TRACE("run " + std::to_string(i + 1));
        const ChainStep &step = c.runs[i];
        const wholerun::Outcome &run = o.runs[i];
        if (step.stops) {
            EXPECT_EQ(run.end, wholerun::End::Stopped) << o.describe();
            continue;
        }
        ASSERT_EQ(run.end, wholerun::End::ReachedZero) << o.describe();
        EXPECT_TRUE(run.findings.violations.empty()) << o.describe();
        EXPECT_TRUE(run.findings.needlessFailures.empty()) << o.describe();
        EXPECT_EQ(run.findings.verdictSuccess, step.failed.empty()) << o.describe();
        ASSERT_EQ(run.result.size(), 68u);
        for (int id : kFullSet) {
            const uint32_t word = imageset_test::le32(&run.result[8 + 4 * id]);
            auto it = step.failed.find(id);
            EXPECT_EQ(word >> 24, it == step.failed.end() ? 0u : it->second) << flashcheck::kPartitionName[id];
        }
    }
}

const std::string kSpareUnusable22 = "fdma-error block=22 side=spare sticky";
// a block of the system software whose page 5 fails once: its marking
// rewrites the table copies after the whole-device erase has passed them
const std::string kLateMarkInSystemSoftware = "program-fail block=277 page=5 once";

INSTANTIATE_TEST_SUITE_P(
    Chains, FailureChain,
    ::testing::Values(
        // run 1 cannot mark block 22 and stops in the whole-device erase,
        // before the erase reaches the table copies; run 2 loads a copy that
        // calls block 22 bad, where flash says nothing
        ChainCase{"StoppedRunLeftABlockBadOnlyInItsTable",
                  {{.faults = {kSpareUnusable22, "hang erase=100"}, .stops = true}, {}}},
        // run 1 ends, failing the system software whose range holds the
        // block; a late mark after the erase keeps the copies on flash
        ChainCase{"FailedRunLeftABlockBadOnlyInItsTable",
                  {{.faults = {kSpareUnusable22, kLateMarkInSystemSoftware}, .failed = {{4, 1}}}, {}}},
        // the same for block 1, where readers take the table from: over a
        // device another image set was programmed on, and on a fresh one
        ChainCase{"TableBlockBadOnlyInTheTableOverAnOlderSet",
                  {{.set = wholerun::SampleSet::OtherData},
                   {.faults = {"fdma-error block=1 side=spare sticky", kLateMarkInSystemSoftware},
                    .failed = allFail(3)},
                   {}}},
        ChainCase{"TableBlockBadOnlyInTheTable",
                  {{.faults = {"fdma-error block=1 side=spare sticky", kLateMarkInSystemSoftware},
                    .failed = allFail(3)},
                   {}}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
