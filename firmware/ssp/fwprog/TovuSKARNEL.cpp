// The programming run.
#include <stdio.h>
#include <string.h>

#include "TovuDataType.h"
#include "TovuFWPROG.h"
#include "TovuNAND_AFND2G08U3.h"
#include "TovuNAND_Def.h"
#include "TovuNAND_PartitionTable.h"
#include "TovuNonOS_NAND.h"
#include "TovuNonOS_NandBBT.h"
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

// The image set in the order of its address table: the table's two words of
// each image, the copies main makes of them and the partition the image goes
// to. The device tree has no partition of its own: TovuFWPROG_NandPart finds
// it through DtbImageBegin when it programs the Linux kernel.
#define TOVU_NO_PARTITION (-1)

typedef struct {
    int PartID; // TOVU_NO_PARTITION: none of its own
    const UINT32 *pBeginWord, *pEndWord;
    UINT32 *pImageBegin, *pImageEnd;
} TOVU_IMAGE_SLOT_s;

static const TOVU_IMAGE_SLOT_s ImageSlots[] = {
    {TOVU_NAND_PARTITION_BOOTSTRAP, &begin_bst_image, &end_bst_image, &BstImageBegin, &BstImageEnd},
    {TOVU_NAND_PARTITION_BOOTLOADER, &begin_bld_image, &end_bld_image, &BldImageBegin, &BldImageEnd},
    {TOVU_NAND_PARTITION_SD_FIRMWARE_UPDATE, &begin_pba_image, &end_pba_image, &PbaImageBegin, &PbaImageEnd},
    {TOVU_NAND_PARTITION_SYS_SOFTWARE, &begin_sys_image, &end_sys_image, &SysImageBegin, &SysImageEnd},
    {TOVU_NAND_PARTITION_SYS_ROM_DATA, &begin_rom_image, &end_rom_image, &RomImageBegin, &RomImageEnd},
    {TOVU_NAND_PARTITION_DSP_uCODE, &begin_dsp_image, &end_dsp_image, &DspImageBegin, &DspImageEnd},
    {TOVU_NAND_PARTITION_LINUX_KERNEL, &begin_lnx_image, &end_lnx_image, &LnxImageBegin, &LnxImageEnd},
    {TOVU_NO_PARTITION, &begin_dtb_image, &end_dtb_image, &DtbImageBegin, &DtbImageEnd},
    {TOVU_NAND_PARTITION_LINUX_ROOT_FS, &begin_rfs_image, &end_rfs_image, &RfsImageBegin, &RfsImageEnd},
};

// No user memory map: DMA addresses translate through the fixed windows only.
constinit TOVU_MMU_USER_CTRL_s TovuMmuUserCtrl;

#define SKARNEL_RULE "----------------------------------------------------------------"
#define SKARNEL_LOGO                                                      \
    "\r\n" SKARNEL_RULE "\r\n"                                            \
    " NAND Flash Programming Utility\r\n"                                \
    " Copyright (c) 2026 Tamsel Imaging Systems. All rights reserved.\r\n" \
    SKARNEL_RULE "\r\n"
static_assert(sizeof(SKARNEL_RULE) - 1 == 64, "banner rule of 64 hyphens");

// Routines of the run below are reached only from main; they stay out of
// line so that each one can also be run on its own.
extern "C" {

// Erases every block of the device, late-bad marks or not, so the run
// starts from blank flash. Refusals are reported and passed over. Blocks
// that answer factory bad are passed over: many chips accept their erase,
// which would take away the only record that they are bad.
static __attribute__((noipa)) int TovuNonOS_NandForceEraseAll(void)
{
    TOVU_NAND_HOST_s *pHost = TovuRTSL_NandGetHost();
    UINT32 TotalBlocks = pHost->Device.DevLogicInfo.TotalBlocks;

    for (UINT32 Block = 0; Block < TotalBlocks; Block++) {
        int Bad = TovuNonOS_NandBbtIsBadBlock(Block);
        if (Bad & NAND_BBT_FACTORY_BAD) {
            TovuNonOS_NandOutputBadBlock(Block, Bad);
            continue;
        }
        if (TovuNonOS_NandErase(Block) < 0)
            TovuNonOS_UartPrintf("\r\nErase failed!! (%d)", Block);
    }
    TovuNonOS_UartPrintf("\r\nErase done!!");
    return 0;
}

static __attribute__((noipa)) int TovuFWPROG_ProgPart(int PartID, UINT8 *pImage, UINT32 Len)
{
    return TovuFWPROG_NandPart(PartID, pImage, Len);
}

static __attribute__((noipa)) void OutputFailure(int ErrCode)
{
    if (ErrCode < 0)
        TovuNonOS_UartPrintf("\r\nfailed\n");
    else
        TovuNonOS_UartPrintf("\r\nprogram ok\n\n");
}

static __attribute__((noipa)) void OutputReport(const char *pName, int Flag)
{
    TovuNonOS_UartPrintf("\r%-26s:\t", pName);
    if (TOVU_FWPROG_FLAG_CODE(Flag) == 0)
        TovuNonOS_UartPrintf("success\n");
    else
        TovuNonOS_UartPrintf("FAILED!\n");
}

// The header of an image about to be programmed, one field a line.
static __attribute__((noipa)) void OutputHeader(const TOVU_IMG_HEADER *pHeader)
{
    char PrintBuf[64];

    snprintf(PrintBuf, sizeof(PrintBuf), "\r\tCrc32  :\t0x%x\n", (unsigned)pHeader->Crc32);
    TovuNonOS_UartPrintf(PrintBuf);
    snprintf(PrintBuf, sizeof(PrintBuf), "\r\tVersion:\t%d.%d.%d\n", (int)(pHeader->VerNum >> 24),
             (int)((pHeader->VerNum >> 16) & 0xFF), (int)(pHeader->VerNum & 0xFFFF));
    TovuNonOS_UartPrintf(PrintBuf);
    snprintf(PrintBuf, sizeof(PrintBuf), "\r\tVerDate:\t%d/%d/%d\n", (int)(pHeader->VerDate >> 16),
             (int)((pHeader->VerDate >> 8) & 0xFF), (int)(pHeader->VerDate & 0xFF));
    TovuNonOS_UartPrintf(PrintBuf);
    snprintf(PrintBuf, sizeof(PrintBuf), "\r\tImgLen :\t%d\n", (int)pHeader->ImgLen);
    TovuNonOS_UartPrintf(PrintBuf);
    snprintf(PrintBuf, sizeof(PrintBuf), "\r\tMemAddr:\t0x%x\n", (unsigned)pHeader->MemAddr);
    TovuNonOS_UartPrintf(PrintBuf);
    snprintf(PrintBuf, sizeof(PrintBuf), "\r\tFlag   :\t0x%x\n", (unsigned)(pHeader->Flag & 0xF));
    TovuNonOS_UartPrintf(PrintBuf);
    snprintf(PrintBuf, sizeof(PrintBuf), "\r\tMagic  :\t0x%x\n", (unsigned)pHeader->Magic);
    TovuNonOS_UartPrintf(PrintBuf);
}
}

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

    TovuNonOS_NandForceEraseAll();

    // the record for the host tool; Magic first, so a record with only its
    // Magic says the run ended with nothing to program
    TOVU_FWPROG_RESULT_s FwProgResultRec;
    memset(&FwProgResultRec, 0, sizeof(FwProgResultRec));
    FwProgResultRec.Magic = TOVU_FWPROG_RESULT_MAGIC;

    // by partition ID; a slot length of 0 means no image
    UINT32 ImageStart[10] = {};
    UINT32 PartLen[10] = {};
    for (const TOVU_IMAGE_SLOT_s &Slot : ImageSlots) {
        *Slot.pImageBegin = *Slot.pBeginWord;
        *Slot.pImageEnd = *Slot.pEndWord;
        if (Slot.PartID == TOVU_NO_PARTITION)
            continue;
        ImageStart[Slot.PartID] = *Slot.pImageBegin;
        PartLen[Slot.PartID] = *Slot.pImageEnd - *Slot.pImageBegin;
    }

    char PrintBuf[64];
    // bootstrap, then the others in ID order; the table's partition (1)
    // never has an image, the hibernation partition (9) neither
    for (int PartID = TOVU_NAND_PARTITION_BOOTSTRAP; PartID <= TOVU_NAND_PARTITION_LINUX_HIBERNATION_IMAGE;
         PartID++) {
        if (PartLen[PartID] == 0)
            continue;
        snprintf(PrintBuf, sizeof(PrintBuf),
                 PartID == TOVU_NAND_PARTITION_BOOTSTRAP ? "\r\n %s code found in firmware!\n"
                                                         : "\r %s code found in firmware!\n",
                 TovuNAND_PartitionName[PartID]);
        TovuNonOS_UartPrintf(PrintBuf);
        OutputHeader((const TOVU_IMG_HEADER *)ImageStart[PartID]);
        int r = TovuFWPROG_ProgPart(PartID, (UINT8 *)ImageStart[PartID], PartLen[PartID]);
        UINT32 Code = r < 0 ? (UINT32)-r : (UINT32)r;
        FwProgResultRec.Flag[PartID] = TOVU_FWPROG_FLAG(Code, PartLen[PartID]);
        if (r == TOVU_FWPROG_ERR_NOT_READY)
            FwProgResultRec.BadBlockInfo |= 1u << PartID;
        OutputFailure(r);
    }

    // An image whose data went in counts by what the table on flash holds at
    // the end. When the run's last table write took, it holds every entry
    // the run recorded, also those whose own table write failed on the way.
    // When it failed, every image recorded before lost its entry with the
    // table, so none is where a later boot stage looks.
    bool TableOnFlash = TovuFWPROG_NandPartTableOnFlash() != 0;
    for (int PartID = TOVU_NAND_PARTITION_BOOTSTRAP; PartID <= TOVU_NAND_PARTITION_LINUX_ROOT_FS; PartID++) {
        if (PartLen[PartID] == 0 || !TovuFWPROG_NandPartRecorded(PartID))
            continue;
        UINT32 Code = TOVU_FWPROG_FLAG_CODE(FwProgResultRec.Flag[PartID]);
        if (TableOnFlash)
            Code = 0;
        else if (Code == 0)
            Code = (UINT32)-TOVU_FWPROG_ERR_PTB;
        FwProgResultRec.Flag[PartID] = TOVU_FWPROG_FLAG(Code, PartLen[PartID]);
    }

    int FwProgResult = 0;
    TovuNonOS_UartPrintf("\r\n------ Report ------\r\n");
    for (int PartID = TOVU_NAND_PARTITION_BOOTSTRAP; PartID <= TOVU_NAND_PARTITION_LINUX_ROOT_FS; PartID++) {
        if (PartID == TOVU_NAND_PARTITION_TABLE || PartLen[PartID] == 0)
            continue;
        OutputReport(TovuNAND_PartitionName[PartID], (int)FwProgResultRec.Flag[PartID]);
        if (TOVU_FWPROG_FLAG_CODE(FwProgResultRec.Flag[PartID]) != 0)
            FwProgResult = -1;
    }

    if (FwProgResult == 0)
        TovuNonOS_UartPrintf("\r\n\t- Program Terminated: SUCCESS -\r\n");
    else
        TovuNonOS_UartPrintf("\r\n\t- Program Terminated: FAIL -\r\n");

    // the host tool reads the record here once the run has ended
    memcpy(__skarnel_result, &FwProgResultRec, sizeof(FwProgResultRec));

    TovuNonOS_UartPrintf("\r\n\t- Re-enter USB Download Mode to Verify (addr 0x0) -\r\n");

    // end of the run: a plain jump to address 0, in ARM state
    asm volatile("mov r0, #0\n\tbx r0" ::: "r0", "memory");
    stop();
    return 0;
}
