// The programming run.
#include "TovuDataType.h"

extern "C" int main(void);
extern "C" void stop(void);

extern "C" int main(void)
{
    // end of the run: a plain jump to address 0, in ARM state
    asm volatile("mov r0, #0\n\tbx r0" ::: "r0", "memory");
    stop();
    return 0;
}
