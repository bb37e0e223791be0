// NAND flash manager: the layer between the programming steps and the NAND
// controller driver.
#include "TovuNonOS_NAND.h"

// ==== page I/O and bad-block marking ====

#include <string.h>

#include "TovuNonOS_NandBBT.h"
#include "TovuNonOS_UART.h"
#include "TovuRTSL_Cache.h"
#include "TovuRTSL_DMA.h"
#include "TovuRTSL_FIO.h"
#include "TovuRTSL_NAND.h"

// Where the bounce buffer stages each side of a page transfer.
static constexpr UINT32 NAND_BOUNCE_SPARE_OFFSET = 0x20000;

// A precondition that no normal input breaks: stop here, silently.
[[noreturn]] static void NandPageHalt(void)
{
    for (;;) {
        __asm__ volatile("" ::: "memory");
    }
}

// Set while NandMarkBlock runs: a failure detected by a page program inside
// a marking (the marker write itself, or a table write the marking started)
// is reported but starts no second marking.
constinit static int NandMarkBusy = 0;

// Block whose late-bad markers were last programmed, until an erase of it
// takes them away again: a reader of the flash takes that block for bad,
// whatever became of its table entry or of a later marking that failed.
constinit static UINT32 NandMarkedOnFlash = 0xFFFFFFFFu;

extern "C" int NandMarkersOnFlash(UINT32 Block)
{
    return NandMarkedOnFlash == Block ? 1 : 0;
}

// Device status byte after an erase or a program to a code.
static inline int NandStatusParse(UINT32 Status)
{
    if ((Status & 0x03u) != 0)
        return -3; // failed, now or in the previous cached operation
    if ((Status & 0x60u) == 0)
        return -6; // not ready
    if ((Status & 0x80u) == 0)
        return -6; // write-protected
    return 0;
}

extern "C" void TovuNonOS_NandReset(void)
{
    TovuRTSL_NandReset();
    TovuRTSL_NandWaitInt();
    TovuRTSL_FioWaitCmdInt();
}

// Byte address of StartPage of Block: the page number in 32 bits, then the
// multiplication by the page size in 64.
static inline UINT64 NandByteAddr(const TOVU_NAND_DEV_s *pDev, UINT32 Block, UINT32 StartPage)
{
    UINT32 Page = Block * pDev->DevLogicInfo.PagesPerBlock + StartPage;
    return (UINT64)Page * pDev->DevLogicInfo.MainSize;
}

// Bytes of each side that a transfer of Pages pages in Area moves.
static inline void NandAreaLens(const TOVU_NAND_DEV_s *pDev, UINT32 Pages, UINT32 Area, UINT32 *pMainLen,
                                UINT32 *pSpareLen)
{
    UINT32 Main = Pages * pDev->DevLogicInfo.MainSize;
    UINT32 Spare = Pages * pDev->DevLogicInfo.SpareSize;
    switch (Area) {
    case NAND_AREA_MAIN:
    case NAND_AREA_MAIN_ECC:
        *pMainLen = Main;
        *pSpareLen = 0;
        break;
    case NAND_AREA_SPARE:
    case NAND_AREA_SPARE_ECC:
        *pMainLen = 0;
        *pSpareLen = Spare;
        break;
    default: // NAND_AREA_MAIN_SPARE_ECC
        *pMainLen = Main;
        *pSpareLen = Spare;
        break;
    }
}

static inline bool NandDmaAligned(const void *p)
{
    return (reinterpret_cast<UINT32>(p) & 7u) == 0;
}

extern "C" int TovuNonOS_NandErase(UINT32 Block)
{
    TOVU_NAND_HOST_s *pHost = TovuRTSL_NandGetHost();
    if (pHost == nullptr)
        NandPageHalt();
    TOVU_NAND_DEV_s *pDev = &pHost->Device;

    UINT64 Addr64 = NandByteAddr(pDev, Block, 0);
    TovuRTSL_NandErase(pDev, (UINT32)(Addr64 >> 32), (UINT32)Addr64);
    TovuRTSL_NandWaitInt();
    TovuRTSL_FioWaitCmdInt();

    int Rval = NandStatusParse(TovuRTSL_NandReadStatusResult());
    if (Rval < 0) {
        TovuNonOS_NandReset();
        return Rval;
    }

    if (NandMarkedOnFlash == Block)
        NandMarkedOnFlash = 0xFFFFFFFFu; // the erase took the markers

    // a recorded block that erases cleanly is good again
    if (TovuNonOS_NandBbtIsBadBlock(Block) != 0)
        (void)TovuNonOS_NandBbtUpdate(0, Block, 0);
    return 0;
}

extern "C" int TovuNonOS_NandRead(UINT32 Block, UINT32 StartPage, UINT32 Pages, UINT8 *pMain, UINT8 *pSpare,
                                  UINT32 Area)
{
    TOVU_NAND_HOST_s *pHost = TovuRTSL_NandGetHost();
    if (pHost == nullptr || Area > NAND_AREA_MAIN_SPARE_ECC)
        NandPageHalt();
    TOVU_NAND_DEV_s *pDev = &pHost->Device;

    UINT64 Addr64 = NandByteAddr(pDev, Block, StartPage);
    UINT32 MainLen, SpareLen;
    NandAreaLens(pDev, Pages, Area, &MainLen, &SpareLen);

    UINT8 *pBuf = static_cast<UINT8 *>(TovuRTSL_FioGetBuf());
    UINT32 MainMisaligned = (MainLen != 0 && !NandDmaAligned(pMain)) ? 1u : 0u;
    UINT32 SpareMisaligned = (SpareLen != 0 && !NandDmaAligned(pSpare)) ? 1u : 0u;
    UINT8 *pMainTmp = MainMisaligned ? pBuf : pMain;
    // a read without spare bytes still lands its spare in the bounce buffer,
    // where the ECC decoding looks at it
    UINT8 *pSpareTmp = (SpareLen == 0 || SpareMisaligned) ? pBuf + NAND_BOUNCE_SPARE_OFFSET : pSpare;

    TovuRTSL_NandRead(pHost, (UINT32)(Addr64 >> 32), (UINT32)Addr64, pMainTmp, pSpareTmp, MainLen, SpareLen, Area);
    TovuRTSL_FDmaWaitInt();
    TovuRTSL_FioWaitCmdInt();
    TovuRTSL_FioWaitDmaInt();
    TovuRTSL_NandWaitInt();

    TovuRTSL_CacheInvalidateDataCacheRange(pMainTmp, MainLen);
    if (MainMisaligned) {
        TovuRTSL_FioMemcpyFromAlign(pMain, pMainTmp, MainLen);
        TovuRTSL_CacheCleanDataCacheRange(pMain, MainLen);
    }
    // A read without spare bytes still moved the pages' spares into the
    // bounce buffer, and the ECC decoding reads them there: those lines are
    // invalidated too, or the decoding could see stale cached bytes.
    UINT32 SpareDmaLen = (SpareLen != 0) ? SpareLen : Pages * pDev->DevLogicInfo.SpareSize;
    TovuRTSL_CacheInvalidateDataCacheRange(pSpareTmp, SpareDmaLen);
    if (SpareMisaligned) {
        TovuRTSL_FioMemcpyFromAlign(pSpare, pSpareTmp, SpareLen);
        TovuRTSL_CacheCleanDataCacheRange(pSpare, SpareLen);
    }

    int Rval = 0;
    if (Area >= NAND_AREA_MAIN_ECC && TovuRTSL_FioParseEccRpt(pDev, pSpareTmp, Pages) < 0) {
        TovuNonOS_UartPrintf("\r\n%s ECC error", "TovuNonOS_NandRead");
        Rval = -1;
    }
    if (TovuRTSL_FioDmaParseStatus() < 0 || TovuRTSL_FDmaParseStatus() < 0) {
        TovuNonOS_UartPrintf("\r\n%s DMA error", "TovuNonOS_NandRead");
        return -1;
    }
    return Rval;
}

// A program failure condemns the block: mark it late bad, unless a marking
// is already running (then the failing program belongs to that marking).
static void NandMarkAfterProgram(UINT32 Block)
{
    if (NandMarkBusy)
        return;
    (void)NandMarkBlock(Block);
}

extern "C" int TovuNonOS_NandProgram(UINT32 Block, UINT32 StartPage, UINT32 Pages, UINT8 *pMain, UINT8 *pSpare,
                                     UINT32 Area)
{
    TOVU_NAND_HOST_s *pHost = TovuRTSL_NandGetHost();
    if (pHost == nullptr || Area > NAND_AREA_MAIN_SPARE_ECC)
        NandPageHalt();
    TOVU_NAND_DEV_s *pDev = &pHost->Device;

    UINT64 Addr64 = NandByteAddr(pDev, Block, StartPage);
    UINT32 MainLen, SpareLen;
    NandAreaLens(pDev, Pages, Area, &MainLen, &SpareLen);

    UINT8 *pBuf = static_cast<UINT8 *>(TovuRTSL_FioGetBuf());
    UINT8 *pMainTmp = pMain;
    if (MainLen != 0 && !NandDmaAligned(pMain)) {
        pMainTmp = pBuf;
        TovuRTSL_FioMemcpyToAlign(pMainTmp, pMain, MainLen);
    }
    UINT8 *pSpareTmp = pSpare;
    if (SpareLen != 0 && !NandDmaAligned(pSpare)) {
        pSpareTmp = pBuf + NAND_BOUNCE_SPARE_OFFSET;
        TovuRTSL_FioMemcpyToAlign(pSpareTmp, pSpare, SpareLen);
    }

    TovuRTSL_NandProgram(pHost, (UINT32)(Addr64 >> 32), (UINT32)Addr64, pMainTmp, pSpareTmp, MainLen, SpareLen,
                         Area);
    TovuRTSL_NandWaitInt();
    TovuRTSL_FioWaitCmdInt();
    TovuRTSL_FioWaitDmaInt();
    TovuRTSL_FDmaWaitInt();

    // the spare the transfer sent: the caller's, or the 0xFF bytes of the
    // bounce buffer in its place
    UINT8 *pSpareSent = (SpareLen != 0) ? pSpareTmp : pBuf + NAND_BOUNCE_SPARE_OFFSET;
    if (TovuRTSL_FioParseEccRpt(pDev, pSpareSent, Pages) < 0) {
        TovuNonOS_UartPrintf("\r\n%s ECC error", "TovuNonOS_NandProgram");
        NandMarkAfterProgram(Block);
        return -1;
    }
    if (TovuRTSL_FioDmaParseStatus() < 0 || TovuRTSL_FDmaParseStatus() < 0) {
        TovuNonOS_UartPrintf("\r\n%s DMA error", "TovuNonOS_NandProgram");
        return -1;
    }
    int Rval = NandStatusParse(TovuRTSL_NandReadStatusResult());
    if (Rval < 0) {
        TovuNonOS_UartPrintf("\r\n%s failed (block %d)!", "TovuNonOS_NandProgram", Block);
        NandMarkAfterProgram(Block);
        return Rval;
    }
    return 0;
}

// Late-bad marking: 0x00 into the marker bytes of pages 2 and 3, then the
// table entry.
extern "C" int NandMarkBlock(UINT32 Block)
{
    TOVU_NAND_HOST_s *pHost = TovuRTSL_NandGetHost();
    if (pHost == nullptr)
        NandPageHalt();
    UINT32 SpareSize = pHost->Device.DevLogicInfo.SpareSize;

    // spares of pages 2 and 3 back to back, used in place by the DMA
    __attribute__((aligned(8))) UINT8 SpareBuf[256];
    memset(SpareBuf, 0xFF, sizeof(SpareBuf));
    switch (SpareSize) {
    case 64:
    case 128:
        SpareBuf[0] = 0;
        SpareBuf[SpareSize] = 0;
        break;
    case 16:
        SpareBuf[offsetof(NAND_SPARE_LAYOUT_SMALL_s, BI)] = 0;
        SpareBuf[16 + offsetof(NAND_SPARE_LAYOUT_SMALL_s, BI)] = 0;
        break;
    default:
        TovuNonOS_UartPrintf("Unknown spare size, treat this block as bad block");
        return -1;
    }

    NandMarkBusy = 1;
    int Rval = TovuNonOS_NandProgram(Block, 2, 2, nullptr, SpareBuf, NAND_AREA_SPARE);
    if (Rval < 0) {
        TovuNonOS_UartPrintf("Program failed. <block %d, page %d, pages %d>.", Block, 2, 2);
        NandMarkBusy = 0;
        return Rval;
    }
    NandMarkedOnFlash = Block;
    Rval = TovuNonOS_NandBbtUpdate(Block, 0, NAND_BBT_LATE_BAD);
    NandMarkBusy = 0;
    if (Rval < 0) {
        TovuNonOS_UartPrintf("Update BBT failed!");
        return Rval;
    }
    return (TovuNonOS_NandBbtIsBadBlock(Block) == NAND_BBT_LATE_BAD) ? 0 : -1;
}

extern "C" void TovuNonOS_NandOutputBadBlock(UINT32 Block, int Type)
{
    if (Type & 1)
        TovuNonOS_UartPrintf("\r\ninitial bad block found. <block %d>", Block);
    else if (Type & 2)
        TovuNonOS_UartPrintf("\r\nlate developed bad block found. <block %d>", Block);
    else
        TovuNonOS_UartPrintf("\r\nother bad block found. <block %d>", Block);
}

extern "C" void TovuNonOS_NandReadID(TOVU_NAND_DEV_s *pDev)
{
    TovuRTSL_NandReadIDCmd(pDev);
    TovuRTSL_NandWaitInt();
    TovuRTSL_FioWaitCmdInt();
    TovuRTSL_NandReadIDResult(pDev);
}

// ==== image writer ====

// Buffers private to this unit; other units have their own of the same
// names, so the unit's namespace keeps each symbol distinct.
namespace TovuNonOS_NAND {
// Read-back of one programmed page (MainSize bytes), used in place by the DMA.
__attribute__((aligned(32))) static UINT8 CheckBuf[16384];
// Staging buffer of the table write: zero beyond the 4096 table bytes, so the
// writer's whole pages read zeros there; also the read buffer for page sizes
// that do not divide the table.
__attribute__((aligned(32))) static UINT8 PageData[16384];
} // namespace TovuNonOS_NAND
using TovuNonOS_NAND::CheckBuf;
using TovuNonOS_NAND::PageData;

extern "C" int TovuNonOS_NandProgBlock(UINT8 *pRaw, UINT32 RawSize, UINT32 StartBlk, UINT32 NumBlks,
                                       int (*OutputProgress)(int Percentage, void *pArg), void *pArg)
{
    (void)pArg; // the callback always gets a null context
    UINT32 End = StartBlk + NumBlks;
    if (StartBlk >= End)
        return -1;

    // Taken once: every fill report divides by it. A block's worth of data
    // is far above 100 bytes, so it is not 0 when a fill report is made.
    UINT32 Divisor = RawSize / 100u;
    UINT32 PreOffset = 0; // bytes written and verified in earlier blocks
    int FirmOK = 0;       // 1 once the page with the last data byte is verified
    // A block that failed and could not be marked still answers good on
    // flash: ahead of the data a reader walking the range takes it for part
    // of the data, after it for data left in the range. Either way the range
    // does not hold what the caller asked for. A block whose markers went in
    // is bad for any reader, even when the table entry did not follow.
    bool UnmarkedBlock = false;

    for (UINT32 Block = StartBlk; Block < End; Block++) {
        int Bad = TovuNonOS_NandBbtIsBadBlock(Block);
        if (Bad & 1) {
            // factory bad: never erased, never used
            TovuNonOS_NandOutputBadBlock(Block, Bad);
            if (TovuNonOS_NandBbtUnmarkedBad(Block))
                UnmarkedBlock = true;
            continue;
        }

        // Late-bad blocks are erased like good ones; a successful erase
        // clears their mark.
        if (TovuNonOS_NandErase(Block) < 0) {
            TovuNonOS_UartPrintf("\r\nerase failed. <block %d>", Block);
            if (NandMarkBlock(Block) != 0)
                TovuNonOS_UartPrintf("\r\nmark bad block failed. <block %d>...", Block);
            if (!NandMarkersOnFlash(Block))
                UnmarkedBlock = true;
            TovuNonOS_UartPrintf("\r\nTry next block...");
            continue;
        }
        if (FirmOK)
            continue; // the data is complete: the block stays erased

        TOVU_NAND_DEV_s *pDev = TovuRTSL_NandGetDev();
        UINT32 MainSize = pDev->DevLogicInfo.MainSize;
        UINT32 PagesPerBlock = pDev->pNandInfo->PagesPerBlock;
        UINT32 Offset = PreOffset;
        bool Failed = false;
        for (UINT32 Page = 0; Page < PagesPerBlock; Page++) {
            if (TovuNonOS_NandProgram(Block, Page, 1, pRaw + Offset, NULL, NAND_AREA_MAIN_ECC) < 0) {
                TovuNonOS_UartPrintf("\r\nprogram failed. <block %d, page %d>", Block, Page);
                Failed = true;
                break;
            }
            if (TovuNonOS_NandRead(Block, Page, 1, CheckBuf, NULL, NAND_AREA_MAIN_ECC) < 0) {
                TovuNonOS_UartPrintf("\r\nread failed. <block %d, page %d>", Block, Page);
                Failed = true;
                break;
            }
            if (memcmp(pRaw + Offset, CheckBuf, MainSize) != 0) {
                TovuNonOS_UartPrintf("\r\ncheck failed. <block %d, page %d>", Block, Page);
                Failed = true;
                break;
            }
            Offset += MainSize;
            if (Offset >= RawSize) {
                PreOffset = Offset;
                FirmOK = 1;
                if (OutputProgress != NULL)
                    OutputProgress(100, NULL);
                break;
            }
            if (Page == PagesPerBlock - 1) {
                PreOffset = Offset;
                if (OutputProgress != NULL)
                    OutputProgress((int)(PreOffset / Divisor), NULL);
            }
        }

        if (Failed) {
            // The pages written so far stay in this block; the next usable
            // block starts again with the data this one was to hold.
            if (NandMarkBlock(Block) != 0)
                TovuNonOS_UartPrintf("\r\nmark bad block failed. <block %d>...", Block);
            if (!NandMarkersOnFlash(Block))
                UnmarkedBlock = true;
            TovuNonOS_NandOutputBadBlock(Block, TovuNonOS_NandBbtIsBadBlock(Block));
        }
    }

    return (FirmOK == 1 && !UnmarkedBlock) ? 0 : -1;
}

// ==== partition table and meta record ====

#include "TovuNAND_Def.h"

// First block of the partition-table partition whose bad-block answer is 0;
// false when there is none.
static bool NandFindTableBlock(UINT32 *pBlock)
{
    UINT32 Start = TovuNAND_FwPartInfo.StartBlk[TOVU_NAND_PARTITION_TABLE];
    UINT32 End = Start + TovuNAND_FwPartInfo.NumBlks[TOVU_NAND_PARTITION_TABLE];
    for (UINT32 Block = Start; Block < End; Block++) {
        if (TovuNonOS_NandBbtIsBadBlock(Block) == NAND_BBT_GOOD) {
            *pBlock = Block;
            return true;
        }
    }
    return false;
}

extern "C" int TovuNonOS_NandGetPartTable(TOVU_NAND_PART_TABLE_s *pTable)
{
    UINT32 MainSize = TovuRTSL_NandGetDev()->DevLogicInfo.MainSize;
    UINT32 Pages = TOVU_NAND_PART_TABLE_SIZE / MainSize;
    if (TOVU_NAND_PART_TABLE_SIZE % MainSize)
        Pages++;

    bool Ok = true;
    if (Pages * MainSize > sizeof(PageData)) {
        TovuNonOS_UartPrintf("\r\nOut of buf");
        Ok = false; // no buffer takes these pages: the read is refused
    }
    UINT32 Block = 0;
    if (Ok)
        Ok = NandFindTableBlock(&Block);
    if (Ok) {
        if (Pages * MainSize == TOVU_NAND_PART_TABLE_SIZE) {
            Ok = TovuNonOS_NandRead(Block, 0, Pages, (UINT8 *)pTable, NULL, NAND_AREA_MAIN_ECC) >= 0;
        } else {
            // whole pages beyond the caller's record: read them here
            Ok = TovuNonOS_NandRead(Block, 0, Pages, PageData, NULL, NAND_AREA_MAIN_ECC) >= 0;
            memcpy(pTable, PageData, TOVU_NAND_PART_TABLE_SIZE);
        }
    }
    if (!Ok) {
        TovuNonOS_UartPrintf("\r\nGet ptb failed");
        memset(pTable, 0xFF, TOVU_NAND_PART_TABLE_SIZE);
        return -2;
    }
    return 0;
}

// Writes the staged table into the first block of Start to End that takes
// it, then the meta record beside it; *pBlock gets the block the record went
// to (End when there was none). -3 when no block took the table, else the
// meta writer's result.
static int NandWriteTableAndMeta(UINT32 Start, UINT32 End, UINT32 *pBlock)
{
    *pBlock = End;
    if (TovuNonOS_NandProgBlock(PageData, TOVU_NAND_PART_TABLE_SIZE, Start, End - Start, NULL, NULL) < 0) {
        TovuNonOS_UartPrintf("\r\nSet ptb failed");
        return -3;
    }
    // the partition is freshly erased: the meta record goes beside the table,
    // into the block the readers take
    (void)NandFindTableBlock(pBlock);
    return TovuNonOS_NandSetMeta();
}

extern "C" int TovuNonOS_NandSetPartTable(TOVU_NAND_PART_TABLE_s *pTable)
{
    // Repair in place, so the caller sees what is written.
    if (pTable->Param.Magic != TOVU_NAND_PTB_MAGIC) {
        memset(&pTable->Param, 0, sizeof(pTable->Param));
        pTable->Param.Magic = TOVU_NAND_PTB_MAGIC;
    }
    for (int Id = TOVU_NAND_PARTITION_BOOTSTRAP; Id <= TOVU_NAND_PARTITION_LINUX_HIBERNATION_IMAGE; Id++) {
        if (pTable->Part[Id].Magic != TOVU_NAND_PTB_MAGIC) {
            memset(&pTable->Part[Id], 0, sizeof(pTable->Part[Id]));
            pTable->Part[Id].Magic = TOVU_NAND_PTB_MAGIC;
        }
    }
    // the media partitions' entries are written as they are

    memset(PageData, 0, sizeof(PageData));
    memcpy(PageData, pTable, TOVU_NAND_PART_TABLE_SIZE);
    UINT32 Start = TovuNAND_FwPartInfo.StartBlk[TOVU_NAND_PARTITION_TABLE];
    UINT32 End = Start + TovuNAND_FwPartInfo.NumBlks[TOVU_NAND_PARTITION_TABLE];
    UINT32 Block;
    int Rval = NandWriteTableAndMeta(Start, End, &Block);
    if (Rval != -4 || Block >= End)
        return Rval;

    // The meta record did not go in beside the table. Once its block is
    // bad on flash, readers look in the next good block: the table and the
    // record go once more there, as the image writer does with a block that
    // fails.
    if (!NandMarkersOnFlash(Block))
        (void)NandMarkBlock(Block);
    if (!NandMarkersOnFlash(Block))
        return Rval;
    TovuNonOS_UartPrintf("\r\nTry next block...");
    return NandWriteTableAndMeta(Block + 1, End, &Block);
}

extern "C" void TovuNonOS_NandGetDevParam(TOVU_NAND_PART_TABLE_s *pTable)
{
    (void)pTable;
}

extern "C" int TovuNonOS_NandGetMeta(TOVU_NAND_PART_META_s *pMeta)
{
    UINT32 MainSize = TovuRTSL_NandGetHost()->Device.DevLogicInfo.MainSize;
    UINT32 StartPage = TOVU_NAND_PART_TABLE_SIZE / MainSize;
    UINT32 Pages = TOVU_NAND_PART_META_SIZE / MainSize;

    // Only main sizes that divide the record fill it exactly; any other
    // would read too little (or nothing) and is refused.
    bool Ok = Pages * MainSize == TOVU_NAND_PART_META_SIZE;
    UINT32 Block = 0;
    if (Ok)
        Ok = NandFindTableBlock(&Block);
    if (Ok)
        Ok = TovuNonOS_NandRead(Block, StartPage, Pages, (UINT8 *)pMeta, NULL, NAND_AREA_MAIN_ECC) >= 0;
    if (!Ok) {
        TovuNonOS_UartPrintf("\r\nGet meta failed");
        memset(pMeta, 0xFF, TOVU_NAND_PART_META_SIZE);
        return -5;
    }
    return 0;
}

// ==== start-up and media partition layout ====

#include "TovuGPIO_Def.h"
#include "TovuPartition_Def.h"
#include "TovuRTSL_GPIO.h"
#include "bsp.h"

// Blocks at the end of the device kept for the two table copies: from EndBlk
// downward up to and including the second block that answers good.
static inline int NandGetBbtRsvBlks(UINT32 EndBlk)
{
    UINT32 BbtBlks = 2;
    // the walk ends at block 0 on a device whose every block is bad
    for (UINT32 i = 0; i < BbtBlks && (INT32)EndBlk - (INT32)i >= 0; i++) {
        if (TovuNonOS_NandBbtIsBadBlock(EndBlk - i) != 0)
            BbtBlks++;
    }
    return (int)BbtBlks;
}

extern "C" void NandCheckBlockAlloc(UINT32 StartBlk, int *NumBlks, int Dir)
{
    UINT32 TotalBlocks = TovuRTSL_NandGetHost()->Device.DevLogicInfo.TotalBlocks;
    for (int i = 0; i < *NumBlks; i++) {
        // a walk that would leave the device stops at its edge; the caller's
        // overlap test reports the shortage
        INT32 Block = (Dir < 0) ? (INT32)StartBlk - i : (INT32)StartBlk + i;
        if (Block < 0 || (UINT32)Block >= TotalBlocks)
            break;
        if (TovuNonOS_NandBbtIsBadBlock((UINT32)Block) == NAND_BBT_FACTORY_BAD)
            (*NumBlks)++;
    }
}

// Lays out the media partitions from the end of the device downward: the
// fixed-size ones first (calibration data at the top), the first storage
// partition takes what is left above the firmware partitions.
extern "C" void NandCalNftlPart(TOVU_NAND_DEV_s *pDev)
{
    static constexpr const char *NeedFormat[MP_MAX] = {
        nullptr,
        "Need %d blocks (%d bytes) for STG2 partition.",
        "Need %d blocks (%d bytes) for IDX partition.",
        "Need %d blocks (%d bytes) for PRF partition.",
        "Need %d blocks (%d bytes) for CAL partition.",
    };
    static constexpr int MinRsv[MP_MAX] = {24, 24, 24, 5, 5};
    static constexpr UINT32 TrlBlks[MP_MAX] = {16, 16, 16, 0, 0};
    TOVU_NAND_NFTL_PART_s *pPart = &TovuNAND_NftlPartInfo;

    int MPStartBlk = 0;
    for (int Id = 0; Id < TOVU_PARTITION_STORAGE0; Id++)
        MPStartBlk += (int)TovuNAND_FwPartInfo.NumBlks[Id];

    int TotalBlocks = pDev->DevLogicInfo.TotalBlocks;
    int EndBlk = TotalBlocks - NandGetBbtRsvBlks((UINT32)(TotalBlocks - 1));
    memset(pPart, 0, sizeof(*pPart));

    if (EndBlk <= MPStartBlk) {
        TovuNonOS_UartPrintf("Exceed %d blocks. No space for media partition!", MPStartBlk - EndBlk);
        return;
    }

    int BlockSize = (int)pDev->DevLogicInfo.MainSize * (int)pDev->DevLogicInfo.PagesPerBlock;
    int Zones = 0, Rsv = 0;
    for (int Idx = MP_CalibrationData; Idx >= MP_Storage1; Idx--) {
        int Size = TovuFW_PartitionSize[TOVU_PARTITION_STORAGE0 + Idx];
        int NumBlks = Size / BlockSize;
        if (Size % BlockSize != 0)
            NumBlks++;
        if (NumBlks > 0) {
            TovuRTSL_NandGetRsvBlks(NumBlks, 1000, 24, MinRsv[Idx], &Zones, &Rsv);
            pPart->RsvBlk[Idx] = (UINT32)Rsv;
            pPart->NumZones[Idx] = (UINT32)Zones;
            pPart->NumTrlBlks[Idx] = TrlBlks[Idx];
            NumBlks += Rsv * Zones;
            NandCheckBlockAlloc((UINT32)(EndBlk - 1), &NumBlks, NAND_ALLOC_DOWNWARD);
            pPart->NumBlks[Idx] = (UINT32)NumBlks;
            EndBlk -= NumBlks;
        }
        pPart->StartBlk[Idx] = (UINT32)EndBlk;
        if (EndBlk < MPStartBlk) {
            TovuNonOS_UartPrintf(NeedFormat[Idx], MPStartBlk - EndBlk, (MPStartBlk - EndBlk) * BlockSize);
            TovuNonOS_UartPrintf("Warning: This partition overlaps the next partition.");
            return;
        }
    }

    // first storage partition: the rest, its reserve inside, its end on a
    // multiple of its zone count
    int NumBlks = EndBlk - MPStartBlk;
    if (NumBlks == 0)
        return;
    TovuRTSL_NandGetRsvBlks(NumBlks, 1000, 24, MinRsv[MP_Storage0], &Zones, &Rsv);
    if (EndBlk % Zones != 0)
        NumBlks = EndBlk - EndBlk % Zones - MPStartBlk;
    if (Rsv * Zones < NumBlks) {
        pPart->StartBlk[MP_Storage0] = (UINT32)MPStartBlk;
        pPart->NumBlks[MP_Storage0] = (UINT32)NumBlks;
        pPart->RsvBlk[MP_Storage0] = (UINT32)Rsv;
        pPart->NumZones[MP_Storage0] = (UINT32)Zones;
        pPart->NumTrlBlks[MP_Storage0] = TrlBlks[MP_Storage0];
    }
}

extern "C" int TovuNonOS_NandInit(const TOVU_NAND_DEV_INFO_s *pNandDevInfo)
{
    TOVU_NAND_HOST_s *pHost = TovuRTSL_NandGetHost();

    TovuNonOS_NandReset();
    // no description attached yet: the four-cycle read ID
    TovuNonOS_NandReadID(&pHost->Device);
    if (TovuRTSL_NandSetDevInfo(&pHost->Device, pNandDevInfo) < 0)
        return -1;
    (void)TovuRTSL_GpioConfigAltFunc(GPIO_PIN_54_NAND_WP);
    if (TovuRTSL_NandInit(pHost, &pHost->Device) < 0)
        return -1;
    if (pHost->Device.pNandInfo->IdCycles == 5)
        TovuNonOS_NandReadID(&pHost->Device);

    (void)TovuNonOS_NandBbtExist();
    TovuRTSL_NandCalFWPartInfo(&pHost->Device);
    NandCalNftlPart(&pHost->Device);
    return 0;
}
