// Interrupt lines of the three vectored interrupt controllers and their
// trigger configurations. Line n belongs to controller n / 32.
#ifndef TOVU_VIC_DEF_H
#define TOVU_VIC_DEF_H

#include "TovuDataType.h"

typedef enum : UINT8 {
    TOVU_VIC_INT_ID9_UART0 = 9,
    TOVU_VIC_INT_ID10_GPIO0 = 10,
    TOVU_VIC_INT_ID11_GPIO1 = 11,
    TOVU_VIC_INT_ID29_GPIO3 = 29,
    TOVU_VIC_INT_ID30_GPIO2 = 30,

    TOVU_NUM_VIC_INTERRUPT = 96,
} TOVU_VIC_INT_ID_e;

typedef enum : UINT8 {
    TOVU_VIC_INT_HIGH_LEVEL_TRIGGER = 0,
    TOVU_VIC_INT_LOW_LEVEL_TRIGGER = 1,
    TOVU_VIC_INT_RISING_EDGE_TRIGGER = 2,
    TOVU_VIC_INT_FALLING_EDGE_TRIGGER = 3,
    TOVU_VIC_INT_BOTH_EDGE_TRIGGER = 4,
} TOVU_VIC_INT_CONFIG_e;

static_assert(sizeof(TOVU_VIC_INT_ID_e) == 1, "interrupt line width");
static_assert(sizeof(TOVU_VIC_INT_CONFIG_e) == 1, "trigger width");

// An interrupt handler takes its line number.
typedef void (*TOVU_VIC_ISR_f)(int IntID);

#endif
