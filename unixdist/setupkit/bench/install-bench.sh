#!/usr/bin/env bash
# Installs one tree from a tic with setupkit and from a tar.bz2 with tar
# into fresh directories and compares the times (best of three; target: at
# most 1.3 times tar's). Also times, without a target, an install with a
# backup tree over a copy of the tree.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/bench-lib.sh"
bench_prepare "${1:-}"

"$bin/ticpack" -C "$tree" -o "$scratch/x.tic" -t "$scratch/list" "@$scratch/files"
tar -cjf "$scratch/x.tar.bz2" -C "$tree" --no-recursion -T "$scratch/files"

fresh() { rm -rf "$scratch/out1" "$scratch/out2"; mkdir "$scratch/out1" "$scratch/out2"; }
BENCH_BEFORE=fresh
ours=$(best_of_three "$bin/setupkit" install -d "$scratch/out2" -l "$scratch/install.log" -o base "$scratch/x.tic")
theirs=$(best_of_three tar xjf "$scratch/x.tar.bz2" -C "$scratch/out1")
fresh
"$bin/setupkit" install -d "$scratch/out2" -l "$scratch/install.log" -o base "$scratch/x.tic" >/dev/null
tar xjf "$scratch/x.tar.bz2" -C "$scratch/out1"
if ! diff -r --no-dereference "$scratch/out1" "$scratch/out2" >/dev/null; then
    echo "install-bench: the two installs differ" >&2
    exit 1
fi
report install "$ours" "$theirs" 1.3

over() { rm -rf "$scratch/over"; cp -a "$scratch/out1" "$scratch/over"; }
BENCH_BEFORE=over
backup=$(best_of_three "$bin/setupkit" install -d "$scratch/over" -b bak -l "$scratch/install.log" -o base "$scratch/x.tic")
printf '%-16s ours %8.3f s  (over a copy, with a backup tree; no target)\n' install-backup "$backup"
