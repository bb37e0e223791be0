#include "sim/nand/NandController.h"

#include "sim/Number.h"
#include "sim/nand/FlashIoController.h"
#include "sim/nand/NandRegs.h"

namespace sim::nand {

using namespace regs;

NandController::NandController(std::shared_ptr<NandSystem> sys, std::string name, uint32_t base)
    : FlashBlock(std::move(sys), std::move(name), base, nand::kSize)
{
    system_.nandController = this;
}

NandController::~NandController()
{
    if (system_.nandController == this)
        system_.nandController = nullptr;
}

bool NandController::syncReset()
{
    // Held in reset, or reset since the last access: every register at its
    // reset value, no command running.
    const bool held = system_.softReset1() & softreset::kFlash;
    if (system_.takePulse(softreset::kFlash) || held) {
        regs_.reset();
        timingLoaded_ = 0;
        hung_ = false;
        system_.dropOperation();
    }
    return held;
}

uint32_t NandController::read(uint32_t offset, unsigned size)
{
    syncReset();
    if (offset >= nand::kSize)
        return 0;
    const uint32_t off = offset & ~3u;
    // CmdDoneInt and the command code are what the driver polls
    if (off == nand::kInterrupt || off == nand::kCommand)
        system_.pollDone(soc_);
    else
        system_.settle(soc_);
    return RegisterStore::extract(regs_.get(off), offset, size);
}

bool NandController::timingLoaded() const { return timingLoaded_ == (1u << nand::kTimingRegs) - 1; }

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
    system_.settle(soc_);
    const uint32_t off = offset & ~3u;
    if (off >= nand::kTiming0 && off < nand::kTiming0 + 4 * nand::kTimingRegs)
        timingLoaded_ |= 1u << ((off - nand::kTiming0) / 4);
    const uint32_t word = RegisterStore::merge(regs_.get(off), offset, value, size);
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
    uint64_t hz = system_.busClockHz();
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
    const uint64_t cmd = c.command();
    const uint64_t addr = c.address();
    const uint64_t bytes = system_.device.geometry().pageBytes();
    uint64_t cycles, array;
    if (program) {
        cycles = 2 * cmd + addrCycles * addr + bytes * (c.twp + c.twh) + c.twb;
        if (statusFetch)
            cycles += cmd + c.twhr + c.trdelay;
        array = system_.options.times.programNs;
    } else {
        cycles = 2 * cmd + addrCycles * addr + c.twb + c.trr + bytes * c.trdelay;
        array = system_.options.times.readNs;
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
    if (system_.busy()) {
        modelError("NAND: command " + hex32(word) + " written while the previous operation is still running");
        return;
    }
    switch (code) {
    case nand::kCmdReset:
        startReset();
        return;
    case nand::kCmdErase:
        startErase(word);
        return;
    case nand::kCmdReadId:
        startReadId();
        return;
    default:
        modelError("NAND: command code " + hex(code, 1) + " written to Command (" + hex32(word) +
                   ") is not one the controller runs");
        return;
    }
}

void NandController::startReset()
{
    if (beginOperation({.op = NandOp::Reset}).hang)
        return;
    system_.device.reset();
    ++system_.stats.resets;
    const Cycles c = timing();
    const uint64_t ns = cyclesToNs(c.command() + c.twb) + system_.options.times.resetNs;
    system_.startOperation(soc_, ns, [this] { finishCommand(system_.device.status(), false); });
}

// What the controller needs before it erases: loaded timing, an address on
// the device, and the same address in the flash I/O DmaAddr.
bool NandController::checkErase(uint32_t word, uint64_t address)
{
    const auto &g = system_.device.geometry();
    if (!timingLoaded()) {
        modelError("NAND: erase started while the timing registers were never loaded (" + timingState() +
                   "): the bus would run at undefined timing");
        return false;
    }
    if (address >= g.mainAreaBytes()) {
        modelError("NAND: erase at flash address " + hex(address) + " beyond the device (" + hex(g.mainAreaBytes()) +
                   " bytes)");
        return false;
    }
    // The erase address goes to the flash I/O DmaAddr as well; a driver
    // that leaves a stale one there has a bug the chip would not show.
    if (system_.flashIo &&
        (system_.flashIo->reg(fio::kDmaAddr) & ~nand::kCommandCodeMask) != (word & ~nand::kCommandCodeMask)) {
        modelError("NAND: erase at flash address " + hex(address) + " with flash I/O DmaAddr " +
                   hex32(system_.flashIo->reg(fio::kDmaAddr)) + ", which names another address");
        return false;
    }
    return true;
}

void NandController::startErase(uint32_t word)
{
    const uint32_t ctrl = regs_.get(nand::kCtrl);
    const uint64_t address = (uint64_t((ctrl & nand::kCtrlAddressHiMask) >> nand::kCtrlAddressHiShift) << 32) |
                             (word & ~nand::kCommandCodeMask);
    if (!checkErase(word, address))
        return;
    // The chip ignores the page and column bits of an erase address.
    const auto &g = system_.device.geometry();
    const uint32_t block = uint32_t(address / (uint64_t(g.mainBytes) * g.pagesPerBlock));
    const FaultEffects fx =
        beginOperation({.op = NandOp::Erase, .block = block, .firstPage = 0, .pages = g.pagesPerBlock});
    if (fx.hang)
        return;
    const uint8_t st = system_.device.erase(block, ctrl & nand::kCtrlWriteProtect, fx.anyPageFails());
    ++system_.stats.erases;
    const bool statusUpdate = ctrl & nand::kCtrlWriteStatusUpdate;
    const Cycles c = timing();
    const uint64_t rowCycles = (ctrl & nand::kCtrlPageAddrThree) ? 3 : 2;
    uint64_t cycles = 2 * c.command() + rowCycles * c.address() + c.twb;
    if (statusUpdate)
        cycles += c.command() + c.twhr + c.trdelay;
    const uint64_t ns = cyclesToNs(cycles) + system_.options.times.eraseNs;
    system_.startOperation(soc_, ns, [this, st, statusUpdate] { finishCommand(st, statusUpdate); });
}

void NandController::startReadId()
{
    if (beginOperation({.op = NandOp::ReadId}).hang)
        return;
    // Five ID cycles only when asked for in ExtCtrl and not overridden by
    // the four-cycle bit of Ctrl.
    const bool five =
        (regs_.get(nand::kExtCtrl) & nand::kExtReadIdFive) && !(regs_.get(nand::kCtrl) & nand::kCtrlReadIdFour);
    ++system_.stats.readIds;
    const Cycles c = timing();
    const uint64_t ns = cyclesToNs(c.command() + c.address() + c.tar + (five ? 5 : 4) * c.trdelay);
    system_.startOperation(soc_, ns, [this, five] {
        const auto &id = system_.device.id();
        regs_.set(nand::kId, uint32_t(id[0]) << 24 | uint32_t(id[1]) << 16 | uint32_t(id[2]) << 8 | id[3]);
        if (five)
            regs_.set(nand::kId5, id[4]);
        finishCommand(system_.device.status(), false);
    });
}

} // namespace sim::nand
