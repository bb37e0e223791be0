// Register operations of the flash DMA engine.
#include "TovuCSL_DMA.h"

extern "C" UINT32 TovuCSL_FDmaGetFiFoBase(void)
{
    return TOVU_FDMA_FIFO_BASE;
}

// Both arguments are physical addresses of descriptors in memory. The last
// write starts the main channel from its descriptor.
extern "C" void TovuCSL_FDmaDescReqDsm(TOVU_DMA_DESC_s *pMainDmaReq, TOVU_DMA_DESC_s *pSpareDmaReq)
{
    _pTovuFDMA_Reg->Main.Status.Data = 0;
    _pTovuFDMA_Reg->Spare.Status.Data = 0;
    _pTovuFDMA_Reg->MainDesc = reinterpret_cast<UINT32>(pMainDmaReq);
    _pTovuFDMA_Reg->SpareDesc = reinterpret_cast<UINT32>(pSpareDmaReq);

    TOVU_DMA_CTRL_REG_u Ctrl;
    Ctrl.Data = 0;
    Ctrl.Bits.DescMode = 1;
    Ctrl.Bits.Enable = 1;
    _pTovuFDMA_Reg->Main.Ctrl.Data = Ctrl.Data;
}
