// RTC block: the pad pull registers of the GPIO groups live here.
#include "TovuReg_RTC.h"

TOVU_RTC_REG_s *_pTovuRTC_Reg = reinterpret_cast<TOVU_RTC_REG_s *>(TOVU_RTC_REG_BASE);
