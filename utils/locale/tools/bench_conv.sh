#!/usr/bin/env bash
# Times i18nprobe's UTF-8 <-> UTF-16LE conversion next to iconv on a 30 MB
# mixed-script input and prints the ratios (target: at most 3).
#   bench_conv.sh [path/to/i18nprobe]
set -euo pipefail

probe="${1:-build/bin/i18nprobe}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

sample='Grüße, ½ € — Ελληνικά, Кириллица, 日本語のテキスト, 한국어, עברית, العربية, 😀🚀 ascii text 0123456789
'
: > "$work/sample.txt"
for _ in $(seq 64); do printf '%s' "$sample" >> "$work/sample.txt"; done
while (( $(stat -c %s "$work/input.utf8" 2>/dev/null || echo 0) < 30000000 )); do
    cat "$work/sample.txt" "$work/sample.txt" "$work/sample.txt" "$work/sample.txt" >> "$work/input.utf8"
done
iconv -f UTF-8 -t UTF-16LE < "$work/input.utf8" > "$work/input.utf16"

seconds() {  # command... < input: elapsed seconds
    local start end
    start=$(date +%s.%N)
    "$@" > /dev/null 2> /dev/null
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}

report() {  # label input from to
    local ours theirs
    ours=$(seconds "$probe" conv "$3" "$4" < "$2")
    theirs=$(seconds iconv -f "$3" -t "$4" < "$2")
    printf '%-20s i18nprobe %6.3f s  iconv %6.3f s  ratio %5.2f\n' "$1" "$ours" "$theirs" \
        "$(echo "$ours / $theirs" | bc -l)"
}

report "UTF-8 -> UTF-16LE" "$work/input.utf8" UTF-8 UTF-16LE
report "UTF-16LE -> UTF-8" "$work/input.utf16" UTF-16LE UTF-8
