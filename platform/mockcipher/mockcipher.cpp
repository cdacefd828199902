// A crypto provider without cryptography of its own: TLS streams that pass
// the bytes through unchanged and SHA-256 hashers. Every block comes from
// the host's callbacks. Compile definitions make the variants:
//   MOCK_PROFILE            1 stub (default), 2 ECC TLS, 3 RSA TLS, 4 FIPS
//   MOCK_PROVIDER_NAME      name in printed lines (default "libmockcipher")
//   MOCK_VERSION_MINOR, MOCK_VERSION_REVISION, MOCK_VERSION_BUILD
//   MOCK_FAILING_GETTER     the stream table getter answers 1
//   MOCK_ENV_FAILURE        environment create fails with this code
//   MOCK_XOR_ENCRYPTER      block encrypters that XOR with the key (the
//                           FIPS profile has them too); no WithIV entries
//   MOCK_EXTRA_HASHER       one more hasher name its queries accept
// Which getters a library exports is up to its link.
#include <strings.h>

#include <cstring>

#include "net/zqci.h"
#include "net/zqci_support.h"
#include "utils/ut_sha256.h"

#ifndef MOCK_PROFILE
// Fills the function tables that a host fetches through the exported getters, then serves the
// host's calls through them. The host creates an environment first, and streams, hashers and
// encrypters take their memory from it and keep a pointer to it, so it must outlive them. The
// create functions that take a name check it, turn it into an id and go on to the create function
// for ids, which checks again. MOCK_PROFILE decides which names and ids pass. A failed create
// reports through the caller's error, later failures through the object's own.
#define MOCK_PROFILE 1
#endif
#ifndef MOCK_PROVIDER_NAME
// Must be a string literal, because it is joined to the text of the stream notice at compile time.
#define MOCK_PROVIDER_NAME "libmockcipher"
#endif
#ifndef MOCK_VERSION_MINOR
// The major number has no macro of its own; ZQCIGetVersion takes it from the interface header.
#define MOCK_VERSION_MINOR 8
#endif
#ifndef MOCK_VERSION_REVISION
#define MOCK_VERSION_REVISION 0
#endif
#ifndef MOCK_VERSION_BUILD
#define MOCK_VERSION_BUILD 1
#endif
#ifndef MOCK_FAILING_GETTER
#define MOCK_FAILING_GETTER 0
#endif
#ifndef MOCK_ENV_FAILURE
// 0 stands for no forced failure; any other value goes to the caller as the error code.
#define MOCK_ENV_FAILURE 0
#endif
#ifndef MOCK_XOR_ENCRYPTER
// Used as a value in encrypts(), not only tested for being defined, so a build that sets it must
// give it a number.
#define MOCK_XOR_ENCRYPTER 0
#endif

// Default visibility keeps the getters exported even when the library is built with hidden
// symbols.
#define MOCK_API extern "C" __attribute__((visibility("default")))

struct ZQCIStream {
    ZQCIEnvironment* environment;
    // Taken from the host's callbacks at creation; null when the host gave none, so it is tested
    // before use.
    ZQCIPrintFn print;
    void* user;
    // The id chosen at creation, which in the FIPS profile may differ from what a plain name
    // suggests.
    uint8_t type_id;
    int32_t role;
    ZQCIError error;
};

// Has no environment pointer and reaches it through the stream, so a connection must be destroyed
// before its stream. For the same reason it cannot use allocate() and release(), which need that
// member.
struct ZQCIStreamConn {
    ZQCIStream* stream;
    // A copy, so the host's callback struct need not outlive the create call.
    ZQCIStreamConnCallbacks callbacks;
    void* user;
    ZQCIError error;
};

struct ZQCIBlockHasher {
    ZQCIEnvironment* environment;
    uint8_t id;
    ZQCIError error;
    // Running state of one digest: set up at creation, reset by begin, fed by add and read out by
    // end.
    a_sha256_context context;
};

// Holds no digest state, because every hash call starts and finishes its own.
struct ZQCIPasswordHasher {
    ZQCIEnvironment* environment;
    uint8_t id;
    ZQCIError error;
};

struct ZQCIBlockEncrypter {
    ZQCIEnvironment* environment;
    uint8_t id;
    // The first byte of the caller's key, the only part that is kept.
    uint8_t key;
    ZQCIError error;
};

namespace {

enum { profile_stub = 1, profile_ecc = 2, profile_rsa = 3, profile_fips = 4 };
// An ordinary constant rather than preprocessor branches, so the code of every profile is compiled
// in every variant.
const int profile = MOCK_PROFILE;

const char* const rsa_names[] = {"rsa", "rsa_tls", nullptr};
const char* const ecc_names[] = {"ecc", "ecc_tls", nullptr};
const char* const rsa_fips_names[] = {"rsa_tls_fips", nullptr};

const char* const sha256_names[] = {"SHA256", "SHA-256", "SHA_256", nullptr};
const char* const sha256_fips_names[] = {"SHA256_FIPS", "SHA-256_FIPS", "SHA_256_FIPS", nullptr};
#ifdef MOCK_EXTRA_HASHER
const char* const extra_hasher_names[] = {MOCK_EXTRA_HASHER, nullptr};
#else
// An empty list matches no name, so the queries need no conditional code of their own.
const char* const extra_hasher_names[] = {nullptr};
#endif

const char* const aes_names[] = {"AES",      "AES128",      "AES-128",      "AES_128",
                                 "AES256",   "AES-256",     "AES_256",      "AES_FIPS",
                                 "AES128_FIPS", "AES-128_FIPS", "AES_128_FIPS", "AES256_FIPS",
                                 "AES-256_FIPS", "AES_256_FIPS", nullptr};

// TLS options a stream marks used.
const char* const tls_option_names[] = {
    "trusted_certificates", "certificate_data", "certificate_len", "certificate_company",
    "certificate_name",     "certificate_unit", "identity",        "identity_password",
    "tls_type",             "fips",             nullptr};

// These two ids serve block hashers and password hashers alike.
const uint8_t sha256_id = 1;
const uint8_t sha256_fips_id = 2;

bool in(const char* name, const char* const* list) { return ZQCI_IsNameInList(name, list) != 0; }

// A null environment counts as not FIPS.
bool fips_environment(ZQCIEnvironment* environment) {
    return environment != nullptr && environment->fips != 0;
}

// Streams.

bool stream_name_supported(const char* name) {
    // Must agree with stream_id_supported: a name accepted here is turned into an id that is
    // checked there, so a name without its id would pass the query and then fail in create.
    switch (profile) {
    case profile_ecc:
        return in(name, ecc_names);
    case profile_rsa:
        return in(name, rsa_names);
    case profile_fips:
        return in(name, rsa_names) || in(name, rsa_fips_names);
    default:
        return in(name, rsa_names) || in(name, ecc_names) || in(name, rsa_fips_names);
    }
}

bool stream_id_supported(uint8_t id) {
    switch (profile) {
    case profile_ecc:
        return id == ZQCI_STREAM_ECC_TLS;
    case profile_rsa:
        return id == ZQCI_STREAM_RSA_TLS;
    case profile_fips:
        return id == ZQCI_STREAM_RSA_TLS || id == ZQCI_STREAM_RSA_TLS_FIPS;
    default:
        return id == ZQCI_STREAM_ECC_TLS || id == ZQCI_STREAM_RSA_TLS ||
               id == ZQCI_STREAM_RSA_TLS_FIPS;
    }
}

// Expects a name that stream_name_supported has accepted, since whatever is not recognised ends as
// plain RSA. The profile is tested first: "rsa" gives ZQCI_STREAM_RSA_TLS_FIPS in the FIPS profile
// and ZQCI_STREAM_RSA_TLS in the RSA profile.
uint8_t stream_id_of(const char* name) {
    if (profile == profile_fips || in(name, rsa_fips_names)) return ZQCI_STREAM_RSA_TLS_FIPS;
    return in(name, ecc_names) ? ZQCI_STREAM_ECC_TLS : ZQCI_STREAM_RSA_TLS;
}

// Hashers: SHA-256 under its plain and FIPS names (the FIPS profile takes
// the plain names in FIPS environments only).

bool hashes() { return profile == profile_stub || profile == profile_fips; }

bool hasher_name_supported(ZQCIEnvironment* environment, const char* name) {
    if (!hashes()) return false;
    // The FIPS names and the extra name do not depend on the environment; only the plain names
    // below do.
    if (in(name, sha256_fips_names) || in(name, extra_hasher_names)) return true;
    // mock_env_create always sets the FIPS flag in the FIPS profile, so there a plain name is
    // refused only for a null environment or one made elsewhere.
    return in(name, sha256_names) && (profile == profile_stub || fips_environment(environment));
}

// Follows the same conditions as the name query, so an id taken from an accepted name is accepted
// here.
bool hasher_id_supported(ZQCIEnvironment* environment, uint8_t id) {
    if (!hashes()) return false;
    if (id == sha256_fips_id) return true;
    return id == sha256_id && (profile == profile_stub || fips_environment(environment));
}

bool encrypts() { return MOCK_XOR_ENCRYPTER || profile == profile_fips; }

bool encrypter_name_supported(const char* name) { return encrypts() && in(name, aes_names); }

bool encrypter_id_supported(uint8_t id) {
    // A range test, which relies on the interface numbering its AES ids without a gap between
    // these two.
    return encrypts() && id >= ZQCI_ENCRYPTER_AES_128 && id <= ZQCI_ENCRYPTER_AES_256_FIPS;
}

// Host memory, zeroed.
template <typename T>
T* allocate(ZQCIEnvironment* environment, ZQCIError* error) {
    // No constructor runs, so T must be a plain struct that is usable when zeroed, with members
    // named environment and error.
    T* object = static_cast<T*>(ZQCIEnvironment_Alloc(environment, sizeof(T)));
    if (object == nullptr) {
        // The caller's error is set here, so the create functions only have to pass the null on.
        ZQCIError_SetCode(error, environment, ZQCI_ERR_NO_MEMORY, nullptr);
        return nullptr;
    }
    memset(object, 0, sizeof(T));
    // Every later call, release() included, finds the environment through this pointer.
    object->environment = environment;
    ZQCIError_Init(&object->error);
    return object;
}

template <typename T>
void release(T* object) {
    // The error lives inside the object, so it has to go before the object's memory does.
    ZQCIError_Destroy(object->environment, &object->error);
    ZQCIEnvironment_Free(object->environment, object);
}

}  // namespace

extern "C" {

// Environment.

static ZQCIEnvironment* mock_env_create(const ZQCIHostCallbacks* callbacks, void* host_user,
                                        ZQCIOption* options, const char* application_value,
                                        ZQCIError* error) {
    ZQCIError_Init(error);
    // Comes before any allocation, so a forced failure leaves nothing to free. The environment
    // argument is null because none exists yet.
    if (MOCK_ENV_FAILURE != 0) {
        ZQCIError_SetCode(error, nullptr, MOCK_ENV_FAILURE, nullptr);
        return nullptr;
    }
    if (callbacks == nullptr || callbacks->alloc == nullptr) {
        ZQCIError_SetCode(error, nullptr, ZQCI_ERR_NO_MEMORY, nullptr);
        return nullptr;
    }
    // Calls the host's allocator directly, because ZQCIEnvironment_Alloc needs the environment
    // that is only now being made.
    auto* environment = static_cast<ZQCIEnvironment*>(callbacks->alloc(host_user, sizeof(ZQCIEnvironment)));
    if (environment == nullptr) {
        ZQCIError_SetCode(error, nullptr, ZQCI_ERR_NO_MEMORY, nullptr);
        return nullptr;
    }
    // The FIPS flag is set by a value of YES in any letter case: "yes" turns it on, "1" or a
    // missing option does not. The FIPS profile sets it whatever the option says.
    const char* fips = ZQCIOption_Find(options, "FIPS");
    *environment = ZQCIEnvironment{callbacks, host_user, application_value,
                                   profile == profile_fips || (fips != nullptr && strcasecmp(fips, "YES") == 0)};
    // The environment keeps the callbacks pointer itself, so the host's table must stay valid as
    // long as the environment is used.
    return environment;
}

static uint8_t mock_stream_supported(ZQCIEnvironment*, const char* name) {
    return stream_name_supported(name);
}
static uint8_t mock_stream_id_supported(ZQCIEnvironment*, uint8_t id) {
    return stream_id_supported(id);
}
static uint8_t mock_encrypter_supported(ZQCIEnvironment*, const char* name) {
    return encrypter_name_supported(name);
}
static uint8_t mock_encrypter_id_supported(ZQCIEnvironment*, uint8_t id) {
    return encrypter_id_supported(id);
}
// Unlike the stream and encrypter queries, this one passes the environment on, because in the FIPS
// profile the answer for plain names depends on it.
static uint8_t mock_hasher_supported(ZQCIEnvironment* environment, const char* name) {
    return hasher_name_supported(environment, name);
}
static uint8_t mock_hasher_id_supported(ZQCIEnvironment* environment, uint8_t id) {
    return hasher_id_supported(environment, id);
}

// Streams: no TLS, the bytes pass unchanged.

static ZQCIStream* mock_stream_create_with_id(ZQCIEnvironment* environment,
                                              ZQCIStreamCallbacks* callbacks, void* user,
                                              uint8_t type_id, ZQCIError* error) {
    // The error is initialised before any check, so the caller has a defined error to read on
    // every path. When the call comes from mock_stream_create this happens a second time, before
    // any code has been set.
    ZQCIError_Init(error);
    if (!stream_id_supported(type_id)) {
        ZQCIError_SetCode(error, environment, ZQCI_ERR_UNSUPPORTED_ALGORITHM, nullptr);
        return nullptr;
    }
    ZQCIStream* stream = allocate<ZQCIStream>(environment, error);
    if (stream == nullptr) return nullptr;
    // print is the only callback a stream takes; reading and writing belong to the connection.
    stream->print = callbacks != nullptr ? callbacks->print : nullptr;
    stream->user = user;
    stream->type_id = type_id;
    // Printed once for each stream, at creation and in every profile, so the host's output shows
    // that the data is not protected.
    if (stream->print != nullptr) {
        stream->print(user, 0, MOCK_PROVIDER_NAME ": stub provider, stream data is not encrypted\n",
                      0, 0);
    }
    return stream;
}

static ZQCIStream* mock_stream_create(ZQCIEnvironment* environment, ZQCIStreamCallbacks* callbacks,
                                      void* user, const char* type_name, ZQCIError* error) {
    ZQCIError_Init(error);
    // The check has to come before stream_id_of, which would turn an unknown name into an RSA id
    // and let the create succeed.
    if (!stream_name_supported(type_name)) {
        ZQCIError_SetCode(error, environment, ZQCI_ERR_UNSUPPORTED_ALGORITHM, nullptr);
        return nullptr;
    }
    return mock_stream_create_with_id(environment, callbacks, user, stream_id_of(type_name), error);
}

static int32_t mock_stream_init(ZQCIStream* stream, int32_t role, ZQCIOption* options) {
    // Only 0 and 1 are known roles. Any other value leaves the stored role as it was and puts the
    // reason in the stream's own error.
    if (role != 0 && role != 1) {
        ZQCIError_SetCode(&stream->error, stream->environment, ZQCI_ERR_UNSUPPORTED_ALGORITHM,
                          nullptr);
        return 1;
    }
    stream->role = role;
    // Goes through the whole option list once for each known name, so repeated options are all
    // marked. Only names are compared, regardless of case; the values are not read.
    for (const char* const* name = tls_option_names; *name != nullptr; ++name) {
        for (ZQCIOption* node = options; node != nullptr; node = node->next) {
            if (node->name != nullptr && strcasecmp(node->name, *name) == 0) {
                node->used = 1;
            }
        }
    }
    return 0;
}

static uint8_t mock_stream_algorithm(ZQCIStream* stream) { return stream->type_id; }
// Fills its slot in the stream table with a function that does nothing, so a host can call it
// without a null test.
static void mock_stream_reserved(ZQCIStream*) {}
// Points into the stream, so it must not be used after mock_stream_destroy.
static ZQCIError* mock_stream_error(ZQCIStream* stream) { return &stream->error; }
static void mock_stream_destroy(ZQCIStream* stream) { release(stream); }

static ZQCIStreamConn* mock_conn_create(ZQCIStream* stream, ZQCIStreamConnCallbacks* callbacks,
                                        void* user, ZQCIOption*, ZQCIError* error) {
    ZQCIError_Init(error);
    // Both functions are required up front because mock_conn_read and mock_conn_write call them
    // without a test.
    if (callbacks == nullptr || callbacks->read == nullptr || callbacks->write == nullptr) {
        ZQCIError_SetCode(error, stream->environment, ZQCI_ERR_NO_OPERATION, nullptr);
        return nullptr;
    }
    auto* connection = static_cast<ZQCIStreamConn*>(
        ZQCIEnvironment_Alloc(stream->environment, sizeof(ZQCIStreamConn)));
    if (connection == nullptr) {
        ZQCIError_SetCode(error, stream->environment, ZQCI_ERR_NO_MEMORY, nullptr);
        return nullptr;
    }
    *connection = ZQCIStreamConn{stream, *callbacks, user, {0, 0, nullptr}};
    return connection;
}

static int32_t mock_conn_read(ZQCIStreamConn* connection, void* buffer, uint32_t length,
                              uint32_t* got) {
    const int32_t result = connection->callbacks.read(connection->user, buffer, length, got);
    // 0 and 2 reach the caller unchanged. Any other result, such as -1, becomes 1 with
    // ZQCI_ERR_CLOSED in the connection's error.
    if (result == 0 || result == 2) return result;
    ZQCIError_SetCode(&connection->error, connection->stream->environment, ZQCI_ERR_CLOSED, nullptr);
    return 1;
}

static int32_t mock_conn_write(ZQCIStreamConn* connection, const void* data, uint32_t length) {
    // Only 0 counts as success here; a 2 from the host, which the read lets through, becomes 1.
    if (connection->callbacks.write(connection->user, data, length) == 0) return 0;
    ZQCIError_SetCode(&connection->error, connection->stream->environment, ZQCI_ERR_CLOSED, nullptr);
    return 1;
}

static int32_t mock_conn_reserved(ZQCIStreamConn*) { return 0; }
static ZQCIError* mock_conn_error(ZQCIStreamConn* connection) { return &connection->error; }
static void mock_conn_destroy(ZQCIStreamConn* connection) {
    // Read before anything is released, because both calls below need it and the connection is
    // gone after the second.
    ZQCIEnvironment* environment = connection->stream->environment;
    ZQCIError_Destroy(environment, &connection->error);
    ZQCIEnvironment_Free(environment, connection);
}

// Block hashers: SHA-256.

static ZQCIBlockHasher* mock_hasher_create_with_id(ZQCIEnvironment* environment, uint8_t id,
                                                   ZQCIError* error) {
    ZQCIError_Init(error);
    // The id is checked here even after mock_hasher_create has checked the name, since the host
    // can also call this function directly.
    if (!hasher_id_supported(environment, id)) {
        ZQCIError_SetCode(error, environment, ZQCI_ERR_UNSUPPORTED_HASHER, nullptr);
        return nullptr;
    }
    ZQCIBlockHasher* hasher = allocate<ZQCIBlockHasher>(environment, error);
    if (hasher != nullptr) {
        hasher->id = id;
        // The context is ready from creation on, so data can be added without calling
        // mock_hasher_begin first.
        ut_sha256_init(&hasher->context);
    }
    return hasher;
}

static ZQCIBlockHasher* mock_hasher_create(ZQCIEnvironment* environment, const char* name,
                                           ZQCIError* error) {
    ZQCIError_Init(error);
    if (!hasher_name_supported(environment, name)) {
        ZQCIError_SetCode(error, environment, ZQCI_ERR_UNSUPPORTED_HASHER, nullptr);
        return nullptr;
    }
    // A name from MOCK_EXTRA_HASHER is not in the FIPS list, so it gets the plain id.
    const uint8_t id = in(name, sha256_fips_names) ? sha256_fips_id : sha256_id;
    // The FIPS profile reports its FIPS id even for a plain name: "SHA256" becomes sha256_fips_id
    // there and sha256_id in the stub profile.
    return mock_hasher_create_with_id(environment, profile == profile_fips ? sha256_fips_id : id,
                                      error);
}

static uint8_t mock_hasher_algorithm(ZQCIBlockHasher* hasher) { return hasher->id; }
// SHA-256 gives a digest of 32 bytes and works on blocks of 64.
static uint32_t mock_hasher_size(ZQCIBlockHasher*) { return 32; }
static uint32_t mock_hasher_block(ZQCIBlockHasher*) { return 64; }
// Starts over and drops whatever was added before, which lets one hasher be used for several
// digests.
static int32_t mock_hasher_begin(ZQCIBlockHasher* hasher) {
    ut_sha256_init(&hasher->context);
    return 0;
}
static int32_t mock_hasher_add(ZQCIBlockHasher* hasher, const uint8_t* data, uint32_t length) {
    ut_sha256_update(&hasher->context, data, length);
    return 0;
}
static int32_t mock_hasher_end(ZQCIBlockHasher* hasher, uint8_t* out, uint32_t capacity) {
    // Refused before the context is touched, so the caller can try again with a larger buffer and
    // still get the digest of the data added so far.
    if (capacity < 32) {
        ZQCIError_SetCode(&hasher->error, hasher->environment, ZQCI_ERR_NO_OPERATION, nullptr);
        return 1;
    }
    ut_sha256_final(&hasher->context, out);
    return 0;
}
static ZQCIError* mock_hasher_error(ZQCIBlockHasher* hasher) { return &hasher->error; }
static void mock_hasher_destroy(ZQCIBlockHasher* hasher) { release(hasher); }

// Password hashers: the SHA-256 digest of the data.

static ZQCIPasswordHasher* mock_password_create_with_id(ZQCIEnvironment* environment, uint8_t id,
                                                        ZQCIError* error) {
    ZQCIError_Init(error);
    // Shares its test with the block hashers, so both kinds accept the same ids in the same
    // environments.
    if (!hasher_id_supported(environment, id)) {
        ZQCIError_SetCode(error, environment, ZQCI_ERR_UNSUPPORTED_HASHER, nullptr);
        return nullptr;
    }
    ZQCIPasswordHasher* hasher = allocate<ZQCIPasswordHasher>(environment, error);
    if (hasher != nullptr) hasher->id = id;
    return hasher;
}

// Takes the plain id where the environment allows it and the FIPS id otherwise. In the ECC and RSA
// profiles neither is supported, and the create call below then reports
// ZQCI_ERR_UNSUPPORTED_HASHER. That call also initialises the error.
static ZQCIPasswordHasher* mock_password_create(ZQCIEnvironment* environment, ZQCIError* error) {
    const bool plain = hasher_id_supported(environment, sha256_id);
    return mock_password_create_with_id(environment, plain ? sha256_id : sha256_fips_id, error);
}

static uint8_t mock_password_algorithm(ZQCIPasswordHasher* hasher) { return hasher->id; }
static uint32_t mock_password_size(ZQCIPasswordHasher*) { return 32; }
static int32_t mock_password_hash(ZQCIPasswordHasher* hasher, const uint8_t* data, uint32_t length,
                                  uint8_t* out, uint32_t capacity) {
    // Checked before any hashing, since the digest is always written as a whole 32 bytes.
    if (capacity < 32) {
        ZQCIError_SetCode(&hasher->error, hasher->environment, ZQCI_ERR_NO_OPERATION, nullptr);
        return 1;
    }
    // The context lives only for this call, so nothing carries over and the same data always gives
    // the same digest.
    a_sha256_context context;
    ut_sha256_init(&context);
    ut_sha256_update(&context, data, length);
    ut_sha256_final(&context, out);
    return 0;
}
static ZQCIError* mock_password_error(ZQCIPasswordHasher* hasher) { return &hasher->error; }
static void mock_password_destroy(ZQCIPasswordHasher* hasher) { release(hasher); }

// Block encrypters: XOR with the first key byte, where this variant has one.

static ZQCIBlockEncrypter* mock_encrypter_create_with_id(ZQCIEnvironment* environment, uint8_t id,
                                                         const uint8_t* key, uint32_t key_length,
                                                         ZQCIOption*, ZQCIError* error) {
    ZQCIError_Init(error);
    if (!encrypter_id_supported(id)) {
        ZQCIError_SetCode(error, environment, ZQCI_ERR_UNSUPPORTED_ALGORITHM, nullptr);
        return nullptr;
    }
    // A missing key has its own code, apart from an unsupported id, which is tested first.
    if (key == nullptr) {
        ZQCIError_SetCode(error, environment, ZQCI_ERR_NO_KEY, nullptr);
        return nullptr;
    }
    ZQCIBlockEncrypter* encrypter = allocate<ZQCIBlockEncrypter>(environment, error);
    if (encrypter != nullptr) {
        encrypter->id = id;
        // The length is tested before the key is read. A non-null key of length 0 gives the byte
        // 0, and XOR with 0 leaves the data as it is.
        encrypter->key = key_length > 0 ? key[0] : 0;
    }
    return encrypter;
}

static ZQCIBlockEncrypter* mock_encrypter_create(ZQCIEnvironment* environment, const char* name,
                                                 const uint8_t* key, uint32_t key_length,
                                                 ZQCIOption* options, ZQCIError* error) {
    ZQCIError_Init(error);
    if (!encrypter_name_supported(name)) {
        ZQCIError_SetCode(error, environment, ZQCI_ERR_UNSUPPORTED_ALGORITHM, nullptr);
        return nullptr;
    }
    return mock_encrypter_create_with_id(environment, ZQCI_ENCRYPTER_AES_128, key, key_length,
                                         options, error);
}

static uint8_t mock_encrypter_algorithm(ZQCIBlockEncrypter* encrypter) { return encrypter->id; }
// XOR undoes itself, so one function fills two slots of the encrypter table. With key byte 0x5A,
// 0x41 becomes 0x1B, and a second pass gives 0x41 again. The buffer is changed in place and the
// last parameter has no effect.
static int32_t mock_encrypter_xor(ZQCIBlockEncrypter* encrypter, uint8_t* buffer, uint32_t length,
                                  uint32_t) {
    for (uint32_t i = 0; i < length; ++i) buffer[i] ^= encrypter->key;
    return 0;
}
// Reports the AES block size, although the XOR itself works on any length.
static uint32_t mock_encrypter_block(ZQCIBlockEncrypter*) { return 16; }
static ZQCIError* mock_encrypter_error(ZQCIBlockEncrypter* encrypter) { return &encrypter->error; }
static void mock_encrypter_destroy(ZQCIBlockEncrypter* encrypter) { release(encrypter); }

// Getters.

MOCK_API ZQCIVersion ZQCIGetVersion(void) {
    return ZQCIVersion{ZQCI_VERSION_MAJOR, MOCK_VERSION_MINOR, MOCK_VERSION_REVISION,
                       MOCK_VERSION_BUILD};
}

// The tables are filled by position, so the order here must follow the struct in the interface
// header. The two hasher queries appear twice, in line with block and password hashers sharing one
// set of ids.
MOCK_API int32_t ZQCIGetEnvIface(ZQCIEnvIface* table) {
    *table = ZQCIEnvIface{mock_env_create,          ZQCIEnvironment_Destroy,
                          mock_stream_supported,    mock_stream_id_supported,
                          mock_encrypter_supported, mock_encrypter_id_supported,
                          mock_hasher_supported,    mock_hasher_id_supported,
                          mock_hasher_supported,    mock_hasher_id_supported};
    return 0;
}

MOCK_API int32_t ZQCIGetErrorIface(ZQCIErrorIface* table) {
    table->destroy = ZQCIError_Destroy;
    return 0;
}

MOCK_API int32_t ZQCIGetStreamIface(ZQCIStreamIface* table) {
    *table = ZQCIStreamIface{mock_stream_create,    mock_stream_create_with_id, mock_stream_init,
                             mock_stream_algorithm, mock_stream_reserved,       mock_stream_error,
                             mock_stream_destroy,   nullptr};
    // The table is already filled when the forced failure is returned, so a host has to go by the
    // result and not by the table's content.
    return MOCK_FAILING_GETTER ? 1 : 0;
}

MOCK_API int32_t ZQCIGetStreamConnIface(ZQCIStreamConnIface* table) {
    *table = ZQCIStreamConnIface{mock_conn_create,   mock_conn_read,  mock_conn_write,
                                 mock_conn_reserved, mock_conn_error, mock_conn_destroy};
    return 0;
}

MOCK_API int32_t ZQCIGetPasswordHasherIface(ZQCIPasswordHasherIface* table) {
    *table = ZQCIPasswordHasherIface{mock_password_create, mock_password_create_with_id,
                                     mock_password_algorithm, mock_password_size,
                                     mock_password_hash, mock_password_error,
                                     mock_password_destroy};
    return 0;
}

MOCK_API int32_t ZQCIGetBlockHasherIface(ZQCIBlockHasherIface* table) {
    *table = ZQCIBlockHasherIface{mock_hasher_create, mock_hasher_create_with_id,
                                  mock_hasher_algorithm, mock_hasher_size, mock_hasher_block,
                                  mock_hasher_begin, mock_hasher_add, mock_hasher_end,
                                  mock_hasher_error, mock_hasher_destroy};
    return 0;
}

// Filled in every profile, also where encrypts() is false; the refusal then comes from the queries
// and create functions. The two null entries are the WithIV functions, which a host has to test
// for before calling.
MOCK_API int32_t ZQCIGetBlockEncrypterIface(ZQCIBlockEncrypterIface* table) {
    *table = ZQCIBlockEncrypterIface{mock_encrypter_create, mock_encrypter_create_with_id,
                                     mock_encrypter_algorithm, mock_encrypter_xor,
                                     mock_encrypter_xor, nullptr, nullptr, mock_encrypter_block,
                                     mock_encrypter_error, mock_encrypter_destroy};
    return 0;
}

}  // extern "C"
