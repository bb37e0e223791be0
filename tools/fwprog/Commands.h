// Subcommands of the fwprog tool register themselves here: each source file
// of the tool defines one static CommandRegistration that adds its
// subcommands to the application.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <vector>

namespace fwprog {

using CommandSetup = std::function<void(CLI::App &)>;

inline std::vector<CommandSetup> &commandSetups()
{
    static std::vector<CommandSetup> setups;
    return setups;
}

struct CommandRegistration {
    explicit CommandRegistration(CommandSetup setup) { commandSetups().push_back(std::move(setup)); }
};

// Raised by a subcommand for a user error: printed as "fwprog: <message>",
// exit status 2 unless given.
struct UsageError : std::runtime_error {
    explicit UsageError(const std::string &message, int status = 2)
        : std::runtime_error(message), exitStatus(status) {}
    int exitStatus;
};

} // namespace fwprog
