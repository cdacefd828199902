#!/usr/bin/env bash
# Times "i18nprobe sort 'UCA{Accent=Respect}' UTF-8" next to
# "LC_ALL=C.UTF-8 sort --parallel=1" on 100,000 lines of mixed Latin UTF-8
# words and prints both times and their ratio (target: at most 10).
#   bench_uca.sh BUILD_DIR
set -euo pipefail

build="${1:?usage: bench_uca.sh BUILD_DIR}"
probe="$build/bin/i18nprobe"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Three to six words per line from 4096 words of 3 to 9 letters, some of
# them accented, by a fixed linear congruential generator.
awk 'function next_random() { seed = (seed * 69069 + 1) % 4294967296; return int(seed / 65536) }
BEGIN {
    seed = 4711
    n = split("a b c d e f g h i j k l m n o p q r s t u v w x y z A B C D E F G H I J K L M N O P Q R S T U V W X Y Z é è ê à â ç ô û ü ö ä ß É Ü Ö ñ", letters, " ")
    for (k = 0; k < 4096; k++) {
        word = ""
        len = 3 + next_random() % 7
        for (c = 0; c < len; c++) word = word letters[1 + next_random() % n]
        dictionary[k] = word
    }
    for (i = 0; i < 100000; i++) {
        line = dictionary[next_random() % 4096]
        for (w = 3 + i % 4; w > 1; w--) line = line " " dictionary[next_random() % 4096]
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

ours=$(seconds "$probe" sort 'UCA{Accent=Respect}' UTF-8 < "$work/input.txt")
theirs=$(seconds env LC_ALL=C.UTF-8 sort --parallel=1 < "$work/input.txt")
printf 'lines %d, bytes %d\n' "$(wc -l < "$work/input.txt")" "$(stat -c %s "$work/input.txt")"
printf 'i18nprobe sort UCA %6.3f s  sort %6.3f s  ratio %5.2f\n' "$ours" "$theirs" \
    "$(echo "$ours / $theirs" | bc -l)"
