#!/bin/sh
# Instructions per 1024-frame fill of the YM codec, per benchmark song, counted
# by callgrind inside the fill callback only.
#   bench/ym/callgrind.sh BUILD_DIR [FILLS]
set -e
build=${1:?usage: callgrind.sh BUILD_DIR [FILLS]}
fills=${2:-500}
bench="$build/bench/ym/ym_bench"
out=$(mktemp -d)
song=0
while "$bench" --fills=1 --song=$song >/dev/null 2>&1; do
    valgrind --tool=callgrind --callgrind-out-file="$out/cg.$song" --toggle-collect='ym_fill*' \
        "$bench" --fills="$fills" --song=$song >"$out/name" 2>"$out/log"
    total=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$out/log")
    printf '%-62s %10d instructions per fill\n' "$(cut -d: -f1 "$out/name")" $((total / fills))
    song=$((song + 1))
done
rm -rf "$out"
