#!/bin/sh
# The Debian package: built with CPack, its files and its dependencies.
# Usage: deb_test.sh BUILD_DIR VERSION WORK_DIR
set -eu
build=$1
version=$2
work=$3
. "$(dirname "$0")/dist_test_lib.sh"
fresh_folder "$work"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" -D CPACK_OUTPUT_FILE_PREFIX="$work" > "$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log" >&2
    fail "cpack failed"
}
deb=$(ls "$work"/sonavel_"$version"_*.deb 2> /dev/null | head -n 1)
[ -n "$deb" ] || fail "no sonavel_${version}_*.deb was made"
echo "package: $deb"
dpkg-deb -c "$deb" | tee "$work/contents.txt"
for file in ./usr/bin/sonavel ./usr/share/man/man1/sonavel.1.gz \
    ./usr/share/doc/sonavel/copyright ./usr/share/doc/sonavel/changelog.gz \
    ./usr/share/applications/sonavel.desktop ./usr/share/icons/hicolor/scalable/apps/sonavel.svg \
    "./usr/share/sonavel/demo/PSP/MUSIC/Sonavel - tracker.mod"; do
    grep -q -F " $file" "$work/contents.txt" || fail "the package lacks $file"
done
grep -q -F "./usr/local" "$work/contents.txt" && fail "the package installs below /usr/local"
[ "$(dpkg-deb -f "$deb" Package)" = sonavel ] || fail "the package is not named sonavel"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package version is not $version"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for library in libmad0 libvorbisidec1 libmikmod3 liblhasa0 libspeexdsp1 libsdl2-2.0-0 zlib1g libc6; do
    echo "$depends" | grep -q "\\b$library\\b" || fail "the package does not depend on $library"
done
case "$(dpkg-deb -f "$deb" Maintainer)" in
    *localhost* | "") fail "the package's maintainer is a placeholder" ;;
esac
description=$(dpkg-deb -f "$deb" Description)
[ "$(echo "$description" | wc -l)" -ge 3 ] || fail "the package has no long description"
# The packaged program runs from where the package puts it.
dpkg-deb -x "$deb" "$work/root"
"$work/root/usr/bin/sonavel" --version | head -n 1 | grep -q "^sonavel $version$" ||
    fail "the packaged program's --version is wrong"
zcat "$work/root/usr/share/doc/sonavel/changelog.gz" | head -n 1 | grep -q "^sonavel ($version) " ||
    fail "the changelog's newest entry is not for $version"
file "$work/root/usr/bin/sonavel" | grep -q "not stripped" && fail "the packaged program is not stripped"
# Debian's own checks of a package: no error may stand.
if command -v lintian > /dev/null; then
    lintian --fail-on error --tag-display-limit 0 "$deb" > "$work/lintian.txt" 2>&1 || {
        cat "$work/lintian.txt" >&2
        fail "lintian reports errors"
    }
    cat "$work/lintian.txt"
else
    echo "deb: lintian is not installed, its checks skipped (tools/bootstrap.sh package installs it)"
fi
echo "deb: contents, dependencies, the packaged --version and lintian checked"
