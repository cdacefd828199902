#!/usr/bin/env bash
# Installs one tree from a tic with setupkit and from a tar.bz2 with tar
# into fresh directories, whole processes in turn, and compares the two
# installs; then both over a copy of the tree, setupkit keeping a backup
# tree of what it replaces.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/bench-lib.sh"
bench_prepare "${1:-}"

"$bin/ticpack" -C "$tree" -o "$scratch/x.tic" -t "$scratch/list" "@$scratch/files"
tar -cjf "$scratch/x.tar.bz2" -C "$tree" --no-recursion -T "$scratch/files"

# The side about to run ($bench_side: a setupkit, b tar) installs into
# $scratch/out_a or $scratch/out_b; fresh empties it, over fills it with a
# copy of the tree first.
install_tic() { "$bin/setupkit" install -d "$scratch/out_a" -l "$scratch/install.log" -o base "$scratch/x.tic"; }
install_tar() { tar xjf "$scratch/x.tar.bz2" -C "$scratch/out_b"; }
fresh() { rm -rf "$scratch/out_$bench_side" "$scratch/backup"; mkdir "$scratch/out_$bench_side"; }
over() { rm -rf "$scratch/out_$bench_side" "$scratch/backup"; cp -a "$tree" "$scratch/out_$bench_side"; }

BENCH_RESET=fresh bench_pair install_tic install_tar
bench_row "setupkit install / tar xjf" "$count files" 0 "$ours" "$theirs" \
    "$(bench_same_tree "$scratch/out_a" "$scratch/out_b")"

backup_tic() {
    "$bin/setupkit" install -d "$scratch/out_a" -b "$scratch/backup" -l "$scratch/install.log" -o base "$scratch/x.tic"
}
BENCH_RESET=over bench_pair backup_tic install_tar
bench_row "setupkit install over, backup / tar xjf" "$count files" 0 "$ours" "$theirs" \
    "$(bench_same_tree "$scratch/out_a" "$scratch/out_b")" \
    "over a copy of the tree; setupkit also keeps a backup"
bench_status
