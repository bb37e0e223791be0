// NAND flash manager: block and page operations with bad-block marking, the
// image writer, the partition table and meta record on flash, and the NAND
// start-up with the media partition layout.
#ifndef TOVU_NONOS_NAND_H
#define TOVU_NONOS_NAND_H

#include "TovuDataType.h"

// ==== page I/O and bad-block marking ====

#include "TovuRTSL_NAND.h"

// Codes of the NAND flash manager (callers test for a negative value only):
// 0 success; -1 ECC or DMA error, failed marking; -3 the device reported a
// failed erase or program; -6 the device was not ready or write-protected.

extern "C" {

// Erase one block. 0, -3 or -6.
int TovuNonOS_NandErase(UINT32 Block);
// Read Pages pages from StartPage of Block in the transfer area Area
// (NAND_AREA_*). A side of length 0 may be null. 0 or -1.
int TovuNonOS_NandRead(UINT32 Block, UINT32 StartPage, UINT32 Pages, UINT8 *pMain, UINT8 *pSpare, UINT32 Area);
// Program Pages pages from StartPage of Block; a block the ECC report or the
// device status condemns is marked late bad. 0, -1, -3 or -6.
int TovuNonOS_NandProgram(UINT32 Block, UINT32 StartPage, UINT32 Pages, UINT8 *pMain, UINT8 *pSpare, UINT32 Area);
// Print a bad block by its bad-block answer (1 initial, 2 late).
void TovuNonOS_NandOutputBadBlock(UINT32 Block, int Type);
// Read the device ID into pDev->ID.
void TovuNonOS_NandReadID(TOVU_NAND_DEV_s *pDev);
// Device reset, completion awaited.
void TovuNonOS_NandReset(void);
// Late-bad marking of a block (markers of pages 2 and 3, then the table
// entry); for the bad-block table, which marks a block it cannot read.
// 0, or a negative code.
int NandMarkBlock(UINT32 Block);
// 1 while the late-bad markers of the block marked last are on flash (no
// erase of it since), 0 otherwise.
int NandMarkersOnFlash(UINT32 Block);

}

// ==== image writer ====

extern "C" {

// Progress callback of the image writer: called with the percentage of the
// data written so far (100 once the last data page is verified) and a null
// context; its result is ignored.
typedef int (*TOVU_NAND_OUTPUT_PROGRESS_f)(int Percentage, void *pArg);

// Write RawSize bytes from pRaw into the blocks StartBlk .. StartBlk+NumBlks-1:
// factory-bad blocks are passed over, every other block is erased, the data
// is programmed page by page (main area with ECC) and verified from the first
// block that takes it; a block failing its erase, a program, a read-back or
// the comparison is marked bad and the data starts again in the next block.
// Blocks left after the data are erased. Every page takes MainSize bytes, so
// pRaw must be readable up to the page boundary after RawSize (one page at
// least). pArg is not read. 0 when all data is written and the range's last
// block did not fail its erase, else -1.
int TovuNonOS_NandProgBlock(UINT8 *pRaw, UINT32 RawSize, UINT32 StartBlk, UINT32 NumBlks,
                            int (*OutputProgress)(int Percentage, void *pArg), void *pArg);

}

// ==== partition table and meta record ====

#include <stddef.h>

// Magic of a valid partition-table entry and of valid boot parameters
// (stored as the bytes E6 DF 32 87).
#define TOVU_NAND_PTB_MAGIC 0x8732dfe6u
// Magic of the meta record.
#define TOVU_NAND_META_MAGIC 0x33219fbdu

// Sizes of the records on flash.
#define TOVU_NAND_PART_TABLE_SIZE 4096u
#define TOVU_NAND_PART_META_SIZE 2048u
// Bytes of the meta record the CRC-32 covers (up to FwProgMagic).
#define TOVU_NAND_META_CRC_LEN 948u

// One partition of the table: the first six words of the programmed image's
// header and the entry's validity magic.
typedef struct {
    UINT32 Crc32;
    UINT32 VerNum;
    UINT32 VerDate;
    UINT32 ImgLen;
    UINT32 MemAddr;
    UINT32 Flag;
    UINT32 Magic;   // TOVU_NAND_PTB_MAGIC when valid
} TOVU_NAND_PART_s;

// One network device of the boot parameters.
typedef struct {
    UINT8 Mac[6];
    UINT8 Rsv[2];
    UINT32 IP;
    UINT32 Mask;
    UINT32 Gateway;
} TOVU_NET_DEV_s;

// Boot parameters for the software starting from the device; the programmer
// only clears them as a whole and sets the magic.
typedef struct {
    char SN[32];
    UINT8 UsbDlMode;
    UINT8 AutoBoot;
    UINT8 Rsv[2];
    char CmdLine[1024];
    UINT32 SplashID;
    TOVU_NET_DEV_s Wifi[2];
    UINT32 Magic;   // TOVU_NAND_PTB_MAGIC when valid
} TOVU_NAND_PARAM_s;

// The partition table at page 0 of the first good block of the
// partition-table partition, 4096 bytes, little-endian.
typedef struct {
    TOVU_NAND_PART_s Part[15];   // by partition ID
    TOVU_NAND_PARAM_s Param;
    UINT8 Rsv[2568];
} TOVU_NAND_PART_TABLE_s;

static_assert(sizeof(TOVU_NAND_PART_s) == 28, "table entry size");
static_assert(offsetof(TOVU_NAND_PART_s, Crc32) == 0, "Crc32");
static_assert(offsetof(TOVU_NAND_PART_s, VerNum) == 4, "VerNum");
static_assert(offsetof(TOVU_NAND_PART_s, VerDate) == 8, "VerDate");
static_assert(offsetof(TOVU_NAND_PART_s, ImgLen) == 12, "ImgLen");
static_assert(offsetof(TOVU_NAND_PART_s, MemAddr) == 16, "MemAddr");
static_assert(offsetof(TOVU_NAND_PART_s, Flag) == 20, "Flag");
static_assert(offsetof(TOVU_NAND_PART_s, Magic) == 24, "entry Magic");
static_assert(sizeof(TOVU_NET_DEV_s) == 20, "network device size");
static_assert(offsetof(TOVU_NET_DEV_s, Mac) == 0, "Mac");
static_assert(offsetof(TOVU_NET_DEV_s, Rsv) == 6, "net Rsv");
static_assert(offsetof(TOVU_NET_DEV_s, IP) == 8, "IP");
static_assert(offsetof(TOVU_NET_DEV_s, Mask) == 12, "Mask");
static_assert(offsetof(TOVU_NET_DEV_s, Gateway) == 16, "Gateway");
static_assert(sizeof(TOVU_NAND_PARAM_s) == 1108, "boot parameters size");
static_assert(offsetof(TOVU_NAND_PARAM_s, SN) == 0, "SN");
static_assert(offsetof(TOVU_NAND_PARAM_s, UsbDlMode) == 32, "UsbDlMode");
static_assert(offsetof(TOVU_NAND_PARAM_s, AutoBoot) == 33, "AutoBoot");
static_assert(offsetof(TOVU_NAND_PARAM_s, Rsv) == 34, "param Rsv");
static_assert(offsetof(TOVU_NAND_PARAM_s, CmdLine) == 36, "CmdLine");
static_assert(offsetof(TOVU_NAND_PARAM_s, SplashID) == 1060, "SplashID");
static_assert(offsetof(TOVU_NAND_PARAM_s, Wifi) == 1064, "Wifi");
static_assert(offsetof(TOVU_NAND_PARAM_s, Magic) == 1104, "param Magic");
static_assert(sizeof(TOVU_NAND_PART_TABLE_s) == TOVU_NAND_PART_TABLE_SIZE, "partition table size");
static_assert(offsetof(TOVU_NAND_PART_TABLE_s, Part) == 0, "Part");
static_assert(offsetof(TOVU_NAND_PART_TABLE_s, Param) == 420, "Param");
static_assert(offsetof(TOVU_NAND_PART_TABLE_s, Param.Wifi[1]) == 1504, "second network device");
static_assert(offsetof(TOVU_NAND_PART_TABLE_s, Param.Magic) == 1524, "table offset of the param Magic");
static_assert(offsetof(TOVU_NAND_PART_TABLE_s, Rsv) == 1528, "table Rsv");

// Block range and name of one partition in the meta record.
typedef struct {
    UINT32 StartBlk;
    UINT32 NumBlks;
    char Name[32];   // NUL-terminated, zero-filled
} TOVU_NAND_META_PART_s;

// Load regions of the system software image.
typedef struct {
    UINT32 RegionRoStart[6];
    UINT32 RegionRwStart[6];
    UINT32 RegionRoSize[6];
    UINT32 RegionRwSize[6];
    UINT32 LinkerStubStart;
    UINT32 LinkerStubSize;
    UINT32 DspBufStart;
    UINT32 DspBufSize;
} TOVU_PLOAD_PARTITION_s;

// The meta record, beside the partition table (from page 4096 / MainSize of
// the same block): where every partition lies, for the software starting
// from the device. 2048 bytes, little-endian.
typedef struct {
    TOVU_NAND_META_PART_s PartInfo[15];   // by partition ID
    UINT32 Magic;                         // TOVU_NAND_META_MAGIC
    UINT32 PartDev[15];
    UINT8 ModelName[128];
    TOVU_PLOAD_PARTITION_s PloadInfo;
    UINT32 Crc32;                         // CRC-32 of bytes 0..947, taken with this field 0
    int FwProgStatus[10];
    UINT8 FwProgMagic[4];
    UINT8 Rsv[1096];
} TOVU_NAND_PART_META_s;

static_assert(sizeof(TOVU_NAND_META_PART_s) == 40, "meta partition entry size");
static_assert(offsetof(TOVU_NAND_META_PART_s, StartBlk) == 0, "StartBlk");
static_assert(offsetof(TOVU_NAND_META_PART_s, NumBlks) == 4, "NumBlks");
static_assert(offsetof(TOVU_NAND_META_PART_s, Name) == 8, "Name");
static_assert(sizeof(TOVU_PLOAD_PARTITION_s) == 112, "load regions size");
static_assert(offsetof(TOVU_PLOAD_PARTITION_s, RegionRoStart) == 0, "RegionRoStart");
static_assert(offsetof(TOVU_PLOAD_PARTITION_s, RegionRwStart) == 24, "RegionRwStart");
static_assert(offsetof(TOVU_PLOAD_PARTITION_s, RegionRoSize) == 48, "RegionRoSize");
static_assert(offsetof(TOVU_PLOAD_PARTITION_s, RegionRwSize) == 72, "RegionRwSize");
static_assert(offsetof(TOVU_PLOAD_PARTITION_s, LinkerStubStart) == 96, "LinkerStubStart");
static_assert(offsetof(TOVU_PLOAD_PARTITION_s, LinkerStubSize) == 100, "LinkerStubSize");
static_assert(offsetof(TOVU_PLOAD_PARTITION_s, DspBufStart) == 104, "DspBufStart");
static_assert(offsetof(TOVU_PLOAD_PARTITION_s, DspBufSize) == 108, "DspBufSize");
static_assert(sizeof(TOVU_NAND_PART_META_s) == TOVU_NAND_PART_META_SIZE, "meta record size");
static_assert(offsetof(TOVU_NAND_PART_META_s, PartInfo) == 0, "PartInfo");
static_assert(offsetof(TOVU_NAND_PART_META_s, Magic) == 600, "meta Magic");
static_assert(offsetof(TOVU_NAND_PART_META_s, PartDev) == 604, "PartDev");
static_assert(offsetof(TOVU_NAND_PART_META_s, ModelName) == 664, "ModelName");
static_assert(offsetof(TOVU_NAND_PART_META_s, PloadInfo) == 792, "PloadInfo");
static_assert(offsetof(TOVU_NAND_PART_META_s, PloadInfo.RegionRoStart[5]) == 812, "RegionRoStart[5]");
static_assert(offsetof(TOVU_NAND_PART_META_s, PloadInfo.DspBufSize) == 900, "DspBufSize in the record");
static_assert(offsetof(TOVU_NAND_PART_META_s, Crc32) == 904, "meta Crc32");
static_assert(offsetof(TOVU_NAND_PART_META_s, FwProgStatus) == 908, "FwProgStatus");
static_assert(offsetof(TOVU_NAND_PART_META_s, FwProgMagic) == TOVU_NAND_META_CRC_LEN, "FwProgMagic");
static_assert(offsetof(TOVU_NAND_PART_META_s, Rsv) == 952, "meta Rsv");

extern "C" {

// Read the partition table from the first good block of the partition-table
// partition (no magic tested: an erased table reads as 0xFF bytes). 0, or -2
// with the record all 0xFF.
int TovuNonOS_NandGetPartTable(TOVU_NAND_PART_TABLE_s *pTable);
// Repair the caller's record in place (boot parameters and entries 0 to 9
// whose magic is wrong become zeros with the magic), erase the
// partition-table partition, write the table into its first block that takes
// it, then write a fresh meta record beside it. 0, -3 (table) or -4 (meta).
int TovuNonOS_NandSetPartTable(TOVU_NAND_PART_TABLE_s *pTable);
// Hook called with the finished table right before it is written; it
// neither reads nor changes the table.
void TovuNonOS_NandGetDevParam(TOVU_NAND_PART_TABLE_s *pTable);
// Read the meta record from beside the partition table (neither magic nor
// CRC tested). 0, or -5 with the record all 0xFF.
int TovuNonOS_NandGetMeta(TOVU_NAND_PART_META_s *pMeta);
// Build the meta record from this run's partition layouts and program it
// beside the table just written (its pages must be erased); defined with the
// programming steps (TovuFWPROG.cpp). 0, or -4 when no good block exists or
// the record reads back different.
int TovuNonOS_NandSetMeta(void);

}

// ==== start-up and media partition layout ====

// Index of a media partition in TovuNAND_NftlPartInfo: its partition ID - 10.
enum _TOVU_MEDIA_PARTITION_LAYOUT_e_ : UINT8 {
    MP_Storage0 = 0,
    MP_Storage1 = 1,
    MP_IndexForVideoRecording = 2,
    MP_UserSetting = 3,
    MP_CalibrationData = 4,
    MP_MAX = 5,
    MP_RESERVED5 = 5,
    MP_MAX_WITH_RSV = 6,
};

// Directions of NandCheckBlockAlloc's walk.
enum : int {
    NAND_ALLOC_DOWNWARD = -1,
    NAND_ALLOC_UPWARD = 1,
};

extern "C" {

// Start-up of the NAND flash manager: device reset and ID, the description
// attached, the bad-block table established, the firmware and media
// partition layouts computed. -1 when the device set-up fails, else 0.
int TovuNonOS_NandInit(const TOVU_NAND_DEV_INFO_s *pNandDevInfo);
// Walk *NumBlks blocks from StartBlk in the direction Dir, lengthening the
// walk by one block for each factory-bad block met.
void NandCheckBlockAlloc(UINT32 StartBlk, int *NumBlks, int Dir);
// The media partition layout into TovuNAND_NftlPartInfo, from the end of the
// device downward (run by TovuNonOS_NandInit once the table is established).
void NandCalNftlPart(TOVU_NAND_DEV_s *pDev);

}

#endif
