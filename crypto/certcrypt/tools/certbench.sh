#!/usr/bin/env bash
# Throughput of the FIPS provider beside openssl speed under the same FIPS
# configuration, in MB/s, with the ratio provider/openssl.
#   certbench.sh [TREE]      (default: build; needs TREE/fips from build-fips-module)
set -euo pipefail
tree=${1:-build}
fips=$tree/fips
grep -q '^ok ' "$fips/STATUS" 2>/dev/null || { echo "certbench.sh: no FIPS module in $fips" >&2; exit 1; }
export OPENSSL_CONF=$PWD/$fips/openssl-fips.cnf OPENSSL_MODULES=$PWD/$fips/modules

# openssl speed's rate of one algorithm and size, in MB/s.
speed() {
    openssl speed -mr -seconds 3 -evp "$1" -bytes "$2" 2>/dev/null |
        awk -F: '/^\+F:/ { printf "%.1f", $NF / 1000000 }'
}

declare -A ours
while read -r name rate; do ours[$name]=$rate; done < <("$tree/bin/certbench" "$tree/lib64/libcertcrypt.so")

printf '%-12s %10s %10s %7s %s\n' what certbench openssl ratio target
row() {
    local name=$1 theirs=$2 target=$3
    printf '%-12s %10s %10s %7s %s\n' "$name" "${ours[$name]}" "$theirs" \
        "$(awk -v a="${ours[$name]}" -v b="$theirs" 'BEGIN { printf "%.2f", a / b }')" "$target"
}
row encrypt-16k "$(speed aes-128-cbc 16384)" ">= 0.7"
row sha256-64k "$(speed sha256 16384)" ">= 0.8"
row encrypt-16 "$(speed aes-128-cbc 16)" "reported only"
