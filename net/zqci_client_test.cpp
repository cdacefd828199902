// Crypto-interface client without the stub flag: error objects, host
// mutexes, routing, loading, FIPS prerequisites, encryption levels and
// streams.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <fstream>
#include <memory>
#include <string>

#include "net/zqci_client_test_util.h"
#include "net/zqci_message_format.h"
#include "net/zqci_routing.h"
#include "utils/etc/ut_memory.h"
#include "utils/locale/ut_locale.h"
#include "utils/locale/ut_message_catalog.h"
#include "utils/ut_connstr.h"
#include "utils/ut_dll.h"
#include "utils/ut_test_dir.h"

namespace {

// Error object.

TEST(ZqciError, AssignNullSelfAndOther) {
    DBZQCIError error;
    error.set(26, "libx.so");
    // Copying an object onto itself must keep code 26 and its text. Freeing the old parameters
    // before reading the source would lose "libx.so" here.
    error.assign(&error);
    EXPECT_EQ(26, error.code());
    EXPECT_STREQ("libx.so", error.get_parameter(0));

    DBZQCIError copy;
    copy.assign(&error);
    // The source is cleared before the copy is read, so the checks below pass only if the copy
    // owns its own parameter texts.
    error.clear();
    EXPECT_EQ(26, copy.code());
    EXPECT_STREQ("libx.so", copy.get_parameter(0));

    // The copy still holds code 26 and one parameter at this point, so the checks show that a NULL
    // source replaces the whole record: code 41, native code 0 and no parameter list.
    copy.assign(static_cast<const ZQCIError*>(nullptr), true);
    EXPECT_EQ(41, copy.record.code);
    EXPECT_EQ(0, copy.record.native_code);
    EXPECT_EQ(nullptr, copy.record.parameters);
    copy.assign(static_cast<const DBZQCIError*>(nullptr));
    EXPECT_EQ(41, copy.code());
}

TEST(ZqciError, Parameters) {
    DBZQCIError error;
    // A NULL text adds no entry. If it took a place in the list, "first" would move to index 1 and
    // "second" to index 2, and the checks below would fail.
    error.add_parameter(nullptr);
    EXPECT_EQ(nullptr, error.get_parameter(0));
    error.add_parameter("first");
    error.add_parameter("second");
    EXPECT_STREQ("second", error.get_parameter(1));
    EXPECT_EQ(nullptr, error.get_parameter(2));
    EXPECT_EQ(nullptr, error.get_parameter(-1));
}

TEST(ZqciError, MessageValues) {
    DBZQCIError error;
    // Code 39 maps to message 29152, which has two text placeholders: the first comes from the
    // stored parameter, the second is the fixed name LD_LIBRARY_PATH.
    error.set(39, "libssl.so");
    zqci_message_values v = error.message_values(nullptr);
    EXPECT_EQ(29152, v.number);
    EXPECT_STREQ("libssl.so", v.text);
    EXPECT_STREQ("LD_LIBRARY_PATH", v.second);
    // A text given by the caller wins over the stored parameter "libssl.so".
    EXPECT_STREQ("given", error.message_values("given").text);

    // The fields are written directly because set() resets the native code to 0. The parameter
    // from the earlier set() is still in the list, but message 13976 takes the native code as its
    // placeholder.
    error.record.code = 9;
    error.record.native_code = 5;
    v = error.message_values(nullptr);
    EXPECT_EQ(13976, v.number);
    EXPECT_EQ(ZQCI_PLACEHOLDER_NATIVE, v.placeholder);
    EXPECT_EQ(5, v.native_code);

    error.clear();
    // Both flags start at 1, so a sum of 0 proves that they are written even when there is no
    // message to describe.
    int has_text = 1, has_native = 1;
    EXPECT_EQ(0, error.ErrorMessageNumber(&has_text, &has_native));
    EXPECT_EQ(0, has_text + has_native);
    // The old content must be replaced by an empty string: message number 0 still writes the
    // terminator.
    char buffer[32] = "untouched";
    zqci_describe_message(error.message_values(nullptr), buffer, sizeof buffer);
    EXPECT_STREQ("", buffer);
}

TEST(ZqciError, CodesOutsideTheTableUseTheGenericMessage) {
    DBZQCIError error;
    // The values cover gaps within the code range, a code far above it and a negative one. They
    // share message 17587, whose placeholder is the native code, so a code without its own text
    // still shows a number.
    for (int code : {11, 16, 38, 41, 42, 1000, -1}) {
        error.record.code = code;
        int has_text = 0, has_native = 0;
        EXPECT_EQ(17587, error.ErrorMessageNumber(&has_text, &has_native)) << code;
        EXPECT_EQ(1, has_native) << code;
        EXPECT_EQ(0, has_text) << code;
    }
}

// Messages from the English catalog of the build tree.
class ZqciErrorMessage : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = getenv("ZQDIR");
        // The flag separates an unset ZQDIR from an empty one, so TearDown can restore either
        // state. The value is copied into a string because a pointer from getenv may no longer be
        // valid after setenv.
        had_zqdir = old != nullptr;
        if (had_zqdir) old_zqdir = old;
        setenv("ZQDIR", ZQCI_BUILD_DIR, 1);
    }
    void TearDown() override {
        if (had_zqdir) {
            setenv("ZQDIR", old_zqdir.c_str(), 1);
        } else {
            unsetenv("ZQDIR");
        }
    }

    std::string message(UTMessageCatalog* catalog, DBZQCIError& error, const char* text = nullptr) {
        // The preset text tells a call that writes nothing, which returns "untouched", from one
        // that writes an empty message.
        char buffer[256] = "untouched";
        error.get_message(catalog, buffer, sizeof buffer, text);
        return buffer;
    }

    bool had_zqdir = false;
    std::string old_zqdir;
    // The catalogs in the test bodies take a pointer to this locale. As a fixture member it
    // outlives them.
    UTLocale locale;
};

TEST_F(ZqciErrorMessage, CatalogTextsWithTheirValues) {
    UTMessageCatalog catalog(&locale);
    ASSERT_EQ(UT_LOAD_OK, catalog.load_language("en", nullptr));
    struct Case {
        int32_t code;
        int32_t native_code;
        const char* parameter;
        const char* text;
        const char* expected;
    } cases[] = {
        {39, 0, "libssl.so", nullptr, "The system library libssl.so was not found along LD_LIBRARY_PATH"},
        {9, 5, nullptr, nullptr, "The TLS handshake failed (error 5)"},
        {1000, -2, nullptr, nullptr, "Crypto interface error (native code -2)"},
        {17, 0, nullptr, nullptr, "The TLS handshake timed out"},
        {2, 0, "first.pem", "given.pem", "File not found: given.pem"},
        {2, 0, nullptr, nullptr, "File not found: ???"},
        {0, 0, nullptr, nullptr, ""},
    };
    DBZQCIError error;
    for (const Case& c : cases) {
        error.set(c.code, c.parameter);
        error.record.native_code = c.native_code;
        EXPECT_EQ(c.expected, message(&catalog, error, c.text)) << "code " << c.code;
    }
}

// Without the catalog's text the message number and the values stand in.
TEST_F(ZqciErrorMessage, NumberAndValuesWhenTheTextIsMissing) {
    DBZQCIError error;
    error.set(39, "libssl.so");
    // This catalog never loads a language, so get_message falls back to the number and both
    // placeholder values.
    UTMessageCatalog unloaded(&locale);
    EXPECT_EQ("message 29152: libssl.so (LD_LIBRARY_PATH)", message(&unloaded, error));
    // With a NULL catalog get_message leaves the buffer alone, unlike zqci_format_catalog_message
    // below, which falls back to the number and values.
    EXPECT_EQ("untouched", message(nullptr, error));

    UTMessageCatalog catalog(&locale);
    ASSERT_EQ(UT_LOAD_OK, catalog.load_language("en", nullptr));
    // 30000 is a number the loaded English catalog has no text for, so a loaded catalog and a NULL
    // one must give the same fallback, "message 30000: 7".
    const zqci_message_values absent{30000, ZQCI_PLACEHOLDER_NATIVE, nullptr, nullptr, 7};
    char buffer[64] = "untouched";
    zqci_format_catalog_message(&catalog, absent, buffer, sizeof buffer);
    EXPECT_STREQ("message 30000: 7", buffer);
    zqci_format_catalog_message(nullptr, absent, buffer, sizeof buffer);
    EXPECT_STREQ("message 30000: 7", buffer);
}

// Host mutexes: lock and unlock in pairs when offered, never otherwise.
struct mutex_host : test_host {
    // The depth is shared by all mutexes of the host, since the callbacks ignore the handle. It
    // therefore shows nesting between two different mutexes, not just a double lock of one.
    int created = 0, destroyed = 0, locks = 0, unlocks = 0, depth = 0;
    bool unpaired = false;
    // Every create call returns this handle. Setting it to 0 makes the host offer no mutex.
    uintptr_t next_handle = 1;

    mutex_host() {
        callbacks.mutex_create = [](void* u) -> uintptr_t {
            auto* h = static_cast<mutex_host*>(u);
            ++h->created;
            return h->next_handle;
        };
        callbacks.mutex_destroy = [](void* u, uintptr_t) { ++static_cast<mutex_host*>(u)->destroyed; };
        callbacks.mutex_lock = [](void* u, uintptr_t) {
            auto* h = static_cast<mutex_host*>(u);
            ++h->locks;
            // A lock must bring the depth to exactly 1 and an unlock back to 0. Taking a second
            // mutex while one is held gives 2. The flag is combined with |= so that a later
            // correct pair can't erase an earlier violation.
            h->unpaired |= ++h->depth != 1;
        };
        callbacks.mutex_unlock = [](void* u, uintptr_t) {
            auto* h = static_cast<mutex_host*>(u);
            ++h->unlocks;
            h->unpaired |= --h->depth != 0;
        };
    }
};

TEST(ZqciMutex, HostMutexesRunInPairs) {
    mutex_host host;
    {
        // The environment is declared first and so destroyed last, after the error objects bound
        // to it. The block ends before the counters are read so that the destroy calls are
        // included. Two creations for two error objects show that the environment takes no mutex
        // of its own here.
        DBZQCIEnvironment env(&host.callbacks, &host);
        DBZQCIError error(&env);
        DBZQCIError other(&env);
        error.set(26, "x");
        // This copy needs the locks of both objects in turn. Holding the source's lock while
        // taking the target's would raise the depth to 2 and set the unpaired flag.
        other.assign(&error);
        EXPECT_STREQ("x", other.get_parameter(0));
        error.clear();
    }
    EXPECT_EQ(2, host.created);
    EXPECT_EQ(2, host.destroyed);
    EXPECT_GT(host.locks, 0);
    EXPECT_EQ(host.locks, host.unlocks);
    EXPECT_FALSE(host.unpaired) << "a lock was taken while another was held";
}

TEST(ZqciMutex, NoLockingWithoutAHandle) {
    mutex_host host;
    // The client still asks for a mutex once, but must treat handle 0 as none: no lock, no unlock,
    // and no destroy call for a handle it never got.
    host.next_handle = 0;
    {
        DBZQCIEnvironment env(&host.callbacks, &host);
        DBZQCIError error(&env);
        error.set(26, "x");
        error.clear();
    }
    EXPECT_EQ(1, host.created);
    EXPECT_EQ(0, host.locks + host.unlocks + host.destroyed);
}

// Routing tables.

TEST(ZqciRouting, TablesByNameAndId) {
    // Each row gives one algorithm by name and by id, and both lookups must agree on the slot; -1
    // means not listed. Names match whatever their case and with a dash or an underscore:
    // "sha-256" and id 1 give slot 0, while "SHA_256_FIPS" and id 2 give slot 3.
    struct row {
        const zqci_route* table;
        const char* name;
        int id;
        int slot;
    } rows[] = {
        {zqci_stream_routes, "RSA_TLS", 3, 1},      {zqci_stream_routes, "ecc", 2, 2},
        {zqci_stream_routes, "rsa_tls_fips", 4, 3}, {zqci_stream_routes, "tls", 1, -1},
        {zqci_encrypter_routes, "aes_128", 2, 0},   {zqci_encrypter_routes, "AES-256", 4, 0},
        {zqci_encrypter_routes, "AES_FIPS", 3, 3},  {zqci_encrypter_routes, "AES_256_FIPS", 5, 3},
        {zqci_encrypter_routes, "DES", 1, -1},      {zqci_hasher_routes, "sha-256", 1, 0},
        {zqci_hasher_routes, "SHA1", 3, 0},         {zqci_hasher_routes, "md5", 5, 0},
        {zqci_hasher_routes, "CRC", 6, 0},          {zqci_hasher_routes, "SHA_256_FIPS", 2, 3},
        {zqci_hasher_routes, "SHA1_FIPS", 4, 3},    {zqci_hasher_routes, "SHA512", 7, -1},
    };
    for (const row& r : rows) {
        EXPECT_EQ(r.slot, zqci_route_by_name(r.table, r.name)) << r.name;
        EXPECT_EQ(r.slot, zqci_route_by_id(r.table, static_cast<uint8_t>(r.id))) << r.name;
    }
    EXPECT_EQ(-1, zqci_route_by_name(zqci_hasher_routes, nullptr));
    EXPECT_EQ(-1, zqci_route_by_id(zqci_hasher_routes, 255));
}

// Environment without FIPS.

TEST_F(ClientTest, InitLoadsOnlyTheBuiltinSlot) {
    ASSERT_EQ(0, init());
    EXPECT_EQ(1, env.slots[0]->loaded);
    // The other slots exist after init but stay unloaded until a request needs them.
    for (int i = 1; i < ZQCI_SLOT_COUNT; ++i) EXPECT_EQ(0, env.slots[i]->loaded) << i;

    std::unique_ptr<DBZQCIBlockHasher> sha(env.create_block_hasher("SHA256", &err));
    ASSERT_TRUE(sha);
    EXPECT_EQ(0, sha->provider()->index);
    // The routing table sends id 6 to slot 0, so the refusal with code 22 comes from the
    // provider's own query and not from a missing route.
    std::unique_ptr<DBZQCIBlockHasher> crc(env.create_block_hasher_with_id(6, &err));
    EXPECT_FALSE(crc) << "the built-in id query refuses CRC-32";
    EXPECT_EQ(22, err.code());
    std::unique_ptr<DBZQCIPasswordHasher> password(env.create_password_hasher(&err));
    ASSERT_TRUE(password);
    uint8_t digest[32];
    EXPECT_EQ(0, password->hash(reinterpret_cast<const uint8_t*>("abc"), 3, digest, 32));
    // 0xba is the first byte of the SHA-256 digest of "abc", so the password hasher made without
    // an id yields plain SHA-256 for this input.
    EXPECT_EQ(0xba, digest[0]);
}

TEST_F(ClientTest, EncrypterWithoutNameUsesTheBuiltinSlotWithoutQuery) {
    ASSERT_EQ(0, init());
    const uint8_t key[16] = {};
    std::unique_ptr<DBZQCIBlockEncrypter> e(env.create_block_encrypter(nullptr, key, 16, nullptr, &err));
    ASSERT_TRUE(e) << err.code();
    EXPECT_EQ(0, e->slot_index);
    EXPECT_EQ(nullptr, e->fips_library_name());
    // Id 2 is the one the routing table pairs with "aes_128", so leaving out the name with a
    // 16-byte key gives that algorithm from slot 0.
    EXPECT_EQ(2, e->get_algorithm_id());
}

TEST_F(ClientTest, UnlistedAlgorithms) {
    ASSERT_EQ(0, init());
    const uint8_t key[16] = {};
    struct {
        // Returning the common base pointer lets factories of different wrapper types share one
        // table. Every row expects NULL, so there is nothing to delete. Hashers report code 22 for
        // an unlisted algorithm, encrypters and streams code 21.
        std::function<DBZQCIObject*()> create;
        int code;
    } cases[] = {
        {[&] { return env.create_block_hasher(nullptr, &err); }, 22},
        {[&] { return env.create_block_hasher("SHA512", &err); }, 22},
        {[&] { return env.create_block_hasher_with_id(99, &err); }, 22},
        {[&] { return env.create_password_hasher_with_id(99, &err); }, 22},
        {[&] { return env.create_block_encrypter("DES", key, 16, nullptr, &err); }, 21},
        {[&] { return env.create_block_encrypter_with_id(99, key, 16, nullptr, &err); }, 21},
        {[&] { return env.create_stream(nullptr, nullptr, nullptr, &err); }, 21},
        {[&] { return env.create_stream(nullptr, nullptr, "tls", &err); }, 21},
        {[&] { return env.create_stream_with_id(nullptr, nullptr, 9, &err); }, 21},
    };
    for (auto& c : cases) {
        EXPECT_EQ(nullptr, c.create());
        EXPECT_EQ(c.code, err.code());
    }
    // The queries have no error argument, so a NULL name simply answers 0. Id 6 also answers 0
    // although it is routed, because the built-in provider refuses it.
    EXPECT_EQ(0, env.is_block_hasher_supported(nullptr));
    EXPECT_EQ(0, env.is_stream_type_supported(nullptr));
    EXPECT_EQ(1, env.is_block_hasher_supported("md5"));
    EXPECT_EQ(0, env.is_block_hasher_id_supported(6));
    EXPECT_EQ(1, env.is_block_encrypter_id_supported(4));
}

TEST_F(ClientTest, QueriesAnswerZeroAndFactoriesReportWhenTheSlotCannotLoad) {
    ASSERT_EQ(0, init());
    // "rsa" and id 3 both route to slot 1, whose library can't be found here. The queries turn
    // that into a plain 0, while the factory below reports code 26 with the file name.
    EXPECT_EQ(0, env.is_stream_type_supported("rsa"));
    EXPECT_EQ(0, env.is_stream_type_id_supported(3));
    std::unique_ptr<DBZQCIStream> s(env.create_stream_with_id(nullptr, nullptr, 3, &err));
    EXPECT_FALSE(s);
    EXPECT_EQ(26, err.code());
    EXPECT_STREQ("libcipherlink.so", err.get_parameter(0));
    EXPECT_EQ(0, env.slots[1]->loaded);
}

TEST_F(ClientTest, RequestsAfterFini) {
    ASSERT_EQ(0, init());
    // fini() empties every slot pointer. Later requests must notice this and fail with code 41, or
    // answer 0, without using a slot.
    env.fini();
    for (DBZQCIInterface* slot : env.slots) EXPECT_EQ(nullptr, slot);
    EXPECT_EQ(nullptr, env.create_block_hasher("SHA256", &err));
    EXPECT_EQ(41, err.code());
    EXPECT_EQ(nullptr, env.create_password_hasher(&err));
    EXPECT_EQ(41, err.code());
    EXPECT_EQ(0, env.is_block_hasher_supported("SHA256"));
    EXPECT_EQ(nullptr, env.get_provider(0));
    EXPECT_EQ(nullptr, env.get_provider(-1));
    EXPECT_EQ(nullptr, env.get_provider(5));
    // Indexes 5 and -1 lie outside the slot array. The range check answers with code 21, not with
    // the 41 that the factories give once the slots are gone.
    EXPECT_FALSE(env.ensure_provider(5, &err));
    EXPECT_EQ(21, err.code());
    EXPECT_FALSE(env.ensure_provider(-1, &err));
    EXPECT_EQ(21, err.code());
}

// Loading into slot 4 through "dll_name".

struct load_case {
    const char* file;
    int code;
    // True when the error's first parameter must be the library's full path; false when the error
    // must carry no parameter.
    bool path_parameter;
};

class LoaderTest : public ClientTest, public ::testing::WithParamInterface<load_case> {};

// Looks for the name in the process's memory map, which Linux lists in /proc/self/maps. Any line
// containing the text counts, so the name must be specific; if the file can't be opened the answer
// is false.
bool mapped(const std::string& name) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find(name) != std::string::npos) return true;
    }
    return false;
}

TEST_P(LoaderTest, Fixture) {
    const load_case c = GetParam();
    ZQCIOption dll{"dll_name", c.file, 0, nullptr};
    ASSERT_EQ(0, init(0, &dll));
    // init() takes the option and marks it used, but the library is not loaded until
    // ensure_provider is called for the slot.
    EXPECT_EQ(1, dll.used);
    const bool loaded = env.ensure_provider(ZQCI_SLOT_STUB, &err);
    EXPECT_EQ(c.code == 0, loaded);
    EXPECT_EQ(c.code, err.code());
    DBZQCIInterface* slot = env.slots[ZQCI_SLOT_STUB];
    if (c.code == 0) {
        EXPECT_EQ(1, slot->bound);
        EXPECT_EQ(fixture_dir() + "/" + c.file, slot->library_path);
        return;
    }
    EXPECT_EQ(0, slot->loaded);
    EXPECT_EQ(nullptr, slot->library);
    // A library that was opened and then rejected must be closed again. A handle left open would
    // keep its file in the memory map.
    EXPECT_FALSE(mapped(c.file)) << c.file << " stays mapped";
    if (c.path_parameter) {
        EXPECT_EQ(fixture_dir() + "/" + c.file, std::string(err.get_parameter(0)));
    } else {
        EXPECT_EQ(nullptr, err.get_parameter(0));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LoaderTest,
    ::testing::Values(load_case{"libzqcifx_build7.so", 0, false},
                      load_case{"libzqcifx_revision2.so", 27, true},
                      load_case{"libzqcifx_minor9.so", 27, true},
                      load_case{"libzqcifx_noerror.so", 26, true},
                      load_case{"libzqcifx_badgetter.so", 26, true},
                      load_case{"libzqcifx_envfail27.so", 27, true},
                      load_case{"libzqcifx_envfail37.so", 37, false}),
    [](const ::testing::TestParamInfo<load_case>& info) {
        // googletest accepts letters, digits and underscores in these names, so the dot has to go.
        // The prefix "libzqcifx_" has 10 characters and ".so" has 3: "libzqcifx_minor9.so" has 19,
        // so 6 are kept from position 10, giving "minor9".
        std::string name = info.param.file;
        return name.substr(10, name.size() - 13);
    });

TEST_F(ClientTest, AcceptedVersionIsKept) {
    ZQCIOption dll{"dll_name", "libzqcifx_build7.so", 0, nullptr};
    ASSERT_EQ(0, init(0, &dll));
    ASSERT_TRUE(env.ensure_provider(ZQCI_SLOT_STUB, &err));
    EXPECT_EQ(7, env.slots[ZQCI_SLOT_STUB]->version.build);
}

TEST_F(ClientTest, RetryAfterAFailure) {
    ZQCIOption dll{"dll_name", "libzqcifx_build7.so", 0, nullptr};
    ASSERT_EQ(0, init(0, &dll));
    unsetenv("LD_LIBRARY_PATH");
    EXPECT_FALSE(env.ensure_provider(ZQCI_SLOT_STUB, &err));
    EXPECT_EQ(26, err.code());
    // No file was found, so the parameter is the bare name. A file that is found but rejected is
    // reported with its full path, as the loader table expects.
    EXPECT_STREQ("libzqcifx_build7.so", err.get_parameter(0));
    setenv("LD_LIBRARY_PATH", fixture_dir().c_str(), 1);
    // The variable is read again on each attempt and a failure leaves the slot able to load, so
    // the same environment succeeds once the path is right.
    EXPECT_TRUE(env.ensure_provider(ZQCI_SLOT_STUB, &err));
}

// A fixture in the current directory, reachable only through a relative or
// empty LD_LIBRARY_PATH entry, is not loaded.
TEST_F(ClientTest, NothingFromTheCurrentDirectory) {
    TestDir dir;
    ASSERT_TRUE(dir.ok());
    std::ifstream in(fixture_dir() + "/libzqcifx_build7.so", std::ios::binary);
    // The copied library is one that loads normally and its new name is used nowhere else, so a
    // failure below is due to the search path and not to the file.
    std::ofstream out(dir.path("libzqcifx_planted.so"), std::ios::binary);
    out << in.rdbuf();
    // Closing writes out the buffered bytes before any load attempt. A truncated library could
    // fail to load for the wrong reason and hide a search in the current directory.
    out.close();
    char previous[4096];
    // The working directory belongs to the whole process, so it is saved here and restored at the
    // end for the tests that follow.
    ASSERT_NE(nullptr, getcwd(previous, sizeof previous));
    ASSERT_EQ(0, chdir(dir.path("").c_str()));
    ZQCIOption dll{"dll_name", "libzqcifx_planted.so", 0, nullptr};
    ASSERT_EQ(0, init(0, &dll));
    // An empty entry, as on either side of ":", traditionally means the current directory to the
    // dynamic linker, so it is tried along with the relative forms.
    for (const char* path : {".", ":", "", "./"}) {
        setenv("LD_LIBRARY_PATH", path, 1);
        EXPECT_FALSE(env.ensure_provider(ZQCI_SLOT_STUB, &err)) << "LD_LIBRARY_PATH=" << path;
        EXPECT_EQ(26, err.code());
    }
    ASSERT_EQ(0, chdir(previous));
}

// FIPS.

TEST_F(ClientTest, FipsInitLoadsOnlyTheFipsSlotAndRoutesCrcToBuiltin) {
    // The path must be set before init, because init with FIPS on loads slot 3 at once instead of
    // waiting for a request.
    setenv("LD_LIBRARY_PATH", fips_library_path().c_str(), 1);
    ASSERT_EQ(0, init(1)) << err.code();
    for (int i = 0; i < ZQCI_SLOT_COUNT; ++i) EXPECT_EQ(i == 3, env.slots[i]->loaded == 1) << i;
    struct {
        std::function<DBZQCIBlockHasher*()> create;
        int slot;
    } cases[] = {
        {[&] { return env.create_block_hasher("CRC", &err); }, 0},
        {[&] { return env.create_block_hasher("crc32", &err); }, 0},
        {[&] { return env.create_block_hasher("SHA256", &err); }, 3},
        {[&] { return env.create_block_hasher("SHA-256_FIPS", &err); }, 3},
        {[&] { return env.create_block_hasher_with_id(2, &err); }, 3},
        {[&] { return env.create_block_hasher_with_id(1, &err); }, 3},
    };
    // Slot 0 is still unloaded here, so the CRC rows also show it being loaded on demand. Id 1 and
    // plain "SHA256", which the routing table gives to slot 0, must move to slot 3 under FIPS.
    for (auto& c : cases) {
        std::unique_ptr<DBZQCIBlockHasher> h(c.create());
        ASSERT_TRUE(h) << err.code();
        EXPECT_EQ(c.slot, h->provider()->index);
        EXPECT_EQ(c.slot == 3, h->is_fips_provider());
    }
    // The built-in id query refuses CRC-32, under FIPS too.
    EXPECT_EQ(nullptr, env.create_block_hasher_with_id(6, &err));
    EXPECT_EQ(22, err.code());
    const uint8_t key[16] = {1};
    std::unique_ptr<DBZQCIBlockEncrypter> e(env.create_block_encrypter("AES", key, 16, nullptr, &err));
    ASSERT_TRUE(e) << err.code();
    EXPECT_STREQ("libcertcrypt.so", e->fips_library_name());
}

TEST_F(ClientTest, FipsBarred) {
    setenv("LD_LIBRARY_PATH", fips_library_path().c_str(), 1);
    // The ban has to come before init. The libraries are on the path, so code 31 comes from the
    // ban and not from a missing file, and no slot is created.
    env.disallow_fips();
    EXPECT_EQ(1, init(1));
    EXPECT_EQ(31, err.code());
    for (DBZQCIInterface* slot : env.slots) EXPECT_EQ(nullptr, slot);
}

TEST_F(ClientTest, FipsPrerequisites) {
    struct {
        // The rows separate the two checks. "named" lacks the system libraries, giving 39 and the
        // first one missing; "system" lacks the provider library, giving 25; the joined path has
        // both, giving 0 and an empty name.
        std::string library_path;
        int code;
        const char* missing;
    } cases[] = {
        {fixture_dir("named"), 39, "libcrypto.so"},
        {fixture_dir("system"), 25, "libcertcrypt.so"},
        {fips_library_path(), 0, ""},
    };
    for (auto& c : cases) {
        setenv("LD_LIBRARY_PATH", c.library_path.c_str(), 1);
        char missing[64];
        EXPECT_EQ(c.code, FindFipsLibraries(missing, sizeof missing)) << c.library_path;
        EXPECT_STREQ(c.missing, missing);
        EXPECT_EQ(c.code == 0, IsFipsProviderInstalled());
        DBZQCIError error(&env);
        // Each row gets a fresh environment, declared after the error object so that it is
        // destroyed first. Its init returns 1 for every failure; the specific code is in the error
        // object.
        DBZQCIEnvironment fips_env(&host.callbacks, &host);
        EXPECT_EQ(c.code == 0 ? 0 : 1, fips_env.init(1, "test", nullptr, &error));
        EXPECT_EQ(c.code, error.code());
        if (c.code != 0) {
            EXPECT_STREQ(c.missing, error.get_parameter(0));
        }
        fips_env.fini();
    }
    setenv("LD_LIBRARY_PATH", fixture_dir("named").c_str(), 1);
    // Four bytes hold three characters and the terminator, so "libcrypto.so" is cut to "lib" while
    // the code is still 39.
    char small[4];
    EXPECT_EQ(39, FindFipsLibraries(small, sizeof small));
    EXPECT_STREQ("lib", small);
    // The system libraries are looked up along absolute entries only.
    char previous[4096];
    ASSERT_NE(nullptr, getcwd(previous, sizeof previous));
    ASSERT_EQ(0, chdir(fixture_dir("system").c_str()));
    // The current directory holds the system libraries, and the path reaches it just through an
    // empty entry and ".". Following either one would find them and return 0 instead of 39.
    setenv("LD_LIBRARY_PATH", (fixture_dir("named") + "::.").c_str(), 1);
    EXPECT_EQ(39, FindFipsLibraries(small, sizeof small));
    ASSERT_EQ(0, chdir(previous));
}

TEST_F(ClientTest, PreloadedFipsHandleOutlivesTheSlot) {
    setenv("LD_LIBRARY_PATH", fixture_dir("system").c_str(), 1);
    EXPECT_FALSE(DBZQCIEnvironment::preload_fips_provider(&err));
    EXPECT_EQ(26, err.code());
    setenv("LD_LIBRARY_PATH", fips_library_path().c_str(), 1);
    ASSERT_TRUE(DBZQCIEnvironment::preload_fips_provider(&err));
    EXPECT_EQ(fixture_dir("named") + "/libcertcrypt.so",
              std::string(DBZQCIEnvironment::_fips_dll_filename));
    ASSERT_EQ(0, init(1));
    // The slot must use the library that was preloaded, so it reports the same file.
    EXPECT_STREQ(DBZQCIEnvironment::_fips_dll_filename, env.slots[3]->library_path);
    env.fini();
    // The environment is finished, yet the function is looked up and called through the static
    // handle. If fini() had closed the preloaded library for good, this would fail.
    auto get_version =
        reinterpret_cast<ZQCIGetVersionFn>(ut_dlsym(DBZQCIEnvironment::_fips_dll, "ZQCIGetVersion"));
    ASSERT_NE(nullptr, get_version);
    EXPECT_EQ(8, get_version().minor);
    EXPECT_TRUE(DBZQCIEnvironment::preload_fips_provider(&err));
}

// Encryption levels.

struct level_case {
    const char* type;
    const char* options;
    int fips;         // the environment's
    bool barred;
    const char* library_path;  // "": fixtures, "fips": FIPS fixtures, "build": build tree
    // Expected error code. The level is compared just when this is 0, so the failing rows leave it
    // at 0.
    int code;
    int level;
};

class LevelTest : public ClientTest, public ::testing::WithParamInterface<level_case> {};

TEST_P(LevelTest, Select) {
    const level_case c = GetParam();
    std::string where = c.library_path;
    if (where == "build") {
        use_build_tree();
    } else if (where == "fips") {
        setenv("LD_LIBRARY_PATH", fips_library_path().c_str(), 1);
    } else if (!where.empty()) {
        // Any other name is a single fixture directory. An empty one falls through and leaves the
        // path as the base fixture set it.
        setenv("LD_LIBRARY_PATH", fixture_dir(where).c_str(), 1);
    }
    // The row with the ban keeps the environment's own FIPS flag at 0: init with FIPS on would
    // itself fail with 31 before the selection is reached.
    if (c.barred) env.disallow_fips();
    ASSERT_EQ(0, init(c.fips));
    c_encrypt_level level(c.type, c.options);
    EXPECT_EQ(c.code == 0, env.SelectProviderForEncryption(&level, &err));
    EXPECT_EQ(c.code, err.code());
    if (c.code == 0) {
        EXPECT_EQ(c.level, level.level);
    }
}

// Success gives level 2 for ECC, 3 for RSA and 4 for RSA with FIPS; "tls" without a tls_type
// counts as RSA. ECC together with FIPS gives code 33 whether FIPS comes from the options (first
// row) or from the environment ("ecc" with fips 1).
INSTANTIATE_TEST_SUITE_P(
    Table, LevelTest,
    ::testing::Values(level_case{"tls", "tls_type=ecc;FIPS=YES", 0, false, "build", 33, 0},
                      level_case{"tls", "tls_type=ecc", 0, false, "build", 0, 2},
                      level_case{"ecc", nullptr, 0, false, "build", 0, 2},
                      level_case{"rsa", nullptr, 0, false, "named", 0, 3},
                      level_case{"tls", nullptr, 0, false, "named", 0, 3},
                      level_case{"tls", "FIPS=YES", 0, false, "fips", 0, 4},
                      level_case{"rsa", nullptr, 1, false, "fips", 0, 4},
                      level_case{"tls", "FIPS=YES", 0, false, "named", 39, 0},
                      level_case{"tls", "FIPS=YES", 0, false, "system", 25, 0},
                      level_case{"tls", "FIPS=YES", 0, true, "fips", 31, 0},
                      level_case{"ecc", nullptr, 1, false, "fips", 33, 0},
                      level_case{"simple", nullptr, 0, false, "", 21, 0},
                      level_case{"rsa", nullptr, 0, false, "", 26, 0}),
    [](const ::testing::TestParamInfo<level_case>& info) { return "case" + std::to_string(info.index); });

TEST(ZqciLevel, ParseTlsEncryption) {
    // The odd start value proves that the flag is set to 0 even when there is no level to parse.
    int fips = 7;
    EXPECT_EQ(nullptr, ParseTlsEncryption(nullptr, &fips));
    EXPECT_EQ(0, fips);
    struct {
        const char* type;
        const char* options;
        const char* name;
        int fips;
    } cases[] = {
        {"TLS", nullptr, "rsa", 0},
        {"tls", "tls_type=ecc;FIPS=yes", "ecc", 1},
        {"tls", "FIPS=off", "rsa", 0},
        {"rsa_tls_fips", "FIPS=YES", "rsa_tls_fips", 0},
    };
    for (auto& c : cases) {
        c_encrypt_level level(c.type, c.options);
        // Options are read for the type "tls" alone: there tls_type picks the name, with "rsa" as
        // the default. "rsa_tls_fips" comes back unchanged, and its FIPS=YES leaves the flag at 0.
        // The caller owns the returned name and frees it with ut_free.
        char* name = ParseTlsEncryption(&level, &fips);
        EXPECT_STREQ(c.name, name);
        EXPECT_EQ(c.fips, fips) << c.type << " " << (c.options ? c.options : "");
        ut_free(name);
    }
    EXPECT_STREQ("libcipherlink.so", RsaProviderFileName());
    EXPECT_STREQ("libcurvelink.so", EccProviderFileName());
}

// Streams through the ECC stand-in: the bytes pass unchanged.

struct pipe_peer {
    std::string written;
    std::string to_read;
    // When this is not 0, read returns it at once and leaves the buffer and the count untouched.
    int read_result = 0;

    static int32_t read(void* user, void* buffer, uint32_t length, uint32_t* got) {
        auto* p = static_cast<pipe_peer*>(user);
        if (p->read_result != 0) return p->read_result;
        *got = static_cast<uint32_t>(std::min<size_t>(length, p->to_read.size()));
        memcpy(buffer, p->to_read.data(), *got);
        // The bytes handed out are removed, so a following read continues where this one stopped.
        p->to_read.erase(0, *got);
        return 0;
    }
    static int32_t write(void* user, const void* data, uint32_t length) {
        static_cast<pipe_peer*>(user)->written.append(static_cast<const char*>(data), length);
        return 0;
    }
};

// Global because print_line ignores its user pointer. A test must clear it first, since the
// callback appends.
std::string printed;
void print_line(void*, uint32_t, const char* text, uintptr_t, uintptr_t) { printed += text; }

TEST_F(ClientTest, EccStreamPassesBytesThrough) {
    use_build_tree();
    ASSERT_EQ(0, init());
    EXPECT_EQ(1, env.is_stream_type_supported("ECC_TLS"));
    // The query for "ECC_TLS" loads its own slot 2 and must leave the RSA slot alone.
    EXPECT_EQ(0, env.slots[1]->loaded);
    ZQCIStreamCallbacks callbacks{print_line};
    printed.clear();
    std::unique_ptr<DBZQCIStream> stream(env.create_stream(&callbacks, nullptr, "ecc_tls", &err));
    ASSERT_TRUE(stream) << err.code();
    EXPECT_NE(std::string::npos, printed.find("not encrypted"));
    EXPECT_EQ(2, stream->get_algorithm_id());
    ZQCIOption type{"tls_type", "ecc", 0, nullptr};
    // The last field links to the next option, so init has to walk from this one to "tls_type" and
    // mark both as used.
    ZQCIOption trusted{"trusted_certificates", "x.pem", 0, &type};
    EXPECT_EQ(0, stream->init(0, &trusted));
    EXPECT_EQ(1, trusted.used);
    EXPECT_EQ(1, type.used);

    // The peer is declared before the connection that calls back into it, so it is still alive
    // while the connection is destroyed.
    pipe_peer peer;
    ZQCIStreamConnCallbacks conn_callbacks{pipe_peer::read, pipe_peer::write, nullptr, nullptr,
                                           nullptr};
    std::unique_ptr<DBZQCIStreamConn> conn(
        stream->create_connection(&conn_callbacks, nullptr, &peer, &err));
    ASSERT_TRUE(conn) << err.code();
    EXPECT_EQ(0, conn->write("hello", 5));
    EXPECT_EQ("hello", peer.written);
    peer.to_read = "world";
    char buffer[16];
    uint32_t got = 0;
    EXPECT_EQ(0, conn->read(buffer, sizeof buffer, &got));
    EXPECT_EQ("world", std::string(buffer, got));
    // A callback result of 2 comes back to the caller unchanged. Result 1 does too, and in that
    // case the connection's error must hold code 12.
    peer.read_result = 2;
    EXPECT_EQ(2, conn->read(buffer, sizeof buffer, &got));
    peer.read_result = 1;
    EXPECT_EQ(1, conn->read(buffer, sizeof buffer, &got));
    EXPECT_EQ(12, conn->get_last_error()->code());
    EXPECT_EQ(0, conn->reserved());

    // The read callback is required: without it no connection is made and the code is 41. The last
    // three callbacks may be NULL, as the first connection shows.
    ZQCIStreamConnCallbacks no_read{nullptr, pipe_peer::write, nullptr, nullptr, nullptr};
    EXPECT_EQ(nullptr, stream->create_connection(&no_read, nullptr, &peer, &err));
    EXPECT_EQ(41, err.code());
    // The stream and the first connection are the two live objects, so the refused connection left
    // nothing behind.
    EXPECT_EQ(2, env.live_objects());
}

TEST_F(ClientTest, StreamWithoutProviderStream) {
    ASSERT_EQ(0, init());
    // get_provider hands over a reference that the caller must give back, hence the release at the
    // end. The inner block destroys the stream first, so the wrapper's own reference goes before
    // this one.
    DBZQCIInterface* slot = env.get_provider(0);
    {
        DBZQCIStream stream(&env, slot, nullptr);
        EXPECT_EQ(1, stream.init(1, nullptr));
        // The role is stored even though init fails for lack of a provider stream.
        EXPECT_EQ(1, stream.role);
        EXPECT_EQ(1, stream.error.code());
        // A missing algorithm entry answers 0 and leaves the earlier code 1 in place, whereas
        // get_last_error below replaces it with 41.
        EXPECT_EQ(0, stream.get_algorithm_id());
        EXPECT_EQ(1, stream.error.code()) << "no code for a missing algorithm entry";
        EXPECT_EQ(41, stream.get_last_error()->code());
    }
    slot->release();
}

}  // namespace
