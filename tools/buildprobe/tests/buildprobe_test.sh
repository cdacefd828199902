#!/bin/bash
# End-to-end checks of buildprobe's file report on the tree's own programs
# and libraries: forms, messages, sinks, usage and the debugger wait.
set -uo pipefail
tree=$1
probe=$tree/bin/buildprobe
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
banner="Veltrix Version Diagnostic Utility Version 12.0.1.4224"
library=$(ls "$tree"/lib*/libworkcore_r.so | head -1)
pointer_bits=32
[ -d "$tree/lib64" ] && pointer_bits=64

# expect NAME WANTED GOT
expect() { [ "$2" = "$3" ] || fail "$1: got '$3', wanted '$2'"; }

expect "-p module" "$probe: buildprobe" "$("$probe" -p module "$probe" 2>/dev/null)"
expect "-P POINTERSIZE" "$probe: $pointer_bits" "$("$probe" -P POINTERSIZE "$probe" 2>/dev/null)"
summary=$("$probe" "$tree/bin/utprobe" 2>"$work/err")
[[ $summary =~ ^$tree/bin/utprobe:\ utprobe\ xx\ 12\ 0\ 1\ [0-9]+\ linux\ $pointer_bits\ nothr\ [0-9]{4}/[0-9]{2}/[0-9]{2}\ [0-9]{2}:[0-9]{2}:[0-9]{2}\ production$ ]] ||
    fail "summary: $summary"
expect "banner once" "$banner" "$(cat "$work/err")"
"$probe" -v "$library" >"$work/v" 2>/dev/null
grep -q $'^\tMODULE         : libworkcore_r.so$' "$work/v" || fail "-v lists the keys"
grep -q $'^\tHOST ' "$work/v" && fail "-v lists HOST"
"$probe" -a "$library" 2>/dev/null | grep -q $'^\tHOST ' || fail "-a lists HOST"
"$probe" -Extra -e "$probe" >"$work/dump" 2>/dev/null
printf '%s: A8\n A[ 8]%s\n     >%s\n\n' "$probe" "$(printf '  00%.0s' {1..8})" "$(printf ' 000%.0s' {1..8})" >"$work/want"
cmp -s "$work/want" "$work/dump" || fail "-Extra -e: $(cat -A "$work/dump")"

# A block cleared by the patcher: the key is missing, the area zeroed.
cp "$tree/bin/utprobe" "$work/patched"
"$tree/bin/utprobe" patch "$work/patched" HOST A >/dev/null || fail "patch"
expect "cleared key" "$work/patched: (none)" "$("$probe" -p HOST "$work/patched" 2>/dev/null)"
"$probe" -a "$work/patched" 2>/dev/null | grep -q $'^\tHOST ' && fail "cleared key listed"
expect "cleared area" "$work/patched: ?8" "$("$probe" -Extra -e "$work/patched" 2>/dev/null | head -1)"

# Files without a block, missing files and directories are skipped.
"$probe" /etc/hostname "$work/missing" "$work" "$probe" >"$work/out" 2>"$work/err"
expect "skipped files status" 0 $?
expect "skipped files report" "$probe: buildprobe xx" "$(cut -d' ' -f1-3 "$work/out")"
expect "skipped files messages" "$banner
/etc/hostname: no version block
$work/missing: No such file or directory
$work: no version block" "$(cat "$work/err")"

# Sinks.
"$probe" -o "$work/o" -O "$work/e" -p MODULE "$probe" /etc/hostname 2>"$work/err"
expect "-o file" "$probe: buildprobe" "$(cat "$work/o")"
expect "-O file" "/etc/hostname: no version block" "$(cat "$work/e")"
expect "-O keeps the banner on stderr" "$banner" "$(cat "$work/err")"
"$probe" -q -p MODULE /etc/hostname >"$work/out" 2>"$work/err"
[ -s "$work/err" ] && fail "-q wrote to stderr"
"$probe" -o /nonexistent/x f 2>"$work/err"
expect "3135 status" 255 $?
expect "3135" "$banner
Internal error 3135: buildprobe cannot continue" "$(cat "$work/err")"
"$probe" -O /nonexistent/x f 2>"$work/err"
expect "3136 status" 255 $?
expect "3136" "Internal error 3136: buildprobe cannot continue" "$(tail -1 "$work/err")"

# Usage: the catalog text from bin/, the load-error text from elsewhere.
"$probe" 2>"$work/err"
expect "usage status" 255 $?
expect "usage banner" "$banner" "$(head -1 "$work/err")"
grep -q "^Usage: $probe " "$work/err" || fail "usage text: $(cat "$work/err")"
for words in "-q" "-q -k f" "-h"; do
    "$probe" $words >"$work/out" 2>"$work/err"
    expect "usage $words status" 255 $?
done
[ -s "$work/out" ] && fail "usage wrote to stdout"
"$probe" -q 2>&1 | grep -q . && fail "-q usage printed"
cp "$probe" "$work/copy"
"$work/copy" 2>"$work/err"
expect "outside the tree status" 255 $?
grep -q "Usage:" "$work/err" && fail "usage text found outside the tree"
[ "$(wc -l <"$work/err")" -ge 2 ] || fail "no load-error text: $(cat "$work/err")"

# Scan root: -r "" falls back to the first root variable, a scan to the third.
(cd "$work" && env -i ZQDIR= MORVANE="$work" "$probe" -i -r "" -o "$work/scan") || fail "scan with the third root variable"
grep -q "^             root = $work\$" "$work/scan" || fail "root from the third variable"
env -i ZQDIR="$work" "$probe" -i -r "" -o "$work/scan2" || fail "-r \"\" with ZQDIR"
grep -q "^             root = $work\$" "$work/scan2" || fail "root from ZQDIR"

# The debugger wait comes before anything else.
out=$(BUILDPROBE_DEBUG= timeout 2 "$probe" -p x f 2>&1)
expect "debug wait status" 124 $?
expect "debug wait output" "" "$out"

expect "one marker in the program" 1 "$(grep -a -o '@@==Version==@1@' "$probe" | wc -l)"
expect "no clear texts" 0 "$(grep -a -c 'no version block' "$probe")"
readelf -d "$probe" | grep NEEDED | grep -E 'libarchive|libbz2|libssl|libcrypto|libicu' && fail "unwanted libraries"

[ "$failures" -eq 0 ]
