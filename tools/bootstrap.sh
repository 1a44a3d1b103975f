#!/bin/sh
# Installs the Debian packages the build, the tests and the demo need, when missing.
set -e

PACKAGES="build-essential cmake pkg-config git
libsdl2-dev libmad0-dev libvorbisidec-dev libmikmod-dev liblhasa-dev
libgtest-dev libbenchmark-dev console-data zlib1g-dev
lame vorbis-tools mpg123 sox valgrind
clang libclang-rt-dev llvm
dpkg-dev file groff-base man-db desktop-file-utils"

missing=""
for package in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $package"
    fi
done
[ -z "$missing" ] && exit 0

echo "bootstrap: installing$missing"
if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# shellcheck disable=SC2086
if ! $SUDO apt-get install -y --no-install-recommends $missing; then
    $SUDO apt-get update
    $SUDO apt-get install -y --no-install-recommends $missing
fi
