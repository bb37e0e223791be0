// Flash DMA completion: the wait for the end of a transfer, the status it
// leaves and its decoding.
#ifndef TOVU_RTSL_DMA_H
#define TOVU_RTSL_DMA_H

#include <stddef.h>
#include "TovuDataType.h"

typedef enum : UINT8 {
    TOVU_DMA_CHANNEL_FDMA = 0, // the flash DMA engine
} TOVU_DMA_CHANNEL_e;

typedef struct {
    UINT32 Status;      // main channel status of the last completed transfer
    UINT32 SpareStatus; // spare channel status of the same transfer
} TOVU_DMA_CHAN_s;

typedef struct {
    TOVU_DMA_CHAN_s DmaChan[8];
} TOVU_RTSL_DMA_CTRL_s;

static_assert(sizeof(TOVU_DMA_CHAN_s) == 8 && offsetof(TOVU_DMA_CHAN_s, SpareStatus) == 4, "channel record");
static_assert(sizeof(TOVU_RTSL_DMA_CTRL_s) == 64, "saved DMA status size");

extern "C" {

extern TOVU_RTSL_DMA_CTRL_s TovuRTSL_DmaCtrl;

void TovuRTSL_FDmaWaitInt(void);
int TovuRTSL_FDmaParseStatus(void);

}

#endif
