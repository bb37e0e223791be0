// Load regions of the system software image (loaded at 0xa0001000), as its
// link laid them out: read-only and read-write regions 0 and 5, the linker
// stub and the DSP buffer. Regions 1 to 4 are unused. Written into the meta
// record so that the loader on the device knows where the image goes.
#ifndef TOVU_FW_LOADER_REGION_INFO_H
#define TOVU_FW_LOADER_REGION_INFO_H

#include "TovuDataType.h"

extern "C" {

extern const UINT32 Region0RoBase;
extern const UINT32 Region5RoBase;
extern const UINT32 Region0RwBase;
extern const UINT32 Region5RwBase;
extern const UINT32 Region0RoLength;
extern const UINT32 Region5RoLength;
extern const UINT32 Region0RwLength;
extern const UINT32 Region5RwLength;
extern const UINT32 LinkerStubBase;
extern const UINT32 LinkerStubLength;
extern const UINT32 DspBufBase;
extern const UINT32 DspBufLength;

}

#endif
