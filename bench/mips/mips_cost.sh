#!/bin/bash
# The MIPS build's cost per 1024-frame fill, counted in executed MIPS
# instructions under qemu-mipsel with an instruction-counting plugin
# (bench/mips/count_plugin.cpp). Each file is rendered twice, `--blocks N`
# and `--blocks N+K`; the difference over K is the cost of one fill, the
# load and start-up cancelling out. Beside it: the share of the console's
# budget (333 MHz over a 1024-frame block: 7.7 M cycles), the double-precision
# FPU instructions (arithmetic, and apart from it the 64-bit FPU loads and
# stores, which the ABI also uses to save float registers) and the 64-bit
# division helpers (__divdi3, ...) run per fill, by function. For modules, the loading cost per file byte, and the
# share of it our file reader takes.
#
# Usage: bench/mips/mips_cost.sh [MIPS_BUILD [CORPUS]]   (after `make mips`)
#   BLOCKS=N (20) FILLS=K (100) JOBS (4) TOP (6: functions listed per file)
#   FILES (one path a line) replaces the file list; KEEP=DIR keeps the counts there.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build-mips}" && pwd)
corpus=${2:-$here/../../../shared/corpus}
blocks=${BLOCKS:-20}
fills=${FILLS:-100}
jobs=${JOBS:-4}
top=${TOP:-6}
program="$build/host/sonavel"
[ -x "$program" ] || { echo "no $program: run make mips first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The plugin, for the host; and the check that it counts exactly.
c++ -O2 -std=c++17 -shared -fPIC -Wall -o "$work/count_plugin.so" "$here/count_plugin.cpp"
mipsel-linux-gnu-gcc -nostdlib -static -DLOOPS=1000 -o "$work/known" "$here/known_length.S"
qemu-mipsel -plugin "$work/count_plugin.so,out=$work/known.txt" "$work/known"
counted=$(awk '$1 == "total" { print $2 }' "$work/known.txt")
qemu-mipsel -singlestep -d nochain,exec -D "$work/known.trace" "$work/known"
traced=$(grep -c '^Trace' "$work/known.trace")
echo "check: a program of 3004 instructions counts $counted; qemu's own trace of it has $traced"
[ "$counted" = 3004 ] && [ "$traced" = 3004 ] || { echo "the counter is not exact" >&2; exit 1; }

# Files: one of each kind and codec path. The dearest streams (320 kbit/s
# MP3, quality 10 Ogg, at 44.1 and 48 kHz) are encoded here from noise when
# sox, lame and oggenc are at hand (sox -R: the same noise every run).
files=()
if [ -n "${FILES:-}" ]; then
    mapfile -t files <<< "$FILES"
else
    if command -v sox > /dev/null && command -v lame > /dev/null && command -v oggenc > /dev/null; then
        for rate in 44100 48000; do
            sox -q -R -n -r $rate -c 2 -b 16 "$work/noise$rate.wav" synth 8 pinknoise vol 0.5
            lame --quiet -b 320 "$work/noise$rate.wav" "$work/generated 320k $rate.mp3"
            oggenc --quiet -q 10 -o "$work/generated q10 $rate.ogg" "$work/noise$rate.wav"
            files+=("$work/generated 320k $rate.mp3" "$work/generated q10 $rate.ogg")
        done
    else
        echo "(sox, lame or oggenc missing: no generated 320 kbit/s MP3 or q10 Ogg)"
    fi
    for f in "mp3/intro 128k cbr.mp3" "mp3/intro layer2.mp3" "mp3/intro 48k.mp3" \
        "mp3/intro mono 22k.mp3" "ogg/service-login.ogg" "modules/sundance.mod" \
        "modules/dontyou.xm" "modules/xyce-dans_la_rue.xm" "modules/4th_Symmetriad.it" \
        "modules/cybocult.ult" "ym/Dark Angel (Frank Lautenbach) - Pan Tau Syn.ym" \
        "ym/Hippel.Jochen (Mad Max) - Big Demo - Ace 2 Digital.ym" \
        "ahx/Alk - alk+iron maiden-that girl.ahx" "ahx/Miao - teddy.ahx"; do
        [ -f "$corpus/$f" ] && files+=("$corpus/$f") || echo "(not in the corpus: $f)"
    done
fi

# One counted run: NAME BLOCKS FILE
run() {
    qemu-mipsel -plugin "$work/count_plugin.so,out=$work/$1.txt" "$program" render "$3" \
        --blocks "$2" > /dev/null 2>&1 || true
}
export -f run
export work program
for i in "${!files[@]}"; do
    printf '%s\n' "$i.a|$blocks|${files[$i]}" "$i.b|$((blocks + fills))|${files[$i]}"
    case "${files[$i]}" in *.mod | *.xm | *.it | *.s3m | *.ult | *.far | *.669 | *.mtm | *.stm | *.med)
        printf '%s\n' "$i.load|0|${files[$i]}" ;;
    esac
done > "$work/runs"
# The loading baseline: a module of sixteen zero bytes, which every loader refuses.
head -c 16 /dev/zero > "$work/refused.xm"
printf '%s\n' "none|0|$work/refused.xm" >> "$work/runs"
xargs -P "$jobs" -d '\n' -I{} bash -c 'IFS="|" read -r n b f <<< "$1"; run "$n" "$b" "$f"' _ {} < "$work/runs"
[ -n "${KEEP:-}" ] && mkdir -p "$KEEP" && cp "$work"/*.txt "$KEEP"/

# Function names as the source spells them, where c++filt is at hand.
demangle() {
    if command -v c++filt > /dev/null; then c++filt; else cat; fi
}

# Per fill: the difference of the two runs over K, per record.
per_fill() {  # PREFIX RECORD: "count name" lines, dearest first
    awk -v k="$fills" -v rec="$2" '
        FNR == 1 { side = (FILENAME ~ /\.b\.txt$/) ? 1 : -1 }
        $1 == rec {
            key = rec == "total" ? "all" : rec == "call" ? $2 " from " $3 : $2
            v[key] += side * $NF
        }
        END { for (key in v) if (v[key] > 0) printf "%.1f %s\n", v[key] / k, key }
    ' "$work/$1.a.txt" "$work/$1.b.txt" | sort -rn | demangle
}

echo
echo "MIPS instructions per 1024-frame fill ($fills fills after $blocks; budget 7.7 M cycles)"
printf '%-44s %12s %8s %10s %10s %12s\n' "file" "per fill" "budget" "doubles" "64b moves" "64-bit div"
for i in "${!files[@]}"; do
    name=$(basename "${files[$i]}")
    total=$(per_fill "$i" total | awk '{ printf "%.0f", $1 }')
    doubles=$(per_fill "$i" double | awk '{ s += $1 } END { print s + 0 }')
    moves=$(per_fill "$i" dmove | awk '{ s += $1 } END { print s + 0 }')
    divisions=$(per_fill "$i" call | awk '{ s += $1 } END { print s + 0 }')
    printf '%-44s %12s %7.2f%% %10s %10s %12s\n' "${name:0:44}" "${total:-?}" \
        "$(awk -v t="${total:-0}" 'BEGIN { print 100 * t / 7700000 }')" "$doubles" "$moves" \
        "$divisions"
done

echo
echo "Where each fill goes (the $top dearest functions), and every double-precision"
echo "instruction and 64-bit division call per fill, by function"
for i in "${!files[@]}"; do
    echo "$(basename "${files[$i]}"):"
    per_fill "$i" insns | head -n "$top" | awk '{ n = $1; $1 = ""; printf "    %9.0f %s\n", n, $0 }'
    per_fill "$i" double | awk '{ n = $1; $1 = ""; printf "    double    %7.1f %s\n", n, $0 }'
    per_fill "$i" dmove | awk '{ n = $1; $1 = ""; printf "    64b move  %7.1f %s\n", n, $0 }'
    per_fill "$i" call | awk '{ n = $1; $1 = ""; printf "    call      %7.1f %s\n", n, $0 }'
done

# Loading: the whole run with no fill, less that of the refused module; and
# of that, what our reader (mod_reader_*) takes.
base=$(awk '$1 == "total" { print $2 }' "$work/none.txt")
first=1
for i in "${!files[@]}"; do
    [ -f "$work/$i.load.txt" ] || continue
    if [ $first = 1 ]; then
        echo
        echo "Loading a module (the run less one of a module every loader refuses), per file byte"
        printf '%-44s %9s %12s %9s %9s\n' "file" "bytes" "instructions" "per byte" "reader"
        first=0
    fi
    size=$(stat -c %s "${files[$i]}")
    load=$(awk '$1 == "total" { print $2 }' "$work/$i.load.txt")
    reader=$(awk '$1 == "insns" && $2 ~ /mod_reader|mod_buffer/ { s += $3 } END { print s + 0 }' \
        "$work/$i.load.txt")
    printf '%-44s %9d %12d %9.1f %9.1f\n' "$(basename "${files[$i]}" | cut -c1-44)" "$size" \
        "$((load - base))" "$(awk -v l=$((load - base)) -v s="$size" 'BEGIN { print l / s }')" \
        "$(awk -v r="$reader" -v s="$size" 'BEGIN { print r / s }')"
done
