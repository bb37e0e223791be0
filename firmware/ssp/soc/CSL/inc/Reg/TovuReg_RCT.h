// Clock and reset controller: the ten PLLs and their clock-source
// selections, the UART clock divider, the flash soft resets and the pad
// drive strengths.
#ifndef TOVU_REG_RCT_H
#define TOVU_REG_RCT_H

#include <stddef.h>
#include "TovuDataType.h"

// PLL control word. The PLL multiplies its (pre-scaled) reference by
// Sdiv + 1 and by IntProg + 1 (plus the fraction in fractional mode) and
// divides the oscillator by Sout + 1.
typedef union {
    // Data gives the whole word for a single store; Bits names the fields from bit 0 upwards.
    // Changing a running PLL field by field takes it through intermediate settings, so prepare the
    // word in a local copy.
    UINT32 Data;
    struct {
        UINT32 WriteEnable : 1;
        UINT32 EnableFastlock : 1;
        UINT32 Bypass : 1;
        // The PLL's separate Fraction register counts towards the multiplier only while this is
        // set.
        UINT32 FractionalMode : 1;
        UINT32 ForcePllReset : 1;
        UINT32 PowerDown : 1;
        UINT32 HaltVCO : 1;
        UINT32 TristateLoopFilter : 1;
        UINT32 PllToutAsync : 4;
        // Stored as factor minus one. In integer mode with a 24 MHz reference, Sdiv 1 and IntProg
        // 49 give 24 x 2 x 50 = 2400 MHz, and Sout 3 divides that by 4 to 600 MHz.
        UINT32 Sdiv : 4;
        // Four bits, so the divisor ranges from 1 (value 0) to 16 (value 15).
        UINT32 Sout : 4;
        UINT32 ForcePllLock : 1;
        UINT32 ForcePllBypass : 1;
        UINT32 DsmReset : 1;
        UINT32 Reserved2 : 1;
        // Bits 30:24. Seven bits allow multipliers from 1 to 128; storing the multiplier itself
        // instead of the multiplier minus one runs the PLL one step too fast.
        UINT32 IntProg : 7;
        UINT32 Reserved3 : 1;
    } Bits;
} TOVU_PLL_CTRL_REG_u;

// Holds two values, CtrlAbility in bits 15:0 and ChargePumpCurrent in bits 23:16, with the top
// byte reserved.
typedef union {
    UINT32 Data;
    struct {
        UINT32 CtrlAbility : 16;
        UINT32 ChargePumpCurrent : 8;
        UINT32 Reserved : 8;
    } Bits;
} TOVU_PLL_CTRL2_REG_u;

// The narrow fields cross byte boundaries, for example LpfRz in bits 16:13, so go through Bits or
// a full prepared word instead of byte accesses.
typedef union {
    UINT32 Data;
    struct {
        UINT32 VcoSlow : 1;
        UINT32 VcoRange : 2;
        UINT32 VcoClamp : 2;
        UINT32 DsmDitherEnable : 1;
        UINT32 Reserved0 : 1;
        UINT32 DsmDitherGain : 2;
        UINT32 Reserved1 : 4;
        UINT32 LpfRz : 4;
        UINT32 IrefCtrl : 3;
        UINT32 BypassJDiv : 1;
        UINT32 BypassJDout : 1;
        UINT32 Select : 1;
        UINT32 Reserved2 : 9;
    } Bits;
} TOVU_PLL_CTRL3_REG_u;

// Pre-scaler (divides the reference) and post-scaler (divides the output)
// by IntDivValue + 1; WriteEnable latches a new value.
typedef union {
    // Dividing by 4 needs IntDivValue 3, which is 0x30 in Data, or 0x31 with WriteEnable set.
    UINT32 Data;
    struct {
        UINT32 WriteEnable : 1;
        UINT32 Reserved0 : 3;
        // Bits 7:4, for divisors from 1 to 16. A value of 0 means divide by 1 and is the neutral
        // setting.
        UINT32 IntDivValue : 4;
        UINT32 Reserved1 : 24;
    } Bits;
} TOVU_JDIV_SCALER_REG_u;

typedef union {
    UINT32 Data;
    struct {
        // At most 0xFFFFFF; the top byte of the register is reserved.
        UINT32 Divider : 24;
        UINT32 Reserved : 8;
    } Bits;
} TOVU_UART_CLK_DIVIDER_REG_u;

// A 1 holds the controller in reset.
typedef union {
    // The three resets are bits 0, 1 and 3, with bit 2 reserved, so all of them together are 0x0B.
    // They share one word: keep the other bits when pulsing one reset, or another controller is
    // released or reset along with it.
    UINT32 Data;
    struct {
        UINT32 FlashReset : 1;
        UINT32 CfReset : 1;
        UINT32 Reserved0 : 1;
        UINT32 FioReset1 : 1;
        UINT32 Reserved1 : 28;
    } Bits;
} TOVU_PLL_SOFT_RESET1_REG_u;

typedef union {
    UINT32 Data;
    struct {
        // Only chooses between the normal and an external reference. Which external source is
        // meant is a separate 2-bit selection of type TOVU_USE_EXTERNAL_VIN_CLK_REG_u.
        UINT32 ClkRefSel : 1; // 1: an external source clock
        UINT32 Reserved : 31;
    } Bits;
} TOVU_CLK_REF_EXTERNAL_REG_u;

typedef union {
    UINT32 Data;
    struct {
        // Differs from ClkRefSel: that one changes what feeds the PLL, while this one takes the
        // PLL out of the path, so its multiplier and dividers no longer shape the clock.
        UINT32 ExtClkSrc : 1; // 1: the clock is an external clock, not the PLL
        UINT32 Reserved : 31;
    } Bits;
} TOVU_USE_EXTERNAL_CLK_REG_u;

typedef union {
    UINT32 Data;
    struct {
        // Two bits, values 0 to 3; it matters only where an external source has been selected.
        UINT32 ExtClkSrcFromVIN : 2; // which external source clock
        UINT32 Reserved : 30;
    } Bits;
} TOVU_USE_EXTERNAL_VIN_CLK_REG_u;

typedef union {
    UINT32 Data;
    struct {
        UINT32 UseCommonVOClk : 1; // 1: the LCD video-out clock is the TV clock
        UINT32 Reserved : 31;
    } Bits;
} TOVU_USE_COMMON_VO_CLOCK_REG_u;

typedef union {
    UINT32 Data;
    struct {
        // Two bits, so values above 3 lose their high bits.
        UINT32 ClkSrcSel : 2;
        UINT32 Reserved : 30;
    } Bits;
} TOVU_UART_CLK_SRC_SEL_REG_u;

// Both words belong to the same GPIO group. The type is used as an array element, so its size of 8
// bytes is also the step from one group to the next.
typedef struct {
    volatile UINT32 DS0;
    volatile UINT32 DS1;
} TOVU_GPIO_DS_CTRL_REG_s;

// The registers of one PLL are scattered: the sensor PLL has its control word at 0x024, its
// post-scaler at 0x030, its pre-scaler at 0x04C and its second control word at 0x11C. Code for
// several PLLs therefore has to name each register and cannot step from one PLL to the next by a
// fixed distance.
typedef struct {
    volatile TOVU_PLL_CTRL_REG_u CoreCtrl;              // 0x000 core PLL (runs at twice the core clock)
    // Because the PLL runs at twice the core clock, a core clock of 200 MHz needs a PLL output of
    // 400 MHz, and a frequency calculated from this word must be halved.
    volatile UINT32 CoreFraction;                       // 0x004
    volatile UINT32 Reserved0[7];                       // 0x008
    volatile TOVU_PLL_CTRL_REG_u SensorCtrl;            // 0x024 image sensor PLL
    volatile UINT32 SensorFraction;                     // 0x028
    volatile UINT32 Reserved1[1];                       // 0x02C
    volatile TOVU_JDIV_SCALER_REG_u SensorPostscaler;   // 0x030
    volatile UINT32 Reserved2[1];                       // 0x034
    // Works together with UartClkSrcSel at 0x1C8, which picks the clock to be divided; changing
    // either one alters the baud rate.
    volatile TOVU_UART_CLK_DIVIDER_REG_u UartDivider;   // 0x038 UART clock divider
    volatile UINT32 Reserved3[4];                       // 0x03C
    volatile TOVU_JDIV_SCALER_REG_u SensorPrescaler;    // 0x04C
    volatile UINT32 Reserved4[1];                       // 0x050
    volatile TOVU_PLL_CTRL_REG_u AudioCtrl;             // 0x054 audio PLL
    volatile UINT32 AudioFraction;                      // 0x058
    // The post-scaler comes before the pre-scaler here, whereas the LCD PLL has them the other way
    // round at 0x0C8 and 0x0CC. Both have the same type, so swapping them would compile without
    // complaint.
    volatile TOVU_JDIV_SCALER_REG_u AudioPostscaler;    // 0x05C
    volatile TOVU_JDIV_SCALER_REG_u AudioPrescaler;     // 0x060
    volatile UINT32 Reserved5[4];                       // 0x064
    volatile TOVU_PLL_SOFT_RESET1_REG_u SoftReset1;     // 0x074 flash, CF and flash I/O soft resets
    volatile UINT32 Reserved6[11];                      // 0x078
    // The other half of this selection, which external source to use, is AudioRefClkCtrl1 at
    // 0x0B4.
    volatile TOVU_CLK_REF_EXTERNAL_REG_u AudioRefClkCtrl0;// 0x0A4
    volatile TOVU_USE_EXTERNAL_CLK_REG_u AudioExtClkCtrl;// 0x0A8
    volatile TOVU_CLK_REF_EXTERNAL_REG_u HdmiRefClkCtrl;// 0x0AC
    volatile UINT32 Reserved7[1];                       // 0x0B0
    volatile TOVU_USE_EXTERNAL_VIN_CLK_REG_u AudioRefClkCtrl1;// 0x0B4
    // The struct has no PLL named for the TV output; that clock comes from the HDMI PLL at 0x164.
    volatile TOVU_USE_EXTERNAL_VIN_CLK_REG_u VoutTvRefClkCtrl1;// 0x0B8
    volatile UINT32 Reserved8[1];                       // 0x0BC
    volatile TOVU_PLL_CTRL_REG_u VoutLcdCtrl;           // 0x0C0 video out (LCD) PLL
    volatile UINT32 VoutLcdFraction;                    // 0x0C4
    volatile TOVU_JDIV_SCALER_REG_u VoutLcdPrescaler;   // 0x0C8
    volatile TOVU_JDIV_SCALER_REG_u VoutLcdPostscaler;  // 0x0CC
    // Lies before its partner VoutLcdRefClkCtrl0 at 0x0D8, so the suffixes do not follow address
    // order.
    volatile TOVU_USE_EXTERNAL_VIN_CLK_REG_u VoutLcdRefClkCtrl1;// 0x0D0
    volatile UINT32 Reserved9[1];                       // 0x0D4
    volatile TOVU_CLK_REF_EXTERNAL_REG_u VoutLcdRefClkCtrl0;// 0x0D8
    volatile TOVU_PLL_CTRL_REG_u DdrCtrl;               // 0x0DC DRAM interface PLL
    volatile UINT32 DdrFraction;                        // 0x0E0
    // This PLL has a post-scaler far off at 0x1F4 and no pre-scaler register in this block.
    volatile TOVU_PLL_CTRL_REG_u IdspCtrl;              // 0x0E4 image processor PLL
    volatile UINT32 IdspFraction;                       // 0x0E8
    volatile UINT32 Reserved10[5];                      // 0x0EC
    // From here the second and third control words of the older-placed PLLs are grouped together,
    // away from their first control words.
    volatile TOVU_PLL_CTRL2_REG_u CoreCtrl2;            // 0x100
    volatile TOVU_PLL_CTRL3_REG_u CoreCtrl3;            // 0x104
    volatile TOVU_PLL_CTRL2_REG_u IdspCtrl2;            // 0x108
    volatile TOVU_PLL_CTRL3_REG_u IdspCtrl3;            // 0x10C
    volatile TOVU_PLL_CTRL2_REG_u DdrCtrl2;             // 0x110
    volatile TOVU_PLL_CTRL3_REG_u DdrCtrl3;             // 0x114
    volatile UINT32 Reserved11[1];                      // 0x118
    volatile TOVU_PLL_CTRL2_REG_u SensorCtrl2;          // 0x11C
    volatile TOVU_PLL_CTRL3_REG_u SensorCtrl3;          // 0x120
    volatile TOVU_PLL_CTRL2_REG_u AudioCtrl2;           // 0x124
    volatile UINT32 Reserved12[1];                      // 0x128
    // The audio PLL is the exception with a reserved word between its second and third control
    // words; for the other PLLs the third follows directly.
    volatile TOVU_PLL_CTRL3_REG_u AudioCtrl3;           // 0x12C
    volatile UINT32 Reserved13[3];                      // 0x130
    volatile TOVU_PLL_CTRL2_REG_u VoutLcdCtrl2;         // 0x13C
    volatile TOVU_PLL_CTRL3_REG_u VoutLcdCtrl3;         // 0x140
    volatile UINT32 Reserved14[3];                      // 0x144
    volatile TOVU_PLL_CTRL2_REG_u HdmiCtrl2;            // 0x150
    volatile TOVU_PLL_CTRL3_REG_u HdmiCtrl3;            // 0x154
    volatile UINT32 Reserved15[3];                      // 0x158
    // The first control word comes after the second and third, at 0x150 and 0x154, so a sequence
    // written for another PLL cannot be reused by offset.
    volatile TOVU_PLL_CTRL_REG_u HdmiCtrl;              // 0x164 HDMI PLL, also the TV video-out clock
    volatile UINT32 HdmiFraction;                       // 0x168
    volatile UINT32 Reserved16[1];                      // 0x16C
    // Only a pre-scaler is present for this PLL, so its output is divided by Sout + 1 alone.
    volatile TOVU_JDIV_SCALER_REG_u HdmiPrescaler;      // 0x170
    volatile UINT32 Reserved17[21];                     // 0x174
    volatile TOVU_UART_CLK_SRC_SEL_REG_u UartClkSrcSel; // 0x1C8
    volatile UINT32 Reserved18[2];                      // 0x1CC
    // While this selects the TV clock, the LCD output follows the HDMI PLL, and the settings of
    // VoutLcdCtrl do not determine its frequency.
    volatile TOVU_USE_COMMON_VO_CLOCK_REG_u VoutLcdUseVoutTvClk;// 0x1D4
    volatile UINT32 Reserved19[7];                      // 0x1D8
    volatile TOVU_JDIV_SCALER_REG_u IdspPostscaler;     // 0x1F4
    volatile UINT32 Reserved20[27];                     // 0x1F8
    // Control, fraction, second and third control words are consecutive here, and the SD and
    // Ethernet PLLs repeat that order.
    volatile TOVU_PLL_CTRL_REG_u CortexCtrl;            // 0x264 processor PLL
    volatile UINT32 CortexFraction;                     // 0x268
    volatile TOVU_PLL_CTRL2_REG_u CortexCtrl2;          // 0x26C
    volatile TOVU_PLL_CTRL3_REG_u CortexCtrl3;          // 0x270
    volatile UINT32 Reserved21[40];                     // 0x274
    // Indexed by GPIO group, 0 to 3. The array itself is not marked volatile, but both words of
    // each pair are, so accesses still reach the hardware.
    TOVU_GPIO_DS_CTRL_REG_s IoCtrlGpioDS[4];            // 0x314 pad drive strengths, one pair per GPIO group
    volatile UINT32 Reserved22[94];                     // 0x334
    volatile TOVU_PLL_CTRL_REG_u SdCtrl;                // 0x4AC SD controller PLL
    volatile UINT32 SdFraction;                         // 0x4B0
    volatile TOVU_PLL_CTRL2_REG_u SdCtrl2;              // 0x4B4
    volatile TOVU_PLL_CTRL3_REG_u SdCtrl3;              // 0x4B8
    volatile UINT32 Reserved23[25];                     // 0x4BC
    volatile TOVU_PLL_CTRL_REG_u EnetCtrl;              // 0x520 Ethernet PLL
    volatile UINT32 EnetFraction;                       // 0x524
    volatile TOVU_PLL_CTRL2_REG_u EnetCtrl2;            // 0x528
    volatile TOVU_PLL_CTRL3_REG_u EnetCtrl3;            // 0x52C
    volatile UINT32 Reserved24[1];                      // 0x530
    // The Ethernet PLL has a post-scaler but no pre-scaler here, so its reference goes in
    // undivided.
    volatile TOVU_JDIV_SCALER_REG_u EnetPostscaler;     // 0x534
} TOVU_RCT_REG_s;

// The union sizes are checked first: field widths adding up to 33 bits would double the union to 8
// bytes and move all registers behind it.
static_assert(sizeof(TOVU_PLL_CTRL_REG_u) == 4, "RCT register width");
static_assert(sizeof(TOVU_PLL_CTRL2_REG_u) == 4, "RCT register width");
static_assert(sizeof(TOVU_PLL_CTRL3_REG_u) == 4, "RCT register width");
static_assert(sizeof(TOVU_JDIV_SCALER_REG_u) == 4, "RCT register width");
static_assert(sizeof(TOVU_UART_CLK_DIVIDER_REG_u) == 4, "RCT register width");
static_assert(sizeof(TOVU_PLL_SOFT_RESET1_REG_u) == 4, "RCT register width");
static_assert(sizeof(TOVU_CLK_REF_EXTERNAL_REG_u) == 4, "RCT register width");
static_assert(sizeof(TOVU_USE_EXTERNAL_CLK_REG_u) == 4, "RCT register width");
static_assert(sizeof(TOVU_USE_EXTERNAL_VIN_CLK_REG_u) == 4, "RCT register width");
static_assert(sizeof(TOVU_USE_COMMON_VO_CLOCK_REG_u) == 4, "RCT register width");
static_assert(sizeof(TOVU_UART_CLK_SRC_SEL_REG_u) == 4, "RCT register width");
// The array IoCtrlGpioDS depends on this size for its step between groups.
static_assert(sizeof(TOVU_GPIO_DS_CTRL_REG_s) == 8, "drive strength pair");
static_assert(offsetof(TOVU_GPIO_DS_CTRL_REG_s, DS1) == 4, "DS1");
static_assert(offsetof(TOVU_RCT_REG_s, CoreCtrl) == 0x000, "CoreCtrl");
static_assert(offsetof(TOVU_RCT_REG_s, CoreFraction) == 0x004, "CoreFraction");
static_assert(offsetof(TOVU_RCT_REG_s, Reserved0) == 0x008, "Reserved0");
// Shows how the gaps are worked out: Reserved0 starts at 0x008 and has 7 words, 28 bytes, which
// ends at 0x024. The reserved members are checked too, so a wrong array length is reported right
// next to the gap that caused it.
static_assert(offsetof(TOVU_RCT_REG_s, SensorCtrl) == 0x024, "SensorCtrl");
static_assert(offsetof(TOVU_RCT_REG_s, SensorFraction) == 0x028, "SensorFraction");
static_assert(offsetof(TOVU_RCT_REG_s, Reserved1) == 0x02C, "Reserved1");
static_assert(offsetof(TOVU_RCT_REG_s, SensorPostscaler) == 0x030, "SensorPostscaler");
static_assert(offsetof(TOVU_RCT_REG_s, Reserved2) == 0x034, "Reserved2");
static_assert(offsetof(TOVU_RCT_REG_s, UartDivider) == 0x038, "UartDivider");
static_assert(offsetof(TOVU_RCT_REG_s, Reserved3) == 0x03C, "Reserved3");
static_assert(offsetof(TOVU_RCT_REG_s, SensorPrescaler) == 0x04C, "SensorPrescaler");
static_assert(offsetof(TOVU_RCT_REG_s, Reserved4) == 0x050, "Reserved4");
static_assert(offsetof(TOVU_RCT_REG_s, AudioCtrl) == 0x054, "AudioCtrl");
static_assert(offsetof(TOVU_RCT_REG_s, AudioFraction) == 0x058, "AudioFraction");
static_assert(offsetof(TOVU_RCT_REG_s, AudioPostscaler) == 0x05C, "AudioPostscaler");
static_assert(offsetof(TOVU_RCT_REG_s, AudioPrescaler) == 0x060, "AudioPrescaler");
static_assert(offsetof(TOVU_RCT_REG_s, Reserved5) == 0x064, "Reserved5");
static_assert(offsetof(TOVU_RCT_REG_s, SoftReset1) == 0x074, "SoftReset1");
static_assert(offsetof(TOVU_RCT_REG_s, Reserved6) == 0x078, "Reserved6");
static_assert(offsetof(TOVU_RCT_REG_s, AudioRefClkCtrl0) == 0x0A4, "AudioRefClkCtrl0");
static_assert(offsetof(TOVU_RCT_REG_s, AudioExtClkCtrl) == 0x0A8, "AudioExtClkCtrl");
static_assert(offsetof(TOVU_RCT_REG_s, HdmiRefClkCtrl) == 0x0AC, "HdmiRefClkCtrl");
static_assert(offsetof(TOVU_RCT_REG_s, Reserved7) == 0x0B0, "Reserved7");
static_assert(offsetof(TOVU_RCT_REG_s, AudioRefClkCtrl1) == 0x0B4, "AudioRefClkCtrl1");
static_assert(offsetof(TOVU_RCT_REG_s, VoutTvRefClkCtrl1) == 0x0B8, "VoutTvRefClkCtrl1");
static_assert(offsetof(TOVU_RCT_REG_s, Reserved8) == 0x0BC, "Reserved8");
static_assert(offsetof(TOVU_RCT_REG_s, VoutLcdCtrl) == 0x0C0, "VoutLcdCtrl");
static_assert(offsetof(TOVU_RCT_REG_s, VoutLcdFraction) == 0x0C4, "VoutLcdFraction");
static_assert(offsetof(TOVU_RCT_REG_s, VoutLcdPrescaler) == 0x0C8, "VoutLcdPrescaler");
static_assert(offsetof(TOVU_RCT_REG_s, VoutLcdPostscaler) == 0x0CC, "VoutLcdPostscaler");
static_assert(offsetof(TOVU_RCT_REG_s, VoutLcdRefClkCtrl1) == 0x0D0, "VoutLcdRefClkCtrl1");
static_assert(offsetof(TOVU_RCT_REG_s, Reserved9) == 0x0D4, "Reserved9");
static_assert(offsetof(TOVU_RCT_REG_s, VoutLcdRefClkCtrl0) == 0x0D8, "VoutLcdRefClkCtrl0");
static_assert(offsetof(TOVU_RCT_REG_s, DdrCtrl) == 0x0DC, "DdrCtrl");
static_assert(offsetof(TOVU_RCT_REG_s, DdrFraction) == 0x0E0, "DdrFraction");
static_assert(offsetof(TOVU_RCT_REG_s, IdspCtrl) == 0x0E4, "IdspCtrl");
static_assert(offsetof(TOVU_RCT_REG_s, IdspFraction) == 0x0E8, "IdspFraction");
static_assert(offsetof(TOVU_RCT_REG_s, Reserved10) == 0x0EC, "Reserved10");
static_assert(offsetof(TOVU_RCT_REG_s, CoreCtrl2) == 0x100, "CoreCtrl2");
static_assert(offsetof(TOVU_RCT_REG_s, CoreCtrl3) == 0x104, "CoreCtrl3");
static_assert(offsetof(TOVU_RCT_REG_s, IdspCtrl2) == 0x108, "IdspCtrl2");
static_assert(offsetof(TOVU_RCT_REG_s, IdspCtrl3) == 0x10C, "IdspCtrl3");
static_assert(offsetof(TOVU_RCT_REG_s, DdrCtrl2) == 0x110, "DdrCtrl2");
static_assert(offsetof(TOVU_RCT_REG_s, DdrCtrl3) == 0x114, "DdrCtrl3");
static_assert(offsetof(TOVU_RCT_REG_s, Reserved11) == 0x118, "Reserved11");
static_assert(offsetof(TOVU_RCT_REG_s, SensorCtrl2) == 0x11C, "SensorCtrl2");
static_assert(offsetof(TOVU_RCT_REG_s, SensorCtrl3) == 0x120, "SensorCtrl3");
static_assert(offsetof(TOVU_RCT_REG_s, AudioCtrl2) == 0x124, "AudioCtrl2");
static_assert(offsetof(TOVU_RCT_REG_s, Reserved12) == 0x128, "Reserved12");
static_assert(offsetof(TOVU_RCT_REG_s, AudioCtrl3) == 0x12C, "AudioCtrl3");
static_assert(offsetof(TOVU_RCT_REG_s, Reserved13) == 0x130, "Reserved13");
static_assert(offsetof(TOVU_RCT_REG_s, VoutLcdCtrl2) == 0x13C, "VoutLcdCtrl2");
static_assert(offsetof(TOVU_RCT_REG_s, VoutLcdCtrl3) == 0x140, "VoutLcdCtrl3");
static_assert(offsetof(TOVU_RCT_REG_s, Reserved14) == 0x144, "Reserved14");
static_assert(offsetof(TOVU_RCT_REG_s, HdmiCtrl2) == 0x150, "HdmiCtrl2");
static_assert(offsetof(TOVU_RCT_REG_s, HdmiCtrl3) == 0x154, "HdmiCtrl3");
static_assert(offsetof(TOVU_RCT_REG_s, Reserved15) == 0x158, "Reserved15");
static_assert(offsetof(TOVU_RCT_REG_s, HdmiCtrl) == 0x164, "HdmiCtrl");
static_assert(offsetof(TOVU_RCT_REG_s, HdmiFraction) == 0x168, "HdmiFraction");
static_assert(offsetof(TOVU_RCT_REG_s, Reserved16) == 0x16C, "Reserved16");
static_assert(offsetof(TOVU_RCT_REG_s, HdmiPrescaler) == 0x170, "HdmiPrescaler");
static_assert(offsetof(TOVU_RCT_REG_s, Reserved17) == 0x174, "Reserved17");
static_assert(offsetof(TOVU_RCT_REG_s, UartClkSrcSel) == 0x1C8, "UartClkSrcSel");
static_assert(offsetof(TOVU_RCT_REG_s, Reserved18) == 0x1CC, "Reserved18");
static_assert(offsetof(TOVU_RCT_REG_s, VoutLcdUseVoutTvClk) == 0x1D4, "VoutLcdUseVoutTvClk");
static_assert(offsetof(TOVU_RCT_REG_s, Reserved19) == 0x1D8, "Reserved19");
static_assert(offsetof(TOVU_RCT_REG_s, IdspPostscaler) == 0x1F4, "IdspPostscaler");
static_assert(offsetof(TOVU_RCT_REG_s, Reserved20) == 0x1F8, "Reserved20");
static_assert(offsetof(TOVU_RCT_REG_s, CortexCtrl) == 0x264, "CortexCtrl");
static_assert(offsetof(TOVU_RCT_REG_s, CortexFraction) == 0x268, "CortexFraction");
static_assert(offsetof(TOVU_RCT_REG_s, CortexCtrl2) == 0x26C, "CortexCtrl2");
static_assert(offsetof(TOVU_RCT_REG_s, CortexCtrl3) == 0x270, "CortexCtrl3");
static_assert(offsetof(TOVU_RCT_REG_s, Reserved21) == 0x274, "Reserved21");
static_assert(offsetof(TOVU_RCT_REG_s, IoCtrlGpioDS) == 0x314, "IoCtrlGpioDS");
// Four pairs of 8 bytes from 0x314 end at 0x334.
static_assert(offsetof(TOVU_RCT_REG_s, Reserved22) == 0x334, "Reserved22");
// The largest gap: 94 words are 0x178 bytes, and 0x334 + 0x178 = 0x4AC.
static_assert(offsetof(TOVU_RCT_REG_s, SdCtrl) == 0x4AC, "SdCtrl");
static_assert(offsetof(TOVU_RCT_REG_s, SdFraction) == 0x4B0, "SdFraction");
static_assert(offsetof(TOVU_RCT_REG_s, SdCtrl2) == 0x4B4, "SdCtrl2");
static_assert(offsetof(TOVU_RCT_REG_s, SdCtrl3) == 0x4B8, "SdCtrl3");
static_assert(offsetof(TOVU_RCT_REG_s, Reserved23) == 0x4BC, "Reserved23");
static_assert(offsetof(TOVU_RCT_REG_s, EnetCtrl) == 0x520, "EnetCtrl");
static_assert(offsetof(TOVU_RCT_REG_s, EnetFraction) == 0x524, "EnetFraction");
static_assert(offsetof(TOVU_RCT_REG_s, EnetCtrl2) == 0x528, "EnetCtrl2");
static_assert(offsetof(TOVU_RCT_REG_s, EnetCtrl3) == 0x52C, "EnetCtrl3");
static_assert(offsetof(TOVU_RCT_REG_s, Reserved24) == 0x530, "Reserved24");
static_assert(offsetof(TOVU_RCT_REG_s, EnetPostscaler) == 0x534, "EnetPostscaler");
// The last register at 0x534 plus its 4 bytes. This also catches a member added at the end, which
// no offset check would notice.
static_assert(sizeof(TOVU_RCT_REG_s) == 0x538, "RCT block size");

#define TOVU_RCT_REG_BASE 0xEC170000u

// The constant address is used directly as a pointer, so the block has to be reachable at that
// address in the running memory map. Volatile is on the members, not on this pointer's target, so
// a new register added to the struct needs its own volatile.
static TOVU_RCT_REG_s *const pTovuRCT_Reg = reinterpret_cast<TOVU_RCT_REG_s *>(TOVU_RCT_REG_BASE);

#endif
