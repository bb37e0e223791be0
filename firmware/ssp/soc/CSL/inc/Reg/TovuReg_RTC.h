// RTC block. The driver uses only the pad pull registers of the GPIO groups;
// the power sequencing, alarm, time and status words are left alone.
#ifndef TOVU_REG_RTC_H
#define TOVU_REG_RTC_H

#include <stddef.h>
#include "TovuDataType.h"
#include "TovuReg_GPIO.h"

typedef union {
    UINT32 Data;
    struct {
        TOVU_REG_PER_PIN_BITS(Enable)
    } Bits;
} TOVU_RTC_GPIO_PULL_EN_REG_u;

typedef union {
    UINT32 Data;
    struct {
        TOVU_REG_PER_PIN_BITS(Direction)
    } Bits;
} TOVU_RTC_GPIO_PULL_DIR_REG_u;

typedef struct {
    volatile UINT32 Reserved0[24];                       // 0x00 power sequencing, alarm, time
    volatile TOVU_RTC_GPIO_PULL_EN_REG_u GpioPullEn[4];  // 0x60 pull on, one word per group
    volatile UINT32 Reserved1;                           // 0x70
    volatile TOVU_RTC_GPIO_PULL_DIR_REG_u GpioPullDir[4]; // 0x74 pull direction, one word per group
    volatile UINT32 Reserved2[23];                       // 0x84 status
} TOVU_RTC_REG_s;

static_assert(sizeof(TOVU_RTC_GPIO_PULL_EN_REG_u) == 4, "RTC register width");
static_assert(sizeof(TOVU_RTC_GPIO_PULL_DIR_REG_u) == 4, "RTC register width");
static_assert(offsetof(TOVU_RTC_REG_s, GpioPullEn) == 0x60, "GpioPullEn");
static_assert(offsetof(TOVU_RTC_REG_s, Reserved1) == 0x70, "Reserved1");
static_assert(offsetof(TOVU_RTC_REG_s, GpioPullDir) == 0x74, "GpioPullDir");
static_assert(offsetof(TOVU_RTC_REG_s, Reserved2) == 0x84, "Reserved2");
static_assert(sizeof(TOVU_RTC_REG_s) == 224, "RTC block size");

#define TOVU_RTC_REG_BASE 0xE8015020u

extern "C" TOVU_RTC_REG_s *_pTovuRTC_Reg;

#endif
