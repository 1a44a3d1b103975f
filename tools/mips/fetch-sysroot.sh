#!/bin/sh
# Fills a sysroot with Debian's mipsel builds of the libraries the program
# links (headers, static archives, pkg-config files). The packages are
# downloaded and unpacked, never installed: the mipsel -dev packages cannot be
# installed beside the host's own.
#
# Usage: fetch-sysroot.sh SYSROOT [CACHE]
# SONAVEL_APT_LOCK names a lock file taken around the calls that change the
# machine's package state (several builds may share one machine).
set -e

sysroot=$1
cache=${2:-$sysroot.debs}
[ -n "$sysroot" ] || { echo "usage: $0 SYSROOT [CACHE]" >&2; exit 2; }

# The shipped codecs' libraries (from their list), zlib and GoogleTest.
case "$0" in */*) script_dir=${0%/*} ;; *) script_dir=. ;; esac
codec_packages=""
while read -r name folders packages headers; do
    case "$name" in [a-z]*) ;; *) continue ;; esac
    [ "$packages" = "-" ] && continue
    saved_ifs=$IFS
    IFS=,
    for package in $packages; do codec_packages="$codec_packages $package"; done
    IFS=$saved_ifs
done <"$script_dir/../../codecs/shipped_codecs.txt"
PACKAGES="$codec_packages zlib1g-dev libgtest-dev"

stamp="$sysroot/.packages"
# The packages, and how the archives are treated below.
wanted="$(echo $PACKAGES) (allocator: C and C++ libraries renamed)"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
    exit 0
fi

if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
lock=${SONAVEL_APT_LOCK:-/tmp/sonavel-apt.lock}
locked() { flock "$lock" $SUDO "$@"; }

if ! dpkg --print-foreign-architectures | grep -qx mipsel; then
    echo "sysroot: adding the mipsel architecture to apt"
    locked dpkg --add-architecture mipsel
    locked apt-get update
elif ! apt-cache show zlib1g-dev:mipsel >/dev/null 2>&1; then
    locked apt-get update
fi

mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
missing=""
for package in $PACKAGES; do
    ls "$cache/${package}_"*_mipsel.deb >/dev/null 2>&1 || missing="$missing $package:mipsel"
done
if [ -n "$missing" ]; then
    echo "sysroot: downloading$missing"
    # Lists kept from an earlier run may name versions the archive has
    # dropped since: then they are updated and the download tried again.
    # shellcheck disable=SC2086
    if ! (cd "$cache" && apt-get download $missing); then
        locked apt-get update
        (cd "$cache" && apt-get download $missing)
    fi
fi

rm -rf "$sysroot"
mkdir -p "$sysroot"
sysroot=$(cd "$sysroot" && pwd)
for deb in "$cache"/*_mipsel.deb; do
    dpkg -x "$deb" "$sysroot"
done
# The program wraps malloc, calloc, realloc and free at link time to account
# for every block a track takes, the codecs' libraries' included (in the x86-64
# build they are linked from their static archives too). The C and C++
# libraries' own blocks (stdio buffers, locale, the exception pool) are not
# the track's and are not counted in the x86-64 build, whose shared C library
# the wrap cannot reach: so that the figures agree, copies of both that the
# link finds first call the C library's own names for the same functions,
# which the wrap leaves alone (the allocator itself stays as it is).
libdir="$sysroot/usr/lib/mipsel-linux-gnu"
renames="--redefine-sym malloc=__libc_malloc --redefine-sym calloc=__libc_calloc
--redefine-sym realloc=__libc_realloc --redefine-sym free=__libc_free"
cp "$(mipsel-linux-gnu-g++ -print-file-name=libstdc++.a)" "$libdir/"
# shellcheck disable=SC2086
mipsel-linux-gnu-objcopy $renames "$libdir/libstdc++.a"
libc=$(mipsel-linux-gnu-gcc -print-file-name=libc.a)
members="$sysroot/libc-members"
rm -rf "$members"
mkdir -p "$members"
(cd "$members" && mipsel-linux-gnu-ar x "$libc")
for member in "$members"/*.o; do
    # shellcheck disable=SC2086
    [ "$(basename "$member")" = malloc.o ] || mipsel-linux-gnu-objcopy $renames "$member"
done
(cd "$members" && mipsel-linux-gnu-ar rcs "$libdir/libc.a" $(mipsel-linux-gnu-ar t "$libc"))
rm -rf "$members"
echo "$wanted" >"$stamp"
echo "sysroot: $sysroot ready"
