// The C library's allocator lock hooks. They take and give a semaphore of
// the kernel abstraction layer; without a kernel those operations are the
// weak stubs below, so the lock excludes nothing. No path of the program
// allocates.
#include <reent.h>

#include "TovuKAL.h"

static TOVU_KAL_SEM_t _TovuNewlibSemaphore;

extern "C" __attribute__((weak)) int TovuKAL_SemTake(TOVU_KAL_SEM_t *, UINT32)
{
    return 0;
}

extern "C" __attribute__((weak)) int TovuKAL_SemGive(TOVU_KAL_SEM_t *)
{
    return 0;
}

extern "C" void __malloc_lock(struct _reent *)
{
    TovuKAL_SemTake(&_TovuNewlibSemaphore, TOVU_KAL_WAIT_FOREVER);
}

extern "C" void __malloc_unlock(struct _reent *)
{
    TovuKAL_SemGive(&_TovuNewlibSemaphore);
}
