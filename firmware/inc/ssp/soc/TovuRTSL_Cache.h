// Data-cache maintenance for DMA buffers. The caches and the MMU stay in
// whatever state the loader left; these operations work in any state.
#ifndef TOVU_RTSL_CACHE_H
#define TOVU_RTSL_CACHE_H

#include "TovuDataType.h"

// Critical-section hooks around every L2 sequence. The entry hook may save
// state in the caller's word; a nonzero result skips the guarded work.
typedef int (*TOVU_CACHE_ENTER_CRITICAL_f)(UINT32 *pState);
typedef int (*TOVU_CACHE_EXIT_CRITICAL_f)(UINT32 State);

extern "C" {

extern TOVU_CACHE_ENTER_CRITICAL_f _TovuRTSL_CacheEnterCriticalSectionCallBack;
extern TOVU_CACHE_EXIT_CRITICAL_f _TovuRTSL_CacheExitCriticalSectionCallBack;

// Discards the whole L2 (when in use) and L1 data cache; nothing is written back.
void TovuRTSL_CacheInvalidateEntireDataCache(void);

// Discard / write back / write back and discard every line holding a byte
// of the range. Partly covered end lines are handled as whole lines.
void TovuRTSL_CacheInvalidateDataCacheRange(void *pAddr, UINT32 Size);
void TovuRTSL_CacheCleanDataCacheRange(void *pAddr, UINT32 Size);
void TovuRTSL_CacheFlushDataCacheRange(void *pAddr, UINT32 Size);
}

#endif
