// Names of the NAND partitions, printed by the programming run and copied
// into the meta record on flash.
#include "TovuNAND_PartitionTable.h"

constinit const char *TovuNAND_PartitionName[TOVU_NUM_NAND_PARTITION + 1] = {
    "Bootstrap",                   // TOVU_NAND_PARTITION_BOOTSTRAP
    "Partition Table",             // TOVU_NAND_PARTITION_TABLE
    "Bootloader",                  // TOVU_NAND_PARTITION_BOOTLOADER
    "SD Firmware Update Code",     // TOVU_NAND_PARTITION_SD_FIRMWARE_UPDATE
    "System Software",             // TOVU_NAND_PARTITION_SYS_SOFTWARE
    "DSP uCode",                   // TOVU_NAND_PARTITION_DSP_uCODE
    "System ROM Data",             // TOVU_NAND_PARTITION_SYS_ROM_DATA
    "Linux Kernel",                // TOVU_NAND_PARTITION_LINUX_KERNEL
    "Linux Root FS",               // TOVU_NAND_PARTITION_LINUX_ROOT_FS
    "Linux Hibernation Image",     // TOVU_NAND_PARTITION_LINUX_HIBERNATION_IMAGE
    "Storage1",                    // TOVU_NAND_PARTITION_STORAGE0
    "Storage2",                    // TOVU_NAND_PARTITION_STORAGE1
    "Index for Video Recording",   // TOVU_NAND_PARTITION_VIDEO_REC_INDEX
    "User Settings",               // TOVU_NAND_PARTITION_USER_SETTING
    "Calibration Data",            // TOVU_NAND_PARTITION_CALIBRATION_DATA
    "ALL",                         // TOVU_NUM_NAND_PARTITION: the whole device
};
