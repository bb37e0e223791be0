/*
 * void TovuMemcpy_32to16(UINT32 *pSrc, UINT16 *pDst, UINT32 Size)
 *
 * Copies Size >> 5 blocks of 32 bytes from a word-aligned source (one
 * 8-word load per block) to a halfword-aligned destination, each word as
 * two halfword stores, low half first. A remainder below 32 bytes is left
 * alone.
 */
    .syntax unified
    .arm
    .text
    .balign 4

    .macro  STORE16 w, o
    strh    \w, [r1, #\o]
    lsr     r12, \w, #16
    strh    r12, [r1, #\o + 2]
    .endm

    .global TovuMemcpy_32to16
    .type   TovuMemcpy_32to16, %function
TovuMemcpy_32to16:
    lsrs    r2, r2, #5
    bxeq    lr
    push    {r4-r11}
Octcopy:
    ldmia   r0!, {r3-r10}
    STORE16 r3, 0
    STORE16 r4, 4
    STORE16 r5, 8
    STORE16 r6, 12
    STORE16 r7, 16
    STORE16 r8, 20
    STORE16 r9, 24
    STORE16 r10, 28
    add     r1, r1, #32
    subs    r2, r2, #1
    bne     Octcopy
    pop     {r4-r11}
    bx      lr
    .size   TovuMemcpy_32to16, . - TovuMemcpy_32to16
