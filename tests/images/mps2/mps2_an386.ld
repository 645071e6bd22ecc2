/* QEMU's mps2-an386 (Cortex-M4 with FPU): the image loaded by -kernel into
 * the 4 MiB SSRAM at 0, code, variables and stack alike, so nothing is
 * copied at start-up; the vector table first, where VTOR points at reset. */

MEMORY
{
  SSRAM (rwx) : ORIGIN = 0x00000000, LENGTH = 4M
}

ENTRY(Reset_Handler)

STACK_SIZE = 4K;

SECTIONS
{
  .vectors : { KEEP(*(.vectors)) } > SSRAM
  .text : { *(.text .text.*) } > SSRAM
  .rodata : { *(.rodata .rodata.*) } > SSRAM
  .ARM.exidx : { *(.ARM.exidx .ARM.exidx.*) } > SSRAM
  .init_array : { KEEP(*(.init_array*)) } > SSRAM
  .data : { *(.data .data.*) } > SSRAM
  .bss (NOLOAD) :
  {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(4);
    __bss_end = .;
  } > SSRAM
  .stack (NOLOAD) :
  {
    . = ALIGN(8);
    . += STACK_SIZE;
    __stack_top = .;
  } > SSRAM
}

ASSERT(SIZEOF(.init_array) == 0, "static constructors are not run: make the object constexpr or initialise it in main")
ASSERT(ADDR(.vectors) == 0, "the vector table must be at 0, where VTOR points at reset")
