#!/bin/bash
# The built-in provider's SHA-1 and AES-128/256-CBC (zqcitool hash, zqcitool
# cbc) beside openssl dgst and openssl enc streaming the same BENCH_MIB (256)
# MiB file, both as whole processes, outputs compared. OpenSSL runs as
# shipped (AES-NI and SHA extensions on); two more rows switch them off.
# Usage: cryptobench.sh [BUILD_DIR]   (default build)
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/bench-lib.sh
. "$here/../../scripts/bench-lib.sh"
tool=$build/bin/zqcitool
[[ -x $tool ]] || { echo "cryptobench: $tool not found; build the default preset first" >&2; exit 1; }
command -v openssl >/dev/null || { bench_skip "built-in crypto" "openssl is missing"; exit 0; }
unset ZQ_USE_ZQCI_STUB ZQDIR

bench_workdir $((3 * bench_mib * 1048576))
bench_input
key=$(head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n')
iv=$(head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n')
aes_off="~0x200000200000000"
sha_off=":~0x20000000"

sha1_ours() { "$tool" hash SHA-1 "$file" >"$work/ours"; }
sha1_theirs() { "${openssl[@]}" dgst -sha1 -r "$file" >"$work/theirs"; }

# with_mask MASK: openssl as shipped, or (MASK not empty) under that
# processor capability mask.
with_mask() {
    openssl=(openssl)
    [[ -z $1 ]] || openssl=(env "OPENSSL_ia32cap=$1" openssl)
}

# sha1 LABEL MASK: one SHA-1 row.
sha1() {
    with_mask "$2"
    bench_pair sha1_ours sha1_theirs
    cut -d ' ' -f 1 "$work/theirs" >"$work/theirs.digest"
    bench_row "$1" "$input" "$size" "$ours" "$theirs" "$(bench_same "$work/ours" "$work/theirs.digest")"
}

cbc_ours() { "$tool" cbc "$direction" "$name" "${key:0:$((bits / 4))}" "$iv" "$file" >"$work/ours"; }
cbc_theirs() {
    "${openssl[@]}" enc "$flag" "-aes-$bits-cbc" -nopad -K "${key:0:$((bits / 4))}" -iv "$iv" \
        -in "$file" -out "$work/theirs"
}

# cbc LABEL encrypt|decrypt BITS MASK: one AES-CBC row.
cbc() {
    direction=$2 bits=$3
    with_mask "$4"
    name=AES_$bits flag=-e
    [[ $direction == decrypt ]] && flag=-d
    bench_pair cbc_ours cbc_theirs
    bench_row "$1" "$input" "$size" "$ours" "$theirs" "$(bench_same "$work/ours" "$work/theirs")"
}

sha1 "SHA-1 / openssl dgst" ""
cbc "AES-128-CBC enc / openssl enc" encrypt 128 ""
cbc "AES-128-CBC dec / openssl enc" decrypt 128 ""
cbc "AES-256-CBC enc / openssl enc" encrypt 256 ""
cbc "AES-256-CBC dec / openssl enc" decrypt 256 ""
sha1 "SHA-1 / openssl dgst, no SHA-NI" "$sha_off"
cbc "AES-128-CBC enc / openssl, no AES-NI" encrypt 128 "$aes_off"
bench_status
