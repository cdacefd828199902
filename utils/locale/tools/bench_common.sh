# shellcheck shell=bash
# Shared by the timings beside it; sourced, not run. Brings in the
# benchmark library and makes $work, removed on exit.

# shellcheck source=scripts/bench-lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../../../scripts/bench-lib.sh"
bench_workdir

# make_input SEED LETTERS LINES LEAST SPREAD [SEPARATOR]: writes
# $work/input.txt, LINES lines of LEAST to LEAST + SPREAD - 1 words (line i
# has LEAST + i % SPREAD) drawn from 4096 words of 3 to 9 of the
# space-separated LETTERS, by a fixed linear congruential generator so that
# every run sorts the same input. SEPARATOR goes between words (a space).
make_input() {
    awk -v seed="$1" -v alphabet="$2" -v lines="$3" -v least="$4" -v spread="$5" -v separator="${6- }" '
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
        for (w = least + i % spread; w > 1; w--) line = line separator dictionary[next_random() % 4096]
        print line
    }
}' > "$work/input.txt"
}

# sort_row LABEL OURS... -- THEIRS...: both sort commands on $work/input.txt
# in turn, their outputs compared.
sort_row() {
    local label=$1
    shift
    sort_ours=()
    while [ "$1" != -- ]; do
        sort_ours+=("$1")
        shift
    done
    shift
    sort_theirs=("$@")
    bench_pair sort_ours_run sort_theirs_run
    local bytes
    bytes=$(stat -c %s "$work/input.txt")
    bench_row "$label" "$(wc -l <"$work/input.txt") lines" "$bytes" "$ours" "$theirs" \
        "$(bench_same "$work/ours" "$work/theirs")"
}
sort_ours_run() { "${sort_ours[@]}" <"$work/input.txt" >"$work/ours"; }
sort_theirs_run() { "${sort_theirs[@]}" <"$work/input.txt" >"$work/theirs"; }
