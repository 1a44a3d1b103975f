#!/bin/sh
# Instructions per 1024-frame fill of the YM codec, per benchmark song (every
# corpus file, the effect songs and the chip's worst case): the mean over FILLS
# fills from the start and the dearest single fill, counted by callgrind inside
# the fill callback only (one profile dump per fill). Songs run JOBS at a time.
#   bench/ym/callgrind.sh BUILD_DIR [FILLS] [JOBS]
set -e
build=${1:?usage: callgrind.sh BUILD_DIR [FILLS] [JOBS]}
fills=${2:-1000}
jobs=${3:-4}
bench="$build/bench/ym/ym_bench"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
count=0
while "$bench" --fills=1 --song=$count >/dev/null 2>&1; do count=$((count + 1)); done
seq 0 $((count - 1)) | xargs -P "$jobs" -I{} sh -c '
    mkdir "$1/$2"
    valgrind --tool=callgrind --callgrind-out-file="$1/$2/cg" --toggle-collect="ym_fill*" \
        --dump-after="ym_fill(void*, unsigned int)" \
        "$3" --fills="$4" --song="$2" >"$1/name.$2" 2>"$1/log.$2"' - "$out" {} "$bench" "$fills"
printf '%-66s %9s %9s\n' "song (instructions per fill)" mean max
song=0
while [ $song -lt $count ]; do
    stats=$(cat "$out/$song"/cg.* | awk '/^totals:/ { n++; s += $2; if ($2 > m) m = $2 }
        END { printf "%9d %9d", n ? s / n : 0, m }')
    printf '%-66s %s\n' "$(cut -d: -f1 "$out/name.$song")" "$stats"
    song=$((song + 1))
done
