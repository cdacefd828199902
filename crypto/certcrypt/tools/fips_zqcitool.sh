#!/usr/bin/env bash
# The crypto-interface client in FIPS mode: which provider answers, a hash
# against sha256sum, and an encryption that decrypts back. Skipped (exit 77)
# while the tree has no FIPS module.
#   fips_zqcitool.sh ZQCITOOL FIPS_DIR SYSTEM_LIBRARY_DIR
set -euo pipefail
tool=$1 fips=$2 system_libs=$3
if ! grep -q '^ok ' "$fips/STATUS" 2>/dev/null; then
    echo "SKIP: no FIPS module ($(cat "$fips/STATUS" 2>/dev/null || echo 'run scripts/build-fips-module'))"
    exit 77
fi
export OPENSSL_CONF=$fips/openssl-fips.cnf OPENSSL_MODULES=$fips/modules LD_LIBRARY_PATH=$system_libs
unset ZQDIR VELTRIX12 ZQ_USE_ZQCI_STUB
fail() { echo "FAIL: $*" >&2; exit 1; }

which=$("$tool" --fips which hasher SHA256) || fail "which exited with $?"
[[ $which =~ ^slot\ 3\ version\ 1\.8\.0\.1\ .*/lib(64|32)/libcertcrypt\.so$ ]] || fail "which printed '$which'"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c 10000 /dev/urandom > "$work/data"
digest=$("$tool" --fips hash SHA256 "$work/data") || fail "hash exited with $?"
[[ $digest == "$(sha256sum < "$work/data" | cut -d' ' -f1)" ]] || fail "hash printed '$digest'"

plain=000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f
cipher=$("$tool" --fips encrypt AES256 --key-text secret --iv-word 0x01020304 --in-hex $plain) ||
    fail "encrypt exited with $?"
[[ $cipher != "$plain" ]] || fail "encrypt changed nothing"
back=$("$tool" --fips decrypt AES256 --key-text secret --iv-word 0x01020304 --in-hex "$cipher") ||
    fail "decrypt exited with $?"
[[ $back == "$plain" ]] || fail "decrypt gave '$back'"
echo "PASS"
