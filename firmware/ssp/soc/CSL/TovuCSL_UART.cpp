// Register-level UART line settings. Each field is changed by its own
// read-modify-write of the register, in the order the hardware needs.
#include "TovuCSL_UART.h"

// Sets a UART's divider, parity and flow control directly in the registers passed in, keeping no
// state between calls. The divider bytes are reachable only while DLAB is 1, so
// TovuCSL_UartSetDivider sets it, writes low and high byte, and clears it to bring the normal
// registers back. A Value of 0x0123 goes out as 0x23 and then 0x01; bits above 15 are dropped.
extern "C" void TovuCSL_UartSetDivider(TOVU_UART_REG_s *pUartReg, UINT32 Value)
{
    pUartReg->LineCtrl.Bits.DLAB = 1;
    pUartReg->Offset0.Dlab1.DividerLow.Bits.Value = Value & 0xFFu;
    pUartReg->Offset0.Dlab1.DividerHigh.Bits.Value = (Value >> 8) & 0xFFu;
    pUartReg->LineCtrl.Bits.DLAB = 0;
}

extern "C" void TovuCSL_UartSetParity(TOVU_UART_REG_s *pUartReg, TOVU_UART_PARITY_e Parity)
{
    switch (Parity) {
    case TOVU_UART_PARITY_EVEN:
        pUartReg->LineCtrl.Bits.ParityEnable = 1;
        pUartReg->LineCtrl.Bits.EvenParity = 1;
        break;
    case TOVU_UART_PARITY_ODD:
        pUartReg->LineCtrl.Bits.ParityEnable = 1;
        pUartReg->LineCtrl.Bits.EvenParity = 0;
        break;
    // EvenParity keeps its old value, which has no effect while parity is off.
    default:
        pUartReg->LineCtrl.Bits.ParityEnable = 0;
        break;
    }
}

extern "C" void TovuCSL_UartSetFlowCtrl(TOVU_UART_REG_s *pUartReg, TOVU_UART_FLOW_CTRL_e FlowCtrl)
{
    switch (FlowCtrl) {
    case TOVU_UART_FLOW_CTRL_HARDWARE:
        pUartReg->ModemCtrl.Bits.AutoFlowCtrl = 1;
        pUartReg->ModemCtrl.Bits.RTS = 1;
        break;
    case TOVU_UART_FLOW_CTRL_SOFTWARE:
        // no XON/XOFF handling: RTS only
        pUartReg->ModemCtrl.Bits.AutoFlowCtrl = 0;
        pUartReg->ModemCtrl.Bits.RTS = 1;
        break;
    default:
        pUartReg->ModemCtrl.Bits.AutoFlowCtrl = 0;
        pUartReg->ModemCtrl.Bits.RTS = 0;
        break;
    }
}
