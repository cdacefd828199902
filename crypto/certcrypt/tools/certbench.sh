#!/usr/bin/env bash
# Throughput of the FIPS provider (certbench, in-process) beside openssl
# speed (in-process too) under the same FIPS configuration, the two in turn,
# medians in MB/s. Neither side writes what it computed, so that no outputs
# can be compared ("n/a").
#   certbench.sh [TREE]      (default: build; needs TREE/fips from build-fips-module)
set -euo pipefail
tree=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/bench-lib.sh
. "$here/../../../scripts/bench-lib.sh"
fips=$tree/fips
if ! grep -q '^ok ' "$fips/STATUS" 2>/dev/null; then
    bench_skip "FIPS provider / openssl speed" "no FIPS module in $fips (make fips-module)"
    exit 0
fi
export OPENSSL_CONF=$fips/openssl-fips.cnf OPENSSL_MODULES=$fips/modules
lib=$tree/lib64/libcertcrypt.so
[[ -e $lib ]] || lib=$tree/lib32/libcertcrypt.so

# openssl speed's rate of one algorithm and size, in MB/s.
speed() {
    openssl speed -mr -seconds 1 -evp "$1" -bytes "$2" 2>/dev/null |
        awk -F: '/^\+F:/ { printf "%.1f", $NF / 1000000 }'
}

# NAME ALGORITHM BYTES: the measurements of both sides.
measures=("encrypt-16k aes-128-cbc 16384" "sha256-64k sha256 65536" "encrypt-16 aes-128-cbc 16")
declare -A ours_rates theirs_rates
for ((run = 0; run <= bench_runs; run++)); do
    while read -r name rate; do
        ((run == 0)) || ours_rates[$name]+="$rate "
    done < <("$tree/bin/certbench" "$lib")
    for measure in "${measures[@]}"; do
        read -r name algorithm bytes <<<"$measure"
        rate=$(speed "$algorithm" "$bytes")
        ((run == 0)) || theirs_rates[$name]+="$rate "
    done
done

for measure in "${measures[@]}"; do
    read -r name algorithm bytes <<<"$measure"
    a=$(printf '%s\n' ${ours_rates[$name]} | bench_median)
    b=$(printf '%s\n' ${theirs_rates[$name]} | bench_median)
    # As seconds per megabyte, so that the row shows MB/s.
    bench_row "FIPS $name / openssl speed" "$bytes B" 1000000 "$(awk -v r="$a" 'BEGIN { print 1 / r }')" \
        "$(awk -v r="$b" 'BEGIN { print 1 / r }')" n/a "in-process, buffers of $bytes bytes"
done
