#ifndef NET_ZQCI_ENVIRONMENT_H
#define NET_ZQCI_ENVIRONMENT_H
// Host side of the crypto interface: an environment with five provider
// slots (0 built-in, 1 RSA TLS, 2 ECC TLS, 3 FIPS, 4 stub), loaded on first
// use, that routes requests by algorithm name or id and wraps every provider
// object in a client object of net/zqci_client.h.
#include <cstddef>
#include <cstdint>

#include "net/zqci.h"
#include "net/zqci_client.h"
#include "utils/etc/ut_list.h"

class c_encrypt_level;

enum {
    ZQCI_SLOT_BUILTIN = 0,
    ZQCI_SLOT_RSA = 1,
    ZQCI_SLOT_ECC = 2,
    ZQCI_SLOT_FIPS = 3,
    ZQCI_SLOT_STUB = 4,
    ZQCI_SLOT_COUNT = 5
};

// Loader types of LoadProvider, one per slot.
enum zqci_loader_type {
    ZQCI_LOADER_BUILTIN = 0,
    ZQCI_LOADER_RSA = 1,
    ZQCI_LOADER_ECC = 2,
    ZQCI_LOADER_FIPS = 3,
    ZQCI_LOADER_STUB = 4
};

// One provider slot. The count starts at 1; the last release deletes it.
class DBZQCIInterface : public c_utils_refobj {
public:
    explicit DBZQCIInterface(int index);
    ~DBZQCIInterface() override;

    // Closes the library and empties the slot (tables, provider environment,
    // path); returns 1.
    int unload();
    // A failed create's record copied into err (locked), then released
    // through the provider's error table; false when that table has no
    // Destroy entry.
    bool hand_over_error(ZQCIError* record, DBZQCIError* err);

    ZQCIEnvIface env_iface{};
    ZQCIErrorIface error_iface{};
    ZQCIStreamIface stream_iface{};  // room for eight entries
    ZQCIStreamConnIface conn_iface{};
    ZQCIPasswordHasherIface password_hasher_iface{};
    ZQCIBlockHasherIface block_hasher_iface{};
    ZQCIBlockEncrypterIface block_encrypter_iface{};
    ZQCIEnvironment* provider_environment = nullptr;
    int bound = 0;
    int loaded = 0;
    void* library = nullptr;
    ZQCIVersion version{};
    int reserved = 0;
    int index;
    char* library_path = nullptr;  // NULL for the built-in slot
};

// Fills the slot by loader type: the built-in tables, or the library found
// by file name (the stub takes dll_name when given). False with the reason
// in err; a failed slot is left empty.
bool LoadProvider(DBZQCIInterface* slot, int loader_type, const char* dll_name, DBZQCIError* err);

// The stream type named by an encryption level: the type text itself unless
// it is "tls", else the option tls_type (default "rsa") with FIPS read into
// *fips. The caller frees the text with ut_free; NULL without a type text.
char* ParseTlsEncryption(const c_encrypt_level* level, int* fips);

bool IsRsaProviderInstalled();
bool IsEccProviderInstalled();
// libcertcrypt.so installed and libcrypto.so and libssl.so along
// LD_LIBRARY_PATH.
bool IsFipsProviderInstalled();
// 0 when all three are found; else 25 or 39 with the missing name copied
// into the buffer.
int FindFipsLibraries(char* buffer, size_t size);
const char* RsaProviderFileName();
const char* EccProviderFileName();

class DBZQCIEnvironment {
public:
    DBZQCIEnvironment(const ZQCIHostCallbacks* callbacks, void* host_user);
    virtual ~DBZQCIEnvironment();
    DBZQCIEnvironment(const DBZQCIEnvironment&) = delete;
    DBZQCIEnvironment& operator=(const DBZQCIEnvironment&) = delete;

    virtual DBZQCIPasswordHasher* create_password_hasher(DBZQCIError* err);
    virtual DBZQCIPasswordHasher* create_password_hasher_with_id(uint8_t id, DBZQCIError* err);
    virtual DBZQCIBlockHasher* create_block_hasher(const char* name, DBZQCIError* err);
    virtual DBZQCIBlockHasher* create_block_hasher_with_id(uint8_t id, DBZQCIError* err);
    virtual DBZQCIBlockEncrypter* create_block_encrypter(const char* name, const uint8_t* key,
                                                         uint32_t key_length, ZQCIOption* options,
                                                         DBZQCIError* err);
    virtual DBZQCIBlockEncrypter* create_block_encrypter_with_id(uint8_t id, const uint8_t* key,
                                                                 uint32_t key_length,
                                                                 ZQCIOption* options,
                                                                 DBZQCIError* err);

    // 0 ok, 1 failed (no slots are left then). Loads only the built-in
    // slot, or only the FIPS slot when fips is set. The options must
    // outlive the environment.
    int init(int fips, const char* application_value, ZQCIOption* options, DBZQCIError* err);
    // Destroys every provider environment and unloads every library; every
    // client object must be deleted first.
    void fini();
    void disallow_fips();
    // The slot with one more reference; NULL outside 0-4 or when empty.
    DBZQCIInterface* get_provider(int index);
    bool ensure_provider(int index, DBZQCIError* err);

    DBZQCIStream* create_stream(ZQCIStreamCallbacks* callbacks, void* user, const char* type_name,
                                DBZQCIError* err);
    DBZQCIStream* create_stream_with_id(ZQCIStreamCallbacks* callbacks, void* user,
                                        uint8_t type_id, DBZQCIError* err);
    DBZQCIStream* create_stream_for_level(ZQCIStreamCallbacks* callbacks, void* user,
                                          const c_encrypt_level* level, DBZQCIError* err);

    int is_stream_type_supported(const char* name);
    int is_stream_type_id_supported(uint8_t id);
    int is_block_encrypter_supported(const char* name);
    int is_block_encrypter_id_supported(uint8_t id);
    int is_block_hasher_supported(const char* name);
    int is_block_hasher_id_supported(uint8_t id);

    // Opens the TLS provider for a connection's level and sets the level to
    // the TLS kind it got. The stub flag plays no part.
    bool SelectProviderForEncryption(c_encrypt_level* level, DBZQCIError* err);
    // Loads the FIPS library ahead of time, for the life of the process.
    static bool preload_fips_provider(DBZQCIError* err);

    const ZQCIHostCallbacks* host_callbacks() const { return callbacks; }
    void* get_host_user() const { return host_user; }
    // Client objects alive on this environment.
    int live_objects() const { return live; }
    void object_created() { ++live; }
    void object_destroyed() { --live; }

    static void* _fips_dll;
    static char _fips_dll_filename[4097];

    int fips = 0;
    ZQCIOption* fips_option = nullptr;
    int fips_barred = 0;
    char* dll_name = nullptr;
    DBZQCIInterface* slots[ZQCI_SLOT_COUNT] = {};
    const ZQCIHostCallbacks* callbacks;
    void* host_user;
    char* application_value = nullptr;
    ZQCIOption* options = nullptr;
    ZQCIVersion version;

private:
    void release_slots();
    template <typename Query, typename Key>
    int ask(int slot, Query ZQCIEnvIface::*query, Key key);
    DBZQCIStream* stream_by_name(int slot, ZQCIStreamCallbacks* callbacks, void* user,
                                 const char* type_name, DBZQCIError* err);
    int live = 0;
};

#endif
