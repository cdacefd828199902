# shellcheck shell=bash
# Shared by the timings beside it; sourced, not run. Makes $work, removed on exit.

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# make_input SEED LETTERS LINES LEAST SPREAD: writes $work/input.txt, LINES
# lines of LEAST to LEAST + SPREAD - 1 words (line i has LEAST + i % SPREAD)
# drawn from 4096 words of 3 to 9 of the space-separated LETTERS, by a fixed
# linear congruential generator so that every run sorts the same input.
make_input() {
    awk -v seed="$1" -v alphabet="$2" -v lines="$3" -v least="$4" -v spread="$5" '
function next_random() { seed = (seed * 69069 + 1) % 4294967296; return int(seed / 65536) }
BEGIN {
    n = split(alphabet, letters, " ")
    for (k = 0; k < 4096; k++) {
        word = ""
        len = 3 + next_random() % 7
        for (c = 0; c < len; c++) word = word letters[1 + next_random() % n]
        dictionary[k] = word
    }
    for (i = 0; i < lines; i++) {
        line = dictionary[next_random() % 4096]
        for (w = least + i % spread; w > 1; w--) line = line " " dictionary[next_random() % 4096]
        print line
    }
}' > "$work/input.txt"
}

seconds() {  # command... < input: elapsed seconds
    local start end
    start=$(date +%s.%N)
    "$@" > /dev/null 2> /dev/null
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}

# compare OURS_LABEL THEIRS_LABEL OURS_COMMAND... -- THEIRS_COMMAND...: times
# both on $work/input.txt and prints the input size, both times and their ratio.
compare() {
    local our_label=$1 their_label=$2
    shift 2
    local ours_command=()
    while [ "$1" != -- ]; do
        ours_command+=("$1")
        shift
    done
    shift
    local ours theirs
    ours=$(seconds "${ours_command[@]}" < "$work/input.txt")
    theirs=$(seconds "$@" < "$work/input.txt")
    printf 'lines %d, bytes %d\n' "$(wc -l < "$work/input.txt")" "$(stat -c %s "$work/input.txt")"
    printf '%s %6.3f s  %s %6.3f s  ratio %5.2f\n' "$our_label" "$ours" "$their_label" "$theirs" \
        "$(echo "$ours / $theirs" | bc -l)"
}

best_seconds() {  # RUNS command...: the shortest of RUNS timed runs after one warm-up
    local runs=$1 best="" t
    shift
    "$@" > /dev/null 2> /dev/null
    for _ in $(seq "$runs"); do
        t=$(seconds "$@")
        if [ -z "$best" ] || (( $(echo "$t < $best" | bc -l) )); then best=$t; fi
    done
    echo "$best"
}
