/*
 * void TovuMemcpy_8to32(UINT32 *pDst, UINT8 *pSrc, UINT32 Size)
 *
 * Copies Size >> 5 blocks of 32 bytes from a source of any alignment (byte
 * loads) to a word-aligned destination (one 8-word store per block). The
 * bytes of a block are all read before any is written; a remainder below
 * 32 bytes is left alone.
 */
    .syntax unified
    .arm
    .text
    .balign 4

    @ \w = bytes [r1 + \o .. r1 + \o + 3], least significant first
    .macro  WORD8 w, o
    ldrb    \w, [r1, #\o]
    ldrb    r12, [r1, #\o + 1]
    orr     \w, \w, r12, lsl #8
    ldrb    r12, [r1, #\o + 2]
    orr     \w, \w, r12, lsl #16
    ldrb    r12, [r1, #\o + 3]
    orr     \w, \w, r12, lsl #24
    .endm

    .global TovuMemcpy_8to32
    .type   TovuMemcpy_8to32, %function
TovuMemcpy_8to32:
    lsrs    r2, r2, #5
    bxeq    lr
    push    {r4-r11}
Octcopy:
    WORD8   r3, 0
    WORD8   r4, 4
    WORD8   r5, 8
    WORD8   r6, 12
    WORD8   r7, 16
    WORD8   r8, 20
    WORD8   r9, 24
    WORD8   r10, 28
    add     r1, r1, #32
    stmia   r0!, {r3-r10}
    subs    r2, r2, #1
    bne     Octcopy
    pop     {r4-r11}
    bx      lr
    .size   TovuMemcpy_8to32, . - TovuMemcpy_8to32
