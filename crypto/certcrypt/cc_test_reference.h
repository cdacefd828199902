/*
 * Gives tests a second, independent answer to compare with: it builds repeatable input, derives a
 * folded key, encrypts with AES-CBC through OpenSSL's EVP calls, and reads a digest from a
 * command-line tool. A typical path makes key and text with pattern, passes them through
 * expected_fold or cbc, and turns raw bytes into text with hex, which digest_by's result can be
 * compared with. The helpers share no state and are inline, so several test sources can include
 * them.
 */
#ifndef CC_TEST_REFERENCE_H
#define CC_TEST_REFERENCE_H
// Independent computations the provider's tests compare against: the key
// fold with AES-ECB, AES-CBC, and the digests of the system tools.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using bytes = std::vector<uint8_t>;

// The sum wraps modulo 256, so seed 250 gives 250, 1, 8 and so on; the same arguments give the
// same bytes.
inline bytes pattern(size_t n, uint8_t seed)
{
    bytes b(n);
    for (size_t i = 0; i < n; ++i) {
        b[i] = uint8_t(seed + i * 7);
    }
    return b;
}

// K as the fold makes it, computed with AES-ECB on one block at a time.
inline bytes expected_fold(const bytes& key, size_t n)
{
    // An empty key leaves this all-zero block as the result, since the loop below never runs.
    bytes k(n, 0);
    for (size_t done = 0; done < key.size(); done += n) {
        // The last chunk may be short: a 40-byte key with n 16 gives chunks of 16, 16 and 8, the
        // last padded with zeros in chunk_key.
        size_t chunk = key.size() - done < n ? key.size() - done : n;
        bytes chunk_key(n, 0);
        memcpy(chunk_key.data(), key.data() + done, chunk);
        for (size_t i = 0; i < chunk; ++i) {
            k[i] ^= chunk_key[i];
        }
        EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
        EVP_EncryptInit_ex(context, n == 32 ? EVP_aes_256_ecb() : EVP_aes_128_ecb(), nullptr, chunk_key.data(),
                           nullptr);
        EVP_CIPHER_CTX_set_padding(context, 0);
        int out = 0;
        EVP_EncryptUpdate(context, k.data(), &out, k.data(), int(n));
        EVP_CIPHER_CTX_free(context);
    }
    return k;
}

inline bytes cbc(const bytes& key, const uint8_t* iv, const bytes& plain)
{
    const EVP_CIPHER* cipher = key.size() == 32 ? EVP_aes_256_cbc() : EVP_aes_128_cbc();
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    bytes out(plain.size() + 16);
    int n = 0, tail = 0;
    EVP_EncryptInit_ex(context, cipher, nullptr, key.data(), iv);
    // With padding off, plain must be whole 16-byte blocks, and the result is then as long as
    // plain.
    EVP_CIPHER_CTX_set_padding(context, 0);
    EVP_EncryptUpdate(context, out.data(), &n, plain.data(), int(plain.size()));
    EVP_EncryptFinal_ex(context, out.data() + n, &tail);
    EVP_CIPHER_CTX_free(context);
    out.resize(size_t(n + tail));
    return out;
}

inline std::string hex(const uint8_t* data, size_t n)
{
    std::string text;
    // Two digits and the terminating NUL.
    char two[3];
    for (size_t i = 0; i < n; ++i) {
        snprintf(two, sizeof two, "%02x", data[i]);
        text += two;
    }
    return text;
}

// The first word of `tool file`.
inline std::string digest_by(const char* tool, const std::string& file)
{
    std::string command = std::string(tool) + " '" + file + "'";
    FILE* pipe = popen(command.c_str(), "r");
    // Zeroed, so that a failed run yields an empty digest along with the recorded test failure.
    char buffer[256] = {};
    if (pipe == nullptr || fgets(buffer, sizeof buffer, pipe) == nullptr) {
        ADD_FAILURE() << command;
    }
    if (pipe != nullptr) {
        pclose(pipe);
    }
    std::string line = buffer;
    return line.substr(0, line.find(' '));
}

#endif
