#include "sim/nand/FlashIoController.h"

#include "sim/Number.h"
#include "sim/nand/FlashDma.h"
#include "sim/nand/NandController.h"
#include "sim/nand/NandRegs.h"

#include <algorithm>
#include <vector>

namespace sim::nand {

using namespace regs;

namespace {

// Where a sector's parity starts in its spare chunk.
constexpr uint32_t kParityOffset = 6;

// Whether byte 6 of every spare chunk (one a 512-byte sector) is 0xFF, the
// mark of an erased sector.
bool spareErased(const std::vector<uint8_t> &spare, uint32_t pages, const NandGeometry &g)
{
    const uint32_t sectors = std::max<uint32_t>(g.mainBytes / 512, 1), chunk = g.spareBytes / sectors;
    for (uint32_t i = 0; i < pages * sectors; ++i)
        if (chunk > 6 && spare[size_t(i) * chunk + 6] != 0xFF)
            return false;
    return true;
}

} // namespace

FlashIoController::FlashIoController(std::shared_ptr<NandSystem> sys, std::string name, uint32_t base, uint32_t fifo)
    : FlashBlock(std::move(sys), std::move(name), base, fio::kSize), fifo_(fifo)
{
    resetRegs();
    system_.flashIo = this;
}

FlashIoController::~FlashIoController()
{
    if (system_.flashIo == this)
        system_.flashIo = nullptr;
}

void FlashIoController::resetRegs()
{
    regs_.reset();
    regs_.set(fio::kFioCtrl, fio::kCtrlReset);
    hung_ = false;
    system_.dropOperation();
}

bool FlashIoController::syncReset()
{
    const bool held = system_.softReset1() & softreset::kFio;
    if (system_.takePulse(softreset::kFio) || held)
        resetRegs();
    return held;
}

uint32_t FlashIoController::read(uint32_t offset, unsigned size)
{
    syncReset();
    if (offset >= fio::kSize)
        return 0;
    system_.settle(soc_);
    return RegisterStore::extract(regs_.get(offset & ~3u), offset, size);
}

void FlashIoController::write(uint32_t offset, uint32_t value, unsigned size)
{
    if (syncReset() || offset >= fio::kSize)
        return;
    system_.settle(soc_);
    const uint32_t off = offset & ~3u;
    const uint32_t word = RegisterStore::merge(regs_.get(off), offset, value, size);
    regs_.set(off, word);
    if (off == fio::kDmaCtrl && (word & fio::kDmaEnable) && !hung_)
        startTransfer(word);
}

bool FlashIoController::fail(const std::string &message)
{
    modelError("flash I/O: " + message);
    return false;
}

// One split page transfer, from the checked set-up to the words its end
// leaves in the registers.
struct FlashIoController::Transfer {
    bool program = false;
    std::string what;
    uint32_t dmaCtrl = 0, count = 0, fioCtrl = 0, dsm = 0, nandCtrl = 0;
    FlashDma::Descriptor mainDesc{}, spareDesc{};
    uint32_t pages = 0, page0 = 0, block = 0, pageInBlock0 = 0;
    // BCH over 512-byte sectors, parity in each sector's spare chunk from
    // byte 6 on; null with ECC off.
    const Bch *bch = nullptr;
    uint32_t sectors = 0, chunk = 0;
    // What the faults do to it.
    FaultEffects faults;
    bool mainLost = false, spareLost = false, eccFailInjected = false;
    // What it moved and found.
    std::vector<uint8_t> mainBuf, spareBuf;
    uint32_t corrected = 0, failed = 0;
    uint8_t statusByte = status::kOk;
};

// The controllers' own set-up for a split transfer.
bool FlashIoController::checkControllers(Transfer &t)
{
    if (!system_.nandController || !system_.flashDma)
        return fail(t.what + " started with no " + (system_.nandController ? "flash DMA engine" : "NAND controller") +
                    " model behind the flash I/O controller");
    const FlashDma &dma = *system_.flashDma;
    if (system_.busy())
        return fail(t.what + " started while the previous operation is still running");
    if (t.fioCtrl & fio::kCtrlRandomReadMode)
        return fail(t.what + " started in random-read mode (FioCtrl " + hex32(t.fioCtrl) + ")");
    if (!(t.dsm & fio::kDsmEnable))
        return fail(t.what + " started with the split main/spare mode off (DsmCtrl " + hex32(t.dsm) + ")");
    if (dma.reg(fdma::kDsmCtrl) != t.dsm)
        return fail(t.what + ": flash I/O DsmCtrl " + hex32(t.dsm) + " and flash DMA DsmCtrl " +
                    hex32(dma.reg(fdma::kDsmCtrl)) + " differ");
    if (!dma.armed())
        return fail(t.what + " started before the flash DMA channel was started (Main.Ctrl " +
                    hex32(dma.reg(fdma::kMainCtrl)) + ")");
    if (!(t.nandCtrl & nand::kCtrlSpareEnable))
        return fail(t.what + ": NAND Ctrl " + hex32(t.nandCtrl) + " has SpareEnable clear for a split transfer");
    if (!system_.nandController->timingLoaded())
        return fail(t.what + " started while the NAND controller's timing registers were never loaded (" +
                    system_.nandController->timingState() + "): the bus would run at undefined timing");
    return true;
}

// The two descriptors: one each side, the FIFO on the flash side, whole
// pages, in the direction and bus size DmaCtrl names.
bool FlashIoController::checkDescriptors(Transfer &t)
{
    const NandGeometry &g = system_.device.geometry();
    FlashDma &dma = *system_.flashDma;
    FlashDma::Descriptor &mainDesc = t.mainDesc, &spareDesc = t.spareDesc;
    if (!dma.fetchDescriptor(dma.reg(fdma::kMainDesc), &mainDesc) ||
        !dma.fetchDescriptor(dma.reg(fdma::kSpareDesc), &spareDesc))
        return false;
    if (mainDesc.next || spareDesc.next)
        return fail(t.what + ": descriptor chains are not modelled (next " + hex32(mainDesc.next) + " / " +
                    hex32(spareDesc.next) + ")");
    const bool descReads = mainDesc.ctrl & fdma::kDescReadMem, descWrites = mainDesc.ctrl & fdma::kDescWriteMem;
    if (t.program ? (!descReads || descWrites) : (!descWrites || descReads))
        return fail(t.what + ": main descriptor control " + hex32(mainDesc.ctrl) + " moves data the other way");
    if (t.program ? (mainDesc.dest != fifo_ || spareDesc.dest != fifo_)
                  : (mainDesc.src != fifo_ || spareDesc.src != fifo_))
        return fail(t.what + ": descriptors must name the flash FIFO " + hex32(fifo_) + " as " +
                    (t.program ? "destination" : "source") + " (main " +
                    hex32(t.program ? mainDesc.dest : mainDesc.src) + ", spare " +
                    hex32(t.program ? spareDesc.dest : spareDesc.src) + ")");
    // The engine moves the memory side in bus words of up to 8 bytes; the
    // driver stages any other buffer through its bounce buffer first.
    const uint32_t mainMem = t.program ? mainDesc.src : mainDesc.dest;
    const uint32_t spareMem = t.program ? spareDesc.src : spareDesc.dest;
    if ((mainMem | spareMem) & 7)
        return fail(t.what + ": buffers must start on an 8-byte boundary (main " + hex32(mainMem) + ", spare " +
                    hex32(spareMem) + ")");
    const uint32_t busFio = (t.dmaCtrl >> fio::kDmaBusXfrSizeShift) & 3;
    const uint32_t busDesc = (mainDesc.ctrl >> fdma::kDescBusDataSizeShift) & 3;
    if (busFio != busDesc)
        return fail(t.what + ": bus transfer size " + std::to_string(busFio) + " in DmaCtrl and " +
                    std::to_string(busDesc) + " in the main descriptor differ");
    if (mainDesc.size == 0 || mainDesc.size % g.mainBytes || spareDesc.size == 0 || spareDesc.size % g.spareBytes ||
        mainDesc.size / g.mainBytes != spareDesc.size / g.spareBytes)
        return fail(t.what + ": descriptor sizes " + std::to_string(mainDesc.size) + " (main) and " +
                    std::to_string(spareDesc.size) + " (spare) are not the same whole number of pages");
    // A read stores its data when it ends; a destination the engine cannot
    // reach stops it before it starts, as a program's source does.
    if (!t.program && soc_)
        for (const FlashDma::Descriptor *d : {&mainDesc, &spareDesc})
            if (uint64_t(d->dest) + d->size > soc_->dramSize())
                return fail(std::string("flash DMA: write of ") + (d == &mainDesc ? "main" : "spare") + " buffer, " +
                            std::to_string(d->size) + " bytes at " + hex32(d->dest) + ", lies outside DRAM");
    t.pages = mainDesc.size / g.mainBytes;
    const uint64_t total = uint64_t(mainDesc.size) + spareDesc.size;
    if (total > fio::kDmaCountMask || total != t.count)
        return fail(t.what + ": DmaCtrl byte count " + std::to_string(t.count) + " does not match the descriptors (" +
                    std::to_string(mainDesc.size) + " + " + std::to_string(spareDesc.size) + ")");
    return true;
}

// The flash address: a page start, all pages within one block.
bool FlashIoController::checkAddress(Transfer &t)
{
    const NandGeometry &g = system_.device.geometry();
    const uint64_t address =
        (uint64_t((t.nandCtrl & nand::kCtrlAddressHiMask) >> nand::kCtrlAddressHiShift) << 32) |
        regs_.get(fio::kDmaAddr);
    if (address % g.mainBytes)
        return fail(t.what + ": flash address " + hex(address) + " is not the start of a page");
    const uint64_t firstPage = address / g.mainBytes;
    if (firstPage + t.pages > g.pages())
        return fail(t.what + " of " + std::to_string(t.pages) + " pages at flash address " + hex(address) +
                    " runs beyond the device");
    t.page0 = uint32_t(firstPage);
    t.block = t.page0 / g.pagesPerBlock;
    t.pageInBlock0 = t.page0 % g.pagesPerBlock;
    if ((t.page0 + t.pages - 1) / g.pagesPerBlock != t.block)
        return fail(t.what + " of " + std::to_string(t.pages) + " pages at flash address " + hex(address) +
                    " crosses the end of block " + std::to_string(t.block));
    return true;
}

// ECC set-up: BCH strength from FioCtrl, sector and chunk sizes from DsmCtrl.
bool FlashIoController::checkEcc(Transfer &t)
{
    const NandGeometry &g = system_.device.geometry();
    const bool eccOn = t.fioCtrl & fio::kCtrlEccEnable, bchOn = t.fioCtrl & fio::kCtrlBchEnable;
    if (eccOn != bchOn)
        return fail(t.what + ": FioCtrl " + hex32(t.fioCtrl) + " enables " +
                    (eccOn ? "ECC without BCH" : "BCH without ECC") + ", which is not modelled");
    if (!eccOn)
        return true;
    t.bch = (t.fioCtrl & fio::kCtrlBch8Bits) ? &system_.bch8 : &system_.bch6;
    const uint32_t sectorBytes = 1u << ((t.dsm >> fio::kDsmMainJumpShift) & 0xF);
    t.chunk = 1u << (t.dsm & fio::kDsmSpareJumpMask);
    if (sectorBytes != Bch::kDataBytes || g.mainBytes % Bch::kDataBytes)
        return fail(t.what + ": BCH needs 512-byte sectors, DsmCtrl " + hex32(t.dsm) + " gives " +
                    std::to_string(sectorBytes));
    t.sectors = g.mainBytes / Bch::kDataBytes;
    if (uint64_t(t.chunk) * t.sectors > g.spareBytes || kParityOffset + t.bch->parityBytes() > t.chunk)
        return fail(t.what + ": spare chunks of " + std::to_string(t.chunk) + " bytes (DsmCtrl " + hex32(t.dsm) +
                    ") cannot hold " + std::to_string(t.bch->parityBytes()) + " parity bytes for t = " +
                    std::to_string(t.bch->t()) + " in " + std::to_string(g.spareBytes) + " spare bytes a page");
    return true;
}

// The faults' effects on this transfer; false when it hangs.
bool FlashIoController::takeFaults(Transfer &t)
{
    t.faults = beginOperation({.op = t.program ? NandOp::Program : NandOp::Read,
                               .block = t.block,
                               .firstPage = t.pageInBlock0,
                               .pages = t.pages,
                               .eccChecked = t.bch != nullptr});
    if (t.faults.hang) {
        // The transfer never ends: no data, no flags.
        system_.nandController->setHung();
        return false;
    }
    t.mainLost = t.faults.fdmaStatus && !t.faults.fdmaSpare;
    t.spareLost = t.faults.fdmaStatus && t.faults.fdmaSpare;
    return true;
}

// Program: the engine takes both sides from DRAM, the controller adds the
// parity and the chip programs each page.
bool FlashIoController::programPages(Transfer &t)
{
    const NandGeometry &g = system_.device.geometry();
    FlashDma &dma = *system_.flashDma;
    // A channel with a DMA error delivers nothing; the FIFO then feeds the
    // chip erased bytes.
    if (!t.mainLost && !dma.memRead(t.mainDesc.src, t.mainBuf.data(), t.mainDesc.size, "main buffer"))
        return false;
    if (!t.spareLost && !dma.memRead(t.spareDesc.src, t.spareBuf.data(), t.spareDesc.size, "spare buffer"))
        return false;
    // An uncorrectable report on erased spare data would read as an erased
    // page to the driver: the fault waits for another program then.
    std::string neverActs;
    t.eccFailInjected = t.faults.eccUncorrectable(spareErased(t.spareBuf, t.pages, g), &neverActs);
    if (!neverActs.empty())
        return fail(neverActs);
    const bool writeProtect = t.nandCtrl & nand::kCtrlWriteProtect;
    bool anyFail = false;
    for (uint32_t i = 0; i < t.pages; ++i) {
        uint8_t *m = t.mainBuf.data() + size_t(i) * g.mainBytes;
        uint8_t *s = t.spareBuf.data() + size_t(i) * g.spareBytes;
        if (t.bch)
            for (uint32_t k = 0; k < t.sectors; ++k)
                t.bch->encode(m + k * Bch::kDataBytes, s + k * t.chunk + kParityOffset, system_.options.eccByte6Free);
        t.statusByte = system_.device.program(t.page0 + i, m, s, writeProtect, t.faults.failPage[i]);
        anyFail |= (t.statusByte & status::kFail) != 0;
    }
    if (anyFail)
        t.statusByte |= status::kFail;
    system_.stats.pagePrograms += t.pages;
    return true;
}

// Read: the chip senses each page (with any injected bit errors) and the
// controller decodes each sector. The engine stores the data when the
// transfer ends.
void FlashIoController::readPages(Transfer &t)
{
    const NandGeometry &g = system_.device.geometry();
    uint32_t erased = 0;
    for (uint32_t i = 0; i < t.pages; ++i) {
        uint8_t *m = t.mainBuf.data() + size_t(i) * g.mainBytes;
        uint8_t *s = t.spareBuf.data() + size_t(i) * g.spareBytes;
        system_.device.read(t.page0 + i, m, s);
        system_.stats.bitErrorsInjected += t.faults.flipBits(i, m, s);
        if (!t.bch)
            continue;
        for (uint32_t k = 0; k < t.sectors; ++k) {
            uint8_t *parity = s + k * t.chunk + kParityOffset;
            auto r = t.bch->decode(m + k * Bch::kDataBytes, parity);
            if (r.outcome == Bch::Outcome::Corrected)
                ++t.corrected;
            else if (r.outcome == Bch::Outcome::Uncorrectable)
                ++(std::all_of(parity, parity + t.bch->parityBytes(), [](uint8_t b) { return b == 0xFF; })
                       ? erased
                       : t.failed);
        }
    }
    system_.stats.pageReads += t.pages;
    system_.stats.eccCorrectedSectors += t.corrected;
    system_.stats.eccFailedSectors += t.failed;
    system_.stats.eccErasedSectors += erased;
    t.failed += erased; // the report does not tell an erased sector apart
}

// The end of the transfer: a read's data reach DRAM, then every register is
// final before any flag reads 1.
void FlashIoController::complete(Transfer &t)
{
    FlashDma &dma = *system_.flashDma;
    if (!t.program) {
        if (!t.mainLost && !dma.memWrite(t.mainDesc.dest, t.mainBuf.data(), t.mainDesc.size, "main buffer"))
            return;
        if (!t.spareLost && !dma.memWrite(t.spareDesc.dest, t.spareBuf.data(), t.spareDesc.size, "spare buffer"))
            return;
    }
    uint32_t eccRpt = 0;
    const uint32_t failed = t.eccFailInjected ? 1 : t.failed;
    if (t.corrected)
        eccRpt |= fio::kEccCorrected;
    if (failed)
        eccRpt |= fio::kEccFailed;
    if (eccRpt) // EccRptBlock: how many sectors of the transfer the report covers
        eccRpt |= std::min<uint32_t>(t.corrected + failed, fio::kEccRptBlockMask);
    regs_.set(fio::kEccRpt, eccRpt);
    regs_.set(fio::kDmaStatus, fio::kDmaStatusDone | t.faults.fioDmaStatus | (t.count & fio::kDmaStatusCountMask));
    regs_.set(fio::kDmaCtrl, t.dmaCtrl & ~fio::kDmaEnable);

    const uint32_t done = fdma::kStatusDmaDone | fdma::kStatusDescDmaDone | fdma::kStatusDescChainDone;
    const uint32_t mainStatus = t.mainLost ? t.faults.fdmaStatus : done | (t.mainDesc.size & fdma::kStatusCountMask);
    const uint32_t spareStatus = t.spareLost ? t.faults.fdmaStatus : done | (t.spareDesc.size & fdma::kStatusCountMask);
    dma.complete(t.mainDesc, mainStatus, t.spareDesc, spareStatus);
    const bool statusUpdate = t.nandCtrl & nand::kCtrlWriteStatusUpdate;
    system_.nandController->finishCommand(t.program ? t.statusByte : system_.device.status(), statusUpdate);
}

void FlashIoController::startTransfer(uint32_t dmaCtrl)
{
    auto t = std::make_shared<Transfer>();
    t->program = dmaCtrl & fio::kDmaReadMem;
    t->what = t->program ? "page program" : "page read";
    t->dmaCtrl = dmaCtrl;
    t->count = dmaCtrl & fio::kDmaCountMask;
    t->fioCtrl = regs_.get(fio::kFioCtrl);
    t->dsm = regs_.get(fio::kDsmCtrl);
    t->nandCtrl = system_.nandController ? system_.nandController->reg(nand::kCtrl) : 0;
    if (!checkControllers(*t) || !checkDescriptors(*t) || !checkAddress(*t) || !checkEcc(*t) || !takeFaults(*t))
        return;
    t->mainBuf.assign(t->mainDesc.size, 0xFF);
    t->spareBuf.assign(t->spareDesc.size, 0xFF);
    if (t->program) {
        if (!programPages(*t))
            return;
    } else {
        readPages(*t);
    }
    ++system_.stats.transfers;
    system_.stats.bytesMoved += uint64_t(t->mainDesc.size) + t->spareDesc.size;
    const bool statusFetch = t->program && (t->nandCtrl & nand::kCtrlWriteStatusUpdate);
    system_.startOperation(soc_, system_.nandController->pageTransferNs(t->program, t->pages, statusFetch),
                        [this, t] { complete(*t); }, NandSystem::OpKind::Transfer);
}

} // namespace sim::nand
