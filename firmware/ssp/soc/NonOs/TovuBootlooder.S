/*
 * Exception vector table and reset code: the first bytes of the load image.
 *
 * Every core that enters here gets its mode stacks and its floating-point
 * unit; core 0 then clears the BSS and branches to main, every other core
 * parks until the release word holds 0xA5.
 */
    .syntax unified
    .arm

    .equ MODE_FIQ_MASKED, 0xD1
    .equ MODE_IRQ_MASKED, 0xD2
    .equ MODE_SVC_MASKED, 0xD3
    .equ MODE_ABT_MASKED, 0xD7
    .equ MODE_UND_MASKED, 0xDB
    .equ MODE_SYS_MASKED, 0xDF
    .equ RELEASE_VALUE,   0xA5
    .equ STACK_ROW_BYTES, 24

    .section .vectors, "ax"
    .global __vector
__vector:
    b       _TovuResetHandler           @ 0x00 reset
    b       Undefined_Addr              @ 0x04
    b       SWI_Addr                    @ 0x08
    b       Prefetch_Addr               @ 0x0C
    b       Abort_Addr                  @ 0x10
    b       .                           @ 0x14 reserved
    ldr     pc, IrqAddrWord             @ 0x18
    ldr     pc, FiqAddrWord             @ 0x1C
    .rept 8                             @ 0x20 - 0x3C
    nop
    .endr
    .global skarnel_result_address
skarnel_result_address:                 @ 0x40, read by the host tool
    .word   __skarnel_result
    .rept 3
    nop
    .endr
    .global skarnel_command_address
skarnel_command_address:                @ 0x50, read by the host tool
    .word   __skarnel_command
    .rept 3
    nop
    .endr

    .global _TovuResetHandler
    .global __TovuProgramStart
_TovuResetHandler:                      @ 0x60
__TovuProgramStart:
    mrc     p15, 0, r0, c0, c0, 5       @ MPIDR
    and     r0, r0, #3                  @ core number
    cmp     r0, #0
    bne     SecondaryCoreInit

    @ Core 0: one row of the stack table, one mode after the other. Only the
    @ control byte of the CPSR changes; the flags stay as they are.
    ldr     r1, =TovuStackTable
    mov     r12, #STACK_ROW_BYTES
    mla     r1, r0, r12, r1
    mrs     r2, cpsr
    bic     r2, r2, #0xFF

    orr     r3, r2, #MODE_FIQ_MASKED
    msr     cpsr_c, r3
    ldr     sp, [r1, #12]               @ Core0FiqStack
    orr     r3, r2, #MODE_IRQ_MASKED
    msr     cpsr_c, r3
    ldr     sp, [r1, #8]                @ Core0IrqStack
    orr     r3, r2, #MODE_ABT_MASKED
    msr     cpsr_c, r3
    ldr     sp, [r1, #4]                @ Core0AbtStack
    orr     r3, r2, #MODE_UND_MASKED
    msr     cpsr_c, r3
    ldr     sp, [r1, #0]                @ Core0UndStack
    orr     r3, r2, #MODE_SYS_MASKED
    msr     cpsr_c, r3
    ldr     sp, [r1, #20]               @ Core0SysStack
    orr     r3, r2, #MODE_SVC_MASKED
    msr     cpsr_c, r3
    ldr     sp, [r1, #16]               @ Core0SvcStack

    bl      init_vfpv3
    b       ContinueCore0Init

    @ The stack table holds core 0's row only, so another core takes no
    @ stack pointer from it: it masks interrupts in supervisor mode, enables
    @ its floating-point unit and parks without touching memory.
SecondaryCoreInit:
    mrs     r2, cpsr
    bic     r2, r2, #0xFF
    orr     r3, r2, #MODE_SVC_MASKED
    msr     cpsr_c, r3
    bl      init_vfpv3

    .global Core1Waiting
Core1Waiting:
    ldr     r1, =_TovuReleaseOtherCoreFlag
1:  ldr     r2, [r1]
    cmp     r2, #RELEASE_VALUE
    bne     1b
    mov     r1, #0
    ldr     r1, [r1]                    @ the address held at address 0
    bx      r1                          @ bit 0 selects Thumb state

    .global ContinueCore0Init
ContinueCore0Init:
    ldr     r0, =__bss_start
    ldr     r1, =__bss_end
    add     r1, r1, #3
    bic     r1, r1, #3                  @ a partial last word is cleared whole
    mov     r2, #0
    mov     r3, #0
    mov     r4, #0
    mov     r5, #0
    mov     r6, #0
    mov     r7, #0
    mov     r8, #0
    mov     r9, #0
    mov     r10, #0
    mov     r11, #0
    .global BssZeroInit
BssZeroInit:                            @ ten words a store while 40 bytes remain
    sub     r12, r1, r0
    cmp     r12, #40
    blo     BssZeroInitRemain
    stmia   r0!, {r2-r11}
    b       BssZeroInit
    .global BssZeroInitRemain
BssZeroInitRemain:
    cmp     r0, r1
    bhs     BssInitDone
    str     r2, [r0], #4
    b       BssZeroInitRemain
    .global BssInitDone
BssInitDone:
    b       main

    .global init_vfpv3
    .type   init_vfpv3, %function
init_vfpv3:
    mrc     p15, 0, r0, c1, c0, 2       @ CPACR
    orr     r0, r0, #0x00F00000         @ full access to cp10 and cp11
    mcr     p15, 0, r0, c1, c0, 2
    mov     r0, #0
    mcr     p15, 0, r0, c7, c5, 4       @ instruction synchronisation barrier
    mov     r0, #0x40000000             @ FPEXC.EN
    vmsr    fpexc, r0
    mov     r0, #0x03000000             @ flush-to-zero, default NaN
    vmsr    fpscr, r0
    bx      lr
    .size   init_vfpv3, . - init_vfpv3

    @ No handlers: an exception that reaches this table stops on a breakpoint.
    .global Undefined_Addr, SWI_Addr, Prefetch_Addr, Abort_Addr, IRQ_Addr, FIQ_Addr, stop
Undefined_Addr: bkpt #0
SWI_Addr:       bkpt #0
Prefetch_Addr:  bkpt #0
Abort_Addr:     bkpt #0
IRQ_Addr:       bkpt #0
FIQ_Addr:       bkpt #0
    .type   stop, %function
stop:
    .rept 12
    bkpt    #0
    .endr
    .size   stop, . - stop

IrqAddrWord:    .word IRQ_Addr
FiqAddrWord:    .word FIQ_Addr
    .ltorg

    .section .rodata.TovuStackTable, "a"
    .balign 4
    .global TovuStackTable
TovuStackTable:                         @ one row of six stack tops per core
Core0UndStack:  .word __und_stack_end
Core0AbtStack:  .word __abt_stack_end
Core0IrqStack:  .word __irq_stack_end
Core0FiqStack:  .word __fiq_stack_end
Core0SvcStack:  .word __svc_stack_end
Core0SysStack:  .word __sys_stack_end

    @ Polled by parked cores; nothing in the program writes the release value.
    .data
    .balign 4
    .global _TovuReleaseOtherCoreFlag
_TovuReleaseOtherCoreFlag:
    .word   0
