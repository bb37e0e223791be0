// Block copies between a word-aligned buffer (always the first argument)
// and a buffer of the access width in the name, in whole 32-byte blocks:
// Size >> 5 blocks are copied and a remainder is left untouched. The
// word-aligned side moves each block as one 8-word burst.
#ifndef TOVU_MEMCPY_H
#define TOVU_MEMCPY_H

#include "TovuDataType.h"

extern "C" {
void TovuMemcpy_8to32(UINT32 *pDst, UINT8 *pSrc, UINT32 Size);
void TovuMemcpy_16to32(UINT32 *pDst, UINT16 *pSrc, UINT32 Size);
void TovuMemcpy_32to32(UINT32 *pDst, UINT32 *pSrc, UINT32 Size);
void TovuMemcpy_32to16(UINT32 *pSrc, UINT16 *pDst, UINT32 Size);
void TovuMemcpy_32to8(UINT32 *pSrc, UINT8 *pDst, UINT32 Size);
}

#endif
