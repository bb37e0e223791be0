// The emulated NAND device on every subcommand that runs the firmware: its
// options (contents file, faults, seed, chip times), their setting on the
// machine's flash path, and the figures printed at the end of a run.
#pragma once

#include "fwprog/Commands.h"
#include "sim/board/Standard.h"
#include "sim/nand/NandSystem.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace fwprog {

// The model's options, and the two that the command line gives in its own terms.
struct NandDeviceOptions {
    sim::nand::NandOptions model;
    bool byte6Free = false;             // --nand-ecc-byte6-free
    std::vector<std::string> arrayTimesUs; // --nand-times tR,tPROG,tBERS; empty: the chip's defaults
};

void addNandOptions(CLI::App &cmd, NandDeviceOptions &options);
// Applies the options to the machine's flash path. A fault line that cannot
// be used is a UsageError; a file that cannot be read or written is a
// RefusedError, both before the run.
void setupNand(sim::StandardMachine &machine, const NandDeviceOptions &options);
// Prints the run's NAND figures and saves the contents back.
void finishNand(sim::StandardMachine &machine);

// The device's counters after a run, as JSON.
nlohmann::json nandFigures(const sim::StandardMachine &machine);

// The --nand file the run saves the device into; empty when none.
std::string nandOutputFile(const NandDeviceOptions &options);

} // namespace fwprog
