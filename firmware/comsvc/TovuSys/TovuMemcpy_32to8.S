/*
 * void TovuMemcpy_32to8(UINT32 *pSrc, UINT8 *pDst, UINT32 Size)
 *
 * Copies Size >> 5 blocks of 32 bytes from a word-aligned source (one
 * 8-word load per block) to a destination of any alignment, each word as
 * four byte stores, least significant first. A remainder below 32 bytes is
 * left alone.
 */
    .syntax unified
    .arm
    .text
    .balign 4

    .macro  STORE8 w, o
    strb    \w, [r1, #\o]
    lsr     r12, \w, #8
    strb    r12, [r1, #\o + 1]
    lsr     r12, \w, #16
    strb    r12, [r1, #\o + 2]
    lsr     r12, \w, #24
    strb    r12, [r1, #\o + 3]
    .endm

    .global TovuMemcpy_32to8
    .type   TovuMemcpy_32to8, %function
TovuMemcpy_32to8:
    lsrs    r2, r2, #5
    bxeq    lr
    push    {r4-r11}
Octcopy:
    ldmia   r0!, {r3-r10}
    STORE8  r3, 0
    STORE8  r4, 4
    STORE8  r5, 8
    STORE8  r6, 12
    STORE8  r7, 16
    STORE8  r8, 20
    STORE8  r9, 24
    STORE8  r10, 28
    add     r1, r1, #32
    subs    r2, r2, #1
    bne     Octcopy
    pop     {r4-r11}
    bx      lr
    .size   TovuMemcpy_32to8, . - TovuMemcpy_32to8
