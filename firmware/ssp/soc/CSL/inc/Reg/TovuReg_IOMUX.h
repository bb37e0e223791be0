// Pin multiplexer: a 3-bit function per pin, held as three bit planes per
// GPIO group, latched by a pulse of the control register.
#ifndef TOVU_REG_IOMUX_H
#define TOVU_REG_IOMUX_H

#include <stddef.h>
#include "TovuDataType.h"

typedef struct {
    volatile UINT32 RegValLow; // function bit 0 of each pin of the group
    volatile UINT32 RegValMid; // function bit 1
    volatile UINT32 RegValHi;  // function bit 2
} TOVU_IOMUX_PIN_CONFIG_REG_s;

typedef union {
    UINT32 Data;
    struct {
        UINT32 Enable : 1;
        UINT32 Reserved : 31;
    } Bits;
} TOVU_IOMUX_CTRL_REG_u;

typedef struct {
    TOVU_IOMUX_PIN_CONFIG_REG_s RegSet[4];  // 0x00
    volatile UINT32 Reserved[48];           // 0x30
    volatile TOVU_IOMUX_CTRL_REG_u RegCtrl; // 0xF0
} TOVU_IOMUX_REG_s;

static_assert(sizeof(TOVU_IOMUX_PIN_CONFIG_REG_s) == 12, "IOMUX group size");
static_assert(offsetof(TOVU_IOMUX_PIN_CONFIG_REG_s, RegValLow) == 0x0, "RegValLow");
static_assert(offsetof(TOVU_IOMUX_PIN_CONFIG_REG_s, RegValMid) == 0x4, "RegValMid");
static_assert(offsetof(TOVU_IOMUX_PIN_CONFIG_REG_s, RegValHi) == 0x8, "RegValHi");
static_assert(offsetof(TOVU_IOMUX_REG_s, RegSet) == 0x00, "RegSet");
static_assert(offsetof(TOVU_IOMUX_REG_s, Reserved) == 0x30, "Reserved");
static_assert(offsetof(TOVU_IOMUX_REG_s, RegCtrl) == 0xF0, "RegCtrl");
static_assert(sizeof(TOVU_IOMUX_CTRL_REG_u) == 4, "IOMUX register width");
static_assert(sizeof(TOVU_IOMUX_REG_s) == 244, "IOMUX block size");

#define TOVU_IOMUX_REG_BASE 0xE8016000u

extern "C" TOVU_IOMUX_REG_s *pTovuIOMUX_Reg;

#endif
