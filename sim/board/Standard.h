// The board: a machine with a model or a plain register file at every row
// of the memory map (MemoryMap.h), the flash path included, and the wires
// between them: the console UART to the machine's console, the UART's and
// the flash path's clocks and the flash controllers' soft resets to the
// clock and reset controller. Tools and tests reach each block through its
// typed handle here.
#pragma once

#include "sim/Machine.h"
#include "sim/board/MemoryMap.h"
#include "sim/devices/L2cc.h"
#include "sim/devices/Rct.h"
#include "sim/devices/Uart.h"
#include "sim/devices/Vic.h"
#include "sim/nand/FlashControllers.h"

#include <array>
#include <memory>

namespace sim {

class StandardMachine : public Machine {
public:
    // chip: the NAND device behind the flash path, erased.
    explicit StandardMachine(MachineConfig config = {}, nand::NandGeometry chip = {});

    Uart &uart0() { return *uart0_; }
    const Uart &uart0() const { return *uart0_; }
    Rct &rct() { return *rct_; }
    Vic &vic(unsigned index) { return *vic_.at(index); }
    L2cc &l2cc() { return *l2cc_; }
    RegisterFile &gpio(unsigned group) { return *gpio_.at(group); }
    RegisterFile &iomux() { return *iomux_; }
    RegisterFile &rtc() { return *rtc_; }
    RegisterFile &i2s() { return *i2s_; }

    // The flash path: the state the three controllers share, and the controllers.
    nand::NandSystem &flash() { return *flash_; }
    const nand::NandSystem &flash() const { return *flash_; }
    nand::NandController &nand() { return *nand_; }
    nand::FlashIoController &fio() { return *fio_; }
    nand::FlashDma &fdma() { return *fdma_; }

    // A new flash path with an erased chip of this geometry in place of the
    // one there, wired as the first was; the old one's handles are gone.
    nand::NandSystem &replaceFlash(nand::NandGeometry chip);
    // A variant of the console UART's model (T derives from Uart and is
    // built from a name and an address) in place of the one there, wired
    // as it was.
    template <class T = Uart> T &replaceUart0()
    {
        T &uart = place<T>(board::kUart0);
        wireUart0(uart);
        return uart;
    }

private:
    template <class T, class... Args> T &place(const board::Block &block, Args &&...args)
    {
        return static_cast<T &>(
            addDevice(std::make_unique<T>(block.name, block.base, std::forward<Args>(args)...), block.registers));
    }
    RegisterFile &placePlain(const board::Block &block) { return place<RegisterFile>(block, block.size); }
    void wireUart0(Uart &uart);
    template <class T, class... Args>
    T &placeFlash(const board::Block &block, Args &&...args)
    {
        return static_cast<T &>(addDevice(
            std::make_unique<T>(flash_, block.name, block.base, std::forward<Args>(args)...), block.registers));
    }

    Rct *rct_;
    Uart *uart0_ = nullptr;
    std::array<Vic *, 3> vic_;
    L2cc *l2cc_;
    std::array<RegisterFile *, 4> gpio_;
    RegisterFile *iomux_, *rtc_, *i2s_;
    std::shared_ptr<nand::NandSystem> flash_;
    nand::NandController *nand_ = nullptr;
    nand::FlashIoController *fio_ = nullptr;
    nand::FlashDma *fdma_ = nullptr;
};

} // namespace sim
