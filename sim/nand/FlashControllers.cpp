#include "sim/nand/FlashControllers.h"

#include "sim/nand/NandRegs.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace sim::nand {

using namespace regs;

namespace {

std::string hex(uint64_t v)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
    return buf;
}

uint32_t mergeWrite(uint32_t old, uint32_t offset, uint32_t value, unsigned size)
{
    return RegisterFile::merge(old, offset, value, size);
}

void reportModelError(Soc *soc, const std::string &message)
{
    if (!soc)
        throw std::logic_error(message);
    soc->modelError(message);
}

} // namespace

// ---------------------------------------------------------------- NAND

NandController::NandController(std::shared_ptr<NandSystem> sys, std::string name)
    : Device(std::move(name), kNandBase, nand::kSize), keep_(std::move(sys)), ctx_(*keep_), regs_(nand::kSize)
{
    ctx_.nandController = this;
}

NandController::~NandController()
{
    if (ctx_.nandController == this)
        ctx_.nandController = nullptr;
}

bool NandController::syncReset()
{
    // Held in reset, or reset since the last access: every register at its
    // reset value, no command running.
    const bool held = ctx_.softReset1(soc_) & softreset::kFlash;
    if (ctx_.takePulse(softreset::kFlash) || held) {
        regs_.clear();
        hung_ = false;
    }
    return held;
}

uint32_t NandController::read(uint32_t offset, unsigned size)
{
    syncReset();
    if (offset >= nand::kSize)
        return 0;
    return RegisterFile::extract(regs_.get(offset & ~3u), offset, size);
}

void NandController::write(uint32_t offset, uint32_t value, unsigned size)
{
    if (syncReset() || offset >= nand::kSize)
        return; // writes do not reach a controller held in reset
    const uint32_t off = offset & ~3u;
    const uint32_t word = mergeWrite(regs_.get(off), offset, value, size);
    switch (off) {
    case nand::kInterrupt: {
        // CmdDoneInt is set by the controller only; writing 0 clears it.
        uint32_t done = regs_.get(off) & word & nand::kIntCmdDone;
        regs_.set(off, (word & ~nand::kIntCmdDone) | done);
        break;
    }
    case nand::kCommand:
        regs_.set(off, word);
        command(word);
        break;
    case nand::kStatus:
    case nand::kId:
    case nand::kId5:
        break; // filled by the controller
    default:
        regs_.set(off, word);
        break;
    }
}

unsigned NandController::field(unsigned timingReg, unsigned index) const
{
    return (regs_.get(nand::kTiming0 + 4 * timingReg) >> (8 * index)) & 0xFF;
}

uint64_t NandController::cyclesToNs(uint64_t cycles) const
{
    uint64_t hz = ctx_.busClockHz();
    if (hz == 0)
        return 0;
    return (cycles * 1'000'000'000ull + hz / 2) / hz;
}

NandController::Cycles NandController::timing() const
{
    return {field(0, 0), field(0, 1), field(0, 2), field(0, 3), field(1, 0), field(1, 1), field(1, 2), field(1, 3),
            field(2, 0), field(2, 1), field(2, 2), field(2, 3), field(3, 0), field(3, 1), field(3, 2), field(3, 3),
            field(4, 0), field(4, 1), field(4, 2), field(4, 3), field(5, 0), field(5, 1), field(5, 2)};
}

// The bus as the controller drives it: a command latch cycle is
// TCls + TWP + TClh, an address cycle TAls + TWP + TAlh, a data byte in
// TWP + TWH and a data byte out TRDelay; TWB passes before the chip goes busy
// and TRR after it is ready again, before the first byte out. A status fetch
// is a command cycle, TWhr and one byte out.
uint64_t NandController::pageTransferNs(bool program, uint32_t pages, bool statusFetch) const
{
    const Cycles c = timing();
    const uint32_t ctrl = regs_.get(nand::kCtrl);
    const uint64_t addrCycles = ((ctrl & nand::kCtrlColumnAddrTwo) ? 2 : 1) + ((ctrl & nand::kCtrlPageAddrThree) ? 3 : 2);
    const uint64_t cmd = c.tcls + c.twp + c.tclh;
    const uint64_t addr = c.tals + c.twp + c.talh;
    const uint64_t bytes = ctx_.device.geometry().pageBytes();
    uint64_t cycles, array;
    if (program) {
        cycles = 2 * cmd + addrCycles * addr + bytes * (c.twp + c.twh) + c.twb;
        if (statusFetch)
            cycles += cmd + c.twhr + c.trdelay;
        array = ctx_.settings.times.programNs;
    } else {
        cycles = 2 * cmd + addrCycles * addr + c.twb + c.trr + bytes * c.trdelay;
        array = ctx_.settings.times.readNs;
    }
    return pages * (cyclesToNs(cycles) + array);
}

void NandController::finishCommand(uint8_t statusByte, bool updateStatus)
{
    if (updateStatus)
        regs_.set(nand::kStatus, (regs_.get(nand::kStatus) & ~0xFFu) | statusByte);
    regs_.set(nand::kCommand, regs_.get(nand::kCommand) & ~nand::kCommandCodeMask);
    regs_.set(nand::kInterrupt, regs_.get(nand::kInterrupt) | nand::kIntCmdDone);
}

void NandController::command(uint32_t word)
{
    const uint32_t code = word & nand::kCommandCodeMask;
    if (code == 0 || hung_)
        return; // no command, or a command that never ends is still running
    const Cycles c = timing();
    const uint64_t cmd = c.tcls + c.twp + c.tclh;
    const uint64_t addr = c.tals + c.twp + c.talh;
    const uint32_t ctrl = regs_.get(nand::kCtrl);
    const bool statusUpdate = ctrl & nand::kCtrlWriteStatusUpdate;
    const auto &g = ctx_.device.geometry();
    uint64_t ns = 0;

    switch (code) {
    case nand::kCmdReset: {
        auto ev = ctx_.faults.begin(NandOp::Reset);
        if (ctx_.faults.take(FaultKind::Hang, ev)) {
            hung_ = true;
            return;
        }
        ctx_.device.reset();
        ++ctx_.stats.resets;
        ns = cyclesToNs(cmd + c.twb) + ctx_.settings.times.resetNs;
        break;
    }
    case nand::kCmdErase: {
        const uint64_t address = (uint64_t((ctrl & nand::kCtrlAddressHiMask) >> nand::kCtrlAddressHiShift) << 32) |
                                 (word & ~nand::kCommandCodeMask);
        if (address >= g.mainAreaBytes()) {
            reportModelError(soc_, "NAND: erase at flash address " + hex(address) + " beyond the device (" +
                                       hex(g.mainAreaBytes()) + " bytes)");
            return;
        }
        // The erase address goes to the flash I/O DmaAddr as well; a driver
        // that leaves a stale one there has a bug the chip would not show.
        if (ctx_.flashIo && (ctx_.flashIo->reg(fio::kDmaAddr) & ~nand::kCommandCodeMask) !=
                                (word & ~nand::kCommandCodeMask)) {
            reportModelError(soc_, "NAND: erase at flash address " + hex(address) + " with flash I/O DmaAddr " +
                                       hex(ctx_.flashIo->reg(fio::kDmaAddr)) + ", which names another address");
            return;
        }
        // The chip ignores the page and column bits of an erase address.
        const uint32_t block = uint32_t(address / (uint64_t(g.mainBytes) * g.pagesPerBlock));
        auto ev = ctx_.faults.begin(NandOp::Erase, block, 0, g.pagesPerBlock);
        if (ctx_.faults.take(FaultKind::Hang, ev)) {
            hung_ = true;
            return;
        }
        const bool forceFail = ctx_.faults.take(FaultKind::EraseFail, ev);
        const uint8_t st = ctx_.device.erase(block, ctrl & nand::kCtrlWriteProtect, forceFail);
        ++ctx_.stats.erases;
        const uint64_t rowCycles = (ctrl & nand::kCtrlPageAddrThree) ? 3 : 2;
        uint64_t cycles = 2 * cmd + rowCycles * addr + c.twb;
        if (statusUpdate)
            cycles += cmd + c.twhr + c.trdelay;
        ns = cyclesToNs(cycles) + ctx_.settings.times.eraseNs;
        if (soc_) {
            soc_->advance_ns(ns);
            ctx_.stats.busyNs += ns;
        }
        finishCommand(st, statusUpdate);
        return;
    }
    case nand::kCmdReadId: {
        auto ev = ctx_.faults.begin(NandOp::ReadId);
        if (ctx_.faults.take(FaultKind::Hang, ev)) {
            hung_ = true;
            return;
        }
        // Five ID cycles only when asked for in ExtCtrl and not overridden
        // by the four-cycle bit of Ctrl.
        const bool five = (regs_.get(nand::kExtCtrl) & nand::kExtReadIdFive) && !(ctrl & nand::kCtrlReadIdFour);
        const auto &id = ctx_.device.id();
        regs_.set(nand::kId, uint32_t(id[0]) << 24 | uint32_t(id[1]) << 16 | uint32_t(id[2]) << 8 | id[3]);
        if (five)
            regs_.set(nand::kId5, id[4]);
        ++ctx_.stats.readIds;
        ns = cyclesToNs(cmd + addr + c.tar + (five ? 5 : 4) * c.trdelay);
        break;
    }
    default:
        reportModelError(soc_, "NAND: command code " + hex(code) + " written to Command (" + hex(word) +
                                   ") is not one the controller runs");
        return;
    }
    if (soc_) {
        soc_->advance_ns(ns);
        ctx_.stats.busyNs += ns;
    }
    finishCommand(ctx_.device.status(), false);
}

// ---------------------------------------------------------------- flash DMA

FlashDma::FlashDma(std::shared_ptr<NandSystem> sys, std::string name)
    : Device(std::move(name), kFlashDmaBase, fdma::kSize), keep_(std::move(sys)), ctx_(*keep_), regs_(fdma::kSize)
{
    ctx_.flashDma = this;
}

FlashDma::~FlashDma()
{
    if (ctx_.flashDma == this)
        ctx_.flashDma = nullptr;
}

uint32_t FlashDma::read(uint32_t offset, unsigned size)
{
    const uint32_t off = offset & ~3u;
    uint32_t word = off == fdma::kIrqStatus ? (pending_ ? fdma::kIrqChannel0 : 0u) : regs_.get(off);
    return RegisterFile::extract(word, offset, size);
}

void FlashDma::write(uint32_t offset, uint32_t value, unsigned size)
{
    const uint32_t off = offset & ~3u;
    const uint32_t word = mergeWrite(regs_.get(off), offset, value, size);
    switch (off) {
    case fdma::kMainCtrl:
        regs_.set(off, word);
        if (word & fdma::kCtrlEnable) {
            if (!(word & fdma::kCtrlDescMode)) {
                reportModelError(soc_, "flash DMA: Main.Ctrl " + hex(word) +
                                           " starts the channel without descriptor mode, which is not modelled");
                return;
            }
            armed_ = true;
        } else {
            armed_ = false;
        }
        break;
    case fdma::kMainStatus:
    case fdma::kSpareStatus:
        regs_.set(off, word);
        if (word == 0) {
            (off == fdma::kMainStatus ? mainCleared_ : spareCleared_) = true;
            if (mainCleared_ && spareCleared_)
                pending_ = false;
        }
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

bool FlashDma::memRead(uint32_t addr, void *dst, uint32_t len, const char *what)
{
    // Every byte the engine takes from DRAM comes through here.
    soc_->dmaWillRead(addr, len, what);
    if (!soc_->dramRead(addr, dst, len)) {
        reportModelError(soc_, std::string("flash DMA: read of ") + what + ", " + std::to_string(len) +
                                   " bytes at " + hex(addr) + ", lies outside DRAM");
        return false;
    }
    return true;
}

bool FlashDma::memWrite(uint32_t addr, const void *src, uint32_t len, const char *what)
{
    // Every byte the engine stores into DRAM goes through here.
    if (!soc_->dramWrite(addr, src, len)) {
        reportModelError(soc_, std::string("flash DMA: write of ") + what + ", " + std::to_string(len) +
                                   " bytes at " + hex(addr) + ", lies outside DRAM");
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
        reportModelError(soc_, "flash DMA: main descriptor report word at " + hex(main.status) + " lies outside DRAM");
    if (spare.status && !soc_->dramWrite(spare.status, &spareStatus, 4))
        reportModelError(soc_, "flash DMA: spare descriptor report word at " + hex(spare.status) +
                                   " lies outside DRAM");
    regs_.set(fdma::kMainCtrl, regs_.get(fdma::kMainCtrl) & ~fdma::kCtrlEnable);
    armed_ = false;
    mainCleared_ = spareCleared_ = false;
    pending_ = true;
}

// ---------------------------------------------------------------- flash I/O

FlashIoController::FlashIoController(std::shared_ptr<NandSystem> sys, std::string name)
    : Device(std::move(name), kFlashIoBase, fio::kSize), keep_(std::move(sys)), ctx_(*keep_), regs_(fio::kSize)
{
    resetRegs();
    ctx_.flashIo = this;
}

FlashIoController::~FlashIoController()
{
    if (ctx_.flashIo == this)
        ctx_.flashIo = nullptr;
}

void FlashIoController::resetRegs()
{
    regs_.clear();
    regs_.set(fio::kFioCtrl, fio::kCtrlReset);
    hung_ = false;
}

bool FlashIoController::syncReset()
{
    const bool held = ctx_.softReset1(soc_) & softreset::kFio;
    if (ctx_.takePulse(softreset::kFio) || held)
        resetRegs();
    return held;
}

uint32_t FlashIoController::read(uint32_t offset, unsigned size)
{
    syncReset();
    if (offset >= fio::kSize)
        return 0;
    return RegisterFile::extract(regs_.get(offset & ~3u), offset, size);
}

void FlashIoController::write(uint32_t offset, uint32_t value, unsigned size)
{
    if (syncReset() || offset >= fio::kSize)
        return;
    const uint32_t off = offset & ~3u;
    const uint32_t word = mergeWrite(regs_.get(off), offset, value, size);
    regs_.set(off, word);
    if (off == fio::kDmaCtrl && (word & fio::kDmaEnable) && !hung_)
        startTransfer(word);
}

bool FlashIoController::fail(const std::string &message)
{
    reportModelError(soc_, "flash I/O: " + message);
    return false;
}

void FlashIoController::startTransfer(uint32_t dmaCtrl)
{
    const NandGeometry &g = ctx_.device.geometry();
    const bool program = dmaCtrl & fio::kDmaReadMem;
    const std::string what = program ? "page program" : "page read";
    if (!ctx_.nandController || !ctx_.flashDma) {
        fail(what + " started with no " + (ctx_.nandController ? "flash DMA engine" : "NAND controller") +
             " model behind the flash I/O controller");
        return;
    }
    NandController &nandCtl = *ctx_.nandController;
    FlashDma &dma = *ctx_.flashDma;
    const uint32_t count = dmaCtrl & fio::kDmaCountMask;
    const uint32_t fioCtrl = regs_.get(fio::kFioCtrl);
    const uint32_t dsm = regs_.get(fio::kDsmCtrl);
    const uint32_t nandCtrl = nandCtl.reg(nand::kCtrl);

    // The set-up the controllers need before a split transfer can run.
    if (fioCtrl & fio::kCtrlRandomReadMode) {
        fail(what + " started in random-read mode (FioCtrl " + hex(fioCtrl) + ")");
        return;
    }
    if (!(dsm & fio::kDsmEnable)) {
        fail(what + " started with the split main/spare mode off (DsmCtrl " + hex(dsm) + ")");
        return;
    }
    if (dma.reg(fdma::kDsmCtrl) != dsm) {
        fail(what + ": flash I/O DsmCtrl " + hex(dsm) + " and flash DMA DsmCtrl " + hex(dma.reg(fdma::kDsmCtrl)) +
             " differ");
        return;
    }
    if (!dma.armed()) {
        fail(what + " started before the flash DMA channel was started (Main.Ctrl " +
             hex(dma.reg(fdma::kMainCtrl)) + ")");
        return;
    }
    if (!(nandCtrl & nand::kCtrlSpareEnable)) {
        fail(what + ": NAND Ctrl " + hex(nandCtrl) + " has SpareEnable clear for a split transfer");
        return;
    }

    FlashDma::Descriptor md{}, sd{};
    if (!dma.fetchDescriptor(dma.reg(fdma::kMainDesc), &md) ||
        !dma.fetchDescriptor(dma.reg(fdma::kSpareDesc), &sd))
        return;
    if (md.next || sd.next) {
        fail(what + ": descriptor chains are not modelled (next " + hex(md.next) + " / " + hex(sd.next) + ")");
        return;
    }
    const bool descReads = md.ctrl & fdma::kDescReadMem, descWrites = md.ctrl & fdma::kDescWriteMem;
    if (program ? (!descReads || descWrites) : (!descWrites || descReads)) {
        fail(what + ": main descriptor control " + hex(md.ctrl) + " moves data the other way");
        return;
    }
    if (program ? (md.dest != kFlashFifo || sd.dest != kFlashFifo) : (md.src != kFlashFifo || sd.src != kFlashFifo)) {
        fail(what + ": descriptors must name the flash FIFO " + hex(kFlashFifo) + " as " +
             (program ? "destination" : "source") + " (main " + hex(program ? md.dest : md.src) + ", spare " +
             hex(program ? sd.dest : sd.src) + ")");
        return;
    }
    // The engine moves the memory side in bus words of up to 8 bytes; the
    // driver stages any other buffer through its bounce buffer first.
    const uint32_t mainMem = program ? md.src : md.dest, spareMem = program ? sd.src : sd.dest;
    if ((mainMem | spareMem) & 7) {
        fail(what + ": buffers must start on an 8-byte boundary (main " + hex(mainMem) + ", spare " +
             hex(spareMem) + ")");
        return;
    }
    const uint32_t busFio = (dmaCtrl >> fio::kDmaBusXfrSizeShift) & 3;
    const uint32_t busDesc = (md.ctrl >> fdma::kDescBusDataSizeShift) & 3;
    if (busFio != busDesc) {
        fail(what + ": bus transfer size " + std::to_string(busFio) + " in DmaCtrl and " + std::to_string(busDesc) +
             " in the main descriptor differ");
        return;
    }
    if (md.size == 0 || md.size % g.mainBytes || sd.size == 0 || sd.size % g.spareBytes ||
        md.size / g.mainBytes != sd.size / g.spareBytes) {
        fail(what + ": descriptor sizes " + std::to_string(md.size) + " (main) and " + std::to_string(sd.size) +
             " (spare) are not the same whole number of pages");
        return;
    }
    const uint32_t pages = md.size / g.mainBytes;
    const uint64_t total = uint64_t(md.size) + sd.size;
    if (total > fio::kDmaCountMask || total != count) {
        fail(what + ": DmaCtrl byte count " + std::to_string(count) + " does not match the descriptors (" +
             std::to_string(md.size) + " + " + std::to_string(sd.size) + ")");
        return;
    }
    const uint64_t address = (uint64_t((nandCtrl & nand::kCtrlAddressHiMask) >> nand::kCtrlAddressHiShift) << 32) |
                             regs_.get(fio::kDmaAddr);
    if (address % g.mainBytes) {
        fail(what + ": flash address " + hex(address) + " is not the start of a page");
        return;
    }
    const uint64_t firstPage = address / g.mainBytes;
    if (firstPage + pages > g.pages()) {
        fail(what + " of " + std::to_string(pages) + " pages at flash address " + hex(address) +
             " runs beyond the device");
        return;
    }
    const uint32_t page0 = uint32_t(firstPage);
    const uint32_t block = page0 / g.pagesPerBlock;
    if ((page0 + pages - 1) / g.pagesPerBlock != block) {
        fail(what + " of " + std::to_string(pages) + " pages at flash address " + hex(address) +
             " crosses the end of block " + std::to_string(block));
        return;
    }

    // ECC set-up: BCH over 512-byte sectors, parity in each sector's spare
    // chunk from byte 6 on.
    const bool eccOn = fioCtrl & fio::kCtrlEccEnable, bchOn = fioCtrl & fio::kCtrlBchEnable;
    if (eccOn != bchOn) {
        fail(what + ": FioCtrl " + hex(fioCtrl) + " enables " + (eccOn ? "ECC without BCH" : "BCH without ECC") +
             ", which is not modelled");
        return;
    }
    const Bch *bch = nullptr;
    uint32_t sectors = 0, chunk = 0;
    constexpr uint32_t kParityOffset = 6;
    if (eccOn) {
        bch = (fioCtrl & fio::kCtrlBch8Bits) ? &ctx_.bch8 : &ctx_.bch6;
        const uint32_t sectorBytes = 1u << ((dsm >> fio::kDsmMainJumpShift) & 0xF);
        chunk = 1u << (dsm & fio::kDsmSpareJumpMask);
        if (sectorBytes != Bch::kDataBytes || g.mainBytes % Bch::kDataBytes) {
            fail(what + ": BCH needs 512-byte sectors, DsmCtrl " + hex(dsm) + " gives " + std::to_string(sectorBytes));
            return;
        }
        sectors = g.mainBytes / Bch::kDataBytes;
        if (uint64_t(chunk) * sectors > g.spareBytes || kParityOffset + bch->parityBytes() > chunk) {
            fail(what + ": spare chunks of " + std::to_string(chunk) + " bytes (DsmCtrl " + hex(dsm) +
                 ") cannot hold " + std::to_string(bch->parityBytes()) + " parity bytes for t = " +
                 std::to_string(bch->t()) + " in " + std::to_string(g.spareBytes) + " spare bytes a page");
            return;
        }
    }

    // Faults chosen for this transfer.
    const uint32_t pageInBlock0 = page0 % g.pagesPerBlock;
    auto ev = ctx_.faults.begin(program ? NandOp::Program : NandOp::Read, block, pageInBlock0, pages);
    if (ctx_.faults.take(FaultKind::Hang, ev)) {
        // The transfer never ends: no data, no flags.
        hung_ = true;
        nandCtl.setHung();
        return;
    }
    const uint32_t fioError = ctx_.faults.fioDmaError(ev);
    const FaultPlan::FdmaError fdmaError = ctx_.faults.fdmaError(ev);
    const bool mainLost = fdmaError.status && !fdmaError.spare;
    const bool spareLost = fdmaError.status && fdmaError.spare;
    const bool eccFailInjected = program && ctx_.faults.take(FaultKind::EccUncorrectable, ev);

    std::vector<uint8_t> mainBuf(md.size, 0xFF), spareBuf(sd.size, 0xFF);
    uint32_t corrected = 0, failed = 0;
    uint8_t statusByte = status::kOk;
    bool anyFail = false;

    if (program) {
        // A channel with a DMA error delivers nothing; the FIFO then feeds
        // the chip erased bytes.
        if (!mainLost && !dma.memRead(md.src, mainBuf.data(), md.size, "main buffer"))
            return;
        if (!spareLost && !dma.memRead(sd.src, spareBuf.data(), sd.size, "spare buffer"))
            return;
        const bool writeProtect = nandCtrl & nand::kCtrlWriteProtect;
        for (uint32_t i = 0; i < pages; ++i) {
            uint8_t *m = mainBuf.data() + size_t(i) * g.mainBytes;
            uint8_t *s = spareBuf.data() + size_t(i) * g.spareBytes;
            if (bch)
                for (uint32_t k = 0; k < sectors; ++k)
                    bch->encode(m + k * Bch::kDataBytes, s + k * chunk + kParityOffset, !ctx_.settings.eccKeepByte6);
            const bool forceFail = ctx_.faults.take(FaultKind::ProgramFail, ev, pageInBlock0 + i);
            statusByte = ctx_.device.program(page0 + i, m, s, writeProtect, forceFail);
            anyFail |= (statusByte & status::kFail) != 0;
        }
        if (anyFail)
            statusByte |= status::kFail;
        ctx_.stats.pagePrograms += pages;
    } else {
        for (uint32_t i = 0; i < pages; ++i) {
            uint8_t *m = mainBuf.data() + size_t(i) * g.mainBytes;
            uint8_t *s = spareBuf.data() + size_t(i) * g.spareBytes;
            ctx_.device.read(page0 + i, m, s);
            ctx_.stats.bitErrorsInjected += ctx_.faults.applyBitErrors(ev, pageInBlock0 + i, g, m, s);
            if (!bch)
                continue;
            for (uint32_t k = 0; k < sectors; ++k) {
                auto r = bch->decode(m + k * Bch::kDataBytes, s + k * chunk + kParityOffset);
                if (r.outcome == Bch::Outcome::Corrected)
                    ++corrected;
                else if (r.outcome == Bch::Outcome::Uncorrectable)
                    ++failed;
            }
        }
        ctx_.stats.pageReads += pages;
        ctx_.stats.eccCorrectedSectors += corrected;
        ctx_.stats.eccFailedSectors += failed;
        if (!mainLost && !dma.memWrite(md.dest, mainBuf.data(), md.size, "main buffer"))
            return;
        if (!spareLost && !dma.memWrite(sd.dest, spareBuf.data(), sd.size, "spare buffer"))
            return;
    }

    ++ctx_.stats.transfers;
    ctx_.stats.bytesMoved += total;
    const bool statusUpdate = nandCtrl & nand::kCtrlWriteStatusUpdate;
    const uint64_t ns = nandCtl.pageTransferNs(program, pages, program && statusUpdate);
    soc_->advance_ns(ns);
    ctx_.stats.busyNs += ns;

    // Completion: every register final before any flag reads 1.
    uint32_t eccRpt = 0;
    if (eccFailInjected)
        failed = 1;
    if (corrected)
        eccRpt |= fio::kEccCorrected;
    if (failed)
        eccRpt |= fio::kEccFailed;
    if (eccRpt) // EccRptBlock: how many sectors of the transfer the report covers
        eccRpt |= std::min<uint32_t>(corrected + failed, fio::kEccRptBlockMask);
    regs_.set(fio::kEccRpt, eccRpt);
    regs_.set(fio::kDmaStatus, fio::kDmaStatusDone | fioError | (count & fio::kDmaStatusCountMask));
    regs_.set(fio::kDmaCtrl, dmaCtrl & ~fio::kDmaEnable);

    const uint32_t done = fdma::kStatusDmaDone | fdma::kStatusDescDmaDone | fdma::kStatusDescChainDone;
    const uint32_t mainStatus = mainLost ? fdmaError.status : done | (md.size & fdma::kStatusCountMask);
    const uint32_t spareStatus = spareLost ? fdmaError.status : done | (sd.size & fdma::kStatusCountMask);
    dma.complete(md, mainStatus, sd, spareStatus);
    nandCtl.finishCommand(program ? statusByte : ctx_.device.status(), statusUpdate);
}

FlashDevices makeFlashDevices(std::shared_ptr<NandSystem> sys)
{
    FlashDevices d;
    d.nand = std::make_unique<NandController>(sys);
    d.fdma = std::make_unique<FlashDma>(sys);
    d.fio = std::make_unique<FlashIoController>(sys);
    return d;
}

} // namespace sim::nand
