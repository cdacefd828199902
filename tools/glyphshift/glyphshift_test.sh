#!/bin/bash
# End-to-end checks of glyphshift: command line, defaults, stops, file safety
# and byte-for-byte agreement with iconv on real text.
set -uo pipefail
tool=$1
samples=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
usage="Use: $tool [-s src_charset] [-t target_charset] input_file output_file"

printf 'caf\xc3\xa9\n' >"$work/in"

# run NAME EXPECTED_STATUS EXPECTED_STDERR ARGS...: one invocation in $work.
run() {
    local name=$1 status=$2 message=$3
    shift 3
    (cd "$work" && "$tool" "$@") >"$work/stdout" 2>"$work/stderr"
    local got=$?
    [ "$got" -eq "$status" ] || fail "$name: status $got, wanted $status"
    [ "$(cat "$work/stderr")" = "$message" ] || fail "$name: stderr '$(cat "$work/stderr")', wanted '$message'"
    [ ! -s "$work/stdout" ] || fail "$name: wrote to standard output"
}

# Command lines: the last -s/-t wins; the input is the second-to-last word.
hex() { od -An -tx1 "$1" | tr -d ' \n'; }
run "in out" 0 "" -s UTF-8 -t ISO-8859-1 in out
[ "$(hex "$work/out")" = 636166e90a ] || fail "UTF-8 to ISO-8859-1 bytes"
run "repeated -s" 0 "" -s ISO-8859-1 -s UTF-8 -t ISO-8859-1 in out2
cmp -s "$work/out" "$work/out2" || fail "the last -s does not win"
run "name kinds" 0 "" -s utf8 -t 'i s o_8859-1' in out3
cmp -s "$work/out" "$work/out3" || fail "names compared without case, blanks, - and _"
for args in "in out -s UTF-8" "-s UTF-8 in out extra" "-s" "-t in out" "in" ""; do
    # shellcheck disable=SC2086
    run "usage: $args" 1 "$usage" $args
done
run "unknown source" 1 "Could not determine source charset" -s nonesuch in out
run "unknown target" 1 "Could not determine destination charset" -t nonesuch in out
run "word as input" 1 "Cannot open '-x' for read" -x out
[ ! -e "$work/never" ] || fail "setup"
run "missing input" 1 "Cannot open 'missing' for read" missing never
[ ! -e "$work/never" ] || fail "a missing input created the output"

# Defaults: the target is the system's set only when LANG is set.
printf 'abc\xe9def' >"$work/latin1"
(cd "$work" && env -i "$tool" latin1 d1) 2>"$work/stderr"
[ $? -eq 0 ] && [ "$(cat "$work/d1")" = abc ] && grep -qx "Unmappable character -- translation stopped" "$work/stderr" \
    || fail "no LANG: ASCII target keeps the prefix and stops"
(cd "$work" && env -i LC_ALL=C.UTF-8 "$tool" latin1 d2) 2>/dev/null
[ "$(cat "$work/d2")" = abc ] || fail "LC_ALL alone still converts to ASCII"
(cd "$work" && env -i LANG=C.UTF-8 "$tool" in d3) || fail "LANG=C.UTF-8 copy status"
cmp -s "$work/in" "$work/d3" || fail "LANG=C.UTF-8 is a byte-identical copy"

# Stops keep what came before the character and end with 0.
printf 'ab\xf4\x90\x80\x80' >"$work/bad"  # beyond U+10FFFF
printf 'ab\xe2\x82' >"$work/cut"
printf 'ab\xe2\x82\xac' >"$work/euro"
run "illegal" 0 "Illegal character -- translation stopped" -s UTF-8 -t ISO-8859-1 bad s1
run "truncated" 0 "Truncated character -- translation stopped" -s UTF-8 -t ISO-8859-1 cut s2
run "unmappable" 0 "Unmappable character -- translation stopped" -s UTF-8 -t ISO-8859-1 euro s3
for f in s1 s2 s3; do [ "$(cat "$work/$f")" = ab ] || fail "$f lost the prefix"; done

# The output is never the input, whatever the name; a directory is no input.
cp "$work/in" "$work/same"
ln "$work/same" "$work/hard"
ln -s same "$work/soft"
for out in same hard soft ./same; do
    run "same file $out" 1 "Output file '$out' is the input file" same "$out"
done
cmp -s "$work/in" "$work/same" || fail "the input changed"
mkdir "$work/dir"
run "directory input" 1 "Cannot open 'dir' for read" dir never
[ ! -e "$work/never" ] || fail "a directory input created the output"
run "full disk" 1 "Cannot write '/dev/full'" -s UTF-8 -t UTF-8 in /dev/full
printf 'old' >"$work/old"
run "truncates an existing output" 0 "" -s UTF-8 -t UTF-8 in old
cmp -s "$work/in" "$work/old" || fail "existing output not replaced"
(umask 022; cd "$work" && "$tool" -s UTF-8 -t UTF-8 in moded)
[ "$(stat -c %a "$work/moded")" = 644 ] || fail "output mode"

# Real text against iconv.
for name in western japanese mixed; do
    run "$name to UTF-16LE" 0 "" -s UTF-8 -t UTF-16LE "$samples/$name.txt" "$name.16"
    iconv -f UTF-8 -t UTF-16LE "$samples/$name.txt" | cmp -s - "$work/$name.16" || fail "$name UTF-16LE differs from iconv"
    run "$name back" 0 "" -s UTF-16LE -t UTF-8 "$name.16" "$name.back"
    cmp -s "$samples/$name.txt" "$work/$name.back" || fail "$name does not round-trip"
done
iconv -f UTF-8 -t ISO-8859-1 "$samples/western.txt" >"$work/western.l1"
run "Latin-1 to UTF-8" 0 "" -s ISO-8859-1 -t UTF-8 western.l1 western.u8
iconv -f ISO-8859-1 -t UTF-8 "$work/western.l1" | cmp -s - "$work/western.u8" || fail "Latin-1 differs from iconv"
iconv -f UTF-8 -t CP932 "$samples/japanese.txt" >"$work/japanese.sj"
run "Shift_JIS to UTF-8" 0 "" -s Shift_JIS -t UTF-8 japanese.sj japanese.u8
iconv -f CP932 -t UTF-8 "$work/japanese.sj" | cmp -s - "$work/japanese.u8" || fail "Shift_JIS differs from iconv"

# Without the ICU library beside it the single-byte pair still converts.
tree=$(dirname "$(dirname "$tool")")
libdir=$(basename "$(ls -d "$tree"/lib64 "$tree"/lib32 2>/dev/null | head -n 1)")
mkdir -p "$work/solo/bin" "$work/solo/$libdir"
cp "$tool" "$work/solo/bin/"
cp "$tree/$libdir/libworkcore_r.so" "$work/solo/$libdir/"
"$work/solo/bin/glyphshift" -s ISO-8859-1 -t UTF-8 "$work/western.l1" "$work/solo.u8" \
    && cmp -s "$work/western.u8" "$work/solo.u8" || fail "Latin-1 pair without ICU"

[ "$failures" -eq 0 ] || exit 1
echo "glyphshift checks passed"
