// Register operations of the I2S block.
#include "TovuCSL_I2S.h"

TOVU_I2S_REG_s *pTovuI2S_Reg[1] = {reinterpret_cast<TOVU_I2S_REG_s *>(TOVU_I2S_REG_BASE)};

// Hands the DMA request lines to the flash DMA: FdmaBurst, then DmaBootSel
// cleared, each by its own read-modify-write.
extern "C" void TovuCSL_I2sEnableFdma(TOVU_I2S_REG_s *pI2sReg)
{
    TOVU_I2S_24BITMUX_MODE_REG_u Mode;
    Mode.Data = pI2sReg->BitmuxMode24.Data;
    Mode.Bits.FdmaBurst = 0;
    pI2sReg->BitmuxMode24.Data = Mode.Data;

    Mode.Data = pI2sReg->BitmuxMode24.Data;
    Mode.Bits.DmaBootSel = 0;
    pI2sReg->BitmuxMode24.Data = Mode.Data;
}
