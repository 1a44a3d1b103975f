#!/bin/sh
# The manual page: formats without a warning, and names every option and
# command that the program's usage texts name.
# Usage: man_test.sh PAGE PROGRAM
set -eu
page=$1
program=$2
. "$(dirname "$0")/dist_test_lib.sh"
warnings=$(groff -man -t -ww -z "$page" 2>&1) || fail "groff failed: $warnings"
[ -z "$warnings" ] || fail "groff warns: $warnings"
if command -v man > /dev/null; then
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z \
        "$page" 2>&1 > /dev/null) || fail "man -l failed: $warnings"
    [ -z "$warnings" ] || fail "man -l warns: $warnings"
fi
# The options the usage texts name, as the page writes them (\- for each -).
usage=$( ("$program" --help; "$program" render 2>&1; "$program" info 2>&1) || true)
options=$(echo "$usage" | grep -o -E -- '(^|[[ ])--?[a-z][a-z0-9-]*' | sed 's/^[[ ]//' |
    sort -u)
[ -n "$options" ] || fail "no option found in the usage texts"
missing=""
for option in $options; do
    roff=$(echo "$option" | sed 's/-/\\\\-/g')
    grep -q -F -- "$(printf '%s' "$roff" | sed 's/\\\\/\\/g')" "$page" || missing="$missing $option"
done
[ -z "$missing" ] || fail "the manual page does not describe:$missing"
echo "man: no warnings; options described:" $options
