#!/bin/bash
# End-to-end checks of hiddentool: wrap, kind, unwrap, expand, refusals.
set -euo pipefail
tool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

printf -- '-a &\n  b\n"x y"\n' >"$work/a1"
[ "$("$tool" expand t "@$work/a1")" = $'[-ab]\n[x y]\nresult=1' ] || fail "expand of a plain file"

"$tool" wrap "$work/a1" "$work/a1.hid"
[ "$("$tool" kind "$work/a1.hid")" = 2 ] || fail "kind of a hidden file"
[ "$("$tool" kind "$work/a1")" = 1 ] || fail "kind of a plain file"
[ "$("$tool" expand t "@$work/a1.hid")" = $'[-ab]\n[x y]\nresult=2' ] || fail "expand of a hidden file"
"$tool" unwrap "$work/a1.hid" | cmp - "$work/a1" || fail "unwrap"

set +e
"$tool" unwrap "$work/a1" >/dev/null 2>&1; [ $? -eq 2 ] || fail "unwrap of a plain file"
byte=$(od -An -tu1 -j5 -N1 "$work/a1.hid")
printf "\\$(printf '%03o' $((byte ^ 1)))" | dd of="$work/a1.hid" bs=1 seek=5 conv=notrunc status=none
"$tool" unwrap "$work/a1.hid" >/dev/null 2>&1; [ $? -eq 1 ] || fail "unwrap of a damaged file"
X=@X "$tool" expand t @X >/dev/null 2>"$work/err"; [ $? -eq 1 ] || fail "self-naming variable"
grep -q '@X' "$work/err" || fail "message of the self-naming variable"
head -c 70000 /dev/zero | tr '\0' a >"$work/big"
"$tool" wrap "$work/big" "$work/big.hid" 2>/dev/null; [ $? -eq 1 ] || fail "wrap of an oversized file"
set -e
[ ! -e "$work/big.hid" ] && [ ! -e "$work/big.hid.tmp" ] || fail "a refused wrap left a file"

hex=$("$tool" scramble 'pass word')
[ "$("$tool" unscramble "$hex")" = 'pass word' ] || fail "scramble round trip"
if "$tool" unscramble abc >/dev/null 2>&1; then fail "odd-length hex"; fi
echo "hiddentool checks passed"
