// The emulated NAND device on every subcommand that runs the firmware: its
// options (contents file, faults, seed, chip times), their setting on the
// machine's flash path, and the figures printed at the end of a run.
#pragma once

#include "fwprog/Commands.h"
#include "sim/Machine.h"
#include "sim/nand/NandSystem.h"

#include <cstdint>
#include <vector>

namespace fwprog {

// The model's options, and the two that the command line gives in its own terms.
struct NandDeviceOptions {
    sim::nand::NandOptions model;
    bool byte6Free = false;             // --nand-ecc-byte6-free
    std::vector<uint64_t> arrayTimesUs; // --nand-times tR,tPROG,tBERS; empty: the chip's defaults
};

void addNandOptions(CLI::App &cmd, NandDeviceOptions &options);
// Applies the options to the machine's flash path (added first when the
// machine has none); a file or fault line it cannot use is a UsageError.
void setupNand(sim::Machine &machine, const NandDeviceOptions &options);
// Prints the run's NAND figures and saves the contents back.
void finishNand(sim::Machine &machine);

} // namespace fwprog
