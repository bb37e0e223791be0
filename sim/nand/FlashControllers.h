// The controllers in front of the NAND chip: the NAND controller (commands,
// status, read ID), the flash I/O controller (page transfers with BCH ECC in
// the split main/spare mode) and the flash DMA engine (descriptors in DRAM,
// data through the flash FIFO). They act on what the firmware writes into
// their registers and on nothing else; a way of driving them that the
// hardware would not accept stops the run with a model error.
#pragma once

#include "sim/Device.h"
#include "sim/nand/Bch.h"
#include "sim/nand/NandDevice.h"
#include "sim/nand/NandFaults.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim::nand {

// Array times of the chip.
struct NandTimes {
    uint64_t readNs = 25'000;     // tR
    uint64_t programNs = 200'000; // tPROG
    uint64_t eraseNs = 2'000'000; // tBERS
    uint64_t resetNs = 5'000;     // tRST
};

struct NandSettings {
    NandTimes times;
    // Factory-bad blocks erase like any other block (default: they refuse).
    bool factoryBadErasable = false;
    // Programs with BCH keep byte 6 of each spare chunk below 0xFF (its top
    // bit, outside the code, written 0), so a programmed sector never looks
    // erased to the software; off, that bit stays 1 and the byte falls as
    // the parity makes it.
    bool eccKeepByte6 = true;
};

// What the flash path did during a run.
struct NandStats {
    uint64_t erases = 0;       // erase commands that reached the array
    uint64_t pagePrograms = 0; // pages programmed (attempted)
    uint64_t pageReads = 0;
    uint64_t resets = 0;
    uint64_t readIds = 0;
    uint64_t transfers = 0;
    uint64_t bytesMoved = 0; // main and spare bytes through the DMA
    uint64_t busyNs = 0;     // simulated time the chip and its bus were busy
    uint64_t eccCorrectedSectors = 0;
    uint64_t eccFailedSectors = 0;
    uint64_t bitErrorsInjected = 0;
};

// State the three controllers share: the chip and what the run was given.
struct FlashContext {
    explicit FlashContext(NandGeometry g) : device(g) {}
    NandDevice device;
    FaultPlan faults;
    NandSettings settings;
    NandStats stats;
    Bch bch6{6};
    Bch bch8{8};
    // The NAND controller's clock: half the core PLL output. Defaults to
    // 216 MHz until the machine tells.
    std::function<uint64_t()> busClockHz;
    // The clock controller's SoftReset1 word (0 when not connected).
    std::function<uint32_t()> softReset1;

    uint64_t clockHz() const { return busClockHz ? busClockHz() : 216'000'000; }
    uint32_t resetBits() const { return softReset1 ? softReset1() : 0; }
};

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
    NandController(FlashContext &ctx, std::string name = "nand");
    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;

    uint32_t reg(uint32_t off) const { return regs_.get(off); }
    bool hung() const { return hung_; }

    // Used by the flash I/O controller at the end of a page transfer.
    void finishCommand(uint8_t statusByte, bool updateStatus);
    void setHung() { hung_ = true; }
    // Bus time of a page read or program of pages pages, in ns.
    uint64_t pageTransferNs(bool program, uint32_t pages, bool statusFetch) const;

private:
    void syncReset();
    void command(uint32_t word);
    uint64_t cyclesToNs(uint64_t cycles) const;
    unsigned field(unsigned timingReg, unsigned index) const;

    FlashContext &ctx_;
    RegBlock regs_;
    bool hung_ = false;
};

class FlashDma : public Device {
public:
    FlashDma(FlashContext &ctx, std::string name = "fdma");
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
    // two: the place to check cache coherence of the buffers.
    bool memRead(uint32_t addr, void *dst, uint32_t len);
    bool memWrite(uint32_t addr, const void *src, uint32_t len);
    // Ends the transfer of both channels: status registers, report words,
    // Channel0.
    void complete(const Descriptor &main, uint32_t mainStatus, const Descriptor &spare, uint32_t spareStatus);

private:
    FlashContext &ctx_;
    RegBlock regs_;
    bool armed_ = false;
    bool pending_ = false;
    bool mainCleared_ = true, spareCleared_ = true;
};

class FlashIoController : public Device {
public:
    FlashIoController(FlashContext &ctx, NandController &nand, FlashDma &fdma, std::string name = "fio");
    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;

    uint32_t reg(uint32_t off) const { return regs_.get(off); }
    bool hung() const { return hung_; }

private:
    void syncReset();
    void resetRegs();
    void startTransfer(uint32_t dmaCtrl);
    bool fail(const std::string &message);

    FlashContext &ctx_;
    NandController &nand_;
    FlashDma &fdma_;
    RegBlock regs_;
    bool hung_ = false;
};

// The flash I/O controller and the NAND controller share one 4 KiB page:
// this device covers the page and hands each access to the block it falls in
// (offsets 0x000-0x0FF flash I/O, 0x100-0x1FF NAND; the rest of the page is
// plain storage).
class FlashIoPage : public Device {
public:
    FlashIoPage(FlashIoController &fio, NandController &nand, std::string name = "fio+nand");
    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;
    void attach(Soc &soc) override;

private:
    FlashIoController &fio_;
    NandController &nand_;
    RegBlock rest_;
};

} // namespace sim::nand
