# Shared by the setupkit benchmarks: timing and the report line.

# Best of three runs of the command, in seconds; its output is discarded.
# With BENCH_BEFORE set, that command runs (untimed) before each run.
best_of_three() {
    local best="" start end
    for _ in 1 2 3; do
        if [[ -n "${BENCH_BEFORE:-}" ]]; then eval "$BENCH_BEFORE"; fi
        start=$(date +%s.%N)
        "$@" >/dev/null 2>&1 || return 1
        end=$(date +%s.%N)
        best=$(awk -v b="$best" -v s="$start" -v e="$end" \
            'BEGIN { t = e - s; if (b == "" || t < b) print t; else print b }')
    done
    echo "$best"
}

# report NAME OURS REFERENCE TARGET: both times, the ratio, ok or MISS.
report() {
    if [[ "$3" == n/a ]]; then
        printf '%-16s ours %8.3f s  reference n/a\n' "$1" "$2"
        return
    fi
    awk -v n="$1" -v a="$2" -v b="$3" -v t="$4" 'BEGIN {
        r = a / b; flag = r <= t ? "ok" : "MISS (target " t ")";
        printf "%-16s ours %8.3f s  reference %8.3f s  ratio %.2f %s\n", n, a, b, r, flag }'
}

# The benchmark tree: TREE, else /usr/share/doc when it holds 2,000 files
# and links, else one generated into the directory $2.
bench_tree() {
    local tree=$1 scratch=$2 here
    here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
    if [[ -n "$tree" ]]; then
        echo "$tree"
    elif (( $(find /usr/share/doc \( -type f -o -type l \) 2>/dev/null | wc -l) >= 2000 )); then
        echo /usr/share/doc
    else
        python3 -B "$here/make-tree.py" "$scratch/tree" >&2 && echo "$scratch/tree"
    fi
}

# Writes the tree's files and links, relative and without names holding ';'
# or a newline, to FILES, and the list file of ticpack to LIST.
bench_lists() {
    local tree=$1 files=$2 list=$3
    (cd "$tree" && find . \( -type f -o -type l \) -print0) |
        python3 -B -c '
import sys
names = sys.stdin.buffer.read().split(b"\0")
with open(sys.argv[1], "wb") as files, open(sys.argv[2], "wb") as lst:
    for name in sorted(n[2:] for n in names if n):
        if b";" in name or b"\n" in name or len(name) > 4000:
            continue
        files.write(name + b"\n")
        lst.write(name + b";base;;0;0;0\n")
' "$files" "$list"
}
