// Clocks: the clock-domain record and its getters, and the programming of
// the PLLs to wanted frequencies.
//
// Frequency arithmetic is IEEE double with round-to-nearest, in the order
// written. Conversions to integers truncate toward zero and saturate (and a
// NaN gives 0): a plain C++ cast leaves out-of-range values undefined, so
// every conversion goes through the helpers below. To round is to add 0.5
// and convert.
#include "TovuRTSL_PLL.h"
#include "TovuCSL_PLL.h"
#include "TovuCSL_PWC.h"
#include "TovuCSL_RTC.h"
#include "TovuReg_RCT.h"

namespace {

// Limits the core clock itself; the core PLL runs at twice that, so up to 792 MHz.
constexpr UINT32 CoreClkLimit = 396000000u;
constexpr UINT32 IdspClkLimit = 504000000u;
constexpr UINT32 CortexClkLimit = 800000000u;
constexpr UINT32 VcoLimit = 800000000u;
constexpr UINT32 HdmiSoutThreshold = 799999999u;
constexpr UINT32 PostDividerFloor = 125000000u;
constexpr UINT32 PostDividerLimit = 16u;
// In Hz. A request closer than this to the recorded output counts as already set.
constexpr double FreqTolerance = 2.0;
constexpr double TwoPow32 = 4294967296.0;

constexpr UINT32 PllCtrl2Hdmi = 0x3F710000u;  // HDMI and video-out PLLs
constexpr UINT32 PllCtrl2Other = 0x3F770000u;
constexpr UINT32 PllCtrl3Fractional = 0x00069300u;
constexpr UINT32 PllCtrl3Integer = 0x00068300u;

constexpr UINT32 DoubleToU32(double Value)
{
    if (!(Value > 0.0)) // also NaN
        return 0;
    if (Value >= 4294967295.0)
        return 0xFFFFFFFFu;
    return (UINT32)Value;
}

constexpr INT32 DoubleToI32(double Value)
{
    if (Value != Value)
        return 0;
    if (Value >= 2147483647.0)
        return 2147483647;
    if (Value <= -2147483648.0)
        return (INT32)0x80000000u;
    return (INT32)Value;
}

constexpr UINT32 RoundToU32(double Value)
{
    return DoubleToU32(Value + 0.5);
}

constexpr INT32 RoundToI32(double Value)
{
    return DoubleToI32(Value + 0.5);
}

// Checked at compile time: out-of-range values saturate and fractions are cut toward zero.
static_assert(DoubleToU32(-1.0) == 0 && DoubleToU32(5e9) == 0xFFFFFFFFu && DoubleToU32(7.9) == 7);
static_assert(DoubleToI32(-7.9) == -7 && DoubleToI32(-3e9) == (INT32)0x80000000u && DoubleToI32(3e9) == 2147483647);
static_assert(RoundToU32(12218181.818) == 12218182);

} // namespace

// ---------------------------------------------------------------------------
// Clock-domain record and getters

constinit TOVU_CLK_DOMAIN_CTRL_s TovuClkDomainCtrl = {
    24000000u,
    {24000000u, 24000000u, 24000000u, 24000000u, 24000000u, 24000000u, 24000000u, 24000000u, 24000000u, 24000000u},
    {},
    {},
    {},
};

// The order of the entries matters, and they are not indexed by PLL. The TV getter must run
// directly before the LCD getter, which may read the TV clock from the HDMI slot, and the HDMI
// getter must come after both to put the slot right.
constinit const TOVU_PLL_GET_FREQ_f PLL_GetPllOutClkFreqTable[11] = {
    PLL_GetVoutTvClkFreq, PLL_GetVoutLcdClkFreq, PLL_GetSdClkFreq,   PLL_GetHdmiClkFreq,
    PLL_GetAudioClkFreq,  PLL_GetSensorClkFreq,  PLL_GetIdspClkFreq, PLL_GetDdrioClkFreq,
    PLL_GetCoreClkFreq,   PLL_GetCortexClkFreq,  PLL_GetEnetClkFreq,
};

// Works out the output from the registers as they stand: reference * (Sdiv + 1) * multiplier /
// (Pre + 1), then divided by (Sout + 1) * (Post + 1). With a 24 MHz reference, IntProg 32 and all
// dividers 0 that is 33 * 24 = 792 MHz. PllRefFreq must be right before the call. The oscillator
// frequency is recorded on the way, except on the early returns.
extern "C" UINT32 PLL_GetPllFreq(TOVU_PLL_IDX_e PllIdx)
{
    TOVU_PLL_REGS_VAL_s Regs;
    TovuCSL_PllGetRegsVal(PllIdx, &Regs);

    // Tested before the bypass, so a PLL that is held in reset or powered down reports 0 even with
    // its bypass bit set.
    if (Regs.Ctrl.Bits.ForcePllReset || Regs.Ctrl.Bits.PowerDown)
        return 0;
    if (Regs.Ctrl.Bits.Bypass)
        return TovuClkDomainCtrl.PllRefFreq[PllIdx];

    const UINT32 Pre = Regs.Prescaler.Bits.IntDivValue;
    const UINT32 Post = Regs.Postscaler.Bits.IntDivValue;
    const double R = (double)(UINT32)(TovuClkDomainCtrl.PllRefFreq[PllIdx] * (Regs.Ctrl.Bits.Sdiv + 1u));
    double M = (double)(Regs.Ctrl.Bits.IntProg + 1u);
    // The fraction is signed, in units of 2^-32: 0xC0000000 lowers the multiplier by 0.25.
    // TovuRTSL_PllSetFreq writes such negative values when it rounded the multiplier up.
    if (Regs.Ctrl.Bits.FractionalMode && Regs.Fraction != 0)
        M = M + (double)(INT32)Regs.Fraction * (1.0 / TwoPow32);

    const double Vco = M * R / (double)(Pre + 1u);
    TovuClkDomainCtrl.fPllVcoFreq[PllIdx] = (float)Vco;
    return RoundToU32(Vco / (double)((Regs.Ctrl.Bits.Sout + 1u) * (Post + 1u)));
}

// The PLL's reference: an external source clock when the selection
// register says so, else the main reference.
static void PllSelectRef(TOVU_PLL_IDX_e PllIdx, volatile TOVU_CLK_REF_EXTERNAL_REG_u &Select,
                         volatile TOVU_USE_EXTERNAL_VIN_CLK_REG_u &Source)
{
    if (Select.Bits.ClkRefSel)
        TovuClkDomainCtrl.PllRefFreq[PllIdx] = TovuClkDomainCtrl.ExtClkConfig.VaSrcClkFreq[Source.Bits.ExtClkSrcFromVIN];
    else
        TovuClkDomainCtrl.PllRefFreq[PllIdx] = TovuClkDomainCtrl.ClkRefFreq;
}

static UINT32 PllStore(TOVU_PLL_IDX_e Slot, UINT32 Frequency)
{
    TovuClkDomainCtrl.PllOutClkFreq[Slot] = Frequency;
    return Frequency;
}

// The TV clock has no slot of its own: it borrows the HDMI slot until the
// HDMI getter of the same refresh overwrites it.
extern "C" UINT32 PLL_GetVoutTvClkFreq(void)
{
    // The reference has to be chosen first, as PLL_GetPllFreq takes it from the record. The TV
    // clock is a tenth of the PLL output, so 742500000 gives 74250000.
    PllSelectRef(TOVU_PLL_HDMI, pTovuRCT_Reg->HdmiRefClkCtrl, pTovuRCT_Reg->VoutTvRefClkCtrl1);
    return PllStore(TOVU_PLL_HDMI, PLL_GetPllFreq(TOVU_PLL_HDMI) / 10u);
}

extern "C" UINT32 PLL_GetVoutLcdClkFreq(void)
{
    // With the shared clock selected, the HDMI slot is the source. It holds the TV clock only
    // between the TV getter and the HDMI getter.
    if (pTovuRCT_Reg->VoutLcdUseVoutTvClk.Bits.UseCommonVOClk)
        return PllStore(TOVU_PLL_VOUT_LCD, TovuClkDomainCtrl.PllOutClkFreq[TOVU_PLL_HDMI]);
    PllSelectRef(TOVU_PLL_VOUT_LCD, pTovuRCT_Reg->VoutLcdRefClkCtrl0, pTovuRCT_Reg->VoutLcdRefClkCtrl1);
    return PllStore(TOVU_PLL_VOUT_LCD, PLL_GetPllFreq(TOVU_PLL_VOUT_LCD));
}

extern "C" UINT32 PLL_GetSdClkFreq(void)
{
    return PllStore(TOVU_PLL_SD, PLL_GetPllFreq(TOVU_PLL_SD));
}

extern "C" UINT32 PLL_GetHdmiClkFreq(void)
{
    // Undoes the reference choice that the TV getter made for the same PLL.
    TovuClkDomainCtrl.PllRefFreq[TOVU_PLL_HDMI] = TovuClkDomainCtrl.ClkRefFreq;
    return PllStore(TOVU_PLL_HDMI, PLL_GetPllFreq(TOVU_PLL_HDMI));
}

extern "C" UINT32 PLL_GetAudioClkFreq(void)
{
    PllSelectRef(TOVU_PLL_AUDIO, pTovuRCT_Reg->AudioRefClkCtrl0, pTovuRCT_Reg->AudioRefClkCtrl1);
    UINT32 Frequency = PLL_GetPllFreq(TOVU_PLL_AUDIO);
    // An external audio clock replaces the PLL's figure in the slot, though the PLL is still read
    // and its oscillator frequency recorded.
    if (pTovuRCT_Reg->AudioExtClkCtrl.Bits.ExtClkSrc)
        Frequency = TovuClkDomainCtrl.ExtClkConfig.AudioFreq;
    return PllStore(TOVU_PLL_AUDIO, Frequency);
}

extern "C" UINT32 PLL_GetSensorClkFreq(void)
{
    return PllStore(TOVU_PLL_SENSOR, PLL_GetPllFreq(TOVU_PLL_SENSOR));
}

extern "C" UINT32 PLL_GetIdspClkFreq(void)
{
    return PllStore(TOVU_PLL_IDSP, PLL_GetPllFreq(TOVU_PLL_IDSP));
}

extern "C" UINT32 PLL_GetDdrioClkFreq(void)
{
    return PllStore(TOVU_PLL_DDRIO, PLL_GetPllFreq(TOVU_PLL_DDRIO));
}

extern "C" UINT32 PLL_GetCoreClkFreq(void)
{
    return PllStore(TOVU_PLL_CORE, PLL_GetPllFreq(TOVU_PLL_CORE));
}

extern "C" UINT32 PLL_GetCortexClkFreq(void)
{
    const UINT32 Frequency = PllStore(TOVU_PLL_CORTEX, PLL_GetPllFreq(TOVU_PLL_CORTEX));
    // Both delay times depend on the Cortex clock, so they are set again each time its frequency
    // is read back.
    TovuCSL_PwcSetDelayTime(Frequency);
    TovuCSL_RtcSetDelayTime(Frequency);
    return Frequency;
}

extern "C" UINT32 PLL_GetEnetClkFreq(void)
{
    return PllStore(TOVU_PLL_ENET, PLL_GetPllFreq(TOVU_PLL_ENET));
}

extern "C" int TovuRTSL_PllSetClkRef(UINT32 ClkRefFreq)
{
    // Reference slots are overwritten only when the main reference changes; an unchanged value
    // leaves them to the getters. The outputs are read again in either case.
    if (ClkRefFreq != TovuClkDomainCtrl.ClkRefFreq) {
        TovuClkDomainCtrl.ClkRefFreq = ClkRefFreq;
        for (UINT32 &Ref : TovuClkDomainCtrl.PllRefFreq)
            Ref = ClkRefFreq;
    }
    for (TOVU_PLL_GET_FREQ_f Getter : PLL_GetPllOutClkFreqTable)
        (void)Getter();
    return 0;
}

// ---------------------------------------------------------------------------
// PLL programming

extern "C" int TovuRTSL_PllInit(UINT32 ClkRefFreq, TOVU_PLL_EXT_CLK_CONFIG_s *pExtClkConfig)
{
    // Stored before the refresh at the end, whose getters look up external frequencies in it. A
    // null pointer keeps the present configuration.
    if (pExtClkConfig != nullptr)
        TovuClkDomainCtrl.ExtClkConfig = *pExtClkConfig;

    // The modes must be set before frequencies are read or programmed: PLL_GetPllFreq counts the
    // fraction only in fractional mode, and TovuRTSL_PllSetFreq picks its control value and
    // rounding by this bit.
    pTovuRCT_Reg->CortexCtrl.Bits.FractionalMode = 0;
    pTovuRCT_Reg->CoreCtrl.Bits.FractionalMode = 0;
    pTovuRCT_Reg->DdrCtrl.Bits.FractionalMode = 0;
    pTovuRCT_Reg->IdspCtrl.Bits.FractionalMode = 0;
    pTovuRCT_Reg->SdCtrl.Bits.FractionalMode = 0;
    pTovuRCT_Reg->AudioCtrl.Bits.FractionalMode = 1;
    pTovuRCT_Reg->EnetCtrl.Bits.FractionalMode = 1;
    pTovuRCT_Reg->SensorCtrl.Bits.FractionalMode = 1;
    pTovuRCT_Reg->HdmiCtrl.Bits.FractionalMode = 1;
    pTovuRCT_Reg->VoutLcdCtrl.Bits.FractionalMode = 1;

    TovuRTSL_PllSetClkRef(ClkRefFreq);
    return 0;
}

extern "C" int TovuRTSL_PllSetCoreClk(UINT32 Frequency)
{
    // Clamped before the doubling, so a request for 500 MHz sets the PLL to 792 MHz.
    const UINT32 CoreClk = Frequency < CoreClkLimit ? Frequency : CoreClkLimit;
    (void)TovuRTSL_PllSetFreq(TOVU_PLL_CORE, 2u * CoreClk);
    // Reads back what the PLL really delivers and stores it; the next request is compared with
    // this slot.
    PLL_GetCoreClkFreq();
    return 0;
}

extern "C" int TovuRTSL_PllSetIdspClk(UINT32 Frequency)
{
    const UINT32 IdspClk = Frequency < IdspClkLimit ? Frequency : IdspClkLimit;
    (void)TovuRTSL_PllSetFreq(TOVU_PLL_IDSP, IdspClk);
    PLL_GetIdspClkFreq();
    return 0;
}

extern "C" int TovuRTSL_PllSetCortexClk(UINT32 Frequency)
{
    const UINT32 CortexClk = Frequency < CortexClkLimit ? Frequency : CortexClkLimit;
    (void)TovuRTSL_PllSetFreq(TOVU_PLL_CORTEX, CortexClk);
    // Besides recording the result, this getter brings the delay times in line with the new clock.
    PLL_GetCortexClkFreq();
    return 0;
}

// Output divider: the largest Sout + 1 that keeps the oscillator at or below
// 800 MHz; multiplier to the nearest integer.
static void PllCoeffFromSout(UINT32 RefFreq, UINT32 Frequency, UINT32 Sout, TOVU_PLL_COEFF_s *pCoeff)
{
    pCoeff->Sdiv = 0;
    pCoeff->Sout = Sout & 0xFu;
    // The field holds the multiplier minus one in 7 bits, so multipliers run from 1 to 128. For
    // 148.5 MHz from 24 MHz, Sout is 4 and 30.9375 rounds to 31; the excess is left to the
    // fraction.
    const UINT32 Mult = RoundToU32((double)Frequency * (double)(pCoeff->Sout + 1u) / (double)RefFreq);
    pCoeff->IntProg = (Mult - 1u) & 0x7Fu;
    pCoeff->Ratio = (double)(pCoeff->IntProg + 1u) / (double)(pCoeff->Sout + 1u);
}

extern "C" int TovuRTSL_CalculatePllCoeff(UINT32 RefFreq, UINT32 Frequency, TOVU_PLL_COEFF_s *pCoeff)
{
    // Frequency must lie between 1 and 800000000: 0 would divide by zero, and above the limit the
    // quotient is 0 and the subtraction wraps.
    PllCoeffFromSout(RefFreq, Frequency, VcoLimit / Frequency - 1u, pCoeff);
    return 0;
}

extern "C" int TovuRTSL_CalculateHdmiPllCoeff(UINT32 RefFreq, UINT32 Frequency, TOVU_PLL_COEFF_s *pCoeff)
{
    // Above 800 MHz the quotient would be 0 and subtracting 1 would wrap, so the output divider is
    // fixed at 1.
    const UINT32 Sout = Frequency <= HdmiSoutThreshold ? VcoLimit / Frequency - 1u : 0u;
    PllCoeffFromSout(RefFreq, Frequency, Sout, pCoeff);
    return 0;
}

extern "C" int TovuRTSL_PllSetFreq(TOVU_PLL_IDX_e PllIdx, UINT32 Frequency)
{
    // Zero means off. Leaving here also keeps the divisions by Frequency further down from seeing
    // 0.
    if (Frequency == 0) {
        TovuCSL_PllPowerDown(PllIdx);
        TovuClkDomainCtrl.PllOutClkFreq[PllIdx] = 0;
        TovuClkDomainCtrl.fPllVcoFreq[PllIdx] = 0.0f;
        return 0;
    }

    // Compared with the recorded output, not with the registers, so the slot must be up to date or
    // a needed change is skipped. Doubles avoid an unsigned wrap when the new frequency is lower.
    double Diff = (double)Frequency - (double)TovuClkDomainCtrl.PllOutClkFreq[PllIdx];
    if (Diff < 0.0)
        Diff = -Diff;
    if (Diff < FreqTolerance)
        return 0;

    TOVU_PLL_REGS_VAL_s OldRegs;
    TovuCSL_PllGetRegsVal(PllIdx, &OldRegs);
    // Starting from the current registers keeps each field that is not set below, among them the
    // prescaler, which is why c is the reference after that divider.
    TOVU_PLL_REGS_VAL_s NewRegs = OldRegs;

    const UINT32 c = TovuClkDomainCtrl.PllRefFreq[PllIdx] / (OldRegs.Prescaler.Bits.IntDivValue + 1u);
    TOVU_PLL_COEFF_s Coeff;
    UINT32 e;
    UINT32 d;
    int Result;

    if (PllIdx == TOVU_PLL_HDMI || PllIdx == TOVU_PLL_SD) {
        Result = TovuRTSL_CalculateHdmiPllCoeff(c, Frequency, &Coeff);
        // These two PLLs run without a post-divider.
        e = 1;
        d = 0;
    } else {
        // ceil(125 MHz / f), computed wide so that no f wraps it to 0
        e = (UINT32)(((UINT64)Frequency + (PostDividerFloor - 1u)) / Frequency);
        // The divider has 4 bits, so 16 is the most. For 27 MHz e is 5 and the PLL aims at 135
        // MHz; for 6 MHz the 21 is cut to 16, aiming at 96 MHz.
        if (e >= PostDividerLimit)
            e = PostDividerLimit;
        Result = TovuRTSL_CalculatePllCoeff(c, Frequency * e, &Coeff);
        d = (e - 1u) & 0xFu;
    }
    if (Result != 0)
        return -1;

    NewRegs.Ctrl.Bits.IntProg = Coeff.IntProg;
    NewRegs.Ctrl.Bits.Sdiv = Coeff.Sdiv;
    NewRegs.Ctrl.Bits.Sout = Coeff.Sout;
    // Needed for a PLL that an earlier request for 0 switched off.
    NewRegs.Ctrl.Bits.PowerDown = 0;
    NewRegs.Ctrl.Bits.ForcePllLock = 1;
    NewRegs.Postscaler.Bits.IntDivValue = d;

    // Integer-mode output, and the part of the multiplier it misses in
    // units of 2^-32 (negative when the integer multiplier is too high).
    const UINT32 x = e * (Coeff.Sout + 1u);
    const INT32 v = RoundToI32((double)c * (double)(Coeff.IntProg + 1u) * (double)(Coeff.Sdiv + 1u) / (double)x);
    INT32 Fraction = 0;
    if (Frequency != (UINT32)v) {
        const INT32 Error = (INT32)(Frequency - (UINT32)v);
        const UINT32 Den = (Coeff.Sdiv + 1u) * c;
        // For 148.5 MHz from 24 MHz, v is 148800000 and the error -300000. With x = 5 that is
        // -0.0625 of a multiplier step, so 31 becomes the exact 30.9375.
        Fraction = DoubleToI32((double)x * (double)Error / (double)Den * TwoPow32);
    }
    NewRegs.Fraction = (UINT32)Fraction;

    NewRegs.Ctrl2.Data = (PllIdx == TOVU_PLL_HDMI || PllIdx == TOVU_PLL_VOUT_LCD) ? PllCtrl2Hdmi : PllCtrl2Other;

    // The mode comes from the registers as TovuRTSL_PllInit left them; this function does not
    // change it.
    if (OldRegs.Ctrl.Bits.FractionalMode) {
        NewRegs.Ctrl3.Data = PllCtrl3Fractional;
    } else {
        // An IDSP request for 490 MHz from 24 MHz first gets multiplier 20, which gives 480 MHz
        // and a positive fraction, and is then raised to 21, so 504 MHz.
        NewRegs.Ctrl3.Data = PllCtrl3Integer;
        // these two integer-mode PLLs round their multiplier up, not to nearest
        if ((PllIdx == TOVU_PLL_IDSP || PllIdx == TOVU_PLL_CORE) && Fraction > 0)
            NewRegs.Ctrl.Bits.IntProg = (NewRegs.Ctrl.Bits.IntProg + 1u) & 0x7Fu;
    }

    // PllOutClkFreq is not updated here. The caller has to run the PLL's getter afterwards, as the
    // clock setters above do.
    TovuCSL_PllSetRegsVal(PllIdx, &OldRegs, &NewRegs);
    return 0;
}
