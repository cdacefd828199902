// The parameters the cloud tool takes from a connection string.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cloud/fetch/cloud_settings.h"
#include "cmdline/option_charset.h"
#include "utils/ut_connect_parms.h"
#include "utils/ut_connstr.h"
#include "utils/ut_cs_options.h"

namespace {

enum : size_t { ERROR_TEXT_SIZE = 256 };
// The settings' status for a string that does not parse.
enum : int { STATUS_BAD_STRING = 2 };

// Values pass through the caller's transform as text, so uid, pwd, host and cert all get the same
// conversion under the option's key.
OptionValue convertParameter(const std::string& key, const char* text, OptionTransform& transform) {
    return transform.convertValue(key, text, OPTION_TYPE_TEXT);
}

// "name:port" is split when everything after the last ':' reads as a
// decimal number; an empty port part gives 0.
void storeHost(OptionValueMap& map, OptionValue host) {
    // A converted value that is not a string skips the split and is stored unchanged. The split
    // edits host in place: "db1:2638" stores port 2638 and leaves "db1", while "db1:26x" stops at
    // the 'x' and stays whole.
    if (host.isString()) {
        std::string& text = host.getString();
        size_t colon = text.rfind(':');
        if (colon != std::string::npos) {
            const char* digits = text.c_str() + colon + 1;
            char* end = nullptr;
            errno = 0;
            long port = strtol(digits, &end, 10);
            if (*end == '\0') {
                map["port"] = OptionValue(int32_t(port));
                text.erase(colon);
            }
        }
    }
    map["host"] = host;
}

// Writes nothing unless TLS is set, so a missing "encryption" key means no TLS; the value false is
// never stored. The certificate text belongs to the option table, so it is converted before
// tls.release().
void storeEncryption(OptionValueMap& map, const a_connect_parms& parms, const std::string& key,
                     OptionTransform& transform) {
    c_encrypt_level level;
    if (parms.get_encryption(&level) == 0 || !level.is_set || !level.is_tls) return;
    map["encryption"] = OptionValue(true);
    a_cs_value_table tls;
    if (cs_parse_tls_options(level.option_text, &tls, 1) == CS_OK && tls.values != nullptr &&
        tls.values[TLS_OPT_TRUSTED_CERTIFICATES] != nullptr) {
        map["cert"] = convertParameter(key, tls.values[TLS_OPT_TRUSTED_CERTIFICATES], transform);
    }
    tls.release();
}

}  // namespace

void CloudParseConnectionString(const std::string& key, OptionValueMap& results, const std::string& text,
                                OptionTransform& transform) {
    a_connect_parms parms;
    int code = parms.parse(text.c_str(), 0);
    // A failure replaces whatever earlier strings stored under key. The message is built from the
    // value table of parms, so parms is released only afterwards. A transform that is no
    // OptionCharsetConverter gives a null catalog.
    if (code != CS_OK) {
        char message[ERROR_TEXT_SIZE];
        message[0] = '\0';
        OptionCharsetConverter* charset = dynamic_cast<OptionCharsetConverter*>(&transform);
        cs_format_error(code, parms.get_value_table(), charset != nullptr ? charset->catalog : nullptr, message,
                        sizeof message);
        results[key] = OptionValue(new OptionError(STATUS_BAD_STRING, std::string(), transform.convertText(message)));
        parms.release();
        return;
    }
    // Strings that parse share one map per key: a second string that sets only the user ID
    // replaces "uid" and keeps the stored "pwd".
    OptionValueMap::iterator entry = results.find(key);
    if (entry == results.end()) {
        entry = results.emplace(key, OptionValue(new OptionValueMap)).first;
    } else if (!entry->second.isMap()) {
        // An earlier string failed: its error is what the run reports.
        parms.release();
        return;
    }
    OptionValueMap& map = entry->second.getMap();
    if (parms.is_set(CP_USER_ID)) map["uid"] = convertParameter(key, parms.get_string(CP_USER_ID), transform);
    if (parms.is_set(CP_PASSWORD)) map["pwd"] = convertParameter(key, parms.get_string(CP_PASSWORD), transform);
    if (parms.is_set(CP_HOST)) storeHost(map, convertParameter(key, parms.get_string(CP_HOST), transform));
    storeEncryption(map, parms, key, transform);
    parms.release();
}

bool CloudConnectionStringHasPassword(const char* text) {
    a_connect_parms parms;
    // is_set is asked only after a successful parse, so a string that does not parse gives false.
    bool has = parms.parse(text, 0) == CS_OK && parms.is_set(CP_PASSWORD);
    parms.release();
    return has;
}
