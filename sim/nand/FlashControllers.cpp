/*
 * Models the three register blocks that move data to and from a NAND chip, all acting on one
 * shared NandSystem. Reset, erase and ID commands start from the NAND controller's Command
 * register, while page reads and programs start from the flash I/O controller's DmaCtrl and use
 * the descriptors of the flash DMA engine. Software has to load the NAND timing registers and arm
 * the DMA channel before it starts a page transfer. The chip work of a transfer is done at the
 * start, in buffers kept by a Transfer; the registers and flags change only in the completion
 * callback given to startOperation. A start that fails a check is reported and leaves no
 * completion behind.
 */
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
    // Large enough for the longest result: "0x", 16 digits and the terminator take 19 bytes.
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
    return buf;
}

// The write handlers work on whole words, so a byte or halfword write is first combined with the
// register's current value.
uint32_t mergeWrite(uint32_t old, uint32_t offset, uint32_t value, unsigned size)
{
    return RegisterFile::merge(old, offset, value, size);
}

// Throws when no Soc is attached, otherwise hands the message to the Soc. Callers that must stop
// return by themselves afterwards, so they do not depend on modelError ending the run.
void reportModelError(Soc *soc, const std::string &message)
{
    if (!soc)
        throw std::logic_error(message);
    soc->modelError(message);
}

// Whether byte 6 of every spare chunk (one a 512-byte sector) is 0xFF, the
// mark of an erased sector.
bool spareErased(const std::vector<uint8_t> &spare, uint32_t pages, const NandGeometry &g)
{
    // With 2048 main and 64 spare bytes this gives 4 sectors and 16-byte chunks, so bytes 6, 22,
    // 38 and 54 of each page are looked at. A page under 512 bytes counts as one sector.
    const uint32_t sectors = std::max<uint32_t>(g.mainBytes / 512, 1), chunk = g.spareBytes / sectors;
    // One index runs over the chunks of all pages, which relies on spareBytes being a whole
    // multiple of the sector count. A chunk of six bytes or fewer has no byte 6 and cannot make
    // the result false.
    for (uint32_t i = 0; i < pages * sectors; ++i)
        if (chunk > 6 && spare[size_t(i) * chunk + 6] != 0xFF)
            return false;
    return true;
}

} // namespace

// ---------------------------------------------------------------- NAND

NandController::NandController(std::shared_ptr<NandSystem> sys, std::string name, uint32_t base)
    : Device(std::move(name), base, nand::kSize), keep_(std::move(sys)), ctx_(*keep_), regs_(nand::kSize)
{
    // The flash I/O controller reaches this block through the shared pointer; the block built last
    // is the one it finds.
    ctx_.nandController = this;
}

NandController::~NandController()
{
    // The pointer is cleared only while it still names this object, so that destroying an older
    // controller does not unhook a newer one.
    if (ctx_.nandController == this)
        ctx_.nandController = nullptr;
}

bool NandController::syncReset()
{
    // Held in reset, or reset since the last access: every register at its
    // reset value, no command running.
    const bool held = ctx_.softReset1() & softreset::kFlash;
    // takePulse stands first so that it is called even while the block is held; the other way
    // round, the short-circuit would skip it.
    if (ctx_.takePulse(softreset::kFlash) || held) {
        regs_.clear();
        // Timing has to be loaded again after a reset, or the next erase or page transfer is
        // refused.
        timingLoaded_ = 0;
        // This ends an injected hang; until then command() ignores each code written.
        hung_ = false;
        // The running operation belongs to the shared system, so a reset of this block also
        // concerns a page transfer started by the flash I/O controller.
        ctx_.dropOperation();
    }
    // Only the held state is returned. After a mere pulse the result is false, and the access that
    // noticed it goes on with the freshly reset registers.
    return held;
}

uint32_t NandController::read(uint32_t offset, unsigned size)
{
    // The result is not needed here: a read while held simply finds the cleared registers.
    syncReset();
    if (offset >= nand::kSize)
        return 0;
    const uint32_t off = offset & ~3u;
    // CmdDoneInt and the command code are what the driver polls
    if (off == nand::kInterrupt || off == nand::kCommand)
        ctx_.pollDone(soc_);
    else
        ctx_.settle(soc_);
    return RegisterFile::extract(regs_.get(off), offset, size);
}

// True once each timing register has its bit set; six registers, for example, would need 0x3F. A
// write of any width or value counts as loading.
bool NandController::timingLoaded() const { return timingLoaded_ == (1u << nand::kTimingRegs) - 1; }

// Builds the list for error messages, such as "Timing0 loaded, Timing1 never written", with no
// separator after the last entry.
std::string NandController::timingState() const
{
    std::string out;
    for (unsigned i = 0; i < nand::kTimingRegs; ++i)
        out += "Timing" + std::to_string(i) + (timingLoaded_ & (1u << i) ? " loaded" : " never written") +
               (i + 1 < nand::kTimingRegs ? ", " : "");
    return out;
}

void NandController::write(uint32_t offset, uint32_t value, unsigned size)
{
    if (syncReset() || offset >= nand::kSize)
        return; // writes do not reach a controller held in reset
    // This comes before the old word is read for the merge. A completion changes Command,
    // Interrupt and Status, and a partial write merged with an earlier value would undo that.
    ctx_.settle(soc_);
    const uint32_t off = offset & ~3u;
    // The register's index is its bit number: a write at kTiming0 + 8 sets bit 2.
    if (off >= nand::kTiming0 && off < nand::kTiming0 + 4 * nand::kTimingRegs)
        timingLoaded_ |= 1u << ((off - nand::kTiming0) / 4);
    const uint32_t word = mergeWrite(regs_.get(off), offset, value, size);
    switch (off) {
    case nand::kInterrupt: {
        // CmdDoneInt is set by the controller only; writing 0 clears it.
        uint32_t done = regs_.get(off) & word & nand::kIntCmdDone;
        // The done bit stays only if it was set and is also written as 1: writing 1 over 0 cannot
        // raise it. The other bits take the written value.
        regs_.set(off, (word & ~nand::kIntCmdDone) | done);
        break;
    }
    case nand::kCommand:
        // The code is stored before the command runs, because finishCommand later clears it in the
        // register. A refused or hung command therefore keeps its code visible in Command.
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

// Bytes count from the low end: for a register holding 0x04030201, index 2 gives 3.
unsigned NandController::field(unsigned timingReg, unsigned index) const
{
    return (regs_.get(nand::kTiming0 + 4 * timingReg) >> (8 * index)) & 0xFF;
}

// Rounds to the nearest nanosecond by adding half the divisor: 2 cycles at 96 MHz are 20.83 ns and
// give 21. A clock of 0 gives 0 instead of a division by zero. The product fits 64 bits up to
// about 18 billion cycles.
uint64_t NandController::cyclesToNs(uint64_t cycles) const
{
    uint64_t hz = ctx_.busClockHz();
    if (hz == 0)
        return 0;
    return (cycles * 1'000'000'000ull + hz / 2) / hz;
}

// The values are matched to the members of Cycles by position alone. A changed order on either
// side would still compile and quietly give wrong durations. The top byte of Timing5 is not used.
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
    // Column cycles plus page cycles: 2 + 3 = 5 with both bits set, 1 + 2 = 3 with both clear.
    const uint64_t addrCycles = ((ctrl & nand::kCtrlColumnAddrTwo) ? 2 : 1) + ((ctrl & nand::kCtrlPageAddrThree) ? 3 : 2);
    const uint64_t cmd = c.tcls + c.twp + c.tclh;
    const uint64_t addr = c.tals + c.twp + c.talh;
    const uint64_t bytes = ctx_.device.geometry().pageBytes();
    uint64_t cycles, array;
    if (program) {
        // A page program latches two commands, one ahead of the address and one after the data,
        // hence the factor 2.
        cycles = 2 * cmd + addrCycles * addr + bytes * (c.twp + c.twh) + c.twb;
        // The status fetch is added before the multiplication by pages, so it is paid once for
        // each page. Reads ignore the argument.
        if (statusFetch)
            cycles += cmd + c.twhr + c.trdelay;
        array = ctx_.settings.times.programNs;
    } else {
        cycles = 2 * cmd + addrCycles * addr + c.twb + c.trr + bytes * c.trdelay;
        array = ctx_.settings.times.readNs;
    }
    // Pages run strictly one after another, with no overlap of bus and array time: 4 pages of
    // 50,000 ns on the bus and 200,000 ns in the array take 1,000,000 ns.
    return pages * (cyclesToNs(cycles) + array);
}

// Ends a command of this block and also, called from the flash I/O controller, a page transfer.
// Status is written first and CmdDoneInt last, so a set flag means that the other registers are
// final. Only the low byte of Status is replaced, and only when updateStatus is set.
void NandController::finishCommand(uint8_t statusByte, bool updateStatus)
{
    if (updateStatus)
        regs_.set(nand::kStatus, (regs_.get(nand::kStatus) & ~0xFFu) | statusByte);
    regs_.set(nand::kCommand, regs_.get(nand::kCommand) & ~nand::kCommandCodeMask);
    regs_.set(nand::kInterrupt, regs_.get(nand::kInterrupt) | nand::kIntCmdDone);
}

// Checks a command, has the device act on it at once, then passes its duration to startOperation
// with a callback that ends in finishCommand. Page reads and programs do not come through here. A
// refused command returns without a callback, so CmdDoneInt is not raised for it.
void NandController::command(uint32_t word)
{
    const uint32_t code = word & nand::kCommandCodeMask;
    if (code == 0 || hung_)
        return; // no command, or a command that never ends is still running
    // The shared system is asked, so a page transfer in progress also blocks a command.
    if (ctx_.busy()) {
        reportModelError(soc_, "NAND: command " + hex(word) + " written while the previous operation is still running");
        return;
    }
    const Cycles c = timing();
    const uint64_t cmd = c.tcls + c.twp + c.tclh;
    const uint64_t addr = c.tals + c.twp + c.talh;
    const uint32_t ctrl = regs_.get(nand::kCtrl);
    // Sampled at the start and carried in the erase callback, so a later write to Ctrl does not
    // change how a running erase ends.
    const bool statusUpdate = ctrl & nand::kCtrlWriteStatusUpdate;
    const auto &g = ctx_.device.geometry();
    uint64_t ns = 0;

    switch (code) {
    case nand::kCmdReset: {
        // Unlike an erase, a reset is accepted with timing registers that were never written; its
        // bus time then follows from whatever they hold.
        auto ev = ctx_.faults.begin(NandOp::Reset);
        // A hang returns before the device is touched and before startOperation, so nothing will
        // raise CmdDoneInt or clear the code.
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
        // The bits above 32 come from Ctrl and the rest from Command without its code bits. The
        // block is found by division, which drops the offset: with 2048-byte pages and 64 pages a
        // block, address 0x41000 falls in block 2, as 0x41000 / 0x20000 leaves a remainder.
        const uint64_t address = (uint64_t((ctrl & nand::kCtrlAddressHiMask) >> nand::kCtrlAddressHiShift) << 32) |
                                 (word & ~nand::kCommandCodeMask);
        if (!timingLoaded()) {
            reportModelError(soc_, "NAND: erase started while the timing registers were never loaded (" +
                                       timingState() + "): the bus would run at undefined timing");
            return;
        }
        // Flash addresses count main bytes only, so the limit is the main area and leaves the
        // spare bytes out.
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
        // Faults are consulted after the checks above, so a refused erase neither counts as an
        // operation nor uses up a fault. The event spans the whole block, from page 0.
        auto ev = ctx_.faults.begin(NandOp::Erase, block, 0, g.pagesPerBlock);
        if (ctx_.faults.take(FaultKind::Hang, ev)) {
            hung_ = true;
            return;
        }
        const bool forceFail = ctx_.faults.take(FaultKind::EraseFail, ev);
        // The device is called now, but the status byte it returns travels in the callback and
        // reaches the register only when the erase time is over.
        const uint8_t st = ctx_.device.erase(block, ctrl & nand::kCtrlWriteProtect, forceFail);
        ++ctx_.stats.erases;
        // An erase sends only the page part of the address, so the column cycles counted for page
        // transfers are absent.
        const uint64_t rowCycles = (ctrl & nand::kCtrlPageAddrThree) ? 3 : 2;
        uint64_t cycles = 2 * cmd + rowCycles * addr + c.twb;
        if (statusUpdate)
            cycles += cmd + c.twhr + c.trdelay;
        ns = cyclesToNs(cycles) + ctx_.settings.times.eraseNs;
        ctx_.startOperation(soc_, ns, [this, st, statusUpdate] { finishCommand(st, statusUpdate); });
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
        ++ctx_.stats.readIds;
        // One command, one address cycle, the TAR wait and the ID bytes; no array time is added
        // because the page array is not read.
        ns = cyclesToNs(cmd + addr + c.tar + (five ? 5 : 4) * c.trdelay);
        ctx_.startOperation(soc_, ns, [this, five] {
            const auto &id = ctx_.device.id();
            // The first ID byte goes on top: bytes 1, 2, 3, 4 become 0x01020304.
            regs_.set(nand::kId, uint32_t(id[0]) << 24 | uint32_t(id[1]) << 16 | uint32_t(id[2]) << 8 | id[3]);
            // With four ID cycles this register keeps its earlier value.
            if (five)
                regs_.set(nand::kId5, id[4]);
            // The false argument keeps the status byte out of the Status register, whatever Ctrl
            // asks for.
            finishCommand(ctx_.device.status(), false);
        });
        return;
    }
    default:
        reportModelError(soc_, "NAND: command code " + hex(code) + " written to Command (" + hex(word) +
                                   ") is not one the controller runs");
        return;
    }
    // Only the reset command gets here, as the other cases return by themselves. It does not
    // update the Status register either.
    ctx_.startOperation(soc_, ns, [this] { finishCommand(ctx_.device.status(), false); });
}

// ---------------------------------------------------------------- flash DMA

FlashDma::FlashDma(std::shared_ptr<NandSystem> sys, std::string name, uint32_t base)
    : Device(std::move(name), base, fdma::kSize), keep_(std::move(sys)), ctx_(*keep_), regs_(fdma::kSize)
{
    // The flash I/O controller needs this pointer to check and complete a transfer.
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
    if (off == fdma::kIrqStatus) // Channel0 is what the driver polls
        ctx_.pollDone(soc_, true);
    else
        ctx_.settle(soc_);
    // The interrupt status is not a stored register: it is built from pending_, and only the
    // Channel0 bit can read as 1.
    uint32_t word = off == fdma::kIrqStatus ? (pending_ ? fdma::kIrqChannel0 : 0u) : regs_.get(off);
    return RegisterFile::extract(word, offset, size);
}

void FlashDma::write(uint32_t offset, uint32_t value, unsigned size)
{
    ctx_.settle(soc_);
    const uint32_t off = offset & ~3u;
    const uint32_t word = mergeWrite(regs_.get(off), offset, value, size);
    switch (off) {
    case fdma::kMainCtrl:
        regs_.set(off, word);
        // Enabling only arms the channel. Data move when the flash I/O controller's DmaCtrl is
        // written, which requires armed_ to be set already; writing the bit as 0 disarms the
        // channel again.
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
        // One of two ways to acknowledge a completion: both status registers must have been
        // written to zero since it happened, in either order. A zero in just one of them leaves
        // pending_ set.
        if (word == 0) {
            (off == fdma::kMainStatus ? mainCleared_ : spareCleared_) = true;
            if (mainCleared_ && spareCleared_)
                pending_ = false;
        }
        break;
    case fdma::kIrqStatus:
        // The other way: writing 1 to Channel0 drops the flag directly. The word itself is not
        // stored.
        if (word & fdma::kIrqChannel0)
            pending_ = false;
        break;
    default:
        regs_.set(off, word);
        break;
    }
}

// The Soc is told of the range before the copy is tried. False means the range was not in DRAM and
// the error has been reported, so callers just stop.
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

// The notices enclose the copy, one before and one after it; a failed copy gets no dmaDidWrite.
bool FlashDma::memWrite(uint32_t addr, const void *src, uint32_t len, const char *what)
{
    // Every byte the engine stores into DRAM goes through here.
    soc_->dmaWillWrite(addr, len, what);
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
    // A descriptor is six consecutive words, fetched in one read of 24 bytes; the kDesc constants
    // are byte offsets, hence the division by 4. The caller's Descriptor is untouched if the read
    // fails.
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
    // Both status words are in place before pending_ is set at the end, so software that sees
    // Channel0 finds them final. A report address of 0 in a descriptor means that no word is
    // stored for that side.
    regs_.set(fdma::kMainStatus, mainStatus);
    regs_.set(fdma::kSpareStatus, spareStatus);
    // The report words named by the descriptors. Software never reads them
    // and keeps no cache lines for them coherent, so they bypass memWrite.
    if (main.status && !soc_->dramWrite(main.status, &mainStatus, 4))
        reportModelError(soc_, "flash DMA: main descriptor report word at " + hex(main.status) + " lies outside DRAM");
    if (spare.status && !soc_->dramWrite(spare.status, &spareStatus, 4))
        reportModelError(soc_, "flash DMA: spare descriptor report word at " + hex(spare.status) +
                                   " lies outside DRAM");
    // The channel disarms itself, so each transfer needs a new write of Enable to Main.Ctrl.
    regs_.set(fdma::kMainCtrl, regs_.get(fdma::kMainCtrl) & ~fdma::kCtrlEnable);
    armed_ = false;
    // Zeroes written before this completion must not count towards acknowledging it.
    mainCleared_ = spareCleared_ = false;
    pending_ = true;
}

// ---------------------------------------------------------------- flash I/O

FlashIoController::FlashIoController(std::shared_ptr<NandSystem> sys, std::string name, uint32_t base, uint32_t fifo)
    : Device(std::move(name), base, fio::kSize), keep_(std::move(sys)), ctx_(*keep_), regs_(fio::kSize), fifo_(fifo)
{
    // The registers start as after a reset, which for FioCtrl is not zero.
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
    // The clear comes first, as it would also wipe the reset bit set on the next line.
    regs_.clear();
    regs_.set(fio::kFioCtrl, fio::kCtrlReset);
    hung_ = false;
    ctx_.dropOperation();
}

bool FlashIoController::syncReset()
{
    // This block has a reset bit of its own: resetting it leaves the NAND controller's registers,
    // and so its loaded timing, as they are.
    const bool held = ctx_.softReset1() & softreset::kFio;
    if (ctx_.takePulse(softreset::kFio) || held)
        resetRegs();
    return held;
}

uint32_t FlashIoController::read(uint32_t offset, unsigned size)
{
    syncReset();
    if (offset >= fio::kSize)
        return 0;
    ctx_.settle(soc_);
    return RegisterFile::extract(regs_.get(offset & ~3u), offset, size);
}

void FlashIoController::write(uint32_t offset, uint32_t value, unsigned size)
{
    if (syncReset() || offset >= fio::kSize)
        return;
    ctx_.settle(soc_);
    const uint32_t off = offset & ~3u;
    const uint32_t word = mergeWrite(regs_.get(off), offset, value, size);
    // Stored before the start below, since startTransfer reads FioCtrl and DsmCtrl back from the
    // register store.
    regs_.set(off, word);
    // The merged word decides, so a byte write anywhere in DmaCtrl starts a transfer if Enable
    // ends up set. A hung block still stores the write but starts nothing.
    if (off == fio::kDmaCtrl && (word & fio::kDmaEnable) && !hung_)
        startTransfer(word);
}

// The constant false lets a check report and refuse in one return statement.
bool FlashIoController::fail(const std::string &message)
{
    reportModelError(soc_, "flash I/O: " + message);
    return false;
}

// One split page transfer, from the checked set-up to the words its end
// leaves in the registers.
struct FlashIoController::Transfer {
    bool program = false;
    std::string what;
    // Copies of the registers as they stood at the start; completion works from these, so writes
    // made in between do not affect it.
    uint32_t dmaCtrl = 0, count = 0, fioCtrl = 0, dsm = 0, nandCtrl = 0;
    FlashDma::Descriptor md{}, sd{};
    // page0 counts from the start of the device and pageInBlock0 from the start of the block: with
    // 64 pages a block, page 130 is page 2 of block 2.
    uint32_t pages = 0, page0 = 0, block = 0, pageInBlock0 = 0;
    // BCH over 512-byte sectors, parity in each sector's spare chunk from
    // byte 6 on; null with ECC off.
    const Bch *bch = nullptr;
    // Both stay 0 with ECC off and are used only where bch is set.
    uint32_t sectors = 0, chunk = 0;
    // Faults chosen for it.
    FaultPlan::Event ev{};
    uint32_t fioError = 0;
    FaultPlan::FdmaError fdmaError;
    // At most one of mainLost and spareLost is set, since a single DMA error names one side.
    bool mainLost = false, spareLost = false, eccFailInjected = false;
    // What it moved and found.
    std::vector<uint8_t> mainBuf, spareBuf;
    // These count sectors, not bits: a sector with five corrected bits adds one.
    uint32_t corrected = 0, failed = 0;
    // Changed by programs only; a read reports the device's own status at its end.
    uint8_t statusByte = status::kOk;
};

namespace {
// Bytes 0 to 5 of a chunk are passed through as the driver gave them. Byte 6 is both the first
// parity byte and the one spareErased looks at.
constexpr uint32_t kParityOffset = 6;
} // namespace

// The controllers' own set-up for a split transfer.
bool FlashIoController::checkControllers(Transfer &t)
{
    // This has to be the first check: the code after it dereferences both pointers, and nandCtrl
    // was taken as 0 if there was no NAND controller.
    if (!ctx_.nandController || !ctx_.flashDma)
        return fail(t.what + " started with no " + (ctx_.nandController ? "flash DMA engine" : "NAND controller") +
                    " model behind the flash I/O controller");
    const FlashDma &dma = *ctx_.flashDma;
    if (ctx_.busy())
        return fail(t.what + " started while the previous operation is still running");
    if (t.fioCtrl & fio::kCtrlRandomReadMode)
        return fail(t.what + " started in random-read mode (FioCtrl " + hex(t.fioCtrl) + ")");
    if (!(t.dsm & fio::kDsmEnable))
        return fail(t.what + " started with the split main/spare mode off (DsmCtrl " + hex(t.dsm) + ")");
    // Both blocks split the same byte stream into main and spare parts, so their settings must be
    // identical.
    if (dma.reg(fdma::kDsmCtrl) != t.dsm)
        return fail(t.what + ": flash I/O DsmCtrl " + hex(t.dsm) + " and flash DMA DsmCtrl " +
                    hex(dma.reg(fdma::kDsmCtrl)) + " differ");
    if (!dma.armed())
        return fail(t.what + " started before the flash DMA channel was started (Main.Ctrl " +
                    hex(dma.reg(fdma::kMainCtrl)) + ")");
    if (!(t.nandCtrl & nand::kCtrlSpareEnable))
        return fail(t.what + ": NAND Ctrl " + hex(t.nandCtrl) + " has SpareEnable clear for a split transfer");
    if (!ctx_.nandController->timingLoaded())
        return fail(t.what + " started while the NAND controller's timing registers were never loaded (" +
                    ctx_.nandController->timingState() + "): the bus would run at undefined timing");
    return true;
}

// The two descriptors: one each side, the FIFO on the flash side, whole
// pages, in the direction and bus size DmaCtrl names.
bool FlashIoController::checkDescriptors(Transfer &t)
{
    const NandGeometry &g = ctx_.device.geometry();
    FlashDma &dma = *ctx_.flashDma;
    FlashDma::Descriptor &md = t.md, &sd = t.sd;
    // memRead has already reported a failure here, so plain false is returned and no second
    // message is raised.
    if (!dma.fetchDescriptor(dma.reg(fdma::kMainDesc), &md) || !dma.fetchDescriptor(dma.reg(fdma::kSpareDesc), &sd))
        return false;
    if (md.next || sd.next)
        return fail(t.what + ": descriptor chains are not modelled (next " + hex(md.next) + " / " + hex(sd.next) +
                    ")");
    // Exactly one direction bit may be set, and it must fit the transfer: a program reads memory,
    // a read writes it.
    const bool descReads = md.ctrl & fdma::kDescReadMem, descWrites = md.ctrl & fdma::kDescWriteMem;
    if (t.program ? (!descReads || descWrites) : (!descWrites || descReads))
        return fail(t.what + ": main descriptor control " + hex(md.ctrl) + " moves data the other way");
    if (t.program ? (md.dest != fifo_ || sd.dest != fifo_) : (md.src != fifo_ || sd.src != fifo_))
        return fail(t.what + ": descriptors must name the flash FIFO " + hex(fifo_) + " as " +
                    (t.program ? "destination" : "source") + " (main " + hex(t.program ? md.dest : md.src) +
                    ", spare " + hex(t.program ? sd.dest : sd.src) + ")");
    // The engine moves the memory side in bus words of up to 8 bytes; the
    // driver stages any other buffer through its bounce buffer first.
    const uint32_t mainMem = t.program ? md.src : md.dest, spareMem = t.program ? sd.src : sd.dest;
    // The OR tests both addresses at once: 0x1000 and 0x2004 leave 4 in the low three bits and are
    // refused.
    if ((mainMem | spareMem) & 7)
        return fail(t.what + ": buffers must start on an 8-byte boundary (main " + hex(mainMem) + ", spare " +
                    hex(spareMem) + ")");
    const uint32_t busFio = (t.dmaCtrl >> fio::kDmaBusXfrSizeShift) & 3;
    const uint32_t busDesc = (md.ctrl >> fdma::kDescBusDataSizeShift) & 3;
    if (busFio != busDesc)
        return fail(t.what + ": bus transfer size " + std::to_string(busFio) + " in DmaCtrl and " +
                    std::to_string(busDesc) + " in the main descriptor differ");
    // With pages of 2048 + 64 bytes, sizes 8192 and 256 pass as four pages each. Refusing zero
    // guarantees at least one page, which the last-page sum in checkAddress needs.
    if (md.size == 0 || md.size % g.mainBytes || sd.size == 0 || sd.size % g.spareBytes ||
        md.size / g.mainBytes != sd.size / g.spareBytes)
        return fail(t.what + ": descriptor sizes " + std::to_string(md.size) + " (main) and " +
                    std::to_string(sd.size) + " (spare) are not the same whole number of pages");
    // A read stores its data when it ends; a destination the engine cannot
    // reach stops it before it starts, as a program's source does.
    if (!t.program && soc_)
        for (const FlashDma::Descriptor *d : {&md, &sd})
            if (uint64_t(d->dest) + d->size > soc_->dramSize())
                return fail(std::string("flash DMA: write of ") + (d == &md ? "main" : "spare") + " buffer, " +
                            std::to_string(d->size) + " bytes at " + hex(d->dest) + ", lies outside DRAM");
    t.pages = md.size / g.mainBytes;
    // Summed in 64 bits so that two large sizes cannot wrap round to a matching count. For the
    // four pages above, DmaCtrl must say 8448.
    const uint64_t total = uint64_t(md.size) + sd.size;
    if (total > fio::kDmaCountMask || total != t.count)
        return fail(t.what + ": DmaCtrl byte count " + std::to_string(t.count) + " does not match the descriptors (" +
                    std::to_string(md.size) + " + " + std::to_string(sd.size) + ")");
    return true;
}

// The flash address: a page start, all pages within one block.
bool FlashIoController::checkAddress(Transfer &t)
{
    const NandGeometry &g = ctx_.device.geometry();
    const uint64_t address =
        (uint64_t((t.nandCtrl & nand::kCtrlAddressHiMask) >> nand::kCtrlAddressHiShift) << 32) |
        regs_.get(fio::kDmaAddr);
    if (address % g.mainBytes)
        return fail(t.what + ": flash address " + hex(address) + " is not the start of a page");
    // Kept in 64 bits until the range check has passed; only then is it narrowed to page0.
    const uint64_t firstPage = address / g.mainBytes;
    if (firstPage + t.pages > g.pages())
        return fail(t.what + " of " + std::to_string(t.pages) + " pages at flash address " + hex(address) +
                    " runs beyond the device");
    t.page0 = uint32_t(firstPage);
    t.block = t.page0 / g.pagesPerBlock;
    t.pageInBlock0 = t.page0 % g.pagesPerBlock;
    // Compares the blocks of the first and the last page. With 64 pages a block, two pages from
    // page 126 end at 127 and pass, while three end at 128, in the next block.
    if ((t.page0 + t.pages - 1) / g.pagesPerBlock != t.block)
        return fail(t.what + " of " + std::to_string(t.pages) + " pages at flash address " + hex(address) +
                    " crosses the end of block " + std::to_string(t.block));
    return true;
}

// ECC set-up: BCH strength from FioCtrl, sector and chunk sizes from DsmCtrl.
bool FlashIoController::checkEcc(Transfer &t)
{
    const NandGeometry &g = ctx_.device.geometry();
    const bool eccOn = t.fioCtrl & fio::kCtrlEccEnable, bchOn = t.fioCtrl & fio::kCtrlBchEnable;
    if (eccOn != bchOn)
        return fail(t.what + ": FioCtrl " + hex(t.fioCtrl) + " enables " +
                    (eccOn ? "ECC without BCH" : "BCH without ECC") + ", which is not modelled");
    // bch stays null, which is how programPages and readPages know to skip the coding.
    if (!eccOn)
        return true;
    t.bch = (t.fioCtrl & fio::kCtrlBch8Bits) ? &ctx_.bch8 : &ctx_.bch6;
    // The DsmCtrl fields are exponents: 9 gives 512-byte sectors, and 4 gives 16-byte spare
    // chunks.
    const uint32_t sectorBytes = 1u << ((t.dsm >> fio::kDsmMainJumpShift) & 0xF);
    t.chunk = 1u << (t.dsm & fio::kDsmSpareJumpMask);
    if (sectorBytes != Bch::kDataBytes || g.mainBytes % Bch::kDataBytes)
        return fail(t.what + ": BCH needs 512-byte sectors, DsmCtrl " + hex(t.dsm) + " gives " +
                    std::to_string(sectorBytes));
    t.sectors = g.mainBytes / Bch::kDataBytes;
    // Parity for t = 6 takes 10 bytes and just fits a 16-byte chunk (6 + 10); for t = 8 it takes
    // 14, so 6 + 14 = 20 is refused there and needs a 32-byte chunk.
    if (uint64_t(t.chunk) * t.sectors > g.spareBytes || kParityOffset + t.bch->parityBytes() > t.chunk)
        return fail(t.what + ": spare chunks of " + std::to_string(t.chunk) + " bytes (DsmCtrl " + hex(t.dsm) +
                    ") cannot hold " + std::to_string(t.bch->parityBytes()) + " parity bytes for t = " +
                    std::to_string(t.bch->t()) + " in " + std::to_string(g.spareBytes) + " spare bytes a page");
    return true;
}

// The faults of the plan that apply to this transfer; false when it hangs.
bool FlashIoController::pickFaults(Transfer &t)
{
    t.ev = ctx_.faults.begin(t.program ? NandOp::Program : NandOp::Read, t.block, t.pageInBlock0, t.pages);
    if (ctx_.faults.take(FaultKind::Hang, t.ev)) {
        // The transfer never ends: no data, no flags.
        hung_ = true;
        // Both blocks took part and both are held; each is released only by its own reset.
        ctx_.nandController->setHung();
        return false;
    }
    t.fioError = ctx_.faults.fioDmaError(t.ev);
    t.fdmaError = ctx_.faults.fdmaError(t.ev);
    // A status of 0 means no DMA error, and both sides then count as delivered.
    t.mainLost = t.fdmaError.status && !t.fdmaError.spare;
    t.spareLost = t.fdmaError.status && t.fdmaError.spare;
    return true;
}

// Program: the engine takes both sides from DRAM, the controller adds the
// parity and the chip programs each page.
bool FlashIoController::programPages(Transfer &t)
{
    const NandGeometry &g = ctx_.device.geometry();
    FlashDma &dma = *ctx_.flashDma;
    // A channel with a DMA error delivers nothing; the FIFO then feeds the
    // chip erased bytes.
    if (!t.mainLost && !dma.memRead(t.md.src, t.mainBuf.data(), t.md.size, "main buffer"))
        return false;
    // A lost side is not fetched and keeps the 0xFF that startTransfer filled in; a lost spare
    // side therefore counts as erased in the test below.
    if (!t.spareLost && !dma.memRead(t.sd.src, t.spareBuf.data(), t.sd.size, "spare buffer"))
        return false;
    // An uncorrectable report on erased spare data reads as an erased page
    // to the driver: such a program leaves the fault for the next, and a
    // fault counted to this very program could never act.
    if (!spareErased(t.spareBuf, t.pages, g)) {
        // The erased test has to precede the encoding loop, which writes parity from byte 6 on and
        // would make erased spare data look used.
        t.eccFailInjected = ctx_.faults.take(FaultKind::EccUncorrectable, t.ev);
    } else if (const FaultPlan::Fault *f = ctx_.faults.peek(FaultKind::EccUncorrectable, t.ev);
               f && f->counter != FaultPlan::Fault::Counter::None && !f->sticky) {
        return fail("fault '" + f->text + "' falls on a " + t.what +
                    " whose spare data reads erased, where the driver takes an uncorrectable report for an "
                    "erased page: it can never act");
    }
    const bool writeProtect = t.nandCtrl & nand::kCtrlWriteProtect;
    bool anyFail = false;
    for (uint32_t i = 0; i < t.pages; ++i) {
        uint8_t *m = t.mainBuf.data() + size_t(i) * g.mainBytes;
        uint8_t *s = t.spareBuf.data() + size_t(i) * g.spareBytes;
        // Parity replaces whatever the driver had from byte 6 on. With eccKeepByte6 set the pad
        // bit is 0, so byte 6 stays below 0x80 and cannot look erased; otherwise the pad bit is 1
        // and byte 6 is 0xFF when the seven parity bits below it are all 1.
        if (t.bch)
            for (uint32_t k = 0; k < t.sectors; ++k)
                t.bch->encode(m + k * Bch::kDataBytes, s + k * t.chunk + kParityOffset, !ctx_.settings.eccKeepByte6);
        const bool forceFail = ctx_.faults.take(FaultKind::ProgramFail, t.ev, t.pageInBlock0 + i);
        // A failed page does not stop the loop: the remaining pages are still programmed.
        t.statusByte = ctx_.device.program(t.page0 + i, m, s, writeProtect, forceFail);
        anyFail |= (t.statusByte & status::kFail) != 0;
    }
    // statusByte holds the last page's result, so a failure of an earlier page is added here;
    // without this, a bad page 0 followed by a good page 1 would report success.
    if (anyFail)
        t.statusByte |= status::kFail;
    ctx_.stats.pagePrograms += t.pages;
    return true;
}

// Read: the chip senses each page (with any injected bit errors) and the
// controller decodes each sector. The engine stores the data when the
// transfer ends.
void FlashIoController::readPages(Transfer &t)
{
    const NandGeometry &g = ctx_.device.geometry();
    uint32_t erased = 0;
    for (uint32_t i = 0; i < t.pages; ++i) {
        uint8_t *m = t.mainBuf.data() + size_t(i) * g.mainBytes;
        uint8_t *s = t.spareBuf.data() + size_t(i) * g.spareBytes;
        ctx_.device.read(t.page0 + i, m, s);
        // Injected errors go in between the chip read and the decoding, so the decoder meets them
        // as it would real ones.
        ctx_.stats.bitErrorsInjected +=
            ctx_.faults.applyBitErrors(t.ev, t.pageInBlock0 + i, g, m, s, t.bch != nullptr);
        if (!t.bch)
            continue;
        for (uint32_t k = 0; k < t.sectors; ++k) {
            uint8_t *parity = s + k * t.chunk + kParityOffset;
            // Decoding repairs main data and parity in place, so the buffers later stored to DRAM
            // hold the corrected bytes.
            auto r = t.bch->decode(m + k * Bch::kDataBytes, parity);
            // An uncorrectable sector is left untouched, so its parity bytes are still as read.
            // All of them 0xFF counts as erased; one flipped bit among them makes it a failed
            // sector.
            if (r.outcome == Bch::Outcome::Corrected)
                ++t.corrected;
            else if (r.outcome == Bch::Outcome::Uncorrectable)
                ++(std::all_of(parity, parity + t.bch->parityBytes(), [](uint8_t b) { return b == 0xFF; })
                       ? erased
                       : t.failed);
        }
    }
    ctx_.stats.pageReads += t.pages;
    ctx_.stats.eccCorrectedSectors += t.corrected;
    ctx_.stats.eccFailedSectors += t.failed;
    ctx_.stats.eccErasedSectors += erased;
    t.failed += erased; // the report does not tell an erased sector apart
}

// The end of the transfer: a read's data reach DRAM, then every register is
// final before any flag reads 1.
void FlashIoController::complete(Transfer &t)
{
    FlashDma &dma = *ctx_.flashDma;
    if (!t.program) {
        // If DRAM refuses the data, the function returns before any status or done flag is
        // written.
        if (!t.mainLost && !dma.memWrite(t.md.dest, t.mainBuf.data(), t.md.size, "main buffer"))
            return;
        if (!t.spareLost && !dma.memWrite(t.sd.dest, t.spareBuf.data(), t.sd.size, "spare buffer"))
            return;
    }
    uint32_t eccRpt = 0;
    // An injected ECC failure belongs to a program, which decodes nothing, so it is reported as
    // one failed sector.
    const uint32_t failed = t.eccFailInjected ? 1 : t.failed;
    if (t.corrected)
        eccRpt |= fio::kEccCorrected;
    if (failed)
        eccRpt |= fio::kEccFailed;
    // Three corrected sectors and one failed set both flags and a count of 4; the count saturates
    // at the field's maximum instead of spilling into other bits.
    if (eccRpt) // EccRptBlock: how many sectors of the transfer the report covers
        eccRpt |= std::min<uint32_t>(t.corrected + failed, fio::kEccRptBlockMask);
    regs_.set(fio::kEccRpt, eccRpt);
    // The done bit is set even with an injected error, whose bits are added beside it.
    regs_.set(fio::kDmaStatus, fio::kDmaStatusDone | t.fioError | (t.count & fio::kDmaStatusCountMask));
    regs_.set(fio::kDmaCtrl, t.dmaCtrl & ~fio::kDmaEnable);

    const uint32_t done = fdma::kStatusDmaDone | fdma::kStatusDescDmaDone | fdma::kStatusDescChainDone;
    // A lost side shows its error status alone, without done bits or byte count, while the other
    // side reports normal completion.
    const uint32_t mainStatus = t.mainLost ? t.fdmaError.status : done | (t.md.size & fdma::kStatusCountMask);
    const uint32_t spareStatus = t.spareLost ? t.fdmaError.status : done | (t.sd.size & fdma::kStatusCountMask);
    dma.complete(t.md, mainStatus, t.sd, spareStatus);
    const bool statusUpdate = t.nandCtrl & nand::kCtrlWriteStatusUpdate;
    // The NAND controller's flag comes last, after the registers of the other two blocks have
    // their final values.
    ctx_.nandController->finishCommand(t.program ? t.statusByte : ctx_.device.status(), statusUpdate);
}

void FlashIoController::startTransfer(uint32_t dmaCtrl)
{
    // The completion callback shares ownership, which keeps the buffers alive after this function
    // returns.
    auto t = std::make_shared<Transfer>();
    t->program = dmaCtrl & fio::kDmaReadMem;
    t->what = t->program ? "page program" : "page read";
    t->dmaCtrl = dmaCtrl;
    t->count = dmaCtrl & fio::kDmaCountMask;
    t->fioCtrl = regs_.get(fio::kFioCtrl);
    t->dsm = regs_.get(fio::kDsmCtrl);
    t->nandCtrl = ctx_.nandController ? ctx_.nandController->reg(nand::kCtrl) : 0;
    // The order matters: checkControllers vouches for the pointers, checkDescriptors fills in the
    // page count checkAddress uses, and pickFaults comes last so that a refused transfer uses up
    // no fault. A refusal leaves Enable set in DmaCtrl.
    if (!checkControllers(*t) || !checkDescriptors(*t) || !checkAddress(*t) || !checkEcc(*t) || !pickFaults(*t))
        return;
    // 0xFF is what erased flash reads as, and it stands in for a side whose DMA fails.
    t->mainBuf.assign(t->md.size, 0xFF);
    t->spareBuf.assign(t->sd.size, 0xFF);
    // A program takes its data from DRAM now, so later changes to the source buffer have no effect
    // on it; a read fills the buffers now but stores them to DRAM only in complete().
    if (t->program) {
        if (!programPages(*t))
            return;
    } else {
        readPages(*t);
    }
    // Counted at the start, so a transfer dropped by a reset before its end is included.
    ++ctx_.stats.transfers;
    ctx_.stats.bytesMoved += uint64_t(t->md.size) + t->sd.size;
    // Only a program pays for the status fetch in bus time, though a read with the same Ctrl bit
    // still updates the Status register at its end.
    const bool statusFetch = t->program && (t->nandCtrl & nand::kCtrlWriteStatusUpdate);
    ctx_.startOperation(soc_, ctx_.nandController->pageTransferNs(t->program, t->pages, statusFetch),
                        [this, t] { complete(*t); }, NandSystem::OpKind::Transfer);
}

} // namespace sim::nand
