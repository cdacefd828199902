# shellcheck shell=bash
# Shared by every benchmark script; sourced, not run.
#
# A benchmark times the project's command and its anchor as whole processes
# on the same input, in turn (A B A B ...) after one warm-up each, and
# reports the medians with the outputs compared. One row per comparison:
#   WORK  INPUT  project figure  anchor figure  ratio  outputs
# The ratio is the project's throughput over the anchor's (above 1: the
# project is faster). With BENCH_ROWS naming a file, each row is also
# appended to it as one tab-separated line for scripts/bench's table.
#
# Settings (environment): BENCH_RUNS timed runs of each side (5, at least 5);
# BENCH_MIB the size of the digest, cipher and download inputs (256);
# BENCH_XML_MB the size of the XML feed (100).

bench_runs=${BENCH_RUNS:-5}
if ! [[ $bench_runs =~ ^[0-9]+$ ]] || ((bench_runs < 5)); then
    bench_runs=5
fi
bench_mib=${BENCH_MIB:-256}
bench_failed=0
bench_exit_hooks=()

bench_cleanup() {
    local hook
    for hook in "${bench_exit_hooks[@]}"; do eval "$hook"; done
}
trap bench_cleanup EXIT

# bench_at_exit COMMAND: runs COMMAND (a shell text) when the script ends.
bench_at_exit() { bench_exit_hooks=("$1" "${bench_exit_hooks[@]}"); }

# bench_workdir [BYTES]: makes $work, removed at exit; in memory (/dev/shm)
# when it has room for BYTES (default 0: always /tmp).
bench_workdir() {
    local base=/tmp need=$((${1:-0} / 1024))
    if ((need > 0)) && [[ -w /dev/shm ]] &&
        (($(df -Pk /dev/shm | awk 'NR == 2 { print $4 }') > need)); then
        base=/dev/shm
    fi
    work=$(mktemp -d "$base/bench.XXXXXX")
    bench_at_exit 'rm -rf "$work"'
}

# bench_random FILE BYTES: BYTES random bytes.
bench_random() { head -c "$2" /dev/urandom >"$1"; }

# bench_input [FILE]: sets $file to FILE, else to BENCH_MIB MiB of random
# bytes made in $work, $size to its size and $input to its label.
bench_input() {
    file=${1:-}
    if [[ -z $file ]]; then
        file=$work/input
        bench_random "$file" $((bench_mib * 1048576))
    fi
    size=$(stat -c %s "$file")
    input=$(bench_input_label "$size")
}

# bench_repeat SAMPLE... -- OUTPUT BYTES: the samples, 16 times over as one
# block, the block doubled up to 1 MiB, repeated into OUTPUT until it holds
# at least BYTES.
bench_repeat() {
    local samples=()
    while [[ $1 != -- ]]; do samples+=("$1"); shift; done
    local output=$2 bytes=$3 block
    block=$(mktemp)
    for _ in $(seq 16); do cat "${samples[@]}" >>"$block"; done
    while (($(stat -c %s "$block") < 1048576)); do
        cat "$block" "$block" >"$block.twice" && mv "$block.twice" "$block"
    done
    : >"$output"
    while (($(stat -c %s "$output") < bytes)); do cat "$block" >>"$output"; done
    rm -f "$block"
}

# bench_same FILE1 FILE2: "yes" when the files are byte for byte equal, else "no".
bench_same() { if cmp -s "$1" "$2"; then echo yes; else echo no; fi; }

# bench_same_tree DIR1 DIR2: "yes" when both trees hold the same files,
# links and bytes, else "no".
bench_same_tree() {
    if diff -r --no-dereference "$1" "$2" >/dev/null 2>&1; then echo yes; else echo no; fi
}

# bench_median: the median of the numbers on standard input.
bench_median() {
    sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# bench_once COMMAND...: runs COMMAND (output discarded) and appends its wall
# seconds to $bench_times and, with $bench_memory, its peak memory in KiB to
# $bench_peaks. 1 when it fails. (Functions run by the benchmarks see the
# caller's variables, so that the ones here are all named bench_*.)
bench_once() {
    local bench_start bench_end
    bench_start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || return 1
    bench_end=$(date +%s%N)
    bench_times+=("$(awk -v a="$bench_start" -v b="$bench_end" 'BEGIN { printf "%.6f", (b - a) / 1e9 }')")
    if [[ -n $bench_memory ]]; then
        bench_peaks+=("$(tail -n 1 "$bench_memory")")
    fi
}

# bench_pair A B: times the commands (or functions) A and B, each a single
# word, in turn: one warm-up each, then $bench_runs runs each. $BENCH_RESET,
# when set, is evaluated untimed before every run, with $bench_side a or b
# for the side about to run. Sets $ours and $theirs to the median seconds
# of A and B and, with BENCH_PEAK=1, $ours_peak and
# $theirs_peak to the median peak memory in KiB of the process that A and B
# each start with the words "${bench_measure[@]}" in front (empty without
# BENCH_PEAK). 1 when a run fails.
# shellcheck disable=SC2034  # bench_measure, ours, theirs and the peaks are the caller's
bench_pair() {
    local bench_a=$1 bench_b=$2 bench_i bench_side bench_command
    local -a bench_a_times=() bench_b_times=() bench_a_peaks=() bench_b_peaks=()
    local bench_memory=
    bench_measure=()
    if [[ ${BENCH_PEAK:-0} == 1 ]]; then
        bench_memory=$(mktemp)
        bench_measure=(/usr/bin/time -o "$bench_memory" -f %M)
    fi
    for ((bench_i = 0; bench_i <= bench_runs; bench_i++)); do
        for bench_side in a b; do
            local bench_times=() bench_peaks=()
            [[ -n ${BENCH_RESET:-} ]] && eval "$BENCH_RESET"
            if [[ $bench_side == a ]]; then bench_command=$bench_a; else bench_command=$bench_b; fi
            if ! bench_once "$bench_command"; then
                echo "bench: $bench_command failed" >&2
                [[ -n ${BENCH_DEBUG:-} ]] && "$bench_command"
                rm -f "$bench_memory"
                return 1
            fi
            ((bench_i == 0)) && continue
            if [[ $bench_side == a ]]; then
                bench_a_times+=("${bench_times[@]}")
                bench_a_peaks+=("${bench_peaks[@]}")
            else
                bench_b_times+=("${bench_times[@]}")
                bench_b_peaks+=("${bench_peaks[@]}")
            fi
        done
    done
    ours=$(printf '%s\n' "${bench_a_times[@]}" | bench_median)
    theirs=$(printf '%s\n' "${bench_b_times[@]}" | bench_median)
    if [[ -n $bench_memory ]]; then
        ours_peak=$(printf '%s\n' "${bench_a_peaks[@]}" | bench_median)
        theirs_peak=$(printf '%s\n' "${bench_b_peaks[@]}" | bench_median)
        rm -f "$bench_memory"
    fi
}

# bench_input_label BYTES: "256 MiB", "100 MB" or "12345 B".
bench_input_label() {
    awk -v n="$1" 'BEGIN {
        if (n >= 1048576 && n % 1048576 == 0) printf "%d MiB", n / 1048576
        else if (n >= 1e6) printf "%.0f MB", n / 1e6
        else printf "%d B", n }'
}

# bench_row WORK INPUT BYTES OURS THEIRS EQUAL [NOTE]: one row of the table
# from the median seconds of both sides on the same work. With BYTES above 0
# the figures are in MB/s, else in seconds. EQUAL is yes or no; no marks the
# row, and the script, as failed.
bench_row() {
    local work_name=$1 input=$2 bytes=$3 a=$4 b=$5 equal=$6 note=${7:-}
    local line
    line=$(awk -v n="$bytes" -v a="$a" -v b="$b" 'BEGIN {
        if (n > 0) printf "%.1f MB/s\t%.1f MB/s", n / 1e6 / a, n / 1e6 / b
        else printf "%.3f s\t%.3f s", a, b
        printf "\t%.2f", b / a }')
    [[ $equal != no ]] || bench_failed=1
    local row="$work_name"$'\t'"$input"$'\t'"$line"$'\t'"$equal"$'\t'"$note"
    if [[ -n ${BENCH_ROWS:-} ]]; then
        printf '%s\n' "$row" >>"$BENCH_ROWS"
    fi
    printf '%s\n' "$row" | bench_format
}

# bench_format: tab-separated rows on standard input as aligned columns.
bench_format() {
    awk -F '\t' '{
        printf "%-42s %-13s %13s %13s %6s  %-7s %s\n", $1, $2, $3, $4, $5,
            ($6 == "yes" ? "equal" : $6 == "no" ? "DIFFER" : $6), $7 }'
}

# bench_skip WORK REASON: a row that could not be measured here.
bench_skip() {
    echo "$1: not measured: $2" >&2
    if [[ -n ${BENCH_ROWS:-} ]]; then
        printf '%s\t-\t-\t-\t-\tskipped\t%s\n' "$1" "$2" >>"$BENCH_ROWS"
    fi
}

# bench_status: the script's exit status, 1 when a row's outputs differed.
bench_status() { return "$bench_failed"; }
