#!/usr/bin/env bash
# Makes the test identities of the TLS provider tests in DIR (RSA 2048,
# SHA-256, valid for 2 days unless said otherwise). An identity file holds a
# certificate and its key.
#   ca.pem                  test CA
#   server-id.pem           O=Veltrix Test, OU=TLS Provider, CN=localhost,
#                           SAN localhost, 127.0.0.1, ::1; signed by ca.pem
#   localhost-only-id.pem   the same subject, SAN localhost only; by ca.pem
#   twocn-id.pem            CN=first.invalid and CN=localhost, no SAN; by ca.pem
#   ca2.pem, ca2-server-id.pem   a second CA and a server signed by it
#   expired-id.pem          the server names, expired in 2020; by ca.pem
#   locked-id.pem           server.pem with its key enciphered under the
#                           password in locked.password
#   mismatch-id.pem         server.pem with a key of its own
#   untrusted.pem, untrusted-id.pem   self-signed, the server names
#   not-pem.txt             a text without any PEM block
# Made at test time; never commit them.
set -euo pipefail

if [[ $# -ne 1 ]]; then
    echo "usage: make_test_certs.sh DIR" >&2
    exit 2
fi
mkdir -p "$1"
cd "$1"
umask 077

days=2
subject="/O=Veltrix Test/OU=TLS Provider/CN=localhost"
san="subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1"
password="pw-$(openssl rand -hex 12)"

serial() { echo "0x$(openssl rand -hex 8)"; }

# ca NAME CN: a self-signed CA
ca() {
    openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days "$days" -keyout "$1.key" \
        -out "$1.pem" -subj "/O=Veltrix Test/OU=Test CA/CN=$2" -set_serial "$(serial)" \
        -addext "basicConstraints=critical,CA:TRUE" \
        -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
}

# request NAME SUBJECT: a key and a signing request
request() {
    openssl req -new -newkey rsa:2048 -nodes -sha256 -keyout "$1.key" -subj "$2" \
        -out "$1.csr" 2>/dev/null
}

# leaf NAME SUBJECT EXTENSIONS CA: a certificate signed by CA, and NAME-id.pem
leaf() {
    local name=$1 subject=$2 extensions=$3 issuer=$4
    request "$name" "$subject"
    printf '%s\nbasicConstraints=critical,CA:FALSE\nextendedKeyUsage=serverAuth\n' \
        "$extensions" >"$name.ext"
    openssl x509 -req -in "$name.csr" -CA "$issuer.pem" -CAkey "$issuer.key" \
        -set_serial "$(serial)" -days "$days" -sha256 -extfile "$name.ext" \
        -out "$name.pem" 2>/dev/null
    cat "$name.pem" "$name.key" >"$name-id.pem"
    rm -f "$name.csr" "$name.ext"
}

ca ca "Veltrix Test CA"
ca ca2 "Veltrix Second CA"
leaf server "$subject" "$san" ca
leaf localhost-only "$subject" "subjectAltName=DNS:localhost" ca
leaf twocn "/O=Veltrix Test/OU=TLS Provider/CN=first.invalid/CN=localhost" "" ca
leaf ca2-server "$subject" "$san" ca2

# An identity that expired long ago, through a minimal CA set-up.
request expired "$subject"
mkdir -p expired-ca
: >expired-ca/index.txt
cat >expired-ca/ca.cnf <<CNF
[ ca ]
default_ca = test
[ test ]
database = expired-ca/index.txt
new_certs_dir = expired-ca
serial = expired-ca/serial
default_md = sha256
policy = any
unique_subject = no
[ any ]
organizationName = optional
organizationalUnitName = optional
commonName = supplied
CNF
openssl rand -hex 8 >expired-ca/serial
openssl ca -batch -config expired-ca/ca.cnf -cert ca.pem -keyfile ca.key -in expired.csr \
    -out expired.pem -startdate 20200101000000Z -enddate 20200201000000Z -notext 2>/dev/null
cat expired.pem expired.key >expired-id.pem
rm -rf expired-ca expired.csr

# The server certificate with an enciphered key, and with a key of its own.
printf '%s' "$password" >locked.password
openssl pkey -in server.key -aes256 -passout "pass:$password" -out locked.key
cat server.pem locked.key >locked-id.pem
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out other.key 2>/dev/null
cat server.pem other.key >mismatch-id.pem

openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days "$days" -keyout untrusted.key \
    -out untrusted.pem -subj "$subject" -set_serial "$(serial)" -addext "$san" 2>/dev/null
cat untrusted.pem untrusted.key >untrusted-id.pem

echo "no certificate in here" >not-pem.txt
chmod 644 ./*.pem ./*.txt locked.password
