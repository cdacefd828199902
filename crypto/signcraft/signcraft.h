#ifndef CRYPTO_SIGNCRAFT_H
#define CRYPTO_SIGNCRAFT_H

// libsigncraft_r: RSA key pairs as PEM texts, SHA-256 signatures and RSA
// encryption. Key texts come with a length, need no NUL and are returned
// without one. Results go to the caller's buffers and out parameters; every
// call may run on any thread.

#include <stdint.h>

#include "utils/etc/ut_export.h"

// A key pair of 128 + 8 * size_step bits (size_step 0 to 150; OpenSSL makes
// none below 512 bits) and exponent 17: the public key as a PKCS#1 "RSA
// PUBLIC KEY" text, the private key as an unencrypted PKCS#1 "RSA PRIVATE
// KEY" text. Both lengths stay 0 when nothing is made; a public key that
// does not fit (or is longer than 3600 bytes) comes with no private key, and
// a private key that does not fit leaves its length 0.
UT_EXPORT_C void GenerateKeyPair(char *pub, int32_t pub_cap, int32_t *pub_len, char *priv, int32_t priv_cap,
                                 int32_t *priv_len, int32_t size_step);

// Signs a SHA-256 digest (PKCS#1 v1.5). The private key may be PKCS#1 or
// unencrypted PKCS#8; an encrypted key counts as no key. The length stays 0
// on failure; the capacity must hold the key's size. Returns 0 only when the
// key text could not be taken in, else 1.
UT_EXPORT_C int32_t Sign(const unsigned char *digest, int32_t digest_len, const char *priv, int32_t priv_len,
                         unsigned char *sig, int32_t sig_cap, int32_t *sig_len);

// *result and the return value are 1 when the signature is valid for the
// digest, else 0. The public key is a PKCS#1 "RSA PUBLIC KEY" text.
UT_EXPORT_C int32_t Verify(const unsigned char *digest, int32_t digest_len, const char *pub, int32_t pub_len,
                           const unsigned char *sig, int32_t sig_len, int32_t *result);

// PKCS#1 v1.5 encryption with a key of at most 2400 bits. Note the order:
// the out length comes before the capacity. On failure the out length is
// -1 and the first out byte (when there is room) 0. Returns as Sign.
UT_EXPORT_C int32_t Encrypt(const char *pub, int32_t pub_len, const unsigned char *data, int32_t data_len,
                            unsigned char *out, int32_t *out_len, int32_t out_cap);

// Decryption trying OAEP, then PKCS#1 v1.5, then no padding. Raw RSA takes
// any input below the modulus, so foreign or corrupted data comes back as
// modulus-sized garbage reported as success. Out parameters as Encrypt.
UT_EXPORT_C int32_t Decrypt(const char *priv, int32_t priv_len, const unsigned char *data, int32_t data_len,
                            unsigned char *out, int32_t *out_len, int32_t out_cap);

// Kept for hosts that release the random generator's state; returns 1.
UT_EXPORT_C int32_t CleanUpKeys(void);

#endif
