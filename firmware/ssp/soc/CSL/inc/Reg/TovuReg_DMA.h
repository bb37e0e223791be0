// Flash DMA engine (0xE0012000): a main and a spare channel that run from
// descriptors in memory, the split main/spare layout and the channel
// interrupt status. Also the descriptor the engine reads.
#ifndef TOVU_REG_DMA_H
#define TOVU_REG_DMA_H

#include <stddef.h>
#include "TovuDataType.h"

// Describes the flash DMA engine to the compiler: its register block at a fixed address, and the
// descriptor it fetches from memory. A transfer run from descriptors has a TOVU_DMA_DESC_s in
// memory, whose physical address goes into MainDesc or SpareDesc, while the DescMode and Enable
// bits sit in the main control word. Results come back through the channel status registers and
// through the report word each descriptor points to. The static asserts tie both layouts to the
// hardware, so a misplaced field stops the build.
#define TOVU_FDMA_REG_BASE  0xE0012000u
#define TOVU_FDMA_FIFO_BASE 0xE0000000u // flash data FIFO between the two controllers

// Bus transfer width.
enum _TOVU_DMA_BUS_DATA_SIZE_e_ : UINT8 {
    // The value is the base-2 logarithm of the width: 1 << 3 gives 8 bytes. It has to fit the
    // 2-bit BusDataSize fields.
    TOVU_DMA_BUS_DATA_1BYTE = 0,
    TOVU_DMA_BUS_DATA_2BYTE = 1,
    TOVU_DMA_BUS_DATA_4BYTE = 2,
    TOVU_DMA_BUS_DATA_8BYTE = 3,
};

// Bus block (burst) size.
enum _TOVU_DMA_BUS_REQUEST_SIZE_e_ : UINT8 {
    // The size is 8 << value, so 2 means 32 bytes and 7 means 1024. Those eight values exactly
    // fill a 3-bit BusBlockSize field.
    TOVU_DMA_BUS_BLOCK_8BYTE = 0,
    TOVU_DMA_BUS_BLOCK_16BYTE = 1,
    TOVU_DMA_BUS_BLOCK_32BYTE = 2,
    TOVU_DMA_BUS_BLOCK_64BYTE = 3,
    TOVU_DMA_BUS_BLOCK_128BYTE = 4,
    TOVU_DMA_BUS_BLOCK_256BYTE = 5,
    TOVU_DMA_BUS_BLOCK_512BYTE = 6,
    TOVU_DMA_BUS_BLOCK_1024BYTE = 7,
};

// Channel control word of Main.Ctrl.
typedef union {
    // Build the word in a local copy and store it through Data in one go. Assigning to Bits on the
    // live register is a read-modify-write for each field, so the engine would see half-finished
    // settings.
    UINT32 Data;
    struct {
        // Holds at most 0x3FFFFF (4,194,303); higher bits of a larger value are lost on
        // assignment.
        UINT32 Count : 22;        // 21:0
        UINT32 BusDataSize : 2;   // 23:22
        UINT32 BusBlockSize : 3;  // 26:24
        UINT32 NoBusAddrInc : 1;  // 27
        UINT32 ReadMem : 1;       // 28
        UINT32 WriteMem : 1;      // 29
        UINT32 DescMode : 1;      // 30: run from descriptors
        // Enable shares its word with the count and the modes, so a single store can deliver the
        // settings and the start together.
        UINT32 Enable : 1;        // 31
    } Bits;
} TOVU_DMA_CTRL_REG_u;

// Count takes the low 22 bits, so mask or use Bits before comparing it; the flags start at bit 22.
typedef union {
    UINT32 Data;
    struct {
        UINT32 Count : 22;            // 21:0
        UINT32 DmaDone : 1;           // 22
        UINT32 AddrError : 1;         // 23
        UINT32 BusReadWriteError : 1; // 24
        UINT32 BusError : 1;          // 25
        UINT32 MemError : 1;          // 26
        UINT32 DescDmaDone : 1;       // 27
        UINT32 DescChainDone : 1;     // 28
        UINT32 DescAddrError : 1;     // 29
        UINT32 DescDmaError : 1;      // 30
        UINT32 DescMemError : 1;      // 31
    } Bits;
} TOVU_DMA_MAIN_STATUS_REG_u;

// Bit positions match the main status word except for bit 24, which is reserved here. That is why
// one error mask, bits 23, 25 and 26, can serve both words.
typedef union {
    UINT32 Data;
    struct {
        UINT32 Count : 22;        // 21:0
        UINT32 DmaDone : 1;       // 22
        UINT32 AddrError : 1;     // 23
        UINT32 Reserved : 1;      // 24
        UINT32 BusError : 1;      // 25
        UINT32 MemError : 1;      // 26
        UINT32 DescDmaDone : 1;   // 27
        UINT32 DescChainDone : 1; // 28
        UINT32 DescAddrError : 1; // 29
        UINT32 DescDmaError : 1;  // 30
        UINT32 DescMemError : 1;  // 31
    } Bits;
} TOVU_DMA_SPARE_STATUS_REG_u;

// The error bits of either status word that fail a transfer:
// AddrError, BusError and MemError.
#define TOVU_DMA_STATUS_ERROR_MASK 0x06800000u

// Has the same bit layout as TOVU_FIO_DSM_CTRL_REG_u, so one Data value describes the same split
// to both blocks. Each jump size is limited to 0..15.
typedef union {
    UINT32 Data;
    struct {
        UINT32 SpareJumpSize : 4; // 3:0
        UINT32 MainJumpSize : 4;  // 7:4
        UINT32 Reserved : 23;     // 30:8
        UINT32 DsmEnable : 1;     // 31
    } Bits;
} TOVU_DMA_DSM_CTRL_REG_u;

// Channel n is bit n, so channel 3 shows up as 0x8 in Data.
typedef union {
    UINT32 Data;
    struct {
        UINT32 Channel0 : 1;
        UINT32 Channel1 : 1;
        UINT32 Channel2 : 1;
        UINT32 Channel3 : 1;
        UINT32 Channel4 : 1;
        UINT32 Channel5 : 1;
        UINT32 Channel6 : 1;
        UINT32 Channel7 : 1;
        UINT32 Reserved : 24;
    } Bits;
} TOVU_DMA_IRQ_STATUS_REG_u;

// Has the same four-word shape as the main channel, but the first word is a bare count with no
// mode or enable bits.
typedef struct {
    volatile UINT32 Count;                         // 0x00
    volatile UINT32 Src;                           // 0x04
    volatile UINT32 Dest;                          // 0x08
    volatile TOVU_DMA_SPARE_STATUS_REG_u Status;   // 0x0C
} TOVU_DMA_SPARE_REG_s;

typedef struct {
    volatile TOVU_DMA_CTRL_REG_u Ctrl;             // 0x00
    volatile UINT32 Src;                           // 0x04
    volatile UINT32 Dest;                          // 0x08
    volatile TOVU_DMA_MAIN_STATUS_REG_u Status;    // 0x0C
} TOVU_DMA_MAIN_REG_s;

// Each reserved array is sized in words to fill a gap: Reserved1 spans 0x210 to 0x280, which is
// 0x70 bytes or 28 words. Adding a register inside a gap means shrinking its array by the same
// amount.
typedef struct {
    volatile UINT32 Reserved0[128];                // 0x000
    TOVU_DMA_SPARE_REG_s Spare;                    // 0x200
    volatile UINT32 Reserved1[28];                 // 0x210
    volatile UINT32 SpareDesc;                     // 0x280, physical address
    volatile UINT32 Reserved2[31];                 // 0x284
    TOVU_DMA_MAIN_REG_s Main;                      // 0x300
    volatile UINT32 Reserved3[28];                 // 0x310
    volatile UINT32 MainDesc;                      // 0x380, physical address
    volatile UINT32 Reserved4[7];                  // 0x384
    volatile TOVU_DMA_DSM_CTRL_REG_u DsmCtrl;      // 0x3A0
    volatile UINT32 Reserved5[19];                 // 0x3A4
    volatile TOVU_DMA_IRQ_STATUS_REG_u IrqStatus;  // 0x3F0
} TOVU_FDMA_REG_s;

// If the field widths of a union added up to more than 32 bits, the union would grow and push
// every later register to a wrong address.
static_assert(sizeof(TOVU_DMA_CTRL_REG_u) == 4 && sizeof(TOVU_DMA_MAIN_STATUS_REG_u) == 4 &&
                  sizeof(TOVU_DMA_SPARE_STATUS_REG_u) == 4 && sizeof(TOVU_DMA_DSM_CTRL_REG_u) == 4 &&
                  sizeof(TOVU_DMA_IRQ_STATUS_REG_u) == 4,
              "flash DMA register width");
static_assert(offsetof(TOVU_DMA_SPARE_REG_s, Count) == 0x0 && offsetof(TOVU_DMA_SPARE_REG_s, Src) == 0x4 &&
                  offsetof(TOVU_DMA_SPARE_REG_s, Dest) == 0x8 && offsetof(TOVU_DMA_SPARE_REG_s, Status) == 0xC &&
                  sizeof(TOVU_DMA_SPARE_REG_s) == 16,
              "spare channel registers");
static_assert(offsetof(TOVU_DMA_MAIN_REG_s, Ctrl) == 0x0 && offsetof(TOVU_DMA_MAIN_REG_s, Src) == 0x4 &&
                  offsetof(TOVU_DMA_MAIN_REG_s, Dest) == 0x8 && offsetof(TOVU_DMA_MAIN_REG_s, Status) == 0xC &&
                  sizeof(TOVU_DMA_MAIN_REG_s) == 16,
              "main channel registers");
static_assert(offsetof(TOVU_FDMA_REG_s, Reserved0) == 0x000, "Reserved0");
static_assert(offsetof(TOVU_FDMA_REG_s, Spare) == 0x200, "Spare");
static_assert(offsetof(TOVU_FDMA_REG_s, Spare.Status) == 0x20C, "Spare.Status");
static_assert(offsetof(TOVU_FDMA_REG_s, Reserved1) == 0x210, "Reserved1");
static_assert(offsetof(TOVU_FDMA_REG_s, SpareDesc) == 0x280, "SpareDesc");
static_assert(offsetof(TOVU_FDMA_REG_s, Reserved2) == 0x284, "Reserved2");
static_assert(offsetof(TOVU_FDMA_REG_s, Main) == 0x300, "Main");
static_assert(offsetof(TOVU_FDMA_REG_s, Main.Status) == 0x30C, "Main.Status");
static_assert(offsetof(TOVU_FDMA_REG_s, Reserved3) == 0x310, "Reserved3");
static_assert(offsetof(TOVU_FDMA_REG_s, MainDesc) == 0x380, "MainDesc");
static_assert(offsetof(TOVU_FDMA_REG_s, Reserved4) == 0x384, "Reserved4");
static_assert(offsetof(TOVU_FDMA_REG_s, DsmCtrl) == 0x3A0, "DsmCtrl");
static_assert(offsetof(TOVU_FDMA_REG_s, Reserved5) == 0x3A4, "Reserved5");
static_assert(offsetof(TOVU_FDMA_REG_s, IrqStatus) == 0x3F0, "IrqStatus");
// IrqStatus at 0x3F0 is the last word, so the block ends at 0x3F4, which is 1012.
static_assert(sizeof(TOVU_FDMA_REG_s) == 1012, "flash DMA block size");

// Being static in a header, each source file that includes it gets its own constant pointer to the
// same hardware block.
static TOVU_FDMA_REG_s volatile *const _pTovuFDMA_Reg =
    reinterpret_cast<TOVU_FDMA_REG_s volatile *>(TOVU_FDMA_REG_BASE);

// Control word of a descriptor.
typedef union {
    // Not interchangeable with Main.Ctrl, although the field names repeat: ReadMem is bit 22 here
    // and bit 28 there, and the block size lies below the data size here but above it there.
    UINT32 Data;
    struct {
        UINT32 StopOnError : 1;   // 0
        UINT32 IrqOnError : 1;    // 1
        UINT32 IrqOnDone : 1;     // 2
        UINT32 Reserved0 : 13;    // 15:3
        UINT32 BusBlockSize : 3;  // 18:16, _TOVU_DMA_BUS_REQUEST_SIZE_e_
        UINT32 BusDataSize : 2;   // 20:19, _TOVU_DMA_BUS_DATA_SIZE_e_
        UINT32 NoBusAddrInc : 1;  // 21
        UINT32 ReadMem : 1;       // 22
        UINT32 WriteMem : 1;      // 23
        UINT32 EndOfChain : 1;    // 24
        UINT32 Reserved1 : 7;     // 31:25
    } Bits;
} TOVU_DMA_DESC_CTRL_s;

// A descriptor as the engine reads it from memory; every address in it is
// physical.
typedef struct {
    // The pointer members must be 4 bytes wide for the offsets below to hold, so this layout only
    // builds for a 32-bit target. They carry physical addresses and must not be dereferenced by
    // code that runs on different virtual addresses.
    UINT8 *pSrcAddr;
    UINT8 *pDestAddr;
    void *pNextDesc;      // 0 ends the chain
    UINT32 *pStatus;      // report word the engine writes
    UINT32 DataSize;      // bytes
    TOVU_DMA_DESC_CTRL_s Ctrl;
} TOVU_DMA_DESC_s;

static_assert(sizeof(TOVU_DMA_DESC_CTRL_s) == 4, "descriptor control width");
static_assert(offsetof(TOVU_DMA_DESC_s, pSrcAddr) == 0 && offsetof(TOVU_DMA_DESC_s, pDestAddr) == 4 &&
                  offsetof(TOVU_DMA_DESC_s, pNextDesc) == 8 && offsetof(TOVU_DMA_DESC_s, pStatus) == 12 &&
                  offsetof(TOVU_DMA_DESC_s, DataSize) == 16 && offsetof(TOVU_DMA_DESC_s, Ctrl) == 20,
              "descriptor layout");
static_assert(sizeof(TOVU_DMA_DESC_s) == 24, "descriptor size");

#endif
