# Cross build for 32-bit little-endian MIPS (MIPS32r2), the class of the
# console's processor, with Debian's mipsel-linux-gnu toolchain. Programs are
# linked statically so qemu-mipsel runs them with no library path.
#
# SONAVEL_MIPS_SYSROOT holds Debian's mipsel library packages, unpacked
# (tools/mips/fetch-sysroot.sh); the C library comes with the toolchain.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mips)

set(CMAKE_C_COMPILER mipsel-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER mipsel-linux-gnu-g++)
set(CMAKE_C_FLAGS_INIT "-march=mips32r2 -EL")
set(CMAKE_CXX_FLAGS_INIT "-march=mips32r2 -EL")
if(NOT SONAVEL_MIPS_SYSROOT)
  set(SONAVEL_MIPS_SYSROOT "${CMAKE_BINARY_DIR}/sysroot")
endif()
# MIPS32 has no 64-bit atomic instructions: the host layer's 64-bit atomics
# go through libatomic.
set(CMAKE_C_STANDARD_LIBRARIES "-latomic")
set(CMAKE_CXX_STANDARD_LIBRARIES "-latomic")
# Libraries named bare (-lz) are found in the sysroot too.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -L${SONAVEL_MIPS_SYSROOT}/usr/lib/mipsel-linux-gnu")
set(SONAVEL_MIPS_SYSROOT "${SONAVEL_MIPS_SYSROOT}" CACHE PATH "Unpacked mipsel library packages")
# try_compile projects see the same settings.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SONAVEL_MIPS_SYSROOT)

set(CMAKE_FIND_ROOT_PATH "${SONAVEL_MIPS_SYSROOT}" /usr/mipsel-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# pkg-config reads only the sysroot's files and prefixes their paths with it.
# /usr/include and /usr/lib there are not the compiler's own folders, so they
# must be kept in the flags.
set(ENV{PKG_CONFIG_LIBDIR} "${SONAVEL_MIPS_SYSROOT}/usr/lib/mipsel-linux-gnu/pkgconfig:${SONAVEL_MIPS_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${SONAVEL_MIPS_SYSROOT}")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_ALLOW_SYSTEM_CFLAGS} 1)
set(ENV{PKG_CONFIG_ALLOW_SYSTEM_LIBS} 1)

find_program(SONAVEL_QEMU_MIPSEL qemu-mipsel)
if(SONAVEL_QEMU_MIPSEL)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${SONAVEL_QEMU_MIPSEL}")
endif()
