#!/usr/bin/env bash
# codecbench.sh FILE: runs codecbench on FILE, times the standard tools on the
# same file, and prints both figures with their ratio. A figure that misses
# its target is flagged MISS and the script exits 1.
#
# CODECBENCH names the codecbench binary (default: build/bin/codecbench);
# RUNS the number of runs of each command, of which the best counts (3).
set -euo pipefail

if [[ $# -ne 1 || ! -r $1 ]]; then
    echo "Use: $0 FILE" >&2
    exit 2
fi
file=$1
here=$(cd "$(dirname "$0")" && pwd)
bench=${CODECBENCH:-$here/../../build/bin/codecbench}
runs=${RUNS:-3}
size=$(stat -c %s "$file")

encoded=$(mktemp)
trap 'rm -f "$encoded"' EXIT
base64 -w0 "$file" >"$encoded"

# Best wall-clock seconds of a command over the runs, output discarded.
best_seconds() {
    local best="" start stop
    for ((i = 0; i < runs; i++)); do
        start=$(date +%s%N)
        "$@" >/dev/null
        stop=$(date +%s%N)
        best=$(awk -v a="$best" -v b="$(( stop - start ))" 'BEGIN { b /= 1e9; print (a == "" || b < a) ? b : a }')
    done
    echo "$best"
}

# Best MB/s of each codec over the runs of codecbench.
declare -A ours
for ((i = 0; i < runs; i++)); do
    while read -r name rate _; do
        if [[ -z ${ours[$name]:-} ]] || awk -v a="$rate" -v b="${ours[$name]}" 'BEGIN { exit !(a > b) }'; then
            ours[$name]=$rate
        fi
    done < <("$bench" "$file")
done

misses=0
row() { printf '%-7s %9s %8s %8s %6s  %-11s %-5s %s\n' "$@"; }
row codec MB/s "ours s" "tool s" ratio target "" tool
report() {
    local name=$1 limit=$2 tool_seconds=$3 tool=$4
    local rate=${ours[$name]:?codecbench printed no $name figure}
    local line verdict
    line=$(awk -v size="$size" -v rate="$rate" -v tool="$tool_seconds" -v limit="$limit" 'BEGIN {
        ours = size / (rate * 1e6)
        ratio = ours / tool
        if (limit ~ /MB\/s$/) { ok = rate >= limit + 0 } else { ok = ratio <= limit + 0 }
        printf "%.3f %.3f %.2f %s", ours, tool, ratio, ok ? "ok" : "MISS"
    }')
    read -r ours_s tool_s ratio verdict <<<"$line"
    if [[ $limit != *MB/s ]]; then
        limit="<= ${limit}x"
    else
        limit=">= ${limit}"
    fi
    row "$name" "$rate" "$ours_s" "$tool_s" "$ratio" "$limit" "$verdict" "$tool"
    [[ $verdict == ok ]] || misses=$((misses + 1))
}

report sha256 1.5 "$(best_seconds sha256sum "$file")" "sha256sum"
report md5 1.5 "$(best_seconds md5sum "$file")" "md5sum"
report b64enc 2 "$(best_seconds base64 -w0 "$file")" "base64 -w0"
report b64dec 2 "$(best_seconds base64 -d "$encoded")" "base64 -d"
report crc32 450MB/s "$(best_seconds cksum "$file")" "cksum"
report copy 1.5 "$(best_seconds cat "$file")" "cat"

if ((misses > 0)); then
    echo "$misses figure(s) missed the target" >&2
    exit 1
fi
