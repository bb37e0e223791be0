#include "sim/board/FlashModels.h"

#include "sim/Machine.h"
#include "sim/devices/Rct.h"

namespace sim::nand {

NandSystem &installFlashModels(Machine &machine, NandGeometry geometry)
{
    auto sys = std::make_shared<NandSystem>(geometry);
    FlashDevices d = makeFlashDevices(sys);
    machine.addDevice(std::move(d.nand));
    machine.addDevice(std::move(d.fdma));
    machine.addDevice(std::move(d.fio));
    // The NAND controller runs on the clock the clock controller's PLLs
    // give (half the core PLL output), as the firmware has programmed them.
    Machine *m = &machine;
    sys->setBusClock([m] {
        auto *rct = m->deviceAs<Rct>("RCT");
        return rct ? uint64_t(rct->nandBusClockHz()) : NandSystem::kDefaultBusClockHz;
    });
    // A SoftReset1 pulse resets the controllers even when the firmware does
    // not touch them while it lasts.
    if (auto *rct = machine.deviceAs<Rct>("RCT")) {
        std::weak_ptr<NandSystem> weak = sys;
        rct->softReset1Written = [weak](uint32_t word) {
            if (auto s = weak.lock())
                s->softResetWritten(word);
        };
    }
    return *sys;
}

NandSystem *flashModels(Machine &machine)
{
    auto *nand = dynamic_cast<NandController *>(machine.device("NAND"));
    return nand ? &nand->system() : nullptr;
}

} // namespace sim::nand
