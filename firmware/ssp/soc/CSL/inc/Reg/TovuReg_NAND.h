// NAND controller register block (0xE0001100): command, control word, bus
// timing, status and ID of the one NAND chip on the flash bus.
#ifndef TOVU_REG_NAND_H
#define TOVU_REG_NAND_H

#include <stddef.h>
#include "TovuDataType.h"

// Lays out the registers through which the NAND chip is commanded, timed and queried. Ctrl and the
// timing words describe the chip and the bus, and a store to Command carries an operation code
// with its address. Completion shows when the Command field returns to 0 and in the interrupt
// register, after which the status or ID registers hold the answer. The static asserts at the end
// hold every register to its hardware offset.
#define TOVU_NAND_REG_BASE 0xE0001100u

// Command codes of the Command field; a page read or program writes none.
#define TOVU_NAND_CMD_RESET     0x2u
#define TOVU_NAND_CMD_ERASE     0x9u
#define TOVU_NAND_CMD_READ_ID   0xAu

// One word mixes chip geometry, address cycles, ECC switches and write protection. A change to one
// field has to keep the rest, either by read-modify-write or by rebuilding the full word.
typedef union {
    UINT32 Data;
    struct {
        UINT32 DataBusWidth : 2;       // 1:0
        UINT32 ExternalBanks : 2;      // 3:2
        UINT32 FlashChipSize : 3;      // 6:4
        UINT32 FlashDataBus : 1;       // 7
        UINT32 InterruptEnable : 1;    // 8
        UINT32 WriteProtect : 1;       // 9
        UINT32 WriteStatusUpdate : 1;  // 10
        UINT32 Reserved : 5;           // 15:11
        UINT32 EccGenEnable : 2;       // 17:16
        UINT32 EccCheckEnable : 2;     // 19:18
        UINT32 CopyEnable : 1;         // 20
        UINT32 CopyConfirm : 1;        // 21
        UINT32 ReadConfirm : 1;        // 22
        UINT32 ReadIDFour : 1;         // 23
        UINT32 PageAddrThree : 1;      // 24
        UINT32 ColumnAddrTwo : 1;      // 25
        UINT32 SpareEnable : 1;        // 26
        UINT32 SpareAddr : 1;          // 27
        UINT32 AddressHi : 2;          // 29:28
        UINT32 Reserved1 : 2;          // 31:30
    } Bits;
} TOVU_NAND_CTRL_REG_u;

// Store code and address together through Data. An erase (0x9) with Address 0x1234 is 0x00012349;
// writing the two fields separately would put a command on the register with a stale address
// beside it.
typedef union {
    UINT32 Data;
    struct {
        UINT32 Command : 4;  // 3:0, back to 0 once the command has finished
        // Holds 28 bits; the field assignment does the shift by 4, so pass the value unshifted.
        UINT32 Address : 28; // 31:4
    } Bits;
} TOVU_NAND_CMD_REG_u;

// The six timing words pack 8-bit values with the first-named field in the low byte. A value above
// 255 loses its high bits on assignment, so clamp the calculated timings first.
typedef union {
    UINT32 Data;
    struct {
        UINT32 TDS : 8;
        UINT32 TCS : 8;
        UINT32 TAls : 8;
        UINT32 TCls : 8;
    } Bits;
} TOVU_NAND_TIMING0_REG_u;

typedef union {
    UINT32 Data;
    struct {
        UINT32 TDH : 8;
        UINT32 TCH : 8;
        UINT32 TAlh : 8;
        UINT32 TClh : 8;
    } Bits;
} TOVU_NAND_TIMING1_REG_u;

typedef union {
    UINT32 Data;
    struct {
        UINT32 TRR : 8;
        UINT32 TWB : 8;
        UINT32 TWH : 8;
        UINT32 TWP : 8;
    } Bits;
} TOVU_NAND_TIMING2_REG_u;

typedef union {
    UINT32 Data;
    struct {
        UINT32 TCeh : 8;
        UINT32 TRB : 8;
        UINT32 TReh : 8;
        UINT32 TRP : 8;
    } Bits;
} TOVU_NAND_TIMING3_REG_u;

typedef union {
    UINT32 Data;
    struct {
        UINT32 TIR : 8;
        UINT32 TWhr : 8;
        UINT32 TClr : 8;
        UINT32 TRDelay : 8;
    } Bits;
} TOVU_NAND_TIMING4_REG_u;

// Only three values are used here; the top byte is reserved.
typedef union {
    UINT32 Data;
    struct {
        UINT32 TAR : 8;
        UINT32 TRhz : 8;
        UINT32 TWW : 8;
        UINT32 Reserved : 8;
    } Bits;
} TOVU_NAND_TIMING5_REG_u;

// Status0 is the low byte, so Data & 0xFF gives the same value.
typedef union {
    UINT32 Data;
    struct {
        UINT32 Status0 : 8; // the chip's status byte after an erase or program
        UINT32 Status1 : 8;
        UINT32 Status2 : 8;
        UINT32 Status3 : 8;
    } Bits;
} TOVU_NAND_STATUS_REG_u;

// The first ID byte is at the top: a word of 0x11223344 reads as MakerID 0x11, DeviceID 0x22, ID3
// 0x33 and ID4 0x44. A fifth byte does not fit and has its own register, ID5.
typedef union {
    UINT32 Data;
    struct {
        UINT32 ID4 : 8;
        UINT32 ID3 : 8;
        UINT32 DeviceID : 8;
        UINT32 MakerID : 8;
    } Bits;
} TOVU_NAND_ID_REG_u;

// Length occupies bits 30:16, so it can hold at most 32767.
typedef union {
    UINT32 Data;
    struct {
        UINT32 Command : 4;
        UINT32 Reserved : 12;
        UINT32 Length : 15;
        UINT32 Reserved1 : 1;
    } Bits;
} TOVU_NAND_LENGTH_REG_u;

typedef union {
    UINT32 Data;
    struct {
        UINT32 CmdDoneInt : 1; // set by the controller when a command has finished
        UINT32 Reserved : 31;
    } Bits;
} TOVU_NAND_INT_REG_u;

// Word 1 is in bits 23:16 and word 2 in bits 7:0, the reverse of what the numbering suggests:
// 0x00AA00BB means word 1 is 0xAA and word 2 is 0xBB.
typedef union {
    UINT32 Data;
    struct {
        UINT32 ReadCmdWord2 : 8;
        UINT32 Reserved : 8;
        UINT32 ReadCmdWord1 : 8;
        UINT32 Reserved1 : 8;
    } Bits;
} TOVU_NAND_READ_CMD_WORD_REG_u;

// Same layout as the read command words, but a separate type, so the two registers cannot be mixed
// up through Bits.
typedef union {
    UINT32 Data;
    struct {
        UINT32 ProgCmdWord2 : 8;
        UINT32 Reserved : 8;
        UINT32 ProgCmdWord1 : 8;
        UINT32 Reserved1 : 8;
    } Bits;
} TOVU_NAND_PROG_CMD_WORD_REG_u;

// The two switches are far apart: SpareDouble is bit 0 and ReadIDFive is bit 23, after 22 reserved
// bits.
typedef union {
    UINT32 Data;
    struct {
        UINT32 SpareDouble : 1; // 128-byte spare area
        UINT32 Reserved : 22;
        UINT32 ReadIDFive : 1;  // 23
        UINT32 Reserved1 : 8;
    } Bits;
} TOVU_NAND_EXT_CTRL_REG_u;

typedef union {
    UINT32 Data;
    struct {
        UINT32 ID5 : 8;
        UINT32 Reserved : 24;
    } Bits;
} TOVU_NAND_EXT_ID_REG_u;

// The registers proper begin 0x20 bytes into the block, so the eight reserved words must stay for
// the base address to work.
typedef struct {
    volatile UINT32 Reserved[8];                         // 0x00
    volatile TOVU_NAND_CTRL_REG_u Ctrl;                  // 0x20
    volatile TOVU_NAND_CMD_REG_u Command;                // 0x24
    volatile TOVU_NAND_TIMING0_REG_u Timing0;            // 0x28
    volatile TOVU_NAND_TIMING1_REG_u Timing1;            // 0x2C
    volatile TOVU_NAND_TIMING2_REG_u Timing2;            // 0x30
    volatile TOVU_NAND_TIMING3_REG_u Timing3;            // 0x34
    volatile TOVU_NAND_TIMING4_REG_u Timing4;            // 0x38
    volatile TOVU_NAND_TIMING5_REG_u Timing5;            // 0x3C
    volatile TOVU_NAND_STATUS_REG_u Status;              // 0x40
    volatile TOVU_NAND_ID_REG_u ID;                      // 0x44
    volatile UINT32 CopyAddr;                            // 0x48
    volatile TOVU_NAND_LENGTH_REG_u Length;              // 0x4C
    volatile TOVU_NAND_INT_REG_u Interrupt;              // 0x50
    volatile TOVU_NAND_READ_CMD_WORD_REG_u RdCmdWord;    // 0x54
    volatile TOVU_NAND_PROG_CMD_WORD_REG_u PgCmdWord;    // 0x58
    volatile TOVU_NAND_EXT_CTRL_REG_u ExtCtrl;           // 0x5C
    volatile TOVU_NAND_EXT_ID_REG_u ID5;                 // 0x60
} TOVU_NAND_REG_s;

// A union wider than 4 bytes would shift the registers after it, so the widths are checked apart
// from the offsets; a failure then points to the type at fault.
static_assert(sizeof(TOVU_NAND_CTRL_REG_u) == 4, "NAND Ctrl width");
static_assert(sizeof(TOVU_NAND_CMD_REG_u) == 4, "NAND Command width");
static_assert(sizeof(TOVU_NAND_TIMING0_REG_u) == 4 && sizeof(TOVU_NAND_TIMING1_REG_u) == 4 &&
                  sizeof(TOVU_NAND_TIMING2_REG_u) == 4 && sizeof(TOVU_NAND_TIMING3_REG_u) == 4 &&
                  sizeof(TOVU_NAND_TIMING4_REG_u) == 4 && sizeof(TOVU_NAND_TIMING5_REG_u) == 4,
              "NAND timing width");
static_assert(sizeof(TOVU_NAND_STATUS_REG_u) == 4 && sizeof(TOVU_NAND_ID_REG_u) == 4 &&
                  sizeof(TOVU_NAND_LENGTH_REG_u) == 4 && sizeof(TOVU_NAND_INT_REG_u) == 4 &&
                  sizeof(TOVU_NAND_READ_CMD_WORD_REG_u) == 4 &&
                  sizeof(TOVU_NAND_PROG_CMD_WORD_REG_u) == 4 &&
                  sizeof(TOVU_NAND_EXT_CTRL_REG_u) == 4 && sizeof(TOVU_NAND_EXT_ID_REG_u) == 4,
              "NAND register width");
static_assert(offsetof(TOVU_NAND_REG_s, Reserved) == 0x00, "Reserved");
static_assert(offsetof(TOVU_NAND_REG_s, Ctrl) == 0x20, "Ctrl");
static_assert(offsetof(TOVU_NAND_REG_s, Command) == 0x24, "Command");
static_assert(offsetof(TOVU_NAND_REG_s, Timing0) == 0x28, "Timing0");
static_assert(offsetof(TOVU_NAND_REG_s, Timing1) == 0x2C, "Timing1");
static_assert(offsetof(TOVU_NAND_REG_s, Timing2) == 0x30, "Timing2");
static_assert(offsetof(TOVU_NAND_REG_s, Timing3) == 0x34, "Timing3");
static_assert(offsetof(TOVU_NAND_REG_s, Timing4) == 0x38, "Timing4");
static_assert(offsetof(TOVU_NAND_REG_s, Timing5) == 0x3C, "Timing5");
static_assert(offsetof(TOVU_NAND_REG_s, Status) == 0x40, "Status");
static_assert(offsetof(TOVU_NAND_REG_s, ID) == 0x44, "ID");
static_assert(offsetof(TOVU_NAND_REG_s, CopyAddr) == 0x48, "CopyAddr");
static_assert(offsetof(TOVU_NAND_REG_s, Length) == 0x4C, "Length");
static_assert(offsetof(TOVU_NAND_REG_s, Interrupt) == 0x50, "Interrupt");
static_assert(offsetof(TOVU_NAND_REG_s, RdCmdWord) == 0x54, "RdCmdWord");
static_assert(offsetof(TOVU_NAND_REG_s, PgCmdWord) == 0x58, "PgCmdWord");
static_assert(offsetof(TOVU_NAND_REG_s, ExtCtrl) == 0x5C, "ExtCtrl");
static_assert(offsetof(TOVU_NAND_REG_s, ID5) == 0x60, "ID5");
// 25 words, the eight reserved ones and 17 registers, make 0x64 bytes.
static_assert(sizeof(TOVU_NAND_REG_s) == 0x64, "NAND block size");

// The controller's block; defined with the register operations (TovuCSL_NAND).
extern TOVU_NAND_REG_s volatile *pTovuNAND_Reg;

#endif
