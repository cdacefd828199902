#!/usr/bin/env bash
# Times "i18nprobe sort C" next to "LC_ALL=C sort" on 1 M lines (about 31 MB)
# of generated ASCII words and prints both times and their ratio (target: at
# most 2).
#   bench_sort.sh [path/to/i18nprobe]
set -euo pipefail

probe="${1:-build/bin/i18nprobe}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Four or five words per line, drawn from 4096 words of 3 to 9 mixed-case
# letters, by a fixed linear congruential generator so that every run sorts
# the same input.
awk 'function next_random() { seed = (seed * 69069 + 1) % 4294967296; return int(seed / 65536) }
BEGIN {
    seed = 12345; letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
    for (k = 0; k < 4096; k++) {
        word = ""
        len = 3 + next_random() % 7
        for (c = 0; c < len; c++) word = word substr(letters, 1 + next_random() % 52, 1)
        dictionary[k] = word
    }
    for (i = 0; i < 1000000; i++) {
        line = dictionary[next_random() % 4096]
        for (w = 4 + i % 2; w > 1; w--) line = line " " dictionary[next_random() % 4096]
        print line
    }
}' > "$work/input.txt"

seconds() {  # command... < input: elapsed seconds
    local start end
    start=$(date +%s.%N)
    "$@" > /dev/null 2> /dev/null
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}

ours=$(seconds "$probe" sort C < "$work/input.txt")
theirs=$(seconds env LC_ALL=C sort < "$work/input.txt")
printf 'lines %d, bytes %d\n' "$(wc -l < "$work/input.txt")" "$(stat -c %s "$work/input.txt")"
printf 'i18nprobe sort C %6.3f s  LC_ALL=C sort %6.3f s  ratio %5.2f\n' "$ours" "$theirs" \
    "$(echo "$ours / $theirs" | bc -l)"
