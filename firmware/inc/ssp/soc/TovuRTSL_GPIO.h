// GPIO groups and pin multiplexing: the board's pin set-up and single-pin
// alternate functions.
#ifndef TOVU_RTSL_GPIO_H
#define TOVU_RTSL_GPIO_H

#include "TovuDataType.h"
#include "TovuGPIO_Def.h"
#include "TovuVIC_Def.h"

// A pin interrupt handler takes the pin identifier.
typedef void (*TOVU_GPIO_ISR_f)(TOVU_GPIO_PIN_ID_e GpioPinID);

// One group's configuration; bit b of every word belongs to pin 32 * group + b.
typedef struct {
    UINT32 Function[3];      // IOMUX function bit planes 0, 1, 2
    UINT32 Direction;        // GPIO PinDirection
    UINT32 Mask;             // GPIO PinMask
    UINT32 State;            // GPIO PinLevel
    UINT32 PullEnable;       // RTC pull enable
    UINT32 PullSelect;       // RTC pull direction
    UINT32 DriveStrength[2]; // clock controller DS0, DS1
} TOVU_GPIO_GROUP_CONFIG_s;

typedef struct {
    TOVU_GPIO_GROUP_CONFIG_s PinGroup[4];
} TOVU_GPIO_PIN_GROUP_CONFIG_s;

static_assert(sizeof(TOVU_GPIO_GROUP_CONFIG_s) == 40, "group configuration size");
static_assert(sizeof(TOVU_GPIO_PIN_GROUP_CONFIG_s) == 160, "board pin table size");

// Run-time state of one group: its configuration, its interrupt line and
// handler, and one handler per pin.
typedef struct {
    UINT32 Function[3];
    UINT32 Direction;
    UINT32 Mask;
    UINT32 State;
    UINT32 PullEnable;
    UINT32 PullSelect;
    UINT32 DriveStrength[2];
    UINT16 IntID;
    TOVU_VIC_ISR_f pISR;
    TOVU_GPIO_ISR_f GPIO_IsrTable[32];
} TOVU_RTSL_GPIO_CTRL_s;

extern "C" {

extern TOVU_RTSL_GPIO_CTRL_s TovuRTSL_GpioCtrl[TOVU_NUM_GPIO_GROUP];
extern TOVU_GPIO_ISR_f TovuRTSL_GpioIsrCallBack;

// Applies a board table (or, with null, the values already held in
// TovuRTSL_GpioCtrl) to all four groups and hooks the group interrupts.
void TovuRTSL_GpioInit(TOVU_GPIO_PIN_GROUP_CONFIG_s *pGpioGroupConfig);

// Gives one pin the function in bits 15-12 of its identifier. 0, or -1 for
// a pin number of 114 or more.
int TovuRTSL_GpioConfigAltFunc(TOVU_GPIO_PIN_ID_e GpioPinID);

// Group interrupt handlers; they serve the lowest pending pin of the group.
void GPIO_Group0Isr(int IntID);
void GPIO_Group1Isr(int IntID);
void GPIO_Group2Isr(int IntID);
void GPIO_Group3Isr(int IntID);
void GPIO_IntHandler(UINT32 PinGroup);
}

#endif
