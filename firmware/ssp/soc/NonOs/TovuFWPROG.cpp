// Programming steps: one image into its partition, the partition erase, the
// progress output, and the meta record written beside the partition table.
#include "TovuFWPROG.h"

// ==== meta record ====

#include <string.h>

#include "TovuFwLoader_RegionInfo.h"
#include "TovuNAND_PartitionTable.h"
#include "TovuNonOS_NAND.h"
#include "TovuNonOS_NandBBT.h"
#include "TovuNonOS_UART.h"
#include "TovuRTSL_NAND.h"
#include "TovuUtility.h"

// Staging buffer of the meta record's program and read-back. The table
// writer has its own of the same name; the unit's namespace keeps the
// symbols distinct.
namespace TovuFWPROG {
__attribute__((aligned(32))) static UINT8 PageData[16384];
} // namespace TovuFWPROG
using TovuFWPROG::PageData;

extern "C" int TovuNonOS_NandSetMeta(void)
{
    TOVU_NAND_PART_META_s Meta;
    memset(&Meta, 0, sizeof(Meta));

    for (int Id = 0; Id < TOVU_NUM_NAND_PARTITION; Id++) {
        // Every name is far shorter than the field; one that were not would
        // still leave its terminator.
        size_t Len = strlen(TovuNAND_PartitionName[Id]);
        if (Len > sizeof(Meta.PartInfo[Id].Name) - 1)
            Len = sizeof(Meta.PartInfo[Id].Name) - 1;
        memcpy(Meta.PartInfo[Id].Name, TovuNAND_PartitionName[Id], Len);
        Meta.PartDev[Id] = 0;
    }
    Meta.Magic = TOVU_NAND_META_MAGIC;
    for (int Id = 0; Id < TOVU_NUM_NAND_PARTITION; Id++) {
        if (Id < TOVU_NAND_PARTITION_STORAGE0) {
            Meta.PartInfo[Id].StartBlk = TovuNAND_FwPartInfo.StartBlk[Id];
            Meta.PartInfo[Id].NumBlks = TovuNAND_FwPartInfo.NumBlks[Id];
        } else {
            Meta.PartInfo[Id].StartBlk = TovuNAND_NftlPartInfo.StartBlk[Id - TOVU_NAND_PARTITION_STORAGE0];
            Meta.PartInfo[Id].NumBlks = TovuNAND_NftlPartInfo.NumBlks[Id - TOVU_NAND_PARTITION_STORAGE0];
        }
    }

    TOVU_PLOAD_PARTITION_s *pLoad = &Meta.PloadInfo;
    pLoad->RegionRoStart[0] = Region0RoBase;
    pLoad->RegionRoStart[5] = Region5RoBase;
    pLoad->RegionRwStart[0] = Region0RwBase;
    pLoad->RegionRwStart[5] = Region5RwBase;
    pLoad->RegionRoSize[0] = Region0RoLength;
    pLoad->RegionRoSize[5] = Region5RoLength;
    pLoad->RegionRwSize[0] = Region0RwLength;
    pLoad->RegionRwSize[5] = Region5RwLength;
    pLoad->LinkerStubStart = LinkerStubBase;
    pLoad->LinkerStubSize = LinkerStubLength;
    pLoad->DspBufStart = DspBufBase;
    pLoad->DspBufSize = DspBufLength;

    // Crc32 is still 0 here and counts as such.
    Meta.Crc32 = TovuUtility_Crc32(&Meta, TOVU_NAND_META_CRC_LEN);

    memset(PageData, 0, sizeof(PageData));
    memcpy(PageData, &Meta, sizeof(Meta));

    UINT32 MainSize = TovuRTSL_NandGetDev()->DevLogicInfo.MainSize;
    UINT32 Offset = TOVU_NAND_PART_TABLE_SIZE / MainSize;
    UINT32 Pages = TOVU_NAND_PART_META_SIZE / MainSize;

    UINT32 Start = TovuNAND_FwPartInfo.StartBlk[TOVU_NAND_PARTITION_TABLE];
    UINT32 End = Start + TovuNAND_FwPartInfo.NumBlks[TOVU_NAND_PARTITION_TABLE];
    UINT32 Block = Start;
    while (Block < End && TovuNonOS_NandBbtIsBadBlock(Block) != NAND_BBT_GOOD)
        Block++;
    if (Block >= End) {
        TovuNonOS_UartPrintf("set meta failed");
        return -4;
    }

    // No erase: the table write has just erased this block. The comparison
    // below also catches a failed program or read.
    (void)TovuNonOS_NandProgram(Block, Offset, Pages, PageData, NULL, NAND_AREA_MAIN_ECC);
    memset(PageData, 0, sizeof(PageData));
    (void)TovuNonOS_NandRead(Block, Offset, Pages, PageData, NULL, NAND_AREA_MAIN_ECC);
    if (memcmp(PageData, &Meta, sizeof(Meta)) != 0) {
        TovuNonOS_UartPrintf("set meta failed");
        return -4;
    }
    return 0;
}

// ==== partition programming ====

#include <stdio.h>
#include <string.h>

#include "TovuNAND_PartitionTable.h"
#include "TovuNonOS_NAND.h"
#include "TovuNonOS_UART.h"
#include "TovuUtility.h"
#include "bsp.h"

// The bootstrap must fit one 2 KiB page, whatever the partition size says.
#define TOVU_BST_MAX_LEN 0x800u
// Flattened device tree header: magic (big-endian) and the oldest version
// the kernel's loader accepts.
#define TOVU_FDT_MAGIC 0xD00DFEEDu
#define TOVU_FDT_VERSION_OFFSET 20
#define TOVU_FDT_MIN_VERSION 17

extern "C" {
static int NandOutputProgress(int Percentage, void *pArg);
}

static UINT32 ReadBe32(const UINT8 *p)
{
    return (UINT32)p[0] << 24 | (UINT32)p[1] << 16 | (UINT32)p[2] << 8 | (UINT32)p[3];
}

// Header and data checks, first failure wins: magic, version, date, slot,
// CRC-32. A length past the image's slot is refused before the CRC reads
// that far (a damaged header could send it beyond the end of DRAM).
static int NandValidateImage(const TOVU_IMG_HEADER *pHeader, const UINT8 *pRaw, UINT32 SlotLen)
{
    if (pHeader->Magic != TOVU_IMG_MAGIC) {
        TovuNonOS_UartPrintf("\r\nwrong magic!");
        return -1;
    }
    if (pHeader->VerNum == 0) {
        TovuNonOS_UartPrintf("\r\ninvalid version!");
        return -4;
    }
    if (pHeader->VerDate == 0) {
        TovuNonOS_UartPrintf("\r\ninvalid date!");
        return -5;
    }
    if (SlotLen < TOVU_IMG_HEADER_SIZE || pHeader->ImgLen > SlotLen - TOVU_IMG_HEADER_SIZE) {
        TovuNonOS_UartPrintf("\r\nimage length is bigger than its slot!");
        return -2;
    }
    TovuNonOS_UartPrintf("\r\nverifying image crc ...");
    UINT32 RawCrc32 = TovuUtility_Crc32(pRaw, pHeader->ImgLen);
    if (RawCrc32 != pHeader->Crc32) {
        TovuNonOS_UartPrintf("0x%08x != 0x%08x failed!", RawCrc32, pHeader->Crc32);
        return -3;
    }
    TovuNonOS_UartPrintf(" Done\n");
    return 0;
}

// Device tree of the image set, when there is one that the kernel can use.
static const TOVU_IMG_HEADER *NandFindDtb(void)
{
    // the slot must hold the two header fields read here
    if (DtbImageBegin == 0 || DtbImageEnd - DtbImageBegin < TOVU_IMG_HEADER_SIZE + TOVU_FDT_VERSION_OFFSET + 4)
        return nullptr;
    const UINT8 *pDtb = (const UINT8 *)(DtbImageBegin + TOVU_IMG_HEADER_SIZE);
    if (ReadBe32(pDtb) != TOVU_FDT_MAGIC || ReadBe32(pDtb + TOVU_FDT_VERSION_OFFSET) < TOVU_FDT_MIN_VERSION)
        return nullptr;
    return (const TOVU_IMG_HEADER *)DtbImageBegin;
}

// ---- the run's partition table
//
// The programmer is the only writer of the table during a run, so the table
// it last meant to write is the truth: every update starts from that copy
// once there is one, whether or not its write took (a write that failed is
// made good by the next one that takes). A table read that fails, or that
// finds a block without the run's entries, then loses nothing. Before the
// run's first write the table on flash is all there is, and nothing of an
// earlier run may stay in it.

namespace TovuFWPROG {
// the table this run last wrote or tried to write, when RunPtbValid
alignas(32) static TOVU_NAND_PART_TABLE_s RunPtb;
} // namespace TovuFWPROG
using TovuFWPROG::RunPtb;
constinit static bool RunPtbValid = false;
// false while the run's last table write has failed: the table on flash is
// then not the run's, and the entries recorded before are not where a reader
// looks
constinit static bool RunPtbOnFlash = true;
// bit i: partition i's image was written and its entry put into RunPtb
constinit static UINT32 RunPtbRecorded = 0;

// An entry that records an image this run did not program: a firmware entry
// without its magic, or with the words of an image header.
static bool NandEntryFromEarlierRun(const TOVU_NAND_PART_s *pEntry)
{
    if (pEntry->Magic != TOVU_NAND_PTB_MAGIC)
        return true;
    return (pEntry->Crc32 | pEntry->VerNum | pEntry->VerDate | pEntry->ImgLen | pEntry->MemAddr | pEntry->Flag) != 0;
}

static bool NandTableFromEarlierRun(const TOVU_NAND_PART_TABLE_s *pPtb)
{
    for (int i = 0; i <= TOVU_NAND_PARTITION_LINUX_HIBERNATION_IMAGE; i++) {
        if (NandEntryFromEarlierRun(&pPtb->Part[i]))
            return true;
    }
    return false;
}

// Clears every entry; the boot parameters and the reserved bytes survive
// when the parameters are valid.
static void NandSanitizeTable(TOVU_NAND_PART_TABLE_s *pPtb)
{
    TovuNonOS_UartPrintf("\r\nPTB on flash is outdated, sanitizing ...");
    if (pPtb->Param.Magic == TOVU_NAND_PTB_MAGIC) {
        TovuNonOS_UartPrintf("\r\nKeep net device info ...");
        memset(pPtb->Part, 0, sizeof(pPtb->Part));
    } else {
        memset(pPtb, 0, sizeof(*pPtb));
    }
    for (int j = 0; j <= TOVU_NAND_PARTITION_LINUX_HIBERNATION_IMAGE; j++)
        pPtb->Part[j].Magic = TOVU_NAND_PTB_MAGIC;
}

// The table an update changes. Reads the table on flash (its messages are
// the reader's); returns false when there is no copy of the run's own and
// the read failed.
static bool NandLoadRunTable(TOVU_NAND_PART_TABLE_s *pPtb)
{
    bool Read = TovuNonOS_NandGetPartTable(pPtb) >= 0;
    if (RunPtbValid) {
        memcpy(pPtb, &RunPtb, sizeof(*pPtb));
        return true;
    }
    return Read;
}

// Writes the table and keeps it (as the writer repaired it) as the run's
// copy, also when the write failed.
static int NandStoreRunTable(TOVU_NAND_PART_TABLE_s *pPtb)
{
    int Rval = TovuNonOS_NandSetPartTable(pPtb);
    RunPtbOnFlash = Rval >= 0;
    memcpy(&RunPtb, pPtb, sizeof(RunPtb));
    RunPtbValid = true;
    return Rval;
}

extern "C" int TovuFWPROG_NandPartTableOnFlash(void)
{
    return RunPtbOnFlash ? 1 : 0;
}

extern "C" int TovuFWPROG_NandPartRecorded(int PartID)
{
    if (PartID < TOVU_NAND_PARTITION_BOOTSTRAP || PartID > TOVU_NAND_PARTITION_LINUX_HIBERNATION_IMAGE)
        return 0;
    return (RunPtbRecorded >> PartID) & 1u;
}

// The image was written: record it in the partition table on flash (which
// also rewrites the meta record). A table not written by this run, or
// unreadable, is cleared first; its boot parameters survive when valid.
static int NandRecordImage(int PartID, const TOVU_IMG_HEADER *pHeader)
{
    // read into by the flash DMA: whole cache lines, so the invalidate after
    // the read drops none of a neighbour's bytes
    alignas(32) TOVU_NAND_PART_TABLE_s Ptb;

    if (!NandLoadRunTable(&Ptb))
        TovuNonOS_UartPrintf("\r\nCan't get ptb, erase it");
    if (!RunPtbValid && NandTableFromEarlierRun(&Ptb))
        NandSanitizeTable(&Ptb);

    TOVU_NAND_PART_s &Entry = Ptb.Part[PartID];
    Entry.Crc32 = pHeader->Crc32;
    Entry.VerNum = pHeader->VerNum;
    Entry.VerDate = pHeader->VerDate;
    Entry.ImgLen = pHeader->ImgLen;
    Entry.MemAddr = pHeader->MemAddr;
    Entry.Flag = pHeader->Flag;
    Entry.Magic = TOVU_NAND_PTB_MAGIC;
    RunPtbRecorded |= 1u << PartID;

    TovuNonOS_NandGetDevParam(&Ptb);
    return NandStoreRunTable(&Ptb);
}

// Writes the set's device tree into the kernel partition's last block.
// False when it does not get whole into the block: its header's length runs
// past its slot (nothing is read beyond it), or the block does not take it.
static bool NandWriteDtb(const TOVU_IMG_HEADER *pDtb, UINT32 Block)
{
    UINT32 SlotLen = DtbImageEnd - DtbImageBegin;
    if (pDtb->ImgLen > SlotLen - TOVU_IMG_HEADER_SIZE) {
        TovuNonOS_UartPrintf("\r\nimage length is bigger than its slot!");
    } else if (TovuNonOS_NandProgBlock((UINT8 *)pDtb + TOVU_IMG_HEADER_SIZE, pDtb->ImgLen, Block, 1,
                                       NandOutputProgress, nullptr) >= 0) {
        return true;
    }
    TovuNonOS_UartPrintf("\r\nLinux can't be booted!\r\n");
    return false;
}

static int NandErasePartition(int PartID, int *pTableRval);

extern "C" int TovuFWPROG_NandPart(int PartID, UINT8 *pImage, UINT32 Len)
{
    char PrintBuf[64];

    if (PartID < TOVU_NAND_PARTITION_BOOTSTRAP || PartID > TOVU_NAND_PARTITION_LINUX_HIBERNATION_IMAGE ||
        PartID == TOVU_NAND_PARTITION_TABLE)
        return -1;

    const TOVU_IMG_HEADER *pHeader = (const TOVU_IMG_HEADER *)pImage;
    UINT8 *pRaw = pImage + TOVU_IMG_HEADER_SIZE;
    UINT32 StartBlk = TovuNAND_FwPartInfo.StartBlk[PartID];
    UINT32 NumBlks = TovuNAND_FwPartInfo.NumBlks[PartID];

    snprintf(PrintBuf, sizeof(PrintBuf), "\r\nProgram %s to NAND flash ...", TovuNAND_PartitionName[PartID]);
    TovuNonOS_UartPrintf(PrintBuf);

    // the slot length only bounds the header's; every length used is the header's
    int r = NandValidateImage(pHeader, pRaw, Len);
    if (r < 0)
        return r;

    UINT32 ImgLen = pHeader->ImgLen;
    if (PartID == TOVU_NAND_PARTITION_BOOTSTRAP) {
        if (ImgLen > TOVU_BST_MAX_LEN) {
            TovuNonOS_UartPrintf("BST length is bigger than 2KB");
            return -2;
        }
    } else if (ImgLen > (UINT32)TovuFW_PartitionSize[PartID]) {
        snprintf(PrintBuf, sizeof(PrintBuf), "%s length is bigger than partition size",
                 TovuNAND_PartitionName[PartID]);
        TovuNonOS_UartPrintf(PrintBuf);
        return -2;
    }

    // the set's device tree did not get whole into its block: the kernel
    // cannot boot, so it gets no entry and fails like a failed write
    bool DtbMissing = false;
    if (PartID == TOVU_NAND_PARTITION_LINUX_KERNEL) {
        // the kernel leaves the partition's last block to the device tree
        UINT32 BlockSize = NumBlks ? (UINT32)TovuFW_PartitionSize[TOVU_NAND_PARTITION_LINUX_KERNEL] / NumBlks : 0;
        bool Room = false;
        if (BlockSize != 0) {
            UINT32 Needed = ImgLen / BlockSize + (ImgLen % BlockSize ? 1 : 0) + 1;
            Room = NumBlks >= Needed;
        }
        if (!Room) {
            snprintf(PrintBuf, sizeof(PrintBuf), "Please reserve 1 block for Linux DTB! %s",
                     TovuNAND_PartitionName[TOVU_NAND_PARTITION_LINUX_KERNEL]);
            TovuNonOS_UartPrintf(PrintBuf);
            return -2;
        }

        const TOVU_IMG_HEADER *pDtb = NandFindDtb();
        if (pDtb) {
            TovuNonOS_UartPrintf("\r\nDTB found in firmware!");
            TovuNonOS_UartPrintf("\r\nProgram DTB to the last block of Linux partition!\r\n");
            DtbMissing = !NandWriteDtb(pDtb, StartBlk + NumBlks - 1);
            NumBlks--;
        } else {
            TovuNonOS_UartPrintf("\r\nDTB is not found in firmware!");
            TovuNonOS_UartPrintf("\r\nLinux can't be booted!\r\n");
        }
    }

    r = TovuNonOS_NandProgBlock(pRaw, ImgLen, StartBlk, NumBlks, NandOutputProgress, nullptr);
    if (r >= 0 && DtbMissing)
        r = -1;
    if (r >= 0)
        r = NandRecordImage(PartID, pHeader);

    // A new system software or kernel makes any saved hibernation image
    // stale. The erase rewrites the table with this image's entry in it: when
    // that write fails, the entry is not on flash and the image fails.
    if (PartID == TOVU_NAND_PARTITION_SYS_SOFTWARE || PartID == TOVU_NAND_PARTITION_LINUX_KERNEL) {
        int TableRval = 0;
        (void)NandErasePartition(TOVU_NAND_PARTITION_LINUX_HIBERNATION_IMAGE, &TableRval);
        if (r >= 0 && TableRval < 0)
            r = TableRval;
    }

    return r;
}

// ==== partition erase and progress output ====

#include "TovuNonOS_NandBBT.h"

// The erase; *pTableRval gets the result of the table write (0 when none
// was made).
static int NandErasePartition(int PartID, int *pTableRval)
{
    *pTableRval = 0;
    // both read into by the flash DMA: whole cache lines
    alignas(32) TOVU_NAND_PART_META_s Meta;
    alignas(32) TOVU_NAND_PART_TABLE_s Ptb;
    UINT32 StartBlk, NumBlks, Block;
    int RetVal;

    // IDs name a partition (0 to 14) or the whole device (15); anything else
    // would index past the name and layout tables
    if (PartID < 0 || PartID > TOVU_NUM_NAND_PARTITION)
        return -1;

    TOVU_NAND_DEV_s *pDev = TovuRTSL_NandGetDev();
    TovuNonOS_UartPrintf("\r\nerase %s ...", TovuNAND_PartitionName[PartID]);

    RetVal = TovuNonOS_NandGetMeta(&Meta);
    if (RetVal < 0)
        return RetVal;

    if (PartID == TOVU_NUM_NAND_PARTITION) {
        StartBlk = 0;
        NumBlks = pDev->DevLogicInfo.TotalBlocks;
    } else {
        StartBlk = Meta.PartInfo[PartID].StartBlk;
        NumBlks = Meta.PartInfo[PartID].NumBlks;
    }

    // RetVal ends up describing the range's last block; earlier refusals are
    // only reported
    UINT32 End = StartBlk + NumBlks;
    for (Block = StartBlk; Block < End; Block++) {
        RetVal = TovuNonOS_NandBbtIsBadBlock(Block);
        if (RetVal & NAND_BBT_FACTORY_BAD) {
            TovuNonOS_NandOutputBadBlock(Block, RetVal);
            continue;
        }
        RetVal = TovuNonOS_NandErase(Block);
        if (RetVal < 0)
            TovuNonOS_UartPrintf(" failed! <block %d>", Block);
    }

    // the erased partition's entry becomes an empty one; the table's own
    // partition and the whole device have no entry to clear
    if (RetVal == 0 && PartID != TOVU_NUM_NAND_PARTITION && PartID != TOVU_NAND_PARTITION_TABLE) {
        if (!NandLoadRunTable(&Ptb))
            TovuNonOS_UartPrintf("Can't get ptb, erase it");
        // before the run's first write: what an earlier run recorded goes
        // (the table writer turns the all-ones entries into empty ones)
        for (int i = 0; !RunPtbValid && i <= TOVU_NAND_PARTITION_LINUX_HIBERNATION_IMAGE; i++) {
            if (NandEntryFromEarlierRun(&Ptb.Part[i]))
                memset(&Ptb.Part[i], 0xFF, sizeof(Ptb.Part[i]));
        }
        memset(&Ptb.Part[PartID], 0xFF, sizeof(Ptb.Part[PartID]));
        RetVal = NandStoreRunTable(&Ptb);
        *pTableRval = RetVal;
        if (RetVal < 0) {
            TovuNonOS_UartPrintf("Unable to update PTB!");
            return RetVal;
        }
    }

    if (RetVal >= 0 && TovuNAND_FwPartInfo.NumBlks[TOVU_NAND_PARTITION_BOOTSTRAP] != 0)
        TovuNonOS_UartPrintf("Done");

    return RetVal;
}

extern "C" int TovuFWPROG_EraseNandPart(int PartID)
{
    int TableRval;
    return NandErasePartition(PartID, &TableRval);
}

// Progress callback of the image writer: one line, rewritten in place.
extern "C" {
static int NandOutputProgress(int Percentage, void *pArg)
{
    (void)pArg;
    char PrintBuf[64];
    snprintf(PrintBuf, sizeof(PrintBuf), "\rprogress: %d", Percentage);
    TovuNonOS_UartPrintf(PrintBuf);
    return 0;
}
}
