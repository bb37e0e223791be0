// RTC block: the pad pull registers of the GPIO groups live here.
#include "TovuCSL_RTC.h"

TOVU_RTC_REG_s *_pTovuRTC_Reg = reinterpret_cast<TOVU_RTC_REG_s *>(TOVU_RTC_REG_BASE);

// Processor cycles per millisecond, for the driver's delays; not read
// outside this driver.
UINT32 RtcDelayMS;

extern "C" void TovuCSL_RtcSetDelayTime(UINT32 Frequency)
{
    RtcDelayMS = Frequency / 1000u;
}
