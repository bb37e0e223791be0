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

// Staging buffer of the meta record's program and read-back.
__attribute__((aligned(32))) static UINT8 PageData[16384];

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

// ==== partition erase and progress output ====
