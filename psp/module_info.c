// The module record the console's loader reads: a kernel-mode program.
#include <stdint.h>

// Lays out one constant record whose field order and sizes the loader depends on; the linker
// supplies gp and the bounds of the entry and stub tables.
struct ModuleInfo {
    uint16_t attributes;
    uint8_t version[2];
    char name[28];
    const void *gp;
    const void *library_entries_top;
    const void *library_entries_bottom;
    const void *library_stubs_top;
    const void *library_stubs_bottom;
};

extern const char _gp[], __lib_ent_top[], __lib_ent_bottom[], __lib_stub_top[],
    __lib_stub_bottom[];

#define MODULE_KERNEL_MODE 0x1000

// No C code refers to the record, so `used` keeps it from being dropped.
__attribute__((section(".rodata.sceModuleInfo"), used)) const struct ModuleInfo module_info = {
    MODULE_KERNEL_MODE, {1, 0}, "Sonavel", _gp, __lib_ent_top, __lib_ent_bottom,
    __lib_stub_top, __lib_stub_bottom};
