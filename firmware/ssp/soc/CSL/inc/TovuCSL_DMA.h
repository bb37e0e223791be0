// Register operations of the flash DMA engine.
#ifndef TOVU_CSL_DMA_H
#define TOVU_CSL_DMA_H

#include "TovuDataType.h"
#include "TovuReg_DMA.h"

extern "C" {

UINT32 TovuCSL_FDmaGetFiFoBase(void);
void TovuCSL_FDmaDescReqDsm(TOVU_DMA_DESC_s *pMainDmaReq, TOVU_DMA_DESC_s *pSpareDmaReq);

}

#endif
