#!/usr/bin/env bash
# Times buildprobe's search for a version block next to grep -F looking for
# the block's marker, whole processes in turn, on a BENCH_MIB (256) MiB file
# of random bytes without a version block, then with one appended at its
# end; both must agree on whether the file holds one.
#   bench.sh FILE [BUILD_DIR]   (FILE: where the test file is written; removed afterwards)
set -euo pipefail

[ $# -ge 1 ] || { echo "usage: $0 FILE [BUILD_DIR]" >&2; exit 2; }
file=$1
build="${2:-build}"
probe="$build/bin/buildprobe"
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=scripts/bench-lib.sh
. "$here/../../scripts/bench-lib.sh"
bench_workdir
bench_at_exit 'rm -f "$file"'

size=$((bench_mib * 1048576))
bench_random "$file" "$size"
# The marker is composed here so that this script does not hold one.
marker=$(printf '%s%s' '@@==Vers' 'ion==@1@')

probe_run() { "$probe" -q -p MODULE "$file" >"$work/ours" || true; }
grep_run() { grep -c -a -F "$marker" "$file" >"$work/theirs" || true; }

run() {  # LABEL
    bench_pair probe_run grep_run
    local found_ours=no found_theirs=no
    [ -s "$work/ours" ] && found_ours=yes
    [ "$(cat "$work/theirs")" != 0 ] && found_theirs=yes
    bench_row "buildprobe, $1 / grep -F" "$(bench_input_label "$size")" "$size" "$ours" "$theirs" \
        "$([ "$found_ours" = "$found_theirs" ] && echo yes || echo no)" "found: $found_ours"
}
run "no block"
printf '%sMODULE=bench\0PRODUCTION=1\0\0' "$marker" >>"$file"
run "block at end"
bench_status
