// Register-level PLL access through the per-PLL register address table.
#ifndef TOVU_CSL_PLL_H
#define TOVU_CSL_PLL_H

#include <stddef.h>
#include "TovuDataType.h"
#include "TovuReg_RCT.h"
#include "TovuPLL_Def.h"

// The six register images of one PLL.
typedef struct {
    TOVU_PLL_CTRL_REG_u Ctrl;
    TOVU_PLL_CTRL2_REG_u Ctrl2;
    TOVU_PLL_CTRL3_REG_u Ctrl3;
    UINT32 Fraction; // signed, units of 2^-32 of the multiplier
    TOVU_JDIV_SCALER_REG_u Prescaler;
    TOVU_JDIV_SCALER_REG_u Postscaler;
} TOVU_PLL_REGS_VAL_s;

static_assert(sizeof(TOVU_PLL_REGS_VAL_s) == 24, "PLL register snapshot");

// Columns of PllCtrlRegsAddrTable.
enum {
    TOVU_PLL_REG_CTRL = 0,
    TOVU_PLL_REG_CTRL2,
    TOVU_PLL_REG_CTRL3,
    TOVU_PLL_REG_FRACTION,
    TOVU_PLL_REG_PRESCALER,
    TOVU_PLL_REG_POSTSCALER,
    TOVU_NUM_PLL_REG
};

extern "C" {

// Absolute register addresses of each PLL; 0 for a register it lacks.
extern const UINT32 PllCtrlRegsAddrTable[TOVU_NUM_PLL][TOVU_NUM_PLL_REG];

// Reads the PLL's registers; absent registers read as 0, and both scaler
// images have WriteEnable cleared. Returns 0.
int TovuCSL_PllGetRegsVal(TOVU_PLL_IDX_e PllIdx, TOVU_PLL_REGS_VAL_s *pRegsVal);

// Writes the new images in the PLL's programming sequence; reads only
// PowerDown of the old image and changes the new one. Returns 0.
int TovuCSL_PllSetRegsVal(TOVU_PLL_IDX_e PllIdx, TOVU_PLL_REGS_VAL_s *pOldRegsVal, TOVU_PLL_REGS_VAL_s *pNewRegsVal);

// Sets PowerDown, nothing else. Returns 0.
int TovuCSL_PllPowerDown(TOVU_PLL_IDX_e PllIdx);
}

#endif
