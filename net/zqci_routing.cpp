/*
 * Decides which provider slot serves a stream, encrypter or hasher. Each table ties an id and a
 * list of accepted spellings to a slot, and the two lookups walk a table row by row until the end
 * marker. Plain ciphers and hashes go to the built-in slot, names with the _FIPS ending to the
 * FIPS slot, and streams to the RSA, ECC or FIPS slot.
 */
#include "net/zqci_routing.h"

#include "net/zqci_builtin.h"
#include "net/zqci_environment.h"
#include "net/zqci_support.h"

namespace {

const char* const rsa_stream_names[] = {"rsa", "rsa_tls", nullptr};
const char* const ecc_stream_names[] = {"ecc", "ecc_tls", nullptr};
const char* const rsa_fips_stream_names[] = {"rsa_tls_fips", nullptr};

const char* const aes_128_fips_names[] = {"AES_FIPS", "AES128_FIPS", "AES-128_FIPS",
                                          "AES_128_FIPS", nullptr};
const char* const aes_256_fips_names[] = {"AES256_FIPS", "AES-256_FIPS", "AES_256_FIPS",
                                          nullptr};
const char* const sha256_fips_names[] = {"SHA256_FIPS", "SHA-256_FIPS", "SHA_256_FIPS",
                                         nullptr};
const char* const sha1_fips_names[] = {"SHA1_FIPS", "SHA-1_FIPS", "SHA_1_FIPS", nullptr};

}  // namespace

const zqci_route zqci_stream_routes[] = {
    {ZQCI_STREAM_RSA_TLS, rsa_stream_names, ZQCI_SLOT_RSA},
    {ZQCI_STREAM_ECC_TLS, ecc_stream_names, ZQCI_SLOT_ECC},
    {ZQCI_STREAM_RSA_TLS_FIPS, rsa_fips_stream_names, ZQCI_SLOT_FIPS},
    {zqci_route_end, nullptr, -1},
};

const zqci_route zqci_encrypter_routes[] = {
    {ZQCI_ENCRYPTER_AES_128, AES_128_names, ZQCI_SLOT_BUILTIN},
    {ZQCI_ENCRYPTER_AES_256, AES_256_names, ZQCI_SLOT_BUILTIN},
    {ZQCI_ENCRYPTER_AES_128_FIPS, aes_128_fips_names, ZQCI_SLOT_FIPS},
    {ZQCI_ENCRYPTER_AES_256_FIPS, aes_256_fips_names, ZQCI_SLOT_FIPS},
    {zqci_route_end, nullptr, -1},
};

// MD5 and CRC-32 have no FIPS row, so a name such as "MD5_FIPS" is not routed by the FIPS lists.
const zqci_route zqci_hasher_routes[] = {
    {ZQCI_HASHER_SHA256, SHA256_names, ZQCI_SLOT_BUILTIN},
    {ZQCI_HASHER_SHA1, SHA1_names, ZQCI_SLOT_BUILTIN},
    {ZQCI_HASHER_MD5, MD5_names, ZQCI_SLOT_BUILTIN},
    {ZQCI_HASHER_CRC32, CRC32_names, ZQCI_SLOT_BUILTIN},
    {ZQCI_HASHER_SHA256_FIPS, sha256_fips_names, ZQCI_SLOT_FIPS},
    {ZQCI_HASHER_SHA1_FIPS, sha1_fips_names, ZQCI_SLOT_FIPS},
    {zqci_route_end, nullptr, -1},
};

// Rows are tried in table order, so a spelling listed twice would go to the earlier row.
int zqci_route_by_name(const zqci_route* table, const char* name) {
    for (const zqci_route* row = table; row->id != zqci_route_end; ++row) {
        if (ZQCI_IsNameInList(name, row->names)) {
            return row->slot;
        }
    }
    return -1;
}

// Id 255 gives -1, because the loop stops at the end marker before comparing it.
int zqci_route_by_id(const zqci_route* table, uint8_t id) {
    for (const zqci_route* row = table; row->id != zqci_route_end; ++row) {
        if (row->id == id) {
            return row->slot;
        }
    }
    return -1;
}

// Uses the same list as the hasher table, so both accept the same spellings.
bool zqci_is_crc32_name(const char* name) { return ZQCI_IsNameInList(name, CRC32_names) != 0; }
