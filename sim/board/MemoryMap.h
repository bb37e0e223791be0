// The memory map of the board: every register block on the bus, where it
// sits, the room it takes and the names of its registers, in one table. The
// machine (Standard.h) puts a model or a plain register file at each row;
// nothing else in the emulator knows an address of the bus.
#pragma once

#include "sim/Device.h"
#include "sim/devices/DeviceRegNames.h"
#include "sim/nand/NandRegNames.h"

#include <cstdint>
#include <iterator>

namespace sim::board {

struct Block {
    const char *name;        // in the access log and in every message about the block
    uint32_t base;
    uint32_t size;
    RegisterNames registers; // what a stop report calls its offsets
};

// The flash FIFO: the address the flash DMA descriptors name as the far
// end of a page transfer. The processor never reads it.
inline constexpr Block kFifo{"FIFO", 0xE0000000, 0x1000, {}};
// The flash I/O and NAND controllers share one 4 KiB page.
inline constexpr Block kFlashIo{"FIO", 0xE0001000, nand::regs::fio::kSize, nand::names::kFlashIo};
inline constexpr Block kNand{"NAND", 0xE0001100, nand::regs::nand::kSize, nand::names::kNand};
inline constexpr Block kVic0{"VIC0", 0xE0003000, Vic::kSize, names::kVic};
inline constexpr Block kVic1{"VIC1", 0xE0010000, Vic::kSize, names::kVic};
inline constexpr Block kFlashDma{"FDMA", 0xE0012000, nand::regs::fdma::kSize, nand::names::kFlashDma};
inline constexpr Block kI2s{"I2S", 0xE001A000, 0x100, names::kI2s};
inline constexpr Block kVic2{"VIC2", 0xE001C000, Vic::kSize, names::kVic};
inline constexpr Block kUart0{"UART0", 0xE8005000, Uart::kSize, names::kUart};
inline constexpr Block kGpio0{"GPIO0", 0xE8009000, 0x30, names::kGpio};
inline constexpr Block kGpio1{"GPIO1", 0xE800A000, 0x30, names::kGpio};
inline constexpr Block kGpio2{"GPIO2", 0xE800E000, 0x30, names::kGpio};
inline constexpr Block kGpio3{"GPIO3", 0xE8010000, 0x30, names::kGpio};
// The RTC's pull registers; the block starts 0x20 into its page.
inline constexpr Block kRtc{"RTC", 0xE8015020, 0xE0, names::kRtc};
inline constexpr Block kIomux{"IOMUX", 0xE8016000, 0xF4, names::kIomux};
inline constexpr Block kRct{"RCT", 0xEC170000, Rct::kSize, names::kRct};
inline constexpr Block kL2cc{"L2CC", 0xF0002000, L2cc::kSize, names::kL2cc};

// Every row, in address order.
inline constexpr Block kMemoryMap[] = {
    kFifo, kFlashIo, kNand, kVic0, kVic1, kFlashDma, kI2s, kVic2, kUart0,
    kGpio0, kGpio1, kGpio2, kGpio3, kRtc, kIomux, kRct, kL2cc,
};

constexpr bool inAddressOrderWithoutOverlap()
{
    for (size_t i = 1; i < std::size(kMemoryMap); ++i)
        if (uint64_t(kMemoryMap[i - 1].base) + kMemoryMap[i - 1].size > kMemoryMap[i].base)
            return false;
    return true;
}
static_assert(inAddressOrderWithoutOverlap(), "the memory map's blocks overlap or are out of order");
static_assert(kFlashIo.base >> 12 == kNand.base >> 12, "the flash I/O and NAND controllers share a page");

} // namespace sim::board
