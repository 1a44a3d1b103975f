#!/bin/bash
# `sonavel render` never damages a file: with standard descriptors closed,
# stopped by a signal while the track loads, while the output pipe has
# stalled, or in the middle of a file; and an AHX file over the size limit is
# refused with the reason.
#
# usage: render_stop_test.sh SONAVEL AHX_DEMO_SONG [EMULATOR]
set -u
program=$1
demo_tool=$2
emulator=${3:-}
run() { if [ -n "$emulator" ]; then "$emulator" "$@"; else "$@"; fi; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
le32() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }
size() { stat -c %s "$1"; }
# The file is a WAV whose header gives the sizes of what follows it.
whole_wav() {
    local file=$1 bytes
    bytes=$(size "$file")
    [ "$bytes" -ge 44 ] && [ "$(head -c 4 "$file")" = RIFF ] &&
        [ "$(le32 "$file" 4)" = $((bytes - 8)) ] && [ "$(le32 "$file" 40)" = $((bytes - 44)) ]
}
# Starts a render in the background; its process id in $render_pid.
start_render() {
    local errors=$1
    shift
    if [ -n "$emulator" ]; then
        "$emulator" "$program" render "$@" >/dev/null 2>"$errors" &
    else
        "$program" render "$@" >/dev/null 2>"$errors" &
    fi
    render_pid=$!
}
# Waits for the render; its status in $status, and the seconds it took since
# `started` in $took.
finish_render() {
    wait "$render_pid"
    status=$?
    took=$(($(date +%s) - started))
}

run "$demo_tool" "$work/song.ahx" || { echo "cannot make the demo song" >&2; exit 1; }

# 1. Standard output closed (and all three): the output file does not take
# its place, so the codec's text stays out of it.
for closed in "stdout" "all three"; do
    rm -f "$work/closed.wav"
    if [ "$closed" = stdout ]; then
        run "$program" render "$work/song.ahx" --blocks 8 -o "$work/closed.wav" >&-
    else
        run "$program" render "$work/song.ahx" --blocks 8 -o "$work/closed.wav" <&- >&- 2>&-
    fi
    status=$?
    [ "$status" = 0 ] || fail "closed $closed: status $status"
    whole_wav "$work/closed.wav" && [ "$(size "$work/closed.wav")" = $((44 + 8 * 4096)) ] ||
        fail "closed $closed: the WAV is not 8 whole blocks"
    grep -q "playing:" "$work/closed.wav" && fail "closed $closed: the codec's text is in the WAV"
done

# 2. A stop while the track loads leaves an existing output as it was. The
# track is a chain of 200 short Ogg links, whose opening takes a while.
if command -v oggenc >/dev/null; then
    head -c 17640 /dev/zero >"$work/link.raw"
    for link in $(seq 1 200); do
        oggenc -Q -r -C 2 -R 44100 --serial "$link" -o "$work/link.ogg" "$work/link.raw" &&
            cat "$work/link.ogg" >>"$work/chain.ogg"
    done
    echo "precious" >"$work/precious"
    for signal in INT TERM; do
        cp "$work/precious" "$work/keep.wav"
        started=$(date +%s)
        start_render "$work/keep.txt" "$work/chain.ogg" --seconds 30 -o "$work/keep.wav"
        # Once the track is open the program has its handlers and is loading.
        for _ in $(seq 1000); do
            ls -l "/proc/$render_pid/fd" 2>/dev/null | grep -q chain.ogg && break
            sleep 0.01
        done
        kill -"$signal" "$render_pid"
        finish_render
        expected=$((128 + $(kill -l "$signal")))
        [ "$status" = "$expected" ] || fail "stop while loading ($signal): status $status"
        cmp -s "$work/keep.wav" "$work/precious" || fail "stop while loading ($signal): the output changed"
    done
else
    echo "oggenc is not installed: the stop while loading is not tried"
fi

# Waits (at most 20 s) until the file holds at least `bytes` bytes.
await_size() {
    for _ in $(seq 200); do
        [ -e "$1" ] && [ "$(size "$1")" -ge "$2" ] && return
        sleep 0.1
    done
}

# 3. A stop while the output pipe has stalled (its reader takes the first
# 64 KB, then reads again only once the render has ended, or after 10 s) ends
# the render at once, with a WAV stream of whole frames.
for signal in TERM HUP; do
    rm -f "$work/fifo" "$work/read" "$work/piped.wav"
    mkfifo "$work/fifo"
    {
        head -c 65536 >"$work/piped.wav"
        for _ in $(seq 100); do [ -e "$work/read" ] && break; sleep 0.1; done
        cat >>"$work/piped.wav"
    } <"$work/fifo" &
    reader=$!
    start_render "$work/piped.txt" "$work/song.ahx" --seconds 3600 -o "$work/fifo"
    await_size "$work/piped.wav" 65536
    sleep 0.3
    started=$(date +%s)
    kill -"$signal" "$render_pid"
    finish_render
    touch "$work/read"
    wait "$reader"
    expected=$((128 + $(kill -l "$signal")))
    [ "$status" = "$expected" ] || fail "stalled pipe ($signal): status $status"
    [ "$took" -lt 3 ] || fail "stalled pipe ($signal): the render waited for the reader (${took} s)"
    grep -q "stopped by SIG$signal" "$work/piped.txt" || fail "stalled pipe ($signal): $(cat "$work/piped.txt")"
    bytes=$(size "$work/piped.wav")
    [ "$(head -c 4 "$work/piped.wav")" = RIFF ] && [ $(((bytes - 44) % 4)) = 0 ] ||
        fail "stalled pipe ($signal): the stream is not a WAV of whole frames ($bytes bytes)"
done

# 4. SIGHUP in the middle of a file: as Ctrl-C and SIGTERM, a WAV whose header
# covers what was written.
start_render "$work/long.txt" "$work/song.ahx" --seconds 86400 -o "$work/long.wav"
await_size "$work/long.wav" 200000
started=$(date +%s)
kill -HUP "$render_pid"
finish_render
[ "$status" = 129 ] || fail "SIGHUP: status $status"
whole_wav "$work/long.wav" && [ "$(size "$work/long.wav")" -gt 44 ] ||
    fail "SIGHUP: the WAV's header does not cover its sound"
grep -q "stopped by SIGHUP" "$work/long.txt" || fail "SIGHUP: $(cat "$work/long.txt")"

# 5. An AHX file over the size limit is refused, saying why.
printf 'THX\0' >"$work/huge.ahx"
truncate -s 1048577 "$work/huge.ahx"
text=$(run "$program" render "$work/huge.ahx" --blocks 1 2>&1)
status=$?
[ "$status" = 1 ] || fail "oversized AHX: status $status"
echo "$text" | grep -q "File too large for an AHX song" || fail "oversized AHX: $text"

[ "$failures" = 0 ] || exit 1
echo "render_stop_test: every case passed"
