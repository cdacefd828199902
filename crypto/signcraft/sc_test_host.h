#ifndef CRYPTO_SIGNCRAFT_SC_TEST_HOST_H
#define CRYPTO_SIGNCRAFT_SC_TEST_HOST_H

// Test host of libsigncraft_r: loads the built library as a host program
// does, and reads its key texts back with OpenSSL's own API.

#include <dlfcn.h>

#include <string>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include "crypto/signcraft/signcraft.h"

namespace sc_test {

struct library {
    decltype(&GenerateKeyPair) generate = nullptr;
    decltype(&Sign) sign = nullptr;
    decltype(&Verify) verify = nullptr;
    decltype(&Encrypt) encrypt = nullptr;
    decltype(&Decrypt) decrypt = nullptr;
    decltype(&CleanUpKeys) clean_up = nullptr;

    bool load()
    {
        void* handle = dlopen(SC_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return false;
        generate = reinterpret_cast<decltype(generate)>(dlsym(handle, "GenerateKeyPair"));
        sign = reinterpret_cast<decltype(sign)>(dlsym(handle, "Sign"));
        verify = reinterpret_cast<decltype(verify)>(dlsym(handle, "Verify"));
        encrypt = reinterpret_cast<decltype(encrypt)>(dlsym(handle, "Encrypt"));
        decrypt = reinterpret_cast<decltype(decrypt)>(dlsym(handle, "Decrypt"));
        clean_up = reinterpret_cast<decltype(clean_up)>(dlsym(handle, "CleanUpKeys"));
        return generate && sign && verify && encrypt && decrypt && clean_up;
    }
};

struct key_pair {
    std::string pub;
    std::string priv;
    int32_t pub_len;
    int32_t priv_len;
};

// A pair from the library; the texts are empty when none was made.
inline key_pair generate(const library& lib, int32_t step, int32_t pub_cap = 4096, int32_t priv_cap = 4096)
{
    std::string pub(4096, '\0');
    std::string priv(4096, '\0');
    int32_t pub_len = -7;
    int32_t priv_len = -7;
    lib.generate(&pub[0], pub_cap, &pub_len, &priv[0], priv_cap, &priv_len, step);
    pub.resize(pub_len > 0 ? static_cast<size_t>(pub_len) : 0);
    priv.resize(priv_len > 0 ? static_cast<size_t>(priv_len) : 0);
    return {pub, priv, pub_len, priv_len};
}

// The RSA key of a PEM text, read with OpenSSL (caller frees).
inline RSA* read_rsa(const std::string& text, bool is_public)
{
    BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
    RSA* rsa = is_public ? PEM_read_bio_RSAPublicKey(bio, nullptr, nullptr, nullptr)
                         : PEM_read_bio_RSAPrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return rsa;
}

struct digest {
    unsigned char bytes[32];
};

inline digest sha256_of(const std::string& text)
{
    digest d;
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), d.bytes);
    return d;
}

}  // namespace sc_test

#endif
