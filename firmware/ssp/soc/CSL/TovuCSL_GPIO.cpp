// Register-level pin multiplexer access. A change of the function planes
// takes effect on a pulse of the IOMUX control register's Enable bit.
#include "TovuCSL_GPIO.h"

// Selects pin functions through three register planes per pin group, with one bit of a pin's
// function number in each plane. Both setters write all three planes before the single latch
// pulse, so no half-changed function number is latched.
TOVU_IOMUX_REG_s *pTovuIOMUX_Reg = reinterpret_cast<TOVU_IOMUX_REG_s *>(TOVU_IOMUX_REG_BASE);

static void IomuxLatch(void)
{
    pTovuIOMUX_Reg->RegCtrl.Bits.Enable = 1;
    pTovuIOMUX_Reg->RegCtrl.Bits.Enable = 0;
}

static UINT32 ReplaceBit(UINT32 Word, UINT32 Bit, UINT32 Value)
{
    return (Word & ~Bit) | (Value ? Bit : 0u);
}

extern "C" int TovuCSL_GpioEnableAltFunc(UINT32 PinGroup, UINT32 BitPos, UINT32 AltFunc)
{
    TOVU_IOMUX_PIN_CONFIG_REG_s *pSet = &pTovuIOMUX_Reg->RegSet[PinGroup];
    const UINT32 Bit = 1u << (BitPos & 31u);

    // AltFunc 5 (binary 101) sets the pin's bit in Low and Hi and clears it in Mid.
    pSet->RegValLow = ReplaceBit(pSet->RegValLow, Bit, AltFunc & 1u);
    pSet->RegValMid = ReplaceBit(pSet->RegValMid, Bit, AltFunc & 2u);
    pSet->RegValHi = ReplaceBit(pSet->RegValHi, Bit, AltFunc & 4u);
    IomuxLatch();
    return 0;
}

extern "C" int TovuCSL_GpioSetPinGrpFunc(UINT32 PinGroup, UINT32 *pPinFuncs)
{
    // Replaces the whole group, so pPinFuncs must hold three complete words.
    TOVU_IOMUX_PIN_CONFIG_REG_s *pSet = &pTovuIOMUX_Reg->RegSet[PinGroup];

    pSet->RegValLow = pPinFuncs[0];
    pSet->RegValMid = pPinFuncs[1];
    pSet->RegValHi = pPinFuncs[2];
    IomuxLatch();
    return 0;
}
