#!/usr/bin/env bash
# codecbench.sh [BUILD_DIR] [FILE]: the library's codecs (codecbench) beside
# the standard tools on the same file, both as whole processes, outputs
# compared: SHA-256 beside sha256sum, MD5 beside md5sum, CRC-32 beside
# zlib's crc32 (Python's zlib module), base64 both ways beside base64 and a
# buffered copy beside cat. FILE defaults to BENCH_MIB (256) MiB of random
# bytes. Exits 1 when outputs differ.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/bench-lib.sh
. "$here/../../scripts/bench-lib.sh"
bench=$build/bin/codecbench
[[ -x $bench ]] || { echo "codecbench.sh: $bench is not built" >&2; exit 1; }

bench_workdir $((3 * bench_mib * 1048576))
bench_input "${2:-}"
base64 -w0 "$file" >"$work/encoded"

zlib_crc32='
import sys, zlib
crc = 0
with open(sys.argv[1], "rb") as f:
    while True:
        block = f.read(1 << 20)
        if not block:
            break
        crc = zlib.crc32(block, crc)
print("%08x" % crc)'

# The two sides of a row: codecbench CODEC on FROM, and the words of the
# anchor with FROM; both write to files in $work.
ours_run() { "$bench" "$codec" "$from" >"$work/ours"; }
anchor_run() { "${anchor[@]}" "$from" >"$work/theirs"; }

# row LABEL CODEC FROM TOOL...: one row; with first_field set only the first
# word of each output is compared (the digest, without the file name).
row() {
    label=$1 codec=$2 from=$3
    shift 3
    anchor=("$@")
    bench_pair ours_run anchor_run
    if [[ -n ${first_field:-} ]]; then
        cut -d ' ' -f 1 "$work/theirs" >"$work/theirs.field"
        mv "$work/theirs.field" "$work/theirs"
    fi
    bench_row "$label" "$input" "$size" "$ours" "$theirs" "$(bench_same "$work/ours" "$work/theirs")"
}

first_field=1
row "SHA-256 / sha256sum" sha256 "$file" sha256sum
row "MD5 / md5sum" md5 "$file" md5sum
row "CRC-32 / zlib crc32 (python3)" crc32 "$file" /usr/bin/python3 -c "$zlib_crc32"
first_field=
row "base64 encode / base64 -w0" b64enc "$file" base64 -w0
row "base64 decode / base64 -d" b64dec "$work/encoded" base64 -d
row "stream copy / cat" copy "$file" cat
bench_status
