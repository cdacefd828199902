#!/bin/bash
# versionbench.sh [BUILD_DIR] [FILE]: times utprobe's search of FILE for a
# version block next to grep -F looking for the block's marker, whole
# processes in turn; both must agree on whether FILE holds one. FILE
# defaults to BENCH_MIB (256) MiB of random bytes with a block at the end.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/bench-lib.sh
. "$here/../../scripts/bench-lib.sh"
bench_workdir
# The marker is composed here so that this script does not hold one.
marker=$(printf '%s%s' '@@==Vers' 'ion==@1@')
bench_input "${2:-}"
if [[ -z ${2:-} ]]; then
    printf '%sMODULE=bench\0PRODUCTION=1\0\0' "$marker" >>"$file"
    size=$(stat -c %s "$file") input=$(bench_input_label "$size")
fi

probe_run() { "$build/bin/utprobe" version "$file" >"$work/ours" || true; }
grep_run() { grep -c -a -F "$marker" "$file" >"$work/theirs" || true; }
bench_pair probe_run grep_run
found_ours=no found_theirs=no
[[ -s $work/ours ]] && found_ours=yes
[[ $(cat "$work/theirs") != 0 ]] && found_theirs=yes
bench_row "utprobe version / grep -F" "$input" "$size" "$ours" "$theirs" \
    "$([[ $found_ours == "$found_theirs" ]] && echo yes || echo no)" "found: $found_ours"
bench_status
