// Register-level UART line settings.
#ifndef TOVU_CSL_UART_H
#define TOVU_CSL_UART_H

#include "TovuDataType.h"
#include "TovuReg_UART.h"

typedef enum : UINT8 {
    TOVU_UART_PARITY_NONE = 0,
    TOVU_UART_PARITY_EVEN = 1,
    TOVU_UART_PARITY_ODD = 2,
} TOVU_UART_PARITY_e;

typedef enum : UINT8 {
    TOVU_UART_FLOW_CTRL_NONE = 0,
    TOVU_UART_FLOW_CTRL_HARDWARE = 1,
    TOVU_UART_FLOW_CTRL_SOFTWARE = 2,
} TOVU_UART_FLOW_CTRL_e;

// The value of LineCtrl.DataBits.
typedef enum _TOVU_UART_DATA_BIT_e_ : UINT8 {
    TOVU_UART_DATA_5_BIT = 0,
    TOVU_UART_DATA_6_BIT = 1,
    TOVU_UART_DATA_7_BIT = 2,
    TOVU_UART_DATA_8_BIT = 3,
} TOVU_UART_DATA_BIT_e;

typedef enum _TOVU_UART_STOP_e_ : UINT8 {
    TOVU_UART_STOP_1_BIT = 0,
    TOVU_UART_STOP_1D5_BIT = 1,
    TOVU_UART_STOP_2_BIT = 2,
} TOVU_UART_STOP_e;

typedef enum : UINT8 {
    TOVU_UART_CHANNEL0 = 0, // the console
    TOVU_UART_CHANNEL1 = 1,
    TOVU_NUM_UART_CHANNEL = 2,
} TOVU_UART_CHANNEL_e;

extern "C" {

// Loads the 16-bit divisor latch with the low 16 bits of Value.
void TovuCSL_UartSetDivider(TOVU_UART_REG_s *pUartReg, UINT32 Value);
void TovuCSL_UartSetParity(TOVU_UART_REG_s *pUartReg, TOVU_UART_PARITY_e Parity);
void TovuCSL_UartSetFlowCtrl(TOVU_UART_REG_s *pUartReg, TOVU_UART_FLOW_CTRL_e FlowCtrl);
}

#endif
