#!/bin/bash
# The comparison script's own test: stand-ins for both builds' programs act out
# each kind of difference (by the file's name), and the script must name
# exactly the files that differ, let a close MP3 or Ogg pass on its SNR, and skip
# without a corpus.
set -u
compare="$1"
snr_tool="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

mkdir -p "$work/native/host" "$work/native/tools/mips" "$work/mips/host"
ln -s "$snr_tool" "$work/native/tools/mips/pcm_snr"
# Both programs: `render FILE --seconds 30 -o OUT`; SIDE is native or mips.
write_program() {
    cat >"$1" <<FAKE
#!/bin/bash
side=$2
FAKE
    cat >>"$1" <<'FAKE'
name=$(basename "$2")
out=$6
loud() { for _ in $(seq 1 "$1"); do printf '\x00\x40'; done; }
echo "playing: $name"
case "$name:$side" in
    bytes.ahx:mips) printf 'x' >"$out" ;;
    status.ym:mips) exit 1 ;;
    text.mod:mips) echo "one line more" ;;
    close.mp3:mips | close.ogg:mips) { loud 999; printf '\x01\x40'; } >"$out" ;;
    far.mp3:mips) { loud 500; head -c 1000 /dev/zero; } >"$out" ;;
    *.mp3:* | *.ogg:*) loud 1000 >"$out" ;;
    *) printf 'y' >"$out" ;;
esac
exit 0
FAKE
    chmod +x "$1"
}
write_program "$work/native/host/sonavel" native
write_program "$work/mips/host/sonavel" mips
printf '#!/bin/sh\nexec "$@"\n' >"$work/emulator"
chmod +x "$work/emulator"

corpus="$work/corpus"
mkdir -p "$corpus/ahx" "$corpus/ym" "$corpus/modules" "$corpus/mp3" "$corpus/ogg" "$corpus/ahx-traces"
touch "$corpus/ahx/same.ahx" "$corpus/ahx/bytes.ahx" "$corpus/ym/status.ym" \
    "$corpus/modules/text.mod" "$corpus/mp3/close.mp3" "$corpus/mp3/far.mp3" "$corpus/ogg/close.ogg" \
    "$corpus/ahx-traces/not-music.trace" "$corpus/README.md"

COMPARE_EMULATOR="$work/emulator" COMPARE_JOBS=2 \
    "$compare" "$corpus" "$work/native" "$work/mips" >"$work/out.txt" 2>&1
status=$?
[ "$status" -ne 0 ] || fail "differences passed"
for line in "ahx/bytes.ahx: sound differs" "ym/status.ym: exit status 0 on x86-64, 1 on MIPS" \
    "modules/text.mod: printed text differs" "mp3/far.mp3: sound differs, SNR" \
    "within bound, SNR dB: mp3/close.mp3 11" "within bound, SNR dB: ogg/close.ogg 11" \
    "7 files compared, 4 differ"; do
    grep -qF -- "$line" "$work/out.txt" || fail "no '$line'"
done
grep -q "same.ahx\|close.mp3: sound\|close.ogg: sound" "$work/out.txt" && fail "a file that agrees is listed"
grep -q "not-music\|README" "$work/out.txt" && fail "a file outside the music folders was compared"

"$compare" "$work/none" "$work/native" "$work/mips" >"$work/none.txt" 2>&1 ||
    fail "no corpus exited $?"
grep -q "skipped, no corpus" "$work/none.txt" || fail "no corpus was not said"

[ "$failures" -eq 0 ] || { cat "$work/out.txt"; exit 1; }
echo "mips compare script: all cases pass"
