#!/bin/bash
# Renders every file of the test corpus through `sonavel render` in the
# sanitizer build, to its end or 3 minutes, with a time bound per file, and
# writes a table of the results to BUILD/sweep-report.md. Fails when any file
# crashed, hung or gave a sanitizer report.
#
#   tools/sweep/sweep.sh [CORPUS_DIR [BUILD_DIR]]
#
# Environment: SWEEP_JOBS (files at a time, default 2), SWEEP_TIMEOUT (seconds
# per file, default 120), SWEEP_SECONDS (longest render, default 180),
# SWEEP_PROGRAM (a program to run instead of BUILD/host/sonavel, which is then
# not built; the script's own test uses it).
set -u

repo="$(cd "$(dirname "$0")/../.." && pwd)"
corpus="${1:-$repo/../shared/corpus}"
build="${2:-$repo/build-sanitize}"
jobs="${SWEEP_JOBS:-2}"
per_file_timeout="${SWEEP_TIMEOUT:-120}"
seconds="${SWEEP_SECONDS:-180}"
folders="ahx ym modules modules-broken ogg mp3"
# How a render that reached the bound without ending is reported.
if [ $((seconds % 60)) -eq 0 ] 2>/dev/null; then
    bound_text="played $((seconds / 60)) min"
else
    bound_text="played $seconds s"
fi
program="${SWEEP_PROGRAM:-$build/host/sonavel}"
logs="$build/sweep"

elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }

# One file: renders it and prints "RESULT<tab>SECONDS<tab>DETAIL".
sweep_one() {
    local file="$1" log="$2"
    local start end status result detail
    start=$(date +%s.%N)
    # A sanitizer report must not pass for the render's own exit status 1.
    ASAN_OPTIONS="exitcode=86:detect_leaks=1:abort_on_error=0" LSAN_OPTIONS="exitcode=86" \
        UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
        timeout -k 5 "$per_file_timeout" "$program" render "$file" --until-end \
        --seconds "$seconds" >"$log.out" 2>"$log.err" </dev/null
    status=$?
    end=$(date +%s.%N)
    detail=""
    if grep -qE 'ERROR: (Address|Leak)Sanitizer|runtime error:|SUMMARY: [A-Za-z]+Sanitizer' \
        "$log.err"; then
        result="FAILED (sanitizer report)"
        detail=$(grep -m1 -E 'ERROR: [A-Za-z]+Sanitizer|runtime error:' "$log.err")
    elif [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
        result="FAILED (timeout after ${per_file_timeout} s)"
    elif [ "$status" -gt 128 ]; then
        result="FAILED (signal $((status - 128)))"
    elif [ "$status" -eq 0 ] && grep -q 'track ended' "$log.err"; then
        result="played to end"
    elif [ "$status" -eq 0 ]; then
        result="$bound_text"
    elif [ "$status" -eq 1 ] && grep -qE 'cannot load|no codec plays' "$log.err"; then
        # The codec's own words: the last line it printed.
        detail=$(grep -v '^[[:space:]]*$' "$log.out" | tail -n 1)
        [ -z "$detail" ] && detail=$(tail -n 1 "$log.err")
        result="refused"
    else
        result="FAILED (exit status $status)"
        detail=$(tail -n 1 "$log.err")
    fi
    printf '%s\t%s\t%s\n' "$result" "$(elapsed "$start" "$end")" "$detail"
}

if [ "${SWEEP_WORKER:-}" = 1 ]; then
    # Worker mode: "INDEX FILE" lines from xargs, one at a time.
    index="$3"
    file="$4"
    sweep_one "$file" "$logs/$index" >"$logs/$index.result"
    exit 0
fi

if [ ! -d "$corpus" ]; then
    echo "sweep: no corpus at $corpus; nothing to do"
    exit 0
fi
corpus="$(cd "$corpus" && pwd)"

if [ -z "${SWEEP_PROGRAM:-}" ]; then
    if [ ! -f "$build/CMakeCache.txt" ]; then
        cmake -S "$repo" -B "$build" -DSONAVEL_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo ||
            exit 1
    fi
    cmake --build "$build" --target sonavel -j "$jobs" || exit 1
fi

rm -rf "$logs"
mkdir -p "$logs"
files=()
for folder in $folders; do
    [ -d "$corpus/$folder" ] || continue
    while IFS= read -r -d '' file; do files+=("$file"); done \
        < <(find "$corpus/$folder" -type f -print0 | LC_ALL=C sort -z)
done
echo "sweep: ${#files[@]} files from $corpus, $jobs at a time, ${per_file_timeout} s bound each"

sweep_start=$(date +%s.%N)
for i in "${!files[@]}"; do printf '%s\0%s\0' "$i" "${files[$i]}"; done |
    SWEEP_WORKER=1 xargs -0 -n 2 -P "$jobs" "$0" "$corpus" "$build"
sweep_end=$(date +%s.%N)
total=$(elapsed "$sweep_start" "$sweep_end")

report="$build/sweep-report.md"
failed=0
refused=0
to_end=0
bounded=0
{
    echo "# Corpus sweep"
    echo
    echo "Every corpus file rendered by \`sonavel render FILE --until-end --seconds $seconds\`"
    echo "in the sanitizer build (ASan + UBSan), at most ${per_file_timeout} s each."
    echo
    echo "| File | Kind | Result | Render time (s) |"
    echo "|---|---|---|---|"
} >"$report"
timings=()
for i in "${!files[@]}"; do
    file="${files[$i]}"
    relative="${file#"$corpus"/}"
    kind="${relative%%/*}"
    IFS=$'\t' read -r result time detail <"$logs/$i.result"
    case "$result" in
        FAILED*) failed=$((failed + 1)) ;;
        refused) refused=$((refused + 1)) ;;
        "played to end") to_end=$((to_end + 1)) ;;
        *) bounded=$((bounded + 1)) ;;
    esac
    shown="$result"
    [ -n "$detail" ] && shown="$result: \"$detail\""
    shown="${shown//|/\\|}"
    printf '| %s | %s | %s | %.2f |\n' "${relative//|/\\|}" "$kind" "$shown" "$time" >>"$report"
    timings+=("$(printf '%.2f\t%s' "$time" "$relative")")
    case "$result" in FAILED*) echo "sweep: $relative: $shown (logs: $logs/$i.err)" ;; esac
done
slowest=$(printf '%s\n' "${timings[@]}" | sort -t $'\t' -k1,1 -rn | head -n 5)
{
    echo
    echo "## Summary"
    echo
    echo "- files: ${#files[@]}; played to end: $to_end; $bound_text: $bounded;" \
        "refused: $refused; FAILED: $failed"
    echo "- total time: $(printf '%.1f' "$total") s ($jobs at a time)"
    echo "- slowest:"
    printf '%s\n' "$slowest" | while IFS=$'\t' read -r time name; do
        echo "  - $name: $time s"
    done
} >>"$report"

sed -n '/^## Summary/,$p' "$report" | tail -n +3
echo "sweep: report in $report"
if [ "$failed" -gt 0 ]; then
    echo "sweep: $failed file(s) FAILED"
    exit 1
fi
exit 0
