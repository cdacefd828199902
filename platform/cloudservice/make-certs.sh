#!/usr/bin/env bash
# Makes the test certificates of the cloud-service stand-in in DIR:
#   ca.pem ca.key root-cert.pem   the test CA (root-cert.pem is a copy under the client's file name)
#   server.pem server.key         CN=localhost, SAN localhost, 127.0.0.1, ::1, signed by the CA
#   wrongname.pem wrongname.key   CN and SAN wrong.invalid, signed by the CA
#   untrusted.pem untrusted.key   self-signed, same names as the server certificate
# RSA 2048, SHA-256, valid for 2 days. Made at test time; never commit them.
set -euo pipefail

if [[ $# -ne 1 ]]; then
    echo "usage: make-certs.sh DIR" >&2
    exit 2
fi
dir=$1
mkdir -p "$dir"
cd "$dir"
umask 077

days=2
server_subject="/O=Nimbra Test/OU=Cloud Service/CN=localhost"
server_san="subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1"

serial() { echo "0x$(openssl rand -hex 8)"; }

# leaf NAME SUBJECT SAN: a key and a certificate signed by the CA
leaf() {
    local name=$1 subject=$2 san=$3
    openssl req -new -newkey rsa:2048 -nodes -sha256 -keyout "$name.key" \
        -subj "$subject" -out "$name.csr" 2>/dev/null
    printf '%s\nbasicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n' \
        "$san" >"$name.ext"
    openssl x509 -req -in "$name.csr" -CA ca.pem -CAkey ca.key -set_serial "$(serial)" \
        -days "$days" -sha256 -extfile "$name.ext" -out "$name.pem" 2>/dev/null
    rm -f "$name.csr" "$name.ext"
}

openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days "$days" -keyout ca.key -out ca.pem \
    -subj "/O=Nimbra Test/OU=Test CA/CN=Nimbra Test CA" -set_serial "$(serial)" \
    -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
cp ca.pem root-cert.pem

leaf server "$server_subject" "$server_san"
leaf wrongname "/O=Nimbra Test/OU=Cloud Service/CN=wrong.invalid" "subjectAltName=DNS:wrong.invalid"

openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days "$days" -keyout untrusted.key \
    -out untrusted.pem -subj "$server_subject" -set_serial "$(serial)" \
    -addext "$server_san" -addext "basicConstraints=critical,CA:FALSE" 2>/dev/null

chmod 644 ./*.pem
