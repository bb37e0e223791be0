// Flash I/O controller register block (0xE0001000): ECC/BCH engine, the
// controller's side of the flash DMA, the split main/spare layout and the
// status and ECC report of the last transfer.
#ifndef TOVU_REG_FIO_H
#define TOVU_REG_FIO_H

#include <stddef.h>
#include "TovuDataType.h"

#define TOVU_FIO_REG_BASE 0xE0001000u

typedef union {
    UINT32 Data;
    struct {
        UINT32 Reserved : 1;        // 0
        UINT32 RandomReadMode : 1;  // 1
        UINT32 EccEnable : 1;       // 2
        UINT32 StopOnError : 1;     // 3
        UINT32 SpareReadEnable : 1; // 4
        UINT32 Bch8Bits : 1;        // 5
        UINT32 BchEnable : 1;       // 6
        UINT32 Reserved1 : 1;       // 7
        UINT32 SDPresent : 1;       // 8
        UINT32 Reserved2 : 7;       // 15:9
        UINT32 DmaRequest : 1;      // 16
        UINT32 DmaAck : 1;          // 17
        UINT32 Reserved3 : 14;      // 31:18
    } Bits;
} TOVU_FIO_CTRL_REG_u;

// Writing it with DmaEnable set starts the transfer.
typedef union {
    UINT32 Data;
    struct {
        UINT32 TxByteCount : 22;   // 21:0
        UINT32 BusXfrSize : 2;     // 23:22, _TOVU_DMA_BUS_DATA_SIZE_e_
        UINT32 BurstBlockSize : 4; // 27:24, _TOVU_DMA_BUS_REQUEST_SIZE_e_
        UINT32 MemTarget : 2;      // 29:28
        UINT32 ReadMem : 1;        // 30: 1 memory to flash
        UINT32 DmaEnable : 1;      // 31
    } Bits;
} TOVU_FIO_DMA_CTRL_REG_u;

typedef union {
    UINT32 Data;
    struct {
        UINT32 XfrByteCount : 22; // 21:0
        UINT32 Reserved : 2;      // 23:22
        UINT32 DmaDone : 1;       // 24
        UINT32 AddrError : 1;     // 25
        UINT32 ReadError : 1;     // 26
        UINT32 Reserved1 : 5;     // 31:27
    } Bits;
} TOVU_FIO_DMA_STATUS_REG_u;

// Split main/spare layout; the flash DMA engine has the same register.
typedef union {
    UINT32 Data;
    struct {
        UINT32 SpareJumpSize : 4; // 3:0
        UINT32 MainJumpSize : 4;  // 7:4
        UINT32 Reserved : 23;     // 30:8
        UINT32 DsmEnable : 1;     // 31
    } Bits;
} TOVU_FIO_DSM_CTRL_REG_u;

typedef union {
    UINT32 Data;
    struct {
        UINT32 EccRptBlock : 15; // 14:0
        UINT32 Reserved : 15;    // 29:15
        UINT32 EccFailed : 1;    // 30: uncorrectable errors
        UINT32 EccCorrected : 1; // 31: errors found and corrected
    } Bits;
} TOVU_FIO_ECC_REPORT_REG_u;

typedef struct {
    volatile TOVU_FIO_CTRL_REG_u FioCtrl;       // 0x00
    volatile UINT32 FioStatus;                  // 0x04
    volatile UINT32 Reserved[30];               // 0x08
    volatile TOVU_FIO_DMA_CTRL_REG_u DmaCtrl;   // 0x80
    volatile UINT32 DmaAddr;                    // 0x84, flash byte address
    volatile UINT32 Reserved1;                  // 0x88
    volatile TOVU_FIO_DMA_STATUS_REG_u DmaStatus; // 0x8C
    volatile UINT32 Reserved2[4];               // 0x90
    volatile TOVU_FIO_DSM_CTRL_REG_u DsmCtrl;   // 0xA0
    volatile TOVU_FIO_ECC_REPORT_REG_u EccRpt;  // 0xA4
} TOVU_FIO_REG_s;

static_assert(sizeof(TOVU_FIO_CTRL_REG_u) == 4 && sizeof(TOVU_FIO_DMA_CTRL_REG_u) == 4 &&
                  sizeof(TOVU_FIO_DMA_STATUS_REG_u) == 4 && sizeof(TOVU_FIO_DSM_CTRL_REG_u) == 4 &&
                  sizeof(TOVU_FIO_ECC_REPORT_REG_u) == 4,
              "flash I/O register width");
static_assert(offsetof(TOVU_FIO_REG_s, FioCtrl) == 0x00, "FioCtrl");
static_assert(offsetof(TOVU_FIO_REG_s, FioStatus) == 0x04, "FioStatus");
static_assert(offsetof(TOVU_FIO_REG_s, Reserved) == 0x08, "Reserved");
static_assert(offsetof(TOVU_FIO_REG_s, DmaCtrl) == 0x80, "DmaCtrl");
static_assert(offsetof(TOVU_FIO_REG_s, DmaAddr) == 0x84, "DmaAddr");
static_assert(offsetof(TOVU_FIO_REG_s, Reserved1) == 0x88, "Reserved1");
static_assert(offsetof(TOVU_FIO_REG_s, DmaStatus) == 0x8C, "DmaStatus");
static_assert(offsetof(TOVU_FIO_REG_s, Reserved2) == 0x90, "Reserved2");
static_assert(offsetof(TOVU_FIO_REG_s, DsmCtrl) == 0xA0, "DsmCtrl");
static_assert(offsetof(TOVU_FIO_REG_s, EccRpt) == 0xA4, "EccRpt");
static_assert(sizeof(TOVU_FIO_REG_s) == 0xA8, "flash I/O block size");

// The controller's block; defined with the register operations (TovuCSL_FIO).
extern TOVU_FIO_REG_s volatile *pTovuFIO_Reg;

#endif
