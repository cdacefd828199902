#!/bin/bash
# Archiving speed of nimbrastash beside tar on one tree, in three pairs:
#   1. build:   nimbrastash -ar tree -b a.bin       against  tar cf t.tar tree
#   2. run:     an archive of -ar tree -c /bin/true,
#               run in an empty directory           against  tar xf t.tar && rm -rf tree
#   3. extract: nimbrastash -b ../a.bin -s          against  tar xf ../t.tar
# Whole processes in turn after a warm-up each; the medians, their ratio and
# whether both sides left the same files. Not run by CTest.
# The default tree is a copy of /usr/include (links followed) plus the build's
# static libraries as a few large files.
# usage: cloud/stash/tools/bench_stash.sh [--check] [TREE]
#   --check  exit 1 when nimbrastash takes more than 1.2 times tar's time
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
limit=1.2
[ -x "$stash" ] || { echo "bench_stash: $stash is not built" >&2; exit 1; }
# shellcheck source=scripts/bench-lib.sh
. "$root/scripts/bench-lib.sh"
bench_workdir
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
mkdir "$work/a" "$work/b"

# The commands of each pair, in subshells of their own (they change
# directory); reset_NAME runs untimed before each, for the side about to run
# ($bench_side: a for nimbrastash, b for tar), which works in $work/a or $work/b.
build_stash() ( cd "$work" && "$stash" -ar tree -b a.bin )
build_tar() ( cd "$work" && tar cf t.tar tree )
reset_build() { if [ "$bench_side" = a ]; then rm -f "$work/a.bin"; else rm -f "$work/t.tar"; fi; }
run_stash() ( cd "$work/a" && ../r.bin )
run_tar() ( cd "$work/b" && tar xf ../t.tar && rm -rf tree )
reset_run() { :; }
extract_stash() ( cd "$work/a" && "$stash" -b ../a.bin -s )
extract_tar() ( cd "$work/b" && tar xf ../t.tar )
reset_extract() { rm -rf "${work:?}/$bench_side" && mkdir "$work/$bench_side"; }

failed=0
# pair NAME: one row of NAME's two commands.
pair() {
    local name=$1
    BENCH_RESET="reset_$name" bench_pair "${name}_stash" "${name}_tar"
    if [ "$name" = build ]; then
        # What was built, unpacked.
        rm -rf "$work/a" "$work/b" && mkdir "$work/a" "$work/b"
        extract_stash >/dev/null && extract_tar
    fi
    bench_row "nimbrastash $name / tar" "$files files" 0 "$ours" "$theirs" "$(bench_same_tree "$work/a" "$work/b")"
    if awk -v a="$ours" -v b="$theirs" -v l="$limit" 'BEGIN { exit !(a / b > l) }'; then
        failed=1
    fi
}

pair build
(cd "$work" && "$stash" -ar tree -c /bin/true -b r.bin && tar cf t.tar tree)
stub=$(stat -c %s "$stash")
echo "archive data and table: $(($(stat -c %s "$work/a.bin") - stub)) bytes; tar: $(stat -c %s "$work/t.tar") bytes"
rm -rf "$work/a" "$work/b" && mkdir "$work/a" "$work/b"
pair run
pair extract

if [ "$check" -eq 1 ] && [ "$failed" -ne 0 ]; then
    exit 1
fi
bench_status
