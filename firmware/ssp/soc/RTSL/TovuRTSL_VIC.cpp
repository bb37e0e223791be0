// Interrupt handler table and line set-up. Nothing in this program takes an
// interrupt; the table is filled so that the lines are ready if one were.
#include "TovuRTSL_VIC.h"
#include "TovuCSL_VIC.h"

TOVU_VIC_ISR_f TovuVIC_IsrTable[TOVU_NUM_VIC_INTERRUPT];

extern "C" int TovuRTSL_VicIsrHook(TOVU_VIC_INT_ID_e IntID, UINT32 Priority, TOVU_VIC_INT_CONFIG_e IntConfig,
                                   TOVU_VIC_ISR_f IsrEntry)
{
    if (IsrEntry == nullptr || (UINT32)IntID >= TOVU_NUM_VIC_INTERRUPT)
        return -1;
    if (TovuVIC_IsrTable[IntID] != nullptr)
        return -1; // a line is hooked once

    TovuCSL_VicIntSetPriority(IntID, Priority);
    TovuCSL_VicIntConfig(IntID, IntConfig);
    TovuVIC_IsrTable[IntID] = IsrEntry;
    return 0;
}

extern "C" int TovuRTSL_VicIntEnable(TOVU_VIC_INT_ID_e IntID)
{
    if ((UINT32)IntID >= TOVU_NUM_VIC_INTERRUPT)
        return -1;
    _pTovuVIC_Reg[(UINT32)IntID / 32u]->VicIntEnINT.Bits.IntEnInt = (UINT32)IntID % 32u;
    return 0;
}
