// Partition identifiers of the board's NAND device, as the board support,
// the controller driver, the flash manager and the programming code use them
// (array index into every per-partition table).
#ifndef TOVU_PARTITION_DEF_H
#define TOVU_PARTITION_DEF_H

enum _TOVU_FW_PARTITION_ID_e_ {
    // firmware partitions, packed from block 0 upward
    TOVU_PARTITION_BOOTSTRAP = 0,
    TOVU_PARTITION_TABLE = 1,
    TOVU_PARTITION_BOOTLOADER = 2,
    TOVU_PARTITION_SD_FIRMWARE_UPDATE = 3,
    TOVU_PARTITION_SYS_SOFTWARE = 4,
    TOVU_PARTITION_DSP_uCODE = 5,
    TOVU_PARTITION_SYS_ROM_DATA = 6,
    TOVU_PARTITION_LINUX_KERNEL = 7,
    TOVU_PARTITION_LINUX_ROOT_FS = 8,
    TOVU_PARTITION_LINUX_HIBERNATION_IMAGE = 9,
    // media partitions, laid out from the end of the device downward
    TOVU_PARTITION_STORAGE0 = 10,
    TOVU_PARTITION_STORAGE1 = 11,
    TOVU_PARTITION_VIDEO_REC_INDEX = 12,
    TOVU_PARTITION_USER_SETTING = 13,
    TOVU_PARTITION_CALIBRATION_DATA = 14,

    TOVU_NUM_FW_PARTITION = 15,      // number of partitions; as an ID: the whole device
    TOVU_NUM_FW_MEDIA_PARTITION = 5  // media partitions 10 to 14
};

#endif
