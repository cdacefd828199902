#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/evp.h>

#include "crypto/signcraft/sc_test_host.h"

namespace {

using sc_test::digest;
using sc_test::key_pair;
using sc_test::read_rsa;
using sc_test::sha256_of;

const char kPublicHeader[] = "-----BEGIN RSA PUBLIC KEY-----\n";
const char kPrivateHeader[] = "-----BEGIN RSA PRIVATE KEY-----\n";

std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class SigncraftTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(lib.load()) << dlerror();
        pair = new key_pair(sc_test::generate(lib, 112));
        char dir[] = "/tmp/signcraft_test_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(dir));
        fixtures = dir;
        // Fixtures made by the openssl command: a PKCS#8 form of the pair's
        // private key, an encrypted key and a 4096-bit key.
        std::ofstream(fixtures + "/priv.pem") << pair->priv;
        const std::string commands =
            "cd " + fixtures +
            " && openssl pkcs8 -topk8 -nocrypt -in priv.pem -out pkcs8.pem"
            " && openssl rsa -in priv.pem -pubout -out pubkey.pem"
            " && openssl genrsa -aes256 -passout pass:x -out encrypted.pem 1024"
            " && openssl genrsa -out big.pem 4096"
            " && openssl rsa -in big.pem -RSAPublicKey_out -out big_pub.pem";
        ASSERT_EQ(0, system((commands + " 2>/dev/null").c_str()));
        pkcs8 = new std::string(read_text(fixtures + "/pkcs8.pem"));
        pubkey = new std::string(read_text(fixtures + "/pubkey.pem"));
        encrypted = new std::string(read_text(fixtures + "/encrypted.pem"));
        big = new std::string(read_text(fixtures + "/big.pem"));
        big_pub = new std::string(read_text(fixtures + "/big_pub.pem"));
    }

    static void TearDownTestSuite()
    {
        EXPECT_EQ(system(("rm -rf " + fixtures).c_str()), 0);
        delete pair;
        delete pkcs8;
        delete pubkey;
        delete encrypted;
        delete big;
        delete big_pub;
    }

    // Sign's outcome: the signature, empty on failure; rc gets the result.
    static std::string sign(const std::string& key, const digest& d, int32_t cap = 512, int32_t* rc = nullptr)
    {
        unsigned char sig[512];
        int32_t length = -7;
        int32_t result = lib.sign(d.bytes, 32, key.data(), static_cast<int32_t>(key.size()), sig, cap, &length);
        if (rc != nullptr)
            *rc = result;
        return std::string(reinterpret_cast<char*>(sig), length > 0 ? static_cast<size_t>(length) : 0);
    }

    static int32_t verify(const std::string& key, const digest& d, const std::string& sig)
    {
        int32_t result = -7;
        int32_t rc = lib.verify(d.bytes, 32, key.data(), static_cast<int32_t>(key.size()),
                                reinterpret_cast<const unsigned char*>(sig.data()), static_cast<int32_t>(sig.size()),
                                &result);
        EXPECT_EQ(rc, result);
        return result;
    }

    struct cipher_result {
        int32_t rc;
        int32_t length;
        std::string bytes;
        unsigned char first;
    };

    static cipher_result cipher(bool decrypt, const std::string& key, const std::string& data, int32_t cap = 300)
    {
        unsigned char out[512];
        memset(out, 0xAA, sizeof out);
        int32_t length = -7;
        auto call = decrypt ? lib.decrypt : lib.encrypt;
        int32_t rc = call(key.data(), static_cast<int32_t>(key.size()),
                          reinterpret_cast<const unsigned char*>(data.data()), static_cast<int32_t>(data.size()), out,
                          &length, cap);
        return {rc, length, std::string(reinterpret_cast<char*>(out), length > 0 ? static_cast<size_t>(length) : 0),
                out[0]};
    }

    static sc_test::library lib;
    static key_pair* pair;
    static std::string fixtures;
    static std::string* pkcs8;
    static std::string* pubkey;
    static std::string* encrypted;
    static std::string* big;
    static std::string* big_pub;
};

sc_test::library SigncraftTest::lib;
key_pair* SigncraftTest::pair = nullptr;
std::string SigncraftTest::fixtures;
std::string* SigncraftTest::pkcs8 = nullptr;
std::string* SigncraftTest::pubkey = nullptr;
std::string* SigncraftTest::encrypted = nullptr;
std::string* SigncraftTest::big = nullptr;
std::string* SigncraftTest::big_pub = nullptr;

TEST_F(SigncraftTest, SizeSteps)
{
    struct row {
        int32_t step;
        int bits;  // 0: no key
    };
    const row rows[] = {{0, 0}, {47, 0}, {48, 512}, {112, 1024}, {150, 1328}, {151, 0}, {-1, 0}};
    for (const row& r : rows) {
        key_pair k = sc_test::generate(lib, r.step);
        SCOPED_TRACE(r.step);
        if (r.bits == 0) {
            EXPECT_EQ(0, k.pub_len);
            EXPECT_EQ(0, k.priv_len);
            continue;
        }
        ASSERT_GT(k.pub_len, 0);
        ASSERT_GT(k.priv_len, 0);
        EXPECT_EQ(0u, k.pub.find(kPublicHeader));
        EXPECT_EQ(0u, k.priv.find(kPrivateHeader));
        EXPECT_EQ(std::string::npos, k.pub.find('\0'));
        EXPECT_EQ(std::string::npos, k.priv.find('\0'));
        EXPECT_EQ('\n', k.pub.back());
        EXPECT_EQ('\n', k.priv.back());
        RSA* pub = read_rsa(k.pub, true);
        RSA* priv = read_rsa(k.priv, false);
        ASSERT_NE(nullptr, pub);
        ASSERT_NE(nullptr, priv);
        const BIGNUM* n = nullptr;
        const BIGNUM* e = nullptr;
        RSA_get0_key(pub, &n, &e, nullptr);
        EXPECT_EQ(r.bits, BN_num_bits(n));
        EXPECT_TRUE(BN_is_word(e, 17));
        const BIGNUM* priv_n = nullptr;
        RSA_get0_key(priv, &priv_n, nullptr, nullptr);
        EXPECT_EQ(0, BN_cmp(n, priv_n));
        RSA_free(pub);
        RSA_free(priv);
    }
}

TEST_F(SigncraftTest, NullOutPointersGiveNothing)
{
    char pub[4096];
    char priv[4096];
    int32_t pub_len = -7;
    int32_t priv_len = -7;
    lib.generate(nullptr, 4096, &pub_len, priv, 4096, &priv_len, 112);
    EXPECT_EQ(0, pub_len);
    EXPECT_EQ(0, priv_len);
    priv_len = -7;
    lib.generate(pub, 4096, nullptr, priv, 4096, &priv_len, 112);
    EXPECT_EQ(0, priv_len);
}

TEST_F(SigncraftTest, Capacities)
{
    const int32_t n = pair->pub_len;
    key_pair exact = sc_test::generate(lib, 112, n);
    EXPECT_EQ(n, exact.pub_len);
    EXPECT_GT(exact.priv_len, 0);

    key_pair short_pub = sc_test::generate(lib, 112, n - 1);
    EXPECT_EQ(0, short_pub.pub_len);
    EXPECT_EQ(0, short_pub.priv_len);

    key_pair short_priv = sc_test::generate(lib, 112, 4096, 200);
    EXPECT_GT(short_priv.pub_len, 0);
    EXPECT_EQ(0u, short_priv.pub.find(kPublicHeader));
    EXPECT_EQ(0, short_priv.priv_len);
}

TEST_F(SigncraftTest, SignAndVerify)
{
    const digest d = sha256_of("signed text");
    int32_t rc = -7;
    const std::string sig = sign(pair->priv, d, 512, &rc);
    EXPECT_EQ(1, rc);
    ASSERT_EQ(128u, sig.size());
    EXPECT_EQ(1, verify(pair->pub, d, sig));

    digest flipped = d;
    flipped.bytes[5] ^= 1;
    EXPECT_EQ(0, verify(pair->pub, flipped, sig));
    std::string bad_sig = sig;
    bad_sig[60] ^= 0x10;
    EXPECT_EQ(0, verify(pair->pub, d, bad_sig));

    EXPECT_TRUE(sign(pair->priv, d, 127).empty());
    EXPECT_EQ(128u, sign(pair->priv, d, 128).size());

    // An unencrypted PKCS#8 form of the same key gives the same signature.
    EXPECT_EQ(0u, pkcs8->find("-----BEGIN PRIVATE KEY-----"));
    EXPECT_EQ(sig, sign(*pkcs8, d));
}

TEST_F(SigncraftTest, UnreadableKeysAndNullPointers)
{
    const digest d = sha256_of("x");
    const std::string sig = sign(pair->priv, d);
    const std::string data(16, 'd');
    struct row {
        const char* what;
        std::string private_text;
        std::string public_text;
    };
    const row rows[] = {
        {"empty", "", ""},
        {"not PEM", "not a key", "not a key"},
        {"wrong kind", pair->pub, pair->priv},
        {"PUBKEY form", *pubkey, *pubkey},
        {"encrypted", *encrypted, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        int32_t rc = -7;
        EXPECT_TRUE(sign(r.private_text, d, 512, &rc).empty());
        EXPECT_EQ(1, rc);
        EXPECT_EQ(0, verify(r.public_text, d, sig));
        cipher_result encrypted_out = cipher(false, r.public_text, data);
        EXPECT_EQ(1, encrypted_out.rc);
        EXPECT_EQ(-1, encrypted_out.length);
        EXPECT_EQ(0, encrypted_out.first);
        cipher_result decrypted = cipher(true, r.private_text, std::string(128, 'c'));
        EXPECT_EQ(-1, decrypted.length);
        EXPECT_EQ(0, decrypted.first);
    }

    // Null pointers: nothing done; Verify never answers 1.
    unsigned char out[300];
    int32_t length = -7;
    const int32_t key_len = static_cast<int32_t>(pair->priv.size());
    EXPECT_EQ(1, lib.sign(nullptr, 32, pair->priv.data(), key_len, out, 300, &length));
    EXPECT_EQ(0, length);
    EXPECT_EQ(1, lib.sign(d.bytes, 32, pair->priv.data(), key_len, out, 300, nullptr));
    EXPECT_EQ(1, lib.sign(d.bytes, 32, nullptr, 100, out, 300, &length));
    EXPECT_EQ(0, lib.verify(d.bytes, 32, pair->pub.data(), static_cast<int32_t>(pair->pub.size()),
                            reinterpret_cast<const unsigned char*>(sig.data()), 128, nullptr));
    int32_t result = -7;
    EXPECT_EQ(0, lib.verify(d.bytes, 32, pair->pub.data(), static_cast<int32_t>(pair->pub.size()), nullptr, 128,
                            &result));
    EXPECT_EQ(0, result);
    EXPECT_EQ(1, lib.encrypt(pair->pub.data(), static_cast<int32_t>(pair->pub.size()), nullptr, 10, out, &length,
                             300));
    EXPECT_EQ(-1, length);
    EXPECT_EQ(1, lib.decrypt(pair->priv.data(), key_len, out, 10, out, nullptr, 300));
    EXPECT_EQ(1, lib.clean_up());
}

// Encrypts with OpenSSL's EVP API under the given padding.
std::string evp_encrypt(const std::string& pub_text, const std::string& data, int padding)
{
    RSA* rsa = read_rsa(pub_text, true);
    EVP_PKEY* key = EVP_PKEY_new();
    EVP_PKEY_assign_RSA(key, rsa);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    std::string out(512, '\0');
    size_t length = out.size();
    bool ok = EVP_PKEY_encrypt_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, padding) == 1 &&
              EVP_PKEY_encrypt(ctx, reinterpret_cast<unsigned char*>(&out[0]), &length,
                               reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(key);
    out.resize(ok ? length : 0);
    return out;
}

TEST_F(SigncraftTest, DecryptTriesOaepThenPkcs1ThenNone)
{
    const std::string secret = "forty-two bytes of plain text, give or take";
    const std::string oaep = evp_encrypt(pair->pub, secret, RSA_PKCS1_OAEP_PADDING);
    ASSERT_EQ(128u, oaep.size());
    EXPECT_EQ(secret, cipher(true, pair->priv, oaep).bytes);

    cipher_result encrypted_out = cipher(false, pair->pub, secret);
    EXPECT_EQ(1, encrypted_out.rc);
    ASSERT_EQ(128, encrypted_out.length);
    cipher_result decrypted = cipher(true, pair->priv, encrypted_out.bytes);
    EXPECT_EQ(static_cast<int32_t>(secret.size()), decrypted.length);
    EXPECT_EQ(secret, decrypted.bytes);

    std::string block(128, '\x5A');
    block[0] = block[1] = '\0';
    const std::string raw = evp_encrypt(pair->pub, block, RSA_NO_PADDING);
    ASSERT_EQ(128u, raw.size());
    EXPECT_EQ(block, cipher(true, pair->priv, raw).bytes);

    for (const std::string& bad : {std::string(129, 'x'), std::string(128, '\xFF')}) {
        cipher_result r = cipher(true, pair->priv, bad);
        EXPECT_EQ(-1, r.length) << bad.size();
        EXPECT_EQ(0, r.first);
    }
    cipher_result small = cipher(true, pair->priv, encrypted_out.bytes, static_cast<int32_t>(secret.size()) - 1);
    EXPECT_EQ(-1, small.length);
}

TEST_F(SigncraftTest, EncryptLimits)
{
    EXPECT_EQ(128, cipher(false, pair->pub, std::string(117, 'a')).length);
    cipher_result too_long = cipher(false, pair->pub, std::string(118, 'a'));
    EXPECT_EQ(-1, too_long.length);
    EXPECT_EQ(0, too_long.first);

    EXPECT_EQ(0u, big_pub->find(kPublicHeader));
    EXPECT_EQ(-1, cipher(false, *big_pub, "data").length);
    EXPECT_EQ(-1, cipher(true, *big, std::string(512, '\x01')).length);

    int32_t length = -7;
    EXPECT_EQ(1, lib.encrypt(pair->pub.data(), static_cast<int32_t>(pair->pub.size()),
                             reinterpret_cast<const unsigned char*>("data"), 4, nullptr, &length, 0));
    EXPECT_EQ(-1, length);
}

// Sign and Decrypt with an encrypted key in a child whose controlling
// terminal is a pseudo-terminal: a password prompt would block there.
TEST_F(SigncraftTest, EncryptedKeyNeverPrompts)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(0, grantpt(master));
    ASSERT_EQ(0, unlockpt(master));
    const std::string slave_name = ptsname(master);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        int slave = open(slave_name.c_str(), O_RDWR);
        if (slave < 0 || ioctl(slave, TIOCSCTTY, 0) != 0)
            _exit(3);
        dup2(slave, 0);
        const digest d = sha256_of("x");
        const bool signed_nothing = sign(*encrypted, d).empty();
        const bool decrypted_nothing = cipher(true, *encrypted, std::string(128, 'c')).length == -1;
        _exit(signed_nothing && decrypted_nothing ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 500 && !ended; ++i) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended)
            usleep(10000);
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    close(master);
    ASSERT_TRUE(ended) << "the child blocked";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
}

}  // namespace
