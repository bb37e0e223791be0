// I2S block as the flash path sees it: the DMA routing at bring-up.
#ifndef TOVU_RTSL_I2S_H
#define TOVU_RTSL_I2S_H

#include "TovuDataType.h"

extern "C" {

void TovuRTSL_I2sEnableFdma(void);

}

#endif
