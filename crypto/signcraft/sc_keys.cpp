// Reading RSA keys from PEM texts held by the caller.

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "crypto/signcraft/sc_internal.h"

namespace {

// Supplies no password, so an encrypted key reads as no key and OpenSSL
// never prompts on the terminal.
int no_password(char*, int, int, void*)
{
    return 0;
}

RSA* read_private(BIO* channel)
{
    EVP_PKEY* key = PEM_read_bio_PrivateKey(channel, nullptr, no_password, nullptr);
    if (key == nullptr)
        return nullptr;
    RSA* rsa = EVP_PKEY_get1_RSA(key);  // NULL for other key types
    EVP_PKEY_free(key);
    return rsa;
}

}  // namespace

sc_rsa_key::sc_rsa_key(sc_key_kind kind, const char* text, int32_t length)
{
    if (text == nullptr || length <= 0)
        return;
    BIO* channel = BIO_new_mem_buf(text, length);
    if (channel == nullptr) {
        m_channel_failed = true;
        return;
    }
    m_rsa = kind == sc_key_kind::public_key ? PEM_read_bio_RSAPublicKey(channel, nullptr, no_password, nullptr)
                                            : read_private(channel);
    BIO_free(channel);
}

sc_rsa_key::~sc_rsa_key()
{
    RSA_free(m_rsa);
}
