#!/bin/sh
# Idle cost of the window front end: the player sits on the track list in a
# window on a virtual X server (Xvfb, SDL's software renderer) and the CPU time
# it takes over SECONDS is printed as a share of one core, with the X server's.
# Usage: bench/host/window_idle.sh [BUILD] [SECONDS] [MS0]
set -e
build=${1:-build}
seconds=${2:-20}
ms0=${3:-demo/ms0}
program="$build/host/sonavel"
[ -x "$program" ] || { echo "window_idle: no $program (build first)" >&2; exit 2; }
command -v Xvfb >/dev/null || { echo "window_idle: Xvfb is not installed (make test installs it)" >&2; exit 2; }

display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
    display=$((display + 1))
done
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
server=$!
player=""
cleanup() {
    [ -n "$player" ] && kill "$player" 2>/dev/null
    kill "$server" 2>/dev/null
    wait 2>/dev/null || true
}
trap cleanup EXIT INT TERM
for _ in $(seq 50); do
    [ -e "/tmp/.X11-unix/X$display" ] && break
    sleep 0.1
done

DISPLAY=":$display" SDL_RENDER_DRIVER=software LIBGL_ALWAYS_SOFTWARE=1 \
    "$program" --ui window --audio null --ms0 "$ms0" </dev/null >/dev/null 2>&1 &
player=$!
sleep 2  # start-up and the first frames are not idle

# utime + stime, in clock ticks, of a process (fields 14 and 15 of its stat,
# counted after the command name, which may hold spaces).
ticks() { sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
hz=$(getconf CLK_TCK)
player_start=$(ticks "$player"); server_start=$(ticks "$server")
sleep "$seconds"
player_end=$(ticks "$player"); server_end=$(ticks "$server")
awk -v p=$((player_end - player_start)) -v s=$((server_end - server_start)) -v hz="$hz" -v t="$seconds" \
    'BEGIN { printf "window idle on the list over %d s: player %.1f%% of a core, X server %.1f%%\n", t, 100 * p / (hz * t), 100 * s / (hz * t) }'
