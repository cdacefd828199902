#!/usr/bin/env bash
# End-to-end runs of oshost against one OS layer library.
#   oshost_e2e.sh OSHOST LIB
set -uo pipefail

if [[ $# -ne 2 ]]; then
    echo "usage: oshost_e2e.sh OSHOST LIB" >&2
    exit 2
fi
host=$1 lib=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
failures=0

# The threaded library installs its handlers only when asked.
install=()
if [[ $(basename "$lib") == *_r.so ]]; then
    install=(install:0)
fi
installed=""
[[ ${#install[@]} -gt 0 ]] && installed="install 0"

# lines TEXT...: the texts one a line, empty ones left out.
lines() {
    printf '%s\n' "$@" | sed '/^$/d'
}

# check NAME RC EXPECTED [ENV=VALUE...] -- ARGS...: runs oshost in a shell
# with an unlimited core size and compares exit status and output (any
# output for EXPECTED "*"); the output stays in last_output.
check() {
    local name=$1 want_rc=$2 want=$3
    shift 3
    local envs=()
    while [[ $1 != -- ]]; do envs+=("$1"); shift; done
    shift
    local out rc
    out=$(env "${envs[@]}" bash -c 'ulimit -c unlimited 2>/dev/null; exec "$@"' oshost "$host" "$@" 2>&1)
    rc=$?
    if [[ $rc -ne $want_rc || ($want != "*" && $out != "$want") ]]; then
        echo "FAIL $name: rc=$rc (want $want_rc)"
        echo "--- got"; echo "$out"; echo "--- want"; echo "$want"
        failures=$((failures + 1))
    fi
    last_output=$out
}

# A semaphore opened before SIGTERM is gone with the process, and no core
# file is left.
check open-term 134 "*" -- "$lib" "${install[@]}" open:1 kill:TERM
semid=$(sed -n 's/^open 1 semid=\([0-9]*\) semnum=0$/\1/p' <<<"$last_output")
if [[ -z $semid || $last_output != "$(lines "$installed" "open 1 semid=$semid semnum=0")" ]]; then
    echo "FAIL open-term output: $last_output"
    failures=$((failures + 1))
else
    check probe-gone 0 "probe $semid 0" -- "$lib" "probe:$semid"
fi
if [[ -n $(ls -A) ]]; then
    echo "FAIL open-term left files: $(ls -A)"
    failures=$((failures + 1))
fi

check cleanup-term 134 "$(lines "$installed" "add 5 ok" "cleanup 5 sig=15 replaced=0 chained=0 terminating=1")" -- "$lib" "${install[@]}" add:5 kill:TERM

check no-handlers 143 "$(lines "$installed" )" ZQ_INSTALL_SIG_HANDLERS=N -- "$lib" "${install[@]}" kill:TERM

check chained-segv 0 "$(lines "$installed" "add 5 ok" "cleanup 5 sig=11 replaced=0 chained=1 terminating=0" "host 11" "survived 11" "empty 1")" -- --pre SEGV "$lib" "${install[@]}" add:5 kill:SEGV empty

check host-segv 0 "host 11
survived 11" -- --pre SEGV "$lib" kill:SEGV

check unload-restores 0 "$(lines "$installed" "disp 2 library" "unloaded" "disp 2 host")" -- --pre INT "$lib" "${install[@]}" disp:INT unload disp:INT

check usage 2 "oshost: unknown step bogus:1
usage: oshost [--pre SIG]... LIB STEP..." -- "$lib" bogus:1

if [[ ${#install[@]} -gt 0 ]]; then
    check threaded-term 143 "" -- "$lib" kill:TERM
    check threaded-install 0 "install 0
disp 11 library" -- "$lib" install:0 disp:SEGV
fi

[[ $failures -eq 0 ]] && echo "all oshost runs passed"
exit $((failures > 0))
