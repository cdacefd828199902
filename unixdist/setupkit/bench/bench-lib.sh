# shellcheck shell=bash
# Shared by the setupkit benchmarks: the tree, its lists and the check of
# what was packed; timing and rows come from scripts/bench-lib.sh.

# shellcheck source=scripts/bench-lib.sh
. "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/../../../scripts/bench-lib.sh"

# The benchmark tree: TREE; else, with BENCH_TREE_MB set, one of that many
# megabytes generated into the directory $2; else /usr/share/doc when it
# holds 2,000 files and links, else one of 150 MB generated into $2.
bench_tree() {
    local tree=$1 scratch=$2 here
    here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
    if [[ -n "$tree" ]]; then
        echo "$tree"
    elif [[ -z ${BENCH_TREE_MB:-} ]] &&
        (( $(find /usr/share/doc \( -type f -o -type l \) 2>/dev/null | wc -l) >= 2000 )); then
        echo /usr/share/doc
    else
        local megabytes=${BENCH_TREE_MB:-150}
        python3 -B "$here/make-tree.py" --megabytes "$megabytes" --files $((megabytes * 33 + 100)) \
            "$scratch/tree" >&2 && echo "$scratch/tree"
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

# The common start of the tree benchmarks: sets scratch (removed at exit),
# bin, tree, the lists $scratch/files and $scratch/list and their $count.
bench_prepare() {
    local here
    here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
    bin=${BIN:-$here/../../../build/bin}
    bench_workdir
    scratch=$work
    tree=$(bench_tree "${1:-}" "$scratch")
    bench_lists "$tree" "$scratch/files" "$scratch/list"
    count=$(wc -l <"$scratch/files")
    echo "tree $tree: $count files and links"
}

# same_installs TIC TARBALL: "yes" when setupkit installs from TIC what tar
# unpacks from TARBALL, else "no"; works in $scratch/out1 and $scratch/out2.
same_installs() {
    rm -rf "$scratch/out1" "$scratch/out2"
    mkdir "$scratch/out1" "$scratch/out2"
    "$bin/setupkit" install -d "$scratch/out2" -l "$scratch/install.log" -o base "$1" >/dev/null &&
        tar xjf "$2" -C "$scratch/out1" && bench_same_tree "$scratch/out1" "$scratch/out2" || echo no
}
