#!/usr/bin/env bash
# Packs one tree with ticpack and with tar -cjf and compares the times
# (best of three; target: at most 1.3 times tar's).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/bench-lib.sh"
bin=${BIN:-$here/../../../build/bin}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
tree=$(bench_tree "${1:-}" "$scratch")
bench_lists "$tree" "$scratch/files" "$scratch/list"
echo "tree $tree: $(wc -l <"$scratch/files") files and links"

ours=$(best_of_three "$bin/ticpack" -C "$tree" -o "$scratch/x.tic" -t "$scratch/list" "@$scratch/files")
theirs=$(best_of_three tar -cjf "$scratch/x.tar.bz2" -C "$tree" --no-recursion -T "$scratch/files")
report pack "$ours" "$theirs" 1.3
