#!/bin/sh
# The screenshot script writes two PNG pictures of the 480x272 screen.
# Usage: screenshots_test.sh SCRIPT PROGRAM MS0_DIR WORK_DIR
set -eu
rm -rf "$4"
sh "$1" "$2" "$4" "$3"
for picture in list player; do
    file="$4/$picture.png"
    [ -s "$file" ] || { echo "FAIL: no $file" >&2; exit 1; }
    # The signature, then IHDR's width and height.
    header=$(od -A n -t x1 -N 24 "$file" | tr -d ' \n')
    [ "$header" = "89504e470d0a1a0a0000000d49484452000001e000000110" ] ||
        { echo "FAIL: $file is not a 480x272 PNG ($header)" >&2; exit 1; }
done
echo "screenshots: list.png and player.png made"
