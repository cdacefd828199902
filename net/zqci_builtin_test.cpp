/*
 * Exercises the built-in environment, encrypters, hashers and password hasher through their C
 * functions, on a test host that can fail a chosen allocation and keeps track of live and freed
 * blocks. Tests on the fixture each get a fresh environment, and its teardown doubles as a leak
 * check, so an object left alive fails the test there. Expected ciphertexts are computed
 * separately with the AES routines and compared as hex. Digests are compared with known vectors or
 * with the digest routines called directly.
 */
#include "net/zqci_builtin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "net/ut_aes.h"
#include "net/zqci_test_host.h"
#include "net/zqci_test_util.h"
#include "utils/ut_md5.h"
#include "utils/ut_sha256.h"

namespace {

class Builtin : public ::testing::Test {
protected:
    void SetUp() override {
        ZQCIError error;
        environment = ZQCIEnvironment_Create(&host.callbacks, &host, nullptr, "test", &error);
        ASSERT_NE(nullptr, environment);
        EXPECT_EQ(0, error.code);
    }
    void TearDown() override {
        // The environment is itself a block from the host, so it has to go before the count;
        // whatever is left then was leaked by the test.
        ZQCIEnvironment_Destroy(environment);
        EXPECT_TRUE(host.live.empty()) << host.live.size() << " blocks left";
    }

    ZQCIBlockEncrypter* encrypter(const char* name, const std::vector<uint8_t>& key, bool raw,
                                  ZQCIError* error) {
        // A key that isn't raw is text to be folded to the cipher's key size, so its length is
        // free; a raw one is used as the key, zero-padded if short. The option lives in this stack
        // frame and is valid only during Create.
        ZQCIOption format{"FORMAT", "Raw", 0, nullptr};
        return ZQCIBlockEncrypter_Create(environment, name, key.data(),
                                         static_cast<uint32_t>(key.size()), raw ? &format : nullptr,
                                         error);
    }

    // Encrypts a fixed 48-byte text with the encrypter and a zero IV.
    std::string encrypt_sample(ZQCIBlockEncrypter* e) {
        std::vector<uint8_t> data = sample();
        const uint8_t iv[16] = {};
        EXPECT_EQ(0, ZQCIBlockEncrypter_EncryptWithIV(e, data.data(), 48, iv, 16));
        return to_hex(data);
    }

    // The same with the AES routines and the key given.
    static std::string encrypt_sample_with(const uint8_t* key, int bits) {
        // Goes round the encrypter: the key is used exactly as given and must hold bits / 8 bytes.
        // The output is the reference for encrypt_sample.
        a_aes_context ctx;
        EXPECT_EQ(1, ut_aes_set_key(&ctx, key, bits));
        std::vector<uint8_t> data = sample();
        const uint8_t iv[16] = {};
        ut_aes_cbc_encrypt(&ctx, iv, data.data(), 48);
        return to_hex(data);
    }

    // Three whole AES blocks of distinct bytes: 1, 14, 27 and so on, wrapping at 256, so index 20
    // gives 261, stored as 5. Each call returns a new vector, since encryption works in place.
    static std::vector<uint8_t> sample() {
        std::vector<uint8_t> data(48);
        for (size_t i = 0; i < data.size(); ++i) {
            data[i] = static_cast<uint8_t>(i * 13 + 1);
        }
        return data;
    }

    std::string hash(const char* name, const std::string& text) {
        ZQCIError error;
        ZQCIBlockHasher* h = ZQCIBlockHasher_Create(environment, name, &error);
        // The ASSERT macros of gtest need a void function, so a failed create is recorded with
        // EXPECT and the early return keeps the null pointer from the calls below.
        EXPECT_NE(nullptr, h);
        if (h == nullptr) {
            return "";
        }
        std::vector<uint8_t> out(ZQCIBlockHasher_GetMaxHashSize(h));
        EXPECT_EQ(0, ZQCIBlockHasher_BeginHash(h));
        EXPECT_EQ(0, ZQCIBlockHasher_AddData(h, reinterpret_cast<const uint8_t*>(text.data()),
                                             static_cast<uint32_t>(text.size())));
        EXPECT_EQ(0, ZQCIBlockHasher_EndHash(h, out.data(), static_cast<uint32_t>(out.size())));
        ZQCIBlockHasher_Destroy(h);
        return to_hex(out);
    }

    // Must outlive the environment, which keeps pointers to the host and its callbacks until
    // TearDown destroys it.
    test_host host;
    ZQCIEnvironment* environment = nullptr;
};

TEST(BuiltinEnvironment, StoresTheHostAndTheFipsOption) {
    test_host host;
    ZQCIOption fips{"fips", "yes", 0, nullptr};
    ZQCIError error;
    ZQCIEnvironment* environment = ZQCIEnvironment_Create(&host.callbacks, &host, &fips, "app", &error);
    ASSERT_NE(nullptr, environment);
    EXPECT_EQ(&host.callbacks, environment->host_callbacks);
    EXPECT_EQ(&host, environment->host_user);
    EXPECT_STREQ("app", environment->application_value);
    EXPECT_EQ(1, environment->fips);
    EXPECT_EQ(1, fips.used);
    ZQCIEnvironment_Destroy(environment);

    fips.value = "NO";
    environment = ZQCIEnvironment_Create(&host.callbacks, &host, &fips, "app", &error);
    ASSERT_NE(nullptr, environment);
    EXPECT_EQ(0, environment->fips);
    ZQCIEnvironment_Destroy(environment);
    EXPECT_TRUE(host.live.empty());

    // Aims the failure at the next allocation: with n made so far, number n + 1 is refused, and
    // create must return null with the no-memory code.
    host.fail_at = host.allocations + 1;
    EXPECT_EQ(nullptr, ZQCIEnvironment_Create(&host.callbacks, &host, nullptr, "app", &error));
    EXPECT_EQ(ZQCI_ERR_NO_MEMORY, error.code);
}

TEST_F(Builtin, QueriesByNameAndId) {
    struct name_case {
        const char* name;
        uint8_t encrypter, hasher;
    };
    // Each row gives the expected encrypter and hasher answers. Letter case and a dash or
    // underscore make no difference in these rows, and the FIPS names are refused. A null name
    // counts as unsupported here, although the create functions take it as a default.
    const name_case names[] = {
        {"aes", 1, 0},   {"AES-128", 1, 0},    {"aes_256", 1, 0}, {"AES256_FIPS", 0, 0},
        {"md5", 0, 1},   {"crc", 0, 1},        {"CRC32", 0, 1},   {"sha-1", 0, 1},
        {"SHA_256", 0, 1}, {"SHA1_FIPS", 0, 0}, {nullptr, 0, 0},
    };
    for (const name_case& c : names) {
        SCOPED_TRACE(c.name == nullptr ? "(null)" : c.name);
        EXPECT_EQ(c.encrypter, ZQCI_IsBlockEncrypterAlgorithmSupported(environment, c.name));
        EXPECT_EQ(c.hasher, ZQCI_IsBlockHasherAlgorithmSupported(environment, c.name));
        EXPECT_EQ(c.hasher, ZQCI_IsPasswordHasherAlgorithmSupported(environment, c.name));
    }
    for (int id = 0; id < 8; ++id) {
        SCOPED_TRACE(id);
        const uint8_t byte = static_cast<uint8_t>(id);
        EXPECT_EQ(id == 2 || id == 4, ZQCI_IsBlockEncrypterAlgorithmIDSupported(environment, byte));
        // CRC-32 (6) is made on request but not announced.
        const bool hasher = id == 1 || id == 3 || id == 5;
        EXPECT_EQ(hasher, ZQCI_IsBlockHasherAlgorithmIDSupported(environment, byte));
        EXPECT_EQ(hasher, ZQCI_IsPasswordHasherAlgorithmIDSupported(environment, byte));
    }
}

TEST_F(Builtin, CreateByNameAndId) {
    struct create_case {
        const char* name;
        int id;  // or the error code as a negative number
    };
    // Sixteen bytes serve the 256-bit cipher too, since a key that isn't raw is folded to the size
    // needed.
    const std::vector<uint8_t> key(16, 1);
    const create_case encrypters[] = {{"aes", 2}, {nullptr, 2}, {"Aes-256", 4}, {"AES256_FIPS", -21}};
    for (const create_case& c : encrypters) {
        ZQCIError error;
        ZQCIBlockEncrypter* e = encrypter(c.name, key, false, &error);
        // A row with id 4 expects an object that reports id 4; a row with -21 expects null and
        // error code 21.
        if (c.id > 0) {
            ASSERT_NE(nullptr, e);
            EXPECT_EQ(c.id, ZQCIBlockEncrypter_GetAlgorithmID(e));
            EXPECT_EQ(16u, ZQCIBlockEncrypter_GetBlockSize(e));
            EXPECT_EQ(0, error.code);
            ZQCIBlockEncrypter_Destroy(e);
        } else {
            EXPECT_EQ(nullptr, e);
            EXPECT_EQ(-c.id, error.code);
        }
    }
    const create_case hashers[] = {{nullptr, 5}, {"crc", 6}, {"SHA-1", 3},      {"sha256", 1},
                                   {"MD5", 5},   {"md4", -22}, {"SHA1_FIPS", -22}};
    for (const create_case& c : hashers) {
        ZQCIError error;
        ZQCIBlockHasher* h = ZQCIBlockHasher_Create(environment, c.name, &error);
        if (c.id > 0) {
            ASSERT_NE(nullptr, h);
            EXPECT_EQ(c.id, ZQCIBlockHasher_GetAlgorithmID(h));
            ZQCIBlockHasher_Destroy(h);
        } else {
            EXPECT_EQ(nullptr, h);
            EXPECT_EQ(-c.id, error.code);
        }
    }
    for (int id = 0; id < 8; ++id) {
        ZQCIError error;
        ZQCIBlockHasher* h = ZQCIBlockHasher_CreateWithID(environment, static_cast<uint8_t>(id), &error);
        const bool made = id == 1 || id == 3 || id == 5 || id == 6;
        EXPECT_EQ(made, h != nullptr) << id;
        // Checked before the encrypter is created, because that call gets the same error object.
        EXPECT_EQ(made ? 0 : 22, error.code) << id;
        // For the refused ids h is null, so this also checks that Destroy accepts null.
        ZQCIBlockHasher_Destroy(h);

        ZQCIBlockEncrypter* e = ZQCIBlockEncrypter_CreateWithID(
            environment, static_cast<uint8_t>(id), key.data(), 16, nullptr, &error);
        EXPECT_EQ(id == 2 || id == 4, e != nullptr) << id;
        ZQCIBlockEncrypter_Destroy(e);
    }
    ZQCIError error;
    // A null key pointer has its own error, unlike a zero-length text at a valid pointer, which
    // the folding test expects to work.
    EXPECT_EQ(nullptr, ZQCIBlockEncrypter_CreateWithID(environment, 2, nullptr, 0, nullptr, &error));
    EXPECT_EQ(ZQCI_ERR_NO_KEY, error.code);
}

TEST_F(Builtin, RawKeysArePaddedOrRefused) {
    const std::vector<uint8_t> ten = from_hex("0102030405060708090a");
    ZQCIError error;
    ZQCIBlockEncrypter* e = encrypter("AES", ten, true, &error);
    ASSERT_NE(nullptr, e);
    // Ten raw bytes are followed by six zeros to reach 16. The reference uses this padded key, so
    // equal output shows that the padding goes at the end.
    std::vector<uint8_t> padded = ten;
    padded.resize(16, 0);
    EXPECT_EQ(encrypt_sample_with(padded.data(), 128), encrypt_sample(e));
    ZQCIBlockEncrypter_Destroy(e);

    struct too_long {
        const char* name;
        size_t length;
        const char* parameter;
    };
    // One byte over the limit in each case. The first error parameter carries the limit as text,
    // "16" for the 17-byte key. The error is destroyed before the next round reuses it, so that
    // its parameters don't show up as leaked blocks in TearDown.
    for (const too_long& c : {too_long{"AES", 17, "16"}, too_long{"AES256", 33, "32"}}) {
        EXPECT_EQ(nullptr, encrypter(c.name, std::vector<uint8_t>(c.length, 7), true, &error));
        EXPECT_EQ(ZQCI_ERR_RAW_KEY_TOO_LONG, error.code);
        ASSERT_NE(nullptr, error.parameters);
        EXPECT_STREQ(c.parameter, error.parameters[0]);
        ZQCIError_Destroy(environment, &error);
    }
    e = encrypter("AES256", std::vector<uint8_t>(32, 9), true, &error);
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(encrypt_sample_with(std::vector<uint8_t>(32, 9).data(), 256), encrypt_sample(e));
    ZQCIBlockEncrypter_Destroy(e);
}

// The key folding, step by step: each zero-padded chunk is XORed into K and
// then every 16-byte block of K is encrypted alone under the chunk.
std::vector<uint8_t> fold_by_hand(const std::vector<uint8_t>& text, size_t size) {
    // For 40 bytes and a size of 32, the first chunk holds bytes 0 to 31 and the second bytes 32
    // to 39 followed by 24 zeros. K isn't reset between chunks, so the result depends on the whole
    // text.
    std::vector<uint8_t> k(size, 0);
    for (size_t at = 0; at < text.size(); at += size) {
        std::vector<uint8_t> chunk(size, 0);
        for (size_t i = 0; i < size && at + i < text.size(); ++i) {
            chunk[i] = text[at + i];
            k[i] ^= chunk[i];
        }
        a_aes_context ctx;
        EXPECT_EQ(1, ut_aes_set_key(&ctx, chunk.data(), static_cast<int>(size * 8)));
        // The whole XOR must be done before this runs. Blocks aren't chained: a 32-byte K is two
        // separate in-place encryptions under the same key.
        for (size_t block = 0; block < size; block += 16) {
            ut_aes_encrypt_block(&ctx, &k[block], &k[block]);
        }
    }
    return k;
}

TEST_F(Builtin, FoldedKeysMatchAnIndependentComputation) {
    struct fold_case {
        const char* name;
        size_t length, size;
    };
    // The lengths cover a partial second chunk (20), an exact fit (16), three chunks (40 at size
    // 16), a two-block K (40 at size 32) and a text shorter than one chunk (5). Even the exact fit
    // is folded, not used directly as the key.
    for (const fold_case& c : {fold_case{"AES", 20, 16}, fold_case{"AES", 16, 16},
                               fold_case{"AES", 40, 16}, fold_case{"AES256", 40, 32},
                               fold_case{"AES256", 5, 32}}) {
        SCOPED_TRACE(c.length);
        std::vector<uint8_t> text(c.length);
        for (size_t i = 0; i < text.size(); ++i) {
            text[i] = static_cast<uint8_t>('A' + i % 26);
        }
        ZQCIError error;
        ZQCIBlockEncrypter* e = encrypter(c.name, text, false, &error);
        ASSERT_NE(nullptr, e);
        EXPECT_EQ(encrypt_sample_with(fold_by_hand(text, c.size).data(), static_cast<int>(c.size * 8)),
                  encrypt_sample(e));
        ZQCIBlockEncrypter_Destroy(e);
    }
    // The pointer is valid and only the length is 0, so this is a key text and not a missing key.
    // No chunk is folded and K keeps its starting value.
    const uint8_t empty_text[1] = {0};
    ZQCIError error;
    ZQCIBlockEncrypter* e = ZQCIBlockEncrypter_Create(environment, "AES", empty_text, 0, nullptr, &error);
    ASSERT_NE(nullptr, e);
    const uint8_t zero_key[16] = {};
    EXPECT_EQ(encrypt_sample_with(zero_key, 128), encrypt_sample(e));
    ZQCIBlockEncrypter_Destroy(e);
}

TEST_F(Builtin, IvWordIsRepeatedInMachineOrder) {
    ZQCIError error;
    ZQCIBlockEncrypter* e = encrypter("AES256", std::vector<uint8_t>(9, 3), false, &error);
    ASSERT_NE(nullptr, e);
    const uint32_t word = 0x1234abcdu;
    uint8_t iv[16];
    // Copying with memcpy keeps the machine's byte order: on a little-endian machine the IV is cd
    // ab 34 12, four times over.
    for (int i = 0; i < 4; ++i) {
        memcpy(iv + 4 * i, &word, 4);
    }
    std::vector<uint8_t> by_word = sample(), by_iv = sample();
    EXPECT_EQ(0, ZQCIBlockEncrypter_Encrypt(e, by_word.data(), 48, word));
    EXPECT_EQ(0, ZQCIBlockEncrypter_EncryptWithIV(e, by_iv.data(), 48, iv, 16));
    EXPECT_EQ(by_iv, by_word);
    // Without this, an encrypter that left the buffer alone would pass the other comparisons.
    EXPECT_NE(sample(), by_word);
    EXPECT_EQ(0, ZQCIBlockEncrypter_Decrypt(e, by_word.data(), 48, word));
    EXPECT_EQ(sample(), by_word);
    EXPECT_EQ(0, ZQCIBlockEncrypter_DecryptWithIV(e, by_iv.data(), 48, iv, 16));
    EXPECT_EQ(sample(), by_iv);
    ZQCIBlockEncrypter_Destroy(e);
}

TEST_F(Builtin, PartialBlocksFailWithCode41AndTouchNothing) {
    ZQCIError error;
    ZQCIBlockEncrypter* e = encrypter("AES", std::vector<uint8_t>(16, 1), false, &error);
    ASSERT_NE(nullptr, e);
    const uint8_t iv[16] = {};
    using operation = std::function<int32_t(uint8_t*, uint32_t)>;
    const operation operations[] = {
        [&](uint8_t* b, uint32_t n) { return ZQCIBlockEncrypter_Encrypt(e, b, n, 5); },
        [&](uint8_t* b, uint32_t n) { return ZQCIBlockEncrypter_Decrypt(e, b, n, 5); },
        [&](uint8_t* b, uint32_t n) { return ZQCIBlockEncrypter_EncryptWithIV(e, b, n, iv, 16); },
        [&](uint8_t* b, uint32_t n) { return ZQCIBlockEncrypter_DecryptWithIV(e, b, n, iv, 16); },
    };
    for (const operation& run : operations) {
        std::vector<uint8_t> buffer(15, 0x42);
        // Resets the last error so that a code left by the previous operation can't satisfy the
        // check below. Fifteen bytes is one short of a block, and the buffer must come back
        // unchanged; a length of 0 then succeeds.
        ZQCIError_SetCode(ZQCIBlockEncrypter_GetLastError(e), environment, 0, nullptr);
        EXPECT_EQ(1, run(buffer.data(), 15));
        EXPECT_EQ(ZQCI_ERR_NO_OPERATION, ZQCIBlockEncrypter_GetLastError(e)->code);
        EXPECT_EQ(std::vector<uint8_t>(15, 0x42), buffer);
        EXPECT_EQ(0, run(buffer.data(), 0));
    }
    ZQCIBlockEncrypter_Destroy(e);
}

TEST_F(Builtin, EndHashOrdersAndCapacities) {
    // The standard CRC-32 check value and a standard SHA-1 example. Both also pin the byte order,
    // since the hasher writes these digests from 32-bit words.
    EXPECT_EQ("cbf43926", hash("CRC32", "123456789"));
    EXPECT_EQ("a9993e364706816aba3e25717850c26c9cd0d89d", hash("SHA1", "abc"));

    const std::string text = "The quick brown fox jumps over the lazy dog";
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.data());
    uint8_t md5[16], sha256[32];
    a_md5_context md5_ctx;
    ut_md5_init(&md5_ctx);
    ut_md5_update(&md5_ctx, bytes, static_cast<int32_t>(text.size()));
    ut_md5_final(&md5_ctx, md5);
    ut_sha256(sha256, bytes, static_cast<int32_t>(text.size()));
    EXPECT_EQ(to_hex(md5, 16), hash("MD5", text));
    EXPECT_EQ(to_hex(sha256, 32), hash("SHA-256", text));

    struct sizes {
        const char* name;
        uint32_t hash, block;
    };
    for (const sizes& s : {sizes{"MD5", 16, 0}, sizes{"SHA1", 20, 64}, sizes{"CRC", 4, 0},
                           sizes{"SHA256", 32, 0}}) {
        ZQCIError error;
        ZQCIBlockHasher* h = ZQCIBlockHasher_Create(environment, s.name, &error);
        ASSERT_NE(nullptr, h);
        EXPECT_EQ(s.hash, ZQCIBlockHasher_GetMaxHashSize(h)) << s.name;
        EXPECT_EQ(s.block, ZQCIBlockHasher_GetBlockSize(h)) << s.name;
        std::vector<uint8_t> out(64, 0xee);
        // One byte short of the digest must be refused with nothing written, which the intact 0xee
        // fill shows; for CRC-32 that is a capacity of 3. BeginHash isn't needed, since creation
        // has already begun a digest.
        EXPECT_EQ(1, ZQCIBlockHasher_EndHash(h, out.data(), s.hash - 1)) << s.name;
        EXPECT_EQ(ZQCI_ERR_NO_OPERATION, ZQCIBlockHasher_GetLastError(h)->code);
        EXPECT_EQ(std::vector<uint8_t>(64, 0xee), out) << s.name;
        ZQCIBlockHasher_Destroy(h);
    }
}

TEST_F(Builtin, HasherCanBeBegunAgain) {
    for (const char* name : {"SHA1", "SHA256", "MD5", "CRC"}) {
        ZQCIError error;
        ZQCIBlockHasher* h = ZQCIBlockHasher_Create(environment, name, &error);
        ASSERT_NE(nullptr, h);
        std::vector<std::string> digests;
        // EndHash leaves the state finalised, so the second round matches the first only if
        // BeginHash resets it fully. The comparison with a fresh hasher rules out two equal but
        // wrong digests.
        for (int round = 0; round < 2; ++round) {
            uint8_t out[32];
            ZQCIBlockHasher_BeginHash(h);
            ZQCIBlockHasher_AddData(h, reinterpret_cast<const uint8_t*>("abc"), 3);
            ASSERT_EQ(0, ZQCIBlockHasher_EndHash(h, out, sizeof out));
            // A shorter digest leaves the tail of out unset, so only the digest's own bytes go
            // into the hex.
            digests.push_back(to_hex(out, ZQCIBlockHasher_GetMaxHashSize(h)));
        }
        EXPECT_EQ(digests[0], digests[1]) << name;
        EXPECT_EQ(hash(name, "abc"), digests[0]) << name;
        ZQCIBlockHasher_Destroy(h);
    }
}

TEST_F(Builtin, PasswordHasherIsPlainSha256) {
    ZQCIError error;
    ZQCIPasswordHasher* p = ZQCIPasswordHasher_Create(environment, &error);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(1, ZQCIPasswordHasher_GetAlgorithmID(p));
    EXPECT_EQ(32u, ZQCIPasswordHasher_GetMaxHashSize(p));
    // Twice the digest size, so that the capacity of 64 passed below is true of this buffer. It is
    // still refused, because only exactly 32 is accepted, and the last error stays at 0.
    uint8_t out[64];
    ASSERT_EQ(0, ZQCIPasswordHasher_Hash(p, reinterpret_cast<const uint8_t*>("abc"), 3, out, 32));
    EXPECT_EQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", to_hex(out, 32));
    EXPECT_EQ(1, ZQCIPasswordHasher_Hash(p, reinterpret_cast<const uint8_t*>("abc"), 3, out, 64));
    EXPECT_EQ(0, ZQCIPasswordHasher_GetLastError(p)->code);
    ZQCIPasswordHasher_Destroy(p);

    for (int id = 0; id < 8; ++id) {
        p = ZQCIPasswordHasher_CreateWithID(environment, static_cast<uint8_t>(id), &error);
        EXPECT_EQ(id == 1, p != nullptr) << id;
        EXPECT_EQ(id == 1 ? 0 : 22, error.code) << id;
        ZQCIPasswordHasher_Destroy(p);
    }
}

TEST_F(Builtin, EveryFailedAllocationGivesCode1AndLeaksNothing) {
    const std::vector<uint8_t> key(20, 5);
    using create = std::function<bool(ZQCIError*)>;  // true when an object was made (and freed)
    const create creates[] = {
        [&](ZQCIError* error) {
            ZQCIBlockEncrypter* e = encrypter("AES256", key, false, error);
            ZQCIBlockEncrypter_Destroy(e);
            return e != nullptr;
        },
        [&](ZQCIError* error) {
            ZQCIBlockHasher* h = ZQCIBlockHasher_CreateWithID(environment, 3, error);
            ZQCIBlockHasher_Destroy(h);
            return h != nullptr;
        },
        [&](ZQCIError* error) {
            ZQCIPasswordHasher* p = ZQCIPasswordHasher_CreateWithID(environment, 1, error);
            ZQCIPasswordHasher_Destroy(p);
            return p != nullptr;
        },
    };
    for (const create& attempt : creates) {
        bool made = false;
        // Fails allocation 1, then 2 and so on until creation gets through. For the password
        // hasher, 1 stops the wrapper, 2 stops the inner hasher once the wrapper exists, and 3
        // lets both through. The bound of 10 ends the loop if creation never succeeds.
        for (int fail = 1; !made && fail < 10; ++fail) {
            // Restarting the count makes fail_at a position within this attempt alone.
            host.allocations = 0;
            host.fail_at = fail;
            ZQCIError error;
            made = attempt(&error);
            EXPECT_EQ(made ? 0 : ZQCI_ERR_NO_MEMORY, error.code) << fail;
            EXPECT_TRUE(host.live.size() == 1) << fail;  // only the environment
        }
        EXPECT_TRUE(made);
    }
    host.fail_at = 0;
}

TEST_F(Builtin, EncrypterKeyMaterialIsZeroedBeforeItIsFreed) {
    ZQCIError error;
    ZQCIBlockEncrypter* e = encrypter("AES", std::vector<uint8_t>(16, 0x77), false, &error);
    ASSERT_NE(nullptr, e);
    ZQCIBlockEncrypter_Destroy(e);
    // The block is gone by now, so the test relies on what the host noted when it was freed, with
    // e as a map key only. The count comes first because operator[] would add an entry for an
    // address that was never freed.
    ASSERT_EQ(1u, host.freed_all_zero.count(e));
    EXPECT_TRUE(host.freed_all_zero[e]);
}

// Slots hold function pointers, so two functions of the same type could change places without a
// compile error; comparing addresses catches that for the slots checked here. The two stream slots
// are null, so a caller must test them before use.
TEST(BuiltinTables, SlotOrder) {
    ZQCIEnvIface env;
    EXPECT_EQ(0, zqci_builtin_env_iface(&env));
    EXPECT_EQ(&ZQCIEnvironment_Create, env.create);
    EXPECT_EQ(&ZQCIEnvironment_Destroy, env.destroy);
    EXPECT_EQ(nullptr, env.is_stream_type_supported);
    EXPECT_EQ(nullptr, env.is_stream_type_id_supported);
    EXPECT_EQ(&ZQCI_IsPasswordHasherAlgorithmIDSupported, env.is_password_hasher_id_supported);
    ZQCIErrorIface errors;
    EXPECT_EQ(0, zqci_builtin_error_iface(&errors));
    EXPECT_EQ(&ZQCIError_Destroy, errors.destroy);
    ZQCIBlockEncrypterIface encrypters;
    EXPECT_EQ(0, zqci_builtin_block_encrypter_iface(&encrypters));
    EXPECT_EQ(&ZQCIBlockEncrypter_Encrypt, encrypters.encrypt);
    EXPECT_EQ(&ZQCIBlockEncrypter_Destroy, encrypters.destroy);
    ZQCIBlockHasherIface hashers;
    EXPECT_EQ(0, zqci_builtin_block_hasher_iface(&hashers));
    EXPECT_EQ(&ZQCIBlockHasher_EndHash, hashers.end_hash);
    EXPECT_EQ(&ZQCIBlockHasher_Destroy, hashers.destroy);
    ZQCIPasswordHasherIface passwords;
    EXPECT_EQ(0, zqci_builtin_password_hasher_iface(&passwords));
    EXPECT_EQ(&ZQCIPasswordHasher_Hash, passwords.hash);
    EXPECT_EQ(&ZQCIPasswordHasher_Destroy, passwords.destroy);
}

}  // namespace
