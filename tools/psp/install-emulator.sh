#!/bin/sh
# Installs the emulator runner's npm packages, exactly as the lock file pins
# them, into DIR/node_modules (the runner's --modules DIR). Optional packages
# (the front end's other consoles' cores) are left out, and puppeteer never
# downloads a browser: the runner drives Debian's chromium. A folder already
# installed from the same lock file is kept.
#
# Usage: install-emulator.sh DIR
set -e
dir=$1
[ -n "$dir" ] || { echo "usage: $0 DIR" >&2; exit 2; }
here=$(cd "$(dirname "$0")/emulator" && pwd)
for tool in node npm; do
    command -v "$tool" >/dev/null 2>&1 || { echo "install-emulator: no $tool (tools/bootstrap.sh emulator installs it)" >&2; exit 1; }
done
mkdir -p "$dir"
stamp="$dir/node_modules/.sonavel-lock"
lock_sum=$(cat "$here/package.json" "$here/package-lock.json" | sha256sum | cut -d' ' -f1)
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$lock_sum" ]; then
    exit 0
fi
cp "$here/package.json" "$here/package-lock.json" "$dir/"
echo "install-emulator: npm ci in $dir"
(cd "$dir" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --omit=optional --no-audit --no-fund --loglevel=error)
echo "$lock_sum" > "$stamp"
