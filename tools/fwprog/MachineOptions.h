// What every subcommand that runs the firmware shares: the ELF, the common
// options, the NAND device's options, and the one place where a Machine is
// built from them.
#pragma once

#include "fwprog/Commands.h"
#include "fwprog/NandDeviceOptions.h"
#include "sim/board/Standard.h"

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
    sim::nand::NandOptions nand;
};

// The ELF positional and --budget, --poll-limit, --fill-pattern,
// --check-coherence, plus the NAND device's options.
void addMachineOptions(CLI::App &cmd, MachineOptions &options);

// A machine with the standard devices, the NAND device set up, DRAM
// filled, the ELF loaded. Bad input (a missing file, an ELF for another
// machine, a malformed pattern, a fault line) is a UsageError naming it.
std::unique_ptr<sim::StandardMachine> buildMachine(const MachineOptions &options);

// Prints the NAND figures and saves the NAND contents.
void finishMachine(sim::StandardMachine &machine);

// Integer option text: decimal or 0x hex, optionally negative (two's
// complement in 32 bits). False for anything else or out of range.
bool parseInt32(const std::string &text, uint32_t &out);
bool parseUint64(const std::string &text, uint64_t &out);

} // namespace fwprog
