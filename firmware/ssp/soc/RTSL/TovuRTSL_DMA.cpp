// Flash DMA completion: wait for the end of a transfer, keep the status of
// both channels and decode it.
#include "TovuRTSL_DMA.h"
#include "TovuReg_DMA.h"

extern "C" {
TOVU_RTSL_DMA_CTRL_s TovuRTSL_DmaCtrl;
}

// Channel0 drops again once both status registers are written with 0, so
// the next wait waits for the next transfer.
extern "C" void TovuRTSL_FDmaWaitInt(void)
{
    TOVU_DMA_IRQ_STATUS_REG_u Irq;
    do {
        Irq.Data = _pTovuFDMA_Reg->IrqStatus.Data;
    } while (Irq.Bits.Channel0 == 0);

    TOVU_DMA_CHAN_s *pChan = &TovuRTSL_DmaCtrl.DmaChan[TOVU_DMA_CHANNEL_FDMA];
    pChan->Status = _pTovuFDMA_Reg->Main.Status.Data;
    _pTovuFDMA_Reg->Main.Status.Data = 0;
    pChan->SpareStatus = _pTovuFDMA_Reg->Spare.Status.Data;
    _pTovuFDMA_Reg->Spare.Status.Data = 0;
}

extern "C" int TovuRTSL_FDmaParseStatus(void)
{
    const TOVU_DMA_CHAN_s *pChan = &TovuRTSL_DmaCtrl.DmaChan[TOVU_DMA_CHANNEL_FDMA];
    if (pChan->Status & TOVU_DMA_STATUS_ERROR_MASK)
        return -1;
    if (pChan->SpareStatus & TOVU_DMA_STATUS_ERROR_MASK)
        return -1;
    return 0;
}
