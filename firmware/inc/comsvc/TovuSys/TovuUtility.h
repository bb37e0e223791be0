// Shared utilities.
#ifndef TOVU_UTILITY_H
#define TOVU_UTILITY_H

#include "TovuDataType.h"

extern "C" {

// CRC-32 of ISO-HDLC (reflected polynomial 0xEDB88320, register preset and
// final complement all ones) over Size bytes; 0 for an empty range, which is
// then not read.
UINT32 TovuUtility_Crc32(const void *pBuf, UINT32 Size);
}

#endif
