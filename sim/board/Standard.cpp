#include "sim/board/Standard.h"

namespace sim {

using namespace board;

StandardMachine::StandardMachine(MachineConfig config, nand::NandGeometry chip)
    : Machine(config),
      rct_(&place<Rct>(kRct)),
      vic_{&place<Vic>(kVic0), &place<Vic>(kVic1), &place<Vic>(kVic2)},
      l2cc_(&place<L2cc>(kL2cc)),
      gpio_{&placePlain(kGpio0), &placePlain(kGpio1), &placePlain(kGpio2), &placePlain(kGpio3)},
      iomux_(&placePlain(kIomux)),
      rtc_(&placePlain(kRtc)),
      i2s_(&placePlain(kI2s))
{
    placePlain(kFifo);
    replaceUart0();
    replaceFlash(chip);
}

// The UART's bytes are the machine's console; its clock is the clock
// controller's UART divider.
void StandardMachine::wireUart0(Uart &uart)
{
    uart.setLine([this](uint8_t byte) { consoleOut(byte); });
    uart.setDividerSource([rct = rct_] { return rct->uartDivider(); });
    uart0_ = &uart;
}

nand::NandSystem &StandardMachine::replaceFlash(nand::NandGeometry chip)
{
    flash_ = std::make_shared<nand::NandSystem>(chip);
    nand_ = &placeFlash<nand::NandController>(kNand);
    fdma_ = &placeFlash<nand::FlashDma>(kFlashDma);
    fio_ = &placeFlash<nand::FlashIoController>(kFlashIo, kFifo.base);
    // The NAND controller runs on the core clock, as the firmware has
    // programmed the PLLs; a SoftReset1 pulse resets the controllers even
    // when the firmware does not touch them while it lasts.
    nand::NandSystem *sys = flash_.get();
    Rct *rct = rct_;
    sys->setBusClock([rct] { return uint64_t(rct->nandBusClockHz()); });
    rct->softReset1Written = [sys](uint32_t word) { sys->softResetWritten(word); };
    sys->softResetWritten(rct->reg(Rct::kSoftReset1));
    return *sys;
}

} // namespace sim
