/*
 * Puts three flash devices built on one NandSystem into a machine, and finds that system again
 * through the NAND device.
 */
#include "sim/nand/FlashModels.h"

#include "sim/Machine.h"

namespace sim::nand {

NandSystem &installFlashModels(Machine &machine, NandGeometry geometry)
{
    auto sys = std::make_shared<NandSystem>(geometry);
    FlashDevices d = makeFlashDevices(sys);
    machine.addDevice(std::move(d.nand));
    machine.addDevice(std::move(d.fdma));
    machine.addDevice(std::move(d.fio));
    // The local shared_ptr ends here, so the reference is valid only while the devices keep the
    // system alive.
    return *sys;
}

NandSystem *flashModels(Machine &machine)
{
    auto *nand = dynamic_cast<NandController *>(machine.device("NAND"));
    return nand ? &nand->system() : nullptr;
}

} // namespace sim::nand
