// Register-level interrupt controller operations on one line.
#ifndef TOVU_CSL_VIC_H
#define TOVU_CSL_VIC_H

#include "TovuDataType.h"
#include "TovuVIC_Def.h"
#include "TovuReg_VIC.h"

extern "C" {

// Priority 0-31 (not masked: the caller keeps it in range). Returns 0.
int TovuCSL_VicIntSetPriority(TOVU_VIC_INT_ID_e IntID, UINT32 Priority);

// Trigger type of the line. Returns 0.
int TovuCSL_VicIntConfig(TOVU_VIC_INT_ID_e IntID, TOVU_VIC_INT_CONFIG_e IntConfig);
}

#endif
