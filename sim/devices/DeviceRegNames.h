// The names of the registers of the blocks modelled in this folder, and of
// the plain register blocks the board maps (GPIO, pin multiplexer, RTC pull
// registers, I2S routing), by offset within the block: what a stop report
// calls an access by ("RCT SoftReset1", "VIC0 IntEnInt"). Like the models'
// own offsets they are the hardware's side, kept apart from the firmware's
// register maps.
#pragma once

#include "sim/Device.h"
#include "sim/devices/L2cc.h"
#include "sim/devices/Rct.h"
#include "sim/devices/Uart.h"
#include "sim/devices/Vic.h"

namespace sim::names {

inline constexpr RegisterName kUart[] = {
    {Uart::kDataBuf, "DataBuf"},   // DividerLow with DLAB set
    {Uart::kIrqEnable, "IrqEnable"}, // DividerHigh with DLAB set
    {Uart::kIrqId, "IrqId"},       // FifoCtrl when written
    {Uart::kLineCtrl, "LineCtrl"},
    {Uart::kModemCtrl, "ModemCtrl"},
    {Uart::kLineStatus, "LineStatus"},
    {0x18, "ModemStatus"},
    {0x1C, "Scratchpad"},
    {0x28, "DmaCtrl"},
    {0x40, "BurstTransaction"},
    {Uart::kStatus, "Status"},
    {0x80, "TxFifoDataSize"},
    {0x84, "RxFifoDataSize"},
    {0x88, "ResetCtrl"},
    {0xA4, "HaltTx"},
    {0xF4, "Info"},
    {0xF8, "Version"},
    {0xFC, "PeripheralID"},
};

inline constexpr RegisterName kRct[] = {
    {0x000, "CoreCtrl"},
    {0x004, "CoreFraction"},
    {0x024, "SensorCtrl"},
    {0x028, "SensorFraction"},
    {0x030, "SensorPostscaler"},
    {Rct::kUartDivider, "UartDivider"},
    {0x04C, "SensorPrescaler"},
    {0x054, "AudioCtrl"},
    {0x058, "AudioFraction"},
    {0x05C, "AudioPostscaler"},
    {0x060, "AudioPrescaler"},
    {Rct::kSoftReset1, "SoftReset1"},
    {0x0A4, "AudioRefClkCtrl0"},
    {0x0A8, "AudioExtClkCtrl"},
    {0x0AC, "HdmiRefClkCtrl"},
    {0x0B4, "AudioRefClkCtrl1"},
    {0x0B8, "VoutTvRefClkCtrl1"},
    {0x0C0, "VoutLcdCtrl"},
    {0x0C4, "VoutLcdFraction"},
    {0x0C8, "VoutLcdPrescaler"},
    {0x0CC, "VoutLcdPostscaler"},
    {0x0D0, "VoutLcdRefClkCtrl1"},
    {0x0D8, "VoutLcdRefClkCtrl0"},
    {0x0DC, "DdrCtrl"},
    {0x0E0, "DdrFraction"},
    {0x0E4, "IdspCtrl"},
    {0x0E8, "IdspFraction"},
    {0x100, "CoreCtrl2"},
    {0x104, "CoreCtrl3"},
    {0x108, "IdspCtrl2"},
    {0x10C, "IdspCtrl3"},
    {0x110, "DdrCtrl2"},
    {0x114, "DdrCtrl3"},
    {0x11C, "SensorCtrl2"},
    {0x120, "SensorCtrl3"},
    {0x124, "AudioCtrl2"},
    {0x12C, "AudioCtrl3"},
    {0x13C, "VoutLcdCtrl2"},
    {0x140, "VoutLcdCtrl3"},
    {0x150, "HdmiCtrl2"},
    {0x154, "HdmiCtrl3"},
    {0x164, "HdmiCtrl"},
    {0x168, "HdmiFraction"},
    {0x170, "HdmiPrescaler"},
    {0x1C8, "UartClkSrcSel"},
    {0x1D4, "VoutLcdUseVoutTvClk"},
    {0x1F4, "IdspPostscaler"},
    {0x264, "CortexCtrl"},
    {0x268, "CortexFraction"},
    {0x26C, "CortexCtrl2"},
    {0x270, "CortexCtrl3"},
    // pad drive strengths, a pair per GPIO group
    {0x314, "GpioDS0.DS0"},
    {0x318, "GpioDS0.DS1"},
    {0x31C, "GpioDS1.DS0"},
    {0x320, "GpioDS1.DS1"},
    {0x324, "GpioDS2.DS0"},
    {0x328, "GpioDS2.DS1"},
    {0x32C, "GpioDS3.DS0"},
    {0x330, "GpioDS3.DS1"},
    {0x4AC, "SdCtrl"},
    {0x4B0, "SdFraction"},
    {0x4B4, "SdCtrl2"},
    {0x4B8, "SdCtrl3"},
    {0x520, "EnetCtrl"},
    {0x524, "EnetFraction"},
    {0x528, "EnetCtrl2"},
    {0x52C, "EnetCtrl3"},
    {0x534, "EnetPostscaler"},
};

inline constexpr RegisterName kVic[] = {
    {0x00, "IrqStatus"},
    {0x04, "FiqStatus"},
    {0x08, "RawIntr"},
    {Vic::kIntSelect, "IntSelect"},
    {Vic::kIntEnable, "IntEnable"},
    {0x14, "IntEnClear"},
    {Vic::kSoftInt, "SoftInt"},
    {0x1C, "SoftIntClear"},
    {0x20, "Protection"},
    {Vic::kSense, "Sense"},
    {Vic::kBothEdge, "BothEdge"},
    {Vic::kEvent, "Event"},
    {0x30, "IntPtr0"},
    {0x38, "EdgeClear"},
    {Vic::kIntSelectInt, "IntSelectInt"},
    {0x40, "IntSelectClrInt"},
    {0x44, "IntEnInt"},
    {0x48, "IntEnClrInt"},
    {0x4C, "SoftIntInt"},
    {0x50, "SoftIntClrInt"},
    {0x54, "IntSenseInt"},
    {0x58, "IntSenseClrInt"},
    {0x5C, "IntBothEdgeInt"},
    {0x60, "IntBothEdgeClrInt"},
    {0x64, "IntEvtInt"},
    {Vic::kEvtClrInt, "IntEvtClrInt"},
    {0x6C, "IntPending"},
    {0x70, "IntRePrioritizeEn"},
    {0x74, "IntPriority0"},
    {0x78, "IntPriority1"},
    {0x7C, "IntPriority2"},
    {0x80, "IntPriority3"},
    {0x84, "IntPriority4"},
    {0x88, "IntPriority5"},
    {0x8C, "DelayEn"},
    {0x90, "IntDelay"},
};

inline constexpr RegisterName kL2cc[] = {
    {L2cc::kControl, "Control"},
    {L2cc::kCacheSync, "CacheSync"},
    {L2cc::kInvalidateByWay, "InvalidateByWay"},
};

inline constexpr RegisterName kGpio[] = {
    {0x00, "PinLevel"},    {0x04, "PinDirection"}, {0x08, "IntType"},      {0x0C, "IntDualEdge"},
    {0x10, "IntPolarity"}, {0x14, "IntEnable"},    {0x18, "Reserved"},     {0x1C, "IntStatusRaw"},
    {0x20, "IntStatus"},   {0x24, "IntClear"},     {0x28, "PinMask"},      {0x2C, "Enable"},
};

// function bits 0, 1 and 2 of each pin, one set of three words per GPIO group
inline constexpr RegisterName kIomux[] = {
    {0x00, "RegSet0.RegValLow"}, {0x04, "RegSet0.RegValMid"}, {0x08, "RegSet0.RegValHi"},
    {0x0C, "RegSet1.RegValLow"}, {0x10, "RegSet1.RegValMid"}, {0x14, "RegSet1.RegValHi"},
    {0x18, "RegSet2.RegValLow"}, {0x1C, "RegSet2.RegValMid"}, {0x20, "RegSet2.RegValHi"},
    {0x24, "RegSet3.RegValLow"}, {0x28, "RegSet3.RegValMid"}, {0x2C, "RegSet3.RegValHi"},
    {0xF0, "RegCtrl"},
};

// the pull registers, one word per GPIO group (the block starts 0x20 into its page)
inline constexpr RegisterName kRtc[] = {
    {0x60, "GpioPullEn0"},  {0x64, "GpioPullEn1"},  {0x68, "GpioPullEn2"},  {0x6C, "GpioPullEn3"},
    {0x74, "GpioPullDir0"}, {0x78, "GpioPullDir1"}, {0x7C, "GpioPullDir2"}, {0x80, "GpioPullDir3"},
};

inline constexpr RegisterName kI2s[] = {
    {0x50, "BitmuxMode24"},
};

} // namespace sim::names
