/*
 * Memory layout of the programmer. The host tool loads the byte range from
 * __BEGIN_FIRMWARE_IMAGE__ to __END_FIRMWARE_IMAGE__ at 0x00100000 and starts
 * it at its first byte. Everything after the image set is NOLOAD: the loader
 * leaves it as it was, and start-up clears only the zeroed part of .bss.
 */
OUTPUT_FORMAT("elf32-littlearm")
OUTPUT_ARCH(arm)
ENTRY(__vector)

/* Images absent from the set read as 0 in the address table. */
PROVIDE(__BEGIN_BST_IMAGE__ = 0); PROVIDE(__END_BST_IMAGE__ = 0);
PROVIDE(__BEGIN_BLD_IMAGE__ = 0); PROVIDE(__END_BLD_IMAGE__ = 0);
PROVIDE(__BEGIN_PBA_IMAGE__ = 0); PROVIDE(__END_PBA_IMAGE__ = 0);
PROVIDE(__BEGIN_SYS_IMAGE__ = 0); PROVIDE(__END_SYS_IMAGE__ = 0);
PROVIDE(__BEGIN_ROM_IMAGE__ = 0); PROVIDE(__END_ROM_IMAGE__ = 0);
PROVIDE(__BEGIN_DSP_IMAGE__ = 0); PROVIDE(__END_DSP_IMAGE__ = 0);
PROVIDE(__BEGIN_LNX_IMAGE__ = 0); PROVIDE(__END_LNX_IMAGE__ = 0);
PROVIDE(__BEGIN_DTB_IMAGE__ = 0); PROVIDE(__END_DTB_IMAGE__ = 0);
PROVIDE(__BEGIN_RFS_IMAGE__ = 0); PROVIDE(__END_RFS_IMAGE__ = 0);

SVC_STACK_SIZE = 0x8000;
IRQ_STACK_SIZE = 0x100;
FIQ_STACK_SIZE = 0x100;
UND_STACK_SIZE = 0x100;
ABT_STACK_SIZE = 0x100;
SYS_STACK_SIZE = 0x8000;

SECTIONS
{
    . = 0x00100000;
    __BEGIN_FIRMWARE_IMAGE__ = .;

    .text : {
        KEEP(*(.vectors))
        KEEP(*(.text.reset))
        *(.text .text.* .gnu.linkonce.t.*)
        *(.glue_7 .glue_7t .vfp11_veneer .v4_bx)
        *(.rodata .rodata.* .gnu.linkonce.r.*)
        . = ALIGN(4);
        __init_array_start = .;
        KEEP(*(SORT(.init_array.*)))
        KEEP(*(.init_array))
        __init_array_end = .;
        /* the image address table closes the code section */
        . = ALIGN(4);
        KEEP(*(.fwimgtable))
    }

    .ARM.extab : { *(.ARM.extab* .gnu.linkonce.armextab.*) }
    .ARM.exidx : {
        __exidx_start = .;
        *(.ARM.exidx* .gnu.linkonce.armexidx.*)
        __exidx_end = .;
    }

    .data : ALIGN(4) {
        *(.data .data.* .gnu.linkonce.d.*)
        . = ALIGN(4);
    }

    /* the image set: each image header on a 2048-byte boundary; the zeros
       up to the first one belong to the section, and the load image ends on
       a page boundary, where the no-init section begins */
    .fwdata . : {
        KEEP(*(.fwdata))
        . = ALIGN(4096);
    }
    __END_FIRMWARE_IMAGE__ = .;

    . = ALIGN(4096);
    __noinit_start = .;
    .bss.noinit . (NOLOAD) : {
        KEEP(*(.bss.noinit .bss.noinit.*))
    }
    . = ALIGN(32);
    __noinit_end = .;

    .bss . (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.* .gnu.linkonce.b.*)
        *(COMMON)
        __bss_end = .;

        . = ALIGN(64);
        __svc_stack_start = .; . += SVC_STACK_SIZE; __svc_stack_end = .;
        __irq_stack_start = .; . += IRQ_STACK_SIZE; __irq_stack_end = .;
        __fiq_stack_start = .; . += FIQ_STACK_SIZE; __fiq_stack_end = .;
        __und_stack_start = .; . += UND_STACK_SIZE; __und_stack_end = .;
        __abt_stack_start = .; . += ABT_STACK_SIZE; __abt_stack_end = .;
        __sys_stack_start = .; . += SYS_STACK_SIZE; __sys_stack_end = .;
    }
    end = .;
    _end = .;

    /* mailboxes for the host tool: result, then command, 64 KiB each */
    .skarnel 0x03DA0000 (NOLOAD) : {
        __skarnel_result = .;
        . += 0x10000;
        __skarnel_command = .;
        . += 0x10000;
    }

    /DISCARD/ : { *(.note.GNU-stack) *(.comment) }
}
ASSERT(__vector == 0x00100000, "the vector table must be the first byte of the load image")
ASSERT(__END_FIRMWARE_IMAGE__ <= __noinit_start, "the load image overlaps the no-init section")
ASSERT(end <= 0x03DA0000, "the program and its image set reach into the mailbox area")
ASSERT(__skarnel_result == 0x03DA0000, "result mailbox misplaced")
ASSERT(__skarnel_command == 0x03DB0000, "command mailbox misplaced")
