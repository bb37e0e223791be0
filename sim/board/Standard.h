// The register blocks of the SoC, as one table: the machine adds them all at
// construction (StandardMachine). A fuller model replaces an
// entry by being added to the machine afterwards (Machine::addDevice removes
// every device its range overlaps). The flash controller models (sim/nand)
// are added after the table.
#pragma once

#include "sim/Device.h"
#include "sim/Machine.h"

#include <functional>
#include <memory>
#include <vector>

namespace sim {

struct DeviceSpec {
    const char *name;
    uint32_t base;
    uint32_t size;
    std::function<std::unique_ptr<Device>(const DeviceSpec &)> make; // null: a plain RegisterFile
};

const std::vector<DeviceSpec> &standardDevices();
void addStandardDevices(Machine &machine);

// A machine with the board's blocks and the flash path mapped.
class StandardMachine : public Machine {
public:
    explicit StandardMachine(MachineConfig config = {}) : Machine(config) { addStandardDevices(*this); }
};

} // namespace sim
