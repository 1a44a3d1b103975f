#!/bin/sh
# Instructions the render command's write path adds per 1024-frame block
# (copying the block into the output buffer and writing the buffer out),
# counted by callgrind inside render_output_block only, for a WAV file and for
# a WAV stream. Goal: at most 10000 per block.
#   bench/render/callgrind.sh BUILD_DIR [BLOCKS]
set -e
build=${1:?usage: callgrind.sh BUILD_DIR [BLOCKS]}
blocks=${2:-2000}
program="$build/host/sonavel"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$build/tools/ahx/ahx_demo_song" "$out/song.ahx"
for target in file stream; do
    if [ $target = file ]; then to="$out/song.wav"; else to=-; fi
    valgrind --tool=callgrind --callgrind-out-file="$out/cg.$target" \
        --toggle-collect='render_output_block*' \
        "$program" render "$out/song.ahx" --blocks "$blocks" -o "$to" >"$out/stream" 2>"$out/log"
    total=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$out/log")
    printf 'WAV %-6s %8d instructions per block (%d blocks)\n' $target $((total / blocks)) "$blocks"
done
echo "goal: at most 10000 per block"
