#!/usr/bin/env bash
# Times glyphshift next to iconv on about 200 MB of text for each pair
# (target: glyphshift at least 1.5 times iconv's throughput):
#   UTF-8 -> UTF-16LE, ISO-8859-1 -> UTF-8, Shift_JIS -> UTF-8 (iconv: CP932),
# inputs repeated from the samples in testdata/; best of 3 after a warm-up;
# both outputs must be byte-identical.
#   bench.sh [--smoke] [BUILD_DIR]   (--smoke: 1 MB inputs, checks only identity)
set -euo pipefail

smoke=0
if [ "${1:-}" = --smoke ]; then smoke=1; shift; fi
build="${1:-build}"
tool="$build/bin/glyphshift"
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=utils/locale/tools/bench_common.sh
. "$here/../../utils/locale/tools/bench_common.sh"
size=$(( smoke ? 1000000 : 200000000 ))

repeat() {  # SAMPLE... -- OUTPUT: the samples repeated until OUTPUT holds $size bytes
    local samples=() block="$work/block"
    while [ "$1" != -- ]; do samples+=("$1"); shift; done
    : > "$block"
    for _ in $(seq 16); do cat "${samples[@]}" >> "$block"; done
    : > "$2"
    while (( $(stat -c %s "$2") < size )); do cat "$block" >> "$2"; done
}

repeat "$here/testdata/mixed.txt" "$here/testdata/japanese.txt" -- "$work/input.utf8"
iconv -f UTF-8 -t ISO-8859-1 "$here/testdata/western.txt" > "$work/western.l1"
repeat "$work/western.l1" -- "$work/input.l1"
iconv -f UTF-8 -t CP932 "$here/testdata/japanese.txt" > "$work/japanese.sj"
repeat "$work/japanese.sj" -- "$work/input.sj"

status=0
pair() {  # LABEL INPUT FROM TO ICONV_FROM ICONV_TO
    local label=$1 input=$2 ours theirs mb verdict
    "$tool" -s "$3" -t "$4" "$input" "$work/ours"
    iconv -f "$5" -t "$6" "$input" > "$work/theirs"
    if ! cmp -s "$work/ours" "$work/theirs"; then
        echo "$label: outputs differ"
        status=1
        return
    fi
    if (( smoke )); then echo "$label: identical"; return; fi
    ours=$(best_seconds 3 "$tool" -s "$3" -t "$4" "$input" "$work/ours")
    theirs=$(best_seconds 3 sh -c 'exec iconv -f "$1" -t "$2" "$3" > "$4"' iconv "$5" "$6" "$input" "$work/theirs")
    mb=$(echo "$(stat -c %s "$input") / 1000000" | bc -l)
    ratio=$(echo "$theirs / $ours" | bc -l)
    verdict=$( (( $(echo "$ratio >= 1.5" | bc -l) )) && echo ok || echo MISS)
    printf '%-22s glyphshift %7.1f MB/s  iconv %7.1f MB/s  ratio %5.2f  %s\n' "$label" \
        "$(echo "$mb / $ours" | bc -l)" "$(echo "$mb / $theirs" | bc -l)" "$ratio" "$verdict"
}

pair "UTF-8 -> UTF-16LE" "$work/input.utf8" UTF-8 UTF-16LE UTF-8 UTF-16LE
pair "ISO-8859-1 -> UTF-8" "$work/input.l1" ISO-8859-1 UTF-8 ISO-8859-1 UTF-8
pair "Shift_JIS -> UTF-8" "$work/input.sj" Shift_JIS UTF-8 CP932 UTF-8
exit $status
