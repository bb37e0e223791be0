// L2 cache controller: the registers the data-cache maintenance uses.
#ifndef TOVU_CSL_L2CC_H
#define TOVU_CSL_L2CC_H

#include <stddef.h>
#include "TovuDataType.h"

typedef struct {
    volatile UINT32 Reserved0[64];            // 0x000
    volatile UINT32 Control;                  // 0x100 nonzero: the L2 cache is in use
    volatile UINT32 Reserved1[395];           // 0x104
    volatile UINT32 CacheSync;                // 0x730
    volatile UINT32 Reserved2[15];            // 0x734
    volatile UINT32 InvalidateLineByPA;       // 0x770
    volatile UINT32 Reserved3[2];             // 0x774
    volatile UINT32 InvalidateByWay;          // 0x77C one bit per way; reads 0 when done
    volatile UINT32 Reserved4[12];            // 0x780
    volatile UINT32 CleanLineByPA;            // 0x7B0
    volatile UINT32 Reserved5[15];            // 0x7B4
    volatile UINT32 CleanInvalidateLineByPA;  // 0x7F0
} TOVU_L2CC_REG_s;

static_assert(offsetof(TOVU_L2CC_REG_s, Control) == 0x100, "Control");
static_assert(offsetof(TOVU_L2CC_REG_s, CacheSync) == 0x730, "CacheSync");
static_assert(offsetof(TOVU_L2CC_REG_s, InvalidateLineByPA) == 0x770, "InvalidateLineByPA");
static_assert(offsetof(TOVU_L2CC_REG_s, InvalidateByWay) == 0x77C, "InvalidateByWay");
static_assert(offsetof(TOVU_L2CC_REG_s, CleanLineByPA) == 0x7B0, "CleanLineByPA");
static_assert(offsetof(TOVU_L2CC_REG_s, CleanInvalidateLineByPA) == 0x7F0, "CleanInvalidateLineByPA");
static_assert(sizeof(TOVU_L2CC_REG_s) == 0x7F4, "L2CC block size");

#define TOVU_L2CC_REG_BASE 0xF0002000u

extern "C" TOVU_L2CC_REG_s *const _pTovuL2CC_Reg;

#endif
