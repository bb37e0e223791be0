// Whole programming runs through the host tool, checked with the device
// reader of FlashCheck.h: a fresh device image (`fwprog nand-new`, with
// factory-bad blocks if asked), then one or more runs on it in order
// (`fwprog sim --nand --result --console` with each run's --fault lines),
// each followed by the reader's findings on what it left.
//
//   wholerun::Spec spec;
//   spec.run.faults = {"program-fail block=1 page=2 program=244"};
//   wholerun::Outcome o = wholerun::run(spec, workDir);
//   EXPECT_EQ(o.end, wholerun::End::ReachedZero) << o.describe();
//   EXPECT_TRUE(o.findings.violations.empty()) << o.describe();
//   EXPECT_FALSE(o.findings.verdictSuccess);
//
// A chain: runs one after the other on one device image, as a factory
// programs a unit again after a failed or stopped run; a run that stopped
// is judged only as stopped, the run after it goes on from what it left.
//
//   wholerun::Chain chain;
//   chain.runs = {{.faults = {"hang erase=100"}}, {}};
//   wholerun::ChainOutcome c = wholerun::runChain(chain, workDir);
//   EXPECT_EQ(c.runs[0].end, wholerun::End::Stopped);
//   EXPECT_TRUE(c.runs[1].findings.violations.empty()) << c.describe();
//
// By default the run uses the sample image set (scripts/make-sample-images.sh,
// built once per process); `Run::imageDir` names another directory holding
// <kind>.fw files and the fwprog.elf linked from them.
#pragma once

#include "ScratchDir.h"
#include "system/FlashCheck.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace wholerun {

namespace fs = std::filesystem;

// The tests' scratch directory (ScratchDir.h), under the name the whole-run
// code has used.
using ScratchDir = testutil::ScratchDir;

// Image sets built once per process in a scratch directory.
enum class SampleSet {
    Full,      // every kind but the SD firmware update code, as the script makes it
    OtherData, // the same kinds and sizes with other random data
    BootOnly,  // the bootstrap and bootloader of Full alone
};
const fs::path &sampleSet(SampleSet which = SampleSet::Full);

struct Run {
    fs::path imageDir;               // empty: the Full sample set
    std::vector<std::string> faults; // --fault lines
    bool factoryBadErasable = false; // --nand-bad-erasable
};

struct Spec {
    std::vector<uint32_t> factoryBad; // marked when the device image is made
    std::optional<Run> earlier;       // run first on the same device image
    Run run;
};

// Runs in order on one device image: at most kMaxChainRuns.
struct Chain {
    std::vector<uint32_t> factoryBad; // marked when the device image is made
    std::vector<Run> runs;
};
constexpr size_t kMaxChainRuns = 3;

enum class End {
    ReachedZero, // the programmer jumped to address 0
    Stopped,     // the emulator stopped it before (a poll that never ended, a budget)
    Died,        // the tool itself failed: a signal, an error, no run line
};
const char *endName(End e);

struct Outcome {
    End end = End::Died;
    std::string toolOutput; // the tool's stderr
    std::string console;
    std::vector<uint8_t> result;
    flashcheck::Findings findings; // only when end is ReachedZero
    std::string reproduce;         // shell commands that repeat the runs up to this one
    // Everything a failing test should print.
    std::string describe() const;
};

// One outcome per run that started, in order: a chain ends early only when
// the tool died (it left nothing a next run could go on from).
struct ChainOutcome {
    std::vector<Outcome> runs;
    std::string describe() const;
};

ChainOutcome runChain(const Chain &chain, const fs::path &work);

// `spec.earlier` is expected to reach address 0: when it does not, the
// outcome is its end and its tool output.
Outcome run(const Spec &spec, const fs::path &work);

// The host tool's command lines: a fresh device image, a run on it.
std::vector<std::string> nandNewCommand(const std::vector<uint32_t> &factoryBad, const fs::path &nand);
std::vector<std::string> simCommand(const Run &run, const fs::path &nand, const fs::path &work);

} // namespace wholerun
