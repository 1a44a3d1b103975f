#!/bin/sh
# Checks that the console's builds of the libraries (and of the C library's
# and compiler helpers' arithmetic) give the same bytes as native builds of
# the same sources: tools/psp/libcheck/libcheck.c is built both ways, the
# console's version linked with a few Linux system calls in place of the
# console's and run under qemu-mipsel, and each sample's output is compared.
#
# Usage: check-libs.sh DEPS OUT MUSIC_DIR LHASA_TESTS
#   DEPS         the folder tools/psp/build-deps.sh made
#   OUT          a folder for the two programs and their outputs
#   MUSIC_DIR    a folder with the demo's MP3, Ogg Vorbis and module tracks
#   LHASA_TESTS  lhasa's own test archives (from its source), or "" to skip
set -e
here=$(cd "$(dirname "$0")" && pwd)
deps=$1 out=$2 music=$3 lhasa_tests=$4
[ -d "$deps" ] && [ -n "$out" ] && [ -d "$music" ] ||
    { echo "usage: $0 DEPS OUT MUSIC_DIR LHASA_TESTS" >&2; exit 2; }
CROSS=${CROSS:-mipsel-linux-gnu-}
flags=$(cat "$here/arch-flags")
mkdir -p "$out"
src="$here/libcheck"
libs="-lmikmod -lvorbisidec -logg -lmad -llhasa -lspeexdsp -lz -lm"

gcc -O2 -isystem "$deps/native/include" "$src/libcheck.c" -L"$deps/native/lib" $libs -o "$out/libcheck-native"
# shellcheck disable=SC2086
${CROSS}gcc $flags -O2 -nostdinc -isystem "$(${CROSS}gcc -print-file-name=include)" \
    -isystem "$deps/include" -static -nostdlib -Wl,-e,_start -Wl,--no-warn-rwx-segments \
    "$src/linux_start.S" "$src/linux_glue.c" "$src/libcheck.c" -L"$deps/lib" \
    -Wl,--start-group $libs -lc -lgcc-psp -Wl,--end-group -o "$out/libcheck-psp"
"$here/check-instructions.sh" "$out/libcheck-psp" "${CROSS}objdump" >/dev/null

failed=0
# check NAME ARGS...: runs both programs and compares what they wrote.
check() {
    name=$1
    shift
    "$out/libcheck-native" "$@" >"$out/$name.native" 2>"$out/$name.native.log" || true
    qemu-mipsel "$out/libcheck-psp" "$@" >"$out/$name.psp" 2>"$out/$name.psp.log" || true
    bytes=$(wc -c <"$out/$name.native")
    if [ "$bytes" -gt 0 ] && cmp -s "$out/$name.native" "$out/$name.psp"; then
        echo "same      $name ($bytes bytes)"
    else
        echo "DIFFERENT $name (native $bytes bytes, console $(wc -c <"$out/$name.psp") bytes)"
        failed=1
    fi
}

check arith arith
check zlib zlib
for rate in 48000 32000 22050; do check "resample-$rate" resample $rate; done
for f in "$music"/*.mp3; do [ -f "$f" ] && check "mad-$(basename "$f")" mad "$f"; done
for f in "$music"/*.ogg; do [ -f "$f" ] && check "tremor-$(basename "$f")" tremor "$f"; done
for f in "$music"/*.mod "$music"/*.xm "$music"/*.it "$music"/*.s3m; do
    [ -f "$f" ] && check "mikmod-$(basename "$f")" mikmod "$f" 20
done
if [ -n "$lhasa_tests" ] && [ -d "$lhasa_tests" ]; then
    for f in "$lhasa_tests"/lha213/lh5_long.lzh "$lhasa_tests"/lha_unix114i/lh6_long.lzh \
        "$lhasa_tests"/lha_unix114i/lh7_long.lzh "$lhasa_tests"/lharc113/lh1.lzh \
        "$lhasa_tests"/unlha32/lhx_long.lzh; do
        [ -f "$f" ] && check "lha-$(basename "$(dirname "$f")")-$(basename "$f")" lha "$f"
    done
fi
exit $failed
