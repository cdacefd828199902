#!/bin/bash
# End-to-end checks of buildprobe's install scan, report check and
# enciphered output, on a fixture root built from the tree's own programs.
set -uo pipefail
tree=$1
digestref=$2
probe=$tree/bin/buildprobe
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
expect() { [ "$2" = "$3" ] || fail "$1: got '$3', wanted '$2'"; }
library=$(ls "$tree"/lib*/libworkcore_r.so | head -1)

root=$work/root
mkdir -p "$root/bin" "$root/lib64" "$root/other/deeper" "$work/path"
cp "$probe" "$root/bin/first"
cp "$tree/bin/utprobe" "$root/bin/second"
echo plain >"$root/bin/plain"
ln "$root/bin/first" "$root/bin/hard"
mkfifo "$root/bin/fifo"
cp "$library" "$root/lib64/libworkcore_r.so"
ln -s libworkcore_r.so "$root/lib64/libalias.so"
cp "$tree/bin/utprobe" "$root/setupkit"
cp "$tree/bin/utprobe" "$root/vxtool"
cp "$library" "$root/libvxdemo.so"
echo notes >"$root/notes.txt"
echo a >"$root/other/file.txt"
echo b >"$root/other/deeper/hidden.txt"
ln -s nowhere "$root/dangling"
ln -s other "$root/linkdir"
cp "$probe" "$work/path/first"

# scan FILE ARGS...: a scan of the fixture root in a clean environment.
scan() {
    local file=$1
    shift
    (cd "$work" && timeout 20 env -i PATH="$work/path:$root/bin" LD_LIBRARY_PATH="$root/lib64" ZQDIR="$root" \
        NIMBRACONNECT='UID=a;PWD=secret' SQLCONNECT='PWD=secret' "$probe" -i "$@") >"$file" 2>"$work/err"
}
scan "$work/rep"
expect "scan status" 0 $?
[ -s "$work/err" ] && fail "scan wrote to stderr: $(cat "$work/err")"
rep=$work/rep
count() { grep -c -F -e "$1" "$rep"; }
expect "banner first" "Veltrix Version Diagnostic Utility Version 12.0.1.4224" "$(head -1 "$rep")"
expect "start marker" "--- begin of installation report ---" "$(sed -n 2p "$rep")"
expect "digest reference" "$(python3 "$digestref" "$rep")" "$(tail -1 "$rep")"
expect "check" "$rep: report verified" "$("$probe" -ic "$rep" 2>/dev/null)"

main=$(sed -n '1,/^Programs:$/p' "$rep")
programs=$(sed -n '/^Programs:$/,/^Libraries:$/p' "$rep")
expect "shadowed in main" 1 "$(grep -c -F "Shadowed: $work/path/first comes first on the search path" <<<"$main")"
grep -q -F -A1 $'\t\t\t... shadowed by the first file above' <<<"$programs" || fail "shadowed detail"
grep -F -A2 $'\t\t\t... shadowed by the first file above' <<<"$programs" | grep -q $'^\tMODULE         : buildprobe$' ||
    fail "candidate's report after the detail"
expect "hard link same as" 1 "$(grep -c -E $'^\t\t\t\\.\\.\\.  same as bin/(first|hard)$' "$rep")"
expect "library link same as" 1 "$(grep -c -E $'^\t\t\t\\.\\.\\.  same as lib64/(libworkcore_r|libalias)\\.so$' "$rep")"
expect "missing info" 2 "$(grep -c -x $'\t\t\t... missing info' "$rep")"
grep -q -F $' bin/fifo\t' "$rep" || fail "FIFO listed"
expect "depth 2 listed" 1 "$(count '> other/deeper/')"
expect "depth 2 files" 0 "$(count 'hidden.txt')"
grep -q -F $'\t-> other' "$rep" || fail "linked directory listed"
expect "linked directory entered" 0 "$(count 'linkdir/file.txt')"
expect "dangling link" 1 "$(count 'dangling: dangling symbolic link')"
sections=$(sed -n '/^Programs:$/,$p' "$rep")
for name in bin/first bin/second bin/plain setupkit vxtool; do
    sed -n '/^Programs:$/,/^Libraries:$/p' "$rep" | grep -q " $name"$'\t' || fail "$name not among the programs"
done
for name in lib64/libworkcore_r.so libvxdemo.so; do
    sed -n '/^Libraries:$/,/^Other files:$/p' "$rep" | grep -q " $name"$'\t' || fail "$name not among the libraries"
done
sed -n '/^Other files:$/,$p' "$rep" | grep -q ' notes.txt'$'\t' || fail "notes.txt not among the other files"
grep -q -x $'\t\t\t... missing info' <<<"$(sed -n '/^Other files:$/,$p' "$rep")" && fail "other files reported"
expect "unset variables" "Locale:
Product language:" "$(grep -A1 '^Locale:$' "$rep")"
expect "secrets" 0 "$(grep -c -e secret -e NIMBRACONNECT -e SQLCONNECT "$rep")"
[ "$(echo "$sections" | wc -l)" -gt 10 ] || fail "sections too short"

# -q drops the banner; -o writes what standard output gets.
scan "$work/quiet" -q
expect "-q first line" "--- begin of installation report ---" "$(head -1 "$work/quiet")"
scan "$work/stdout"
scan "$work/ignored" -o "$work/ofile"
cmp -s "$work/stdout" "$work/ofile" || fail "-o differs from standard output"
[ -s "$work/ignored" ] && fail "-o still wrote to standard output"

# Enciphered output keeps the plain length.
size() { stat -c %s "$1"; }
for words in "-E" "-Extra -e"; do
    scan "$work/enc" $words
    expect "$words length" "$(size "$work/stdout")" "$(size "$work/enc")"
    cmp -s "$work/stdout" "$work/enc" && fail "$words output is plain"
done
"$probe" -p MODULE "$probe" >"$work/plain" 2>/dev/null
"$probe" -E -p MODULE "$probe" >"$work/enc" 2>/dev/null
expect "file report -E length" "$(size "$work/plain")" "$(size "$work/enc")"
cmp -s "$work/plain" "$work/enc" && fail "file report -E output is plain"
for key in 0123456789abcdefX 0123456789abcdefY 0123456789abcdeX; do
    "$probe" -E -K "$key" -p MODULE "$probe" >"$work/key-$key" 2>/dev/null
done
cmp -s "$work/key-0123456789abcdefX" "$work/key-0123456789abcdefY" || fail "key characters after 16 count"
cmp -s "$work/key-0123456789abcdefX" "$work/key-0123456789abcdeX" && fail "the 16th key character has no effect"

# The tree's own build directory, checked from a file and standard input.
"$probe" -q -i -r "$tree" -o "$work/tree.rep" || fail "tree scan"
expect "tree digest" "$(python3 "$digestref" "$work/tree.rep")" "$(tail -1 "$work/tree.rep")"
expect "tree check" "$work/tree.rep: report verified" "$("$probe" -q -ic "$work/tree.rep")"
expect "stdin check" "-: report verified" "$("$probe" -q -ic <"$work/tree.rep")"

# Failures: no root; a check file that cannot be opened stops the run.
env -i "$probe" -i -o "$work/none.rep" 2>"$work/err"
expect "3126 status" 255 $?
expect "3126" "Internal error 3126: buildprobe cannot continue" "$(tail -1 "$work/err")"
[ -e "$work/none.rep" ] && fail "3126 created the -o file"
"$probe" -ic "$work/nonexistent" "$rep" >"$work/out" 2>"$work/err"
expect "check open failure status" 255 $?
expect "check open failure" "$work/nonexistent: No such file or directory" "$(tail -1 "$work/err")"
[ -s "$work/out" ] && fail "later check files were examined"
env -i "$probe" -i -r "$work/absent" >"$work/empty.rep" 2>/dev/null || fail "missing root status"
expect "missing root verifies" "$work/empty.rep: report verified" "$("$probe" -q -ic "$work/empty.rep")"

[ "$failures" -eq 0 ]
