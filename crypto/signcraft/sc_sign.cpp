// Sign and Verify: PKCS#1 v1.5 signatures over a SHA-256 digest.

#include <openssl/obj_mac.h>
#include <openssl/rsa.h>

#include "crypto/signcraft/sc_internal.h"
#include "crypto/signcraft/signcraft.h"

namespace {

// Zero length passes as long as the pointer is set. Negative lengths must stop here because the
// callers cast to unsigned, where -1 would become 4294967295.
bool usable(const unsigned char* bytes, int32_t length)
{
    return bytes != nullptr && length >= 0;
}

}  // namespace

int32_t Sign(const unsigned char* digest, int32_t digest_len, const char* priv, int32_t priv_len,
             unsigned char* sig, int32_t sig_cap, int32_t* sig_len)
{
    // Declared first so that it is destroyed last: the OpenSSL error queue is emptied after key is
    // gone, whichever return is taken.
    sc_error_scope errors;
    if (sig_len == nullptr)
        return 1;
    *sig_len = 0;
    sc_setup(sc_caller::other);
    sc_rsa_key key(sc_key_kind::private_key, priv, priv_len);
    if (key.channel_failed())
        return 0;
    // RSA_sign is never told the buffer's capacity and writes RSA_size bytes, so the room is
    // checked beforehand: a 1024-bit key needs sig_cap of at least 128. The null test comes first
    // because RSA_size needs a key.
    if (key.get() == nullptr || !usable(digest, digest_len) || sig == nullptr || sig_cap < RSA_size(key.get()))
        return 1;
    unsigned int length = 0;
    if (RSA_sign(NID_sha256, digest, static_cast<unsigned int>(digest_len), sig, &length, key.get()) == 1)
        *sig_len = static_cast<int32_t>(length);
    return 1;
}

int32_t Verify(const unsigned char* digest, int32_t digest_len, const char* pub, int32_t pub_len,
               const unsigned char* sig, int32_t sig_len, int32_t* result)
{
    sc_error_scope errors;
    if (result == nullptr)
        return 0;
    *result = 0;
    sc_setup(sc_caller::other);
    sc_rsa_key key(sc_key_kind::public_key, pub, pub_len);
    if (key.get() == nullptr || !usable(digest, digest_len) || !usable(sig, sig_len))
        return 0;
    *result = RSA_verify(NID_sha256, digest, static_cast<unsigned int>(digest_len), sig,
                         static_cast<unsigned int>(sig_len), key.get()) == 1
                  ? 1
                  : 0;
    return *result;
}
