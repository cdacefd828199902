// The FIPS provider's environment, its switch of OpenSSL into FIPS mode,
// its profile of the TLS module and the entry points of its own tables.
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <pthread.h>

#include <cstring>

#include "crypto/certcrypt/cc_internal.h"
#include "crypto/cipherlink/cl_internal.h"
#include "net/zqci_support.h"
#include "utils/etc/ut_export.h"

namespace {

// Ends with a null pointer, while the id list below ends with 0. The two are not parallel, three
// names against two ids, so one must not be indexed by the other.
const char* const stream_type_names[] = {"rsa_tls_fips", "rsa", "rsa_tls", nullptr};
const uint8_t stream_ids[] = {ZQCI_STREAM_RSA_TLS_FIPS, ZQCI_STREAM_RSA_TLS, 0};

// Held over the whole check, load, enable and rollback. Without it, one thread's rollback could
// turn off the FIPS mode that another had just reported as on.
pthread_mutex_t switch_lock = PTHREAD_MUTEX_INITIALIZER;

// Both halves count: the property without the provider makes fetches fail, and the provider
// without the property leaves them unrestricted.
bool fips_is_on()
{
    return EVP_default_properties_is_fips_enabled(nullptr) && OSSL_PROVIDER_available(nullptr, "fips");
}

// Whether SHA2-256 now comes from the provider named "fips".
bool digests_come_from_fips()
{
    // A real fetch under the default properties shows where algorithms come from. The provider is
    // borrowed from the digest, so its name is compared before the digest is freed. A failed fetch
    // runs through the null checks to false.
    EVP_MD* digest = EVP_MD_fetch(nullptr, "SHA2-256", nullptr);
    const OSSL_PROVIDER* provider = digest != nullptr ? EVP_MD_get0_provider(digest) : nullptr;
    const char* name = provider != nullptr ? OSSL_PROVIDER_get0_name(provider) : nullptr;
    bool from_fips = name != nullptr && strcmp(name, "fips") == 0;
    EVP_MD_free(digest);
    return from_fips;
}

// The caller must hold switch_lock. Returns 0 once FIPS mode is on, 1 after undoing a failed
// attempt.
int switch_locked()
{
    if (fips_is_on()) {
        // Returning early keeps later environments from loading the providers again and raising
        // their reference counts.
        return 0;
    }
    OSSL_PROVIDER* fips = OSSL_PROVIDER_load(nullptr, "fips");
    // The base provider brings the key and certificate decoders.
    OSSL_PROVIDER* base = fips != nullptr ? OSSL_PROVIDER_load(nullptr, "base") : nullptr;
    // Remembered so that the rollback turns off only what this call turned on, not a setting the
    // process already had.
    bool was_enabled = EVP_default_properties_is_fips_enabled(nullptr) != 0;
    bool enabled = base != nullptr && (was_enabled || EVP_default_properties_enable_fips(nullptr, 1) == 1);
    if (enabled && digests_come_from_fips()) {
        // The provider handles are dropped without unloading, because both providers must stay
        // active for the rest of the process.
        return 0;
    }
    // The property goes off before the providers are unloaded; otherwise fetches in between would
    // demand a provider that is gone.
    if (enabled && !was_enabled) {
        EVP_default_properties_enable_fips(nullptr, 0);
    }
    if (base != nullptr) {
        OSSL_PROVIDER_unload(base);
    }
    if (fips != nullptr) {
        OSSL_PROVIDER_unload(fips);
    }
    // Errors left in this thread's queue could be taken for those of a later, unrelated OpenSSL
    // call.
    ERR_clear_error();
    return 1;
}

}  // namespace

const cl_profile cl_provider_profile = {"AES256-SHA:AES128-SHA", stream_type_names,
                                        ZQCI_STREAM_RSA_TLS_FIPS, stream_ids, 1};

// Success is process-wide and never undone: every OpenSSL user of the
// process then fetches FIPS algorithms only.
int cc_fips_switch_on()
{
    pthread_mutex_lock(&switch_lock);
    int result = switch_locked();
    pthread_mutex_unlock(&switch_lock);
    return result;
}

ZQCIEnvironment* FipsEnvironment_Create(const ZQCIHostCallbacks* callbacks, void* host_user, ZQCIOption*,
                                        const char* application_value, ZQCIError* error)
{
    // Made before the switch, so a failure here leaves the process out of FIPS mode.
    ZQCIEnvironment* environment = cl_environment_new(callbacks, host_user, application_value, error);
    if (environment == nullptr) {
        return nullptr;
    }
    environment->fips = 1;
    if (cc_fips_switch_on() != 0) {
        ZQCIEnvironment_Destroy(environment);
        // The environment is already destroyed, so the error is set without one.
        cl_error_set(error, nullptr, ZQCI_ERR_FIPS_MODE, 0, nullptr);
        return nullptr;
    }
    return environment;
}

// Found by name through dlsym, hence the C linkage. The table is filled by position: its order
// must match the struct, and swapped entries of equal signature would still compile. The two
// hasher checks fill both of the last pairs of slots, which therefore answer alike.
UT_EXPORT_C int32_t ZQCIGetEnvIface(ZQCIEnvIface* table)
{
    if (table == nullptr) {
        return 1;
    }
    *table = ZQCIEnvIface{FipsEnvironment_Create,
                          ZQCIEnvironment_Destroy,
                          Fips_IsStreamTypeSupported,
                          Fips_IsStreamTypeIDSupported,
                          Fips_IsBlockEncrypterAlgorithmSupported,
                          Fips_IsBlockEncrypterAlgorithmIDSupported,
                          Fips_IsBlockHasherAlgorithmSupported,
                          Fips_IsBlockHasherAlgorithmIDSupported,
                          Fips_IsBlockHasherAlgorithmSupported,
                          Fips_IsBlockHasherAlgorithmIDSupported};
    return 0;
}

// Copies function pointers into the caller's table and keeps no reference to it. A null table
// gives 1, as in the other getters.
UT_EXPORT_C int32_t ZQCIGetBlockEncrypterIface(ZQCIBlockEncrypterIface* table)
{
    if (table == nullptr) {
        return 1;
    }
    *table = ZQCIBlockEncrypterIface{FipsBlockEncrypter_Create,        FipsBlockEncrypter_CreateWithID,
                                     FipsBlockEncrypter_GetAlgorithmID, FipsBlockEncrypter_Encrypt,
                                     FipsBlockEncrypter_Decrypt,        FipsBlockEncrypter_EncryptWithIV,
                                     FipsBlockEncrypter_DecryptWithIV,  FipsBlockEncrypter_GetBlockSize,
                                     FipsBlockEncrypter_GetLastError,   FipsBlockEncrypter_Destroy};
    return 0;
}

UT_EXPORT_C int32_t ZQCIGetBlockHasherIface(ZQCIBlockHasherIface* table)
{
    if (table == nullptr) {
        return 1;
    }
    *table = ZQCIBlockHasherIface{FipsBlockHasher_Create,        FipsBlockHasher_CreateWithID,
                                  FipsBlockHasher_GetAlgorithmID, FipsBlockHasher_GetMaxHashSize,
                                  FipsBlockHasher_GetBlockSize,   FipsBlockHasher_BeginHash,
                                  FipsBlockHasher_AddData,        FipsBlockHasher_EndHash,
                                  FipsBlockHasher_GetLastError,   FipsBlockHasher_Destroy};
    return 0;
}

UT_EXPORT_C int32_t ZQCIGetPasswordHasherIface(ZQCIPasswordHasherIface* table)
{
    if (table == nullptr) {
        return 1;
    }
    *table = ZQCIPasswordHasherIface{FipsPasswordHasher_Create,          FipsPasswordHasher_CreateWithID,
                                     FipsPasswordHasher_GetAlgorithmID,  FipsPasswordHasher_GetMaxHashSize,
                                     FipsPasswordHasher_Hash,            FipsPasswordHasher_GetLastError,
                                     FipsPasswordHasher_Destroy};
    return 0;
}
