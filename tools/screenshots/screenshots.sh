#!/bin/sh
# Writes the README's pictures: the list screen with the cursor on the demo's
# tracker module, and the player screen four seconds into it. The player runs
# headless on the virtual clock, so the pictures come out the same every time.
# Usage: screenshots.sh PROGRAM OUT_DIR [MS0_DIR]
set -e
program=$1
out=$2
ms0=${3:-demo/ms0}
if [ -z "$program" ] || [ -z "$out" ]; then
    echo "usage: $0 PROGRAM OUT_DIR [MS0_DIR]" >&2
    exit 2
fi
mkdir -p "$out"
out=$(cd "$out" && pwd)
script=$(mktemp)
trap 'rm -f "$script"' EXIT
# Vblanks run at 59.94 a second; each press is let go two vblanks later.
cat > "$script" <<SCRIPT
20 press DOWN
22 release DOWN
24 press DOWN
26 release DOWN
28 press DOWN
30 release DOWN
40 screen $out/list.png
50 press CROSS
52 release CROSS
290 screen $out/player.png
291 quit
SCRIPT
"$program" --ms0 "$ms0" --ui headless --clock virtual --audio null --script "$script"
echo "screenshots: wrote $out/list.png and $out/player.png"
