#!/usr/bin/env bash
# Times i18nprobe's conversions next to iconv on the same inputs, whole
# processes in turn, outputs compared:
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

sample='Grüße, ½ € — Ελληνικά, Кириллица, 日本語のテキスト, 한국어, עברית, العربية, 😀🚀 ascii text 0123456789
'
printf '%s' "$sample" > "$work/mixed.txt"
bench_repeat "$work/mixed.txt" -- "$work/input.utf8" 30000000
iconv -f UTF-8 -t UTF-16LE < "$work/input.utf8" > "$work/input.utf16"
iconv -f UTF-8 -t WINDOWS-1252 < "$here/bench_latin.txt" > "$work/latin.1252"
bench_repeat "$work/latin.1252" -- "$work/input.1252" 50000000
iconv -f UTF-8 -t SHIFT_JIS < "$here/bench_japanese.txt" > "$work/japanese.sjis"
bench_repeat "$work/japanese.sjis" -- "$work/input.sjis" 30000000

conv_ours() { "$probe" conv "$from" "$to" <"$input" >"$work/ours"; }
conv_theirs() { iconv -f "$iconv_from" -t "$iconv_to" <"$input" >"$work/theirs"; }

report() {  # label input from to iconv-from iconv-to
    input=$2 from=$3 to=$4 iconv_from=$5 iconv_to=$6
    bench_pair conv_ours conv_theirs
    local bytes
    bytes=$(stat -c %s "$input")
    bench_row "$1 (i18nprobe) / iconv" "$(bench_input_label "$bytes")" "$bytes" "$ours" "$theirs" \
        "$(bench_same "$work/ours" "$work/theirs")"
}

report "UTF-8 -> UTF-16LE" "$work/input.utf8" UTF-8 UTF-16LE UTF-8 UTF-16LE
report "UTF-16LE -> UTF-8" "$work/input.utf16" UTF-16LE UTF-8 UTF-16LE UTF-8
report "windows-1252 -> UTF-8" "$work/input.1252" windows-1252 UTF-8 WINDOWS-1252 UTF-8
report "Shift_JIS -> UTF-8" "$work/input.sjis" Shift_JIS UTF-8 SHIFT_JIS UTF-8
bench_status
