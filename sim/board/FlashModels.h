// Puts the flash path into a machine: the NAND controller ("NAND",
// 0xE0001100), the flash I/O controller ("FIO", 0xE0001000; both in one 4 KiB
// page, which the machine dispatches by address) and the flash DMA engine
// ("FDMA", 0xE0012000), sharing one NandSystem with an erased chip.
#pragma once

#include "sim/nand/FlashControllers.h"

namespace sim {
class Machine;
}

namespace sim::nand {

// Adds the three devices (replacing whatever the machine mapped there) and
// returns their shared state, which lives as long as the devices do. The
// bus clock and the SoftReset1 pulses come from the machine's "RCT" clock
// controller (216 MHz when there is none).
NandSystem &installFlashModels(Machine &machine, NandGeometry geometry = {});

// The flash path of a machine; nullptr when it has none.
NandSystem *flashModels(Machine &machine);

} // namespace sim::nand
