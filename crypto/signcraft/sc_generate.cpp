// GenerateKeyPair: a new RSA key pair as PKCS#1 PEM texts.

#include <cstring>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/pem.h>

#include "crypto/signcraft/sc_internal.h"
#include "crypto/signcraft/signcraft.h"

namespace {

const int32_t kMaxSizeStep = 150;
const long kMaxPublicText = 3600;
const unsigned long kExponent = 17;

RSA* generate_key(int bits)
{
    RSA* rsa = RSA_new();
    BIGNUM* exponent = BN_new();
    bool made = rsa != nullptr && exponent != nullptr && BN_set_word(exponent, kExponent) == 1 &&
                RSA_generate_key_ex(rsa, bits, exponent, nullptr) == 1;
    BN_free(exponent);
    if (made)
        return rsa;
    RSA_free(rsa);
    return nullptr;
}

// The text a channel holds, or a length of 0 or less.
long channel_text(BIO* channel, const char** text)
{
    char* data = nullptr;
    long length = channel != nullptr ? BIO_get_mem_data(channel, &data) : 0;
    *text = data;
    return length;
}

// Copies the public text; false when there is none or it does not fit.
bool copy_public(RSA* rsa, char* pub, int32_t pub_cap, int32_t* pub_len)
{
    BIO* channel = BIO_new(BIO_s_mem());
    const char* text = nullptr;
    long length = 0;
    if (channel != nullptr && PEM_write_bio_RSAPublicKey(channel, rsa) == 1)
        length = channel_text(channel, &text);
    const bool fits = length > 0 && length <= kMaxPublicText && length <= pub_cap;
    if (fits) {
        memcpy(pub, text, static_cast<size_t>(length));
        *pub_len = static_cast<int32_t>(length);
    }
    BIO_free(channel);
    return fits;
}

// The private text goes through a channel whose memory is cleansed when it
// is freed.
void copy_private(RSA* rsa, char* priv, int32_t priv_cap, int32_t* priv_len)
{
    BIO* channel = BIO_new(BIO_s_secmem());
    const char* text = nullptr;
    long length = 0;
    if (channel != nullptr && PEM_write_bio_RSAPrivateKey(channel, rsa, nullptr, nullptr, 0, nullptr, nullptr) == 1)
        length = channel_text(channel, &text);
    if (length > 0 && length <= priv_cap) {
        memcpy(priv, text, static_cast<size_t>(length));
        *priv_len = static_cast<int32_t>(length);
    }
    BIO_free(channel);
}

}  // namespace

void GenerateKeyPair(char* pub, int32_t pub_cap, int32_t* pub_len, char* priv, int32_t priv_cap, int32_t* priv_len,
                     int32_t size_step)
{
    sc_error_scope errors;
    if (pub_len != nullptr)
        *pub_len = 0;
    if (priv_len != nullptr)
        *priv_len = 0;
    if (pub == nullptr || pub_len == nullptr || priv == nullptr || priv_len == nullptr || size_step < 0 ||
        size_step > kMaxSizeStep)
        return;
    sc_setup(sc_caller::generate_key_pair);
    RSA* rsa = generate_key(128 + 8 * size_step);
    if (rsa == nullptr)
        return;
    if (copy_public(rsa, pub, pub_cap, pub_len))
        copy_private(rsa, priv, priv_cap, priv_len);
    RSA_free(rsa);
}
