// Power controller driver.
#ifndef TOVU_CSL_PWC_H
#define TOVU_CSL_PWC_H

#include "TovuDataType.h"

extern "C" {
// Delay calibration: the processor clock in cycles per millisecond.
void TovuCSL_PwcSetDelayTime(UINT32 Frequency);
}

#endif
