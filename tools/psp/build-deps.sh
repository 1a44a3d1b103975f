#!/bin/sh
# Builds what the console program links besides its own code, for the
# console's processor (tools/psp/arch-flags): the C library (newlib, from
# Debian's newlib-source), the compiler's 64-bit and soft-double helpers (from
# Debian's gcc-12-source), and libmad, Tremor, libogg, libmikmod, liblhasa,
# zlib and libspeexdsp's resampler from their Debian sources. The same libraries are also built natively
# from the same trees, for the bit-identity check (tools/psp/check-libs.sh).
#
# Usage: build-deps.sh [CACHE]      prints the folder that holds the result
#
# The result lives in CACHE/psp-KEY (default ~/.cache/sonavel), KEY a hash of
# what makes it: this script, the flags, the library recipes and the exact
# versions of the Debian sources. A folder already there is used as it is.
# JOBS sets the parallel compiles (default 2).
set -e

here=$(cd "$(dirname "$0")" && pwd)
cache=${1:-${XDG_CACHE_HOME:-$HOME/.cache}/sonavel}
jobs=${JOBS:-2}
CROSS=${CROSS:-mipsel-linux-gnu-}
flags=$(cat "$here/arch-flags")
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)

SOURCE_PACKAGES="libmad libvorbisidec libogg libmikmod lhasa zlib speexdsp"

# A private apt state that knows Debian's source packages: the machine's own
# sources list is left alone.
apt_dir="$cache/apt-sources"
apt_opts="-o Dir::Etc::SourceList=$apt_dir/sources.list -o Dir::Etc::SourceParts=/dev/null
-o Dir::State::Lists=$apt_dir/lists -o Dir::Cache=$apt_dir/cache -o Debug::NoLocking=1"
if [ ! -f "$apt_dir/sources.list" ]; then
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
    suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
    echo "deb-src http://deb.debian.org/debian $suite main" >"$apt_dir/sources.list"
fi
# shellcheck disable=SC2086
if ! ls "$apt_dir"/lists/*Sources* >/dev/null 2>&1 ||
    [ -n "$(find "$apt_dir/lists" -name '*Sources*' -mtime +7)" ]; then
    apt-get $apt_opts update >&2
fi
# shellcheck disable=SC2086
versions=$(for p in $SOURCE_PACKAGES; do
    apt-get $apt_opts source --print-uris "$p" 2>/dev/null | grep -o "'[^']*\.dsc'" | tr -d "'" | sed 's|.*/||'
done)
[ "$(echo "$versions" | wc -l)" -eq "$(echo $SOURCE_PACKAGES | wc -w)" ] ||
    { echo "build-deps: not every source package was found: $versions" >&2; exit 1; }
toolchain=$(dpkg-query -W -f='${Package}=${Version}\n' newlib-source gcc-12-source gcc-mipsel-linux-gnu)

key=$( (cat "$0" "$here/arch-flags" "$here"/deps/*; echo "$versions"; echo "$toolchain") |
    sha1sum | cut -c1-16)
out="$cache/psp-$key"
if [ -f "$out/.done" ]; then
    echo "$out"
    exit 0
fi

work="$cache/work-$key"
rm -rf "$work" "$out"
mkdir -p "$work/src" "$out/include" "$out/lib" "$out/native/include" "$out/native/lib"
log="$work/build.log"
echo "build-deps: building the console's libraries into $out (log: $log)" >&2

# Runs the compile commands read from standard input, $jobs at a time.
run_parallel() {
    xargs -P "$jobs" -I CMD sh -c 'CMD' >>"$log" 2>&1 ||
        { echo "build-deps: a compile failed; see $log" >&2; exit 1; }
}

# --- the sources ---------------------------------------------------------------
downloads="$cache/sources"
mkdir -p "$downloads"
for p in $SOURCE_PACKAGES; do
    dsc=$(echo "$versions" | grep "^${p}_")
    if [ ! -f "$downloads/$dsc" ]; then
        # Some Debian diff tarballs are not reachable: the original tarball
        # is what is built, so a missing diff is not a failure.
        # shellcheck disable=SC2086
        (cd "$downloads" && apt-get $apt_opts source --download-only "$p" >>"$log" 2>&1) || true
    fi
    orig=$(ls "$downloads/${p}_"*.orig.tar.* 2>/dev/null | grep -v '\.asc$' | head -1)
    [ -n "$orig" ] || { echo "build-deps: no source tarball of $p" >&2; exit 1; }
    mkdir -p "$work/src/$p"
    tar -xf "$orig" -C "$work/src/$p" --strip-components=1
done
mkdir -p "$work/src/newlib" "$work/src/gcc"
tar -xJf /usr/src/newlib/newlib-*.tar.xz -C "$work/src/newlib" --strip-components=1
tar -xJf /usr/src/gcc-12/gcc-12.*.tar.xz -C "$work/src/gcc" --strip-components=1 \
    --wildcards '*/libgcc/*' '*/include/*'

# --- newlib --------------------------------------------------------------------
# newlib's MIPS configuration puts its _impure_ptr in the small-data section,
# reached through gp; the console program has no small data (-G0) and no
# code may depend on gp, so the pointer stays in ordinary data.
config="$work/src/newlib/newlib/libc/include/sys/config.h"
awk '/^#if defined\(__mips__\) && !defined\(__rtems__\)$/ { skip = 3 }
     skip > 0 { skip--; next } { print }' "$config" >"$config.new"
mv "$config.new" "$config"
if grep -A1 '__mips__' "$config" | grep -q IMPURE; then
    echo "build-deps: newlib's sys/config.h not as expected" >&2
    exit 1
fi
mkdir -p "$work/newlib"
(
    cd "$work/newlib"
    tools=""
    for t in ar as ld nm ranlib objdump readelf strip; do
        T=$(echo "$t" | tr a-z A-Z)
        tools="$tools ${T}_FOR_TARGET=${CROSS}$t"
    done
    # shellcheck disable=SC2086
    "$work/src/newlib/configure" --target=mipsel-none-elf --prefix="$work/newlib-install" \
        --disable-multilib --disable-newlib-supplied-syscalls --disable-libgloss \
        --enable-newlib-io-long-long --enable-newlib-global-atexit \
        CC_FOR_TARGET="${CROSS}gcc" CXX_FOR_TARGET="${CROSS}g++" $tools \
        CFLAGS_FOR_TARGET="$flags -O2 -ffunction-sections -fdata-sections" >>"$log" 2>&1
    make -j "$jobs" all-target-newlib >>"$log" 2>&1
    make install-target-newlib >>"$log" 2>&1
) || { echo "build-deps: newlib failed; see $log" >&2; exit 1; }
cp -r "$work/newlib-install/mipsel-none-elf/include/." "$out/include/"
cp "$work/newlib-install/mipsel-none-elf/lib/libc.a" "$work/newlib-install/mipsel-none-elf/lib/libm.a" "$out/lib/"

# --- the compiler's helpers ----------------------------------------------------
# libgcc2.c and soft-fp built alone: -fbuilding-libgcc gives the type facts
# that gcc's own build would put in the generated headers, which are empty here.
lg="$work/libgcc"
mkdir -p "$lg/shim" "$lg/obj"
for h in tconfig.h tm.h libgcc_tm.h coretypes.h auto-target.h; do : >"$lg/shim/$h"; done
printf '#define inhibit_libc\n#include <stddef.h>\n#include <float.h>\n#include <limits.h>\n' >"$lg/shim/tsystem.h"
gsrc="$work/src/gcc/libgcc"
lgflags="$flags -O2 -fbuilding-libgcc -ffreestanding -fno-stack-protector -DIN_LIBGCC2
-DMIN_UNITS_PER_WORD=4 -DLIBGCC2_UNITS_PER_WORD=4 -DFINE_GRAINED_LIBRARIES -I$lg/shim -I$gsrc
-I$gsrc/config/mips -I$gsrc/soft-fp -I$work/src/gcc/include"
lgflags=$(echo $lgflags)
(
    for f in $(cat "$here/deps/libgcc2"); do
        echo "${CROSS}gcc $lgflags -DL_$f -c $gsrc/libgcc2.c -o $lg/obj/_$f.o"
    done
    for f in $(cat "$here/deps/soft-fp"); do
        echo "${CROSS}gcc $lgflags -c $gsrc/soft-fp/$f.c -o $lg/obj/sf_$f.o"
    done
) | run_parallel
${CROSS}ar rcs "$out/lib/libgcc-psp.a" "$lg"/obj/*.o

# --- the libraries -------------------------------------------------------------
# build_library NAME SOURCE_DIR CFLAGS FILE... : one archive for the console
# (lib/libNAME.a) and one native (native/lib/libNAME.a), from the same files.
build_library() {
    name=$1 dir=$2 extra=$3
    shift 3
    mkdir -p "$work/obj/$name/psp" "$work/obj/$name/native"
    for f in "$@"; do
        o=$(echo "$f" | tr / _ | sed 's/\.c$/.o/')
        echo "${CROSS}gcc $flags -O2 -ffunction-sections -fdata-sections -isystem $out/include $extra -c $dir/$f -o $work/obj/$name/psp/$o"
        echo "gcc -O2 -ffunction-sections -fdata-sections -isystem $out/native/include $extra -c $dir/$f -o $work/obj/$name/native/$o"
    done | run_parallel
    ${CROSS}ar rcs "$out/lib/lib$name.a" "$work/obj/$name/psp/"*.o
    ar rcs "$out/native/lib/lib$name.a" "$work/obj/$name/native/"*.o
}
# install_headers TARGET_SUBDIR FILE... : the headers into both include folders.
install_headers() {
    sub=$1
    shift
    mkdir -p "$out/include/$sub" "$out/native/include/$sub"
    cp "$@" "$out/include/$sub/"
    cp "$@" "$out/native/include/$sub/"
}
src="$work/src"

# libogg: config_types.h is written by its configure; here from stdint.
cp "$here/deps/ogg_config_types.h" "$src/libogg/include/ogg/config_types.h"
install_headers ogg "$src/libogg/include/ogg/ogg.h" "$src/libogg/include/ogg/os_types.h" \
    "$src/libogg/include/ogg/config_types.h"
build_library ogg "$src/libogg" "-I$src/libogg/include" src/framing.c src/bitwise.c

# Tremor, at its default (full) accuracy.
build_library vorbisidec "$src/libvorbisidec" "-I$src/libvorbisidec" \
    mdct.c block.c window.c synthesis.c info.c floor1.c floor0.c vorbisfile.c res012.c \
    mapping0.c registry.c codebook.c sharedbook.c
install_headers tremor "$src/libvorbisidec/ivorbiscodec.h" "$src/libvorbisidec/ivorbisfile.h" \
    "$src/libvorbisidec/config_types.h"

# libmad with the 64-bit product (FPM_64BIT), on both builds.
cp "$here/deps/mad_config.h" "$src/libmad/config.h"
build_library mad "$src/libmad" "-I$src/libmad -DHAVE_CONFIG_H -DFPM_64BIT" \
    version.c fixed.c bit.c timer.c stream.c frame.c synth.c decoder.c layer12.c layer3.c huffman.c
sed 's/^# define FPM_INTEL$/# define FPM_64BIT/' "$src/libmad/mad.h" >"$work/mad.h"
grep -q '^# define FPM_64BIT$' "$work/mad.h" || { echo "build-deps: mad.h not as expected" >&2; exit 1; }
install_headers . "$work/mad.h"

# libmikmod: the loaders, the player and the software mixers, and only the
# no-sound driver (the program plugs in its own output driver).
cp "$here/deps/mikmod_config.h" "$src/libmikmod/config.h"
(cd "$src/libmikmod" && ls loaders/*.c depackers/*.c mmio/*.c playercode/*.c) >"$work/mikmod.files"
# shellcheck disable=SC2046
build_library mikmod "$src/libmikmod" \
    "-I$src/libmikmod -I$src/libmikmod/include -DHAVE_CONFIG_H -DMIKMOD_BUILD -DMIKMOD_STATIC" \
    drivers/drv_nos.c posix/strcasecmp.c $(cat "$work/mikmod.files")
install_headers . "$src/libmikmod/include/mikmod.h"

# liblhasa: the decoders and the archive reader (no file system access).
# (Its other .c files are included by the decoders.)
(cd "$src/lhasa/lib" && ls crc16.c ext_header.c lha_decoder.c lha_endian.c \
    lha_file_header.c lha_input_stream.c lha_basic_reader.c lha_reader.c macbinary.c \
    null_decoder.c lh1_decoder.c lh5_decoder.c lh6_decoder.c lh7_decoder.c lhx_decoder.c \
    lz5_decoder.c lzs_decoder.c pm1_decoder.c pm2_decoder.c | sed 's|^|lib/|') >"$work/lhasa.files"
# shellcheck disable=SC2046
build_library lhasa "$src/lhasa" "-I$src/lhasa/lib -I$src/lhasa/lib/public" \
    $(cat "$work/lhasa.files")
install_headers . "$src/lhasa/lib/public/"*.h
# lhasa's own test archives: samples for the bit-identity check.
mkdir -p "$out/lhasa-tests"
cp -r "$src/lhasa/test/archives/." "$out/lhasa-tests/"

# zlib.
build_library z "$src/zlib" "-I$src/zlib -DHAVE_UNISTD_H -DHAVE_STDARG_H" \
    adler32.c crc32.c deflate.c infback.c inffast.c inflate.c inftrees.c trees.c zutil.c \
    compress.c uncompr.c
install_headers . "$src/zlib/zlib.h" "$src/zlib/zconf.h"

# libspeexdsp's resampler alone, in floating point as the host's library is
# built (no SSE: the console has none, and the native build takes the same C).
cp "$here/deps/speexdsp_config_types.h" "$src/speexdsp/include/speex/speexdsp_config_types.h"
build_library speexdsp "$src/speexdsp" \
    "-I$src/speexdsp/include -I$src/speexdsp/libspeexdsp -DFLOATING_POINT -DEXPORT=" \
    libspeexdsp/resample.c
install_headers speex "$src/speexdsp/include/speex/speex_resampler.h" \
    "$src/speexdsp/include/speex/speexdsp_types.h" \
    "$src/speexdsp/include/speex/speexdsp_config_types.h"

echo "$versions" >"$out/sources"
echo "$toolchain" >>"$out/sources"
rm -rf "$work"
touch "$out/.done"
echo "$out"
