#ifndef CRYPTO_SIGNCRAFT_SC_INTERNAL_H
#define CRYPTO_SIGNCRAFT_SC_INTERNAL_H

// Pieces shared by the exports of libsigncraft_r; none is exported.

#include <stdint.h>

#include <openssl/rsa.h>

// Which export came first decides OpenSSL's set-up.
enum class sc_caller { generate_key_pair, other };

// The one-time set-up; every export but CleanUpKeys starts with it.
void sc_setup(sc_caller caller);

// Clears the calling thread's OpenSSL errors when the export returns.
class sc_error_scope {
public:
    sc_error_scope() = default;
    ~sc_error_scope();
    sc_error_scope(const sc_error_scope&) = delete;
    sc_error_scope& operator=(const sc_error_scope&) = delete;
};

enum class sc_key_kind { public_key, private_key };

// An RSA key read from a PEM text: a public key only in the PKCS#1 form; a
// private key PKCS#1 or unencrypted PKCS#8. Encrypted keys, other key types
// and bad texts give no key.
class sc_rsa_key {
public:
    sc_rsa_key(sc_key_kind kind, const char* text, int32_t length);
    ~sc_rsa_key();
    sc_rsa_key(const sc_rsa_key&) = delete;
    sc_rsa_key& operator=(const sc_rsa_key&) = delete;

    RSA* get() const { return m_rsa; }
    // True when no memory channel could be made for the text.
    bool channel_failed() const { return m_channel_failed; }

private:
    RSA* m_rsa = nullptr;
    bool m_channel_failed = false;
};

#endif
