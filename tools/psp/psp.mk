# The console build: run by the top-level Makefile (make psp, psp-test, psp-probe).
PSP_BUILD ?= build-psp
TOP := $(CURDIR)
CROSS ?= mipsel-linux-gnu-
CC = $(CROSS)gcc
CXX = $(CROSS)g++
OBJDUMP = $(CROSS)objdump

# The console's processor: MIPS II with a single-precision FPU, no PIC, no
# abicalls, no small-data section, no trap instructions (which it does not run:
# neither for a division by zero nor on a path gcc proves faulty).
# gcc uses all 32 single-precision registers, as the console's FPU has them;
# the assembler, which knows MIPS II's FPU as 16 pairs, warns at every odd one,
# so its warnings are off. The compiler is Debian's for Linux: the console is
# not Linux, so its macros are taken away (libraries would pick Linux paths).
PSP_ARCH_FLAGS := $(shell cat tools/psp/arch-flags)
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

# --- the player ----------------------------------------------------------------
# DEPS: the folder tools/psp/build-deps.sh made (C library, compiler helpers,
# codec libraries); the top-level Makefile passes it.
DEPS ?= $(error DEPS is not set: run make psp)
GCC_INCLUDE := $(shell $(CC) -print-file-name=include)
CXX_INCLUDE := $(shell echo | $(CXX) -xc++ -E -v - 2>&1 | grep -m1 '/c++/[0-9]*$$')
# psp/include comes first: it stands in for the few headers of the cross
# compiler's C++ library that assume the GNU C library and POSIX threads.
PSP_INCLUDES = -nostdinc -isystem $(TOP)/psp/include -isystem $(GCC_INCLUDE) -isystem $(DEPS)/include
PSP_CXX_INCLUDES = -nostdinc -isystem $(TOP)/psp/include -isystem $(CXX_INCLUDE) \
	-isystem $(CXX_INCLUDE)/mipsel-linux-gnu -isystem $(CXX_INCLUDE)/backward \
	-isystem $(GCC_INCLUDE) -isystem $(DEPS)/include
PSP_WARNINGS = -Wall -Wextra -Wmissing-declarations -Wtype-limits -Wshadow=local $(if $(filter ON,$(WERROR)),-Werror)
PSP_SYSTEM_CFLAGS = $(PSP_ARCH_FLAGS) -O2 -ffunction-sections -fdata-sections -I$(TOP) $(PSP_WARNINGS)
PSP_SYSTEM_CXXFLAGS = $(PSP_SYSTEM_CFLAGS) -std=c++17 -fno-exceptions -fno-rtti $(PSP_CXX_INCLUDES)

# The shell, the platform services and every shipped codec's folders, as
# codecs/shipped_codecs.txt lists them (the host's build reads the same list).
SHIPPED_LIST = codecs/shipped_codecs.txt
CODEC_FOLDERS := $(if $(wildcard $(SHIPPED_LIST)),$(shell python3 tools/psp/shipped.py $(SHIPPED_LIST) folders),\
	ahx ym codecs/mp3 codecs/ogg codecs/ym codecs/mod)
# codecs/resample is the MP3 and Ogg Vorbis codecs' shared rate conversion.
SYSTEM_SOURCES := $(sort $(wildcard shell/*.cpp platform/*.cpp codecs/resample/*.cpp \
	$(CODEC_FOLDERS:%=%/*.cpp)))
CONSOLE_C_SOURCES := psp/start.c psp/module_info.c psp/libc_glue.c psp/exception_trap.c
CONSOLE_CXX_SOURCES := psp/cxx_runtime.cpp psp/cxx_string.cpp
SOBJ = $(PSP_BUILD)/sys

SYSTEM_OBJS = $(SYSTEM_SOURCES:%.cpp=$(SOBJ)/%.o) $(SOBJ)/gen/console_font.o
CONSOLE_OBJS = $(CONSOLE_C_SOURCES:%.c=$(SOBJ)/%.o) $(CONSOLE_CXX_SOURCES:%.cpp=$(SOBJ)/%.o) \
	$(SOBJ)/psp/exception_entry.o $(OBJ)/imports.o
TEST_OBJS = $(SOBJ)/psp/test/test_hooks.o

$(SOBJ)/%.o: %.cpp
	@mkdir -p $(dir $@)
	$(CXX) $(PSP_SYSTEM_CXXFLAGS) -MMD -c $< -o $@

$(SOBJ)/%.o: %.c
	@mkdir -p $(dir $@)
	$(CC) $(PSP_SYSTEM_CFLAGS) -std=gnu11 $(PSP_INCLUDES) -MMD -c $< -o $@

$(SOBJ)/%.o: %.S
	@mkdir -p $(dir $@)
	$(CC) $(PSP_ARCH_FLAGS) -c $< -o $@

# The shipped codecs' table reads their list from a header made from the list.
$(GEN)/shipped/shipped_list.h: $(SHIPPED_LIST) tools/psp/shipped.py
	@mkdir -p $(dir $@)
	python3 tools/psp/shipped.py $< header $@
$(SOBJ)/shell/shipped_codecs.o: $(GEN)/shipped/shipped_list.h
$(SOBJ)/shell/shipped_codecs.o: PSP_SYSTEM_CXXFLAGS += -I$(GEN)/shipped

$(SOBJ)/gen/console_font.o: $(GEN)/console_font.cpp
	@mkdir -p $(dir $@)
	$(CXX) $(PSP_SYSTEM_CXXFLAGS) -c $< -o $@

# The console's font, converted by the host's own tool (built natively).
PSF_FONT ?= /usr/share/consolefonts/cp850-8x8.psf.gz
$(PSP_BUILD)/host/psf_to_cpp: tools/font/psf_to_cpp.cpp
	@mkdir -p $(dir $@)
	g++ -O2 -std=c++17 $< -lz -o $@
$(GEN)/console_font.cpp: $(PSP_BUILD)/host/psf_to_cpp $(PSF_FONT)
	@mkdir -p $(dir $@)
	$(PSP_BUILD)/host/psf_to_cpp $(PSF_FONT) $@

PSP_LIBS = -L$(DEPS)/lib -Wl,--start-group -lmikmod -lvorbisidec -logg -lmad -llhasa -lspeexdsp -lz -lm -lc \
	-lgcc-psp -Wl,--end-group
PSP_WRAPS = -Wl,--wrap=sceKernelRegisterDefaultExceptionHandler
TEST_WRAPS = -Wl,--wrap=sceAudioChReserve -Wl,--wrap=sceAudioChRelease \
	-Wl,--wrap=sceAudioOutputPannedBlocking -Wl,--wrap=sceCtrlReadBufferPositive

$(PSP_BUILD)/sonavel.elf: $(SYSTEM_OBJS) $(CONSOLE_OBJS) psp/link.ld tools/psp/check-instructions.sh
	$(CC) $(PSP_LDFLAGS) $(PSP_WRAPS) $(SYSTEM_OBJS) $(CONSOLE_OBJS) $(PSP_LIBS) -o $@
	tools/psp/check-instructions.sh $@ $(OBJDUMP)

$(PSP_BUILD)/sonavel-test.elf: $(SYSTEM_OBJS) $(CONSOLE_OBJS) $(TEST_OBJS) psp/link.ld tools/psp/check-instructions.sh
	$(CC) $(PSP_LDFLAGS) $(PSP_WRAPS) $(TEST_WRAPS) $(SYSTEM_OBJS) $(CONSOLE_OBJS) $(TEST_OBJS) $(PSP_LIBS) -o $@
	tools/psp/check-instructions.sh $@ $(OBJDUMP)

.PHONY: product test-build
product: $(PSP_BUILD)/sonavel.elf
test-build: $(PSP_BUILD)/sonavel-test.elf

-include $(shell find $(SOBJ) -name '*.d' 2>/dev/null)

# --- the memory stick's EBOOT.PBP -----------------------------------------------
PSP_TITLE = Sonavel
$(GEN)/icon-square.png: dist/sonavel.svg
	@mkdir -p $(dir $@)
	rsvg-convert -w 80 -h 80 -f png $< -o $@
$(GEN)/ICON0.PNG: $(GEN)/icon-square.png tools/psp/pack_pbp.py
	python3 tools/psp/pack_pbp.py --icon-from $< -o $@
$(PSP_BUILD)/EBOOT.PBP: $(PSP_BUILD)/sonavel.elf $(GEN)/ICON0.PNG tools/psp/pack_pbp.py
	python3 tools/psp/pack_pbp.py --title "$(PSP_TITLE)" --elf $< --icon $(GEN)/ICON0.PNG -o $@
$(PSP_BUILD)/test/EBOOT.PBP: $(PSP_BUILD)/sonavel-test.elf $(GEN)/ICON0.PNG tools/psp/pack_pbp.py
	@mkdir -p $(dir $@)
	python3 tools/psp/pack_pbp.py --title "$(PSP_TITLE) (test)" --elf $< --icon $(GEN)/ICON0.PNG -o $@
product: $(PSP_BUILD)/EBOOT.PBP
test-build: $(PSP_BUILD)/test/EBOOT.PBP
