// The programming run.
#include "TovuDataType.h"
#include "TovuFWPROG.h"
#include "TovuNAND_AFND2G08U3.h"
#include "TovuNonOS_NAND.h"
#include "TovuNonOS_UART.h"
#include "TovuRTSL_Cache.h"
#include "TovuRTSL_FIO.h"
#include "TovuRTSL_GPIO.h"
#include "TovuRTSL_I2S.h"
#include "TovuRTSL_MMU.h"
#include "TovuRTSL_PLL.h"
#include "bsp.h"

// Where each image of the set lies: copies of the address table words,
// taken by main before the first image is handled.
constinit UINT32 BstImageBegin = 0, BstImageEnd = 0;
constinit UINT32 BldImageBegin = 0, BldImageEnd = 0;
constinit UINT32 PbaImageBegin = 0, PbaImageEnd = 0;
constinit UINT32 SysImageBegin = 0, SysImageEnd = 0;
constinit UINT32 DspImageBegin = 0, DspImageEnd = 0;
constinit UINT32 RomImageBegin = 0, RomImageEnd = 0;
constinit UINT32 LnxImageBegin = 0, LnxImageEnd = 0;
constinit UINT32 DtbImageBegin = 0, DtbImageEnd = 0;
constinit UINT32 RfsImageBegin = 0, RfsImageEnd = 0;

// No user memory map: DMA addresses translate through the fixed windows only.
constinit TOVU_MMU_USER_CTRL_s TovuMmuUserCtrl;

#define SKARNEL_RULE "----------------------------------------------------------------"
#define SKARNEL_LOGO                                                      \
    "\r\n" SKARNEL_RULE "\r\n"                                            \
    " NAND Flash Programming Utility\r\n"                                \
    " Copyright (c) 2026 Tamsel Imaging Systems. All rights reserved.\r\n" \
    SKARNEL_RULE "\r\n"
static_assert(sizeof(SKARNEL_RULE) - 1 == 64, "banner rule of 64 hyphens");

extern "C" int main(void);
extern "C" void stop(void);

extern "C" int main(void)
{
    // whatever the loader left in the data caches is discarded, not written back
    TovuRTSL_CacheInvalidateEntireDataCache();

    // clocks first: the NAND timing is derived from the core PLL's output
    TovuRTSL_PllInit(24000000, nullptr);
    TovuRTSL_PllSetCoreClk(216000000);
    TovuRTSL_PllSetIdspClk(264000000);
    TovuRTSL_PllSetCortexClk(504000000);

    TovuRTSL_GpioInit(&GpioPinGrpConfig);
    // flash DMA routing, controller resets, random-read mode off: before
    // the console and before any NAND operation
    TovuRTSL_I2sEnableFdma();
    TovuRTSL_FioResetAll();
    TovuRTSL_FioExitRandomMode();
    TovuNonOS_UartInit();

    // ESC [ 4 l: the terminal leaves insert mode
    TovuNonOS_UartPrintf("\x1b[4l");
    TovuNonOS_UartPrintf("\r\n");
    TovuNonOS_UartPrintf(SKARNEL_LOGO);

    // device, bad-block table and partition layouts; the run goes on whatever
    // it answers
    (void)TovuNonOS_NandInit(&TovuNAND_DevInfo);

    TovuNonOS_UartPrintf("\r\n\t- Re-enter USB Download Mode to Verify (addr 0x0) -\r\n");

    // end of the run: a plain jump to address 0, in ARM state
    asm volatile("mov r0, #0\n\tbx r0" ::: "r0", "memory");
    stop();
    return 0;
}
