// Provider slots and their loading: the built-in tables, or a provider
// library found by the installed-file search and bound by its getters.
#include <cstring>

#include "net/zqci_builtin.h"
#include "net/zqci_environment.h"
#include "utils/etc/ut_bounded.h"
#include "utils/etc/ut_memory.h"
#include "utils/ut_dll.h"
#include "utils/ut_install_search.h"

namespace {

// Size of the path buffers here, terminator included. _fips_dll_filename has 4097 bytes, so a path
// found in such a buffer fits there uncut.
const size_t path_size = 4096;

const char rsa_file[] = "libcipherlink.so";
const char ecc_file[] = "libcurvelink.so";
const char fips_file[] = "libcertcrypt.so";
const char stub_file[] = "libmockcipher.so";
const char* const system_crypto_files[] = {"libcrypto.so", "libssl.so"};

// The installed-file search for a shared library of the build's class.
bool find_library(const char* name, char* path) {
    return ut_find_installed_file(UT_KIND_SHARED_LIBRARY, name, path, path_size, defaultQualifyCB,
                                  0) != 0;
}

// Along LD_LIBRARY_PATH only; empty and relative entries are skipped.
bool find_along_library_path(const char* name) {
    char path[path_size];
    return ut_find_in_path_var(name, "LD_LIBRARY_PATH", path, sizeof path, UT_KIND_SHARED_LIBRARY,
                               defaultQualifyCB) != 0;
}

// The first system crypto library missing along LD_LIBRARY_PATH, or NULL.
const char* missing_system_crypto_library() {
    for (const char* name : system_crypto_files) {
        if (!find_along_library_path(name)) {
            return name;
        }
    }
    return nullptr;
}

// Picks the file name for a loader type. dll_name counts in the default case alone, where null
// falls back to the stub file; the built-in type never gets here, because LoadProvider returns
// before asking.
const char* file_for(int loader_type, const char* dll_name) {
    switch (loader_type) {
    case ZQCI_LOADER_RSA:
        return rsa_file;
    case ZQCI_LOADER_ECC:
        return ecc_file;
    case ZQCI_LOADER_FIPS:
        return fips_file;
    default:
        return dll_name != nullptr ? dll_name : stub_file;
    }
}

// Fills a slot without opening a library: library and library_path are not set, and the stream and
// connection tables are left alone.
void load_builtin(DBZQCIInterface* slot) {
    zqci_builtin_env_iface(&slot->env_iface);
    zqci_builtin_error_iface(&slot->error_iface);
    zqci_builtin_password_hasher_iface(&slot->password_hasher_iface);
    zqci_builtin_block_hasher_iface(&slot->block_hasher_iface);
    zqci_builtin_block_encrypter_iface(&slot->block_encrypter_iface);
    slot->version = {ZQCI_VERSION_MAJOR, ZQCI_VERSION_MINOR, ZQCI_VERSION_REVISION,
                     ZQCI_VERSION_BUILD};
    slot->loaded = 1;
    slot->bound = 1;
}

template <typename Fn>
Fn symbol(void* library, const char* name) {
    return reinterpret_cast<Fn>(ut_dlsym(library, name));
}

// Calls an optional getter into its table; a missing getter leaves the
// table empty. False when the getter answered non-zero.
template <typename Getter, typename Table>
bool fill_optional(void* library, const char* name, Table* table) {
    Getter getter = symbol<Getter>(library, name);
    return getter == nullptr || getter(table) == 0;
}

// Binds an opened library's getters and tables; code F or 27 on failure.
int bind_library(DBZQCIInterface* slot, int failure_code) {
    void* library = slot->library;
    auto get_version = symbol<ZQCIGetVersionFn>(library, ZQCI_GET_VERSION_NAME);
    auto get_env = symbol<ZQCIGetEnvIfaceFn>(library, ZQCI_GET_ENV_IFACE_NAME);
    auto get_error = symbol<ZQCIGetErrorIfaceFn>(library, ZQCI_GET_ERROR_IFACE_NAME);
    if (get_version == nullptr || get_env == nullptr || get_error == nullptr) {
        return failure_code;
    }
    slot->version = get_version();
    // Compared before a table getter runs, so a provider of another interface version never writes
    // into the slot's tables. The build number is stored but not compared.
    if (slot->version.major != ZQCI_VERSION_MAJOR || slot->version.minor != ZQCI_VERSION_MINOR ||
        slot->version.revision != ZQCI_VERSION_REVISION) {
        return ZQCI_ERR_VERSION_MISMATCH;
    }
    // The chain stops at the first getter that answers non-zero, leaving earlier tables filled;
    // LoadProvider then clears them through unload. A missing optional getter counts as success.
    const bool filled =
        get_env(&slot->env_iface) == 0 && get_error(&slot->error_iface) == 0 &&
        fill_optional<ZQCIGetStreamIfaceFn>(library, ZQCI_GET_STREAM_IFACE_NAME,
                                            &slot->stream_iface) &&
        fill_optional<ZQCIGetStreamConnIfaceFn>(library, ZQCI_GET_STREAM_CONN_IFACE_NAME,
                                                &slot->conn_iface) &&
        fill_optional<ZQCIGetPasswordHasherIfaceFn>(library, ZQCI_GET_PASSWORD_HASHER_IFACE_NAME,
                                                    &slot->password_hasher_iface) &&
        fill_optional<ZQCIGetBlockHasherIfaceFn>(library, ZQCI_GET_BLOCK_HASHER_IFACE_NAME,
                                                 &slot->block_hasher_iface) &&
        fill_optional<ZQCIGetBlockEncrypterIfaceFn>(library, ZQCI_GET_BLOCK_ENCRYPTER_IFACE_NAME,
                                                    &slot->block_encrypter_iface);
    return filled ? 0 : failure_code;
}

}  // namespace

// Shared by the whole process. preload_fips_provider sets both values, and LoadProvider uses the
// file name just when the handle is non-null.
void* DBZQCIEnvironment::_fips_dll = nullptr;
char DBZQCIEnvironment::_fips_dll_filename[4097] = "";

DBZQCIInterface::DBZQCIInterface(int slot_index) : index(slot_index) {}

DBZQCIInterface::~DBZQCIInterface() { unload(); }

// The tables point into the library, so once it is closed they must be cleared before anyone calls
// through them. provider_environment is forgotten, not destroyed, so releasing that object through
// the provider has to come first. A repeated call finds library null and closes nothing, which
// lets the destructor follow an explicit unload.
int DBZQCIInterface::unload() {
    if (library != nullptr) {
        ut_dlclose(library);
        library = nullptr;
    }
    env_iface = {};
    error_iface = {};
    stream_iface = {};
    conn_iface = {};
    password_hasher_iface = {};
    block_hasher_iface = {};
    block_encrypter_iface = {};
    provider_environment = nullptr;
    bound = 0;
    loaded = 0;
    ut_free(library_path);
    library_path = nullptr;
    return 1;
}

// assign comes first because the record must not be read after destroy. False means that the
// provider has no destroy entry and the record was not released.
bool DBZQCIInterface::hand_over_error(ZQCIError* record, DBZQCIError* err) {
    err->assign(record, true);
    if (error_iface.destroy == nullptr) {
        return false;
    }
    error_iface.destroy(provider_environment, record);
    return true;
}

// Works in stages: find the file, check the FIPS prerequisites, open, bind. The slot must be
// unloaded beforehand, since library and library_path are overwritten without being released.
// loaded is set once the library is open, bound after its tables are filled. On failure err names
// the file concerned, and a library opened here is closed again.
bool LoadProvider(DBZQCIInterface* slot, int loader_type, const char* dll_name, DBZQCIError* err) {
    if (loader_type == ZQCI_LOADER_BUILTIN) {
        load_builtin(slot);
        return true;
    }
    const char* file = file_for(loader_type, dll_name);
    const int failure_code =
        loader_type == ZQCI_LOADER_FIPS ? ZQCI_ERR_FIPS_PROVIDER : ZQCI_ERR_PROVIDER_LOAD;
    char path[path_size];
    if (!find_library(file, path)) {
        err->set(failure_code, file);
        return false;
    }
    const char* open_path = path;
    if (loader_type == ZQCI_LOADER_FIPS) {
        if (const char* missing = missing_system_crypto_library()) {
            err->set(ZQCI_ERR_CRYPTO_LIBRARY_NOT_FOUND, missing);
            return false;
        }
        // A preloaded library is opened once more, so this slot holds its
        // own reference and its unload leaves the preloaded handle valid.
        if (DBZQCIEnvironment::_fips_dll != nullptr) {
            open_path = DBZQCIEnvironment::_fips_dll_filename;
        }
    }
    slot->library = ut_dlopen(open_path);
    if (slot->library == nullptr) {
        err->set(failure_code, open_path);
        return false;
    }
    slot->library_path = ut_strdup(open_path);
    slot->loaded = 1;
    const int code = bind_library(slot, failure_code);
    if (code != 0) {
        // Must precede unload, which frees library_path.
        err->set(code, slot->library_path);
        slot->unload();
        return false;
    }
    slot->bound = 1;
    return true;
}

const char* RsaProviderFileName() { return rsa_file; }

const char* EccProviderFileName() { return ecc_file; }

bool IsRsaProviderInstalled() {
    char path[path_size];
    return find_library(rsa_file, path);
}

bool IsEccProviderInstalled() {
    char path[path_size];
    return find_library(ecc_file, path);
}

// Reports the first missing file, the provider before the system libraries, and opens none of
// them. If just libssl.so is absent from LD_LIBRARY_PATH, buffer receives "libssl.so" and the
// result is ZQCI_ERR_CRYPTO_LIBRARY_NOT_FOUND. When nothing is missing, buffer becomes empty and
// the result is 0. A null buffer or size 0 skips the name.
int FindFipsLibraries(char* buffer, size_t size) {
    char path[path_size];
    const char* missing = nullptr;
    int code = 0;
    if (!find_library(fips_file, path)) {
        missing = fips_file;
        code = ZQCI_ERR_FIPS_PROVIDER;
    } else if ((missing = missing_system_crypto_library()) != nullptr) {
        code = ZQCI_ERR_CRYPTO_LIBRARY_NOT_FOUND;
    }
    if (buffer != nullptr && size != 0) {
        ut_strcpy_bounded(buffer, size, missing != nullptr ? missing : "", nullptr, nullptr);
    }
    return code;
}

bool IsFipsProviderInstalled() { return FindFipsLibraries(nullptr, 0) == 0; }

// Opens the FIPS provider once and keeps the handle; when it is already open, err is left
// untouched. A provider file that isn't found gives ZQCI_ERR_PROVIDER_LOAD here, but
// ZQCI_ERR_FIPS_PROVIDER in LoadProvider.
bool DBZQCIEnvironment::preload_fips_provider(DBZQCIError* err) {
    if (_fips_dll != nullptr) {
        return true;
    }
    err->clear();
    char path[path_size];
    if (!find_library(fips_file, path)) {
        err->set(ZQCI_ERR_PROVIDER_LOAD, fips_file);
        return false;
    }
    if (const char* missing = missing_system_crypto_library()) {
        err->set(ZQCI_ERR_CRYPTO_LIBRARY_NOT_FOUND, missing);
        return false;
    }
    // Stored so that LoadProvider can reopen the same path. If the open fails, the name stays but
    // the null handle makes LoadProvider ignore it, and a later preload starts over.
    ut_strcpy_bounded(_fips_dll_filename, sizeof _fips_dll_filename, path, nullptr, nullptr);
    _fips_dll = ut_dlopen(_fips_dll_filename);
    if (_fips_dll == nullptr) {
        err->set(ZQCI_ERR_PROVIDER_LOAD, _fips_dll_filename);
        return false;
    }
    return true;
}
