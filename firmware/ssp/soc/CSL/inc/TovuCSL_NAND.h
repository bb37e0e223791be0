// Register operations of the NAND controller.
#ifndef TOVU_CSL_NAND_H
#define TOVU_CSL_NAND_H

#include "TovuDataType.h"
#include "TovuReg_NAND.h"

extern "C" {

void TovuCSL_NandEnableBch(UINT32 EccBits, UINT32 SpareSize);
void TovuCSL_NandDisableBch(void);
void TovuCSL_NandWaitInt(void);
void TovuCSL_NandReset(void);
void TovuCSL_NandReadID4Cmd(void);
UINT32 TovuCSL_NandReadID4Result(void);
void TovuCSL_NandReadID5Cmd(void);
UINT32 TovuCSL_NandReadStatusResult(void);
void TovuCSL_NandErase(UINT32 DefaultNandCtrl, UINT32 AddrHi, UINT32 Addr);
void TovuCSL_NandReadNormal(UINT32 DefaultNandCtrl, UINT32 AddrHi, UINT32 Addr, UINT32 Area);
void TovuCSL_NandReadDsm(UINT32 DefaultNandCtrl, UINT32 AddrHi, UINT32 Addr);
void TovuCSL_NandProgramNormal(UINT32 DefaultNandCtrl, UINT32 AddrHi, UINT32 Addr, UINT32 Area);
void TovuCSL_NandProgramDsm(UINT32 DefaultNandCtrl, UINT32 AddrHi, UINT32 Addr);
void TovuCSL_NandSetTiming(UINT32 Timing0, UINT32 Timing1, UINT32 Timing2, UINT32 Timing3, UINT32 Timing4,
                           UINT32 Timing5);

}

#endif
