/*
 * void TovuMemcpy_16to32(UINT32 *pDst, UINT16 *pSrc, UINT32 Size)
 *
 * Copies Size >> 5 blocks of 32 bytes from a halfword-aligned source
 * (halfword loads) to a word-aligned destination (one 8-word store per
 * block). A remainder below 32 bytes is left alone.
 */
    .syntax unified
    .arm
    .text
    .balign 4

    @ \w = halfwords [r1 + \o] | [r1 + \o + 2] << 16
    .macro  WORD16 w, o
    ldrh    \w, [r1, #\o]
    ldrh    r12, [r1, #\o + 2]
    orr     \w, \w, r12, lsl #16
    .endm

    .global TovuMemcpy_16to32
    .type   TovuMemcpy_16to32, %function
TovuMemcpy_16to32:
    lsrs    r2, r2, #5
    bxeq    lr
    push    {r4-r11}
Octcopy:
    WORD16  r3, 0
    WORD16  r4, 4
    WORD16  r5, 8
    WORD16  r6, 12
    WORD16  r7, 16
    WORD16  r8, 20
    WORD16  r9, 24
    WORD16  r10, 28
    add     r1, r1, #32
    stmia   r0!, {r3-r10}
    subs    r2, r2, #1
    bne     Octcopy
    pop     {r4-r11}
    bx      lr
    .size   TovuMemcpy_16to32, . - TovuMemcpy_16to32
