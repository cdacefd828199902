#!/usr/bin/env bash
# Times CBC deciphering and the HMAC of tictool on FILE beside openssl's
# cast5-cbc and sha256sum, and prints the ratios (targets: at most 1.5).
set -euo pipefail
file=${1:?usage: ticbench.sh FILE}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../bench/bench-lib.sh"
tictool=${TICTOOL:-$here/../../../../build/bin/tictool}
key=00112233445566778899aabbccddeeff

cbc=$(best_of_three sh -c "'$tictool' cbc dec $key <'$file'")
if ref=$(best_of_three openssl enc -d -cast5-cbc -provider legacy -provider default -nopad \
        -K $key -iv 0011223344556677 -in "$file" -out /dev/null); then :; else ref=n/a; fi
report cbc-decipher "$cbc" "$ref" 1.5
mac=$(best_of_three "$tictool" mac "$file" 0 $key)
ref=$(best_of_three sha256sum "$file")
report hmac "$mac" "$ref" 1.5
