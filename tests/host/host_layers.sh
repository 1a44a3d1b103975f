#!/bin/sh
# The host's folders are layers: a file may include headers of its own folder
# and of the folders below it, never of one beside it or above it, so the
# folders can have no include cycle. Prints the include graph of the folders
# (each edge with its number of includes) and every include that breaks a
# layer; exits 1 on any.
#   host_layers.sh HOST_DIR
set -u
host="${1:?usage: host_layers.sh HOST_DIR}"

# A folder's layer: the services at the bottom; the sound back ends and the
# front ends beside each other over them; the run's machinery on top.
layer() {
    case "$1" in
        services) echo 0 ;;
        sound | frontends) echo 1 ;;
        run) echo 2 ;;
        *) echo none ;;
    esac
}

status=0
edges=$(mktemp)
trap 'rm -f "$edges"' EXIT
for folder_path in "$host"/*/; do
    folder=$(basename "$folder_path")
    own=$(layer "$folder")
    if [ "$own" = none ]; then
        echo "host/$folder/ has no layer: give it one in $0"
        status=1
        continue
    fi
    for file in "$folder_path"*; do
        [ -f "$file" ] || continue
        for target in $(sed -n 's|^#include "host/\([^/"]*\)/.*"|\1|p' "$file"); do
            [ "$target" = "$folder" ] && continue
            echo "$folder -> $target" >>"$edges"
            theirs=$(layer "$target")
            if [ "$theirs" = none ] || [ "$theirs" -ge "$own" ]; then
                echo "host/$folder/$(basename "$file") includes from host/$target/:" \
                    "only folders below host/$folder/ may be included"
                status=1
            fi
        done
    done
done
echo "include graph of the host's folders:"
sort "$edges" | uniq -c | awk '{print "  " $2 " " $3 " " $4 " (" $1 ")"}'
exit $status
