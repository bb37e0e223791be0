// Board configuration of the Tamsel camera board.
#ifndef TOVU_BSP_H
#define TOVU_BSP_H

#include "TovuDataType.h"
#include "TovuPartition_Def.h"
#include "TovuRTSL_GPIO.h"

extern "C" {

// Pin configuration of the four GPIO groups, applied once by main.
extern TOVU_GPIO_PIN_GROUP_CONFIG_s GpioPinGrpConfig;

// Size in bytes of each NAND partition, by partition ID; 0 gives a partition
// no blocks. The block counts follow from the device's block size.
extern const INT32 TovuFW_PartitionSize[TOVU_NUM_FW_PARTITION];
}

#endif
