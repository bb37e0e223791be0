// The subcommands of the fwprog tool, each added to the application by its
// own source file, and called from main in the order of the work (pack,
// info, build, nand-new, sim, call, bench) that the help lists them in.
// Here too: the exit statuses, one convention for every subcommand, and the
// failures that carry them.
#pragma once

#include <CLI/CLI.hpp>
#include <stdexcept>
#include <string>

namespace fwprog {

enum class ExitStatus : int {
    Ok = 0,
    Refused = 1,         // an input or output was refused or could not be written, or a step of the tool failed
    Usage = 2,           // the command line itself is wrong
    PartitionFailed = 3, // sim: the run ended, its result record shows a failed partition
    Stopped = 4,         // sim, call, bench: the firmware stopped before its end
    // An interrupt ends the tool with 128 + the signal's number (SIGINT
    // 130, SIGTERM 143), with no temporary file left and each output old
    // or new.
};

inline int exitCode(ExitStatus s) { return static_cast<int>(s); }

// A subcommand's failure: printed as "fwprog: <message>", the tool exits
// with its status.
struct CommandFailure : std::runtime_error {
    CommandFailure(const std::string &message, ExitStatus status) : std::runtime_error(message), status(status) {}
    ExitStatus status;
};

// The command line is wrong: a malformed value, a name that is not there.
struct UsageError : CommandFailure {
    explicit UsageError(const std::string &message) : CommandFailure(message, ExitStatus::Usage) {}
};

// Input or output the tool will not take or could not write (a missing,
// oversized or non-regular file, an output that would replace an input, a
// full disk).
struct RefusedError : CommandFailure {
    explicit RefusedError(const std::string &message) : CommandFailure(message, ExitStatus::Refused) {}
};

// The firmware's own verdict: the run ended and its record shows a failure.
struct PartitionFailure : CommandFailure {
    explicit PartitionFailure(const std::string &message) : CommandFailure(message, ExitStatus::PartitionFailed) {}
};

// The firmware stopped (a fault, an endless poll, the budget) before its end.
struct RunStopped : CommandFailure {
    explicit RunStopped(const std::string &message) : CommandFailure(message, ExitStatus::Stopped) {}
};

// Each adds its subcommands to the tool.
void addPackCommands(CLI::App &app);  // pack, info
void addBuildCommand(CLI::App &app);
void addNandNewCommand(CLI::App &app);
void addSimCommand(CLI::App &app);
void addCallCommand(CLI::App &app);
void addBenchCommand(CLI::App &app);

} // namespace fwprog
