// Subcommands of the fwprog tool register themselves here: each source file
// of the tool defines one static CommandRegistration that adds its
// subcommands to the application, with its place in the order of the work
// (pack, info, build, nand-new, sim, call, bench) that the help lists them in.
#pragma once

#include <CLI/CLI.hpp>
#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace fwprog {

// Exit statuses of the tool, one convention for every subcommand.
enum ExitStatus : int {
    kExitOk = 0,
    kExitRefused = 1,         // an input or output was refused, or a step of the tool failed
    kExitUsage = 2,           // the command line itself is wrong
    kExitPartitionFailed = 3, // sim: the run ended, its result record shows a failed partition
    kExitStopped = 4,         // sim, call, bench: the firmware stopped before its end
};

// Places of the subcommand groups in the help.
enum class CommandOrder { Pack, Build, NandNew, Sim, Call, Bench };

using CommandSetup = std::function<void(CLI::App &)>;

inline std::vector<std::pair<CommandOrder, CommandSetup>> &commandSetups()
{
    static std::vector<std::pair<CommandOrder, CommandSetup>> setups;
    return setups;
}

// The setups in the order of the work, whatever order the files were linked in.
inline std::vector<CommandSetup> orderedCommandSetups()
{
    auto setups = commandSetups();
    std::stable_sort(setups.begin(), setups.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<CommandSetup> out;
    for (auto &s : setups)
        out.push_back(std::move(s.second));
    return out;
}

struct CommandRegistration {
    CommandRegistration(CommandOrder order, CommandSetup setup)
    {
        commandSetups().emplace_back(order, std::move(setup));
    }
};

// Raised by a subcommand: printed as "fwprog: <message>", exit status
// kExitUsage unless given.
struct UsageError : std::runtime_error {
    explicit UsageError(const std::string &message, int status = kExitUsage)
        : std::runtime_error(message), exitStatus(status) {}
    int exitStatus;
};

// Input or output the tool will not take (a missing, oversized or
// non-regular file, an output that would replace an input).
struct RefusedError : UsageError {
    explicit RefusedError(const std::string &message) : UsageError(message, kExitRefused) {}
};

} // namespace fwprog
