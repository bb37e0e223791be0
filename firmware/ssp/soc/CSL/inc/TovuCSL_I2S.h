// Register operations of the I2S block.
#ifndef TOVU_CSL_I2S_H
#define TOVU_CSL_I2S_H

#include "TovuDataType.h"
#include "TovuReg_I2S.h"

extern "C" {

void TovuCSL_I2sEnableFdma(TOVU_I2S_REG_s *pI2sReg);

}

#endif
