#!/usr/bin/env bash
# tictool's CBC deciphering and HMAC-SHA-256 beside openssl enc -cast5-cbc
# and openssl dgst -hmac on one file, whole processes in turn. The HMACs
# must be equal. The tic chaining is not standard CBC (it exchanges the
# halves of the previous block), so that the deciphered bytes cannot match
# openssl's: each side's deciphering is checked to undo its enciphering.
#   ticbench.sh [BUILD_DIR] [FILE]   (FILE: BENCH_MIB (256) MiB of random bytes)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/bench-lib.sh
. "$here/../../../../scripts/bench-lib.sh"
tictool=${TICTOOL:-$build/bin/tictool}
key=00112233445566778899aabbccddeeff
iv=0011223344556677
cast=(openssl enc -cast5-cbc -provider legacy -provider default -nopad -K "$key" -iv "$iv")
bench_workdir $((4 * bench_mib * 1048576))
bench_input "${2:-}"

if ! "${cast[@]}" -d -in /dev/null -out /dev/null 2>/dev/null; then
    bench_skip "tic CBC decipher / openssl cast5" "openssl has no legacy provider"
else
    cbc_ours() { "$tictool" cbc dec "$key" <"$file" >"$work/ours"; }
    cbc_theirs() { "${cast[@]}" -d -in "$file" -out "$work/theirs"; }
    bench_pair cbc_ours cbc_theirs
    roundtrip=no
    "$tictool" cbc enc "$key" <"$work/ours" | cmp -s - "$file" &&
        "${cast[@]}" -e -in "$work/theirs" | cmp -s - "$file" && roundtrip=yes
    bench_row "tic CBC decipher / openssl cast5" "$input" "$size" "$ours" "$theirs" "$roundtrip" \
        "non-standard chaining: each side's round trip compared"
fi

mac_ours() { "$tictool" mac "$file" 0 "$key" >"$work/ours"; }
mac_theirs() { openssl dgst -sha256 -mac HMAC -macopt "hexkey:$key" -r "$file" >"$work/theirs"; }
bench_pair mac_ours mac_theirs
cut -d ' ' -f 1 "$work/theirs" >"$work/theirs.mac"
bench_row "tic HMAC-SHA-256 / openssl dgst -hmac" "$input" "$size" "$ours" "$theirs" \
    "$(bench_same "$work/ours" "$work/theirs.mac")"
bench_status
