// The board's NAND chip: 2 Gbit, 2048 + 64 bytes a page, 64 pages a block,
// 2048 blocks in two planes, 6-bit BCH.
#ifndef TOVU_NAND_AFND2G08U3_H
#define TOVU_NAND_AFND2G08U3_H

#include "TovuRTSL_NAND.h"

extern "C" {

extern const TOVU_NAND_DEV_INFO_s TovuNAND_DevInfo;

}

#endif
