#!/bin/sh
# Runs every libFuzzer target of a SONAVEL_FUZZ build for a set time:
#   tests/fuzz/run_fuzzers.sh BUILD_DIR SECONDS [AT_A_TIME] [TARGET...]
# Seeds come from the shared corpus (skipped, saying so, when it is absent),
# the project's own generators and encoders, and regressions/<target>/.
# The growing corpus, the logs and any crash inputs stay under
# BUILD_DIR/fuzz/. Fails when any target finds a crash, leak, timeout or OOM.
# FUZZ_FLAGS adds libFuzzer flags (e.g. "-fork=2") to every run.
set -u

if [ $# -lt 2 ]; then
    echo "usage: $0 BUILD_DIR SECONDS [AT_A_TIME] [TARGET...]" >&2
    exit 2
fi
build=$(cd "$1" && pwd) || exit 2
seconds=$2
at_a_time=${3:-2}
shift 2
[ $# -gt 0 ] && shift
targets=${*:-"ahx ym mp3 ogg mod"}
here=$(cd "$(dirname "$0")" && pwd)
# The corpus folder the build was configured with, unless the environment names one.
corpus=${SONAVEL_CORPUS_DIR:-$(sed -n 's/^SONAVEL_CORPUS_DIR:PATH=//p' "$build/CMakeCache.txt" 2>/dev/null)}
work=$build/fuzz
bin=$build/tests/fuzz

# The longest input each target tries: above the largest real file of its kind
# (AHX, Ogg), or a cut that keeps each execution fast (YM, MP3, modules).
max_len() {
    case $1 in
        ahx) echo 70000 ;;
        ym) echo 262144 ;;
        mp3) echo 32768 ;;
        ogg) echo 32768 ;;
        mod) echo 262144 ;;
    esac
}

corpus_folders() {
    case $1 in
        ahx) echo ahx ;;
        ym) echo ym ;;
        mp3) echo mp3 ;;
        ogg) echo ogg ;;
        mod) echo "modules modules-broken" ;;
    esac
}

# Short fixtures made here, so that seeding works without the corpus too.
generate_seeds() {
    target=$1
    seeds=$2
    tmp=$work/tmp
    mkdir -p "$tmp"
    case $target in
        ahx)
            "$build/tools/ahx/ahx_demo_song" "$seeds/generated-demo.ahx" ;;
        ym)
            set --
            for folder in $(corpus_folders ym); do
                [ -d "$corpus/$folder" ] && for f in "$corpus/$folder"/*; do set -- "$@" "$f"; done
            done
            "$bin/fuzz_ym_seeds" "$seeds" "$@" >/dev/null ;;
        mp3)
            sox -q -n -r 44100 -c 2 -b 16 -e signed "$tmp/tone.wav" synth 0.3 sine 440 &&
                lame --quiet -b 128 "$tmp/tone.wav" "$seeds/generated-cbr.mp3" &&
                lame --quiet -V 2 -m m --resample 22.05 "$tmp/tone.wav" "$seeds/generated-vbr-mono.mp3" &&
                lame --quiet -b 64 --tt Title --ta Artist --add-id3v2 "$tmp/tone.wav" \
                    "$seeds/generated-tagged.mp3" ;;
        ogg)
            sox -q -n -r 44100 -c 2 -b 16 -e signed "$tmp/tone.wav" synth 0.3 sine 440 &&
                sox -q -n -r 8000 -c 1 -b 16 -e signed "$tmp/mono.wav" synth 0.2 sine 300 &&
                oggenc -Q --serial 1 -q 0 -o "$seeds/generated-stereo.ogg" "$tmp/tone.wav" &&
                oggenc -Q --serial 2 -o "$seeds/generated-mono-8k.ogg" "$tmp/mono.wav" &&
                cat "$seeds/generated-stereo.ogg" "$seeds/generated-mono-8k.ogg" \
                    >"$seeds/generated-chained.ogg" ;;
        mod)
            "$build/tools/mod/sonavel_modgen" demo "$seeds/generated-demo.mod" &&
                "$build/tools/mod/sonavel_modgen" fixture "$seeds/generated-fixture.mod" ;;
    esac || echo "fuzz: $target: some generated seeds could not be made" >&2
}

prepare() {
    target=$1
    seeds=$work/seeds/$target
    rm -rf "$seeds" "$work/artifacts/$target"
    mkdir -p "$seeds" "$work/corpus/$target" "$work/artifacts/$target" "$work/logs"
    if [ -n "$corpus" ] && [ -d "$corpus" ]; then
        for folder in $(corpus_folders "$target"); do
            [ -d "$corpus/$folder" ] || continue
            for f in "$corpus/$folder"/*; do
                [ -f "$f" ] && head -c "$(max_len "$target")" "$f" >"$seeds/corpus-$(basename "$f")"
            done
        done
    else
        echo "fuzz: $target: no corpus at $corpus, seeding from generated files only"
    fi
    generate_seeds "$target" "$seeds"
}

run_one() {
    target=$1
    log=$work/logs/$target.log
    # shellcheck disable=SC2086
    ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} \
    UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
    LSAN_OPTIONS=suppressions=$here/lsan.supp \
        "$bin/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len="$(max_len "$target")" -dict="$here/dicts/$target.dict" \
        -artifact_prefix="$work/artifacts/$target/" -print_final_stats=1 ${FUZZ_FLAGS:-} \
        "$work/corpus/$target" "$work/seeds/$target" "$here/regressions/$target" >"$log" 2>&1
    echo $? >"$work/logs/$target.status"
}

for target in $targets; do
    if [ ! -x "$bin/fuzz_$target" ]; then
        echo "fuzz: $bin/fuzz_$target is missing (configure with -DSONAVEL_FUZZ=ON)" >&2
        exit 2
    fi
    prepare "$target"
done

echo "fuzz: running $targets for ${seconds}s each, $at_a_time at a time"
running=0
for target in $targets; do
    run_one "$target" &
    running=$((running + 1))
    if [ "$running" -ge "$at_a_time" ]; then
        wait
        running=0
    fi
done
wait

failed=0
for target in $targets; do
    status=$(cat "$work/logs/$target.status" 2>/dev/null || echo 1)
    stats=$(grep -E '^#[0-9]+.*(DONE|pulse|NEW|REDUCE)' "$work/logs/$target.log" | tail -1)
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/logs/$target.log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/logs/$target.log")
    size=$(ls "$work/corpus/$target" | wc -l)
    if [ "$status" = 0 ]; then
        echo "fuzz: $target: clean, ${runs:-?} runs, ${rate:-?} exec/s, corpus $size files; $stats"
    else
        failed=1
        echo "fuzz: $target: FAILED (status $status), see $work/logs/$target.log"
        grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error|.*Test unit written)' \
            "$work/logs/$target.log" | head -5
        ls "$work/artifacts/$target"
    fi
done
exit $failed
