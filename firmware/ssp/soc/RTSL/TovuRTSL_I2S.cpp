// I2S block as the flash path uses it: the DMA routing at bring-up.
#include "TovuCSL_I2S.h"
#include "TovuRTSL_I2S.h"

extern "C" void TovuRTSL_I2sEnableFdma(void)
{
    TovuCSL_I2sEnableFdma(pTovuI2S_Reg[0]);
}
