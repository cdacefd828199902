#!/bin/bash
# Throughput of the built-in AES-128-CBC encryption and SHA-1 beside OpenSSL
# on the same machine, with OpenSSL's AES-NI and SHA extensions switched off.
# Usage: cryptobench.sh [ZQCITOOL]   (default build/bin/zqcitool)
set -euo pipefail

tool=${1:-build/bin/zqcitool}
if [ ! -x "$tool" ]; then
    echo "cryptobench: $tool not found; build the default preset first" >&2
    exit 1
fi

# MB/s figure of a "zqcitool bench" line.
ours() { "$tool" bench "$1" "$2" | awk '{ print $(NF - 1) }'; }

# OpenSSL's 16 KiB figure, in MB/s.
theirs() {
    local mask=$1 algorithm=$2 row=$3
    OPENSSL_ia32cap="$mask" openssl speed -evp "$algorithm" 2>/dev/null |
        awk -v row="$row" '$1 == row { sub(/k$/, "", $NF); printf "%.1f\n", $NF / 1000 }'
}

aes=$(ours aes 64)
sha1=$(ours sha1 256)
printf '%-22s %12s %12s %8s\n' "" "built-in" "openssl" "ratio"
if command -v openssl >/dev/null; then
    openssl_aes=$(theirs "~0x200000200000000" aes-128-cbc AES-128-CBC)
    openssl_sha1=$(theirs ":~0x20000000" sha1 sha1)
    ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
    printf '%-22s %8s MB/s %7s MB/s %8s\n' "AES-128-CBC encrypt" "$aes" "$openssl_aes" "$(ratio "$aes" "$openssl_aes")"
    printf '%-22s %8s MB/s %7s MB/s %8s\n' "SHA-1" "$sha1" "$openssl_sha1" "$(ratio "$sha1" "$openssl_sha1")"
else
    printf '%-22s %8s MB/s %12s\n' "AES-128-CBC encrypt" "$aes" "(no openssl)"
    printf '%-22s %8s MB/s %12s\n' "SHA-1" "$sha1" "(no openssl)"
fi
