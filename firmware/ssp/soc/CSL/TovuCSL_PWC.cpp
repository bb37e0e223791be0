// Power controller driver: only its delay calibration is used here.
#include "TovuCSL_PWC.h"

// Processor cycles per millisecond, for the driver's delays; not read
// outside this driver.
UINT32 PwcDelayMS;

extern "C" void TovuCSL_PwcSetDelayTime(UINT32 Frequency)
{
    PwcDelayMS = Frequency / 1000u;
}
