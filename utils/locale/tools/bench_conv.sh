#!/usr/bin/env bash
# Times i18nprobe's conversions next to iconv on the same inputs and prints
# the ratios (target: at most 3):
#   UTF-8 <-> UTF-16LE on a 30 MB mixed-script input,
#   windows-1252 -> UTF-8 (map pivot) on about 50 MB of Latin text,
#   Shift_JIS -> UTF-8 (ICU pivot) on about 30 MB of Japanese text,
# the last two made with iconv from the samples beside this script.
#   bench_conv.sh [path/to/i18nprobe]
set -euo pipefail

probe="${1:-build/bin/i18nprobe}"
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=utils/locale/tools/bench_common.sh
. "$here/bench_common.sh"

# repeat SAMPLE OUTPUT BYTES: appends SAMPLE to OUTPUT until it holds BYTES.
repeat() {
    local block="$work/block"
    : > "$block"
    for _ in $(seq 64); do cat "$1" >> "$block"; done
    : > "$2"
    while (( $(stat -c %s "$2") < $3 )); do
        cat "$block" "$block" "$block" "$block" >> "$2"
    done
}

sample='Grüße, ½ € — Ελληνικά, Кириллица, 日本語のテキスト, 한국어, עברית, العربية, 😀🚀 ascii text 0123456789
'
printf '%s' "$sample" > "$work/mixed.txt"
repeat "$work/mixed.txt" "$work/input.utf8" 30000000
iconv -f UTF-8 -t UTF-16LE < "$work/input.utf8" > "$work/input.utf16"
iconv -f UTF-8 -t WINDOWS-1252 < "$here/bench_latin.txt" > "$work/latin.1252"
repeat "$work/latin.1252" "$work/input.1252" 50000000
iconv -f UTF-8 -t SHIFT_JIS < "$here/bench_japanese.txt" > "$work/japanese.sjis"
repeat "$work/japanese.sjis" "$work/input.sjis" 30000000

report() {  # label input from to iconv-from iconv-to
    local ours theirs
    ours=$(seconds "$probe" conv "$3" "$4" < "$2")
    theirs=$(seconds iconv -f "$5" -t "$6" < "$2")
    printf '%-24s i18nprobe %6.3f s  iconv %6.3f s  ratio %5.2f\n' "$1" "$ours" "$theirs" \
        "$(echo "$ours / $theirs" | bc -l)"
}

report "UTF-8 -> UTF-16LE" "$work/input.utf8" UTF-8 UTF-16LE UTF-8 UTF-16LE
report "UTF-16LE -> UTF-8" "$work/input.utf16" UTF-16LE UTF-8 UTF-16LE UTF-8
report "windows-1252 -> UTF-8" "$work/input.1252" windows-1252 UTF-8 WINDOWS-1252 UTF-8
report "Shift_JIS -> UTF-8" "$work/input.sjis" Shift_JIS UTF-8 SHIFT_JIS UTF-8
