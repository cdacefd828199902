// The FIPS provider's tables, key fold, encryption and hashers through its
// static form, on an environment flagged for FIPS without the switch.
#include <openssl/err.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/certcrypt/cc_internal.h"
#include "crypto/certcrypt/cc_test_reference.h"
#include "crypto/certcrypt/cc_test_seam.h"
#include "net/zqci_support.h"
#include "net/zqci_test_host.h"
#include "utils/ut_test_dir.h"

// Exercises the provider's lookups, encryption, hashing, stream creation and cleanup against a
// host that records its memory blocks and printed lines. A shared fixture builds a flagged
// environment for each test and checks at the end that every host block was returned. Expected
// ciphertext comes from separate reference helpers and expected digests from system tools, so the
// provider is not compared with itself. The last test makes host allocations fail one at a time
// and inspects key memory as it is freed.
extern "C" int32_t ZQCIGetStreamIface(ZQCIStreamIface* table);

namespace {

class FipsProvider : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZQCIError error{};
        // The environment keeps using the host's callbacks, so the host is a fixture member that
        // outlives it.
        environment = cc_test_flagged_environment(&host.callbacks, &host, &error);
        ASSERT_NE(environment, nullptr);
        EXPECT_EQ(environment->fips, 1);
    }
    void TearDown() override
    {
        ZQCIEnvironment_Destroy(environment);
        // Checked after the environment is destroyed, since its own blocks are live until then. A
        // test that forgets to destroy an object fails here.
        EXPECT_TRUE(host.live.empty()) << host.live.size() << " blocks left";
    }

    ZQCIBlockEncrypter* encrypter(uint8_t id, const bytes& key)
    {
        // An empty key text is still a key: only a null key is refused.
        static const uint8_t empty_key = 0;
        ZQCIError error{};
        // The data pointer of an empty vector may be null, so a real address is passed with length
        // 0 to keep the empty key from being taken for a missing one.
        ZQCIBlockEncrypter* made = FipsBlockEncrypter_CreateWithID(
            environment, id, key.empty() ? &empty_key : key.data(), uint32_t(key.size()), nullptr, &error);
        EXPECT_NE(made, nullptr) << error.code;
        return made;
    }

    test_host host;
    ZQCIEnvironment* environment = nullptr;
};

TEST_F(FipsProvider, NamesIdsAndQueries)
{
    struct Case {
        const char* name;  // "#n": CreateWithID with n
        // Name and id cases run against both encrypters and hashers, so one row states both
        // outcomes. For "#4" that is encrypter 5 and hasher 4.
        uint8_t encrypter; // id made, 0: refused
        uint8_t hasher;
    };
    const Case cases[] = {
        {"AES", 3, 0},          {"aes128_fips", 3, 0}, {"AES-128", 3, 0},  {"AES_FIPS", 3, 0},
        {"AES-256", 5, 0},      {"aes_256_fips", 5, 0}, {"SHA1", 0, 4},    {"sha-1_fips", 0, 4},
        {"SHA_256", 0, 2},      {"SHA256_FIPS", 0, 2}, {"DES", 0, 0},      {"MD5", 0, 0},
        {"#2", 3, 2},           {"#3", 3, 4},          {"#4", 5, 4},       {"#5", 5, 0},
        {"#1", 0, 2},           {"#6", 0, 0},
    };
    const bytes key = pattern(16, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool by_id = c.name[0] == '#';
        uint8_t id = by_id ? uint8_t(atoi(c.name + 1)) : 0;
        ZQCIError error{};
        ZQCIBlockEncrypter* e =
            by_id ? FipsBlockEncrypter_CreateWithID(environment, id, key.data(), 16, nullptr, &error)
                  : FipsBlockEncrypter_Create(environment, c.name, key.data(), 16, nullptr, &error);
        // Runs for refused cases too: a null encrypter is expected to report id 0, which is how
        // the table marks a refusal.
        EXPECT_EQ(FipsBlockEncrypter_GetAlgorithmID(e), c.encrypter);
        EXPECT_EQ(error.code, c.encrypter != 0 ? 0 : ZQCI_ERR_UNSUPPORTED_ALGORITHM);
        // The support query has to agree with what creation just did for the same name or id.
        EXPECT_EQ(by_id ? Fips_IsBlockEncrypterAlgorithmIDSupported(environment, id)
                        : Fips_IsBlockEncrypterAlgorithmSupported(environment, c.name),
                  c.encrypter != 0);
        FipsBlockEncrypter_Destroy(e);
        // The same error record is reused for the hasher, so whatever it holds is released first.
        ZQCIError_Destroy(environment, &error);

        ZQCIBlockHasher* h = by_id ? FipsBlockHasher_CreateWithID(environment, id, &error)
                                   : FipsBlockHasher_Create(environment, c.name, &error);
        EXPECT_EQ(FipsBlockHasher_GetAlgorithmID(h), c.hasher);
        EXPECT_EQ(error.code, c.hasher != 0 ? 0 : ZQCI_ERR_UNSUPPORTED_HASHER);
        EXPECT_EQ(by_id ? Fips_IsBlockHasherAlgorithmIDSupported(environment, id)
                        : Fips_IsBlockHasherAlgorithmSupported(environment, c.name),
                  c.hasher != 0);
        FipsBlockHasher_Destroy(h);
        ZQCIError_Destroy(environment, &error);
    }
    ZQCIError error{};
    // A null name stands for the default, AES-128 with id 3, while the query further down says
    // false for a null name.
    ZQCIBlockEncrypter* unnamed = FipsBlockEncrypter_Create(environment, nullptr, key.data(), 16, nullptr, &error);
    EXPECT_EQ(FipsBlockEncrypter_GetAlgorithmID(unnamed), 3);
    FipsBlockEncrypter_Destroy(unnamed);
    EXPECT_EQ(FipsBlockEncrypter_CreateWithID(environment, 3, nullptr, 16, nullptr, &error), nullptr);
    EXPECT_EQ(error.code, ZQCI_ERR_NO_KEY);
    EXPECT_FALSE(Fips_IsBlockEncrypterAlgorithmSupported(environment, nullptr));
    EXPECT_FALSE(Fips_IsBlockHasherAlgorithmSupported(nullptr, "SHA1"));

    // Password hashers: SHA-256 only.
    for (uint8_t id : {uint8_t(1), uint8_t(2), uint8_t(4)}) {
        // Id 1 is the alternative for SHA-256 and gives 2. Id 4 is SHA-1, so creation returns null
        // and the getter then reports 0.
        ZQCIPasswordHasher* p = FipsPasswordHasher_CreateWithID(environment, id, &error);
        EXPECT_EQ(FipsPasswordHasher_GetAlgorithmID(p), id == 4 ? 0 : 2) << int(id);
        FipsPasswordHasher_Destroy(p);
    }

    // Streams: every name gives id 4; ids 4 and 3 are taken and kept.
    EXPECT_TRUE(Fips_IsStreamTypeSupported(environment, "RSA_TLS_FIPS"));
    EXPECT_TRUE(Fips_IsStreamTypeSupported(environment, "rsa"));
    EXPECT_FALSE(Fips_IsStreamTypeSupported(environment, "ecc_tls"));
    EXPECT_FALSE(Fips_IsStreamTypeSupported(environment, nullptr));
    // The query by id says yes to 3 and no to 4, although both can be created, as the stream cases
    // below show.
    EXPECT_TRUE(Fips_IsStreamTypeIDSupported(environment, 3));
    EXPECT_FALSE(Fips_IsStreamTypeIDSupported(environment, 4));
    ZQCIStreamIface streams{};
    ASSERT_EQ(ZQCIGetStreamIface(&streams), 0);
    struct StreamCase {
        const char* name;
        uint8_t id;
        // The id the created stream reports, or 0 when creation must be refused.
        uint8_t made;
    } stream_cases[] = {{"rsa_tls_fips", 0, 4}, {"RSA", 0, 4}, {"ecc", 0, 0}, {nullptr, 4, 4}, {nullptr, 3, 3},
                        {nullptr, 2, 0}};
    for (const StreamCase& c : stream_cases) {
        ZQCIError stream_error{};
        // A row with a name goes through creation by name and its id is ignored; a row without one
        // uses the id.
        ZQCIStream* s = c.name != nullptr ? streams.create(environment, nullptr, nullptr, c.name, &stream_error)
                                          : streams.create_with_id(environment, nullptr, nullptr, c.id, &stream_error);
        EXPECT_EQ(s != nullptr ? streams.get_algorithm_id(s) : 0, c.made) << (c.name ? c.name : "") << int(c.id);
        if (s == nullptr) {
            EXPECT_EQ(stream_error.code, ZQCI_ERR_UNSUPPORTED_ALGORITHM);
            continue;
        }
        ZQCIOption fips_type{"tls_type", "Rsa_Tls_Fips", 0, nullptr};
        // Mixed case shows that the type option is compared without regard to case.
        EXPECT_EQ(streams.init(s, 0, &fips_type), 0);
        ZQCIOption other_type{"tls_type", "ecc_tls", 0, nullptr};
        // The same stream must refuse a type outside the provider's list even after an earlier
        // init succeeded.
        EXPECT_EQ(streams.init(s, 0, &other_type), 1);
        streams.destroy(s);
    }
}

TEST_F(FipsProvider, FoldedKeyMatchesAnIndependentFold)
{
    struct Case {
        uint8_t id;
        // The lengths cover keys that are shorter than, equal to and longer than the AES key, plus
        // an empty one. For id 3 the AES key has 16 bytes, so 1, 16 and 40 fall on the three
        // sides.
        size_t key_length;
    } cases[] = {{3, 16}, {3, 1}, {3, 40}, {5, 40}, {5, 32}, {3, 0}, {5, 0}};
    const uint8_t iv[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + "/" + std::to_string(c.key_length));
        bytes key = pattern(c.key_length, 3);
        // AES-256, id 5, takes a 32-byte key; AES-128, id 3, takes 16.
        size_t n = c.id == 5 ? 32 : 16;
        bytes k = expected_fold(key, n);
        if (c.key_length == 0) {
            EXPECT_EQ(k, bytes(n, 0));
        }
        ZQCIBlockEncrypter* e = encrypter(c.id, key);
        ASSERT_NE(e, nullptr);
        bytes data = pattern(48, 11);
        // Computed before the call below, which encrypts data in place and would destroy the
        // input.
        bytes want = cbc(k, iv, data);
        // The 48 bytes are three AES blocks, so the comparison also covers the chaining between
        // blocks.
        ASSERT_EQ(FipsBlockEncrypter_EncryptWithIV(e, data.data(), 48, iv, 16), 0);
        EXPECT_EQ(data, want);
        FipsBlockEncrypter_Destroy(e);
    }
}

TEST_F(FipsProvider, IvWordRoundTripsAndBadLengths)
{
    ZQCIBlockEncrypter* e = encrypter(5, pattern(24, 5));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(FipsBlockEncrypter_GetBlockSize(e), 16u);
    const uint32_t word = 0x11223344;
    uint8_t iv[20];
    for (int i = 0; i < 5; ++i) {
        // Repeats the word five times, filling 20 bytes. CBC with AES needs 16, so the last four
        // are surplus and show that a longer IV is accepted.
        memcpy(iv + 4 * i, &word, 4);
    }
    bytes by_word = pattern(64, 1), by_iv = by_word;
    ASSERT_EQ(FipsBlockEncrypter_Encrypt(e, by_word.data(), 64, word), 0);
    ASSERT_EQ(FipsBlockEncrypter_EncryptWithIV(e, by_iv.data(), 64, iv, 20), 0);
    // Equal output shows that the word form uses the word repeated across the IV, in the byte
    // order it has in memory.
    EXPECT_EQ(by_word, by_iv);

    // Lengths of 1, 3 and 256 whole blocks.
    for (uint32_t length : {16u, 48u, 4096u}) {
        bytes plain = pattern(length, 2), data = plain;
        ASSERT_EQ(FipsBlockEncrypter_Encrypt(e, data.data(), length, word), 0);
        EXPECT_NE(data, plain);
        ASSERT_EQ(FipsBlockEncrypter_Decrypt(e, data.data(), length, word), 0);
        EXPECT_EQ(data, plain) << length;
    }
    // With length 0 a null buffer is accepted; the same null buffer with length 16 is refused
    // further down.
    EXPECT_EQ(FipsBlockEncrypter_Encrypt(e, nullptr, 0, word), 0);

    // One byte below and one byte above a block, since the length must be a multiple of 16.
    for (uint32_t length : {15u, 17u}) {
        SCOPED_TRACE(length);
        host.lines.clear();
        // Eight spare bytes follow the stated length, so the comparison below also catches a write
        // beyond it.
        bytes data = pattern(length + 8, 4), before = data;
        EXPECT_EQ(FipsBlockEncrypter_Encrypt(e, data.data(), length, word), 1);
        EXPECT_EQ(data, before);
        const ZQCIError* error = FipsBlockEncrypter_GetLastError(e);
        EXPECT_EQ(error->code, ZQCI_ERR_CRYPTO_LIBRARY);
        // The stored code is signed. Going through uint32_t keeps a set top bit from being
        // extended when the value widens to unsigned long.
        unsigned long native = static_cast<uint32_t>(error->native_code);
        EXPECT_NE(ERR_GET_REASON(native), 0);
        char line[512];
        const char* lib = ERR_lib_error_string(native);
        const char* reason = ERR_reason_error_string(native);
        // The expected line is built from the recorded code and OpenSSL's own texts, so the test
        // does not depend on particular reason numbers.
        snprintf(line, sizeof line, "Error code %lu from EVP_EncryptFinal: lib=%d/%s, func=0/, reason=%d/%s\n",
                 native, ERR_GET_LIB(native), lib ? lib : "", ERR_GET_REASON(native), reason ? reason : "");
        // Exactly one line per failure, which is why the lines are cleared at the start of each
        // round.
        ASSERT_EQ(host.lines.size(), 1u);
        EXPECT_EQ(host.lines[0].text, line);
        EXPECT_EQ(host.lines[0].level, 1u | ZQCI_LEVEL_ERROR);
    }
    host.lines.clear();
    bytes data = pattern(16, 4), before = data;
    // Eight bytes are too few for an IV. This call and the next two are bad arguments, to be
    // refused before any data changes.
    EXPECT_EQ(FipsBlockEncrypter_EncryptWithIV(e, data.data(), 16, iv, 8), 1);
    EXPECT_EQ(FipsBlockEncrypter_EncryptWithIV(e, data.data(), 16, nullptr, 16), 1);
    EXPECT_EQ(FipsBlockEncrypter_Encrypt(e, nullptr, 16, word), 1);
    EXPECT_EQ(FipsBlockEncrypter_GetLastError(e)->code, ZQCI_ERR_CRYPTO_LIBRARY);
    // A native code of 0 sets a refused argument apart from a failure that OpenSSL reported, which
    // carries its code.
    EXPECT_EQ(FipsBlockEncrypter_GetLastError(e)->native_code, 0);
    EXPECT_EQ(data, before);
    // Refused arguments also print nothing, unlike the bad lengths above.
    EXPECT_TRUE(host.lines.empty());
    FipsBlockEncrypter_Destroy(e);
}

TEST_F(FipsProvider, HashersMatchTheSystemTools)
{
    TestDir dir;
    bytes data = pattern(10000, 9);
    std::string file = dir.path("data");
    // The same bytes go to a file so that the system tools can digest them.
    FILE* out = fopen(file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    fwrite(data.data(), 1, data.size(), out);
    fclose(out);
    struct Case {
        uint8_t id;
        const char* tool;
    } cases[] = {{4, "sha1sum"}, {2, "sha256sum"}};
    for (const Case& c : cases) {
        std::string want = digest_by(c.tool, file);
        ZQCIError error{};
        ZQCIBlockHasher* h = FipsBlockHasher_CreateWithID(environment, c.id, &error);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(FipsBlockHasher_GetBlockSize(h), 0u);
        uint32_t size = FipsBlockHasher_GetMaxHashSize(h);
        // SHA-1 and SHA-256 work on 64-byte blocks, so 63, 64 and 65 land just around a block
        // edge. With 4099 the 10000 bytes arrive as 4099, 4099 and 1802.
        for (uint32_t piece : {1u, 63u, 64u, 65u, 4099u}) {
            SCOPED_TRACE(std::string(c.tool) + " " + std::to_string(piece));
            ASSERT_EQ(FipsBlockHasher_BeginHash(h), 0);
            for (size_t done = 0; done < data.size(); done += piece) {
                // The last piece is cut to what remains: with 63 it is 46 bytes, after 158 full
                // pieces.
                uint32_t n = uint32_t(std::min<size_t>(piece, data.size() - done));
                ASSERT_EQ(FipsBlockHasher_AddData(h, data.data() + done, n), 0);
            }
            uint8_t digest[32] = {};
            // Too small a buffer leaves the hash running.
            EXPECT_EQ(FipsBlockHasher_EndHash(h, digest, size - 4), 1);
            EXPECT_EQ(FipsBlockHasher_GetLastError(h)->code, ZQCI_ERR_UNSUPPORTED_HASHER);
            // Succeeds without adding the data again, because the refused call before it did not
            // finalize the hash.
            ASSERT_EQ(FipsBlockHasher_EndHash(h, digest, size), 0);
            EXPECT_EQ(hex(digest, size), want);
        }
        // A finished hasher takes no data until it is begun again, so even one valid byte is
        // refused.
        EXPECT_EQ(FipsBlockHasher_AddData(h, data.data(), 1), 1);
        EXPECT_EQ(FipsBlockHasher_GetLastError(h)->code, ZQCI_ERR_CRYPTO_LIBRARY);
        EXPECT_EQ(FipsBlockHasher_GetLastError(h)->native_code, 0);
        FipsBlockHasher_Destroy(h);
    }

    ZQCIError error{};
    ZQCIPasswordHasher* p = FipsPasswordHasher_Create(environment, &error);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(FipsPasswordHasher_GetMaxHashSize(p), 32u);
    uint8_t digest[32];
    EXPECT_EQ(FipsPasswordHasher_Hash(p, data.data(), uint32_t(data.size()), digest, 31), 1);
    EXPECT_EQ(FipsPasswordHasher_GetLastError(p)->code, ZQCI_ERR_UNSUPPORTED_HASHER);
    // The short buffer above left the inner hash running with all the data in it. The digest is
    // right only because Hash begins again rather than adding the data a second time.
    ASSERT_EQ(FipsPasswordHasher_Hash(p, data.data(), uint32_t(data.size()), digest, 32), 0);
    EXPECT_EQ(hex(digest, 32), digest_by("sha256sum", file));
    FipsPasswordHasher_Destroy(p);
}

TEST_F(FipsProvider, EveryFailedAllocationGivesCode1AndKeysAreZeroedBeforeTheyAreFreed)
{
    // The 24 bytes differ from the 32 of the derived key, so the two blocks can be told apart by
    // size below.
    const bytes key = pattern(24, 7);
    struct Maker {
        const char* name;
        // A plain function pointer is enough, since the lambdas capture nothing.
        bool (*make)(ZQCIEnvironment*, const bytes&, ZQCIError*);
    } makers[] = {
        {"encrypter",
         [](ZQCIEnvironment* env, const bytes& k, ZQCIError* error) {
             ZQCIBlockEncrypter* e = FipsBlockEncrypter_CreateWithID(env, 5, k.data(), uint32_t(k.size()), nullptr, error);
             // Called even when creation failed, so each maker also needs Destroy to accept null.
             FipsBlockEncrypter_Destroy(e);
             return e != nullptr;
         }},
        {"hasher",
         [](ZQCIEnvironment* env, const bytes&, ZQCIError* error) {
             ZQCIBlockHasher* h = FipsBlockHasher_CreateWithID(env, 2, error);
             FipsBlockHasher_Destroy(h);
             return h != nullptr;
         }},
        {"password hasher",
         [](ZQCIEnvironment* env, const bytes&, ZQCIError* error) {
             ZQCIPasswordHasher* p = FipsPasswordHasher_CreateWithID(env, 2, error);
             FipsPasswordHasher_Destroy(p);
             return p != nullptr;
         }},
    };
    for (const Maker& m : makers) {
        bool made = false;
        // Moves the failure one allocation further on each round until creation succeeds. For the
        // password hasher that includes failing the inner hasher after the outer record exists.
        // The limit of 10 only stops a maker that never succeeds.
        for (int n = 1; n < 10 && !made; ++n) {
            SCOPED_TRACE(std::string(m.name) + " " + std::to_string(n));
            // The environment's own blocks are live already, so leaks are measured against this
            // count rather than against zero.
            size_t live = host.live.size();
            host.allocations = 0;
            host.fail_at = n;
            ZQCIError error{};
            made = m.make(environment, key, &error);
            // Switched off right after the attempt so that later allocations in the test are not
            // refused.
            host.fail_at = 0;
            EXPECT_EQ(error.code, made ? 0 : ZQCI_ERR_NO_MEMORY);
            EXPECT_EQ(host.live.size(), live);
        }
        // Without this, a maker that failed in all nine rounds would pass the loop unnoticed.
        EXPECT_TRUE(made) << m.name;
    }
    // The key copy (24 bytes) and K (32 bytes) reach the host's free zeroed.
    host.freed_all_zero.clear();
    // A snapshot of the blocks already live, so that those added by the encrypter can be picked
    // out.
    std::map<void*, size_t> before = host.live;
    ZQCIBlockEncrypter* e = encrypter(5, key);
    std::map<void*, size_t> blocks;
    for (auto& block : host.live) {
        // Only new blocks of the two key sizes count; the encrypter's record is not expected to be
        // zeroed.
        if (before.count(block.first) == 0 && (block.second == 24 || block.second == 32)) {
            blocks[block.first] = block.second;
        }
    }
    FipsBlockEncrypter_Destroy(e);
    // Guards the loop below, which would pass without checking anything if no block had been
    // found.
    EXPECT_EQ(blocks.size(), 2u);
    for (auto& block : blocks) {
        // The host notes at the moment of freeing whether a block was all zero, so the test never
        // reads freed memory.
        EXPECT_TRUE(host.freed_all_zero[block.first]) << block.second;
    }
}

}  // namespace
