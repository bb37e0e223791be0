// Flash I/O layer: the bounce buffer between caller buffers and the flash DMA.
#include "TovuDataType.h"

// Not cleared at start-up: nothing reads a byte of it that the same transfer
// has not written first.
__attribute__((section(".bss.noinit"), aligned(512))) static UINT8 g_FioBuf[512 * 1024];

extern "C" void *TovuRTSL_FioGetBuf(void)
{
    return g_FioBuf;
}
