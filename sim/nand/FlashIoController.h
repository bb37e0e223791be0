// The flash I/O controller model: page transfers in the split main/spare
// mode, started by a write of DmaCtrl with DmaEnable. It checks the set-up
// the three controllers hold, takes the faults' effects, moves the pages
// between the chip and the flash DMA engine with the BCH parity, and once
// the transfer's time has passed leaves its report words (EccRpt,
// DmaStatus) and ends the NAND controller's command.
#pragma once

#include "sim/nand/FlashBlock.h"

#include <cstdint>
#include <memory>
#include <string>

namespace sim::nand {

class FlashIoController : public FlashBlock {
public:
    // fifo: the flash FIFO's bus address, which a transfer's descriptors name.
    FlashIoController(std::shared_ptr<NandSystem> sys, std::string name, uint32_t base, uint32_t fifo);
    ~FlashIoController() override;
    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;

private:
    bool syncReset(); // true while held in reset
    void resetRegs();
    // A split page transfer, in the hardware's steps: check the set-up,
    // take the faults, move the data and the ECC, and (once its time has
    // passed) complete.
    struct Transfer;
    void startTransfer(uint32_t dmaCtrl);
    bool checkControllers(Transfer &t);
    bool checkDescriptors(Transfer &t);
    bool checkAddress(Transfer &t);
    bool checkEcc(Transfer &t);
    bool takeFaults(Transfer &t);
    bool programPages(Transfer &t);
    void readPages(Transfer &t);
    void complete(Transfer &t);
    bool fail(const std::string &message);

    uint32_t fifo_;
};

} // namespace sim::nand
