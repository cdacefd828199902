#!/usr/bin/env bash
# Packs one tree with ticpack and with tar -cjf, whole processes in turn, and
# checks that both packed the same files (each unpacked and compared).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/bench-lib.sh"
bench_prepare "${1:-}"

pack_tic() { "$bin/ticpack" -C "$tree" -o "$scratch/x.tic" -t "$scratch/list" "@$scratch/files"; }
pack_tar() { tar -cjf "$scratch/x.tar.bz2" -C "$tree" --no-recursion -T "$scratch/files"; }
bench_pair pack_tic pack_tar
bench_row "setupkit pack (ticpack) / tar -cjf" "$count files" 0 "$ours" "$theirs" \
    "$(same_installs "$scratch/x.tic" "$scratch/x.tar.bz2")"
bench_status
