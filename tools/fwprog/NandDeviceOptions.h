// The emulated NAND device on every subcommand that runs the firmware: its
// options (contents file, faults, seed, chip times), their setting on the
// machine's flash path, and the figures printed at the end of a run.
#pragma once

#include "fwprog/Commands.h"
#include "sim/board/Standard.h"
#include "sim/nand/NandSystem.h"

#include <nlohmann/json.hpp>

#include <string>

namespace fwprog {

// The device options, bound to the one option struct of the flash path.
void addNandOptions(CLI::App &cmd, sim::nand::NandOptions &options);
// Applies the options to the machine's flash path. A fault line that cannot
// be used, on the command line or in the faults file, is a UsageError; a
// file that cannot be read or written is a RefusedError, both before the run.
void setupNand(sim::StandardMachine &machine, const sim::nand::NandOptions &options);
// Prints the run's NAND figures and saves the contents back.
void finishNand(sim::StandardMachine &machine);

// The device's counters after a run, as JSON.
nlohmann::json nandFigures(const sim::StandardMachine &machine);

// The --nand file the run saves the device into; empty when none.
std::string nandOutputFile(const sim::nand::NandOptions &options);

} // namespace fwprog
