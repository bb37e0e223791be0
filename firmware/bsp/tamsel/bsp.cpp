// Board configuration of the Tamsel camera board.
#include "bsp.h"

// Function 1 on pins 1-4, 27-49 (console UART on 39/40), 51 and 89-113;
// function 2 on 15, 16, 18, 23 and 55-88 (NAND, SD and SDIO); function 4 on
// 24-26; the rest plain GPIO. Outputs: 0, 5-9, 12, 14, 19-21, 49, 50, 52 and
// 113, of which 5-8, 12, 14, 19 and 52 start high. No pulls.
constinit TOVU_GPIO_PIN_GROUP_CONFIG_s GpioPinGrpConfig = {{
    // Function[0..2]                           Direction    Mask         State        Pulls  DriveStrength
    {{0xF800001Eu, 0x00858000u, 0x07000000u}, 0x003853E1u, 0xFFFFFFFFu, 0x000851E0u, 0, 0, {0xFFFFFFFFu, 0}},
    {{0x000BFFFFu, 0xFF800000u, 0x00000000u}, 0x00160000u, 0xFFFFFFFFu, 0x00100000u, 0, 0, {0xFFFFFFFFu, 0}},
    {{0xFE000000u, 0x01FFFFFFu, 0x00000000u}, 0x00000000u, 0xFFFFFFFFu, 0x00000000u, 0, 0, {0xFFFFFFFFu, 0}},
    {{0x0003FFFFu, 0x00000000u, 0x00000000u}, 0x00020000u, 0xFFFFFFFFu, 0x00000000u, 0, 0, {0xFFFFFFFFu, 0}},
}};

constinit const INT32 TovuFW_PartitionSize[TOVU_NUM_FW_PARTITION] = {
    0x800,      // TOVU_PARTITION_BOOTSTRAP
    0x40000,    // TOVU_PARTITION_TABLE
    0x40000,    // TOVU_PARTITION_BOOTLOADER
    0x200000,   // TOVU_PARTITION_SD_FIRMWARE_UPDATE
    0x2000000,  // TOVU_PARTITION_SYS_SOFTWARE
    0x700000,   // TOVU_PARTITION_DSP_uCODE
    0x1E00000,  // TOVU_PARTITION_SYS_ROM_DATA
    0xA00000,   // TOVU_PARTITION_LINUX_KERNEL
    0x3C00000,  // TOVU_PARTITION_LINUX_ROOT_FS
    0x1E00000,  // TOVU_PARTITION_LINUX_HIBERNATION_IMAGE
    0,          // TOVU_PARTITION_STORAGE0
    0,          // TOVU_PARTITION_STORAGE1
    0xC00000,   // TOVU_PARTITION_VIDEO_REC_INDEX
    0x100000,   // TOVU_PARTITION_USER_SETTING
    0x100000,   // TOVU_PARTITION_CALIBRATION_DATA
};
