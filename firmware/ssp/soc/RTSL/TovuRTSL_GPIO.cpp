// Board pin set-up and single-pin alternate functions. The set-up writes
// every group's multiplexer planes, direction, mask, level, pulls and drive
// strengths, and hooks the four group interrupt lines.
#include "TovuRTSL_GPIO.h"
#include "TovuRTSL_VIC.h"
#include "TovuCSL_GPIO.h"
#include "TovuReg_GPIO.h"
#include "TovuReg_RCT.h"
#include "TovuReg_RTC.h"

// Brings up the GPIO groups from one record per group and passes pin interrupts on to per-pin
// handlers kept in the same records. Set-up copies a board configuration over the records if it
// gets one, writes them to the registers and only then enables each group's interrupt line. An
// interrupt enters through the group's own small routine, which hands the group number to the
// shared dispatcher. Handlers must be entered in the tables after set-up, since it empties them.
constinit TOVU_RTSL_GPIO_CTRL_s TovuRTSL_GpioCtrl[TOVU_NUM_GPIO_GROUP] = {
    {{0, 0, 0x07FF0000u}, 0, 0xFFFFFFFFu, 0, 0, 0, {0, 0}, TOVU_VIC_INT_ID10_GPIO0, GPIO_Group0Isr, {}},
    {{0x003FC07Cu, 0x60BFC000u, 0}, 0, 0xFFFFFFFFu, 0, 0, 0, {0, 0}, TOVU_VIC_INT_ID11_GPIO1, GPIO_Group1Isr, {}},
    {{0x06000000u, 0, 0}, 0, 0xFFFFFFFFu, 0, 0, 0, {0, 0}, TOVU_VIC_INT_ID30_GPIO2, GPIO_Group2Isr, {}},
    {{0, 0, 0}, 0, 0xFFFFFFFFu, 0, 0, 0, {0, 0}, TOVU_VIC_INT_ID29_GPIO3, GPIO_Group3Isr, {}},
};

TOVU_GPIO_ISR_f TovuRTSL_GpioIsrCallBack;

extern "C" void TovuRTSL_GpioInit(TOVU_GPIO_PIN_GROUP_CONFIG_s *pGpioGroupConfig)
{
    TovuRTSL_GpioIsrCallBack = nullptr;

    // Without a configuration the records keep what they hold: the initial values above on a first
    // call, the last copied ones on a later call.
    if (pGpioGroupConfig != nullptr) {
        for (UINT32 g = 0; g < TOVU_NUM_GPIO_GROUP; g++) {
            const TOVU_GPIO_GROUP_CONFIG_s *pSrc = &pGpioGroupConfig->PinGroup[g];
            TOVU_RTSL_GPIO_CTRL_s *pCtrl = &TovuRTSL_GpioCtrl[g];
            pCtrl->Function[0] = pSrc->Function[0];
            pCtrl->Function[1] = pSrc->Function[1];
            pCtrl->Function[2] = pSrc->Function[2];
            pCtrl->Direction = pSrc->Direction;
            pCtrl->Mask = pSrc->Mask;
            pCtrl->State = pSrc->State;
            pCtrl->PullEnable = pSrc->PullEnable;
            pCtrl->PullSelect = pSrc->PullSelect;
            pCtrl->DriveStrength[0] = pSrc->DriveStrength[0];
            pCtrl->DriveStrength[1] = pSrc->DriveStrength[1];
        }
    }

    for (UINT32 g = 0; g < TOVU_NUM_GPIO_GROUP; g++) {
        TOVU_RTSL_GPIO_CTRL_s *pCtrl = &TovuRTSL_GpioCtrl[g];
        TOVU_GPIO_REG_s *pGpio = pTovuGPIO_Reg[g];

        pGpio->Enable.Bits.Enable = 1;
        TovuCSL_GpioSetPinGrpFunc(g, pCtrl->Function);

        pGpio->PinDirection.Data = pCtrl->Direction;
        pGpio->PinMask.Data = pCtrl->Mask;
        pGpio->PinLevel.Data = pCtrl->State;

        _pTovuRTC_Reg->GpioPullEn[g].Data = pCtrl->PullEnable;
        _pTovuRTC_Reg->GpioPullDir[g].Data = pCtrl->PullSelect;

        pTovuRCT_Reg->IoCtrlGpioDS[g].DS0 = pCtrl->DriveStrength[0];
        pTovuRCT_Reg->IoCtrlGpioDS[g].DS1 = pCtrl->DriveStrength[1];

        pGpio->IntClear.Data = 0xFFFFFFFFu;

        // The table must be empty before the line is enabled below, or a pending pin could reach a
        // handler left from an earlier set-up.
        for (UINT32 i = 0; i < 32; i++)
            pCtrl->GPIO_IsrTable[i] = nullptr;

        // The priority of each group line is its line number.
        TovuRTSL_VicIsrHook((TOVU_VIC_INT_ID_e)pCtrl->IntID, pCtrl->IntID, TOVU_VIC_INT_HIGH_LEVEL_TRIGGER,
                            pCtrl->pISR);
        TovuRTSL_VicIntEnable((TOVU_VIC_INT_ID_e)pCtrl->IntID);
    }

    pTovuGPIO_Reg[1]->Reserved = 0x00002000u;
    pTovuGPIO_Reg[1]->Enable.Bits.Enable = 1;
}

extern "C" int TovuRTSL_GpioConfigAltFunc(TOVU_GPIO_PIN_ID_e GpioPinID)
{
    const UINT32 Pin = TOVU_GPIO_PIN_NUMBER(GpioPinID);
    const UINT32 Func = TOVU_GPIO_PIN_FUNCTION(GpioPinID);

    if (Pin >= TOVU_NUM_GPIO_PIN)
        return -1;

    // Pin 45, for example, is bit 13 of group 1.
    const UINT32 Group = Pin / 32u;
    const UINT32 Bit = Pin % 32u;

    pTovuGPIO_Reg[Group]->PinMask.Data = pTovuGPIO_Reg[Group]->PinMask.Data & ~(1u << Bit);
    TovuCSL_GpioEnableAltFunc(Group, Bit, Func);
    return 0;
}

extern "C" void GPIO_IntHandler(UINT32 PinGroup)
{
    TOVU_GPIO_REG_s *pGpio = pTovuGPIO_Reg[PinGroup];
    const UINT32 Status = pGpio->IntStatus.Data;

    // __builtin_ctz is undefined for 0, so a call with nothing pending has to end here.
    if (Status == 0)
        return;

    // One pin per call: the lowest one pending.
    const UINT32 Bit = (UINT32)__builtin_ctz(Status);
    // With Status 0x120 in group 1 this takes bit 5 and reports pin 37; bit 8 stays pending, and
    // the level-triggered line brings the dispatcher back for it.
    TOVU_GPIO_ISR_f pIsr = TovuRTSL_GpioCtrl[PinGroup].GPIO_IsrTable[Bit];
    if (pIsr != nullptr)
        pIsr((TOVU_GPIO_PIN_ID_e)(32u * PinGroup + Bit));
    // The pin is cleared even when it has no handler; otherwise the level-triggered line would
    // stay active and interrupt without end.
    pGpio->IntClear.Data = pGpio->IntClear.Data | (1u << Bit);
}

extern "C" void GPIO_Group0Isr(int) { GPIO_IntHandler(0); }
extern "C" void GPIO_Group1Isr(int) { GPIO_IntHandler(1); }
extern "C" void GPIO_Group2Isr(int) { GPIO_IntHandler(2); }
extern "C" void GPIO_Group3Isr(int) { GPIO_IntHandler(3); }
