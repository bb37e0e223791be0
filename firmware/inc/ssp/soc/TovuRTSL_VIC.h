// Interrupt controllers: handler table, hooking and enabling of lines.
#ifndef TOVU_RTSL_VIC_H
#define TOVU_RTSL_VIC_H

#include "TovuDataType.h"
#include "TovuVIC_Def.h"

extern "C" {

extern TOVU_VIC_ISR_f TovuVIC_IsrTable[TOVU_NUM_VIC_INTERRUPT];

// Hooks a handler on a line once; 0, or -1 for a null handler, a line above
// 95 or a line already hooked.
int TovuRTSL_VicIsrHook(TOVU_VIC_INT_ID_e IntID, UINT32 Priority, TOVU_VIC_INT_CONFIG_e IntConfig,
                        TOVU_VIC_ISR_f IsrEntry);

// 0, or -1 for a line above 95.
int TovuRTSL_VicIntEnable(TOVU_VIC_INT_ID_e IntID);
}

#endif
