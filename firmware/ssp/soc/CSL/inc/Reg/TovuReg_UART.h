// UART register block. Offsets 0x00 and 0x04 show the data and interrupt
// enable registers while DLAB is 0 and the divisor latch while it is 1.
#ifndef TOVU_REG_UART_H
#define TOVU_REG_UART_H

#include <stddef.h>
#include "TovuDataType.h"

// Most registers here are a union of one 32-bit word, Data, and named bit-fields, Bits, and the
// block struct further down places those unions at their offsets. Data moves the whole word in one
// access. Assigning one member of Bits makes the compiler read, merge and write back, which suits
// only registers where reading has no side effect and returns the current setting. The assertions
// at the end pin the layout, because a shifted member would still compile and silently reach
// another register.
typedef union {
    UINT32 Data;
    struct {
        UINT32 DataByte : 8;
        UINT32 Reserved : 24;
    } Bits;
} TOVU_UART_DATA_BUF_REG_u;

typedef union {
    UINT32 Data;
    struct {
        UINT32 RxDataReady : 1;
        UINT32 TxBufEmpty : 1;
        UINT32 RxLineStatus : 1;
        UINT32 ModemStatus : 1;
        UINT32 BusyDection : 1;
        UINT32 TimeOut : 1;
        // Holds bit 6 so that ProgTxBufEmptyMode stays at bit 7. Removing it would move that field
        // down, and a width check would still see four bytes.
        UINT32 Reserved0 : 1;
        UINT32 ProgTxBufEmptyMode : 1;
        UINT32 Reserved1 : 24;
    } Bits;
} TOVU_UART_IRQ_ENABLE_REG_u;

// Either byte of the 16-bit divisor latch.
typedef union {
    UINT32 Data;
    struct {
        // Only eight bits fit, so the divisor must be split before it is stored: 325 is 0x0145,
        // giving 0x45 for DividerLow and 0x01 for DividerHigh.
        UINT32 Value : 8;
        UINT32 Reserved : 24;
    } Bits;
} TOVU_UART_DIVIDER_REG_u;

typedef union {
    UINT32 Data;
    struct {
        // In the 16550 scheme bit 0 is low while an interrupt is pending, so an ID of 1 means
        // none, and 0 is a real source.
        UINT32 IrqID : 4;
        UINT32 Reserved0 : 2;
        UINT32 FifoEnable : 2;
        UINT32 Reserved1 : 24;
    } Bits;
} TOVU_UART_IRQ_ID_REG_u;

// Shares its offset with IrqID, so a read returns the interrupt ID and not these settings. Build
// the full value and write Data once; setting a single bit-field would merge interrupt status into
// the control word. For example, enabling the FIFOs and resetting both is 0x07.
typedef union {
    UINT32 Data;
    struct {
        UINT32 FifoEnable : 1;
        UINT32 RxFifoReset : 1;
        UINT32 TxFifoReset : 1;
        UINT32 DMAMode : 1;
        UINT32 TxFifoTrigger : 2;
        UINT32 RxFifoTrigger : 2;
        UINT32 Reserved : 24;
    } Bits;
} TOVU_UART_FIFO_CTRL_REG_u;

typedef union {
    UINT32 Data;
    struct {
        // Follows the 16550 coding, where 0 to 3 select 5 to 8 data bits. Eight bits, no parity
        // and one stop bit make the word 0x03, or 0x83 with DLAB also set.
        UINT32 DataBits : 2;
        UINT32 StopBits : 1;
        UINT32 ParityEnable : 1;
        UINT32 EvenParity : 1;
        UINT32 Reserved0 : 1;
        UINT32 BreakCtrl : 1;
        // Set this before writing the divisor and clear it afterwards. While it is 1, a byte meant
        // for DataBuf lands in DividerLow and changes the baud rate.
        UINT32 DLAB : 1;
        UINT32 Reserved1 : 24;
    } Bits;
} TOVU_UART_LINE_CTRL_REG_u;

typedef union {
    UINT32 Data;
    struct {
        UINT32 DTR : 1;
        UINT32 RTS : 1;
        UINT32 OUT1 : 1;
        UINT32 OUT2 : 1;
        UINT32 LoopBack : 1;
        UINT32 AutoFlowCtrl : 1;
        UINT32 Reserved : 26;
    } Bits;
} TOVU_UART_MODEM_CTRL_REG_u;

// On a 16550 reading this word clears its error bits, so take one copy of Data and test the copy.
// Reading Bits field by field can lose an error between two tests.
typedef union {
    UINT32 Data;
    struct {
        UINT32 DataReady : 1;
        UINT32 OverrunError : 1;
        UINT32 ParityError : 1;
        UINT32 FramingError : 1;
        UINT32 BreakIrq : 1;
        // Goes high once the FIFO is drained, while the last character may still be shifting out.
        // TxEmpty also covers the shift register, so it is the one to wait for before changing the
        // line settings.
        UINT32 TxFifoEmpty : 1;
        UINT32 TxEmpty : 1;
        UINT32 RxFifoError : 1;
        UINT32 Reserved : 24;
    } Bits;
} TOVU_UART_LINE_STATUS_REG_u;

typedef union {
    UINT32 Data;
    struct {
        // The low four bits record changes since the last read and are cleared by reading, as on a
        // 16550; the upper four give the present line levels.
        UINT32 DCTS : 1;
        UINT32 DDSR : 1;
        UINT32 TERI : 1;
        UINT32 DDCD : 1;
        UINT32 CTS : 1;
        UINT32 DSR : 1;
        UINT32 RingIndicator : 1;
        UINT32 DCD : 1;
        UINT32 Reserved : 24;
    } Bits;
} TOVU_UART_MODEM_STATUS_REG_u;

typedef union {
    UINT32 Data;
    struct {
        UINT32 DataByte : 8;
        UINT32 Reserved : 24;
    } Bits;
} TOVU_UART_SCRATCHPAD_REG_u;

typedef union {
    UINT32 Data;
    struct {
        UINT32 RxEnable : 1;
        UINT32 TxEnable : 1;
        UINT32 Reserved : 30;
    } Bits;
} TOVU_UART_DMA_CTRL_REG_u;

typedef union {
    UINT32 Data;
    struct {
        UINT32 DataByte : 8;
        UINT32 Reserved : 24;
    } Bits;
} TOVU_UART_BURST_DATA_REG_u;

typedef union {
    UINT32 Data;
    struct {
        UINT32 Busy : 1;
        // Set means there is room, the opposite sense to RxFifoFull. An idle UART with both FIFOs
        // empty therefore has bits 1 and 2 set, or 0x06.
        UINT32 TxFifoNotFull : 1;
        UINT32 TxFifoEmpty : 1;
        UINT32 RxFifoNotEmpty : 1;
        UINT32 RxFifoFull : 1;
        UINT32 Reserved : 27;
    } Bits;
} TOVU_UART_STATUS_REG_u;

typedef union {
    UINT32 Data;
    struct {
        UINT32 Value : 13;
        UINT32 Reserved : 19;
    } Bits;
} TOVU_UART_FIFO_DATA_SIZE_REG_u;

typedef union {
    UINT32 Data;
    struct {
        // Bit 0 resets the UART here but enables the FIFOs in FifoCtrl, while the two FIFO reset
        // bits sit at the same positions in both words. The value 0x07 thus means different things
        // in each.
        UINT32 UartReset : 1;
        UINT32 RxFifoReset : 1;
        UINT32 TxFifoReset : 1;
        UINT32 Reserved : 29;
    } Bits;
} TOVU_UART_RESET_CTRL_REG_u;

typedef union {
    UINT32 Data;
    struct {
        UINT32 HaltTx : 13;
        UINT32 Reserved : 19;
    } Bits;
} TOVU_UART_HALT_TX_REG_u;

typedef union {
    UINT32 Data;
    struct {
        UINT32 ApbDataWidth : 2;
        UINT32 Reserved0 : 2;
        UINT32 AfceMode : 1;
        UINT32 ThreMode : 1;
        UINT32 SirMode : 1;
        UINT32 SirLpMode : 1;
        UINT32 AdditionalFeat : 1;
        UINT32 FifoAccess : 1;
        UINT32 FifoStat : 1;
        UINT32 Shadow : 1;
        UINT32 AddEncodedParams : 1;
        UINT32 DmaExtra : 1;
        UINT32 Reserved1 : 2;
        // Starts at bit 16 because Reserved1 fills bits 15-14. A word of 0x00100000 gives 0x10
        // here.
        UINT32 FifoMode : 8;
        UINT32 Reserved2 : 8;
    } Bits;
} TOVU_UART_INFO_REG_u;

typedef struct {
    volatile TOVU_UART_DATA_BUF_REG_u DataBuf;     // 0x00
    volatile TOVU_UART_IRQ_ENABLE_REG_u IrqEnable; // 0x04
} TOVU_UART_DLAB0_REG_s;

typedef struct {
    volatile TOVU_UART_DIVIDER_REG_u DividerLow;  // 0x00
    volatile TOVU_UART_DIVIDER_REG_u DividerHigh; // 0x04
} TOVU_UART_DLAB1_REG_s;

typedef struct {
    // Both views occupy the same eight bytes, and DLAB in LineCtrl decides which one the hardware
    // answers with. Choosing Dlab0 or Dlab1 in code does not switch anything.
    union {
        TOVU_UART_DLAB0_REG_s Dlab0;
        TOVU_UART_DLAB1_REG_s Dlab1;
    } Offset0;                                            // 0x00
    union {
        volatile TOVU_UART_IRQ_ID_REG_u IrqID;            // read
        volatile TOVU_UART_FIFO_CTRL_REG_u FifoCtrl;      // write
    } Offset8;                                            // 0x08
    volatile TOVU_UART_LINE_CTRL_REG_u LineCtrl;          // 0x0C
    volatile TOVU_UART_MODEM_CTRL_REG_u ModemCtrl;        // 0x10
    volatile TOVU_UART_LINE_STATUS_REG_u LineStatus;      // 0x14
    volatile TOVU_UART_MODEM_STATUS_REG_u ModemStatus;    // 0x18
    volatile TOVU_UART_SCRATCHPAD_REG_u Scratchpad;       // 0x1C
    volatile UINT32 Reserved[2];                          // 0x20
    volatile TOVU_UART_DMA_CTRL_REG_u DmaCtrl;            // 0x28
    volatile UINT32 Reserved1[5];                         // 0x2C
    // Eight consecutive words, 0x40 to 0x5F, seen as transmit or receive by the direction of the
    // access. Reading TxHold does not return what was written.
    union {
        volatile TOVU_UART_BURST_DATA_REG_u TxHold[8];    // write
        volatile TOVU_UART_BURST_DATA_REG_u RxBuf[8];     // read
    } BurstTransaction;                                   // 0x40
    volatile UINT32 Reserved2[7];                         // 0x60
    volatile TOVU_UART_STATUS_REG_u Status;               // 0x7C
    volatile TOVU_UART_FIFO_DATA_SIZE_REG_u TxFifoDataSize; // 0x80
    volatile TOVU_UART_FIFO_DATA_SIZE_REG_u RxFifoDataSize; // 0x84
    volatile TOVU_UART_RESET_CTRL_REG_u ResetCtrl;        // 0x88
    volatile UINT32 Reserved3[6];                         // 0x8C
    volatile TOVU_UART_HALT_TX_REG_u HaltTx;              // 0xA4
    // Nineteen words are 0x4C bytes, which carries 0xA8 up to Info at 0xF4.
    volatile UINT32 Reserved4[19];                        // 0xA8
    volatile TOVU_UART_INFO_REG_u Info;                   // 0xF4
    volatile UINT32 Version;                              // 0xF8
    volatile UINT32 PeripheralID;                         // 0xFC
} TOVU_UART_REG_s;

static_assert(sizeof(TOVU_UART_LINE_CTRL_REG_u) == 4, "UART register width");
static_assert(sizeof(TOVU_UART_INFO_REG_u) == 4, "UART register width");
static_assert(offsetof(TOVU_UART_REG_s, Offset0) == 0x00, "Offset0");
static_assert(offsetof(TOVU_UART_REG_s, Offset0.Dlab0.DataBuf) == 0x00, "DataBuf");
static_assert(offsetof(TOVU_UART_REG_s, Offset0.Dlab0.IrqEnable) == 0x04, "IrqEnable");
static_assert(offsetof(TOVU_UART_REG_s, Offset0.Dlab1.DividerLow) == 0x00, "DividerLow");
static_assert(offsetof(TOVU_UART_REG_s, Offset0.Dlab1.DividerHigh) == 0x04, "DividerHigh");
static_assert(offsetof(TOVU_UART_REG_s, Offset8) == 0x08, "Offset8");
static_assert(offsetof(TOVU_UART_REG_s, LineCtrl) == 0x0C, "LineCtrl");
static_assert(offsetof(TOVU_UART_REG_s, ModemCtrl) == 0x10, "ModemCtrl");
static_assert(offsetof(TOVU_UART_REG_s, LineStatus) == 0x14, "LineStatus");
static_assert(offsetof(TOVU_UART_REG_s, ModemStatus) == 0x18, "ModemStatus");
static_assert(offsetof(TOVU_UART_REG_s, Scratchpad) == 0x1C, "Scratchpad");
static_assert(offsetof(TOVU_UART_REG_s, Reserved) == 0x20, "Reserved");
static_assert(offsetof(TOVU_UART_REG_s, DmaCtrl) == 0x28, "DmaCtrl");
static_assert(offsetof(TOVU_UART_REG_s, Reserved1) == 0x2C, "Reserved1");
static_assert(offsetof(TOVU_UART_REG_s, BurstTransaction) == 0x40, "BurstTransaction");
static_assert(offsetof(TOVU_UART_REG_s, Reserved2) == 0x60, "Reserved2");
static_assert(offsetof(TOVU_UART_REG_s, Status) == 0x7C, "Status");
static_assert(offsetof(TOVU_UART_REG_s, TxFifoDataSize) == 0x80, "TxFifoDataSize");
static_assert(offsetof(TOVU_UART_REG_s, RxFifoDataSize) == 0x84, "RxFifoDataSize");
static_assert(offsetof(TOVU_UART_REG_s, ResetCtrl) == 0x88, "ResetCtrl");
static_assert(offsetof(TOVU_UART_REG_s, Reserved3) == 0x8C, "Reserved3");
static_assert(offsetof(TOVU_UART_REG_s, HaltTx) == 0xA4, "HaltTx");
static_assert(offsetof(TOVU_UART_REG_s, Reserved4) == 0xA8, "Reserved4");
static_assert(offsetof(TOVU_UART_REG_s, Info) == 0xF4, "Info");
static_assert(offsetof(TOVU_UART_REG_s, Version) == 0xF8, "Version");
static_assert(offsetof(TOVU_UART_REG_s, PeripheralID) == 0xFC, "PeripheralID");
// Offset checks cannot notice growth in the last member; this one does, as 0xFC plus 4 is 256.
static_assert(sizeof(TOVU_UART_REG_s) == 256, "UART block size");

#define TOVU_UART0_REG_BASE 0xE8005000u

#endif
