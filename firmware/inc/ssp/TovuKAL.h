// Kernel abstraction layer: the semaphore operations shared code calls.
// Without an operating system they do nothing (weak stubs in
// comsvc/TovuSys/TovuRootTask.cpp); a kernel port supplies strong ones.
#ifndef TOVU_KAL_H
#define TOVU_KAL_H

#include "TovuDataType.h"

// A kernel semaphore object; its contents belong to the kernel port.
typedef struct {
    UINT32 Reserved[4];
} TOVU_KAL_SEM_t;

#define TOVU_KAL_WAIT_FOREVER 0xFFFFFFFFu

extern "C" {
int TovuKAL_SemTake(TOVU_KAL_SEM_t *pSem, UINT32 Timeout);
int TovuKAL_SemGive(TOVU_KAL_SEM_t *pSem);
}

#endif
