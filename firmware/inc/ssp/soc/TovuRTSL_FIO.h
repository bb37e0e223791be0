// Flash I/O layer: the transaction record of the current page transfer, the
// DMA set-ups that start it, the latches and decoders of its completion, the
// bring-up of the flash controllers and the bounce buffer.
#ifndef TOVU_RTSL_FIO_H
#define TOVU_RTSL_FIO_H

#include <stddef.h>
#include "TovuDataType.h"
#include "TovuRTSL_NAND.h"

// Offsets of the two parts of the bounce buffer.
#define TOVU_FIO_BUF_MAIN_OFFSET  0x00000u
#define TOVU_FIO_BUF_SPARE_OFFSET 0x20000u
#define TOVU_FIO_BUF_SIZE         0x80000u

// What the transfer in the transaction record is (its Cmd).
enum : UINT32 {
    TOVU_FLASH_TX_CMD_READ = 14,    // page read, flash to memory
    TOVU_FLASH_TX_CMD_PROGRAM = 15, // page program, memory to flash
};

// The one page transfer in flight (or the last one).
typedef struct {
    UINT32 FlashType;
    UINT32 Cmd;               // TOVU_FLASH_TX_CMD_READ or TOVU_FLASH_TX_CMD_PROGRAM
    struct {
        TOVU_NAND_HOST_s *pNandHost;
        TOVU_NAND_DEV_s *pNandDev;
        UINT32 Bank;
        UINT32 AddrHi;
        UINT32 Addr;          // low word of the flash byte address
        UINT32 Dest;
        UINT8 *pMain;
        UINT8 *pSpare;
        UINT32 MainLen;
        UINT32 SpareLen;
        UINT32 Area;
    } Arg;
    UINT32 DescXferID;
    UINT32 EccRpt;            // latched flash I/O ECC report
    UINT32 FioDmaStatus;      // latched flash I/O DMA status
} TOVU_FLASH_TX_s;

typedef struct {
    UINT32 FlagID;
    TOVU_NAND_HOST_s NandHost;
    TOVU_FLASH_TX_s FlashTx;
} TOVU_RTSL_FIO_CTRL_s;

static_assert(offsetof(TOVU_FLASH_TX_s, Arg) == 8, "Arg");
static_assert(offsetof(TOVU_FLASH_TX_s, Arg.Addr) == 24, "Arg.Addr");
static_assert(offsetof(TOVU_FLASH_TX_s, Arg.Area) == 48, "Arg.Area");
static_assert(offsetof(TOVU_FLASH_TX_s, DescXferID) == 52, "DescXferID");
static_assert(offsetof(TOVU_FLASH_TX_s, EccRpt) == 56, "EccRpt");
static_assert(offsetof(TOVU_FLASH_TX_s, FioDmaStatus) == 60, "FioDmaStatus");
static_assert(sizeof(TOVU_FLASH_TX_s) == 64, "transaction record size");
static_assert(offsetof(TOVU_RTSL_FIO_CTRL_s, NandHost) == 8, "NandHost");
static_assert(offsetof(TOVU_RTSL_FIO_CTRL_s, FlashTx) == 464, "FlashTx");
static_assert(sizeof(TOVU_RTSL_FIO_CTRL_s) == 528, "flash I/O container size");

// One 16-byte chunk of a page's spare area with BCH: one per 512-byte sector.
typedef struct __attribute__((packed)) {
    UINT8 BI;        // bad-block marker
    UINT8 Rsv1;
    UINT8 Lsn[3];
    UINT8 Pub;
    UINT16 Rsv2;     // byte 6 is 0xFF in an erased page
    UINT8 Ecc[3];
    UINT16 LsnEcc;
    UINT8 Rsv3[3];
} NAND_SPARE_LAYOUT_LARGE_s;

static_assert(sizeof(NAND_SPARE_LAYOUT_LARGE_s) == 16, "spare chunk size");
static_assert(offsetof(NAND_SPARE_LAYOUT_LARGE_s, Pub) == 5 && offsetof(NAND_SPARE_LAYOUT_LARGE_s, Rsv2) == 6 &&
                  offsetof(NAND_SPARE_LAYOUT_LARGE_s, Ecc) == 8 && offsetof(NAND_SPARE_LAYOUT_LARGE_s, LsnEcc) == 11 &&
                  offsetof(NAND_SPARE_LAYOUT_LARGE_s, Rsv3) == 13,
              "spare chunk layout");

extern "C" {

extern TOVU_RTSL_FIO_CTRL_s g_TovuRTSL_FioCtrl;

// DMA set-ups of a page transfer; each starts the transfer.
void TovuRTSL_FioDmaSetupDev2MemDsm(TOVU_FLASH_TX_s *pFlashTx);
void TovuRTSL_FioDmaSetupMem2DevDsm(TOVU_FLASH_TX_s *pFlashTx);
void TovuRTSL_FioDmaSetupDev2Mem(TOVU_FLASH_TX_s *pFlashTx);
void TovuRTSL_FioDmaSetupMem2Dev(TOVU_FLASH_TX_s *pFlashTx);

// Completion: latch the ECC report and the DMA status, then decode them.
void TovuRTSL_FioWaitCmdInt(void);
void TovuRTSL_FioWaitDmaInt(void);
int TovuRTSL_FioDmaParseStatus(void);
int TovuRTSL_FioParseEccRpt(TOVU_NAND_DEV_s *pDev, UINT8 *pSpare, UINT32 Pages);

// Bring-up.
void TovuRTSL_FioResetAll(void);
void TovuRTSL_FioExitRandomMode(void);

// Bounce buffer and the copies into and out of it.
void *TovuRTSL_FioGetBuf(void);
void TovuRTSL_FioMemcpyFromAlign(void *pDst, void *pSrc, UINT32 Len);
void TovuRTSL_FioMemcpyToAlign(void *pDst, void *pSrc, UINT32 Len);

}

#endif
