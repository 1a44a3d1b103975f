/* The console program: one loadable segment in user memory, the module
   record and the import tables where the loader looks for them. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(_start)

PHDRS {
    program PT_LOAD FLAGS(7);
}

SECTIONS {
    . = 0x08900000;
    .text : {
        KEEP(*(.text.start))
        *(.text .text.* .gnu.linkonce.t.*)
    } :program
    .sceStub.text : { KEEP(*(.sceStub.text)) } :program
    /* Before .rodata, whose patterns would take them in. */
    .rodata.sceModuleInfo : { KEEP(*(.rodata.sceModuleInfo)) } :program
    .rodata.sceResident : { KEEP(*(.rodata.sceResident)) } :program
    .rodata.sceNid : { KEEP(*(.rodata.sceNid)) } :program
    .rodata : { *(.rodata .rodata.* .gnu.linkonce.r.*) } :program
    .lib.ent : {
        __lib_ent_top = .;
        KEEP(*(.lib.ent))
        __lib_ent_bottom = .;
    } :program
    .lib.stub : {
        __lib_stub_top = .;
        KEEP(*(.lib.stub))
        __lib_stub_bottom = .;
    } :program
    .init_array : {
        __init_array_start = .;
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
        KEEP(*(.init_array .ctors))
        __init_array_end = .;
    } :program
    .data : { *(.data .data.* .gnu.linkonce.d.*) } :program
    . = ALIGN(16);
    _gp = . + 0x7ff0;
    .sdata : { *(.sdata .sdata.*) } :program
    .sbss (NOLOAD) : {
        __bss_start = .;
        *(.sbss .sbss.* .scommon)
    } :program
    .bss (NOLOAD) : {
        *(.bss .bss.* .gnu.linkonce.b.* COMMON)
        . = ALIGN(16);
        __bss_end = .;
    } :program
    _end = .;
    /DISCARD/ : {
        *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.eh_frame) *(.eh_frame_hdr)
        *(.gnu.attributes) *(.note.*) *(.comment) *(.mdebug.*) *(.gcc_except_table*)
    }
}
