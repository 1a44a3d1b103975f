#!/bin/sh
# `make install` into a staging folder: the files in place, and the installed
# program's --version, info and default folder.
# Usage: install_test.sh BUILD_DIR VERSION WORK_DIR
set -eu
build=$1
version=$2
work=$3
. "$(dirname "$0")/dist_test_lib.sh"
fresh_folder "$work"
DESTDIR="$work/stage" cmake --install "$build" --prefix /usr/local > "$work/install.log"
prefix="$work/stage/usr/local"
program="$prefix/bin/sonavel"
demo="$prefix/share/sonavel/demo/PSP/MUSIC"
for file in bin/sonavel share/man/man1/sonavel.1.gz share/applications/sonavel.desktop \
    share/doc/sonavel/copyright share/doc/sonavel/changelog.gz \
    share/icons/hicolor/scalable/apps/sonavel.svg; do
    [ -f "$prefix/$file" ] || fail "$file was not installed"
done
[ -x "$program" ] || fail "the installed program is not executable"
tracks=$(ls "$demo" | wc -l)
[ "$tracks" -ge 5 ] || fail "the installed demo folder holds $tracks tracks"
if command -v desktop-file-validate > /dev/null; then
    desktop-file-validate "$prefix/share/applications/sonavel.desktop" ||
        fail "the desktop entry does not validate"
fi

# --version: the version first, then each library built in.
"$program" --version > "$work/version.txt" || fail "--version exited with $?"
[ "$(head -n 1 "$work/version.txt")" = "sonavel $version" ] ||
    fail "--version begins '$(head -n 1 "$work/version.txt")', not 'sonavel $version'"
for library in libmad Tremor libmikmod liblhasa libspeexdsp zlib; do
    grep -q "^$library.* [0-9]" "$work/version.txt" || fail "--version does not name $library"
done
"$program" --help | grep -q -- --version || fail "--help does not mention --version"

# info on every demo track, from the installed program.
for track in "$demo"/*; do
    "$program" info "$track" > "$work/info.txt" 2>&1 || fail "info '$track' exited with $?"
    [ -s "$work/info.txt" ] || fail "info '$track' printed nothing"
done
grep -q "Module Type : Protracker" "$work/info.txt" 2> /dev/null ||
    "$program" info "$demo/Sonavel - tracker.mod" | grep -q "Module Type : Protracker" ||
    fail "info of the demo module does not show its type"

# The default folder: the installed demo without a music folder, the user's
# music folder once there is one, the XDG one before ~/Music.
list_screen() {  # HOME, then the expected line
    printf '5 screen %s/list.txt\n6 quit\n' "$work" > "$work/list.script"
    env -u XDG_MUSIC_DIR -u XDG_CONFIG_HOME HOME="$1" "$program" --ui headless --clock virtual \
        --audio null --script "$work/list.script" || fail "the installed player exited with $?"
    grep -q -- "$2" "$work/list.txt" || {
        cat "$work/list.txt" >&2
        fail "HOME=$1: the list shows no '$2'"
    }
    grep -q "Sonavel v$version by" "$work/list.txt" || fail "the title line does not say v$version"
}
home="$work/home"
mkdir -p "$home"
list_screen "$home" "00 - Sonavel - Sunny Loop.ahx"
env -u XDG_MUSIC_DIR HOME="$home" "$program" --help | grep -q "plays $prefix/share/sonavel/demo" ||
    fail "--help does not name the installed demo folder"
# An empty ~/Music (as a desktop makes for every new user) gives the demo,
# and the player says why, from a clean environment as the menu starts it.
mkdir -p "$home/Music/empty-album"
echo "not music" > "$home/Music/notes.txt"
printf '5 screen %s/empty.txt\n6 quit\n' "$work" > "$work/empty.script"
env -i HOME="$home" PATH="$PATH" "$program" --ui headless --clock virtual --audio null \
    --script "$work/empty.script" 2> "$work/empty.err" || fail "the player exited with $?"
grep -q -- "00 - Sonavel - Sunny Loop.ahx" "$work/empty.txt" ||
    fail "an empty ~/Music does not give the demo list"
grep -q "your music folder $home/Music holds nothing playable, so the demo folder plays; choose another folder with --music DIR" \
    "$work/empty.err" || { cat "$work/empty.err" >&2; fail "the player does not say ~/Music was empty"; }
env -u XDG_MUSIC_DIR HOME="$home" "$program" --help | grep -q "$home/Music holds nothing playable" ||
    fail "--help does not say why the demo plays"
# A file named on the command line plays at once, from a clean environment.
printf '60 screen %s/named.txt\n61 quit\n' "$work" > "$work/named.script"
env -i HOME="$home" PATH="$PATH" "$program" --ui headless --clock virtual --audio null \
    --script "$work/named.script" "$demo/Sonavel - tracker.mod" || fail "the player exited with $?"
grep -q "loading media File : Sonavel - tracker.mod" "$work/named.txt" ||
    { cat "$work/named.txt" >&2; fail "a file named on the command line does not play"; }
grep -q "^Exec=sonavel --ui window %F$" "$prefix/share/applications/sonavel.desktop" ||
    fail "the desktop entry does not take the files it is given"
grep -q "^MimeType=.*audio/mpeg;.*audio/x-mod;" "$prefix/share/applications/sonavel.desktop" ||
    fail "the desktop entry names no MIME types"
mkdir -p "$home/Music/album"
cp "$demo/Sonavel - tracker.mod" "$home/Music/album/mine.mod"
list_screen "$home" "00 - mine.mod"
env -u XDG_MUSIC_DIR HOME="$home" "$program" --help | grep -q "plays $home/Music" ||
    fail "--help does not name ~/Music"
mkdir -p "$home/.config" "$home/Tunes"
cp "$demo/sonavel-chip-demo.ym" "$home/Tunes/theirs.ym"
echo 'XDG_MUSIC_DIR="$HOME/Tunes"' > "$home/.config/user-dirs.dirs"
list_screen "$home" "00 - theirs.ym"
echo "install: $tracks demo tracks, --version, info and the default folder checked"
