// Both real libraries in FIPS mode, over the module that build-fips-module
// makes; skipped while that module is missing.
#include <dlfcn.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <fstream>
#include <sstream>
#include <string>

#include "crypto/certcrypt/cc_test_reference.h"
#include "net/zqci_test_host.h"
#include "utils/ut_test_dir.h"

namespace {

// The empty braces leave null pointers in a table whose getter was not found or failed.
struct Tables {
    ZQCIEnvIface env{};
    ZQCIBlockEncrypterIface encrypter{};
    ZQCIBlockHasherIface hasher{};
    ZQCIPasswordHasherIface password{};
    ZQCIErrorIface error{};
};

// Fills through a pointer because the ASSERT macros need a function returning void. They leave
// only this function, not the SetUp that called it.
template <typename Getter, typename Table>
void fill(void* library, const char* name, Table* table)
{
    auto get = reinterpret_cast<Getter>(dlsym(library, name));
    ASSERT_NE(get, nullptr) << name;
    ASSERT_EQ(get(table), 0) << name;
}

// The parameter is the path of the library to load, so each test runs once per library.
class FipsMode : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        std::ifstream status_file(std::string(CC_FIPS_DIR) + "/STATUS");
        std::string status;
        std::getline(status_file, status);
        // A prefix test: rfind from position 0 can match only at the start. A missing file leaves
        // the status empty and gives the hint to run the script. The skip ends SetUp, but TearDown
        // still runs, hence its null checks.
        if (status.rfind("ok ", 0) != 0) {
            GTEST_SKIP() << "no FIPS module: " << (status.empty() ? "run scripts/build-fips-module" : status);
        }
        // RTLD_LOCAL keeps apart the equally named exports of the two libraries, and RTLD_NOW
        // makes unresolved symbols fail here instead of in the middle of a test.
        library = dlopen(GetParam(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        fill<ZQCIGetEnvIfaceFn>(library, ZQCI_GET_ENV_IFACE_NAME, &t.env);
        fill<ZQCIGetBlockEncrypterIfaceFn>(library, ZQCI_GET_BLOCK_ENCRYPTER_IFACE_NAME, &t.encrypter);
        fill<ZQCIGetBlockHasherIfaceFn>(library, ZQCI_GET_BLOCK_HASHER_IFACE_NAME, &t.hasher);
        fill<ZQCIGetPasswordHasherIfaceFn>(library, ZQCI_GET_PASSWORD_HASHER_IFACE_NAME, &t.password);
        fill<ZQCIGetErrorIfaceFn>(library, ZQCI_GET_ERROR_IFACE_NAME, &t.error);
        ZQCIError error{};
        environment = t.env.create(&host.callbacks, &host, nullptr, "test", &error);
        ASSERT_NE(environment, nullptr) << error.code;
    }
    void TearDown() override
    {
        // The order matters: the environment goes first so that host.live can be empty, and the
        // library last because the tables point into its code.
        if (environment != nullptr) {
            t.env.destroy(environment);
        }
        EXPECT_TRUE(host.live.empty());
        if (library != nullptr) {
            dlclose(library);
        }
    }

    test_host host;
    void* library = nullptr;
    Tables t;
    ZQCIEnvironment* environment = nullptr;
};

TEST_P(FipsMode, SwitchIsProcessWideAndMadeOnce)
{
    EXPECT_EQ(environment->fips, 1);
    // Asks the test's own OpenSSL rather than the library's table, which shows that the switch
    // reaches the whole process.
    EXPECT_EQ(EVP_default_properties_is_fips_enabled(nullptr), 1);
    // MD5 is not a FIPS algorithm, so the fetch must fail. Freeing null does nothing, and the
    // expected error is then cleared from the queue.
    EVP_MD* md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    EXPECT_EQ(md5, nullptr);
    EVP_MD_free(md5);
    ERR_clear_error();
    ZQCIError error{};
    ZQCIEnvironment* second = t.env.create(&host.callbacks, &host, nullptr, "second", &error);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->fips, 1);
    t.env.destroy(second);
}

TEST_P(FipsMode, NamesFoldAndErrorsThroughTheLibrary)
{
    // Key lengths lie below, at and above the cipher's key size: 40 bytes fold as 16, 16 and 8 for
    // id 3 but as 32 and 8 for id 5, while 1 and 16 bytes make a single zero-filled chunk.
    struct Case {
        const char* name;
        uint8_t id;
        size_t key_length;
    } cases[] = {{"AES", 3, 40}, {"AES_FIPS", 3, 1}, {"AES-256", 5, 40}, {"AES_256_FIPS", 5, 16}};
    const uint8_t iv[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bytes key = pattern(c.key_length, 5);
        ZQCIError error{};
        ZQCIBlockEncrypter* e =
            t.encrypter.create(environment, c.name, key.data(), uint32_t(key.size()), nullptr, &error);
        ASSERT_NE(e, nullptr) << error.code;
        EXPECT_EQ(t.encrypter.get_algorithm_id(e), c.id);
        bytes data = pattern(32, 3);
        // Computed before the call, because encryption overwrites data in place.
        bytes want = cbc(expected_fold(key, c.id == 5 ? 32 : 16), iv, data);
        ASSERT_EQ(t.encrypter.encrypt_with_iv(e, data.data(), 32, iv, 16), 0);
        EXPECT_EQ(data, want);
        // 15 bytes are no whole block, so OpenSSL's final step fails; the nonzero native code
        // shows that its own error was recorded.
        EXPECT_EQ(t.encrypter.encrypt_with_iv(e, data.data(), 15, iv, 16), 1);
        EXPECT_EQ(t.encrypter.get_last_error(e)->code, ZQCI_ERR_CRYPTO_LIBRARY);
        EXPECT_NE(t.encrypter.get_last_error(e)->native_code, 0);
        t.encrypter.destroy(e);
    }
    ZQCIError error{};
    EXPECT_EQ(t.encrypter.create(environment, "DES", pattern(8, 1).data(), 8, nullptr, &error), nullptr);
    EXPECT_EQ(error.code, ZQCI_ERR_UNSUPPORTED_ALGORITHM);
    // One line for each of the four 15-byte failures. The refused DES name adds none.
    EXPECT_EQ(host.lines.size(), 4u);
}

TEST_P(FipsMode, HashersThroughTheLibrary)
{
    TestDir dir;
    bytes data = pattern(5000, 2);
    std::string file = dir.path("data");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a command-line tool reads it as the independent reference.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    struct Case {
        const char* name;
        const char* tool;
    } cases[] = {{"SHA1", "sha1sum"}, {"SHA256_FIPS", "sha256sum"}};
    for (const Case& c : cases) {
        ZQCIError error{};
        ZQCIBlockHasher* h = t.hasher.create(environment, c.name, &error);
        ASSERT_NE(h, nullptr) << error.code;
        uint8_t digest[32];
        uint32_t size = t.hasher.get_max_hash_size(h);
        ASSERT_EQ(t.hasher.begin_hash(h), 0);
        // The first 65 bytes go one past the 64-byte block of SHA-1 and SHA-256, so a byte must be
        // carried over into the second call with its 4935.
        ASSERT_EQ(t.hasher.add_data(h, data.data(), 65), 0);
        ASSERT_EQ(t.hasher.add_data(h, data.data() + 65, uint32_t(data.size() - 65)), 0);
        ASSERT_EQ(t.hasher.end_hash(h, digest, size), 0);
        EXPECT_EQ(hex(digest, size), digest_by(c.tool, file)) << c.name;
        t.hasher.destroy(h);
    }
    ZQCIError error{};
    ZQCIPasswordHasher* p = t.password.create(environment, &error);
    ASSERT_NE(p, nullptr);
    uint8_t digest[32];
    ASSERT_EQ(t.password.hash(p, data.data(), uint32_t(data.size()), digest, 32), 0);
    // The password hash of these bytes must equal their plain SHA-256.
    EXPECT_EQ(hex(digest, 32), digest_by("sha256sum", file));
    t.password.destroy(p);
}

// The generator supplies short names because gtest allows no slashes or dots in them, and a path
// has both. The names must differ, so exactly one path may contain "_r.so".
INSTANTIATE_TEST_SUITE_P(Libraries, FipsMode, ::testing::Values(CC_PROVIDER, CC_PROVIDER_R),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param).find("_r.so") != std::string::npos ? "Threaded"
                                                                                                : "Plain";
                         });

}  // namespace
