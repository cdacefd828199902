// Crypto-interface client with the stub flag: every request goes to the
// stub slot, whose library is libmockcipher.so or the "dll_name" file.
#include <stdlib.h>

#include <memory>
#include <string>

#include "net/zqci_client_test_util.h"
#include "net/zqci_test_util.h"
#include "utils/ut_connstr.h"

namespace {

// Sets the flag in the suite's setup, which the test framework runs before it constructs the first
// fixture.
class StubTest : public ClientTest {
protected:
    // Before the environment's constructor reads it.
    static void SetUpTestSuite() { setenv("ZQ_USE_ZQCI_STUB", "1", 1); }
};

// Creates objects by name, by id and by encryption level, and expects slot 4, the stub slot, where
// a provider is checked.
TEST_F(StubTest, RequestsGoToTheStubSlot) {
    use_build_tree();
    ASSERT_EQ(0, init());
    std::unique_ptr<DBZQCIBlockHasher> hasher(env.create_block_hasher("SHA256", &err));
    ASSERT_TRUE(hasher) << err.code();
    EXPECT_EQ(4, hasher->provider()->index);
    EXPECT_NE(std::string::npos, std::string(hasher->provider()->library_path).find("/libmockcipher.so"));
    uint8_t digest[32];
    EXPECT_EQ(0, hasher->begin_hash());
    EXPECT_EQ(0, hasher->add_data(reinterpret_cast<const uint8_t*>("abc"), 3));
    // A 16-byte buffer is too small for the 32-byte digest. The refused call must not end the
    // hash, as the next call with 32 bytes still returns the SHA-256 of "abc".
    EXPECT_EQ(1, hasher->end_hash(digest, 16));
    EXPECT_EQ(41, hasher->get_last_error()->code());
    EXPECT_EQ(0, hasher->end_hash(digest, 32));
    EXPECT_EQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", to_hex(digest, 32));

    std::unique_ptr<DBZQCIPasswordHasher> password(env.create_password_hasher_with_id(2, &err));
    ASSERT_TRUE(password) << err.code();
    EXPECT_EQ(4, password->provider()->index);

    std::unique_ptr<DBZQCIStream> by_name(env.create_stream(nullptr, nullptr, "rsa_tls", &err));
    ASSERT_TRUE(by_name) << err.code();
    EXPECT_EQ(3, by_name->get_algorithm_id());
    std::unique_ptr<DBZQCIStream> by_id(env.create_stream_with_id(nullptr, nullptr, 2, &err));
    ASSERT_TRUE(by_id) << err.code();
    EXPECT_EQ(4, by_id->provider()->index);
    // FIPS=YES would suggest the FIPS slot, but with the flag set the stream still comes from slot
    // 4.
    c_encrypt_level level("tls", "FIPS=YES");
    std::unique_ptr<DBZQCIStream> by_level(env.create_stream_for_level(nullptr, nullptr, &level, &err));
    ASSERT_TRUE(by_level) << err.code();
    EXPECT_EQ(4, by_level->provider()->index);
    EXPECT_EQ(3, by_level->get_algorithm_id()) << "the level's name, rsa";

    const uint8_t key[16] = {};
    // The stub library offers no "AES" encrypter, so creation fails with code 21 and the support
    // query agrees.
    EXPECT_EQ(nullptr, env.create_block_encrypter("AES", key, 16, nullptr, &err));
    EXPECT_EQ(21, err.code());
    EXPECT_EQ(0, env.is_block_encrypter_supported("AES"));
    EXPECT_EQ(1, env.is_block_hasher_id_supported(2));
    EXPECT_EQ(0, env.is_block_hasher_id_supported(3));
}

// Selecting a provider for an encryption level goes to the real slot: "ecc" sets level 2 and loads
// slot 2, while slot 4 stays unloaded.
TEST_F(StubTest, SelectionIgnoresTheFlag) {
    use_build_tree();
    ASSERT_EQ(0, init());
    c_encrypt_level level("ecc", nullptr);
    ASSERT_TRUE(env.SelectProviderForEncryption(&level, &err)) << err.code();
    EXPECT_EQ(2, level.level);
    EXPECT_EQ(1, env.slots[2]->loaded);
    EXPECT_EQ(0, env.slots[4]->loaded);
}

// Loads another library through dll_name, one whose encrypter lacks the calls that take an IV.
// Those calls must fail with 41 and leave the block alone, while the plain calls keep working.
TEST_F(StubTest, MissingEntriesGive41AndCallNothing) {
    ZQCIOption dll{"dll_name", "libzqcifx_noiv.so", 0, nullptr};
    ASSERT_EQ(0, init(0, &dll));
    const uint8_t key[16] = {0x5a};
    std::unique_ptr<DBZQCIBlockEncrypter> e(env.create_block_encrypter("AES", key, 16, nullptr, &err));
    ASSERT_TRUE(e) << err.code();
    uint8_t block[16] = {1, 2, 3};
    const uint8_t iv[16] = {};
    EXPECT_EQ(0, e->encrypt(block, 16, 0));
    // With 0x5a as the first key byte, the block's first byte goes from 0x01 to 0x5b; decrypt
    // later brings back 1.
    EXPECT_EQ(0x5b, block[0]);
    EXPECT_EQ(1, e->encrypt_with_iv(block, 16, iv, 16));
    EXPECT_EQ(41, e->error.code());
    EXPECT_EQ(0x5b, block[0]) << "nothing was called";
    EXPECT_EQ(1, e->decrypt_with_iv(block, 16, iv, 16));
    EXPECT_EQ(41, e->error.code());
    EXPECT_EQ(0, e->decrypt(block, 16, 0));
    EXPECT_EQ(1, block[0]);
    EXPECT_EQ(16u, e->get_block_size());
}

TEST_F(StubTest, DestructorsDestroyTheProviderObjectsOnce) {
    use_build_tree();
    ASSERT_EQ(0, init());
    // Loads the provider before counting, so that host memory it takes while loading is part of
    // the baseline and doesn't look like a leak.
    ASSERT_TRUE(env.ensure_provider(ZQCI_SLOT_STUB, &err));
    const size_t before = host.live.size();
    delete env.create_block_hasher("SHA-256", &err);
    delete env.create_password_hasher(&err);
    delete env.create_stream_with_id(nullptr, nullptr, 3, &err);
    EXPECT_EQ(before, host.live.size());
    EXPECT_EQ(0, env.live_objects());
}

}  // namespace
