// The controllers in front of the NAND chip: the NAND controller (commands,
// status, read ID), the flash I/O controller (page transfers with BCH ECC in
// the split main/spare mode) and the flash DMA engine (descriptors in DRAM,
// data through the flash FIFO). They act on what the firmware writes into
// their registers and on nothing else; an operation ends only once its
// simulated time has passed (NandSystem::startOperation). A way of driving
// them that the hardware would not accept stops the run with a model error.
#pragma once

#include "sim/Device.h"
#include "sim/nand/NandSystem.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sim::nand {

class FlashDma;
class FlashIoController;

// A block of 32-bit registers kept in an array; sub-word accesses merge.
class RegBlock {
public:
    explicit RegBlock(uint32_t bytes) : words_(bytes / 4, 0) {}
    uint32_t get(uint32_t off) const { return words_.at(off / 4); }
    void set(uint32_t off, uint32_t v) { words_.at(off / 4) = v; }
    void clear() { std::fill(words_.begin(), words_.end(), 0u); }

private:
    std::vector<uint32_t> words_;
};

class NandController : public Device {
public:
    NandController(std::shared_ptr<NandSystem> sys, std::string name, uint32_t base);
    ~NandController() override;
    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;

    uint32_t reg(uint32_t off) const { return regs_.get(off); }
    bool hung() const { return hung_; }
    NandSystem &system() { return ctx_; }

    // Used by the flash I/O controller at the end of a page transfer.
    void finishCommand(uint8_t statusByte, bool updateStatus);
    void setHung() { hung_ = true; }
    // Whether all six timing registers were written since the last reset;
    // the bus timing of a page transfer or erase is undefined otherwise.
    bool timingLoaded() const;
    std::string timingState() const; // which were written, for messages
    // Bus time of a page read or program of pages pages, in ns.
    uint64_t pageTransferNs(bool program, uint32_t pages, bool statusFetch) const;

private:
    bool syncReset(); // true while held in reset
    void command(uint32_t word);
    uint64_t cyclesToNs(uint64_t cycles) const;
    unsigned field(unsigned timingReg, unsigned index) const;
    // The timing registers' fields, in cycles of the controller's clock.
    struct Cycles {
        unsigned tds, tcs, tals, tcls, tdh, tch, talh, tclh, trr, twb, twh, twp, tceh, trb, treh, trp, tir, twhr,
            tclr, trdelay, tar, trhz, tww;
    };
    Cycles timing() const;

    std::shared_ptr<NandSystem> keep_;
    NandSystem &ctx_;
    RegBlock regs_;
    uint32_t timingLoaded_ = 0; // bit i: Timing<i> written since the last reset
    bool hung_ = false;
};

class FlashDma : public Device {
public:
    FlashDma(std::shared_ptr<NandSystem> sys, std::string name, uint32_t base);
    ~FlashDma() override;
    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;

    struct Descriptor {
        uint32_t addr; // where it was read
        uint32_t src, dest, next, status, size, ctrl;
    };
    bool armed() const { return armed_; }
    uint32_t reg(uint32_t off) const { return regs_.get(off); }
    bool irqPending() const { return pending_; }
    // Reads a descriptor; false (after a model error) when it is not in DRAM.
    bool fetchDescriptor(uint32_t addr, Descriptor *d);
    // The engine's data traffic with DRAM, every byte of it through these
    // two (what names the buffer: "main buffer", "spare buffer",
    // "descriptor"): the place where cache coherence is checked.
    bool memRead(uint32_t addr, void *dst, uint32_t len, const char *what);
    bool memWrite(uint32_t addr, const void *src, uint32_t len, const char *what);
    // Ends the transfer of both channels: status registers, report words,
    // Channel0.
    void complete(const Descriptor &main, uint32_t mainStatus, const Descriptor &spare, uint32_t spareStatus);

private:
    std::shared_ptr<NandSystem> keep_;
    NandSystem &ctx_;
    RegBlock regs_;
    bool armed_ = false;
    bool pending_ = false;
    bool mainCleared_ = true, spareCleared_ = true;
};

class FlashIoController : public Device {
public:
    // fifo: the flash FIFO's bus address, which a transfer's descriptors name.
    FlashIoController(std::shared_ptr<NandSystem> sys, std::string name, uint32_t base, uint32_t fifo);
    ~FlashIoController() override;
    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;

    uint32_t reg(uint32_t off) const { return regs_.get(off); }
    bool hung() const { return hung_; }

private:
    bool syncReset(); // true while held in reset
    void resetRegs();
    // A split page transfer, in the hardware's steps: check the set-up,
    // pick the faults, move the data and the ECC, and (once its time has
    // passed) complete.
    struct Transfer;
    void startTransfer(uint32_t dmaCtrl);
    bool checkControllers(Transfer &t);
    bool checkDescriptors(Transfer &t);
    bool checkAddress(Transfer &t);
    bool checkEcc(Transfer &t);
    bool pickFaults(Transfer &t);
    bool programPages(Transfer &t);
    void readPages(Transfer &t);
    void complete(Transfer &t);
    bool fail(const std::string &message);

    std::shared_ptr<NandSystem> keep_;
    NandSystem &ctx_;
    RegBlock regs_;
    uint32_t fifo_;
    bool hung_ = false;
};

} // namespace sim::nand
