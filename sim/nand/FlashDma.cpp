#include "sim/nand/FlashDma.h"

#include "sim/Number.h"
#include "sim/nand/NandRegs.h"

namespace sim::nand {

using namespace regs;

FlashDma::FlashDma(std::shared_ptr<NandSystem> sys, std::string name, uint32_t base)
    : FlashBlock(std::move(sys), std::move(name), base, fdma::kSize)
{
    system_.flashDma = this;
}

FlashDma::~FlashDma()
{
    if (system_.flashDma == this)
        system_.flashDma = nullptr;
}

uint32_t FlashDma::read(uint32_t offset, unsigned size)
{
    const uint32_t off = offset & ~3u;
    if (off == fdma::kIrqStatus) // Channel0 is what the driver polls
        system_.pollDone(soc_, true);
    else
        system_.settle(soc_);
    uint32_t word = off == fdma::kIrqStatus ? (pending_ ? fdma::kIrqChannel0 : 0u) : regs_.get(off);
    return RegisterStore::extract(word, offset, size);
}

void FlashDma::write(uint32_t offset, uint32_t value, unsigned size)
{
    system_.settle(soc_);
    const uint32_t off = offset & ~3u;
    const uint32_t word = RegisterStore::merge(regs_.get(off), offset, value, size);
    switch (off) {
    case fdma::kMainCtrl:
        writeMainCtrl(word);
        break;
    case fdma::kMainStatus:
    case fdma::kSpareStatus:
        writeStatus(off, word);
        break;
    case fdma::kIrqStatus:
        if (word & fdma::kIrqChannel0)
            pending_ = false;
        break;
    default:
        regs_.set(off, word);
        break;
    }
}

// Enable with descriptor mode arms the channel for the flash I/O
// controller's start; without it, enable is not modelled.
void FlashDma::writeMainCtrl(uint32_t word)
{
    regs_.set(fdma::kMainCtrl, word);
    if (!(word & fdma::kCtrlEnable)) {
        armed_ = false;
        return;
    }
    if (!(word & fdma::kCtrlDescMode)) {
        modelError("flash DMA: Main.Ctrl " + hex32(word) +
                   " starts the channel without descriptor mode, which is not modelled");
        return;
    }
    armed_ = true;
}

// Channel0 falls once both status words were written 0 after a transfer.
void FlashDma::writeStatus(uint32_t off, uint32_t word)
{
    regs_.set(off, word);
    if (word != 0)
        return;
    (off == fdma::kMainStatus ? mainCleared_ : spareCleared_) = true;
    if (mainCleared_ && spareCleared_)
        pending_ = false;
}

bool FlashDma::memRead(uint32_t addr, void *dst, uint32_t len, const char *what)
{
    // Every byte the engine takes from DRAM comes through here.
    soc_->dmaWillRead(addr, len, what);
    if (!soc_->dramRead(addr, dst, len)) {
        modelError(std::string("flash DMA: read of ") + what + ", " + std::to_string(len) + " bytes at " +
                   hex32(addr) + ", lies outside DRAM");
        return false;
    }
    return true;
}

bool FlashDma::memWrite(uint32_t addr, const void *src, uint32_t len, const char *what)
{
    // Every byte the engine stores into DRAM goes through here.
    soc_->dmaWillWrite(addr, len, what);
    if (!soc_->dramWrite(addr, src, len)) {
        modelError(std::string("flash DMA: write of ") + what + ", " + std::to_string(len) + " bytes at " +
                   hex32(addr) + ", lies outside DRAM");
        return false;
    }
    soc_->dmaDidWrite(addr, len, what);
    return true;
}

bool FlashDma::fetchDescriptor(uint32_t addr, Descriptor *d)
{
    uint32_t w[6];
    if (!memRead(addr, w, sizeof w, "descriptor"))
        return false;
    d->addr = addr;
    d->src = w[fdma::kDescSrc / 4];
    d->dest = w[fdma::kDescDest / 4];
    d->next = w[fdma::kDescNext / 4];
    d->status = w[fdma::kDescStatus / 4];
    d->size = w[fdma::kDescSize / 4];
    d->ctrl = w[fdma::kDescCtrl / 4];
    return true;
}

void FlashDma::complete(const Descriptor &main, uint32_t mainStatus, const Descriptor &spare, uint32_t spareStatus)
{
    regs_.set(fdma::kMainStatus, mainStatus);
    regs_.set(fdma::kSpareStatus, spareStatus);
    // The report words named by the descriptors. Software never reads them
    // and keeps no cache lines for them coherent, so they bypass memWrite.
    if (main.status && !soc_->dramWrite(main.status, &mainStatus, 4))
        modelError("flash DMA: main descriptor report word at " + hex32(main.status) + " lies outside DRAM");
    if (spare.status && !soc_->dramWrite(spare.status, &spareStatus, 4))
        modelError("flash DMA: spare descriptor report word at " + hex32(spare.status) + " lies outside DRAM");
    regs_.set(fdma::kMainCtrl, regs_.get(fdma::kMainCtrl) & ~fdma::kCtrlEnable);
    armed_ = false;
    mainCleared_ = spareCleared_ = false;
    pending_ = true;
}

} // namespace sim::nand
