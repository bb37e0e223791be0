#include "system/WholeRun.h"

#include "fwprog/Subprocess.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace wholerun {

namespace {

std::string readFile(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Exit {
    bool signalled = false;
    int status = -1;
    std::string err;
};

// Runs argv in work and keeps its stderr (the console on stdout is in the
// --console file of the run).
Exit spawn(const std::vector<std::string> &argv, const fs::path &work)
{
    const fwprog::ProcessResult r = fwprog::runProcess(argv, {.dir = work.string()});
    // the tool's own statuses are 0 to 4; above 128 a signal ended it
    return {.signalled = r.status > 128, .status = r.status, .err = r.err};
}

std::string quoted(const std::vector<std::string> &argv)
{
    std::string out;
    for (const auto &a : argv) {
        const bool plain = a.find_first_of(" '\"\\$") == std::string::npos && !a.empty();
        out += (out.empty() ? "" : " ") + (plain ? a : "'" + a + "'");
    }
    return out;
}

void mustRun(const std::vector<std::string> &argv, const fs::path &work)
{
    const Exit e = spawn(argv, work);
    if (e.signalled || e.status != 0)
        throw std::runtime_error(quoted(argv) + " failed: " + e.err);
}

// The scratch directory of the sample sets, removed when the process ends.
class SampleSets {
public:
    const fs::path &get(SampleSet which)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = built_.find(which);
        if (it != built_.end())
            return it->second;
        return built_[which] = build(which);
    }

private:
    fs::path build(SampleSet which)
    {
        if (!scratch_)
            scratch_ = std::make_unique<ScratchDir>("fwprog-sample");
        const fs::path &root = scratch_->path();
        const std::string script = FWPROG_SOURCE_DIR "/scripts/make-sample-images.sh";
        setenv("FWPROG", FWPROG_TOOL, 1);
        switch (which) {
        case SampleSet::Full:
            mustRun({"bash", script, (root / "full").string()}, root);
            return root / "full";
        case SampleSet::OtherData:
            mustRun({"bash", script, (root / "other").string()}, root);
            return root / "other";
        case SampleSet::BootOnly: {
            const fs::path full = buildUnlocked(SampleSet::Full), dir = root / "boot";
            fs::create_directories(dir);
            for (const char *kind : {"bst", "bld"})
                fs::copy_file(full / (std::string(kind) + ".fw"), dir / (std::string(kind) + ".fw"));
            mustRun({FWPROG_TOOL, "build", "--bst", (dir / "bst.fw").string(), "--bld", (dir / "bld.fw").string(),
                     "-o", dir.string()},
                    root);
            return dir;
        }
        }
        throw std::logic_error("unknown sample set");
    }
    fs::path buildUnlocked(SampleSet which)
    {
        auto it = built_.find(which);
        return it != built_.end() ? it->second : built_[which] = build(which);
    }

    std::mutex mutex_;
    std::unique_ptr<ScratchDir> scratch_;
    std::map<SampleSet, fs::path> built_;
};

SampleSets &sampleSets()
{
    static SampleSets sets;
    return sets;
}

fs::path imageDirOf(const Run &r) { return r.imageDir.empty() ? sampleSet(SampleSet::Full) : r.imageDir; }

End endOf(const Exit &e)
{
    if (e.signalled)
        return End::Died;
    // 0: every partition programmed; 3: the record names a failed one
    const bool ended = e.status == 0 || e.status == 3;
    if (ended && e.err.find("run ended: reached address 0") != std::string::npos)
        return End::ReachedZero;
    if (e.err.find("run stopped") != std::string::npos)
        return End::Stopped;
    return End::Died;
}

flashcheck::ImageSet loadSet(const fs::path &dir)
{
    flashcheck::ImageSet set;
    std::string error;
    if (!set.loadDirectory(dir.string(), &error))
        throw std::runtime_error(error);
    return set;
}

} // namespace

const fs::path &sampleSet(SampleSet which) { return sampleSets().get(which); }

const char *endName(End e)
{
    switch (e) {
    case End::ReachedZero:
        return "reached address 0";
    case End::Stopped:
        return "stopped";
    case End::Died:
        return "tool died";
    }
    return "?";
}

std::vector<std::string> nandNewCommand(const std::vector<uint32_t> &factoryBad, const fs::path &nand)
{
    std::vector<std::string> argv = {FWPROG_TOOL, "nand-new", nand.string()};
    std::string bad;
    for (uint32_t b : factoryBad)
        bad += (bad.empty() ? "" : ",") + std::to_string(b);
    if (!bad.empty())
        argv.insert(argv.end(), {"--factory-bad", bad});
    return argv;
}

std::vector<std::string> simCommand(const Run &run, const fs::path &nand, const fs::path &work)
{
    std::vector<std::string> argv = {FWPROG_TOOL,      "sim",  (imageDirOf(run) / "fwprog.elf").string(),
                                     "--nand",         nand.string(), "--result",
                                     (work / "result").string(), "--console", (work / "console").string()};
    if (run.factoryBadErasable)
        argv.push_back("--nand-bad-erasable");
    for (const auto &f : run.faults)
        argv.insert(argv.end(), {"--fault", f});
    return argv;
}

// The findings and, for a run that did not end, the tool's output.
static std::string details(const Outcome &o)
{
    const flashcheck::Findings &findings = o.findings;
    std::string out;
    if (!findings.violations.empty())
        out += "violations:\n" + flashcheck::join(findings.violations);
    if (!findings.needlessFailures.empty())
        out += "failed although sound:\n" + flashcheck::join(findings.needlessFailures);
    if (o.end != End::ReachedZero)
        out += "tool output:\n" + o.toolOutput;
    return out;
}

std::string Outcome::describe() const
{
    return "run: " + std::string(endName(end)) + "\nreproduce with:\n" + reproduce + details(*this);
}

namespace {

// One run of a chain on `nand`, judged by the reader when it reached
// address 0. `earlier` names the entries an older image set left.
Outcome runOne(const Run &r, const fs::path &nand, const fs::path &work, const fs::path *earlier)
{
    Outcome o;
    std::error_code ec;
    fs::remove(work / "result", ec);
    fs::remove(work / "console", ec);
    const std::vector<std::string> sim = simCommand(r, nand, work);
    o.reproduce = "  " + quoted(sim) + "\n";
    const Exit e = spawn(sim, work);
    o.end = endOf(e);
    o.toolOutput = e.err;
    o.console = readFile(work / "console");
    const std::string result = readFile(work / "result");
    o.result.assign(result.begin(), result.end());
    if (o.end != End::ReachedZero)
        return o;

    flashcheck::DeviceImage dev;
    std::string error;
    if (!dev.open(nand.string(), &error))
        throw std::runtime_error(error);
    const flashcheck::ImageSet set = loadSet(imageDirOf(r));
    std::optional<flashcheck::ImageSet> older;
    if (earlier)
        older = loadSet(*earlier);
    o.findings = flashcheck::checkRun(dev, set, flashcheck::RunRecord{o.result, o.console}, older ? &*older : nullptr);
    return o;
}

} // namespace

ChainOutcome runChain(const Chain &chain, const fs::path &work)
{
    if (chain.runs.empty() || chain.runs.size() > kMaxChainRuns)
        throw std::invalid_argument("a chain holds 1 to " + std::to_string(kMaxChainRuns) + " runs");
    ChainOutcome c;
    const fs::path nand = work / "d.nand";
    const std::vector<std::string> make = nandNewCommand(chain.factoryBad, nand);
    std::string reproduce = "  " + quoted(make) + "\n";
    mustRun(make, work);
    for (size_t i = 0; i < chain.runs.size(); i++) {
        // the nearest older run with another image set: its entries are the
        // ones a stale table would hold
        std::optional<fs::path> earlier;
        for (size_t j = i; j-- > 0 && !earlier;)
            if (imageDirOf(chain.runs[j]) != imageDirOf(chain.runs[i]))
                earlier = imageDirOf(chain.runs[j]);
        Outcome o = runOne(chain.runs[i], nand, work, earlier ? &*earlier : nullptr);
        reproduce += o.reproduce;
        o.reproduce = reproduce;
        c.runs.push_back(std::move(o));
        if (c.runs.back().end == End::Died)
            break;
    }
    return c;
}

std::string ChainOutcome::describe() const
{
    if (runs.empty())
        return "no run started\n";
    std::string out = "reproduce with:\n" + runs.back().reproduce;
    for (size_t i = 0; i < runs.size(); i++)
        out += "run " + std::to_string(i + 1) + ": " + endName(runs[i].end) + "\n" + details(runs[i]);
    return out;
}

Outcome run(const Spec &spec, const fs::path &work)
{
    Chain chain;
    chain.factoryBad = spec.factoryBad;
    if (spec.earlier)
        chain.runs.push_back(*spec.earlier);
    chain.runs.push_back(spec.run);
    ChainOutcome c = runChain(chain, work);
    if (spec.earlier && c.runs.front().end != End::ReachedZero) {
        Outcome o = std::move(c.runs.front());
        o.toolOutput = "earlier run: " + o.toolOutput;
        return o;
    }
    return std::move(c.runs.back());
}

} // namespace wholerun
