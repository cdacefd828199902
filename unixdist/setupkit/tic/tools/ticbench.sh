#!/usr/bin/env bash
# Times CBC deciphering and the HMAC of tictool on FILE beside openssl's
# cast5-cbc and sha256sum, and prints the ratios (targets: at most 1.5).
set -euo pipefail
file=${1:?usage: ticbench.sh FILE}
here=$(cd "$(dirname "$0")" && pwd)
tictool=${TICTOOL:-$here/../../../../build/bin/tictool}
key=00112233445566778899aabbccddeeff

seconds() {  # best of three runs of the command, in seconds
    local best=
    for _ in 1 2 3; do
        local start end
        start=$(date +%s.%N)
        "$@" >/dev/null 2>&1 || return 1
        end=$(date +%s.%N)
        best=$(awk -v b="$best" -v t="$(awk -v s="$start" -v e="$end" 'BEGIN{print e-s}')" \
            'BEGIN{ if (b == "" || t < b) print t; else print b }')
    done
    echo "$best"
}
report() {  # name ours theirs
    if [[ "$3" == n/a ]]; then
        printf '%-16s tictool %8.3f s  reference n/a\n' "$1" "$2"
        return
    fi
    awk -v n="$1" -v a="$2" -v b="$3" 'BEGIN {
        r = a / b; flag = r <= 1.5 ? "ok" : "MISS";
        printf "%-16s tictool %8.3f s  reference %8.3f s  ratio %.2f %s\n", n, a, b, r, flag }'
}

cbc=$(seconds sh -c "'$tictool' cbc dec $key <'$file'")
if ref=$(seconds openssl enc -d -cast5-cbc -provider legacy -provider default -nopad \
        -K $key -iv 0011223344556677 -in "$file" -out /dev/null); then :; else ref=n/a; fi
report cbc-decipher "$cbc" "$ref"
mac=$(seconds "$tictool" mac "$file" 0 $key)
ref=$(seconds sha256sum "$file")
report hmac "$mac" "$ref"
