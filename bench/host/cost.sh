#!/bin/sh
# CPU cost of the player on the real clock, headless: idle on the list, then
# playing an MP3. Each run is measured over SECONDS (default 20) after a
# three-second start, from the per-thread run times the kernel keeps
# (/proc/PID/task/*/schedstat), and printed in percent of one core with the
# threads that used the most. Goals: idle at most 0.5%, playing at most 1.0%.
#   bench/host/cost.sh BUILD_DIR [SECONDS] [AUDIO]     (AUDIO: null (default) or sdl)
set -e
build=${1:?usage: cost.sh BUILD_DIR [SECONDS] [AUDIO]}
seconds=${2:-20}
audio=${3:-null}
player="$build/host/sonavel"
for tool in sox lame; do
    command -v $tool >/dev/null || { echo "cost.sh: $tool is needed for the MP3" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/ms0/PSP/MUSIC"
# A minute of two-tone chords at 128 kb/s: long enough not to end while measured.
sox -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth 60 sine 220-440 sine 330-660 gain -6 2>/dev/null
lame --quiet -b 128 "$work/tone.wav" "$work/ms0/PSP/MUSIC/tone.mp3"
printf '5 press CROSS\n10 release CROSS\n' >"$work/play.txt"

# Run time of every thread of a process, in ns: "TID NAME NS" lines.
thread_times() {
    for task in /proc/$1/task/*; do
        ns=$(cut -d' ' -f1 "$task/schedstat" 2>/dev/null) || continue
        echo "${task##*/} $(tr ' ' '_' <"$task/comm") $ns"
    done
}

measure() {
    label=$1
    shift
    "$player" --ui headless --audio "$audio" --ms0 "$work/ms0" "$@" >/dev/null 2>"$work/stderr" &
    pid=$!
    sleep 3
    thread_times $pid >"$work/before"
    sleep "$seconds"
    thread_times $pid >"$work/after"
    kill $pid 2>/dev/null || true
    wait $pid 2>/dev/null || true
    awk -v label="$label" -v seconds="$seconds" '
        NR == FNR { start[$1] = $3; next }
        { used = $3 - start[$1]; total += used; by_name[$2] += used }
        END {
            printf "%-8s %5.2f%% of a core over %d s  (", label, total / seconds / 1e7, seconds
            n = 0
            for (name in by_name) order[++n] = name
            for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++)
                if (by_name[order[j]] > by_name[order[i]]) { t = order[i]; order[i] = order[j]; order[j] = t }
            for (i = 1; i <= n && i <= 4; i++)
                printf "%s%s %.2f%%", (i > 1 ? ", " : ""), order[i], by_name[order[i]] / seconds / 1e7
            printf ")\n"
        }' "$work/before" "$work/after"
}

echo "sonavel --audio $audio, real clock, headless"
measure idle
measure playing --script "$work/play.txt"
echo "goals: idle <= 0.50%, playing an MP3 <= 1.00%"
