#!/bin/sh
# Instruction counts of the AHX synthesizer under callgrind:
#   the one-time table build (goal: at most 10 million), and
#   one 1024-frame fill averaged over the first minute of each of the
#   benchmark's twenty songs (goal: at most 40 000 on every song).
# Usage: bench/ahx/callgrind.sh [BUILD_DIR [JOBS]]   (an -O2 build, e.g. the default one)
set -e
build=${1:-build}
jobs=${2:-4}
driver="$build/bench/ahx/ahx_instructions"
[ -x "$driver" ] || { echo "build $driver first (cmake --build $build --target ahx_instructions)"; exit 1; }
corpus=$(sed -n 's/^SONAVEL_CORPUS_DIR:PATH=//p' "$build/CMakeCache.txt")
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

count() {  # function, name, driver arguments...: instructions collected inside the function
    fn=$1 name=$2
    shift 2
    valgrind --tool=callgrind --callgrind-out-file="$out/$name.out" --toggle-collect="$fn*" \
        "$driver" "$@" > "$out/$name.txt" 2> /dev/null
    callgrind_annotate "$out/$name.out" 2> /dev/null | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }'
}

tables=$(count ahx_build_tables tables tables)
echo "table build: $tables instructions (goal 10000000)"

# The songs the driver plays by default, each counted on its own.
songs=$(sed -n 's/^ *\(".*\.ahx",.*\)$/\1/p' "$(dirname "$0")/ahx_bench_songs.cpp" |
    tr ',' '\n' | sed -n 's/^ *"\(.*\)"$/\1/p')
[ -n "$songs" ] && [ -d "$corpus/ahx" ] || { echo "no corpus songs under $corpus/ahx"; exit 1; }
export out driver
echo "$songs" | nl -ba -w1 -s'|' | xargs -P "$jobs" -d '\n' -I{} sh -c '
    n=${1%%|*} song=${1#*|}
    valgrind --tool=callgrind --callgrind-out-file="$out/fill$n.out" --toggle-collect="ahx_fill*" \
        "$driver" fill "$2/ahx/$song" > "$out/fill$n.txt" 2> /dev/null
    total=$(callgrind_annotate "$out/fill$n.out" 2> /dev/null | awk "/PROGRAM TOTALS/ { gsub(\",\", \"\", \$1); print \$1 }")
    fills=$(awk "/fills/ { print \$2 }" "$out/fill$n.txt")
    echo "$((total / fills)) $song" > "$out/song$n.txt"' _ {} "$corpus"
cat "$out"/song*.txt | sort -n | awk '
    { print "  " $0; v[NR] = $1 }
    END { printf "fill: instructions per 1024-frame request, median %d, dearest %d (goal 40000 on every song)\n", v[int((NR + 1) / 2)], v[NR] }'
