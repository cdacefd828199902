#!/bin/bash
# Saving a body to a file (savebody-bench: CloudSaveBodyToFile reading an
# 8192-byte window) beside cat copying the same BENCH_MIB (256) MiB file, on
# /dev/shm when it has room; whole processes in turn, copies compared.
# usage: cloud/client/tools/savebody-bench.sh [BUILD_DIR]
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/bench-lib.sh
. "$here/../../../scripts/bench-lib.sh"
[[ -x $build/bin/savebody-bench ]] || { echo "savebody-bench.sh: savebody-bench is not built" >&2; exit 1; }
size=$((bench_mib * 1048576))
bench_workdir $((4 * size))
bench_random "$work/body" "$size"

save() { "$build/bin/savebody-bench" "$work/body" "$work/a.out"; }
copy() { cat "$work/body" >"$work/b.out"; }
BENCH_RESET='rm -f "$work/$bench_side.out"' bench_pair save copy
equal=no
cmp -s "$work/a.out" "$work/body" && cmp -s "$work/b.out" "$work/body" && equal=yes
bench_row "save body to file / cat" "$(bench_input_label "$size")" "$size" "$ours" "$theirs" "$equal"
bench_status
