#!/bin/sh
# host_layers.sh passes the host's own folders, and fails a made-up tree with
# each way of breaking the layers: a cycle, an include beside its layer, a
# folder without a layer.
#   host_layers_test.sh PATH/TO/host_layers.sh HOST_DIR
set -u
check="$1"
host="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

out=$(sh "$check" "$host") || fail "the host's folders break a layer: $out"
echo "$out"

# tree NAME FILE:INCLUDE... : a host folder whose files each include one header.
tree() {
    name="$1"
    shift
    for pair in "$@"; do
        mkdir -p "$work/$name/$(dirname "${pair%%:*}")"
        echo "#include \"${pair#*:}\"" >>"$work/$name/${pair%%:*}"
    done
}
expect_broken() {  # expect_broken NAME MESSAGE
    if out=$(sh "$check" "$work/$1"); then
        fail "$1 passes"
    else
        echo "$out" | grep -q "$2" || fail "$1 does not say '$2': $out"
    fi
}

tree layered run/a.cpp:host/services/x.h sound/b.cpp:host/services/y.h services/x.h:host/services/y.h
sh "$check" "$work/layered" >/dev/null || fail "a layered tree fails"
tree cycle services/a.cpp:host/run/b.h run/b.cpp:host/services/a.h
expect_broken cycle "host/services/a.cpp includes from host/run/"
tree beside sound/a.cpp:host/frontends/b.h
expect_broken beside "host/sound/a.cpp includes from host/frontends/"
tree unknown extra/a.cpp:host/services/b.h
expect_broken unknown "host/extra/ has no layer"

[ "$failures" -eq 0 ] && echo "all layer checks passed"
[ "$failures" -eq 0 ]
