#include "sim/nand/FlashControllers.h"

namespace sim::nand {

FlashDevices makeFlashDevices(std::shared_ptr<NandSystem> sys)
{
    FlashDevices d;
    d.nand = std::make_unique<NandController>(sys);
    d.fdma = std::make_unique<FlashDma>(sys);
    d.fio = std::make_unique<FlashIoController>(sys);
    return d;
}

} // namespace sim::nand
