/*
 * void TovuMemcpy_32to32(UINT32 *pDst, UINT32 *pSrc, UINT32 Size)
 *
 * Copies Size >> 5 blocks of 32 bytes between word-aligned buffers, one
 * 8-word load and one 8-word store per block. A remainder below 32 bytes
 * is left alone.
 */
    .syntax unified
    .arm
    .text
    .balign 4

    .global TovuMemcpy_32to32
    .type   TovuMemcpy_32to32, %function
TovuMemcpy_32to32:
    lsrs    r2, r2, #5
    bxeq    lr
    push    {r4-r11}
Octcopy:
    ldmia   r1!, {r3-r10}
    stmia   r0!, {r3-r10}
    subs    r2, r2, #1
    bne     Octcopy
    pop     {r4-r11}
    bx      lr
    .size   TovuMemcpy_32to32, . - TovuMemcpy_32to32
