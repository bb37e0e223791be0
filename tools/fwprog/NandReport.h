// What the NAND part of the tool (cmd_nand.cpp) tells the other subcommands
// about the device of the run.
#pragma once

#include "sim/Machine.h"

#include <nlohmann/json.hpp>

#include <string>

namespace fwprog {

// The device's counters after a run, as JSON; null without the flash models.
nlohmann::json nandFigures(sim::Machine &machine);

// The --nand file the run saves the device into; empty when none.
std::string nandOutputFile();

} // namespace fwprog
