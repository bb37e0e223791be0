// Register-level pin multiplexer operations.
#ifndef TOVU_CSL_GPIO_H
#define TOVU_CSL_GPIO_H

#include "TovuDataType.h"
#include "TovuReg_GPIO.h"
#include "TovuReg_IOMUX.h"

extern "C" {

// Sets the function of one pin (AltFunc bits 2-0) and latches it. Returns 0.
int TovuCSL_GpioEnableAltFunc(UINT32 PinGroup, UINT32 BitPos, UINT32 AltFunc);

// Writes the three function planes of a group and latches them. Returns 0.
int TovuCSL_GpioSetPinGrpFunc(UINT32 PinGroup, UINT32 *pPinFuncs);
}

#endif
