#!/bin/sh
# Instructions per 1024-frame fill of the MP3 and Ogg Vorbis codecs under
# callgrind, for stereo tracks at several rates: the whole fill, and the part
# the rate conversion takes (the resampler's calls, libspeexdsp included;
# none at 44100 Hz). Goal for the conversion: at most 300 000 per fill.
#   bench/mp3ogg/callgrind.sh [BUILD_DIR] [FILLS]
set -e
build=${1:-build}
fills=${2:-400}
driver="$build/bench/mp3ogg/resample_fills"
[ -x "$driver" ] || { echo "build $driver first (cmake --build $build --target resample_fills)"; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

count() {  # kind rate tag toggle...: instructions collected inside the functions
    kind=$1 rate=$2 tag=$3
    shift 3
    toggles=""
    for f in "$@"; do toggles="$toggles --toggle-collect=$f*"; done
    # shellcheck disable=SC2086
    valgrind --tool=callgrind --callgrind-out-file="$out/$tag.out" $toggles \
        "$driver" "$kind" "$rate" "$fills" > /dev/null 2> "$out/$tag.log"
    callgrind_annotate "$out/$tag.out" 2> /dev/null | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }'
}

"$driver" mp3 48000 1 > /dev/null  # encodes the tracks before anything is counted
printf '%-22s %12s %12s\n' "stereo track" "fill" "conversion"
for kind in mp3 ogg; do
    for rate in 44100 48000 32000 22050 8000; do
        "$driver" "$kind" "$rate" 1 > /dev/null
        fill=$(count "$kind" "$rate" "fill-$kind-$rate" "${kind}_fill")
        conversion=$(count "$kind" "$rate" "conv-$kind-$rate" stream_resampler_convert stream_resampler_drain)
        printf '%-22s %12d %12d\n' "$kind $rate Hz" $((${fill:-0} / fills)) $((${conversion:-0} / fills))
    done
done
