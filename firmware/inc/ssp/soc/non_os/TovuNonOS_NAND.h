// NAND flash manager: block and page operations with bad-block marking, the
// image writer, the partition table and meta record on flash, and the NAND
// start-up with the media partition layout.
#ifndef TOVU_NONOS_NAND_H
#define TOVU_NONOS_NAND_H

#include "TovuDataType.h"

// ==== page I/O and bad-block marking ====

#include "TovuRTSL_NAND.h"

// Codes of the NAND flash manager (callers test for a negative value only):
// 0 success; -1 ECC or DMA error, failed marking; -3 the device reported a
// failed erase or program; -6 the device was not ready or write-protected.

extern "C" {

// Erase one block. 0, -3 or -6.
int TovuNonOS_NandErase(UINT32 Block);
// Read Pages pages from StartPage of Block in the transfer area Area
// (NAND_AREA_*). A side of length 0 may be null. 0 or -1.
int TovuNonOS_NandRead(UINT32 Block, UINT32 StartPage, UINT32 Pages, UINT8 *pMain, UINT8 *pSpare, UINT32 Area);
// Program Pages pages from StartPage of Block; a block the ECC report or the
// device status condemns is marked late bad. 0, -1, -3 or -6.
int TovuNonOS_NandProgram(UINT32 Block, UINT32 StartPage, UINT32 Pages, UINT8 *pMain, UINT8 *pSpare, UINT32 Area);
// Print a bad block by its bad-block answer (1 initial, 2 late).
void TovuNonOS_NandOutputBadBlock(UINT32 Block, int Type);
// Read the device ID into pDev->ID.
void TovuNonOS_NandReadID(TOVU_NAND_DEV_s *pDev);
// Device reset, completion awaited.
void TovuNonOS_NandReset(void);

}

// ==== image writer ====

// ==== partition table and meta record ====

// ==== start-up and media partition layout ====

extern "C" {

// Start-up of the NAND flash manager: device reset and ID, the description
// attached, the bad-block table established, the firmware and media
// partition layouts computed. -1 when the device set-up fails, else 0.
int TovuNonOS_NandInit(const TOVU_NAND_DEV_INFO_s *pNandDevInfo);

}

#endif
