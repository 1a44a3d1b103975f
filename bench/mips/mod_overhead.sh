#!/bin/bash
# The module codec's own cost over the bare library: per corpus module, the
# instructions of a 1024-frame fill through the codec's callback and through
# a bare libmikmod loop in the same mode (mod_instructions), on x86-64 under
# callgrind and on MIPS under qemu-mipsel with the counting plugin. Each path
# runs BLOCKS and BLOCKS+FILLS fills; the difference over FILLS is one fill.
#
# Usage: bench/mips/mod_overhead.sh [BUILD [MIPS_BUILD [CORPUS]]]
#   BLOCKS (20) FILLS (200) JOBS (4)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
mips_build=${2:-build-mips}
corpus=${3:-$here/../../../shared/corpus}
blocks=${BLOCKS:-20}
fills=${FILLS:-200}
jobs=${JOBS:-4}
host_driver="$build/bench/mips/mod_instructions"
mips_driver="$mips_build/bench/mips/mod_instructions"
[ -x "$host_driver" ] || { echo "build $host_driver first" >&2; exit 1; }
[ -d "$corpus/modules" ] || { echo "no modules under $corpus: nothing to measure"; exit 0; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mips=0
if [ -x "$mips_driver" ] && command -v qemu-mipsel > /dev/null; then
    mips=1
    c++ -O2 -std=c++17 -shared -fPIC -o "$work/count_plugin.so" "$here/count_plugin.cpp"
else
    echo "(no $mips_driver: x86-64 only; make mips builds it)"
fi

# One counted run: NAME PROCESSOR PATH BLOCKS FILE
run() {
    if [ "$2" = x86 ]; then
        valgrind --tool=callgrind --callgrind-out-file="$work/$1.cg" "$work/host" "$3" "$5" "$4" \
            > /dev/null 2>&1 || true
        callgrind_annotate "$work/$1.cg" 2> /dev/null |
            awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print "total", $1 }' > "$work/$1.txt"
    else
        qemu-mipsel -plugin "$work/count_plugin.so,out=$work/$1.txt" "$work/mips" "$3" "$5" "$4" \
            > /dev/null 2>&1 || true
    fi
}
export -f run
export work
ln -s "$host_driver" "$work/host"
[ $mips = 1 ] && ln -s "$(cd "$(dirname "$mips_driver")" && pwd)/mod_instructions" "$work/mips"
mapfile -t files < <(ls -d "$corpus"/modules/*)
processors="x86"
[ $mips = 1 ] && processors="x86 mips"
for i in "${!files[@]}"; do
    for cpu in $processors; do
        for path in codec bare; do
            printf '%s\n' "$i.$cpu.$path.a|$cpu|$path|$blocks|${files[$i]}" \
                "$i.$cpu.$path.b|$cpu|$path|$((blocks + fills))|${files[$i]}"
        done
    done
done | xargs -P "$jobs" -d '\n' -I{} bash -c 'IFS="|" read -r n c p b f <<< "$1"; run "$n" "$c" "$p" "$b" "$f"' _ {}

per_fill() {  # NAME: instructions per fill, or nothing when a run failed
    awk -v k="$fills" 'FNR == 1 { side = (FILENAME ~ /\.b\.txt$/) ? 1 : -1 }
        $1 == "total" { t += side * $2; n++ } END { if (n == 2) printf "%.0f", t / k }' \
        "$work/$1.a.txt" "$work/$1.b.txt" 2> /dev/null
}

echo "Instructions per 1024-frame fill: the codec, the bare library in the same mode, our part"
printf '%-26s' "module"
for cpu in $processors; do printf ' %10s %10s %7s' "$cpu codec" "bare" "ours"; done
echo
for i in "${!files[@]}"; do
    line=$(printf '%-26s' "$(basename "${files[$i]}" | cut -c1-26)")
    ok=0
    for cpu in $processors; do
        codec=$(per_fill "$i.$cpu.codec")
        bare=$(per_fill "$i.$cpu.bare")
        if [ -n "$codec" ] && [ -n "$bare" ] && [ "$bare" -gt 0 ]; then
            ok=1
            line+=$(printf ' %10d %10d %6.1f%%' "$codec" "$bare" \
                "$(awk -v c="$codec" -v b="$bare" 'BEGIN { print 100 * (c / b - 1) }')")
        else
            line+=$(printf ' %10s %10s %7s' - - -)
        fi
    done
    [ $ok = 1 ] && echo "$line"
done
