// The NAND controller model: the commands the driver writes into Command
// (reset, block erase, read ID), the status and ID bytes it fetches, its six
// timing registers and the bus time they give an operation. Page transfers
// are started by the flash I/O controller, which ends them here
// (finishCommand).
#pragma once

#include "sim/nand/FlashBlock.h"

#include <cstdint>
#include <memory>
#include <string>

namespace sim::nand {

class NandController : public FlashBlock {
public:
    NandController(std::shared_ptr<NandSystem> sys, std::string name, uint32_t base);
    ~NandController() override;
    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;

    // Used by the flash I/O controller at the end of a page transfer.
    void finishCommand(uint8_t statusByte, bool updateStatus);
    // Whether all six timing registers were written since the last reset;
    // the bus timing of a page transfer or erase is undefined otherwise.
    bool timingLoaded() const;
    std::string timingState() const; // which were written, for messages
    // Bus time of a page read or program of pages pages, in ns.
    uint64_t pageTransferNs(bool program, uint32_t pages, bool statusFetch) const;

private:
    bool syncReset(); // true while held in reset
    void command(uint32_t word);
    void startReset();
    void startErase(uint32_t word);
    bool checkErase(uint32_t word, uint64_t address);
    void startReadId();
    uint64_t cyclesToNs(uint64_t cycles) const;
    unsigned field(unsigned timingReg, unsigned index) const;
    // The timing registers' fields, in cycles of the controller's clock.
    struct Cycles {
        unsigned tds, tcs, tals, tcls, tdh, tch, talh, tclh, trr, twb, twh, twp, tceh, trb, treh, trp, tir, twhr,
            tclr, trdelay, tar, trhz, tww;
        // A command latch cycle and an address cycle.
        uint64_t command() const { return tcls + twp + tclh; }
        uint64_t address() const { return tals + twp + talh; }
    };
    Cycles timing() const;

    uint32_t timingLoaded_ = 0; // bit i: Timing<i> written since the last reset
};

} // namespace sim::nand
