// Board configuration of the Tamsel camera board.
#ifndef TOVU_BSP_H
#define TOVU_BSP_H

#include "TovuDataType.h"
#include "TovuRTSL_GPIO.h"

extern "C" {

// Pin configuration of the four GPIO groups, applied once by main.
extern TOVU_GPIO_PIN_GROUP_CONFIG_s GpioPinGrpConfig;
}

#endif
