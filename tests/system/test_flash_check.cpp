// The device-image reader against whole runs of the sample set: a sound run
// gives no finding, and each kind of damage done to the device image or to
// the run's record afterwards is named with its partition and block.
#include "FaultLines.h"
#include "system/WholeRun.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using flashcheck::kMainBytes;
using flashcheck::kPageBytes;
using flashcheck::kPagesPerBlock;

// Bytes written into the device image file, put back on destruction.
class Patch {
public:
    explicit Patch(const fs::path &nand) : fd_(::open(nand.c_str(), O_RDWR)) {}
    ~Patch()
    {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
            write(it->first, it->second);
        ::close(fd_);
    }
    // `offset` counts within the raw page: main bytes, then spare bytes.
    void put(uint32_t block, uint32_t page, uint32_t offset, const std::vector<uint8_t> &bytes)
    {
        const off_t at = (off_t(block) * kPagesPerBlock + page) * kPageBytes + offset;
        std::vector<uint8_t> old(bytes.size());
        ASSERT_EQ(::pread(fd_, old.data(), old.size(), at), ssize_t(old.size()));
        saved_.emplace_back(at, old);
        write(at, bytes);
    }
    // Complements one byte: the sample data is random, so a fixed value
    // written over it would now and then be the byte already there.
    void flip(uint32_t block, uint32_t page, uint32_t offset)
    {
        put(block, page, offset, {uint8_t(~get(block, page, offset, 1).at(0))});
    }
    std::vector<uint8_t> get(uint32_t block, uint32_t page, uint32_t offset, size_t len) const
    {
        std::vector<uint8_t> out(len);
        const off_t at = (off_t(block) * kPagesPerBlock + page) * kPageBytes + offset;
        EXPECT_EQ(::pread(fd_, out.data(), len, at), ssize_t(len));
        return out;
    }

private:
    void write(off_t at, const std::vector<uint8_t> &bytes)
    {
        EXPECT_EQ(::pwrite(fd_, bytes.data(), bytes.size(), at), ssize_t(bytes.size()));
    }
    int fd_;
    std::vector<std::pair<off_t, std::vector<uint8_t>>> saved_;
};

class ReaderOnSampleRun : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        work_ = new testutil::ScratchDir("fwprog-reader");
        outcome_ = new wholerun::Outcome(wholerun::run({}, work_->path()));
    }
    static void TearDownTestSuite()
    {
        delete work_;
        delete outcome_;
    }
    static flashcheck::Findings check(const flashcheck::RunRecord &record)
    {
        flashcheck::DeviceImage dev;
        std::string error;
        EXPECT_TRUE(dev.open((work_->path() / "d.nand").string(), &error)) << error;
        flashcheck::ImageSet set;
        EXPECT_TRUE(set.loadDirectory(wholerun::sampleSet().string(), &error)) << error;
        return flashcheck::checkRun(dev, set, record);
    }
    static flashcheck::RunRecord record() { return {outcome_->result, outcome_->console}; }
    static fs::path nand() { return work_->path() / "d.nand"; }

    static testutil::ScratchDir *work_;
    static wholerun::Outcome *outcome_;
};
testutil::ScratchDir *ReaderOnSampleRun::work_ = nullptr;
wholerun::Outcome *ReaderOnSampleRun::outcome_ = nullptr;

TEST_F(ReaderOnSampleRun, SoundRunHasNoFinding)
{
    ASSERT_EQ(outcome_->end, wholerun::End::ReachedZero) << outcome_->describe();
    const flashcheck::Findings f = check(record());
    EXPECT_TRUE(f.violations.empty()) << flashcheck::join(f.violations);
    EXPECT_TRUE(f.needlessFailures.empty()) << flashcheck::join(f.needlessFailures);
    EXPECT_TRUE(f.verdictSuccess);
}

struct Damage {
    const char *name;
    std::function<void(Patch &)> apply;
    std::vector<const char *> expected; // substrings of one violation, in order
};

const std::vector<uint8_t> kZero4 = {0, 0, 0, 0};

const Damage kDamage[] = {
    {"DataByteOfTheSecondBlock", [](Patch &p) { p.flip(22, 5, 100); },
     {"System Software: block 22 page 5: image byte 141412"}},
    {"LeftoverDataInAnUnusedBlock", [](Patch &p) { p.put(600, 0, 0, {0x12}); },
     {"Linux Kernel: block 600 is neither erased nor marked bad"}},
    {"FirstBlockMarkedLateBad", [](Patch &p) { p.put(3, 2, kMainBytes, {0x00}); },
     {"Bootloader: block 4 page 0: image byte "}},
    {"FactoryMarkOnTheImageBlockLetsTheImageRunOut",
     [](Patch &p) {
         for (uint32_t b : {333u, 334u, 335u, 336u})
             p.put(b, 0, kMainBytes, {0x00});
     },
     {"System ROM Data: block 337 page 0: image byte "}},
    {"EntryOfOneImageChanged", [](Patch &p) { p.put(1, 0, 28 * 4 + 12, kZero4); },
     {"System Software: partition-table entry in block 1 holds", "ImgLen 0", "expected"}},
    {"EntryForAnImageThatWasNotProgrammed", [](Patch &p) { p.put(1, 0, 28 * 3, {1, 2, 3, 4}); },
     {"partition table in block 1: entry of SD Firmware Update Code holds an image this run did not program"}},
    {"TableBlockMarkedBadSoTheReaderTakesTheErasedBlock", [](Patch &p) { p.put(1, 0, kMainBytes, {0x00}); },
     {"partition table: none on flash (block 2"}},
    {"BootParameterMagic", [](Patch &p) { p.put(1, 0, 1524, kZero4); },
     {"partition table in block 1: boot-parameter magic 0x00000000"}},
    {"MetaRecordRange", [](Patch &p) { p.put(1, 2, 40 * 4, {22}); }, {"meta record in block 1: CRC-32"}},
    {"MetaRecordMagic", [](Patch &p) { p.put(1, 2, 600, kZero4); }, {"meta record in block 1: magic 0x00000000"}},
    {"DeviceTreeByte", [](Patch &p) { p.flip(652, 0, 40); }, {"Linux Kernel: device tree in block 652: byte 40"}},
    {"DeviceTreeBlockFactoryBad", [](Patch &p) { p.put(652, 1, kMainBytes, {0x00}); },
     {"Linux Kernel: device tree in block 652: the block is marked bad"}},
};

// One test over the table: each whole run costs a process of its own under CTest.
TEST_F(ReaderOnSampleRun, NamesEachDamageInOneViolation)
{
    ASSERT_EQ(outcome_->end, wholerun::End::ReachedZero) << outcome_->describe();
    for (const Damage &d : kDamage) {
        SCOPED_TRACE(d.name);
        Patch patch(nand());
        d.apply(patch);
        const flashcheck::Findings f = check(record());
        bool named = false;
        for (const std::string &v : f.violations) {
            size_t at = 0;
            bool all = true;
            for (const char *part : d.expected) {
                at = v.find(part, at);
                all = all && at != std::string::npos;
                if (!all)
                    break;
            }
            named = named || all;
        }
        EXPECT_TRUE(named) << "violations:\n" << flashcheck::join(f.violations);
    }
}

// The record and the console against each other and against the flash.
TEST_F(ReaderOnSampleRun, ClaimsOfTheRecordAndTheReport)
{
    ASSERT_EQ(outcome_->end, wholerun::End::ReachedZero) << outcome_->describe();
    const std::string okLine = "\rBootloader                :\tsuccess\n";
    const std::string failLine = "\rBootloader                :\tFAILED!\n";
    const std::string okVerdict = "\r\n\t- Program Terminated: SUCCESS -\r\n";
    const std::string failVerdict = "\r\n\t- Program Terminated: FAIL -\r\n";
    auto replaced = [](std::string s, const std::string &from, const std::string &to) {
        const size_t at = s.rfind(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? s : s.replace(at, from.size(), to);
    };
    auto withStatusCode = [](std::vector<uint8_t> r, int id, uint8_t code) {
        r[8 + 4 * id + 3] = code;
        return r;
    };

    // a sound partition reported failed in both places: no violation, lost yield
    flashcheck::Findings f = check({withStatusCode(outcome_->result, 2, 3),
                                    replaced(replaced(outcome_->console, okLine, failLine), okVerdict, failVerdict)});
    EXPECT_TRUE(f.violations.empty()) << flashcheck::join(f.violations);
    EXPECT_EQ(f.needlessFailures, std::vector<std::string>{"Bootloader"});
    EXPECT_FALSE(f.verdictSuccess);

    // the status word failed while the report says success
    f = check({withStatusCode(outcome_->result, 2, 3), outcome_->console});
    ASSERT_EQ(f.violations.size(), 1u) << flashcheck::join(f.violations);
    EXPECT_EQ(f.violations[0].rfind("Bootloader: status word 0x03", 0), 0u) << f.violations[0];

    // the verdict against the report lines
    f = check({withStatusCode(outcome_->result, 2, 3), replaced(outcome_->console, okLine, failLine)});
    ASSERT_EQ(f.violations.size(), 1u) << flashcheck::join(f.violations);
    EXPECT_EQ(f.violations[0], "verdict SUCCESS although a report line says FAILED!");

    // a status word of a partition without an image
    f = check({withStatusCode(outcome_->result, 3, 1), outcome_->console});
    ASSERT_EQ(f.violations.size(), 1u) << flashcheck::join(f.violations);
    EXPECT_EQ(f.violations[0], "SD Firmware Update Code: no image, yet status word 0x01000000");

    // a run that stopped before its report
    f = check({outcome_->result, outcome_->console.substr(0, outcome_->console.find("------ Report"))});
    EXPECT_NE(flashcheck::join(f.violations).find("the console holds no report"), std::string::npos);
}

// An earlier run with other data on the same device: its entries are gone
// after a run of two images, and one put back is named as the earlier run's.
TEST(ReaderAfterEarlierRun, NamesAnEntryLeftFromIt)
{
    const testutil::ScratchDir scratch("fwprog-reader");
    const fs::path &work = scratch.path();
    wholerun::Spec spec;
    spec.earlier = wholerun::Run{wholerun::sampleSet(wholerun::SampleSet::OtherData), {}, false};
    spec.run.imageDir = wholerun::sampleSet(wholerun::SampleSet::BootOnly);
    const wholerun::Outcome o = wholerun::run(spec, work);
    ASSERT_EQ(o.end, wholerun::End::ReachedZero) << o.describe();
    EXPECT_TRUE(o.findings.violations.empty()) << o.describe();

    flashcheck::ImageSet set, earlier;
    std::string error;
    ASSERT_TRUE(set.loadDirectory(spec.run.imageDir.string(), &error)) << error;
    ASSERT_TRUE(earlier.loadDirectory(spec.earlier->imageDir.string(), &error)) << error;
    {
        Patch patch(work / "d.nand");
        const std::vector<uint8_t> &sys = *earlier.find("sys");
        patch.put(1, 0, 28 * 4, std::vector<uint8_t>(sys.begin(), sys.begin() + 24));
        flashcheck::DeviceImage dev;
        ASSERT_TRUE(dev.open((work / "d.nand").string(), &error)) << error;
        const flashcheck::Findings f = flashcheck::checkRun(dev, set, {o.result, o.console}, &earlier);
        ASSERT_EQ(f.violations.size(), 1u) << flashcheck::join(f.violations);
        EXPECT_NE(f.violations[0].find("entry of System Software is left from an earlier run"), std::string::npos)
            << f.violations[0];
    }
}

// A chain goes on after a run that stopped, on the device image the runs
// before it left: a stop before the first erase leaves the first run's
// images for the reader, and the run after the stop is judged on its own.
TEST(ReaderAfterEarlierRun, ChainGoesOnAfterAStoppedRun)
{
    const wholerun::ScratchDir scratch("fwprog-chain");
    wholerun::Chain chain;
    wholerun::Run otherSet, hangAtErase;
    otherSet.imageDir = wholerun::sampleSet(wholerun::SampleSet::OtherData);
    hangAtErase.faults = {faultline::hang().erase(1).str()};
    chain.runs = {otherSet, hangAtErase, {}};
    const wholerun::ChainOutcome c = wholerun::runChain(chain, scratch.path());
    ASSERT_EQ(c.runs.size(), 3u) << c.describe();
    EXPECT_EQ(c.runs[0].end, wholerun::End::ReachedZero) << c.describe();
    EXPECT_TRUE(c.runs[0].findings.verdictSuccess) << c.describe();
    EXPECT_EQ(c.runs[1].end, wholerun::End::Stopped) << c.describe();
    EXPECT_TRUE(c.runs[1].findings.violations.empty());
    EXPECT_EQ(c.runs[2].end, wholerun::End::ReachedZero) << c.describe();
    EXPECT_TRUE(c.runs[2].findings.verdictSuccess) << c.describe();
    EXPECT_TRUE(c.runs[2].findings.violations.empty()) << c.describe();
}

} // namespace
