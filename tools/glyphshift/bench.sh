#!/usr/bin/env bash
# Times glyphshift next to iconv on about BENCH_GLYPH_MB (200) MB of text
# for each pair, whole processes in turn, outputs compared:
#   UTF-8 -> UTF-16LE, ISO-8859-1 -> UTF-8, Shift_JIS -> UTF-8 (iconv: CP932),
# inputs repeated from the samples in testdata/.
#   bench.sh [--smoke] [BUILD_DIR]   (--smoke: 1 MB inputs, checks only identity)
set -euo pipefail

smoke=0
if [ "${1:-}" = --smoke ]; then smoke=1; shift; fi
build="${1:-build}"
tool="$build/bin/glyphshift"
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=scripts/bench-lib.sh
. "$here/../../scripts/bench-lib.sh"
size=$(( smoke ? 1000000 : ${BENCH_GLYPH_MB:-200} * 1000000 ))
bench_workdir $((6 * size))

bench_repeat "$here/testdata/mixed.txt" "$here/testdata/japanese.txt" -- "$work/input.utf8" "$size"
iconv -f UTF-8 -t ISO-8859-1 "$here/testdata/western.txt" > "$work/western.l1"
bench_repeat "$work/western.l1" -- "$work/input.l1" "$size"
iconv -f UTF-8 -t CP932 "$here/testdata/japanese.txt" > "$work/japanese.sj"
bench_repeat "$work/japanese.sj" -- "$work/input.sj" "$size"

ours_run() { "$tool" -s "$from" -t "$to" "$input" "$work/ours"; }
theirs_run() { iconv -f "$iconv_from" -t "$iconv_to" "$input" > "$work/theirs"; }

pair() {  # LABEL INPUT FROM TO ICONV_FROM ICONV_TO
    local label=$1 bytes
    input=$2 from=$3 to=$4 iconv_from=$5 iconv_to=$6
    if (( smoke )); then
        ours_run && theirs_run
        if cmp -s "$work/ours" "$work/theirs"; then echo "$label: identical"; else echo "$label: outputs differ"; bench_failed=1; fi
        return
    fi
    bench_pair ours_run theirs_run
    bytes=$(stat -c %s "$input")
    bench_row "$label (glyphshift) / iconv" "$(bench_input_label "$bytes")" "$bytes" "$ours" "$theirs" \
        "$(bench_same "$work/ours" "$work/theirs")"
}

pair "UTF-8 -> UTF-16LE" "$work/input.utf8" UTF-8 UTF-16LE UTF-8 UTF-16LE
pair "ISO-8859-1 -> UTF-8" "$work/input.l1" ISO-8859-1 UTF-8 ISO-8859-1 UTF-8
pair "Shift_JIS -> UTF-8" "$work/input.sj" Shift_JIS UTF-8 CP932 UTF-8
bench_status
