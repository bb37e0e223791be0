// Definitions of the NAND layers: the transfer areas of a page read or
// program, from the register operations up, and the partition identifiers as
// the NAND flash manager, the programming run and the partition names see
// them: the same values as _TOVU_FW_PARTITION_ID_e_ (TovuPartition_Def.h),
// under the NAND layer's own names.
#ifndef TOVU_NAND_DEF_H
#define TOVU_NAND_DEF_H

#include "TovuDataType.h"

// Transfer area of a page read or program: whether BCH is on, and which
// sides the caller wants (an argument of every page operation).
enum : UINT32 {
    NAND_AREA_MAIN = 0,           // main bytes, BCH off
    NAND_AREA_SPARE = 1,          // spare bytes, BCH off
    NAND_AREA_MAIN_ECC = 2,       // main bytes, BCH on
    NAND_AREA_SPARE_ECC = 3,      // spare bytes, BCH on
    NAND_AREA_MAIN_SPARE_ECC = 4, // both sides, BCH on
};

enum _TOVU_NAND_PARTITION_ID_e_ {
    // firmware partitions, packed from block 0 upward
    TOVU_NAND_PARTITION_BOOTSTRAP = 0,
    TOVU_NAND_PARTITION_TABLE = 1,
    TOVU_NAND_PARTITION_BOOTLOADER = 2,
    TOVU_NAND_PARTITION_SD_FIRMWARE_UPDATE = 3,
    TOVU_NAND_PARTITION_SYS_SOFTWARE = 4,
    TOVU_NAND_PARTITION_DSP_uCODE = 5,
    TOVU_NAND_PARTITION_SYS_ROM_DATA = 6,
    TOVU_NAND_PARTITION_LINUX_KERNEL = 7,
    TOVU_NAND_PARTITION_LINUX_ROOT_FS = 8,
    TOVU_NAND_PARTITION_LINUX_HIBERNATION_IMAGE = 9,
    // media partitions, laid out from the end of the device downward
    TOVU_NAND_PARTITION_STORAGE0 = 10,
    TOVU_NAND_PARTITION_STORAGE1 = 11,
    TOVU_NAND_PARTITION_VIDEO_REC_INDEX = 12,
    TOVU_NAND_PARTITION_USER_SETTING = 13,
    TOVU_NAND_PARTITION_CALIBRATION_DATA = 14,

    TOVU_NUM_NAND_PARTITION = 15,      // number of partitions; as an ID: the whole device
    TOVU_NUM_NAND_MEDIA_PARTITION = 5  // media partitions 10 to 14
};

#endif
