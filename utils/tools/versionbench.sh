#!/bin/bash
# versionbench.sh FILE [UTPROBE]: times reading FILE for a version block
# against reading it with cat. Make FILE with, e.g.,
#   head -c 100M /dev/zero > /tmp/big
set -euo pipefail
file=${1:?usage: versionbench.sh FILE [UTPROBE]}
probe=${2:-$(dirname "$0")/../../build/bin/utprobe}
seconds() {
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    echo "$end - $start" | bc
}
cat "$file" >/dev/null
echo "cat:     $(seconds cat "$file") s"
echo "utprobe: $(seconds "$probe" version "$file") s"
