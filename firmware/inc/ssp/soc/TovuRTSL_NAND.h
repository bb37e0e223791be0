// NAND device layer: the device description, the one run-time device record,
// the command operations in front of the controller, the page transfer
// entries and the firmware-partition block layout.
#ifndef TOVU_RTSL_NAND_H
#define TOVU_RTSL_NAND_H

#include <stddef.h>
#include "TovuDataType.h"
#include "TovuNAND_Def.h"

// Chip capacity code.
typedef enum : UINT8 {
    TOVU_NAND_SIZE_64M_BITS = 0,
    TOVU_NAND_SIZE_128M_BITS = 1,
    TOVU_NAND_SIZE_256M_BITS = 2,
    TOVU_NAND_SIZE_512M_BITS = 3,
    TOVU_NAND_SIZE_1G_BITS = 4,
    TOVU_NAND_SIZE_2G_BITS = 5,
    TOVU_NAND_SIZE_4G_BITS = 6,
    TOVU_NAND_SIZE_8G_BITS = 7,
} TOVU_NAND_SIZE_e;

// What the board tells the driver about its NAND chip. Bus timings in ns.
typedef struct {
    const char *pDevName;
    TOVU_NAND_SIZE_e ChipSize;
    UINT16 PageSize;       // main and spare bytes of one page
    UINT16 SpareSize;      // spare bytes of one page
    UINT16 PagesPerBlock;
    UINT16 BlocksPerPlane;
    UINT16 BlocksPerZone;
    UINT8 TotalZones;
    UINT8 TotalPlanes;
    UINT8 ColumnCycles;
    UINT8 PageCycles;
    UINT8 IdCycles;        // 5: five-byte read ID
    UINT8 EccBits;         // BCH strength: 0 none, 6 or 8
    UINT32 PlaneAddrMask;
    UINT8 tCLS;
    UINT8 tALS;
    UINT8 tCS;
    UINT8 tDS;
    UINT8 tCLH;
    UINT8 tALH;
    UINT8 tCH;
    UINT8 tDH;
    UINT8 tWP;
    UINT8 tWH;
    UINT8 tWB;
    UINT8 tRR;
    UINT8 tRP;
    UINT8 tREH;
    UINT8 tRB;
    UINT8 tCEH;
    UINT8 tREA;
    UINT8 tCLR;
    UINT8 tWHR;
    UINT8 tIR;
    UINT8 tWW;
    UINT8 tRHZ;
    UINT8 tAR;
} TOVU_NAND_DEV_INFO_s;

static_assert(sizeof(TOVU_NAND_SIZE_e) == 1, "capacity code is one byte");
static_assert(offsetof(TOVU_NAND_DEV_INFO_s, pDevName) == 0, "pDevName");
static_assert(offsetof(TOVU_NAND_DEV_INFO_s, ChipSize) == 4, "ChipSize");
static_assert(offsetof(TOVU_NAND_DEV_INFO_s, PageSize) == 6, "PageSize");
static_assert(offsetof(TOVU_NAND_DEV_INFO_s, SpareSize) == 8, "SpareSize");
static_assert(offsetof(TOVU_NAND_DEV_INFO_s, PagesPerBlock) == 10, "PagesPerBlock");
static_assert(offsetof(TOVU_NAND_DEV_INFO_s, BlocksPerPlane) == 12, "BlocksPerPlane");
static_assert(offsetof(TOVU_NAND_DEV_INFO_s, BlocksPerZone) == 14, "BlocksPerZone");
static_assert(offsetof(TOVU_NAND_DEV_INFO_s, TotalZones) == 16, "TotalZones");
static_assert(offsetof(TOVU_NAND_DEV_INFO_s, TotalPlanes) == 17, "TotalPlanes");
static_assert(offsetof(TOVU_NAND_DEV_INFO_s, ColumnCycles) == 18, "ColumnCycles");
static_assert(offsetof(TOVU_NAND_DEV_INFO_s, PageCycles) == 19, "PageCycles");
static_assert(offsetof(TOVU_NAND_DEV_INFO_s, IdCycles) == 20, "IdCycles");
static_assert(offsetof(TOVU_NAND_DEV_INFO_s, EccBits) == 21, "EccBits");
static_assert(offsetof(TOVU_NAND_DEV_INFO_s, PlaneAddrMask) == 24, "PlaneAddrMask");
static_assert(offsetof(TOVU_NAND_DEV_INFO_s, tCLS) == 28, "tCLS");
static_assert(offsetof(TOVU_NAND_DEV_INFO_s, tREA) == 44, "tREA");
static_assert(offsetof(TOVU_NAND_DEV_INFO_s, tAR) == 50, "tAR");
static_assert(sizeof(TOVU_NAND_DEV_INFO_s) == 52, "device description size");

// Geometry of the attached chip.
typedef struct {
    UINT16 Cap;
    UINT16 PlaneMap;
    UINT16 Intlve;
    UINT16 MainSize;        // main bytes per page
    UINT16 SpareSize;       // spare bytes per page
    UINT16 PageSize;
    UINT16 SectorSize;
    UINT16 PagesPerBlock;
    UINT16 SectorsPerPage;
    UINT16 SectorsPerBlock;
    UINT16 BlocksPerPlane;
    UINT16 TotalBlocks;
    UINT16 TotalPlanes;
    UINT16 TotalZones;
} TOVU_NAND_DEV_LOGIC_INFO_s;

typedef struct {
    INT32 StartBlock;
    INT32 StartTrlTbl;
    INT32 TrlBlocks;
    INT32 PagesPerTchunk;
    INT32 PartStartBlk;
    INT32 FtlBlocks;
    INT32 TotalZones;
    INT32 TotalBlocks;
    INT32 PBlksPerZone;
    INT32 LBlksPerZone;
    INT32 RBlksPerZone;
} TOVU_NAND_DEV_PART_INFO_s;

// Images of the controller's six timing registers.
typedef struct {
    UINT32 Tim0;
    UINT32 Tim1;
    UINT32 Tim2;
    UINT32 Tim3;
    UINT32 Tim4;
    UINT32 Tim5;
} TOVU_NAND_DEV_TIMING_s;

// The run-time record of the chip.
typedef struct {
    TOVU_NAND_DEV_INFO_s *pNandInfo; // the attached description
    UINT32 Ctrl;                     // default NAND control word
    UINT32 ID;                       // ID register after the last read ID
    char Name[128];
    UINT8 Present;
    int Format[2];
    UINT32 Status;
    UINT64 DsmDWAddr64;              // dummy-write byte address of the split mode
    TOVU_NAND_DEV_LOGIC_INFO_s DevLogicInfo;
    TOVU_NAND_DEV_PART_INFO_s DevPartInfo[5];
    TOVU_NAND_DEV_TIMING_s Timing;
} TOVU_NAND_DEV_s;

// The host record; the device record is its first member, so both have the
// same address.
typedef struct {
    TOVU_NAND_DEV_s Device;
    UINT32 LastCmd;
    UINT8 *pDWriteMain;
    UINT8 *pDWriteSpare;
} TOVU_NAND_HOST_s;

static_assert(sizeof(TOVU_NAND_DEV_LOGIC_INFO_s) == 28, "geometry size");
static_assert(offsetof(TOVU_NAND_DEV_LOGIC_INFO_s, MainSize) == 6, "MainSize");
static_assert(offsetof(TOVU_NAND_DEV_LOGIC_INFO_s, SectorsPerPage) == 16, "SectorsPerPage");
static_assert(offsetof(TOVU_NAND_DEV_LOGIC_INFO_s, TotalBlocks) == 22, "TotalBlocks");
static_assert(offsetof(TOVU_NAND_DEV_LOGIC_INFO_s, TotalZones) == 26, "TotalZones");
static_assert(sizeof(TOVU_NAND_DEV_PART_INFO_s) == 44, "partition record size");
static_assert(sizeof(TOVU_NAND_DEV_TIMING_s) == 24, "timing record size");
static_assert(offsetof(TOVU_NAND_DEV_s, pNandInfo) == 0, "pNandInfo");
static_assert(offsetof(TOVU_NAND_DEV_s, Ctrl) == 4, "Ctrl");
static_assert(offsetof(TOVU_NAND_DEV_s, ID) == 8, "ID");
static_assert(offsetof(TOVU_NAND_DEV_s, Name) == 12, "Name");
static_assert(offsetof(TOVU_NAND_DEV_s, Present) == 140, "Present");
static_assert(offsetof(TOVU_NAND_DEV_s, Format) == 144, "Format");
static_assert(offsetof(TOVU_NAND_DEV_s, Status) == 152, "Status");
static_assert(offsetof(TOVU_NAND_DEV_s, DsmDWAddr64) == 160, "DsmDWAddr64");
static_assert(offsetof(TOVU_NAND_DEV_s, DevLogicInfo) == 168, "DevLogicInfo");
static_assert(offsetof(TOVU_NAND_DEV_s, DevPartInfo) == 196, "DevPartInfo");
static_assert(offsetof(TOVU_NAND_DEV_s, Timing) == 416, "Timing");
static_assert(sizeof(TOVU_NAND_DEV_s) == 440, "device record size");
static_assert(offsetof(TOVU_NAND_HOST_s, Device) == 0, "the device record comes first");
static_assert(offsetof(TOVU_NAND_HOST_s, LastCmd) == 440, "LastCmd");
static_assert(offsetof(TOVU_NAND_HOST_s, pDWriteMain) == 444, "pDWriteMain");
static_assert(offsetof(TOVU_NAND_HOST_s, pDWriteSpare) == 448, "pDWriteSpare");
static_assert(sizeof(TOVU_NAND_HOST_s) == 456, "host record size");

// Firmware partitions 0 to 9: first block and block count, by partition ID.
typedef struct {
    UINT32 StartBlk[10];
    UINT32 NumBlks[10];
} TOVU_NAND_FW_PART_s;

// Media partitions 10 to 14, indexed by ID - 10.
typedef struct {
    UINT32 StartBlk[5];
    UINT32 NumBlks[5];
    UINT32 RsvBlk[5];     // reserved blocks per zone
    UINT32 NumZones[5];
    UINT32 NumTrlBlks[5]; // translation-table blocks
} TOVU_NAND_NFTL_PART_s;

static_assert(sizeof(TOVU_NAND_FW_PART_s) == 80, "firmware layout size");
static_assert(offsetof(TOVU_NAND_FW_PART_s, NumBlks) == 40, "NumBlks");
static_assert(sizeof(TOVU_NAND_NFTL_PART_s) == 100, "media layout size");
static_assert(offsetof(TOVU_NAND_NFTL_PART_s, NumBlks) == 20 && offsetof(TOVU_NAND_NFTL_PART_s, RsvBlk) == 40 &&
                  offsetof(TOVU_NAND_NFTL_PART_s, NumZones) == 60 &&
                  offsetof(TOVU_NAND_NFTL_PART_s, NumTrlBlks) == 80,
              "media layout fields");

extern "C" {

extern TOVU_NAND_FW_PART_s TovuNAND_FwPartInfo;
extern TOVU_NAND_NFTL_PART_s TovuNAND_NftlPartInfo;

// Device record and its set-up.
TOVU_NAND_HOST_s *TovuRTSL_NandGetHost(void);
TOVU_NAND_DEV_s *TovuRTSL_NandGetDev(void);
int TovuRTSL_NandSetDevInfo(TOVU_NAND_DEV_s *pDev, const TOVU_NAND_DEV_INFO_s *pNandDevInfo);
void TovuRTSL_NandDBDevConfig(TOVU_NAND_DEV_s *pDev, const TOVU_NAND_DEV_INFO_s *pNandDB);
int TovuRTSL_NandInit(TOVU_NAND_HOST_s *pHost, TOVU_NAND_DEV_s *pDev);
void TovuRTSL_NandSetTiming(TOVU_NAND_DEV_s *pDev);

// Commands; the caller completes each as the completion sequences require.
void TovuRTSL_NandWaitInt(void);
void TovuRTSL_NandReset(void);
void TovuRTSL_NandReadIDCmd(TOVU_NAND_DEV_s *pDev);
void TovuRTSL_NandReadIDResult(TOVU_NAND_DEV_s *pDev);
UINT32 TovuRTSL_NandReadStatusResult(void);
void TovuRTSL_NandErase(TOVU_NAND_DEV_s *pDev, UINT32 AddrHi, UINT32 Addr);

// Page transfers: start a split main/spare transfer of whole pages and
// return while it runs.
void TovuRTSL_NandRead(TOVU_NAND_HOST_s *pHost, UINT32 AddrHi, UINT32 Addr, UINT8 *pMain, UINT8 *pSpare,
                       UINT32 MainLen, UINT32 SpareLen, UINT32 Area);
void TovuRTSL_NandProgram(TOVU_NAND_HOST_s *pHost, UINT32 AddrHi, UINT32 Addr, UINT8 *pMain, UINT8 *pSpare,
                          UINT32 MainLen, UINT32 SpareLen, UINT32 Area);

// Block layout of the partitions.
void TovuRTSL_NandCalFWPartInfo(TOVU_NAND_DEV_s *pDev);
void TovuRTSL_NandGetRsvBlks(int NumBlk, int ZoneT, int RsvPerZone, int MinRsv, int *pZones, int *pRsvPerZone);

}

#endif
