// The console on UART 0: set-up and the system's formatted print.
#ifndef TOVU_NONOS_UART_H
#define TOVU_NONOS_UART_H

#include "TovuDataType.h"

extern "C" {

// 115200 baud (nominal), 8 data bits, no parity, 1 stop bit, no flow
// control, console pins switched to the UART.
void TovuNonOS_UartInit(void);

// Sends one byte once the transmitter is completely empty.
void TovuNonOS_UartPutChar(char Char);

// Prints by the console's own format language (see TovuNonOS_UART.cpp);
// every argument is one 32-bit word. Returns 0.
int TovuNonOS_UartPrintf(const char *pFormatString, ...);
}

#endif
