// PLL identifiers of the clock and reset controller: the index of each PLL
// in the register address table, the clock-domain record and the getter
// table, shared by the register layer and the clock services.
#ifndef TOVU_PLL_DEF_H
#define TOVU_PLL_DEF_H

typedef enum _TOVU_PLL_IDX_e_ {
    TOVU_PLL_VOUT_LCD = 0, // video out, LCD
    TOVU_PLL_SD,           // SD card controller
    TOVU_PLL_SENSOR,       // image sensor
    TOVU_PLL_IDSP,         // image processor
    TOVU_PLL_DDRIO,        // DRAM interface
    TOVU_PLL_CORE,         // core clock; the PLL runs at twice the core clock
    TOVU_PLL_AUDIO,        // audio
    TOVU_PLL_HDMI,         // HDMI; also the source of the TV video-out clock
    TOVU_PLL_CORTEX,       // processor
    TOVU_PLL_ENET,         // Ethernet
    TOVU_NUM_PLL
} TOVU_PLL_IDX_e;

static_assert(TOVU_PLL_CORE == 5 && TOVU_PLL_CORTEX == 8 && TOVU_NUM_PLL == 10, "PLL index");

#endif
