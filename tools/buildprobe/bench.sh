#!/usr/bin/env bash
# Times buildprobe's version-block reader next to cat on a 256 MiB file of
# random bytes without a version block, then with one appended at its end
# (target: buildprobe at most 2 times cat). Best of 3 after a warm-up.
#   bench.sh FILE [BUILD_DIR]   (FILE: where the test file is written; removed afterwards)
set -euo pipefail

[ $# -ge 1 ] || { echo "usage: $0 FILE [BUILD_DIR]" >&2; exit 2; }
file=$1
build="${2:-build}"
probe="$build/bin/buildprobe"
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=utils/locale/tools/bench_common.sh
. "$here/../../utils/locale/tools/bench_common.sh"
trap 'rm -rf "$work" "$file"' EXIT

head -c $((256 * 1024 * 1024)) /dev/urandom >"$file"
status=0
run() {  # LABEL
    local ours theirs ratio verdict
    ours=$(best_seconds 3 "$probe" -q "$file")
    theirs=$(best_seconds 3 cat "$file")
    ratio=$(echo "$ours / $theirs" | bc -l)
    verdict=$( (( $(echo "$ratio <= 2" | bc -l) )) && echo ok || echo MISS)
    [ "$verdict" = ok ] || status=1
    printf '%-18s buildprobe %6.3f s  cat %6.3f s  ratio %5.2f  %s\n' "$1" "$ours" "$theirs" "$ratio" "$verdict"
}
run "no block"
# The marker is composed here so that this script does not hold one.
printf '%s%s' '@@==Vers' 'ion==@1@' >>"$file"
printf 'MODULE=bench\0PRODUCTION=1\0\0' >>"$file"
"$probe" -q -p MODULE "$file" | grep -q ': bench$' || { echo "the appended block was not found" >&2; exit 1; }
run "block at the end"
exit $status
