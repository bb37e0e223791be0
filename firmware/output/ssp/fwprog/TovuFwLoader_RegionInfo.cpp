// Load regions of the system software image, from its link map. Regenerate
// this file whenever the system software image is relinked.
#include "TovuFwLoader_RegionInfo.h"

extern "C" {

const UINT32 Region0RoBase = 0xa0001000u;
const UINT32 Region5RoBase = 0xa04e0e00u;
const UINT32 Region0RwBase = 0xa0506000u;
const UINT32 Region5RwBase = 0xa0578920u;
const UINT32 Region0RoLength = 0x4dfdf0u;
const UINT32 Region5RoLength = 0u;
const UINT32 Region0RwLength = 0x72914u;
const UINT32 Region5RwLength = 0u;
const UINT32 LinkerStubBase = 0xa03ddf20u;
const UINT32 LinkerStubLength = 0x78u;
const UINT32 DspBufBase = 0xa04e1000u;
const UINT32 DspBufLength = 0x24a78u;

}
