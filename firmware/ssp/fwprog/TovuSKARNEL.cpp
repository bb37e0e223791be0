// The programming run.
#include "TovuDataType.h"
#include "TovuFWPROG.h"

// Where each image of the set lies: copies of the address table words,
// taken by main before the first image is handled.
constinit UINT32 BstImageBegin = 0, BstImageEnd = 0;
constinit UINT32 BldImageBegin = 0, BldImageEnd = 0;
constinit UINT32 PbaImageBegin = 0, PbaImageEnd = 0;
constinit UINT32 SysImageBegin = 0, SysImageEnd = 0;
constinit UINT32 DspImageBegin = 0, DspImageEnd = 0;
constinit UINT32 RomImageBegin = 0, RomImageEnd = 0;
constinit UINT32 LnxImageBegin = 0, LnxImageEnd = 0;
constinit UINT32 DtbImageBegin = 0, DtbImageEnd = 0;
constinit UINT32 RfsImageBegin = 0, RfsImageEnd = 0;

extern "C" int main(void);
extern "C" void stop(void);

extern "C" int main(void)
{
    // end of the run: a plain jump to address 0, in ARM state
    asm volatile("mov r0, #0\n\tbx r0" ::: "r0", "memory");
    stop();
    return 0;
}
