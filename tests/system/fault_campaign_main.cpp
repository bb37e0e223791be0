// fault-campaign [-c] FIRST COUNT: runs the seeded fault scenarios FIRST to
// FIRST + COUNT - 1 one after the other and prints one line per seed,
//   seed <n> <verdict>
// or, with -c, the seeded chains of runs on one device, one line per chain
// with the verdict of each run that started,
//   chain <n> <verdict>[,<verdict>...]
// where a verdict is ok, reported-failure, false-success, needless-failure,
// stop or crash (Verdict.h). After every seed or chain with a verdict other
// than ok, reported-failure or stop follow its fault lines, the commands
// that repeat it and the reader's findings as lines starting with "# ".
// scripts/fault-campaign.sh runs many of these at once.
#include "system/ChainCampaign.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <sstream>
#include <string>

namespace {

void printCommented(const std::string &text)
{
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        std::printf("# %s\n", line.c_str());
}

bool worthDetails(campaign::Verdict v)
{
    return v != campaign::Verdict::Ok && v != campaign::Verdict::ReportedFailure && v != campaign::Verdict::Stop;
}

void runSeed(unsigned long long seed, const wholerun::fs::path &work)
{
    const campaign::Result r = campaign::runScenario(seed, work);
    std::printf("seed %llu %s\n", seed, campaign::verdictName(r.verdict));
    if (worthDetails(r.verdict))
        printCommented(r.describe());
}

void runChain(unsigned long long seed, const wholerun::fs::path &work)
{
    const campaign::ChainResult r = campaign::runChainScenario(seed, work);
    std::string verdicts;
    bool details = false;
    for (campaign::Verdict v : r.verdicts) {
        verdicts += std::string(verdicts.empty() ? "" : ",") + campaign::verdictName(v);
        details = details || worthDetails(v);
    }
    std::printf("chain %llu %s\n", seed, verdicts.c_str());
    if (details)
        printCommented(r.describe());
}

} // namespace

int main(int argc, char **argv)
{
    const bool chains = argc == 4 && std::strcmp(argv[1], "-c") == 0;
    char *end1 = nullptr, *end2 = nullptr;
    const int at = chains ? 2 : 1;
    const bool shape = argc == at + 2;
    const unsigned long long first = shape ? std::strtoull(argv[at], &end1, 10) : 0;
    const unsigned long long count = shape ? std::strtoull(argv[at + 1], &end2, 10) : 0;
    if (!shape || *end1 || *end2) {
        std::fprintf(stderr, "usage: %s [-c] FIRST COUNT\n", argv[0]);
        return 2;
    }
    int status = 0;
    try {
        const wholerun::ScratchDir scratch("fwprog-campaign");
        for (unsigned long long seed = first; seed < first + count; seed++) {
            if (chains)
                runChain(seed, scratch.path());
            else
                runSeed(seed, scratch.path());
            std::fflush(stdout);
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        status = 1;
    }
    return status;
}
