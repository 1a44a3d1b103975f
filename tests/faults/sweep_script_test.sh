#!/bin/bash
# The sweep script's own test: a stand-in for `sonavel render` acts out every
# outcome (by the file's name), and the report and exit status must say so.
set -u
sweep="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
expect() {  # expect WHAT GREP-PATTERN FILE
    if ! grep -qF -- "$2" "$3"; then
        echo "FAIL: $1: no '$2' in $3:"
        cat "$3"
        failures=$((failures + 1))
    fi
}

cat >"$work/render" <<'FAKE'
#!/bin/bash
case "$(basename "$2")" in
    end.ahx) echo "playing: song"; echo "sonavel: 9 blocks rendered, track ended" >&2 ;;
    long.ahx) echo "sonavel: 7752 blocks rendered" >&2 ;;
    refuse.mp3) printf '_mm_errno 1\nModule format not recognized\n\n'
                echo "sonavel: cannot load $2" >&2; exit 1 ;;
    asan.mp3) echo "==7==ERROR: AddressSanitizer: heap-buffer-overflow" >&2; exit 86 ;;
    ubsan.mp3) echo "a.cpp:1:2: runtime error: shift exponent 40" >&2; exit 1 ;;
    segv.mp3) kill -SEGV $$ ;;
    hang.mp3) sleep 30 ;;
    *) echo "unexpected file $2" >&2; exit 3 ;;
esac
FAKE
chmod +x "$work/render"

# Only the music folders are swept: not the README, the traces or the reference.
mkdir -p "$work/corpus/ahx" "$work/corpus/mp3" "$work/corpus/ahx-traces" "$work/build"
touch "$work/corpus/ahx/end.ahx" "$work/corpus/ahx/long.ahx" "$work/corpus/README.md" \
    "$work/corpus/ahx-traces/trace.txt" "$work/corpus/ahx-reference.txt"
touch "$work/corpus/mp3/refuse.mp3"
SWEEP_PROGRAM="$work/render" "$sweep" "$work/corpus" "$work/build" >"$work/good.txt" 2>&1
status=$?
[ "$status" -eq 0 ] || { echo "FAIL: clean sweep exited $status"; failures=$((failures + 1)); }
report="$work/build/sweep-report.md"
expect "to end" "| ahx/end.ahx | ahx | played to end |" "$report"
expect "bounded" "| ahx/long.ahx | ahx | played 3 min |" "$report"
expect "refusal" '| mp3/refuse.mp3 | mp3 | refused: "Module format not recognized" |' "$report"
expect "counts" "files: 3; played to end: 1; played 3 min: 1; refused: 1; FAILED: 0" "$report"
if grep -q "trace.txt\|README\|reference" "$report"; then
    echo "FAIL: swept a file outside the music folders"
    failures=$((failures + 1))
fi

touch "$work/corpus/mp3/asan.mp3" "$work/corpus/mp3/ubsan.mp3" "$work/corpus/mp3/segv.mp3" \
    "$work/corpus/mp3/hang.mp3"
SWEEP_PROGRAM="$work/render" SWEEP_TIMEOUT=2 "$sweep" "$work/corpus" "$work/build" \
    >"$work/bad.txt" 2>&1
status=$?
[ "$status" -ne 0 ] || { echo "FAIL: a sweep with crashes exited 0"; failures=$((failures + 1)); }
expect "asan" "| mp3/asan.mp3 | mp3 | FAILED (sanitizer report): \"==7==ERROR: AddressSanitizer" \
    "$report"
expect "ubsan" "| mp3/ubsan.mp3 | mp3 | FAILED (sanitizer report)" "$report"
expect "signal" "| mp3/segv.mp3 | mp3 | FAILED (signal 11) |" "$report"
expect "timeout" "| mp3/hang.mp3 | mp3 | FAILED (timeout after 2 s) |" "$report"
expect "counts" "FAILED: 4" "$report"
expect "summary" "sweep: 4 file(s) FAILED" "$work/bad.txt"

SWEEP_PROGRAM="$work/render" "$sweep" "$work/absent" "$work/build" >"$work/absent.txt" 2>&1
status=$?
[ "$status" -eq 0 ] || { echo "FAIL: no corpus exited $status"; failures=$((failures + 1)); }
expect "absent" "no corpus at $work/absent; nothing to do" "$work/absent.txt"

[ "$failures" -eq 0 ] && echo "sweep script: every outcome reported"
exit $((failures > 0))
