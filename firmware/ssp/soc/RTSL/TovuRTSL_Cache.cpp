// Data-cache maintenance around flash DMA transfers.
//
// L1 (Cortex-A9 data cache): 32-byte lines, 4 ways of 256 sets, operated by
// CP15 by virtual address or by set/way. L2 (outer cache controller):
// operated by physical line address through its registers, only for memory
// that is outer-cacheable, and in 4 KiB pieces of the virtual range so that
// each piece translates through one window.
#include "TovuRTSL_Cache.h"
#include "TovuRTSL_MMU.h"
#include "TovuCSL_L2CC.h"

namespace {

constexpr UINT32 CacheLineSize = 32;
constexpr UINT32 CacheLineMask = 0xFFFFFFE0u;
constexpr UINT32 CacheNumWays = 4;
constexpr UINT32 CacheNumSets = 256;
constexpr UINT32 PageMask = 0xFFFu;
constexpr UINT32 L2LinesPerChunk = 16; // line writes per critical section

enum class L1Op { Invalidate, Clean, Flush };

inline void Dsb(void)
{
    asm volatile("dsb sy" ::: "memory");
}

inline void DcIsw(UINT32 SetWay)
{
    asm volatile("mcr p15, 0, %0, c7, c6, 2" : : "r"(SetWay) : "memory"); // DCISW
}

// One L1 operation on each line from the line of First up to the line that
// holds Last, in ascending order.
template <L1Op Op>
inline void L1Lines(UINT32 First, UINT32 Last)
{
    UINT32 Line = First & CacheLineMask;
    for (;;) {
        if constexpr (Op == L1Op::Invalidate)
            asm volatile("mcr p15, 0, %0, c7, c6, 1" : : "r"(Line) : "memory"); // DCIMVAC
        else if constexpr (Op == L1Op::Clean)
            asm volatile("mcr p15, 0, %0, c7, c10, 1" : : "r"(Line) : "memory"); // DCCMVAC
        else
            asm volatile("mcr p15, 0, %0, c7, c14, 1" : : "r"(Line) : "memory"); // DCCIMVAC
        if (Last - Line < CacheLineSize)
            break; // also ends a range in the top line of the address space
        Line += CacheLineSize;
    }
}

} // namespace

extern "C" {

static int CacheEnterCriticalSectionNonOS(UINT32 *)
{
    return 0;
}

static int CacheExitCriticalSectionNonOs(UINT32)
{
    return 0;
}

static int CACHE_InvalidateLevel2DataCacheAll(void)
{
    UINT32 State = 0;
    const int Entered = _TovuRTSL_CacheEnterCriticalSectionCallBack(&State);
    if (Entered != 0)
        return Entered;

    _pTovuL2CC_Reg->InvalidateByWay = 0xFFFFu; // ways 0-15
    while (_pTovuL2CC_Reg->InvalidateByWay != 0) {
    }
    _pTovuL2CC_Reg->CacheSync = 1;
    return _TovuRTSL_CacheExitCriticalSectionCallBack(State);
}

} // extern "C"

TOVU_CACHE_ENTER_CRITICAL_f _TovuRTSL_CacheEnterCriticalSectionCallBack = CacheEnterCriticalSectionNonOS;
TOVU_CACHE_EXIT_CRITICAL_f _TovuRTSL_CacheExitCriticalSectionCallBack = CacheExitCriticalSectionNonOs;

namespace {

// Writes the physical address of every line of the piece S..E to one of
// the controller's by-PA registers, at most 16 lines per critical section,
// then a cache sync.
void L2Lines(volatile UINT32 *pLineReg, UINT32 S, UINT32 E)
{
    // 64-bit so that a piece at the top of the address space still ends
    UINT64 P = TovuRTSL_MmuVirtToPhys(S);
    const UINT64 PE = TovuRTSL_MmuVirtToPhys(E);
    UINT32 State = 0;

    if (_TovuRTSL_CacheEnterCriticalSectionCallBack(&State) != 0)
        return;

    while (P <= PE) {
        const UINT64 C = (PE - P <= L2LinesPerChunk * CacheLineSize - 1) ? PE
                                                                         : P + L2LinesPerChunk * CacheLineSize - 1;
        while (P <= C) {
            *pLineReg = (UINT32)P;
            P += CacheLineSize;
        }
        _TovuRTSL_CacheExitCriticalSectionCallBack(State);
        (void)_TovuRTSL_CacheEnterCriticalSectionCallBack(&State);
    }

    _pTovuL2CC_Reg->CacheSync = 1;
    _TovuRTSL_CacheExitCriticalSectionCallBack(State);
}

// One piece S..E (S its first line, E its last byte) with the L2 cache in use.
template <L1Op Op>
void RangePiece(UINT32 S, UINT32 E)
{
    if constexpr (Op == L1Op::Invalidate) {
        // outer first, so that the L1 cannot refill from stale L2 lines
        if (TovuRTSL_MmuIsL2Cacheable(S) == 0)
            L2Lines(&_pTovuL2CC_Reg->InvalidateLineByPA, S, E);
        L1Lines<L1Op::Invalidate>(S, E);
        Dsb();
    } else if constexpr (Op == L1Op::Clean) {
        // inner first, so that the L2 receives the dirty L1 data
        L1Lines<L1Op::Clean>(S, E);
        Dsb();
        if (TovuRTSL_MmuIsL2Cacheable(S) == 0)
            L2Lines(&_pTovuL2CC_Reg->CleanLineByPA, S, E);
    } else {
        if (TovuRTSL_MmuIsL2Cacheable(S) == 0) {
            L1Lines<L1Op::Clean>(S, E);
            Dsb();
            L2Lines(&_pTovuL2CC_Reg->CleanInvalidateLineByPA, S, E);
        }
        L1Lines<L1Op::Flush>(S, E);
        Dsb();
    }
}

template <L1Op Op>
void RangeOp(void *pAddr, UINT32 Size)
{
    if (Size == 0)
        return;

    const UINT32 Addr = (UINT32)(uintptr_t)pAddr;
    const UINT32 First = Addr & CacheLineMask;
    const UINT32 Last = Addr + Size - 1;

    if (_pTovuL2CC_Reg->Control == 0) {
        L1Lines<Op>(First, Last);
        Dsb();
        return;
    }

    // L2 in use: pieces that never cross the end of a 4 KiB page.
    if (Last <= (Addr | PageMask)) {
        RangePiece<Op>(First, Last);
        return;
    }
    RangePiece<Op>(First, Addr | PageMask);
    UINT32 Page = (Addr | PageMask) + 1;
    while ((Page | PageMask) < Last) {
        RangePiece<Op>(Page, Page | PageMask);
        Page += PageMask + 1;
    }
    RangePiece<Op>(Page, Last);
}

} // namespace

extern "C" void TovuRTSL_CacheInvalidateEntireDataCache(void)
{
    if (_pTovuL2CC_Reg->Control != 0)
        (void)CACHE_InvalidateLevel2DataCacheAll();

    // set/way operand: way in bits 31:30, set in bits 12:5, level 0 (L1)
    for (UINT32 Way = 0; Way < CacheNumWays; Way++)
        for (UINT32 Set = 0; Set < CacheNumSets; Set++)
            DcIsw((Way << 30) | (Set << 5));
    Dsb();
}

extern "C" void TovuRTSL_CacheInvalidateDataCacheRange(void *pAddr, UINT32 Size)
{
    RangeOp<L1Op::Invalidate>(pAddr, Size);
}

extern "C" void TovuRTSL_CacheCleanDataCacheRange(void *pAddr, UINT32 Size)
{
    RangeOp<L1Op::Clean>(pAddr, Size);
}

extern "C" void TovuRTSL_CacheFlushDataCacheRange(void *pAddr, UINT32 Size)
{
    RangeOp<L1Op::Flush>(pAddr, Size);
}
