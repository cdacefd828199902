// Algorithm names and ids of the FIPS provider, and the environment queries.
#include "crypto/certcrypt/cc_internal.h"
#include "crypto/cipherlink/cl_internal.h"
#include "net/zqci_support.h"

namespace {

// Maps algorithm names and ids to the FIPS ids the provider works with, and answers which
// algorithms an environment supports. Two tables, one for encrypters and one for hashers, are
// searched by shared templates that return the FIPS id, or 0 when nothing matches. The
// environment's fips flag decides whether the alternative names and ids count as well. The support
// queries are thin tests over the same lookups, so they follow the rules that creation uses for a
// given name or id.
const char* const aes_128_fips[] = {"AES_FIPS", "AES128_FIPS", "AES-128_FIPS", "AES_128_FIPS", nullptr};
const char* const aes_128[] = {"AES", "AES128", "AES-128", "AES_128", nullptr};
const char* const aes_256_fips[] = {"AES256_FIPS", "AES-256_FIPS", "AES_256_FIPS", nullptr};
const char* const aes_256[] = {"AES256", "AES-256", "AES_256", nullptr};
const char* const sha_1_fips[] = {"SHA1_FIPS", "SHA-1_FIPS", "SHA_1_FIPS", nullptr};
const char* const sha_1[] = {"SHA1", "SHA-1", "SHA_1", nullptr};
const char* const sha_256_fips[] = {"SHA256_FIPS", "SHA-256_FIPS", "SHA_256_FIPS", nullptr};
const char* const sha_256[] = {"SHA256", "SHA-256", "SHA_256", nullptr};

// One algorithm: its FIPS id and names, and the alternatives that count
// with the FIPS flag.
struct algorithm {
    uint8_t id;
    const char* const* names;
    // Accepted as input in a flagged environment but never returned by a lookup.
    uint8_t alternative_id;
    const char* const* alternative_names;
};

// Ids are separate number spaces per table: in a flagged environment 4 means AES-256 here and
// becomes 5, whereas among the hashers 4 is SHA-1.
const algorithm encrypters[] = {
    {ZQCI_ENCRYPTER_AES_128_FIPS, aes_128_fips, ZQCI_ENCRYPTER_AES_128, aes_128},
    {ZQCI_ENCRYPTER_AES_256_FIPS, aes_256_fips, ZQCI_ENCRYPTER_AES_256, aes_256},
};
const algorithm hashers[] = {
    {ZQCI_HASHER_SHA1_FIPS, sha_1_fips, ZQCI_HASHER_SHA1, sha_1},
    {ZQCI_HASHER_SHA256_FIPS, sha_256_fips, ZQCI_HASHER_SHA256, sha_256},
};

bool flagged(const ZQCIEnvironment* environment)
{
    // A null environment counts as unflagged, so the lookups still accept FIPS names and ids
    // without one.
    return environment != nullptr && environment->fips != 0;
}

// The table is taken by reference so that its length is deduced and a new row needs no change
// here.
template <size_t n>
uint8_t id_of_name(const algorithm (&table)[n], const ZQCIEnvironment* environment, const char* name)
{
    for (const algorithm& a : table) {
        if (ZQCI_IsNameInList(name, a.names) ||
            (flagged(environment) && ZQCI_IsNameInList(name, a.alternative_names))) {
            // The FIPS id is returned even when an alternative name matched, so "AES" and
            // "AES_FIPS" both give 3 in a flagged environment.
            return a.id;
        }
    }
    // Zero can mark failure because no row uses it as its FIPS id.
    return 0;
}

template <size_t n>
uint8_t id_of_id(const algorithm (&table)[n], const ZQCIEnvironment* environment, uint8_t id)
{
    for (const algorithm& a : table) {
        // The FIPS id matches with or without the flag; only the alternative id depends on it.
        if (id == a.id || (flagged(environment) && id == a.alternative_id)) {
            return a.id;
        }
    }
    return 0;
}

}  // namespace

uint8_t cc_encrypter_id_of_name(const ZQCIEnvironment* environment, const char* name)
{
    return id_of_name(encrypters, environment, name);
}

uint8_t cc_encrypter_id(const ZQCIEnvironment* environment, uint8_t id)
{
    return id_of_id(encrypters, environment, id);
}

uint8_t cc_hasher_id_of_name(const ZQCIEnvironment* environment, const char* name)
{
    return id_of_name(hashers, environment, name);
}

uint8_t cc_hasher_id(const ZQCIEnvironment* environment, uint8_t id)
{
    return id_of_id(hashers, environment, id);
}

uint8_t Fips_IsStreamTypeSupported(ZQCIEnvironment* environment, const char* name)
{
    // Needs an environment but not its flag, unlike the query by id below.
    return environment != nullptr && ZQCI_IsNameInList(name, cl_provider_profile.stream_type_names) ? 1 : 0;
}

uint8_t Fips_IsStreamTypeIDSupported(ZQCIEnvironment* environment, uint8_t id)
{
    // Id 4, which CreateWithID also takes, is not announced.
    return flagged(environment) && id == ZQCI_STREAM_RSA_TLS ? 1 : 0;
}

uint8_t Fips_IsBlockEncrypterAlgorithmSupported(ZQCIEnvironment* environment, const char* name)
{
    // A null name is not announced as supported, although creating an encrypter or hasher with a
    // null name picks a default algorithm.
    return environment != nullptr && name != nullptr && cc_encrypter_id_of_name(environment, name) != 0;
}

uint8_t Fips_IsBlockEncrypterAlgorithmIDSupported(ZQCIEnvironment* environment, uint8_t id)
{
    return environment != nullptr && cc_encrypter_id(environment, id) != 0;
}

uint8_t Fips_IsBlockHasherAlgorithmSupported(ZQCIEnvironment* environment, const char* name)
{
    return environment != nullptr && name != nullptr && cc_hasher_id_of_name(environment, name) != 0;
}

uint8_t Fips_IsBlockHasherAlgorithmIDSupported(ZQCIEnvironment* environment, uint8_t id)
{
    return environment != nullptr && cc_hasher_id(environment, id) != 0;
}
