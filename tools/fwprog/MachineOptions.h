// What every subcommand that runs the firmware shares: the ELF, the common
// options, and the one place where a Machine is built from them.
//
// Other parts of the tool extend every such subcommand by registering a
// MachineExtension from their own source file (a static
// MachineExtensionRegistration): its options are added to `sim`, `call` and
// `bench`, its setup runs on the new Machine before the ELF is loaded (add or
// replace devices there), and its finish runs when the subcommand is done
// with the machine (save state there).
#pragma once

#include "fwprog/Commands.h"
#include "sim/Machine.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fwprog {

struct MachineOptions {
    std::string elf;
    uint64_t budget = sim::kDefaultBudget;
    uint64_t pollLimit = sim::kDefaultPollLimit;
    std::string fillPattern; // 32-bit hex word written over all of DRAM first; empty: zeroed DRAM
    bool checkCoherence = false; // stop on a DMA buffer the data cache would have left stale
};

struct MachineExtension {
    std::function<void(CLI::App &)> addOptions;
    std::function<void(sim::Machine &)> setup;
    std::function<void(sim::Machine &)> finish;
};

std::vector<MachineExtension> &machineExtensions();

struct MachineExtensionRegistration {
    explicit MachineExtensionRegistration(MachineExtension e) { machineExtensions().push_back(std::move(e)); }
};

// The ELF positional and --budget, --poll-limit, --fill-pattern,
// --check-coherence, plus the
// options of every registered extension.
void addMachineOptions(CLI::App &cmd, MachineOptions &options);

// A machine with the standard devices and the extensions' setup, DRAM
// filled, the ELF loaded. Bad input (a missing file, an ELF for another
// machine, a malformed pattern) is a UsageError naming it.
std::unique_ptr<sim::Machine> buildMachine(const MachineOptions &options);

// Runs the extensions' finish steps.
void finishMachine(sim::Machine &machine);

// Integer option text: decimal or 0x hex, optionally negative (two's
// complement in 32 bits). False for anything else or out of range.
bool parseInt32(const std::string &text, uint32_t &out);
bool parseUint64(const std::string &text, uint64_t &out);

} // namespace fwprog
