// Encrypt and Decrypt: RSA with keys of at most 300 bytes. Each result is
// made in the call's own buffer, then copied.

#include <cstring>

#include <openssl/crypto.h>
#include <openssl/rsa.h>

#include "crypto/signcraft/sc_internal.h"
#include "crypto/signcraft/signcraft.h"

namespace {

const int kMaxKeyBytes = 300;

// Decrypt's paddings, in the order tried.
const int kDecryptPaddings[] = {RSA_PKCS1_OAEP_PADDING, RSA_PKCS1_PADDING, RSA_NO_PADDING};

typedef int (*rsa_operation)(RSA* rsa, int length, const unsigned char* data, unsigned char* buffer);

int public_encrypt(RSA* rsa, int length, const unsigned char* data, unsigned char* buffer)
{
    return RSA_public_encrypt(length, data, buffer, rsa, RSA_PKCS1_PADDING);
}

int private_decrypt(RSA* rsa, int length, const unsigned char* data, unsigned char* buffer)
{
    int result = -1;
    for (int padding : kDecryptPaddings) {
        result = RSA_private_decrypt(length, data, buffer, rsa, padding);
        if (result >= 0)
            break;
    }
    return result;
}

// The failure outcome: length -1 and, when there is room, first byte 0.
void set_failure(unsigned char* out, int32_t* out_len, int32_t out_cap)
{
    *out_len = -1;
    if (out != nullptr && out_cap >= 1)
        out[0] = 0;
}

// The export's common part: read the key, run the operation, copy out.
int32_t run(sc_key_kind kind, rsa_operation operation, const char* key_text, int32_t key_len,
            const unsigned char* data, int32_t data_len, unsigned char* out, int32_t* out_len, int32_t out_cap)
{
    sc_error_scope errors;
    if (out_len == nullptr)
        return 1;
    *out_len = 0;
    sc_setup(sc_caller::other);
    sc_rsa_key key(kind, key_text, key_len);
    if (key.channel_failed())
        return 0;
    unsigned char buffer[kMaxKeyBytes];
    int result = -1;
    if (key.get() != nullptr && RSA_size(key.get()) <= kMaxKeyBytes && data != nullptr && data_len >= 0)
        result = operation(key.get(), data_len, data, buffer);
    if (result < 0 || result > out_cap || out == nullptr) {
        set_failure(out, out_len, out_cap);
    } else {
        memcpy(out, buffer, static_cast<size_t>(result));
        *out_len = result;
    }
    OPENSSL_cleanse(buffer, sizeof buffer);
    return 1;
}

}  // namespace

int32_t Encrypt(const char* pub, int32_t pub_len, const unsigned char* data, int32_t data_len, unsigned char* out,
                int32_t* out_len, int32_t out_cap)
{
    return run(sc_key_kind::public_key, public_encrypt, pub, pub_len, data, data_len, out, out_len, out_cap);
}

int32_t Decrypt(const char* priv, int32_t priv_len, const unsigned char* data, int32_t data_len, unsigned char* out,
                int32_t* out_len, int32_t out_cap)
{
    return run(sc_key_kind::private_key, private_decrypt, priv, priv_len, data, data_len, out, out_len, out_cap);
}
