#!/bin/sh
# Installs the Debian packages that are missing, with sudo when not root.
#
#   tools/bootstrap.sh run      what building the player, its demo folder and
#                               running it need (make run, make build)
#   tools/bootstrap.sh package  that and the Debian package tools (make deb)
#   tools/bootstrap.sh test     all of that and the test tools as well (make
#                               test, sanitize, tsan, fuzz, sweep, soak,
#                               format, format-check)
#   tools/bootstrap.sh mips     all of that and the MIPS cross compiler and
#                               emulator (make mips, test-mips, mips-compare)
#   tools/bootstrap.sh psp      the run set and what the console build needs:
#                               the cross compiler, the C library's and the
#                               compiler's sources, qemu-user for the library
#                               check (make psp, psp-test, psp-check-libs)
#   tools/bootstrap.sh emulator the test set, Chromium and Node.js with npm
#                               (the PSP emulator runner: make test-psp)
#
# Without root and without sudo nothing is installed: one line names the
# packages to install, and the script fails.
set -e

# The libraries the shipped codecs are built over come from their list.
# (Shell built-ins alone: this runs before anything is installed.)
case "$0" in */*) script_dir=${0%/*} ;; *) script_dir=. ;; esac
CODEC_PACKAGES=""
while read -r name folders packages headers; do
    case "$name" in [a-z]*) ;; *) continue ;; esac
    [ "$packages" = "-" ] && continue
    saved_ifs=$IFS
    IFS=,
    for package in $packages; do CODEC_PACKAGES="$CODEC_PACKAGES $package"; done
    IFS=$saved_ifs
done <"$script_dir/../codecs/shipped_codecs.txt"
# The demo folder's MP3 and Ogg Vorbis tracks are encoded at build time, so
# lame and vorbis-tools belong to the build.
RUN_PACKAGES="build-essential cmake pkg-config libsdl2-dev libdbus-1-dev $CODEC_PACKAGES zlib1g-dev
console-data lame vorbis-tools"
# GoogleTest and benchmarks, the reference decoders and sound tools the tests
# compare against, valgrind, clang for the fuzzers, a virtual X server (and
# xprop, to read the titles back) for the window's tests and benchmark, a
# D-Bus daemon and client for the media controls' test, groff and man for
# the manual page's test,
# desktop-file-utils for the desktop entry's and clang-format for the
# formatting check.
TEST_PACKAGES="git libgtest-dev libbenchmark-dev mpg123 sox valgrind
clang libclang-rt-dev llvm xvfb x11-utils dbus-daemon dbus-bin groff-base man-db desktop-file-utils
clang-format"
# What `make deb` needs besides the build: dpkg-shlibdeps finds the package's
# dependencies, CPack picks the programs to examine with file, and the
# package test checks the result with lintian.
PACKAGE_PACKAGES="dpkg-dev file lintian"
# The cross compiler and emulator of the MIPS build (make mips, test-mips).
MIPS_PACKAGES="g++-mipsel-linux-gnu qemu-user"
# The console build: the cross compiler, python3 for the generated import
# stubs and the packing, the sources of the C library and the compiler's
# helpers, dpkg-dev for the library sources (apt-get source), rsvg-convert
# for the icon and qemu-user to run the library check.
PSP_PACKAGES="g++-mipsel-linux-gnu python3 newlib-source gcc-12-source dpkg-dev librsvg2-bin qemu-user"
# The PSP emulator runner drives Debian's Chromium from Node.js; its npm
# packages come from its lock file (tools/psp/install-emulator.sh). A Node.js
# from elsewhere that brings its own npm is taken as it is: Debian's npm
# package would not install beside it.
EMULATOR_PACKAGES="chromium"
command -v node >/dev/null 2>&1 || EMULATOR_PACKAGES="$EMULATOR_PACKAGES nodejs"
command -v npm >/dev/null 2>&1 || EMULATOR_PACKAGES="$EMULATOR_PACKAGES npm"

case "${1:-test}" in
    run) packages="$RUN_PACKAGES" ;;
    package) packages="$RUN_PACKAGES $PACKAGE_PACKAGES" ;;
    test) packages="$RUN_PACKAGES $PACKAGE_PACKAGES $TEST_PACKAGES" ;;
    mips) packages="$RUN_PACKAGES $PACKAGE_PACKAGES $TEST_PACKAGES $MIPS_PACKAGES" ;;
    psp) packages="$RUN_PACKAGES $PSP_PACKAGES" ;;
    emulator) packages="$RUN_PACKAGES $PACKAGE_PACKAGES $TEST_PACKAGES $EMULATOR_PACKAGES" ;;
    *)
        echo "usage: tools/bootstrap.sh run|package|test|mips|psp|emulator" >&2
        exit 2
        ;;
esac

missing=""
for package in $packages; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $package"
    fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    SUDO=""
elif command -v sudo >/dev/null 2>&1; then
    SUDO="sudo"
else
    echo "bootstrap: no root and no sudo here; as root, run: apt-get install$missing" >&2
    exit 1
fi

echo "bootstrap: installing$missing"
export DEBIAN_FRONTEND=noninteractive
# shellcheck disable=SC2086
if ! $SUDO apt-get install -y --no-install-recommends $missing; then
    $SUDO apt-get update
    $SUDO apt-get install -y --no-install-recommends $missing
fi
