# Sourced by the dist tests: how they fail, and their work folder made empty.
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# fresh_folder DIR: DIR exists and is empty.
fresh_folder() {
    rm -rf "$1"
    mkdir -p "$1"
}
