// OpenSSL failures of the encrypter: one print line and code 16.
#include <openssl/err.h>

#include "crypto/certcrypt/cc_internal.h"
#include "net/zqci_support.h"

namespace {

const char* or_empty(const char* text)
{
    return text != nullptr ? text : "";
}

}  // namespace

void FipsLogCryptoError(ZQCIError* error, ZQCIEnvironment* environment, const char* step)
{
    unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (environment != nullptr && environment->host_callbacks->print != nullptr) {
        // OpenSSL 3 keeps no function codes: func is 0 with an empty text.
        ZQCIEnvironment_PrintfError(environment, 1,
                                    "Error code %lu from %s: lib=%d/%s, func=%d/%s, reason=%d/%s\n", e,
                                    step, ERR_GET_LIB(e), or_empty(ERR_lib_error_string(e)), 0, "",
                                    ERR_GET_REASON(e), or_empty(ERR_reason_error_string(e)));
    }
    ZQCIError_Set(error, environment, ZQCI_ERR_CRYPTO_LIBRARY, static_cast<int32_t>(e), nullptr);
}
