// Register operations of the flash I/O controller: its side of the flash
// DMA, and the decoding of its status and ECC report words.
#ifndef TOVU_CSL_FIO_H
#define TOVU_CSL_FIO_H

#include "TovuDataType.h"
#include "TovuReg_FIO.h"

extern "C" {

void TovuCSL_FioDmaDsmSetup(UINT32 ReadMem, UINT32 Addr, UINT32 MainLen, UINT32 SpareLen);
void TovuCSL_FioDmaSetup(UINT32 ReadMem, UINT32 Addr, UINT32 Len);
int TovuCSL_FioDmaParseStatus(TOVU_FIO_DMA_STATUS_REG_u *pFioDmaStatus);
int TovuCSL_FioParseEccRpt(TOVU_FIO_ECC_REPORT_REG_u *pEccRpt);

}

#endif
