#!/bin/bash
# Archiving speed of nimbrastash beside tar on one tree, in three pairs:
#   1. build:   nimbrastash -ar tree -b a.bin       against  tar cf t.tar tree
#   2. run:     an archive of -ar tree -c /bin/true,
#               run in an empty directory           against  tar xf t.tar && rm -rf tree
#   3. extract: nimbrastash -b ../a.bin -s          against  tar xf ../t.tar
# Each command runs once untimed, then 5 times, the two in turn; the medians
# and their ratio are printed. Not run by CTest.
# The default tree is a copy of /usr/include (links followed) plus the build's
# static libraries as a few large files.
# usage: cloud/stash/tools/bench_stash.sh [--check] [TREE]
#   --check  exit 1 when a ratio is above 1.2
#   BUILD_DIR (environment) the build tree, default build
set -euo pipefail

check=0
if [ "${1:-}" = "--check" ]; then
    check=1
    shift
fi
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=${BUILD_DIR:-$root/build}
stash=$build/bin/nimbrastash
runs=5
limit=1.2
[ -x "$stash" ] || { echo "bench_stash: $stash is not built" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ $# -gt 0 ]; then
    cp -rL "$1" "$work/tree"
else
    cp -rL /usr/include "$work/tree" 2>/dev/null || true
    mkdir -p "$work/tree/static"
    cp "$build"/static/*.a "$work/tree/static/"
fi
files=$(find "$work/tree" -type f | wc -l)
bytes=$(du -sb "$work/tree" | cut -f1)
echo "tree: $files files, $((bytes / 1000000)) MB"
mkdir "$work/x"

# seconds COMMAND...: wall time of one run, in seconds.
seconds() {
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f\n", b - a }'
}

median() {
    sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# The commands of each pair; reset_* runs untimed before each of them.
build_stash() { cd "$work" && "$stash" -ar tree -b a.bin; }
build_tar() { cd "$work" && tar cf t.tar tree; }
reset_build_stash() { rm -f "$work/a.bin"; }
reset_build_tar() { rm -f "$work/t.tar"; }
run_stash() { cd "$work/x" && ../r.bin; }
run_tar() { cd "$work/x" && tar xf ../t.tar && rm -rf tree; }
reset_run_stash() { :; }
reset_run_tar() { :; }
extract_stash() { cd "$work/x" && "$stash" -b ../a.bin -s; }
extract_tar() { cd "$work/x" && tar xf ../t.tar; }
reset_extract_stash() { rm -rf "$work/x" && mkdir "$work/x"; }
reset_extract_tar() { reset_extract_stash; }

failed=0
# pair NAME: prints the medians and the ratio of NAME's two commands.
pair() {
    local name=$1 a=() b=() i
    "reset_${name}_stash"
    ("${name}_stash" >/dev/null)
    "reset_${name}_tar"
    ("${name}_tar" >/dev/null)
    for i in $(seq "$runs"); do
        "reset_${name}_stash"
        a+=("$(seconds "${name}_stash")")
        "reset_${name}_tar"
        b+=("$(seconds "${name}_tar")")
    done
    local ma mb
    ma=$(printf '%s\n' "${a[@]}" | median)
    mb=$(printf '%s\n' "${b[@]}" | median)
    awk -v n="$name" -v a="$ma" -v b="$mb" -v l="$limit" \
        'BEGIN { r = a / b; note = (r > l) ? "  (above " l ")" : ""; printf "%-8s nimbrastash %7.3f s   tar %7.3f s   ratio %.2f%s\n", n, a, b, r, note }'
    if awk -v a="$ma" -v b="$mb" -v l="$limit" 'BEGIN { exit !(a / b > l) }'; then
        failed=1
    fi
}

pair build
(cd "$work" && "$stash" -ar tree -c /bin/true -b r.bin && tar cf t.tar tree)
stub=$(stat -c %s "$stash")
echo "archive data and table: $(($(stat -c %s "$work/a.bin") - stub)) bytes; tar: $(stat -c %s "$work/t.tar") bytes"
pair run
pair extract

if [ "$check" -eq 1 ] && [ "$failed" -ne 0 ]; then
    exit 1
fi
exit 0
