// The console: UART 0 set-up and the formatted print that every message of
// the system goes through.
//
// Format language of TovuNonOS_UartPrintf. A '%' starts a specification whose
// elements are looked for in this order, each at most once; a character that
// does not fit the element looked for is tried as the next one, and the first
// character that fits none is the conversion:
//   '-'            left-justify (padding after, always spaces)
//   '0' or '.'     pad with '0' instead of ' ' (so %.3d is %03d)
//   width          '*' (next argument) or decimal digits
//   .precision     '.' then '*' or digits; used by 's' only
//   '#'            alternate form: 0 before octal, 0x before hex
//   'l'            skipped (one only); every argument is 32 bits
//   conversion     d u o x p s c %, upper case folded to lower case;
//                  anything else prints nothing and takes no argument
// Zero padding stands in front of a sign or prefix (%05d of -42 is 00-42).
// A specification cut off by the end of the format ends the output.
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include "TovuNonOS_UART.h"
#include "TovuCSL_UART.h"
#include "TovuRTSL_GPIO.h"

static TOVU_UART_REG_s *const pNonOsUartReg = reinterpret_cast<TOVU_UART_REG_s *>(TOVU_UART0_REG_BASE);

// The clock controller's UART divider, written through its fixed address.
static volatile UINT32 *const pRctUartDivider = reinterpret_cast<volatile UINT32 *>(0xEC170038u);

static const char StringNil[6] = "(nil)";

extern "C" void TovuNonOS_UartInit(void)
{
    TovuRTSL_GpioConfigAltFunc(GPIO_PIN_39_UART0RX);
    TovuRTSL_GpioConfigAltFunc(GPIO_PIN_40_UART0TX);

    // 24 MHz / 13 / 16 / divisor latch 1 = 115385 baud
    *pRctUartDivider = 13;

    pNonOsUartReg->LineCtrl.Bits.DataBits = TOVU_UART_DATA_8_BIT;
    TovuCSL_UartSetParity(pNonOsUartReg, TOVU_UART_PARITY_NONE);
    pNonOsUartReg->LineCtrl.Bits.StopBits = TOVU_UART_STOP_1_BIT;
    TovuCSL_UartSetFlowCtrl(pNonOsUartReg, TOVU_UART_FLOW_CTRL_NONE);
    TovuCSL_UartSetDivider(pNonOsUartReg, 1);
}

extern "C" void TovuNonOS_UartPutChar(char Char)
{
    // TxEmpty, not the FIFO-empty bit: the holding and shift registers are
    // both empty before the next byte goes in.
    while (pNonOsUartReg->LineStatus.Bits.TxEmpty == 0) {
    }
    pNonOsUartReg->Offset0.Dlab0.DataBuf.Data = (UINT32)(UINT8)Char;
}

static inline bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

static inline void PutRepeated(char Char, int Count)
{
    for (int i = 0; i < Count; i++)
        TovuNonOS_UartPutChar(Char);
}

static inline void UartDoPrint(const char *pFormatString, va_list pArgument)
{
    static const char Digits[] = "0123456789abcdef";
    const char *p = pFormatString;

    if (p == nullptr)
        return;

    while (*p != '\0') {
        char c = *p++;
        if (c != '%') {
            TovuNonOS_UartPutChar(c);
            continue;
        }

        int LeftBound = 0;
        char Padding = ' ';
        int FieldWidth = 0;
        int Precision = 2147483647;
        int AltFormat = 0;
        int LongInteger = 0;

        c = *p;
        if (c == '-') {
            LeftBound = 1;
            c = *++p;
        }
        if (c == '0' || c == '.') {
            Padding = '0';
            c = *++p;
        }
        if (c == '*') {
            FieldWidth = va_arg(pArgument, int);
            c = *++p;
        } else if (IsDigit(c)) {
            FieldWidth = atoi(p);
            while (IsDigit(*p))
                p++;
            c = *p;
        }
        if (c == '.') {
            c = *++p;
            if (c == '*') {
                Precision = va_arg(pArgument, int);
                c = *++p;
            } else if (IsDigit(c)) {
                Precision = atoi(p);
                while (IsDigit(*p))
                    p++;
                c = *p;
            }
        }
        if (c == '#') {
            AltFormat = 1;
            c = *++p;
        }
        if (c == 'l') {
            LongInteger = 1;
            c = *++p;
        }
        (void)LongInteger;

        if (c == '\0')
            return; // an unfinished specification ends the output
        p++;
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');

        UINT32 Value;
        UINT32 Base;
        bool Negative = false;

        switch (c) {
        case 'd': {
            const int Signed = va_arg(pArgument, int);
            Value = (UINT32)Signed;
            if (Signed < 0) {
                Negative = true;
                Value = 0u - Value;
            }
            Base = 10;
            break;
        }
        case 'u':
            Value = va_arg(pArgument, unsigned int);
            Base = 10;
            break;
        case 'o':
            Value = va_arg(pArgument, unsigned int);
            Base = 8;
            break;
        case 'p':
            AltFormat = 1;
            [[fallthrough]];
        case 'x':
            Value = va_arg(pArgument, unsigned int);
            Base = 16;
            break;
        case 's': {
            const char *pString = va_arg(pArgument, const char *);
            if (pString == nullptr)
                pString = StringNil;
            const int Pad = FieldWidth - (int)strlen(pString);
            if (!LeftBound)
                PutRepeated(Padding, Pad);
            for (int Sent = 0; pString[Sent] != '\0' && Sent < Precision; Sent++)
                TovuNonOS_UartPutChar((char)(pString[Sent] & 0x7F));
            if (LeftBound)
                PutRepeated(' ', Pad);
            continue;
        }
        case 'c':
            TovuNonOS_UartPutChar((char)(va_arg(pArgument, int) & 0xFF));
            continue;
        case '%':
            TovuNonOS_UartPutChar('%');
            continue;
        default:
            continue; // unknown conversion: nothing printed, nothing fetched
        }

        // Digits least significant first, then sign or prefix in reverse.
        char BufferLIFO[12];
        char *pLIFO = BufferLIFO;
        do {
            *pLIFO++ = Digits[Value % Base];
            Value /= Base;
        } while (Value != 0);
        if (Negative)
            *pLIFO++ = '-';
        if (AltFormat && Base == 8)
            *pLIFO++ = '0';
        if (AltFormat && Base == 16) {
            *pLIFO++ = 'x';
            *pLIFO++ = '0';
        }

        const int Pad = FieldWidth - (int)(pLIFO - BufferLIFO);
        if (!LeftBound)
            PutRepeated(Padding, Pad);
        while (pLIFO != BufferLIFO)
            TovuNonOS_UartPutChar(*--pLIFO);
        if (LeftBound)
            PutRepeated(' ', Pad);
    }
}

extern "C" int TovuNonOS_UartPrintf(const char *pFormatString, ...)
{
    va_list pArgument;
    va_start(pArgument, pFormatString);
    UartDoPrint(pFormatString, pArgument);
    va_end(pArgument);
    return 0;
}
