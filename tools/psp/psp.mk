# The console build: run by the top-level Makefile (make psp, psp-test, psp-probe).
PSP_BUILD ?= build-psp
TOP := $(CURDIR)
CROSS ?= mipsel-linux-gnu-
CC = $(CROSS)gcc
CXX = $(CROSS)g++
OBJDUMP = $(CROSS)objdump

# The console's processor: MIPS II with a single-precision FPU, no PIC, no
# abicalls, no small-data section, no trap instructions (which it does not run).
# gcc uses all 32 single-precision registers, as the console's FPU has them;
# the assembler, which knows MIPS II's FPU as 16 pairs, warns at every odd one,
# so its warnings are off.
PSP_ARCH_FLAGS = -EL -march=mips2 -mabi=32 -mhard-float -msingle-float -G0 -fno-pic \
	-mno-abicalls -mno-check-zero-division -Wa,--no-warn
PSP_CFLAGS = $(PSP_ARCH_FLAGS) -O2 -Wall -Wextra -ffunction-sections -fdata-sections -I$(TOP)
PSP_LDFLAGS = $(PSP_ARCH_FLAGS) -nostdlib -static -Wl,-T,$(TOP)/psp/link.ld -Wl,--gc-sections \
	-Wl,-z,max-page-size=256 -Wl,--no-warn-rwx-segments -Wl,--build-id=none

GEN = $(PSP_BUILD)/gen
OBJ = $(PSP_BUILD)/obj

$(GEN)/imports.S: tools/psp/imports.list tools/psp/gen_imports.py
	@mkdir -p $(dir $@)
	python3 tools/psp/gen_imports.py $< $@

$(OBJ)/%.o: %.c
	@mkdir -p $(dir $@)
	$(CC) $(PSP_CFLAGS) -ffreestanding -c $< -o $@

$(OBJ)/imports.o: $(GEN)/imports.S
	@mkdir -p $(dir $@)
	$(CC) $(PSP_ARCH_FLAGS) -c $< -o $@

PROBE_OBJS = $(OBJ)/psp/start.o $(OBJ)/psp/module_info.o $(OBJ)/psp/probe/probe.o $(OBJ)/imports.o

$(PSP_BUILD)/probe.elf: $(PROBE_OBJS) psp/link.ld tools/psp/check-instructions.sh
	$(CC) $(PSP_LDFLAGS) $(PROBE_OBJS) -o $@
	tools/psp/check-instructions.sh $@ $(OBJDUMP)

.PHONY: probe
probe: $(PSP_BUILD)/probe.elf
