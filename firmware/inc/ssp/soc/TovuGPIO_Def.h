// Pin identifiers: the pin number in bits 11-0 and the IOMUX function in
// bits 15-12. Function 0 is the plain GPIO pin; the alternate functions the
// system selects carry the name of their signal.
#ifndef TOVU_GPIO_DEF_H
#define TOVU_GPIO_DEF_H

#include "TovuDataType.h"
#include "TovuVIC_Def.h"

// Pin must stay below 0x1000, or it carries into the function bits; Func must be at most 15 to fit
// the 16-bit identifier. Pin 40 with function 1 gives 0x28 + 0x1000 = 0x1028.
#define TOVU_GPIO_PIN_FUNC(Pin, Func) ((Pin) + (Func) * 0x1000)

// The fixed UINT16 base leaves exactly four bits for the function above the 12-bit pin number. One
// pin can have several identifiers, so compare pins by TOVU_GPIO_PIN_NUMBER, not by the raw value.
typedef enum : UINT16 {
    GPIO_PIN_0 = 0,
    GPIO_PIN_1 = 1,
    GPIO_PIN_2 = 2,
    GPIO_PIN_3 = 3,
    GPIO_PIN_4 = 4,
    GPIO_PIN_5 = 5,
    GPIO_PIN_6 = 6,
    GPIO_PIN_7 = 7,
    GPIO_PIN_8 = 8,
    GPIO_PIN_9 = 9,
    GPIO_PIN_10 = 10,
    GPIO_PIN_11 = 11,
    GPIO_PIN_12 = 12,
    GPIO_PIN_13 = 13,
    GPIO_PIN_14 = 14,
    GPIO_PIN_15 = 15,
    GPIO_PIN_16 = 16,
    GPIO_PIN_17 = 17,
    GPIO_PIN_18 = 18,
    GPIO_PIN_19 = 19,
    GPIO_PIN_20 = 20,
    GPIO_PIN_21 = 21,
    GPIO_PIN_22 = 22,
    GPIO_PIN_23 = 23,
    GPIO_PIN_24 = 24,
    GPIO_PIN_25 = 25,
    GPIO_PIN_26 = 26,
    GPIO_PIN_27 = 27,
    GPIO_PIN_28 = 28,
    GPIO_PIN_29 = 29,
    GPIO_PIN_30 = 30,
    GPIO_PIN_31 = 31,
    // Bit 0 of group 1: the group configuration words hold 32 pins each, so groups start at pins
    // 0, 32, 64 and 96.
    GPIO_PIN_32 = 32,
    GPIO_PIN_33 = 33,
    GPIO_PIN_34 = 34,
    GPIO_PIN_35 = 35,
    GPIO_PIN_36 = 36,
    GPIO_PIN_37 = 37,
    GPIO_PIN_38 = 38,
    GPIO_PIN_39 = 39,
    GPIO_PIN_40 = 40,
    GPIO_PIN_41 = 41,
    GPIO_PIN_42 = 42,
    GPIO_PIN_43 = 43,
    GPIO_PIN_44 = 44,
    GPIO_PIN_45 = 45,
    GPIO_PIN_46 = 46,
    GPIO_PIN_47 = 47,
    GPIO_PIN_48 = 48,
    GPIO_PIN_49 = 49,
    GPIO_PIN_50 = 50,
    GPIO_PIN_51 = 51,
    GPIO_PIN_52 = 52,
    GPIO_PIN_53 = 53,
    GPIO_PIN_54 = 54,
    GPIO_PIN_55 = 55,
    GPIO_PIN_56 = 56,
    GPIO_PIN_57 = 57,
    GPIO_PIN_58 = 58,
    GPIO_PIN_59 = 59,
    GPIO_PIN_60 = 60,
    GPIO_PIN_61 = 61,
    GPIO_PIN_62 = 62,
    GPIO_PIN_63 = 63,
    GPIO_PIN_64 = 64,
    GPIO_PIN_65 = 65,
    GPIO_PIN_66 = 66,
    GPIO_PIN_67 = 67,
    GPIO_PIN_68 = 68,
    GPIO_PIN_69 = 69,
    GPIO_PIN_70 = 70,
    GPIO_PIN_71 = 71,
    GPIO_PIN_72 = 72,
    GPIO_PIN_73 = 73,
    GPIO_PIN_74 = 74,
    GPIO_PIN_75 = 75,
    GPIO_PIN_76 = 76,
    GPIO_PIN_77 = 77,
    GPIO_PIN_78 = 78,
    GPIO_PIN_79 = 79,
    GPIO_PIN_80 = 80,
    GPIO_PIN_81 = 81,
    GPIO_PIN_82 = 82,
    GPIO_PIN_83 = 83,
    GPIO_PIN_84 = 84,
    GPIO_PIN_85 = 85,
    GPIO_PIN_86 = 86,
    GPIO_PIN_87 = 87,
    GPIO_PIN_88 = 88,
    GPIO_PIN_89 = 89,
    GPIO_PIN_90 = 90,
    GPIO_PIN_91 = 91,
    GPIO_PIN_92 = 92,
    GPIO_PIN_93 = 93,
    GPIO_PIN_94 = 94,
    GPIO_PIN_95 = 95,
    GPIO_PIN_96 = 96,
    GPIO_PIN_97 = 97,
    GPIO_PIN_98 = 98,
    GPIO_PIN_99 = 99,
    GPIO_PIN_100 = 100,
    GPIO_PIN_101 = 101,
    GPIO_PIN_102 = 102,
    GPIO_PIN_103 = 103,
    GPIO_PIN_104 = 104,
    GPIO_PIN_105 = 105,
    GPIO_PIN_106 = 106,
    GPIO_PIN_107 = 107,
    GPIO_PIN_108 = 108,
    GPIO_PIN_109 = 109,
    GPIO_PIN_110 = 110,
    GPIO_PIN_111 = 111,
    GPIO_PIN_112 = 112,
    // Bit 17 of group 3 (113 - 96), so that group uses only its low 18 bits.
    GPIO_PIN_113 = 113,

    GPIO_PIN_39_UART0RX = TOVU_GPIO_PIN_FUNC(39, 1), // 0x1027
    GPIO_PIN_40_UART0TX = TOVU_GPIO_PIN_FUNC(40, 1), // 0x1028
    // The Tamsel board table leaves pin 54 at function 0 and gives function 2 from pin 55 on, so
    // write protect has to be selected for this pin by itself.
    GPIO_PIN_54_NAND_WP = TOVU_GPIO_PIN_FUNC(54, 2), // 0x2036
    GPIO_PIN_55_NAND_CE = TOVU_GPIO_PIN_FUNC(55, 2), // 0x2037
    GPIO_PIN_56_NAND_RB = TOVU_GPIO_PIN_FUNC(56, 2), // 0x2038
    GPIO_PIN_61_NAND_WE = TOVU_GPIO_PIN_FUNC(61, 2), // 0x203D
    GPIO_PIN_62_NAND_RE = TOVU_GPIO_PIN_FUNC(62, 2), // 0x203E
    GPIO_PIN_63_NAND_D0 = TOVU_GPIO_PIN_FUNC(63, 2), // 0x203F
    GPIO_PIN_64_NAND_D1 = TOVU_GPIO_PIN_FUNC(64, 2), // 0x2040
    GPIO_PIN_65_NAND_D2 = TOVU_GPIO_PIN_FUNC(65, 2), // 0x2041
    GPIO_PIN_66_NAND_D3 = TOVU_GPIO_PIN_FUNC(66, 2), // 0x2042
    GPIO_PIN_67_NAND_D4 = TOVU_GPIO_PIN_FUNC(67, 2), // 0x2043
    GPIO_PIN_68_NAND_D5 = TOVU_GPIO_PIN_FUNC(68, 2), // 0x2044
    GPIO_PIN_69_NAND_D6 = TOVU_GPIO_PIN_FUNC(69, 2), // 0x2045
    GPIO_PIN_70_NAND_D7 = TOVU_GPIO_PIN_FUNC(70, 2), // 0x2046
    GPIO_PIN_71_NAND_ALE = TOVU_GPIO_PIN_FUNC(71, 2), // 0x2047
    GPIO_PIN_72_NAND_CLE = TOVU_GPIO_PIN_FUNC(72, 2), // 0x2048

    // One past the highest pin number, not a pin: TovuRTSL_GpioConfigAltFunc returns -1 from this
    // number up.
    TOVU_NUM_GPIO_PIN = 114,
} TOVU_GPIO_PIN_ID_e;

// These checks stop the build if the packing changes: 39 is 0x27, and function 1 adds 0x1000.
static_assert(GPIO_PIN_39_UART0RX == 0x1027, "console RX pin");
static_assert(GPIO_PIN_40_UART0TX == 0x1028, "console TX pin");
static_assert(GPIO_PIN_54_NAND_WP == 0x2036, "NAND write-protect pin");
static_assert(sizeof(TOVU_GPIO_PIN_ID_e) == 2, "pin identifier width");

// Drops the function bits: 0x2036 gives 0x36, pin 54, which is group 54 / 32 = 1, bit 54 % 32 =
// 22.
#define TOVU_GPIO_PIN_NUMBER(PinID) ((UINT32)(PinID) & 0xFFFu)
// Needs no mask because an identifier has 16 bits: 0x2036 gives 2. A wider argument could yield
// more than 15.
#define TOVU_GPIO_PIN_FUNCTION(PinID) ((UINT32)(PinID) >> 12)

typedef enum {
    TOVU_GPIO_GROUP0 = 0,
    TOVU_GPIO_GROUP1,
    TOVU_GPIO_GROUP2,
    TOVU_GPIO_GROUP3,
    // Sizes TovuRTSL_GpioCtrl, while the board table has a literal 4 for its groups; the two must
    // stay equal.
    TOVU_NUM_GPIO_GROUP
} TOVU_GPIO_GROUP_e;

#endif
