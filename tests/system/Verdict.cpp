#include "system/Verdict.h"

#include <algorithm>
#include <optional>
#include <sstream>

namespace campaign {

namespace {

bool inRange(uint32_t block, int partition)
{
    const uint32_t start = flashcheck::kStartBlock[partition];
    return block >= start && block < start + flashcheck::kBlockCount[partition];
}

int partitionId(const std::string &name)
{
    for (int id = 0; id < flashcheck::kFirmwarePartitions; id++)
        if (name == flashcheck::kPartitionName[id])
            return id;
    return -1;
}

} // namespace

std::optional<uint32_t> namedBlock(const std::string &line)
{
    std::istringstream words(line);
    std::string w;
    while (words >> w)
        if (w.rfind("block=", 0) == 0)
            return uint32_t(std::stoul(w.substr(6)));
    return std::nullopt;
}

const char *verdictName(Verdict v)
{
    switch (v) {
    case Verdict::Ok:
        return "ok";
    case Verdict::ReportedFailure:
        return "reported-failure";
    case Verdict::FalseSuccess:
        return "false-success";
    case Verdict::NeedlessFailure:
        return "needless-failure";
    case Verdict::Stop:
        return "stop";
    case Verdict::Crash:
        return "crash";
    }
    return "?";
}

std::vector<std::string> needlessFailures(const wholerun::Outcome &o, const std::vector<std::string> &faults)
{
    std::vector<std::string> out;
    if (o.end != wholerun::End::ReachedZero)
        return out;
    for (const std::string &name : o.findings.needlessFailures) {
        const int id = partitionId(name);
        const bool named = std::any_of(faults.begin(), faults.end(), [id](const std::string &f) {
            const std::optional<uint32_t> b = namedBlock(f);
            return b && (inRange(*b, id) || inRange(*b, flashcheck::kTablePartition));
        });
        if (id >= 0 && !named)
            out.push_back(name);
    }
    return out;
}

Verdict judge(const wholerun::Outcome &o, const std::vector<std::string> &faults)
{
    switch (o.end) {
    case wholerun::End::Died:
        return Verdict::Crash;
    case wholerun::End::Stopped:
        return Verdict::Stop;
    case wholerun::End::ReachedZero:
        break;
    }
    if (!o.findings.violations.empty())
        return Verdict::FalseSuccess;
    if (o.findings.verdictSuccess)
        return Verdict::Ok;
    return needlessFailures(o, faults).empty() ? Verdict::ReportedFailure : Verdict::NeedlessFailure;
}

} // namespace campaign
