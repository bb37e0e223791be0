// The names of the flash path's registers, by their offsets in NandRegs.h:
// what a stop report calls an access by ("NAND Interrupt", "FDMA
// Main.Status").
#pragma once

#include "sim/Device.h"
#include "sim/nand/NandRegs.h"

namespace sim::nand::names {

// Timing1 to Timing4 have no constants of their own, so their rows step from kTiming0 by one
// 4-byte register each: Timing4 is 0x28 + 0x10 = 0x38, just below kTiming5 at 0x3C.
inline constexpr RegisterName kNand[] = {
    {regs::nand::kCtrl, "Ctrl"},
    {regs::nand::kCommand, "Command"},
    {regs::nand::kTiming0, "Timing0"},
    {regs::nand::kTiming0 + 0x4, "Timing1"},
    {regs::nand::kTiming0 + 0x8, "Timing2"},
    {regs::nand::kTiming0 + 0xC, "Timing3"},
    {regs::nand::kTiming0 + 0x10, "Timing4"},
    {regs::nand::kTiming5, "Timing5"},
    {regs::nand::kStatus, "Status"},
    {regs::nand::kId, "ID"},
    {regs::nand::kCopyAddr, "CopyAddr"},
    {regs::nand::kLength, "Length"},
    {regs::nand::kInterrupt, "Interrupt"},
    {regs::nand::kRdCmdWord, "RdCmdWord"},
    {regs::nand::kPgCmdWord, "PgCmdWord"},
    {regs::nand::kExtCtrl, "ExtCtrl"},
    {regs::nand::kId5, "ID5"},
};

// Offsets count from the start of the flash I/O block, so a row means nothing without its block:
// 0x04 is FioStatus here.
inline constexpr RegisterName kFlashIo[] = {
    {regs::fio::kFioCtrl, "FioCtrl"},   {regs::fio::kFioStatus, "FioStatus"}, {regs::fio::kDmaCtrl, "DmaCtrl"},
    {regs::fio::kDmaAddr, "DmaAddr"},   {regs::fio::kDmaStatus, "DmaStatus"}, {regs::fio::kDsmCtrl, "DsmCtrl"},
    {regs::fio::kEccRpt, "EccRpt"},
};

// The Spare and Main prefixes keep the two channels apart, as both have a Src, Dest and Status.
// DsmCtrl also names a flash I/O register, at 0xA0 instead of 0x3A0, so that name needs its block
// beside it.
inline constexpr RegisterName kFlashDma[] = {
    {regs::fdma::kSpareCount, "Spare.Count"},   {regs::fdma::kSpareSrc, "Spare.Src"},
    {regs::fdma::kSpareDest, "Spare.Dest"},     {regs::fdma::kSpareStatus, "Spare.Status"},
    {regs::fdma::kSpareDesc, "SpareDesc"},      {regs::fdma::kMainCtrl, "Main.Ctrl"},
    {regs::fdma::kMainSrc, "Main.Src"},         {regs::fdma::kMainDest, "Main.Dest"},
    {regs::fdma::kMainStatus, "Main.Status"},   {regs::fdma::kMainDesc, "MainDesc"},
    {regs::fdma::kDsmCtrl, "DsmCtrl"},          {regs::fdma::kIrqStatus, "IrqStatus"},
};

// Checks the stepping used for the Timing rows: 0x28 + 4 * 5 = 0x3C. Moving only one end of the
// range stops the build.
static_assert(regs::nand::kTiming0 + 4 * (regs::nand::kTimingRegs - 1) == regs::nand::kTiming5);

} // namespace sim::nand::names
