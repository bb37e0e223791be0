// The flash DMA engine model: its channel registers, the descriptors it
// reads from DRAM, every byte it moves between DRAM and the flash FIFO (the
// place where cache coherence is checked), and the status words and
// Channel0 that end a transfer. The flash I/O controller drives it.
#pragma once

#include "sim/nand/FlashBlock.h"

#include <cstdint>
#include <memory>
#include <string>

namespace sim::nand {

class FlashDma : public FlashBlock {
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
    void writeMainCtrl(uint32_t word);
    void writeStatus(uint32_t off, uint32_t word);

    bool armed_ = false;
    bool pending_ = false;
    bool mainCleared_ = true, spareCleared_ = true;
};

} // namespace sim::nand
