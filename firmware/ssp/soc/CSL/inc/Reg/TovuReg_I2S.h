// I2S block (0xE001A000). The flash path uses only its 24-bit mux mode
// register, whose routing bits hand the shared DMA request lines to the
// flash DMA.
#ifndef TOVU_REG_I2S_H
#define TOVU_REG_I2S_H

#include <stddef.h>
#include "TovuDataType.h"

#define TOVU_I2S_REG_BASE 0xE001A000u

typedef union {
    UINT32 Data;
    struct {
        UINT32 Multi24En : 1;  // 0
        UINT32 FdmaBurst : 1;  // 1
        UINT32 Reset_0 : 1;    // 2
        UINT32 DmaBootSel : 1; // 3
        UINT32 Reserved : 28;  // 31:4
    } Bits;
} TOVU_I2S_24BITMUX_MODE_REG_u;

typedef struct {
    volatile UINT32 Reserved[20];                         // 0x00
    volatile TOVU_I2S_24BITMUX_MODE_REG_u BitmuxMode24;  // 0x50
} TOVU_I2S_REG_s;

static_assert(sizeof(TOVU_I2S_24BITMUX_MODE_REG_u) == 4, "I2S register width");
static_assert(offsetof(TOVU_I2S_REG_s, BitmuxMode24) == 0x50, "BitmuxMode24");
static_assert(sizeof(TOVU_I2S_REG_s) == 0x54, "I2S block size");

// The block of each I2S controller (one on this chip); defined with the
// register operations (TovuCSL_I2S).
extern TOVU_I2S_REG_s *pTovuI2S_Reg[1];

#endif
