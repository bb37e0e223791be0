#include "sim/board/Standard.h"

#include "sim/board/FlashModels.h"
#include "sim/devices/L2cc.h"
#include "sim/devices/Rct.h"
#include "sim/devices/Uart.h"
#include "sim/devices/Vic.h"

namespace sim {

namespace {

template <class T> std::unique_ptr<Device> make(const DeviceSpec &s)
{
    return std::make_unique<T>(s.name, s.base);
}

} // namespace

const std::vector<DeviceSpec> &standardDevices()
{
    static const std::vector<DeviceSpec> table = {
        {"UART0", 0xE8005000, 0x100, make<Uart>},
        {"RCT", Rct::kBase, 0x1000, make<Rct>},
        {"GPIO0", 0xE8009000, 0x30, nullptr},
        {"GPIO1", 0xE800A000, 0x30, nullptr},
        {"GPIO2", 0xE800E000, 0x30, nullptr},
        {"GPIO3", 0xE8010000, 0x30, nullptr},
        {"IOMUX", 0xE8016000, 0xF4, nullptr},
        {"RTC", 0xE8015020, 0xE0, nullptr},
        {"VIC0", 0xE0003000, Vic::kSize, make<Vic>},
        {"VIC1", 0xE0010000, Vic::kSize, make<Vic>},
        {"VIC2", 0xE001C000, Vic::kSize, make<Vic>},
        {"I2S", 0xE001A000, 0x100, nullptr},
        {"L2CC", L2cc::kBase, 0x1000, make<L2cc>},
        // FIO, NAND and FDMA: the flash models, added below.
        {"FIFO", 0xE0000000, 0x1000, nullptr},
    };
    return table;
}

void addStandardDevices(Machine &machine)
{
    for (const DeviceSpec &s : standardDevices()) {
        if (s.make)
            machine.addDevice(s.make(s));
        else
            machine.addDevice(std::make_unique<RegisterFile>(s.name, s.base, s.size));
    }
    nand::installFlashModels(machine);
}

} // namespace sim
