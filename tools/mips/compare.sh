#!/bin/bash
# Renders every file of the test corpus for 30 seconds with the x86-64 build
# and with the MIPS build under qemu-mipsel, and compares what they wrote, what
# they printed and how they exited. Prints one line per file that differs and
# fails when any does. MP3 and Ogg Vorbis output may instead differ by noise
# at least MIPS_SNR_DB (default 90) dB below the signal: libmad's fixed-point
# multiply is built differently for each processor, and the floating-point
# rate conversion of streams at other rates than 44100 Hz sums in another
# order.
#
#   tools/mips/compare.sh CORPUS_DIR NATIVE_BUILD MIPS_BUILD
#
# Environment: COMPARE_JOBS (files at a time, default the number of cores),
# COMPARE_EMULATOR (what runs the MIPS program, default qemu-mipsel).
set -u

corpus="$1"
native="$2/host/sonavel"
mips="$3/host/sonavel"
snr_tool="$2/tools/mips/pcm_snr"
jobs="${COMPARE_JOBS:-$(nproc 2>/dev/null || echo 2)}"
min_snr="${MIPS_SNR_DB:-90}"
folders="ahx ym modules modules-broken ogg mp3"

if [ ! -d "$corpus" ]; then
    echo "mips-compare: skipped, no corpus at $corpus"
    exit 0
fi
emulator=$(command -v "${COMPARE_EMULATOR:-qemu-mipsel}") ||
    { echo "mips-compare: ${COMPARE_EMULATOR:-qemu-mipsel} is missing" >&2; exit 1; }
for program in "$native" "$mips" "$snr_tool"; do
    [ -x "$program" ] || { echo "mips-compare: $program is not built" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One file: prints nothing when both builds agree, else one line saying how.
compare_one() {
    local file="$1" index="$2"
    local a="$work/$index.native" b="$work/$index.mips" name="${file#"$corpus"/}"
    timeout 300 "$native" render "$file" --seconds 30 -o "$a.raw" >"$a.out" 2>"$a.err" </dev/null
    local status_a=$?
    timeout 900 "$emulator" "$mips" render "$file" --seconds 30 -o "$b.raw" >"$b.out" 2>"$b.err" \
        </dev/null
    local status_b=$?
    if [ "$status_a" -ne "$status_b" ]; then
        echo "$name: exit status $status_a on x86-64, $status_b on MIPS"
    elif ! cmp -s "$a.out" "$b.out"; then
        echo "$name: printed text differs ($(diff "$a.out" "$b.out" | grep -m1 '^[<>]'))"
    elif [ -f "$a.raw" ] && ! cmp -s "$a.raw" "$b.raw"; then
        case "$name" in
            mp3/* | ogg/*)
                local snr
                snr=$("$snr_tool" "$a.raw" "$b.raw")
                if ! awk -v s="$snr" -v m="$min_snr" 'BEGIN { exit !(s >= m) }'; then
                    echo "$name: sound differs, SNR $snr dB (at least $min_snr needed)"
                fi
                echo "snr $name $snr" >>"$work/snr.log"
                ;;
            *) echo "$name: sound differs ($(cmp "$a.raw" "$b.raw" 2>&1 | head -n 1))" ;;
        esac
    fi
    rm -f "$a".* "$b".*
    echo "$name" >>"$work/compared.log"
}
export -f compare_one
export corpus native mips emulator snr_tool min_snr work

index=0
for folder in $folders; do
    [ -d "$corpus/$folder" ] || continue
    for file in "$corpus/$folder"/*; do
        [ -f "$file" ] || continue
        index=$((index + 1))
        printf '%s\0%s\0' "$file" "$index"
    done
done | xargs -0 -n 2 -P "$jobs" bash -c 'compare_one "$0" "$1"' >"$work/differences.log"

cat "$work/differences.log"
compared=$(wc -l <"$work/compared.log" 2>/dev/null || echo 0)
differing=$(wc -l <"$work/differences.log")
if [ -f "$work/snr.log" ]; then
    sed 's/^snr /mips-compare: within bound, SNR dB: /' "$work/snr.log"
fi
echo "mips-compare: $compared files compared, $differing differ"
[ "$differing" -eq 0 ]
