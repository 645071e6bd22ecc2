/* TM4C1294NCPDT memory image: vector table at 0 in flash, then code and
 * constants; in SRAM the 512-byte main stack at the bottom, the variables
 * above it. */

MEMORY
{
  FLASH (rx)  : ORIGIN = 0x00000000, LENGTH = 1024K
  SRAM  (rwx) : ORIGIN = 0x20000000, LENGTH = 256K
}

ENTRY(ResetISR)

STACK_SIZE = 512;
VECTOR_TABLE_SIZE = 130 * 4;

SECTIONS
{
  .intvecs :
  {
    KEEP(*(.intvecs))
  } > FLASH

  .text :
  {
    *(.text .text.*)
  } > FLASH

  .rodata :
  {
    *(.rodata .rodata.*)
  } > FLASH

  .ARM.exidx :
  {
    *(.ARM.exidx .ARM.exidx.*)
  } > FLASH

  /* Must stay empty: the start-up code runs no static constructors. */
  .init_array :
  {
    KEEP(*(.preinit_array .init_array .init_array.* .ctors .ctors.*))
  } > FLASH

  .stack (NOLOAD) :
  {
    __stack_bottom = .;
    . += STACK_SIZE;
    __stack_top = .;
  } > SRAM

  .data : ALIGN(4)
  {
    __data_start = .;
    *(.data .data.*)
    . = ALIGN(4);
    __data_end = .;
  } > SRAM AT> FLASH
  __data_load = LOADADDR(.data);

  .bss (NOLOAD) : ALIGN(4)
  {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(4);
    __bss_end = .;
  } > SRAM
}

ASSERT(ADDR(.intvecs) == 0x00000000 && SIZEOF(.intvecs) == VECTOR_TABLE_SIZE,
  "vector table must be at 0x00000000 and 520 bytes: keep g_pfnVectors (130 words) alone in section .intvecs")
ASSERT(ADDR(.stack) == 0x20000000 && __stack_top == 0x20000200,
  "main stack must span 0x20000000-0x20000200: keep .stack the first SRAM section with STACK_SIZE 512")
ASSERT(SIZEOF(.init_array) == 0,
  "static constructors found (.init_array/.ctors): the start-up code runs none; make those initialisers constant (constexpr)")
ASSERT(ADDR(.data) >= __stack_top && ADDR(.bss) >= __stack_top,
  ".data and .bss must lie above the stack: place them after .stack in SRAM")
