// fault-campaign FIRST COUNT: runs the seeded fault scenarios FIRST to
// FIRST + COUNT - 1, one after the other, and prints one line per seed,
//   seed <n> <ok|reported-failure|false-success|stop|crash> needless=<partitions failed although sound>
// followed, for every verdict other than ok and reported-failure, by the
// scenario, the commands that repeat it and the reader's findings as lines
// starting with "# ". scripts/fault-campaign.sh runs many of these at once.
#include "system/FaultCampaign.h"

#include <cstdio>
#include <cstdlib>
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

} // namespace

int main(int argc, char **argv)
{
    char *end1 = nullptr, *end2 = nullptr;
    const unsigned long long first = argc == 3 ? std::strtoull(argv[1], &end1, 10) : 0;
    const unsigned long long count = argc == 3 ? std::strtoull(argv[2], &end2, 10) : 0;
    if (argc != 3 || *end1 || *end2) {
        std::fprintf(stderr, "usage: %s FIRST COUNT\n", argv[0]);
        return 2;
    }
    int status = 0;
    try {
        const wholerun::ScratchDir scratch("fwprog-campaign");
        const wholerun::fs::path &work = scratch.path();
        for (unsigned long long seed = first; seed < first + count; seed++) {
            const campaign::Result r = campaign::runScenario(seed, work);
            std::printf("seed %llu %s needless=%zu\n", seed, campaign::verdictName(r.verdict),
                        r.outcome.findings.needlessFailures.size());
            if (r.verdict != campaign::Verdict::Ok && r.verdict != campaign::Verdict::ReportedFailure)
                printCommented(r.describe());
            std::fflush(stdout);
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        status = 1;
    }
    return status;
}
