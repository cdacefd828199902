// Credentials from the options: a server's identity, a client's trusted
// roots (a file or PEM text) and the names it expects of its peer.
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "crypto/cipherlink/cl_internal.h"
#include "net/zqci_support.h"
#include "utils/etc/ut_stricmp.h"
#include "utils/ut_base64.h"
#include "utils/ut_install_search.h"

namespace {

const char* const tls_type_names[] = {"tls_type", nullptr};
const char* const fips_names[] = {"fips", nullptr};
// The name "certificate" is also in trusted_roots_names: for a server it names the identity file,
// for a client the trusted roots.
const char* const identity_names[] = {"identity", "certificate", "identity_file",
                                      "certificate_file", nullptr};
const char* const password_names[] = {"identity_password", "certificate_password", nullptr};
// Shared by cl_client_has_trust_source and cl_load_client_credentials, so the early check and the
// loading look for the same options.
const char* const trusted_roots_names[] = {
    "trusted_certificates", "trusted_root_file", "trusted_root", "trusted_root_files",
    "trusted_roots",        "trusted_certificate", "certificate", "certificates", nullptr};
const char* const organization_names[] = {"certificate_company", "company", nullptr};
const char* const unit_names[] = {"certificate_unit", "unit", nullptr};
const char* const common_name_names[] = {"certificate_name", "name", nullptr};
const char* const data_names[] = {"certificate_data", nullptr};
const char* const data_length_names[] = {"certificate_len", nullptr};

const char pem_begin[] = "-----BEGIN CERTIFICATE-----";
// Without the terminating NUL: 28 - 1 = 27 characters.
const size_t pem_begin_length = sizeof pem_begin - 1;

// Includes room for the terminating NUL, so a found path has at most 4095 characters.
enum { PATH_BUFFER_SIZE = 4096 };

// Only to mark them used.
void touch_common_options(ZQCIOption* options)
{
    ZQCIOption_FindAny(options, tls_type_names);
    ZQCIOption_FindAny(options, fips_names);
}

// The certificate data, NULL when absent or empty.
const char* certificate_data(ZQCIOption* options)
{
    // Treating empty text as absent lets the callers test for null alone.
    const char* data = ZQCIOption_FindAny(options, data_names);
    return (data != nullptr && *data != '\0') ? data : nullptr;
}

// The length to read of the certificate data: "certificate_len" when it is
// a positive decimal number within the text, else the text's own length.
size_t certificate_data_length(ZQCIOption* options, const char* data)
{
    size_t text_length = strlen(data);
    const char* length_text = ZQCIOption_FindAny(options, data_length_names);
    if (length_text == nullptr || *length_text == '\0') {
        return text_length;
    }
    char* end = nullptr;
    // strtol reports an overflow through errno alone, so an old value has to be cleared first.
    errno = 0;
    long length = strtol(length_text, &end, 10);
    // For a text of 1200 characters, "800" gives 800, while "1500", "0", "-3" and "80x" all fall
    // back to 1200. The length therefore never reaches past the text.
    if (errno != 0 || end == length_text || *end != '\0' || length <= 0 ||
        static_cast<unsigned long>(length) > text_length) {
        return text_length;
    }
    return static_cast<size_t>(length);
}

// Finds an options file by name; 1 with the path, or 0 with code 2 (the
// first error wins).
int find_options_file(const char* name, char* path, ZQCIError* error, ZQCIEnvironment* environment)
{
    size_t length = ut_find_installed_file(UT_KIND_INI, name, path, PATH_BUFFER_SIZE,
                                           defaultQualifyCB, 0);
    // A length of 0 means nothing was found, and one of 4096 or more means the path does not fit
    // the buffer; both are reported as a missing file.
    if (length == 0 || length >= PATH_BUFFER_SIZE) {
        ZQCIError_SetIfClear(error, environment, ZQCI_ERR_FILE_NOT_FOUND, name);
        return 0;
    }
    return 1;
}

// The pending OpenSSL error as a native code, then an empty queue.
int32_t take_openssl_error()
{
    // Takes the oldest entry, normally the first cause, and drops the rest. Callers clear the
    // queue before the OpenSSL call so that this entry belongs to it.
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    return static_cast<int32_t>(code);
}

// Reads one certificate as PEM and, failing that, as DER. The caller frees the result. On null,
// open_failed tells a file that could not be opened from one that could not be decoded.
X509* read_certificate_file(const char* path, int* open_failed)
{
    *open_failed = 0;
    BIO* file = BIO_new_file(path, "rb");
    if (file == nullptr) {
        *open_failed = 1;
        return nullptr;
    }
    X509* certificate = PEM_read_bio_X509(file, nullptr, nullptr, nullptr);
    // The PEM attempt has consumed the file, so it is rewound before the DER attempt. A file BIO
    // returns 0 for a successful reset, unlike most other kinds.
    if (certificate == nullptr && BIO_reset(file) == 0) {
        certificate = d2i_X509_bio(file, nullptr);
    }
    BIO_free(file);
    // A failed PEM attempt leaves entries behind even when DER then succeeds.
    ERR_clear_error();
    return certificate;
}

// Replaces an owned text with a copy of value and returns 1 if the copy failed. A null value just
// empties the field. The field is set to null right after the free, so a failed copy leaves no
// stale pointer for later cleanup.
int replace_text(ZQCIEnvironment* environment, char** field, const char* value, bool secret)
{
    if (*field != nullptr) {
        if (secret) {
            // Wiped before the memory goes back to the host; OPENSSL_cleanse is used because a
            // plain memset ahead of a free may be optimized away.
            OPENSSL_cleanse(*field, strlen(*field));
        }
        ZQCIEnvironment_Free(environment, *field);
        *field = nullptr;
    }
    if (value == nullptr) {
        return 0;
    }
    *field = ZQCIEnvironment_StrDup(environment, value);
    return *field == nullptr ? 1 : 0;
}

// Adds every decodable certificate of the PEM text to the store; the count.
int add_pem_certificates(ZQCIEnvironment* environment, X509_STORE* store, const char* text,
                         size_t length)
{
    int added = 0;
    const char* next = text;
    size_t remaining = length;
    while (remaining > 0) {
        unsigned char* der = nullptr;
        size_t der_length = 0;
        // next and remaining are both input and output: each successful call moves them past one
        // block, so the loop ends.
        if (!ExtractPemCertificate(environment, next, remaining, &der, &der_length, &next,
                                   &remaining)) {
            break;
        }
        // The block was found but did not decode; the search goes on behind it, so one bad block
        // does not spoil the others.
        if (der == nullptr) {
            continue;
        }
        // d2i_X509 moves the pointer it is given, so a second one is used and der keeps the
        // address to free.
        const unsigned char* cursor = der;
        X509* certificate = d2i_X509(nullptr, &cursor, static_cast<long>(der_length));
        if (certificate != nullptr) {
            if (X509_STORE_add_cert(store, certificate) == 1) {
                ++added;
            }
            // The store holds its own reference, so this one is released whether or not the
            // certificate was added.
            X509_free(certificate);
        }
        ZQCIEnvironment_Free(environment, der);
    }
    // Entries from skipped certificates must not be taken for the cause of a later failure.
    ERR_clear_error();
    return added;
}

// Bounded by length, because certificate_len may end the data before the text's NUL.
const char* find_bytes(const char* text, size_t length, const char* what, size_t what_length)
{
    return static_cast<const char*>(memmem(text, length, what, what_length));
}

bool is_white(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Whether one entry of the subject equals the expected text ignoring ASCII
// case: the entry's bytes and length, never read as a NUL-terminated text.
bool entry_matches(const ASN1_STRING* value, const char* expected)
{
    int length = ASN1_STRING_length(value);
    // With the lengths compared first, a 6-byte entry of "acme", a NUL and "x" does not match the
    // expected "acme" of 4.
    if (length < 0 || static_cast<size_t>(length) != strlen(expected)) {
        return false;
    }
    const char* data = reinterpret_cast<const char*>(ASN1_STRING_get0_data(value));
    return ut_strnicmp(data, expected, static_cast<size_t>(length)) == 0;
}

// A subject can hold several entries of one type, such as two units, and a match with any of them
// is enough. The search starts at -1, before the first entry, and a negative index ends it.
bool subject_has(X509_NAME* subject, int nid, const char* expected)
{
    for (int i = X509_NAME_get_index_by_NID(subject, nid, -1); i >= 0;
         i = X509_NAME_get_index_by_NID(subject, nid, i)) {
        X509_NAME_ENTRY* entry = X509_NAME_get_entry(subject, i);
        if (entry != nullptr && entry_matches(X509_NAME_ENTRY_get_data(entry), expected)) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Finds the first certificate block in the text and decodes its base64. It returns 0 when there is
// none, leaving next and remaining unchanged. It returns 1 when a block was passed, with der null
// if that block could not be decoded. A der that is not null belongs to the caller, who frees it
// with ZQCIEnvironment_Free.
int ExtractPemCertificate(ZQCIEnvironment* environment, const char* text, size_t length,
                          unsigned char** der, size_t* der_length, const char** next,
                          size_t* remaining)
{
    *der = nullptr;
    *der_length = 0;
    // The text needs at least the 27 characters of the begin marker.
    if (text == nullptr || length <= pem_begin_length - 1) {
        return 0;
    }
    const char* marker = find_bytes(text, length, pem_begin, pem_begin_length);
    if (marker == nullptr) {
        return 0;
    }
    const char* end = text + length;
    const char* base64 = marker + pem_begin_length;
    while (base64 < end && is_white(*base64)) {
        ++base64;
    }
    // A dash is no character of standard base64, so the first one marks the end of the data. With
    // no dash, or with nothing before it, the result is 0, which also ends the loop in
    // add_pem_certificates.
    const char* dash = static_cast<const char*>(memchr(base64, '-', static_cast<size_t>(end - base64)));
    if (dash == nullptr || dash == base64) {
        return 0;
    }
    // The text after the end marker's line.
    const char* line_end = static_cast<const char*>(memchr(dash, '\n', static_cast<size_t>(end - dash)));
    *next = line_end != nullptr ? line_end + 1 : end;
    *remaining = static_cast<size_t>(end - *next);

    size_t base64_length = static_cast<size_t>(dash - base64);
    // The decoder takes its length as an int. The position has already moved on, so the caller
    // skips this block and continues.
    if (base64_length > INT_MAX) {
        return 1;
    }
    // Four characters make three bytes, and the extra 3 cover the division's remainder: 1002
    // characters give 250 * 3 + 3 = 753, while they hold at most 751 bytes. Line breaks are
    // counted too, which makes the block a little larger than needed.
    size_t capacity = base64_length / 4 * 3 + 3;
    unsigned char* block = static_cast<unsigned char*>(ZQCIEnvironment_Alloc(environment, capacity));
    if (block == nullptr) {
        return 1;
    }
    int decoded = ut_base64_decode(reinterpret_cast<char*>(block), base64, static_cast<int>(base64_length));
    if (decoded <= 0) {
        ZQCIEnvironment_Free(environment, block);
        return 1;
    }
    *der = block;
    *der_length = static_cast<size_t>(decoded);
    return 1;
}

// A trusted-roots option counts by being present, certificate data by not being empty.
// ZQCIStreamConn_Create asks this before it allocates a connection.
bool cl_client_has_trust_source(ZQCIOption* options)
{
    return ZQCIOption_FindAny(options, trusted_roots_names) != nullptr ||
           certificate_data(options) != nullptr;
}

// Loads chain and key from one identity file into the stream's server context, then checks that
// they match and that the certificate has not expired. It returns 0, or 1 with the reason in the
// stream's error. The server context must exist before the call.
int cl_load_server_credentials(ZQCIStream* stream, ZQCIOption* options)
{
    ZQCIEnvironment* environment = stream->environment;
    ZQCIError* error = &stream->error;
    touch_common_options(options);
    const char* identity = ZQCIOption_FindAny(options, identity_names);
    // Stored in the stream before the key is read from the file; an earlier password is wiped
    // first.
    if (replace_text(environment, &stream->identity_password,
                     ZQCIOption_FindAny(options, password_names), true) != 0) {
        ZQCIError_SetCode(error, environment, ZQCI_ERR_NO_MEMORY, nullptr);
        return 1;
    }
    certificate_data(options);  // certificate data does not replace an identity file
    ZQCIOption_FindAny(options, data_length_names);
    if (identity == nullptr) {
        cl_stream_print(stream, CL_LEVEL_INFO, "ZQCI WARNING: No identity file or data specified\n");
        ZQCIError_SetCode(error, environment, ZQCI_ERR_NO_IDENTITY, nullptr);
        return 1;
    }
    char path[PATH_BUFFER_SIZE];
    if (!find_options_file(identity, path, error, environment)) {
        return 1;
    }
    cl_stream_print(stream, CL_LEVEL_INFO, "Using cert %s\n", path);
    SSL_CTX* context = stream->server_context;
    // Makes the entry that take_openssl_error picks up belong to the loading below.
    ERR_clear_error();
    if (SSL_CTX_use_certificate_chain_file(context, path) != 1) {
        ZQCIError_Set(error, environment, ZQCI_ERR_TRUSTED_LOAD, take_openssl_error(), nullptr);
        return 1;
    }
    // The key comes from the same file as the chain. Loading it second lets OpenSSL compare it
    // with the certificate already in the context.
    if (SSL_CTX_use_PrivateKey_file(context, path, SSL_FILETYPE_PEM) != 1) {
        // A key that does not belong to the certificate fails the key check.
        int32_t native_code = take_openssl_error();
        bool mismatch = ERR_GET_LIB(native_code) == ERR_LIB_X509 &&
                        ERR_GET_REASON(native_code) == X509_R_KEY_VALUES_MISMATCH;
        ZQCIError_Set(error, environment, mismatch ? ZQCI_ERR_TRUSTED_LOAD : ZQCI_ERR_IDENTITY_LOAD,
                      native_code, nullptr);
        return 1;
    }
    if (SSL_CTX_check_private_key(context) != 1) {
        ZQCIError_Set(error, environment, ZQCI_ERR_TRUSTED_LOAD, take_openssl_error(), nullptr);
        return 1;
    }
    int open_failed = 0;
    // The file is read again for the expiry date of its first certificate, which in a chain file
    // is the server's own.
    X509* certificate = read_certificate_file(path, &open_failed);
    if (certificate == nullptr) {
        ZQCIError_SetCode(error, environment,
                          open_failed ? ZQCI_ERR_NO_MEMORY : ZQCI_ERR_TRUSTED_LOAD, nullptr);
        return 1;
    }
    // A null time means now, and a negative result means that the end date is not later than now.
    // The date lies inside the certificate, so the comparison has to come before the free.
    bool expired = X509_cmp_time(X509_get0_notAfter(certificate), nullptr) < 0;
    X509_free(certificate);
    if (expired) {
        ZQCIError_SetCode(error, environment, ZQCI_ERR_CERT_EXPIRED, path);
        return 1;
    }
    return 0;
}

// Copies the expected names into the connection for cl_check_peer_names to use after the
// handshake, then fills the context's trust store from one source. It returns 0, or 1 with the
// reason in the connection's error. Whatever was copied before a failure stays in the connection,
// and release frees it.
int cl_load_client_credentials(ZQCIStreamConn* connection, ZQCIOption* options)
{
    ZQCIEnvironment* environment = connection->stream->environment;
    ZQCIError* error = &connection->error;
    touch_common_options(options);
    const char* roots = ZQCIOption_FindAny(options, trusted_roots_names);
    if (replace_text(environment, &connection->trusted_roots_path, roots, false) != 0 ||
        replace_text(environment, &connection->expected_organization,
                     ZQCIOption_FindAny(options, organization_names), false) != 0 ||
        replace_text(environment, &connection->expected_unit,
                     ZQCIOption_FindAny(options, unit_names), false) != 0 ||
        replace_text(environment, &connection->expected_common_name,
                     ZQCIOption_FindAny(options, common_name_names), false) != 0) {
        ZQCIError_SetCode(error, environment, ZQCI_ERR_NO_MEMORY, nullptr);
        return 1;
    }
    const char* data = certificate_data(options);
    size_t data_length = data != nullptr ? certificate_data_length(options, data) : 0;

    // A roots file takes precedence over certificate data: if both are given the data is not read,
    // and a file that fails to load is an error with no fallback to the data.
    if (roots != nullptr) {
        char path[PATH_BUFFER_SIZE];
        if (!find_options_file(roots, path, error, environment)) {
            return 1;
        }
        cl_conn_print(connection, CL_LEVEL_INFO, "Using trusted root %s\n", path);
        ERR_clear_error();
        if (SSL_CTX_load_verify_locations(connection->context, path, nullptr) != 1) {
            ZQCIError_Set(error, environment, ZQCI_ERR_TRUSTED_LOAD, take_openssl_error(), nullptr);
            return 1;
        }
        return 0;
    }
    if (data == nullptr) {
        ZQCIError_SetCode(error, environment, ZQCI_ERR_NO_TRUSTED_CERTIFICATES, nullptr);
        return 1;
    }
    // The store belongs to the context, so it is not freed here, and certificates added to it are
    // used by connections made from that context.
    X509_STORE* store = SSL_CTX_get_cert_store(connection->context);
    // One usable certificate is enough; blocks that could not be decoded or added are passed over.
    if (add_pem_certificates(environment, store, data, data_length) == 0) {
        ZQCIError_SetCode(error, environment, ZQCI_ERR_NO_CERTIFICATE_IN_DATA, nullptr);
        return 1;
    }
    return 0;
}

// Compares the peer certificate's subject with the names from the options, in the order common
// name, organization, unit. The first mismatch decides the error code and ends the check. It has
// to run after a completed handshake, when the peer's certificate is available.
int cl_check_peer_names(ZQCIStreamConn* connection)
{
    ZQCIEnvironment* environment = connection->stream->environment;
    // This call returns a reference of its own, which the X509_free at the end gives back.
    X509* peer = SSL_get1_peer_certificate(connection->ssl);
    if (peer == nullptr) {
        ZQCIError_SetCode(&connection->error, environment, ZQCI_ERR_CLOSED, nullptr);
        return 1;
    }
    // Points into the peer certificate, so it is neither freed nor used after it.
    X509_NAME* subject = X509_get_subject_name(peer);
    struct check {
        const char* expected;
        int nid;
        int32_t code;
    } checks[] = {
        {connection->expected_common_name, NID_commonName, ZQCI_ERR_PEER_COMMON_NAME},
        {connection->expected_organization, NID_organizationName, ZQCI_ERR_PEER_ORGANIZATION},
        {connection->expected_unit, NID_organizationalUnitName, ZQCI_ERR_PEER_UNIT},
    };
    int result = 0;
    for (const check& c : checks) {
        // A name that was not given is null and is not checked, so giving just a unit tests the
        // unit alone.
        if (c.expected != nullptr && !subject_has(subject, c.nid, c.expected)) {
            // The expected text goes along as the error's detail.
            ZQCIError_SetCode(&connection->error, environment, c.code, c.expected);
            result = 1;
            break;
        }
    }
    X509_free(peer);
    return result;
}
