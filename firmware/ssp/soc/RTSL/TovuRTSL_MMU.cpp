// Virtual-to-physical translation for the DMA engines and the test whether
// an address is cacheable in the outer (L2) cache.
#include "TovuRTSL_MMU.h"

// Peripheral windows, searched in this order. Only window 3 does not map
// 1:1; none is outer-cacheable. DRAM lies in no window.
static TOVU_MMU_MAP_INFO_s MMU_MmioMap[5] = {
    {0xE0000000u, 0xE0000000u, 0x08000000u, {0x611u}},
    {0xE8000000u, 0xE8000000u, 0x01000000u, {0x611u}},
    {0xEC000000u, 0xEC000000u, 0x01000000u, {0x611u}},
    {0xEF000000u, 0xDFFE0000u, 0x00020000u, {0x613u}},
    {0xF0000000u, 0xF0000000u, 0x00100000u, {0x611u}},
};

static inline bool WindowCovers(const TOVU_MMU_MAP_INFO_s &Window, UINT32 Addr)
{
    return Addr >= Window.VirtAddr && Addr - Window.VirtAddr < Window.Size;
}

// TEX bit 2 clear with Cached set, or TEX 5 to 7; TEX 4 never.
static inline bool IsOuterCacheable(UINT32 Attr)
{
    return (Attr & 0x4008u) == 0x0008u || (Attr & 0x7000u) > 0x4000u;
}

static inline bool HasUserMap(void)
{
    return TovuMmuUserCtrl.pMemMapInfo != nullptr && TovuMmuUserCtrl.MemMapNumRegion != 0;
}

extern "C" UINT32 TovuRTSL_MmuVirtToPhys(UINT32 VirtAddr)
{
    for (const TOVU_MMU_MAP_INFO_s &Window : MMU_MmioMap)
        if (WindowCovers(Window, VirtAddr))
            return VirtAddr - Window.VirtAddr + Window.PhysAddr;

    if (HasUserMap()) {
        for (int i = 0; i < TovuMmuUserCtrl.MemMapNumRegion; i++) {
            const TOVU_MMU_MAP_INFO_s &Window = TovuMmuUserCtrl.pMemMapInfo[i];
            if (WindowCovers(Window, VirtAddr))
                return VirtAddr - Window.VirtAddr + Window.PhysAddr;
        }
    }
    return VirtAddr;
}

extern "C" int TovuRTSL_MmuIsL2Cacheable(UINT32 VirtAddr)
{
    UINT32 Sctlr;
    asm volatile("mrc p15, 0, %0, c1, c0, 0" : "=r"(Sctlr)); // SCTLR
    if ((Sctlr & 0x1u) == 0 || (Sctlr & 0x4u) == 0)
        return -1; // MMU (M) or data cache (C) off

    // A covering window that is not outer-cacheable does not end the search.
    for (const TOVU_MMU_MAP_INFO_s &Window : MMU_MmioMap)
        if (WindowCovers(Window, VirtAddr) && IsOuterCacheable(Window.Attr.Data))
            return 0;

    if (HasUserMap()) {
        for (int i = 0; i < TovuMmuUserCtrl.MemMapNumRegion; i++) {
            const TOVU_MMU_MAP_INFO_s &Window = TovuMmuUserCtrl.pMemMapInfo[i];
            if (WindowCovers(Window, VirtAddr) && IsOuterCacheable(Window.Attr.Data))
                return 0;
        }
    }
    return -1;
}
