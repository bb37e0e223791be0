// RTC driver.
#ifndef TOVU_CSL_RTC_H
#define TOVU_CSL_RTC_H

#include "TovuDataType.h"
#include "TovuReg_RTC.h"

extern "C" {
// Delay calibration: the processor clock in cycles per millisecond.
void TovuCSL_RtcSetDelayTime(UINT32 Frequency);
}

#endif
