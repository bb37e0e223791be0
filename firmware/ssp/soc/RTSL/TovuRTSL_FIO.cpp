// Flash I/O layer: the DMA set-ups of a page transfer, the latches and
// decoders of its completion, the bring-up of the flash controllers, and the
// bounce buffer between caller buffers and the flash DMA.
#include <string.h>

#include "TovuCSL_DMA.h"
#include "TovuCSL_FIO.h"
#include "TovuMemcpy.h"
#include "TovuRTSL_Cache.h"
#include "TovuRTSL_FIO.h"
#include "TovuRTSL_MMU.h"
#include "TovuReg_RCT.h"

#define FIO_HALT()                         \
    for (;;) {                             \
        __asm__ volatile("" ::: "memory"); \
    }

// Not cleared at start-up: nothing reads a byte of it that the same transfer
// has not written first. Main part at offset 0 (one block of main data),
// spare part from 0x20000.
__attribute__((section(".bss.noinit"), aligned(512))) static UINT8 g_FioBuf[TOVU_FIO_BUF_SIZE];

extern "C" {
TOVU_RTSL_FIO_CTRL_s g_TovuRTSL_FioCtrl;
}

// The two descriptors of a split transfer and the report words the engine
// writes for them; each on a cache line of its own.
__attribute__((aligned(32))) static TOVU_DMA_DESC_s g_MainDmaReq;
__attribute__((aligned(32))) static TOVU_DMA_DESC_s g_SpareDmaReq;
__attribute__((aligned(32))) static UINT32 g_MainDmaRpt;
__attribute__((aligned(32))) static UINT32 g_SpareDmaRpt;

static inline UINT32 FioPhys(const void *p)
{
    return TovuRTSL_MmuVirtToPhys(reinterpret_cast<UINT32>(p));
}

template <typename T> static inline T *FioPhysPtr(const void *p)
{
    return reinterpret_cast<T *>(FioPhys(p));
}

// Main descriptor control words: 512-byte bus blocks, stop and interrupt on
// error, interrupt when done, end of chain; a read writes memory with 4-byte
// bus transfers, a program reads memory with 8-byte ones.
static UINT32 FioMainDescCtrl(bool Program)
{
    TOVU_DMA_DESC_CTRL_s Ctrl;
    Ctrl.Data = 0;
    Ctrl.Bits.StopOnError = 1;
    Ctrl.Bits.IrqOnError = 1;
    Ctrl.Bits.IrqOnDone = 1;
    Ctrl.Bits.BusBlockSize = TOVU_DMA_BUS_BLOCK_512BYTE;
    Ctrl.Bits.BusDataSize = Program ? TOVU_DMA_BUS_DATA_8BYTE : TOVU_DMA_BUS_DATA_4BYTE;
    Ctrl.Bits.NoBusAddrInc = 1;
    Ctrl.Bits.ReadMem = Program ? 1 : 0;
    Ctrl.Bits.WriteMem = Program ? 0 : 1;
    Ctrl.Bits.EndOfChain = 1;
    return Ctrl.Data;
}

static void FioFillDesc(TOVU_DMA_DESC_s *pDesc, UINT32 Src, UINT32 Dest, UINT32 *pRpt, UINT32 Size, UINT32 Ctrl)
{
    pDesc->pSrcAddr = reinterpret_cast<UINT8 *>(Src);
    pDesc->pDestAddr = reinterpret_cast<UINT8 *>(Dest);
    pDesc->pNextDesc = NULL;
    pDesc->pStatus = FioPhysPtr<UINT32>(pRpt);
    pDesc->DataSize = Size;
    pDesc->Ctrl.Data = Ctrl;
}

// Cleans both descriptors and points the engine at them.
static void FioStartDescriptors(void)
{
    TovuRTSL_CacheCleanDataCacheRange(&g_MainDmaReq, sizeof(g_MainDmaReq));
    TovuRTSL_CacheCleanDataCacheRange(&g_SpareDmaReq, sizeof(g_SpareDmaReq));
    TovuCSL_FDmaDescReqDsm(FioPhysPtr<TOVU_DMA_DESC_s>(&g_MainDmaReq), FioPhysPtr<TOVU_DMA_DESC_s>(&g_SpareDmaReq));
}

extern "C" void TovuRTSL_FioDmaSetupDev2MemDsm(TOVU_FLASH_TX_s *pFlashTx)
{
    UINT32 MainLen = pFlashTx->Arg.MainLen;
    UINT32 SpareLen = pFlashTx->Arg.SpareLen;
    TOVU_NAND_DEV_s *pDev = pFlashTx->Arg.pNandDev;
    if (MainLen == 0 && SpareLen == 0)
        FIO_HALT();

    // whole pages move on both sides; the side nobody wants goes to scratch
    UINT8 *pMainDst;
    UINT8 *pSpareDst;
    if (MainLen == 0) {
        UINT32 Pages = SpareLen / pDev->DevLogicInfo.SpareSize;
        MainLen = Pages * pDev->DevLogicInfo.MainSize;
        pMainDst = g_FioBuf + TOVU_FIO_BUF_MAIN_OFFSET;
        pSpareDst = pFlashTx->Arg.pSpare;
    } else if (SpareLen == 0) {
        UINT32 Pages = MainLen / pDev->DevLogicInfo.MainSize;
        SpareLen = Pages * pDev->DevLogicInfo.SpareSize;
        pMainDst = pFlashTx->Arg.pMain;
        pSpareDst = g_FioBuf + TOVU_FIO_BUF_SPARE_OFFSET;
    } else {
        pMainDst = pFlashTx->Arg.pMain;
        pSpareDst = pFlashTx->Arg.pSpare;
    }

    TovuRTSL_CacheFlushDataCacheRange(pMainDst, MainLen);
    TovuRTSL_CacheFlushDataCacheRange(pSpareDst, SpareLen);

    UINT32 Fifo = TovuRTSL_MmuVirtToPhys(TovuCSL_FDmaGetFiFoBase());
    FioFillDesc(&g_MainDmaReq, Fifo, FioPhys(pMainDst), &g_MainDmaRpt, MainLen, FioMainDescCtrl(false));
    FioFillDesc(&g_SpareDmaReq, Fifo, FioPhys(pSpareDst), &g_SpareDmaRpt, SpareLen, 0);
    FioStartDescriptors();

    TovuCSL_FioDmaDsmSetup(0, pFlashTx->Arg.Addr, MainLen, SpareLen);
}

extern "C" void TovuRTSL_FioDmaSetupMem2DevDsm(TOVU_FLASH_TX_s *pFlashTx)
{
    UINT32 MainLen = pFlashTx->Arg.MainLen;
    UINT32 SpareLen = pFlashTx->Arg.SpareLen;
    TOVU_NAND_DEV_s *pDev = pFlashTx->Arg.pNandDev;
    if (MainLen == 0 && SpareLen == 0)
        FIO_HALT();

    // whole pages move on both sides; the side nobody gave is sent as 0xFF,
    // which leaves the flash as it is
    UINT8 *pMainSrc;
    UINT8 *pSpareSrc;
    if (MainLen == 0) {
        UINT32 Pages = SpareLen / pDev->DevLogicInfo.SpareSize;
        MainLen = Pages * pDev->DevLogicInfo.MainSize;
        memset(g_FioBuf + TOVU_FIO_BUF_MAIN_OFFSET, 0xFF, MainLen);
        pMainSrc = g_FioBuf + TOVU_FIO_BUF_MAIN_OFFSET;
        pSpareSrc = pFlashTx->Arg.pSpare;
    } else if (SpareLen == 0) {
        UINT32 Pages = MainLen / pDev->DevLogicInfo.MainSize;
        SpareLen = Pages * pDev->DevLogicInfo.SpareSize;
        memset(g_FioBuf + TOVU_FIO_BUF_SPARE_OFFSET, 0xFF, SpareLen);
        pSpareSrc = g_FioBuf + TOVU_FIO_BUF_SPARE_OFFSET;
        pMainSrc = pFlashTx->Arg.pMain;
    } else {
        pMainSrc = pFlashTx->Arg.pMain;
        pSpareSrc = pFlashTx->Arg.pSpare;
    }

    TovuRTSL_CacheCleanDataCacheRange(pMainSrc, MainLen);
    TovuRTSL_CacheCleanDataCacheRange(pSpareSrc, SpareLen);

    UINT32 Fifo = TovuRTSL_MmuVirtToPhys(TovuCSL_FDmaGetFiFoBase());
    FioFillDesc(&g_MainDmaReq, FioPhys(pMainSrc), Fifo, &g_MainDmaRpt, MainLen, FioMainDescCtrl(true));
    FioFillDesc(&g_SpareDmaReq, FioPhys(pSpareSrc), Fifo, &g_SpareDmaRpt, SpareLen, 0);
    FioStartDescriptors();

    TovuCSL_FioDmaDsmSetup(1, pFlashTx->Arg.Addr, MainLen, SpareLen);
}

// Single-buffer transfers: one side only, no descriptors. Only a description
// that keeps EccBits at 1 would use them.
static UINT32 FioSingleSide(const TOVU_FLASH_TX_s *pFlashTx, UINT8 **ppBuf)
{
    UINT32 Len;
    if (pFlashTx->Arg.MainLen != 0) {
        *ppBuf = pFlashTx->Arg.pMain;
        Len = pFlashTx->Arg.MainLen;
    } else {
        *ppBuf = pFlashTx->Arg.pSpare;
        Len = pFlashTx->Arg.SpareLen;
    }
    if (Len == 0)
        FIO_HALT();
    return Len;
}

extern "C" void TovuRTSL_FioDmaSetupDev2Mem(TOVU_FLASH_TX_s *pFlashTx)
{
    UINT8 *pBuf;
    UINT32 Len = FioSingleSide(pFlashTx, &pBuf);
    TovuRTSL_CacheFlushDataCacheRange(pBuf, Len);
    TovuCSL_FioDmaSetup(0, pFlashTx->Arg.Addr, Len);
}

extern "C" void TovuRTSL_FioDmaSetupMem2Dev(TOVU_FLASH_TX_s *pFlashTx)
{
    UINT8 *pBuf;
    UINT32 Len = FioSingleSide(pFlashTx, &pBuf);
    TovuRTSL_CacheCleanDataCacheRange(pBuf, Len);
    TovuCSL_FioDmaSetup(1, pFlashTx->Arg.Addr, Len);
}

// ---------------------------------------------------------------------------
// Completion

extern "C" void TovuRTSL_FioWaitCmdInt(void)
{
    g_TovuRTSL_FioCtrl.FlashTx.EccRpt = pTovuFIO_Reg->EccRpt.Data;
    pTovuFIO_Reg->EccRpt.Data = 0;
}

extern "C" void TovuRTSL_FioWaitDmaInt(void)
{
    g_TovuRTSL_FioCtrl.FlashTx.FioDmaStatus = pTovuFIO_Reg->DmaStatus.Data;
    pTovuFIO_Reg->DmaStatus.Data = 0;
}

extern "C" int TovuRTSL_FioDmaParseStatus(void)
{
    TOVU_FIO_DMA_STATUS_REG_u Status;
    Status.Data = g_TovuRTSL_FioCtrl.FlashTx.FioDmaStatus;
    return TovuCSL_FioDmaParseStatus(&Status);
}

extern "C" int TovuRTSL_FioParseEccRpt(TOVU_NAND_DEV_s *pDev, UINT8 *pSpare, UINT32 Pages)
{
    TOVU_FIO_ECC_REPORT_REG_u Rpt;
    Rpt.Data = g_TovuRTSL_FioCtrl.FlashTx.EccRpt;
    int Result = TovuCSL_FioParseEccRpt(&Rpt);
    if (Result != -2)
        return 0; // clean or corrected

    // Uncorrectable: an erased page has no valid parity, so its report says
    // uncorrectable. A 0xFF in byte 6 of any sector's spare chunk marks the
    // transfer's pages as erased.
    UINT32 Chunks = Pages * pDev->DevLogicInfo.SectorsPerPage;
    if (Chunks == 0)
        return 0;
    for (UINT32 i = 0; i < Chunks; i++) {
        if (pSpare[i * sizeof(NAND_SPARE_LAYOUT_LARGE_s) + offsetof(NAND_SPARE_LAYOUT_LARGE_s, Rsv2)] == 0xFF)
            return 0;
    }
    return -2;
}

// ---------------------------------------------------------------------------
// Bring-up

// 0x20000 passes over a counter in memory.
static void FioResetDelay(void)
{
    volatile UINT32 Count = 0x1FFFF;
    for (;;) {
        UINT32 Value = Count;
        Count = Value - 1u;
        if (Value == 0u)
            break;
    }
}

extern "C" void TovuRTSL_FioResetAll(void)
{
    TOVU_PLL_SOFT_RESET1_REG_u Reset;
    Reset.Data = 0;
    Reset.Bits.FlashReset = 1;
    Reset.Bits.CfReset = 1;
    Reset.Bits.FioReset1 = 1;
    pTovuRCT_Reg->SoftReset1.Data = Reset.Data;
    FioResetDelay();
    pTovuRCT_Reg->SoftReset1.Data = 0;
    FioResetDelay();
}

extern "C" void TovuRTSL_FioExitRandomMode(void)
{
    TOVU_FIO_CTRL_REG_u FioCtrl;
    FioCtrl.Data = pTovuFIO_Reg->FioCtrl.Data;
    FioCtrl.Bits.RandomReadMode = 0;
    pTovuFIO_Reg->FioCtrl.Data = FioCtrl.Data;
}

// ---------------------------------------------------------------------------
// Bounce buffer

extern "C" void *TovuRTSL_FioGetBuf(void)
{
    return g_FioBuf;
}

// Out of the bounce buffer (pSrc) into a caller buffer of any alignment:
// whole 32-byte blocks with the widest access pDst allows.
extern "C" void TovuRTSL_FioMemcpyFromAlign(void *pDst, void *pSrc, UINT32 Len)
{
    if (Len == 0)
        return;
    UINT32 Dst = reinterpret_cast<UINT32>(pDst);
    if ((Len & 31u) != 0)
        memcpy(pDst, pSrc, Len);
    else if ((Dst & 7u) == 4u)
        TovuMemcpy_32to32(static_cast<UINT32 *>(pDst), static_cast<UINT32 *>(pSrc), Len);
    else if ((Dst & 3u) == 2u)
        TovuMemcpy_32to16(static_cast<UINT32 *>(pSrc), static_cast<UINT16 *>(pDst), Len);
    else
        TovuMemcpy_32to8(static_cast<UINT32 *>(pSrc), static_cast<UINT8 *>(pDst), Len);
}

// Into the bounce buffer (pDst) from a caller buffer of any alignment.
extern "C" void TovuRTSL_FioMemcpyToAlign(void *pDst, void *pSrc, UINT32 Len)
{
    if (Len == 0)
        return;
    UINT32 Src = reinterpret_cast<UINT32>(pSrc);
    if ((Len & 31u) != 0)
        memcpy(pDst, pSrc, Len);
    else if ((Src & 7u) == 4u)
        TovuMemcpy_32to32(static_cast<UINT32 *>(pDst), static_cast<UINT32 *>(pSrc), Len);
    else if ((Src & 3u) == 2u)
        TovuMemcpy_16to32(static_cast<UINT32 *>(pDst), static_cast<UINT16 *>(pSrc), Len);
    else
        TovuMemcpy_8to32(static_cast<UINT32 *>(pDst), static_cast<UINT8 *>(pSrc), Len);
}
