#!/bin/bash
# tools/bootstrap.sh against stand-ins for dpkg-query, id, apt-get and sudo:
# the packages each set installs, and what a user without root and without
# sudo is told.
#   bootstrap_test.sh PATH/TO/bootstrap.sh
set -u
script="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

stub() {  # stub NAME BODY
    printf '#!/bin/sh\n%s\n' "$2" >"$work/$3/$1"
    chmod +x "$work/$3/$1"
}

# bin: the stand-ins without sudo; bin-sudo: the same with a sudo that runs
# its command and notes that it did.
for dir in bin bin-sudo; do
    mkdir "$work/$dir"
    ln -s "$(command -v grep)" "$work/$dir/grep"
    stub dpkg-query '[ -n "${INSTALLED:-}" ] && printf "install ok installed"' "$dir"
    stub id 'echo "$USER_ID"' "$dir"
    stub apt-get 'echo "apt-get $*" >>"$CALLS"' "$dir"
done
stub sudo 'echo "sudo" >>"$CALLS"; "$@"' bin-sudo

# run_bootstrap BIN USER_ID SET [INSTALLED]: sets status, output and calls.
run_bootstrap() {
    : >"$work/calls"
    output="$(env -i PATH="$work/$1" USER_ID="$2" CALLS="$work/calls" INSTALLED="${4:-}" \
        /bin/sh "$script" "$3" 2>&1)"
    status=$?
    calls="$(cat "$work/calls")"
}

run_bootstrap bin 0 run
[ "$status" -eq 0 ] || fail "root, run: status $status ($output)"
case "$calls" in "apt-get install -y --no-install-recommends "*) ;; *) fail "root, run: $calls" ;; esac
for package in cmake libsdl2-dev libmad0-dev lame vorbis-tools console-data; do
    case " $calls " in *" $package "*) ;; *) fail "run installs no $package" ;; esac
done
for package in clang llvm valgrind libgtest-dev sox mpg123 xvfb; do
    case " $calls " in *" $package "*) fail "run installs the test tool $package" ;; esac
done

run_bootstrap bin 0 test
for package in cmake lame clang llvm libclang-rt-dev valgrind libgtest-dev sox mpg123 xvfb clang-format; do
    case " $calls " in *" $package "*) ;; *) fail "test installs no $package" ;; esac
done

run_bootstrap bin 1000 run
[ "$status" -eq 1 ] || fail "no root, no sudo: status $status"
[ -z "$calls" ] || fail "no root, no sudo: apt-get ran: $calls"
[ "$(printf '%s\n' "$output" | wc -l)" -eq 1 ] || fail "no root, no sudo: not one line: $output"
for package in cmake libsdl2-dev lame; do
    case "$output " in *"apt-get install"*" $package "*) ;; *) fail "the line names no $package: $output" ;; esac
done

run_bootstrap bin-sudo 1000 run
case "$calls" in "sudo"*"apt-get install"*) ;; *) fail "with sudo: $calls" ;; esac

run_bootstrap bin 1000 test yes
[ "$status" -eq 0 ] && [ -z "$output" ] && [ -z "$calls" ] || fail "all installed: $status $output $calls"

[ "$failures" -eq 0 ] && echo "bootstrap: every case passed"
exit $((failures > 0))
