// Register-level PLL access: the register table, the snapshot read, the
// programming sequence and power-down.
#include "TovuCSL_PLL.h"

// Reads, reprograms and powers down the PLLs through a table of register addresses, indexed by PLL
// and then by kind of register. An entry of 0 marks a register the PLL does not have; PllReg turns
// it into a null pointer, which the read and programming functions test for the fraction and the
// scalers. TovuCSL_PllGetRegsVal fills a register image, and TovuCSL_PllSetRegsVal takes two of
// them, using the old one only to learn whether the PLL was powered down. Table rows must follow
// the order of TOVU_PLL_IDX_e, and columns that of the register indexes.
#define RCT_ADDR(Reg) (TOVU_RCT_REG_BASE + (UINT32)offsetof(TOVU_RCT_REG_s, Reg))

// Control, control 2, control 3, fraction, pre-scaler, post-scaler.
constinit const UINT32 PllCtrlRegsAddrTable[TOVU_NUM_PLL][TOVU_NUM_PLL_REG] = {
    {RCT_ADDR(VoutLcdCtrl), RCT_ADDR(VoutLcdCtrl2), RCT_ADDR(VoutLcdCtrl3), RCT_ADDR(VoutLcdFraction),
     RCT_ADDR(VoutLcdPrescaler), RCT_ADDR(VoutLcdPostscaler)},
    {RCT_ADDR(SdCtrl), RCT_ADDR(SdCtrl2), RCT_ADDR(SdCtrl3), RCT_ADDR(SdFraction), 0, 0},
    {RCT_ADDR(SensorCtrl), RCT_ADDR(SensorCtrl2), RCT_ADDR(SensorCtrl3), RCT_ADDR(SensorFraction),
     RCT_ADDR(SensorPrescaler), RCT_ADDR(SensorPostscaler)},
    {RCT_ADDR(IdspCtrl), RCT_ADDR(IdspCtrl2), RCT_ADDR(IdspCtrl3), RCT_ADDR(IdspFraction), 0,
     RCT_ADDR(IdspPostscaler)},
    {RCT_ADDR(DdrCtrl), RCT_ADDR(DdrCtrl2), RCT_ADDR(DdrCtrl3), RCT_ADDR(DdrFraction), 0, 0},
    {RCT_ADDR(CoreCtrl), RCT_ADDR(CoreCtrl2), RCT_ADDR(CoreCtrl3), RCT_ADDR(CoreFraction), 0, 0},
    {RCT_ADDR(AudioCtrl), RCT_ADDR(AudioCtrl2), RCT_ADDR(AudioCtrl3), RCT_ADDR(AudioFraction),
     RCT_ADDR(AudioPrescaler), RCT_ADDR(AudioPostscaler)},
    {RCT_ADDR(HdmiCtrl), RCT_ADDR(HdmiCtrl2), RCT_ADDR(HdmiCtrl3), RCT_ADDR(HdmiFraction),
     RCT_ADDR(HdmiPrescaler), 0},
    {RCT_ADDR(CortexCtrl), RCT_ADDR(CortexCtrl2), RCT_ADDR(CortexCtrl3), RCT_ADDR(CortexFraction), 0, 0},
    {RCT_ADDR(EnetCtrl), RCT_ADDR(EnetCtrl2), RCT_ADDR(EnetCtrl3), RCT_ADDR(EnetFraction), 0,
     RCT_ADDR(EnetPostscaler)},
};

extern "C" {
// Counted busy-wait: Count + 1 tests of a counter in memory. Its length in
// time follows the processor clock. Kept out of line, one call per wait.
static __attribute__((noinline)) void PllDelay(UINT32 Count)
{
    volatile UINT32 Counter = Count;
    for (;;) {
        if (Counter == 0)
            break;
        Counter = Counter - 1;
    }
}
}

namespace {

constexpr UINT32 PllShortWait = 4095;     // 4096 passes
constexpr UINT32 PllSettlingWait = 40000; // 40001 passes
constexpr int PllFinalWritePulses = 8;

// PllIdx must be below TOVU_NUM_PLL, as it indexes the table directly.
inline volatile UINT32 *PllReg(TOVU_PLL_IDX_e PllIdx, int Reg)
{
    return reinterpret_cast<volatile UINT32 *>(PllCtrlRegsAddrTable[PllIdx][Reg]);
}

// WriteEnable 0, 1, 0 on a scaler, with a short wait after the first two.
void ScalerPulse(volatile UINT32 *pReg, TOVU_JDIV_SCALER_REG_u *pImage)
{
    // The divider value is in the register before WriteEnable rises and stays the same through the
    // pulse.
    pImage->Bits.WriteEnable = 0;
    *pReg = pImage->Data;
    PllDelay(PllShortWait);
    pImage->Bits.WriteEnable = 1;
    *pReg = pImage->Data;
    PllDelay(PllShortWait);
    pImage->Bits.WriteEnable = 0;
    *pReg = pImage->Data;
}

} // namespace

extern "C" int TovuCSL_PllGetRegsVal(TOVU_PLL_IDX_e PllIdx, TOVU_PLL_REGS_VAL_s *pRegsVal)
{
    volatile UINT32 *pFraction = PllReg(PllIdx, TOVU_PLL_REG_FRACTION);
    volatile UINT32 *pPrescaler = PllReg(PllIdx, TOVU_PLL_REG_PRESCALER);
    volatile UINT32 *pPostscaler = PllReg(PllIdx, TOVU_PLL_REG_POSTSCALER);

    pRegsVal->Ctrl.Data = *PllReg(PllIdx, TOVU_PLL_REG_CTRL);
    pRegsVal->Ctrl2.Data = *PllReg(PllIdx, TOVU_PLL_REG_CTRL2);
    pRegsVal->Ctrl3.Data = *PllReg(PllIdx, TOVU_PLL_REG_CTRL3);
    pRegsVal->Fraction = pFraction != nullptr ? *pFraction : 0;
    // an absent scaler divides by one
    pRegsVal->Prescaler.Data = pPrescaler != nullptr ? *pPrescaler : 0;
    pRegsVal->Postscaler.Data = pPostscaler != nullptr ? *pPostscaler : 0;
    // Keep WriteEnable out of the image, so that it describes the setting and not a write in
    // progress.
    pRegsVal->Prescaler.Bits.WriteEnable = 0;
    pRegsVal->Postscaler.Bits.WriteEnable = 0;
    return 0;
}

// Works directly in *pNewRegsVal, so the caller's image is changed: on return it holds the control
// bits as last written, with VcoClamp, BypassJDiv, CtrlAbility and WriteEnable at 0. The order
// matters: hold the loop, power up if needed, load fraction and scalers, latch the control word,
// then release the loop.
extern "C" int TovuCSL_PllSetRegsVal(TOVU_PLL_IDX_e PllIdx, TOVU_PLL_REGS_VAL_s *pOldRegsVal,
                                     TOVU_PLL_REGS_VAL_s *pNewRegsVal)
{
    volatile UINT32 *pCtrl = PllReg(PllIdx, TOVU_PLL_REG_CTRL);
    volatile UINT32 *pCtrl2 = PllReg(PllIdx, TOVU_PLL_REG_CTRL2);
    volatile UINT32 *pCtrl3 = PllReg(PllIdx, TOVU_PLL_REG_CTRL3);
    volatile UINT32 *pFraction = PllReg(PllIdx, TOVU_PLL_REG_FRACTION);
    volatile UINT32 *pPrescaler = PllReg(PllIdx, TOVU_PLL_REG_PRESCALER);
    volatile UINT32 *pPostscaler = PllReg(PllIdx, TOVU_PLL_REG_POSTSCALER);
    TOVU_PLL_REGS_VAL_s *pNew = pNewRegsVal;
    const bool WasPoweredDown = pOldRegsVal->Ctrl.Bits.PowerDown != 0;

    // Loop held, J divider bypassed while the new values go in.
    pNew->Ctrl3.Bits.VcoClamp = 1;
    pNew->Ctrl3.Bits.BypassJDiv = 1;
    *pCtrl3 = pNew->Ctrl3.Data;
    // Whatever the caller had in CtrlAbility is lost: it is 0x0010 during the change and 0
    // afterwards.
    pNew->Ctrl2.Bits.CtrlAbility = 0x0010;
    *pCtrl2 = pNew->Ctrl2.Data;

    // A PLL that was off is powered up and given a reset pulse, with waits, before it takes new
    // divider values. A running PLL skips this and the waits around the latch pulse below.
    if (WasPoweredDown) {
        pNew->Ctrl.Bits.PowerDown = 0;
        pNew->Ctrl.Bits.ForcePllReset = 0;
        *pCtrl = pNew->Ctrl.Data;
        PllDelay(PllShortWait);
        pNew->Ctrl.Bits.ForcePllReset = 1;
        *pCtrl = pNew->Ctrl.Data;
        PllDelay(PllShortWait);
        pNew->Ctrl.Bits.ForcePllReset = 0;
        *pCtrl = pNew->Ctrl.Data;
    }

    // FractionalMode is changed only in the image here; the control writes below carry it to the
    // register.
    if (pFraction != nullptr) {
        *pFraction = pNew->Fraction;
        // nothing to add to the multiplier: stay in integer mode
        if (pNew->Ctrl.Bits.FractionalMode && pNew->Fraction == 0)
            pNew->Ctrl.Bits.FractionalMode = 0;
    }

    if (pPrescaler != nullptr)
        ScalerPulse(pPrescaler, &pNew->Prescaler);
    if (pPostscaler != nullptr)
        ScalerPulse(pPostscaler, &pNew->Postscaler);

    // Pulse WriteEnable 0, 1, 0 with the new control fields already in the word, as for the
    // scalers.
    pNew->Ctrl.Bits.WriteEnable = 0;
    *pCtrl = pNew->Ctrl.Data;
    if (WasPoweredDown)
        PllDelay(PllShortWait);
    pNew->Ctrl.Bits.WriteEnable = 1;
    *pCtrl = pNew->Ctrl.Data;
    if (WasPoweredDown)
        PllDelay(PllShortWait);
    pNew->Ctrl.Bits.WriteEnable = 0;
    *pCtrl = pNew->Ctrl.Data;

    // The new values are latched, so the J divider can go back into the path.
    pNew->Ctrl3.Bits.BypassJDiv = 0;
    *pCtrl3 = pNew->Ctrl3.Data;
    pNew->Ctrl2.Bits.CtrlAbility = 0;
    *pCtrl2 = pNew->Ctrl2.Data;

    // The Cortex PLL gets no reset pulse here; it is reset only in the power-up branch above.
    if (PllIdx != TOVU_PLL_CORTEX) {
        pNew->Ctrl.Bits.ForcePllReset = 0;
        *pCtrl = pNew->Ctrl.Data;
        pNew->Ctrl.Bits.ForcePllReset = 1;
        *pCtrl = pNew->Ctrl.Data;
        pNew->Ctrl.Bits.ForcePllReset = 0;
        *pCtrl = pNew->Ctrl.Data;
    }

    // Released only after the reset pulse, so the loop starts out on the new values.
    pNew->Ctrl3.Bits.VcoClamp = 0;
    *pCtrl3 = pNew->Ctrl3.Data;

    // Repeats the latch pulse eight times, 24 writes in all. Only WriteEnable changes, so the
    // setting stays the same and the last write leaves it at 0.
    for (int i = 0; i < PllFinalWritePulses; i++) {
        pNew->Ctrl.Bits.WriteEnable = 0;
        *pCtrl = pNew->Ctrl.Data;
        pNew->Ctrl.Bits.WriteEnable = 1;
        *pCtrl = pNew->Ctrl.Data;
        pNew->Ctrl.Bits.WriteEnable = 0;
        *pCtrl = pNew->Ctrl.Data;
    }

    *pCtrl2 = pNew->Ctrl2.Data;
    *pCtrl3 = pNew->Ctrl3.Data;

    // the lock status is not read: a fixed wait lets the PLL settle
    if (PllIdx != TOVU_PLL_HDMI)
        PllDelay(PllSettlingWait);
    // The HDMI PLL arrives here without the settling wait, so its caller must not take the clock
    // as stable yet.
    return 0;
}

extern "C" int TovuCSL_PllPowerDown(TOVU_PLL_IDX_e PllIdx)
{
    volatile UINT32 *pCtrl = PllReg(PllIdx, TOVU_PLL_REG_CTRL);
    TOVU_PLL_CTRL_REG_u Ctrl;

    Ctrl.Data = *pCtrl;
    // The other fields are kept. A later snapshot shows PowerDown set, which sends
    // TovuCSL_PllSetRegsVal through its power-up branch.
    Ctrl.Bits.PowerDown = 1;
    *pCtrl = Ctrl.Data;
    return 0;
}
