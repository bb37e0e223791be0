// Programming steps of the programmer, and the image set they program: the
// header in front of every image, the address table the link step fills and
// the image pointer globals of the programming run.
#ifndef TOVU_FWPROG_H
#define TOVU_FWPROG_H

#include <stddef.h>

#include "TovuDataType.h"

// Header in front of every image of the set (and in every packed .fw file),
// 256 bytes of little-endian words. The image data follow it directly.
#define TOVU_IMG_HEADER_SIZE 256
#define TOVU_IMG_MAGIC 0xA324EB90u

typedef struct _TOVU_IMG_HEADER_ {
    UINT32 Crc32;        // CRC-32 of the ImgLen data bytes after the header
    UINT32 VerNum;       // major << 24 | minor << 16 | patch
    UINT32 VerDate;      // year << 16 | month << 8 | day
    UINT32 ImgLen;       // number of data bytes after the header
    UINT32 MemAddr;      // memory address of the image (not interpreted here)
    UINT32 Flag;         // image flags (not interpreted here)
    UINT32 Magic;        // TOVU_IMG_MAGIC
    UINT32 Reserved[57];
} TOVU_IMG_HEADER;

static_assert(offsetof(TOVU_IMG_HEADER, Crc32) == 0);
static_assert(offsetof(TOVU_IMG_HEADER, VerNum) == 4);
static_assert(offsetof(TOVU_IMG_HEADER, VerDate) == 8);
static_assert(offsetof(TOVU_IMG_HEADER, ImgLen) == 12);
static_assert(offsetof(TOVU_IMG_HEADER, MemAddr) == 16);
static_assert(offsetof(TOVU_IMG_HEADER, Flag) == 20);
static_assert(offsetof(TOVU_IMG_HEADER, Magic) == 24);
static_assert(offsetof(TOVU_IMG_HEADER, Reserved) == 28);
static_assert(sizeof(TOVU_IMG_HEADER) == TOVU_IMG_HEADER_SIZE);

// Address table at the end of the code section (TovuImageTable.S): the
// address of each image's header and the address just past its slot, 0 and 0
// for an image the set does not hold. Kind order: bst, bld, pba, sys, rom,
// dsp, lnx, dtb, rfs.
extern "C" const UINT32 begin_bst_image, begin_bld_image, begin_pba_image, begin_sys_image,
    begin_rom_image, begin_dsp_image, begin_lnx_image, begin_dtb_image, begin_rfs_image;
extern "C" const UINT32 end_bst_image, end_bld_image, end_pba_image, end_sys_image,
    end_rom_image, end_dsp_image, end_lnx_image, end_dtb_image, end_rfs_image;

// Copies of the address table that the programming run (TovuSKARNEL.cpp)
// makes before it programs anything; zero until then.
extern "C" UINT32 BstImageBegin, BstImageEnd, BldImageBegin, BldImageEnd;
extern "C" UINT32 PbaImageBegin, PbaImageEnd, SysImageBegin, SysImageEnd;
extern "C" UINT32 DspImageBegin, DspImageEnd, RomImageBegin, RomImageEnd;
extern "C" UINT32 LnxImageBegin, LnxImageEnd, DtbImageBegin, DtbImageEnd;
extern "C" UINT32 RfsImageBegin, RfsImageEnd;

// Result of a programming run, built on main's stack and copied at the end
// into the result mailbox, where the host tool reads it. Little-endian words.
#define TOVU_FWPROG_RESULT_MAGIC 0xB0329AC3u

typedef struct _TOVU_FWPROG_RESULT_ {
    UINT32 Magic;        // TOVU_FWPROG_RESULT_MAGIC
    UINT32 BadBlockInfo; // bit i: partition i ended with -6 (device not ready or write-protected)
    UINT32 Flag[15];     // by partition ID: |code| << 24 | low 24 bits of the slot length; 0 without an image
} TOVU_FWPROG_RESULT_s;

static_assert(offsetof(TOVU_FWPROG_RESULT_s, Magic) == 0);
static_assert(offsetof(TOVU_FWPROG_RESULT_s, BadBlockInfo) == 4);
static_assert(offsetof(TOVU_FWPROG_RESULT_s, Flag) == 8);
static_assert(sizeof(TOVU_FWPROG_RESULT_s) == 68);

// Status word of a partition in Flag[]: the magnitude of its programming code
// in bits 31-24 over the low 24 bits of its slot length; and its code back.
#define TOVU_FWPROG_FLAG(AbsCode, SlotLen) (((UINT32)(AbsCode) << 24) | ((UINT32)(SlotLen) & 0x00FFFFFFu))
#define TOVU_FWPROG_FLAG_CODE(Flag) ((UINT32)(Flag) >> 24)

// Codes of a partition's programming that the run tells apart.
#define TOVU_FWPROG_ERR_PTB (-3)       // its partition-table entry is not on flash
#define TOVU_FWPROG_ERR_NOT_READY (-6) // the device was not ready or write-protected

// Mailboxes of the host tool (fwprog.ld): the result record lands in the
// first; the second is reserved for the host and never touched here.
extern "C" UINT8 __skarnel_result[];
extern "C" UINT8 __skarnel_command[];

extern "C" {

// Programs one image (its header at pImage) into partition PartID: header
// and CRC-32 checks, the size against the partition, for the Linux kernel
// the device tree into the partition's last block, the image writer, the
// partition table entry, and after the system software or the kernel the
// erase of the hibernation partition. 0, or -1 to -5 (see the .cpp).
int TovuFWPROG_NandPart(int PartID, UINT8 *pImage, UINT32 Len);

// Erases partition PartID (0 to 14; 15: the whole device) by the block
// range of the meta record on flash, passing over factory-bad blocks, then
// clears the partition's table entry. The last block's outcome, or the
// failing meta read or table write.
int TovuFWPROG_EraseNandPart(int PartID);

// 1 while the partition table on flash is the one the run last wrote (or the
// run has written none), 0 once a later write of it failed: the entries
// recorded before are then not on flash.
int TovuFWPROG_NandPartTableOnFlash(void);

// 1 when partition PartID's image was written and its entry put into the
// run's table (the entry is then on flash once a table write takes), 0
// otherwise.
int TovuFWPROG_NandPartRecorded(int PartID);

}

#endif
