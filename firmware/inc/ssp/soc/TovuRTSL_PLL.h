// Clocks: the clock-domain record, PLL programming and the frequency getters.
// Frequencies are in Hz. The getters compute each PLL's output from what its
// registers hold, not from what was asked for, and cache it in the record.
#ifndef TOVU_RTSL_PLL_H
#define TOVU_RTSL_PLL_H

#include <stddef.h>
#include "TovuDataType.h"
#include "TovuPLL_Def.h"

typedef enum _TOVU_PLL_VA_EXT_CLK_e_ {
    TOVU_PLL_VA_EXT_XXGPIO125 = 0,
    TOVU_PLL_VA_EXT_CLK_SI,
    TOVU_PLL_VA_EXT_LVDS_SCLK,
    TOVU_PLL_VA_EXT_MIPI_CLK,
    TOVU_PLL_VA_EXT_MIPI_PIP_CLK,
    TOVU_NUM_PLL_VA_EXT_CLK
} TOVU_PLL_VA_EXT_CLK_e;

// External clock inputs a board may supply.
typedef struct {
    UINT32 VoutLcdFreq;
    UINT32 VoutTvFreq;
    UINT32 AudioFreq;
    UINT32 Audio1ChFreq;
    UINT32 SpClkSelection;
    UINT32 VaSrcClkFreq[TOVU_NUM_PLL_VA_EXT_CLK];
} TOVU_PLL_EXT_CLK_CONFIG_s;

typedef struct {
    UINT32 ClkRefFreq;                     // main reference clock input
    UINT32 PllRefFreq[TOVU_NUM_PLL];       // reference each PLL multiplies
    UINT32 PllOutClkFreq[TOVU_NUM_PLL];    // last computed output of each clock
    TOVU_PLL_EXT_CLK_CONFIG_s ExtClkConfig;
    float fPllVcoFreq[TOVU_NUM_PLL];       // oscillator at the last computation
} TOVU_CLK_DOMAIN_CTRL_s;

static_assert(sizeof(TOVU_PLL_EXT_CLK_CONFIG_s) == 40, "external clock table");
static_assert(offsetof(TOVU_CLK_DOMAIN_CTRL_s, PllRefFreq) == 4, "PllRefFreq");
static_assert(offsetof(TOVU_CLK_DOMAIN_CTRL_s, PllOutClkFreq) == 44, "PllOutClkFreq");
static_assert(offsetof(TOVU_CLK_DOMAIN_CTRL_s, ExtClkConfig) == 84, "ExtClkConfig");
static_assert(offsetof(TOVU_CLK_DOMAIN_CTRL_s, fPllVcoFreq) == 124, "fPllVcoFreq");
static_assert(sizeof(TOVU_CLK_DOMAIN_CTRL_s) == 164, "clock-domain record");

// Result of a coefficient calculation.
typedef struct {
    double Ratio;
    UINT16 IntProg : 7;
    UINT16 Sdiv : 4;
    UINT16 Sout : 4;
} TOVU_PLL_COEFF_s;

typedef UINT32 (*TOVU_PLL_GET_FREQ_f)(void);

extern "C" {

extern TOVU_CLK_DOMAIN_CTRL_s TovuClkDomainCtrl;
extern const TOVU_PLL_GET_FREQ_f PLL_GetPllOutClkFreqTable[11];

// Fractional mode of every PLL, the external clock table (when given) and
// the main reference; refreshes every cached frequency. Returns 0.
int TovuRTSL_PllInit(UINT32 ClkRefFreq, TOVU_PLL_EXT_CLK_CONFIG_s *pExtClkConfig);

// Setters with their upper limits; each refreshes its PLL's slot. Return 0.
int TovuRTSL_PllSetCoreClk(UINT32 Frequency);   // the core PLL runs at twice this
int TovuRTSL_PllSetIdspClk(UINT32 Frequency);
int TovuRTSL_PllSetCortexClk(UINT32 Frequency); // also sets the delay calibrations

// Programs PLL i to output Frequency (0 powers it down). 0, or -1 when a
// coefficient calculation fails.
int TovuRTSL_PllSetFreq(TOVU_PLL_IDX_e PllIdx, UINT32 Frequency);
int TovuRTSL_CalculatePllCoeff(UINT32 RefFreq, UINT32 Frequency, TOVU_PLL_COEFF_s *pCoeff);
int TovuRTSL_CalculateHdmiPllCoeff(UINT32 RefFreq, UINT32 Frequency, TOVU_PLL_COEFF_s *pCoeff);

// Takes a new main reference (when it changed) and refreshes every slot.
int TovuRTSL_PllSetClkRef(UINT32 ClkRefFreq);

// Output of PLL i from its registers; stores its oscillator frequency.
UINT32 PLL_GetPllFreq(TOVU_PLL_IDX_e PllIdx);

UINT32 PLL_GetVoutTvClkFreq(void);
UINT32 PLL_GetVoutLcdClkFreq(void);
UINT32 PLL_GetSdClkFreq(void);
UINT32 PLL_GetHdmiClkFreq(void);
UINT32 PLL_GetAudioClkFreq(void);
UINT32 PLL_GetSensorClkFreq(void);
UINT32 PLL_GetIdspClkFreq(void);
UINT32 PLL_GetDdrioClkFreq(void);
UINT32 PLL_GetCoreClkFreq(void);
UINT32 PLL_GetCortexClkFreq(void);
UINT32 PLL_GetEnetClkFreq(void);
}

#endif
