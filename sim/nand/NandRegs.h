// Register offsets and bits of the flash path as the hardware models see
// them: the NAND controller, the flash I/O controller and the flash DMA
// engine. Kept apart from the firmware's register maps on purpose: the
// models are written from the hardware's side, so a wrong offset in either
// shows up as a failing run instead of being shared silently. Where the
// blocks sit on the bus is the board's (sim/board/MemoryMap.h); the names
// of the registers are in NandRegNames.h.
#pragma once

#include <cstdint>

namespace sim::nand::regs {

// Bits of the clock controller's SoftReset1 word.
namespace softreset {
constexpr uint32_t kFlash = 1u << 0;  // NAND controller
constexpr uint32_t kCf = 1u << 1;     // CF controller (not modelled)
constexpr uint32_t kFio = 1u << 3;    // flash I/O controller
} // namespace softreset

// NAND controller, offsets in its block.
namespace nand {
constexpr uint32_t kCtrl = 0x20;
constexpr uint32_t kCommand = 0x24;
constexpr uint32_t kTiming0 = 0x28; // Timing0..Timing5 at 0x28..0x3C
constexpr uint32_t kTimingRegs = 6;
constexpr uint32_t kTiming5 = 0x3C;
constexpr uint32_t kStatus = 0x40;
constexpr uint32_t kId = 0x44;
constexpr uint32_t kCopyAddr = 0x48;
constexpr uint32_t kLength = 0x4C;
constexpr uint32_t kInterrupt = 0x50;
constexpr uint32_t kRdCmdWord = 0x54;
constexpr uint32_t kPgCmdWord = 0x58;
constexpr uint32_t kExtCtrl = 0x5C;
constexpr uint32_t kId5 = 0x60;
constexpr uint32_t kSize = 0x100;

// Ctrl
constexpr uint32_t kCtrlWriteProtect = 1u << 9;
constexpr uint32_t kCtrlWriteStatusUpdate = 1u << 10;
constexpr uint32_t kCtrlReadIdFour = 1u << 23;
constexpr uint32_t kCtrlPageAddrThree = 1u << 24;
constexpr uint32_t kCtrlColumnAddrTwo = 1u << 25;
constexpr uint32_t kCtrlSpareEnable = 1u << 26;
constexpr unsigned kCtrlAddressHiShift = 28;
constexpr uint32_t kCtrlAddressHiMask = 3u << kCtrlAddressHiShift;

// Command
constexpr uint32_t kCommandCodeMask = 0xF;
constexpr uint32_t kCmdReset = 0x2;
constexpr uint32_t kCmdErase = 0x9;
constexpr uint32_t kCmdReadId = 0xA;

// Interrupt
constexpr uint32_t kIntCmdDone = 1u << 0;

// ExtCtrl
constexpr uint32_t kExtSpareDouble = 1u << 0;
constexpr uint32_t kExtReadIdFive = 1u << 23;
} // namespace nand

// Flash I/O controller, offsets in its block.
namespace fio {
constexpr uint32_t kFioCtrl = 0x00;
constexpr uint32_t kFioStatus = 0x04;
constexpr uint32_t kDmaCtrl = 0x80;
constexpr uint32_t kDmaAddr = 0x84;
constexpr uint32_t kDmaStatus = 0x8C;
constexpr uint32_t kDsmCtrl = 0xA0;
constexpr uint32_t kEccRpt = 0xA4;
constexpr uint32_t kSize = 0x100;

// FioCtrl
constexpr uint32_t kCtrlRandomReadMode = 1u << 1;
constexpr uint32_t kCtrlEccEnable = 1u << 2;
constexpr uint32_t kCtrlStopOnError = 1u << 3;
constexpr uint32_t kCtrlSpareReadEnable = 1u << 4;
constexpr uint32_t kCtrlBch8Bits = 1u << 5;
constexpr uint32_t kCtrlBchEnable = 1u << 6;
constexpr uint32_t kCtrlReset = kCtrlRandomReadMode;

// DmaCtrl
constexpr uint32_t kDmaCountMask = 0x3FFFFF; // TxByteCount 21:0
constexpr unsigned kDmaBusXfrSizeShift = 22; // 23:22
constexpr uint32_t kDmaReadMem = 1u << 30;   // memory to flash
constexpr uint32_t kDmaEnable = 1u << 31;

// DmaStatus
constexpr uint32_t kDmaStatusCountMask = 0x3FFFFF;
constexpr uint32_t kDmaStatusDone = 1u << 24;
constexpr uint32_t kDmaStatusAddrError = 1u << 25;
constexpr uint32_t kDmaStatusReadError = 1u << 26;

// DsmCtrl (the flash DMA copy has the same layout)
constexpr uint32_t kDsmSpareJumpMask = 0xF;  // log2 of the spare chunk bytes
constexpr unsigned kDsmMainJumpShift = 4;    // log2 of the main sector bytes
constexpr uint32_t kDsmEnable = 1u << 31;

// EccRpt
constexpr uint32_t kEccRptBlockMask = 0x7FFF;
constexpr uint32_t kEccFailed = 1u << 30;
constexpr uint32_t kEccCorrected = 1u << 31;
} // namespace fio

// Flash DMA engine, offsets in its block.
namespace fdma {
constexpr uint32_t kSpareCount = 0x200;
constexpr uint32_t kSpareSrc = 0x204;
constexpr uint32_t kSpareDest = 0x208;
constexpr uint32_t kSpareStatus = 0x20C;
constexpr uint32_t kSpareDesc = 0x280;
constexpr uint32_t kMainCtrl = 0x300;
constexpr uint32_t kMainSrc = 0x304;
constexpr uint32_t kMainDest = 0x308;
constexpr uint32_t kMainStatus = 0x30C;
constexpr uint32_t kMainDesc = 0x380;
constexpr uint32_t kDsmCtrl = 0x3A0;
constexpr uint32_t kIrqStatus = 0x3F0;
constexpr uint32_t kSize = 0x1000;

// Main.Ctrl
constexpr uint32_t kCtrlDescMode = 1u << 30;
constexpr uint32_t kCtrlEnable = 1u << 31;

// Main.Status / Spare.Status
constexpr uint32_t kStatusCountMask = 0x3FFFFF;
constexpr uint32_t kStatusDmaDone = 1u << 22;
constexpr uint32_t kStatusAddrError = 1u << 23;
constexpr uint32_t kStatusBusError = 1u << 25;
constexpr uint32_t kStatusMemError = 1u << 26;
constexpr uint32_t kStatusDescDmaDone = 1u << 27;
constexpr uint32_t kStatusDescChainDone = 1u << 28;
constexpr uint32_t kStatusErrorMask = 0x06800000; // what software tests

// IrqStatus
constexpr uint32_t kIrqChannel0 = 1u << 0;

// Descriptor in memory: six words.
constexpr uint32_t kDescSrc = 0x00;
constexpr uint32_t kDescDest = 0x04;
constexpr uint32_t kDescNext = 0x08;
constexpr uint32_t kDescStatus = 0x0C;
constexpr uint32_t kDescSize = 0x10;
constexpr uint32_t kDescCtrl = 0x14;
constexpr uint32_t kDescBytes = 24;

// Descriptor control word
constexpr unsigned kDescBusDataSizeShift = 19; // 20:19
constexpr uint32_t kDescReadMem = 1u << 22;
constexpr uint32_t kDescWriteMem = 1u << 23;
} // namespace fdma

} // namespace sim::nand::regs
