// NAND device layer: the one device record and its set-up from the board's
// description, the bus timing derived from the core clock, the thin command
// operations in front of the controller, the page transfer entries and the
// block layout of the partitions.
#include <string.h>

#include "TovuCSL_NAND.h"
#include "TovuPartition_Def.h"
#include "TovuRTSL_FIO.h"
#include "TovuRTSL_NAND.h"
#include "TovuRTSL_PLL.h"
#include "bsp.h"

// Stop without a message: a precondition that the callers never break.
#define NAND_HALT()                \
    for (;;) {                     \
        __asm__ volatile("" ::: "memory"); \
    }

// Dummy-write buffers of the split transfer mode, all 0xFF once set up.
__attribute__((aligned(32))) static UINT8 DummyWriteMainBuffer[2048];
// Holds 128 bytes, the spare size that the 8-bit ECC set-up demands.
__attribute__((aligned(32))) static UINT8 DummyWriteSpareBuffer[128];

// The attached description. The driver keeps its own modifiable copy of the
// description it is given, so the EccBits raise of the set-up never writes
// to the board's constant data, and every later reader sees the raised value
// through pNandInfo.
static TOVU_NAND_DEV_INFO_s NandAttachedInfo;

extern "C" {
// Block layout of the partitions with ids below TOVU_PARTITION_STORAGE0, indexed by id.
// TovuRTSL_NandCalFWPartInfo fills it.
TOVU_NAND_FW_PART_s TovuNAND_FwPartInfo;
// Layout of the partitions from TOVU_PARTITION_STORAGE0 on, indexed from 0. Start blocks count
// from the same origin as in TovuNAND_FwPartInfo, not from the first storage partition.
TOVU_NAND_NFTL_PART_s TovuNAND_NftlPartInfo;
}

extern "C" TOVU_NAND_HOST_s *TovuRTSL_NandGetHost(void)
{
    return &g_TovuRTSL_FioCtrl.NandHost;
}

// The device is embedded in the host record, so this pointer and the one from TovuRTSL_NandGetHost
// reach the same data.
extern "C" TOVU_NAND_DEV_s *TovuRTSL_NandGetDev(void)
{
    return &g_TovuRTSL_FioCtrl.NandHost.Device;
}

// ---------------------------------------------------------------------------
// Timing

// Cycles of the controller clock for a time in ns, rounded up, low 8 bits.
static inline UINT32 NandCycles(UINT32 Ns, UINT32 MHz)
{
    // Rounding up keeps a minimum time from being cut short: 12 ns at 396 MHz is 4.752 cycles and
    // gives 5. A time has to come to at most 255 cycles to keep its value, which at 396 MHz is 643
    // ns.
    return ((Ns * MHz + 999u) / 1000u) & 0xFFu;
}

// The six timing register images while they are built field by field.
typedef struct {
    TOVU_NAND_TIMING0_REG_u Timing0;
    TOVU_NAND_TIMING1_REG_u Timing1;
    TOVU_NAND_TIMING2_REG_u Timing2;
    TOVU_NAND_TIMING3_REG_u Timing3;
    TOVU_NAND_TIMING4_REG_u Timing4;
    TOVU_NAND_TIMING5_REG_u Timing5;
} TOVU_NAND_TIMING_CTRL_s;

static void NandConfigTiming(TOVU_NAND_DEV_s *pDev, TOVU_NAND_DEV_INFO_s *pNandDB)
{
    // The controller runs at half the core PLL output, the core clock.
    UINT32 PllOut = TovuClkDomainCtrl.PllOutClkFreq[TOVU_PLL_CORE];
    if (pNandDB == NULL)
        NAND_HALT();
    // A recorded PLL output of 792000000 gives 396. The clock record must be current by now,
    // because the timing is worked out only during device set-up and does not follow a later
    // change of the core clock by itself.
    UINT32 MHz = (PllOut >> 1) / 1000000u;

    TOVU_NAND_TIMING_CTRL_s Tim;
    TOVU_NAND_TIMING0_REG_u &T0 = Tim.Timing0;
    TOVU_NAND_TIMING1_REG_u &T1 = Tim.Timing1;
    TOVU_NAND_TIMING2_REG_u &T2 = Tim.Timing2;
    TOVU_NAND_TIMING3_REG_u &T3 = Tim.Timing3;
    TOVU_NAND_TIMING4_REG_u &T4 = Tim.Timing4;
    TOVU_NAND_TIMING5_REG_u &T5 = Tim.Timing5;

    T0.Bits.TDS = NandCycles(pNandDB->tDS, MHz);
    T0.Bits.TCS = NandCycles(pNandDB->tCS, MHz);
    T0.Bits.TAls = NandCycles(pNandDB->tALS, MHz);
    T0.Bits.TCls = NandCycles(pNandDB->tCLS, MHz);

    T1.Bits.TDH = NandCycles(pNandDB->tDH, MHz);
    T1.Bits.TCH = NandCycles(pNandDB->tCH, MHz);
    T1.Bits.TAlh = NandCycles(pNandDB->tALH, MHz);
    T1.Bits.TClh = NandCycles(pNandDB->tCLH, MHz);

    T2.Bits.TRR = NandCycles(pNandDB->tRR, MHz);
    T2.Bits.TWB = NandCycles(pNandDB->tWB, MHz);
    T2.Bits.TWH = NandCycles(pNandDB->tWH, MHz);
    T2.Bits.TWP = NandCycles(pNandDB->tWP, MHz);

    T3.Bits.TCeh = NandCycles(pNandDB->tCEH, MHz);
    T3.Bits.TRB = NandCycles(pNandDB->tRB, MHz);
    T3.Bits.TReh = NandCycles(pNandDB->tREH, MHz);
    T3.Bits.TRP = NandCycles(pNandDB->tRP, MHz);

    T4.Bits.TIR = NandCycles(pNandDB->tIR, MHz);
    T4.Bits.TWhr = NandCycles(pNandDB->tWHR, MHz);
    T4.Bits.TClr = NandCycles(pNandDB->tCLR, MHz);
    // Built from the two cycle counts just stored in T3, so it has to come after them. With tRP 12
    // ns and tREH 10 ns at 396 MHz it is 5 + 4 = 9.
    T4.Bits.TRDelay = (T3.Bits.TRP + T3.Bits.TReh) & 0xFFu;

    T5.Bits.TAR = NandCycles(pNandDB->tAR, MHz);
    T5.Bits.TRhz = ((UINT32)pNandDB->tRHZ * MHz / 1000u) & 0xFFu; // rounded down
    T5.Bits.TWW = NandCycles(pNandDB->tWW, MHz);
    // Tim starts uninitialised, so without this write the reserved bits would carry stack contents
    // into Tim5.
    T5.Bits.Reserved = 0;

    // The finished images stay in the device record, so TovuRTSL_NandSetTiming can load them again
    // without the description or the clock.
    pDev->Timing.Tim0 = T0.Data;
    pDev->Timing.Tim1 = T1.Data;
    pDev->Timing.Tim2 = T2.Data;
    pDev->Timing.Tim3 = T3.Data;
    pDev->Timing.Tim4 = T4.Data;
    pDev->Timing.Tim5 = T5.Data;

    TovuRTSL_NandSetTiming(pDev);
}

extern "C" void TovuRTSL_NandSetTiming(TOVU_NAND_DEV_s *pDev)
{
    if (pDev == NULL)
        NAND_HALT();
    TovuCSL_NandSetTiming(pDev->Timing.Tim0, pDev->Timing.Tim1, pDev->Timing.Tim2, pDev->Timing.Tim3,
                          pDev->Timing.Tim4, pDev->Timing.Tim5);
}

// ---------------------------------------------------------------------------
// Device set-up

extern "C" int TovuRTSL_NandSetDevInfo(TOVU_NAND_DEV_s *pDev, const TOVU_NAND_DEV_INFO_s *pNandDevInfo)
{
    // Must be set first: TovuRTSL_NandDBDevConfig halts on a device that is not marked present.
    pDev->Present = 1;
    TovuRTSL_NandDBDevConfig(pDev, pNandDevInfo);
    return 0;
}

// Turns a description into everything the later calls rely on: the driver's own copy, the default
// control word, the logical geometry, the BCH mode and the timing. The order matters, since the
// ECC strength is raised before the BCH is switched on and before other functions read it through
// pNandInfo. A geometry it cannot serve ends in a halt, not in an error return.
extern "C" void TovuRTSL_NandDBDevConfig(TOVU_NAND_DEV_s *pDev, const TOVU_NAND_DEV_INFO_s *pNandDB)
{
    if (pDev->Present == 0)
        NAND_HALT();

    // A caller may pass pDev->pNandInfo back in; it already points at the copy, so there is
    // nothing to copy.
    if (pNandDB != &NandAttachedInfo)
        NandAttachedInfo = *pNandDB;
    TOVU_NAND_DEV_INFO_s *pInfo = &NandAttachedInfo;
    pDev->pNandInfo = pInfo;

    // bounded copy: zero-filled to the end, no terminator for a name that
    // fills the field
    size_t n = 0;
    for (; n < sizeof(pDev->Name) && pInfo->pDevName[n] != '\0'; n++)
        pDev->Name[n] = pInfo->pDevName[n];
    for (; n < sizeof(pDev->Name); n++)
        pDev->Name[n] = '\0';

    // This image becomes the base control word that read, program and erase hand to the
    // controller.
    TOVU_NAND_CTRL_REG_u Ctrl;
    Ctrl.Data = 0;
    Ctrl.Bits.InterruptEnable = 1;
    Ctrl.Bits.WriteProtect = 1;
    Ctrl.Bits.CopyConfirm = 1;
    Ctrl.Bits.ReadConfirm = 1;
    Ctrl.Bits.ReadIDFour = 1;
    Ctrl.Bits.PageAddrThree = 1;
    Ctrl.Bits.ColumnAddrTwo = 1;
    // The mask keeps the low three bits of ChipSize.
    Ctrl.Bits.FlashChipSize = pInfo->ChipSize & 7u;
    pDev->Ctrl = Ctrl.Data;

    TOVU_NAND_DEV_LOGIC_INFO_s *pLogic = &pDev->DevLogicInfo;
    // PageSize in the description counts the spare bytes too: 2112 with a spare of 64 leaves 2048,
    // which makes 4 sectors per page and, with 64 pages, 256 per block.
    UINT32 MainSize = (UINT32)pInfo->PageSize - pInfo->SpareSize;
    pLogic->SectorsPerPage = (UINT16)(MainSize >> 9);
    pLogic->SectorSize = 512;
    pLogic->SectorsPerBlock = (UINT16)(pLogic->SectorsPerPage * pInfo->PagesPerBlock);
    pLogic->Cap = 0xFFFC;

    // Strengths 1 to 5 all become 6, so a description asking for 4 bits runs the BCH with 6 and
    // its own spare size.
    if (pInfo->EccBits >= 1 && pInfo->EccBits <= 5)
        pInfo->EccBits = 6;

    // Only a main area of 2048 bytes is accepted, which is also the size of DummyWriteMainBuffer.
    if (MainSize != 2048u)
        NAND_HALT();

    // The 8-bit mode goes only with a 128-byte spare area. An EccBits of 0 takes neither branch
    // and leaves the BCH setting as it was.
    if (pInfo->EccBits == 8) {
        if (pInfo->SpareSize != 128)
            NAND_HALT();
        TovuCSL_NandEnableBch(8, 128);
    } else if (pInfo->EccBits > 1) {
        TovuCSL_NandEnableBch(pInfo->EccBits, pInfo->SpareSize);
    }

    pLogic->Intlve = 1;
    pLogic->MainSize = (UINT16)MainSize;
    pLogic->SpareSize = pInfo->SpareSize;
    pLogic->SectorSize = 512;
    pLogic->PageSize = pInfo->PageSize;
    pLogic->PagesPerBlock = pInfo->PagesPerBlock;
    pLogic->SectorsPerPage = (UINT16)(pLogic->MainSize >> 9);
    pLogic->SectorsPerBlock = (UINT16)(pLogic->SectorsPerPage * pLogic->PagesPerBlock);
    pLogic->BlocksPerPlane = pInfo->BlocksPerPlane;
    // Kept in 16 bits, so planes times blocks per plane must stay below 65536.
    pLogic->TotalBlocks = (UINT16)(pInfo->TotalPlanes * pInfo->BlocksPerPlane);
    // a description without a plane or zone size gets 0 rather than a
    // division by zero
    pLogic->TotalPlanes = pInfo->BlocksPerPlane ? (UINT16)(pLogic->TotalBlocks / pInfo->BlocksPerPlane) : 0;
    pLogic->TotalZones = pInfo->BlocksPerZone ? (UINT16)(pLogic->TotalBlocks / pInfo->BlocksPerZone) : 0;
    pLogic->PlaneMap = 1;

    NandConfigTiming(pDev, pInfo);
}

// Needs a device that TovuRTSL_NandDBDevConfig has already filled, because it reads the attached
// description and the logical geometry.
extern "C" int TovuRTSL_NandInit(TOVU_NAND_HOST_s *pHost, TOVU_NAND_DEV_s *pDev)
{
    pDev->Format[1] = -1;
    pDev->Format[0] = -1;

    pHost->pDWriteMain = DummyWriteMainBuffer;
    pHost->pDWriteSpare = DummyWriteSpareBuffer;
    // Programming 0xFF leaves erased NAND cells unchanged, so an area fed from these buffers is
    // not altered.
    memset(DummyWriteMainBuffer, 0xFF, sizeof(DummyWriteMainBuffer));
    memset(pHost->pDWriteSpare, 0xFF, 128);

    if (pDev->pNandInfo->EccBits > 1) {
        // page 16 of the second-to-last block
        UINT32 Block = (UINT32)pDev->DevLogicInfo.TotalBlocks - 2u;
        UINT32 Page = Block * pDev->DevLogicInfo.PagesPerBlock + 16u;
        // Widened before the multiplication, so the byte address does not wrap on devices of 4 GB
        // and more. With 1024 blocks of 64 pages: block 1022, page 65424, address 133988352.
        pDev->DsmDWAddr64 = (UINT64)Page * pDev->DevLogicInfo.MainSize;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Commands

extern "C" void TovuRTSL_NandWaitInt(void)
{
    TovuCSL_NandWaitInt();
}

extern "C" void TovuRTSL_NandReset(void)
{
    TovuCSL_NandReset();
}

extern "C" void TovuRTSL_NandReadIDCmd(TOVU_NAND_DEV_s *pDev)
{
    // The cycle count comes from the description; while none is attached, the four-cycle command
    // is used.
    if (pDev->pNandInfo != NULL && pDev->pNandInfo->IdCycles == 5)
        TovuCSL_NandReadID5Cmd();
    else
        TovuCSL_NandReadID4Cmd();
}

extern "C" void TovuRTSL_NandReadIDResult(TOVU_NAND_DEV_s *pDev)
{
    pDev->ID = TovuCSL_NandReadID4Result();
}

extern "C" UINT32 TovuRTSL_NandReadStatusResult(void)
{
    return TovuCSL_NandReadStatusResult();
}

// The device must be configured first, since its default control word goes out with the address.
extern "C" void TovuRTSL_NandErase(TOVU_NAND_DEV_s *pDev, UINT32 AddrHi, UINT32 Addr)
{
    if (pDev == NULL)
        NAND_HALT();
    TovuCSL_NandErase(pDev->Ctrl, AddrHi, Addr);
}

// ---------------------------------------------------------------------------
// Page transfers

// Records the request and loads the controller for it; returns the area.
static TOVU_NAND_DEV_INFO_s *NandRecordTransfer(TOVU_NAND_HOST_s *pHost, UINT32 Cmd, UINT32 AddrHi, UINT32 Addr,
                                                UINT8 *pMain, UINT8 *pSpare, UINT32 MainLen, UINT32 SpareLen)
{
    // There is one transfer record for reads and programs alike. A new request overwrites it, so
    // the previous transfer must be over before the next one starts.
    TOVU_FLASH_TX_s *pTx = &g_TovuRTSL_FioCtrl.FlashTx;
    pTx->FlashType = 0;
    pTx->Cmd = Cmd;
    pTx->Arg.pNandHost = pHost;
    pTx->Arg.pNandDev = &pHost->Device;
    pTx->Arg.AddrHi = AddrHi;
    pTx->Arg.Addr = Addr;
    pTx->Arg.pMain = pMain;
    pTx->Arg.pSpare = pSpare;
    pTx->Arg.MainLen = MainLen;
    pTx->Arg.SpareLen = SpareLen;
    // The caller gets the device description and picks its ECC path from it. The area is not
    // recorded here; the caller stores it after its range check.
    return pHost->Device.pNandInfo;
}

// Records the request, sets the BCH, issues the read command and then sets up the DMA from the
// record. It does not itself wait for the end of the transfer.
extern "C" void TovuRTSL_NandRead(TOVU_NAND_HOST_s *pHost, UINT32 AddrHi, UINT32 Addr, UINT8 *pMain,
                                  UINT8 *pSpare, UINT32 MainLen, UINT32 SpareLen, UINT32 Area)
{
    if (pHost == NULL)
        NAND_HALT();
    UINT32 DefaultCtrl = pHost->Device.Ctrl;
    TOVU_NAND_DEV_INFO_s *pInfo =
        NandRecordTransfer(pHost, TOVU_FLASH_TX_CMD_READ, AddrHi, Addr, pMain, pSpare, MainLen, SpareLen);
    if (Area > NAND_AREA_MAIN_SPARE_ECC)
        NAND_HALT();
    g_TovuRTSL_FioCtrl.FlashTx.Arg.Area = Area;

    if (pInfo->EccBits == 1) {
        TovuCSL_NandReadNormal(DefaultCtrl, AddrHi, Addr, Area);
        TovuRTSL_FioDmaSetupDev2Mem(&g_TovuRTSL_FioCtrl.FlashTx);
        return;
    }

    // The BCH switch keeps its state between transfers, so each one sets it before its command. A
    // plain main or spare access runs with the BCH off; the other areas turn it back on in case
    // the last transfer left it off.
    if (Area == NAND_AREA_MAIN || Area == NAND_AREA_SPARE)
        TovuCSL_NandDisableBch();
    else
        TovuCSL_NandEnableBch(pInfo->EccBits, pInfo->SpareSize);
    TovuCSL_NandReadDsm(DefaultCtrl, AddrHi, Addr);
    TovuRTSL_FioDmaSetupDev2MemDsm(&g_TovuRTSL_FioCtrl.FlashTx);
}

// Mirror of TovuRTSL_NandRead with the DMA running from memory to the device; the order of record,
// BCH, command and DMA is the same.
extern "C" void TovuRTSL_NandProgram(TOVU_NAND_HOST_s *pHost, UINT32 AddrHi, UINT32 Addr, UINT8 *pMain,
                                     UINT8 *pSpare, UINT32 MainLen, UINT32 SpareLen, UINT32 Area)
{
    if (pHost == NULL)
        NAND_HALT();
    UINT32 DefaultCtrl = pHost->Device.Ctrl;
    TOVU_NAND_DEV_INFO_s *pInfo =
        NandRecordTransfer(pHost, TOVU_FLASH_TX_CMD_PROGRAM, AddrHi, Addr, pMain, pSpare, MainLen, SpareLen);
    if (Area > NAND_AREA_MAIN_SPARE_ECC)
        NAND_HALT();
    g_TovuRTSL_FioCtrl.FlashTx.Arg.Area = Area;

    if (pInfo->EccBits == 1) {
        TovuCSL_NandProgramNormal(DefaultCtrl, AddrHi, Addr, Area);
        TovuRTSL_FioDmaSetupMem2Dev(&g_TovuRTSL_FioCtrl.FlashTx);
        return;
    }

    // Chosen afresh here too, because the transfer before may have been a read of another area.
    if (Area == NAND_AREA_MAIN || Area == NAND_AREA_SPARE)
        TovuCSL_NandDisableBch();
    else
        TovuCSL_NandEnableBch(pInfo->EccBits, pInfo->SpareSize);
    TovuCSL_NandProgramDsm(DefaultCtrl, AddrHi, Addr);
    TovuRTSL_FioDmaSetupMem2DevDsm(&g_TovuRTSL_FioCtrl.FlashTx);
}

// ---------------------------------------------------------------------------
// Partition layout

extern "C" void TovuRTSL_NandCalFWPartInfo(TOVU_NAND_DEV_s *pDev)
{
    const TOVU_NAND_DEV_INFO_s *pInfo = pDev->pNandInfo;
    // Spare bytes do not count: (2112 - 64) * 64 gives 131072 bytes per block.
    INT32 BlockSize = ((INT32)pInfo->PageSize - (INT32)pInfo->SpareSize) * (INT32)pInfo->PagesPerBlock;
    // Next free block, counted across both tables, so the storage partitions follow directly after
    // the firmware ones.
    INT32 Running = 0;

    for (int Id = 0; Id < TOVU_NUM_FW_PARTITION; Id++) {
        INT32 Size = TovuFW_PartitionSize[Id];
        // no block size: no blocks, rather than a division by zero
        INT32 Blocks = 0;
        if (BlockSize != 0) {
            // A started block counts as whole: 300000 bytes in blocks of 131072 take 3, and the
            // next partition begins 3 blocks further on.
            Blocks = Size / BlockSize;
            if (Size % BlockSize != 0)
                Blocks++;
        }
        // An empty partition reports start 0, not the running position, so a start is meaningful
        // only when its block count is not 0.
        UINT32 Start = Blocks != 0 ? (UINT32)Running : 0u;
        if (Id < TOVU_PARTITION_STORAGE0) {
            TovuNAND_FwPartInfo.NumBlks[Id] = (UINT32)Blocks;
            TovuNAND_FwPartInfo.StartBlk[Id] = Start;
        } else {
            TovuNAND_NftlPartInfo.NumBlks[Id - TOVU_PARTITION_STORAGE0] = (UINT32)Blocks;
            TovuNAND_NftlPartInfo.StartBlk[Id - TOVU_PARTITION_STORAGE0] = Start;
        }
        Running += Blocks;
    }
}

// Splits NumBlk into zones of at most ZoneT blocks and scales the reserve of a full zone down to
// the real zone size. The MinRsv floor is applied last, so even an input that yields no zones
// returns MinRsv when that is above 0.
extern "C" void TovuRTSL_NandGetRsvBlks(int NumBlk, int ZoneT, int RsvPerZone, int MinRsv, int *pZones,
                                        int *pRsvPerZone)
{
    int Zones = 0;
    int Rsv = 0;
    // a block count or zone span of 0 or below gives no zones and no reserve
    if (NumBlk > 0 && ZoneT > 0) {
        int Sum = 0;
        // Counts the zones rounded up: 2000 blocks with a span of 1024 make 2.
        do {
            Sum += ZoneT;
            Zones++;
        } while (Sum < NumBlk);

        int PerZone = NumBlk / Zones;
        // Continuing with 1000 blocks per zone and a reserve of 24 per full zone: 24000 / 1024 is
        // 23 with a remainder, so 24.
        Rsv = PerZone * RsvPerZone / ZoneT;
        if (PerZone * RsvPerZone % ZoneT != 0)
            Rsv++;
    }
    *pZones = Zones;
    *pRsvPerZone = Rsv < MinRsv ? MinRsv : Rsv;
}
