#!/bin/sh
# Instruction counts of the AHX synthesizer under callgrind:
#   the one-time table build (goal: under 15 million), and
#   one 1024-frame fill averaged over the first minute of ten songs (goal: 80 000).
# Usage: bench/ahx/callgrind.sh [BUILD_DIR]   (an -O2 build, e.g. the default one)
set -e
build=${1:-build}
driver="$build/bench/ahx/ahx_instructions"
[ -x "$driver" ] || { echo "build $driver first (cmake --build $build --target ahx_instructions)"; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

count() {  # function, mode: total instructions collected inside the function
    valgrind --tool=callgrind --callgrind-out-file="$out/$2.out" --toggle-collect="$1*" \
        "$driver" "$2" > "$out/$2.txt" 2> /dev/null
    callgrind_annotate "$out/$2.out" 2> /dev/null | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }'
}

tables=$(count ahx_build_tables tables)
fill=$(count ahx_fill fill)
fills=$(awk '/fills/ { print $2 }' "$out/fill.txt")
echo "table build: $tables instructions"
echo "fill: $((fill / fills)) instructions per 1024-frame request ($fills requests)"
