// Register-level interrupt controller access. Line n is local line n % 32
// of controller n / 32.
#include "TovuCSL_VIC.h"

// Sets the priority and trigger type of single interrupt lines on three interrupt controllers.
// Both functions split the interrupt number into a controller index and a local line, then write
// that controller's registers through this table, so the number must stay below 96.
TOVU_VIC_REG_s *_pTovuVIC_Reg[3] = {
    reinterpret_cast<TOVU_VIC_REG_s *>(TOVU_VIC0_REG_BASE),
    reinterpret_cast<TOVU_VIC_REG_s *>(TOVU_VIC1_REG_BASE),
    reinterpret_cast<TOVU_VIC_REG_s *>(TOVU_VIC2_REG_BASE),
};

extern "C" int TovuCSL_VicIntSetPriority(TOVU_VIC_INT_ID_e IntID, UINT32 Priority)
{
    TOVU_VIC_REG_s *pVic = _pTovuVIC_Reg[(UINT32)IntID / 32u];
    const UINT32 Line = (UINT32)IntID % 32u;
    const UINT32 Word = Line / 6u;
    const UINT32 Shift = 5u * (Line % 6u);

    // Six 5-bit priorities per word; the new one is shifted in unmasked.
    pVic->VicIntPriority[Word] = (pVic->VicIntPriority[Word] & ~(0x1Fu << Shift)) | (Priority << Shift);
    // The pulse comes after the priority write, so the new value is already in place when it
    // happens.
    pVic->VicIntRePrioritizeEn.Bits.IntRePrioitize = 1;
    pVic->VicIntRePrioritizeEn.Bits.IntRePrioitize = 0;
    return 0;
}

extern "C" int TovuCSL_VicIntConfig(TOVU_VIC_INT_ID_e IntID, TOVU_VIC_INT_CONFIG_e IntConfig)
{
    TOVU_VIC_REG_s *pVic = _pTovuVIC_Reg[(UINT32)IntID / 32u];
    const UINT32 Line = (UINT32)IntID % 32u;

    switch (IntConfig) {
    case TOVU_VIC_INT_HIGH_LEVEL_TRIGGER:
        // These registers take a line number, not a bit mask, so other lines need no
        // read-modify-write.
        pVic->VicIntSenseInt.Data = Line;
        pVic->VicIntEvtInt.Data = Line;
        break;
    case TOVU_VIC_INT_LOW_LEVEL_TRIGGER:
        pVic->VicIntSenseInt.Data = Line;
        pVic->VicIntEvtClrInt.Data = Line;
        break;
    case TOVU_VIC_INT_RISING_EDGE_TRIGGER:
        pVic->VicIntSenseClrInt.Data = Line;
        pVic->VicIntBothEdgeClrInt.Data = Line;
        pVic->VicIntEvtInt.Data = Line;
        break;
    case TOVU_VIC_INT_FALLING_EDGE_TRIGGER:
        pVic->VicIntSenseClrInt.Data = Line;
        pVic->VicIntBothEdgeClrInt.Data = Line;
        pVic->VicIntEvtClrInt.Data = Line;
        break;
    case TOVU_VIC_INT_BOTH_EDGE_TRIGGER:
        pVic->VicIntSenseClrInt.Data = Line;
        // The event register is not written here and keeps its earlier setting.
        pVic->VicIntBothEdgeInt.Data = Line;
        break;
    default:
        break;
    }
    return 0;
}
