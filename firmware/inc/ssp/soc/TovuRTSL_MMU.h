// Address translation for DMA: fixed peripheral windows, then an optional
// user memory map; anything else (DRAM) maps 1:1.
#ifndef TOVU_RTSL_MMU_H
#define TOVU_RTSL_MMU_H

#include <stddef.h>
#include "TovuDataType.h"

typedef union {
    UINT32 Data;
    struct {
        UINT32 DescType : 2;
        UINT32 Buffered : 1;
        UINT32 Cached : 1;
        UINT32 ExeNever : 1;
        UINT32 Domain : 4;
        UINT32 AP : 3;
        UINT32 TEX : 3;
        UINT32 Reserved1 : 1;
        UINT32 Shared : 1;
        UINT32 NotGlobal : 1;
        UINT32 Reserved2 : 1;
        UINT32 NonSecure : 1;
        UINT32 Reserved3 : 12;
    } Bits;
} TOVU_MMU_MAP_ATTR_u;

// One window: VirtAddr .. VirtAddr + Size - 1 maps to PhysAddr on.
typedef struct {
    UINT32 VirtAddr;
    UINT32 PhysAddr;
    UINT32 Size;
    TOVU_MMU_MAP_ATTR_u Attr;
} TOVU_MMU_MAP_INFO_s;

typedef struct {
    void (*MemMapInit)(void);
    TOVU_MMU_MAP_INFO_s *pMemMapInfo; // null: no user map
    int MemMapNumRegion;              // 0: no user map
    UINT8 HighVectFlag;
} TOVU_MMU_USER_CTRL_s;

static_assert(sizeof(TOVU_MMU_MAP_ATTR_u) == 4, "attribute word");
static_assert(sizeof(TOVU_MMU_MAP_INFO_s) == 16, "window record");
static_assert(offsetof(TOVU_MMU_MAP_INFO_s, Attr) == 12, "window attribute");
static_assert(offsetof(TOVU_MMU_USER_CTRL_s, pMemMapInfo) == 4, "user map");
static_assert(offsetof(TOVU_MMU_USER_CTRL_s, MemMapNumRegion) == 8, "user map size");
static_assert(offsetof(TOVU_MMU_USER_CTRL_s, HighVectFlag) == 12, "high vector flag");

extern "C" {

// The user memory map; defined with main, all zero (no user map).
extern TOVU_MMU_USER_CTRL_s TovuMmuUserCtrl;

UINT32 TovuRTSL_MmuVirtToPhys(UINT32 VirtAddr);

// 0 when the MMU and the data cache are on and a window covering VirtAddr
// is outer-cacheable; -1 otherwise.
int TovuRTSL_MmuIsL2Cacheable(UINT32 VirtAddr);
}

#endif
