// The Encryption value of connection strings.
#include <strings.h>

#include "utils/etc/ut_memory.h"
#include "utils/ut_connstr.h"
#include "utils/ut_cs_options.h"
#include "utils/ut_secret.h"

namespace {

void replace_text(char** slot, const char* text) {
    // The old text is freed before the new one is copied, so text must not point into *slot.
    ut_free_secret_text(*slot);
    *slot = ut_strdup(text);
}

// A null a matches nothing, so callers can pass absent option values directly.
bool equals_nocase(const char* a, const char* b) { return a != nullptr && strcasecmp(a, b) == 0; }

}  // namespace

c_encrypt_level::c_encrypt_level(int level, const char* options) {
    set_level(level);
    set_options(options);
}

c_encrypt_level::c_encrypt_level(const char* word, const char* options) { parse(word, options); }

// The link base starts fresh instead of being copied, the texts are duplicated so that each object
// frees its own, and unknown_text is not carried over.
c_encrypt_level::c_encrypt_level(const c_encrypt_level& other)
    : c_utils_link(),
      level(other.level),
      is_set(other.is_set),
      is_tls(other.is_tls),
      fips(other.fips),
      type_text(ut_strdup(other.type_text)),
      option_text(ut_strdup(other.option_text)) {}

c_encrypt_level::~c_encrypt_level() {
    ut_free_secret_text(type_text);
    ut_free_secret_text(option_text);
    ut_free_secret_text(unknown_text);
}

void c_encrypt_level::assign(const c_encrypt_level& other) {
    // Needed because set_options would free option_text before copying from it.
    if (&other == this) return;
    // Derives the flags anew and marks this object as set, whatever other.is_set holds.
    set_level(other.level);
    set_options(other.option_text);
}

void c_encrypt_level::set_level(int n) {
    level = n;
    is_set = 1;
    is_tls = n == ECC_TLS || n == RSA_TLS || n == RSA_TLS_FIPS;
    fips = n == RSA_TLS_FIPS;
}

void c_encrypt_level::set_options(const char* text) { replace_text(&option_text, text); }

void c_encrypt_level::set_unknown(const char* text) { replace_text(&unknown_text, text); }

const char* c_encrypt_level::get_name() const {
    // Indexed by level, so the order must follow the level values from NONE to RSA_TLS_FIPS.
    static const char* const names[] = {"none", "simple", "ecc_tls", "rsa_tls", "rsa_tls_fips"};
    if (!is_set) return "Unknown";
    return level >= NONE && level <= RSA_TLS_FIPS ? names[level] : "Unknown";
}

bool c_encrypt_level::parse(const char* word, const char* options) {
    if (word == nullptr) word = "";
    replace_text(&type_text, word);
    // If the TLS options then fail to parse, is_set stays 0 and get_name gives "Unknown", though
    // is_tls is 1.
    is_set = is_tls = fips = 0;
    bool recognised = false;
    if (equals_nocase(word, "none") || equals_nocase(word, "simple")) {
        set_level(equals_nocase(word, "none") ? NONE : SIMPLE);
        recognised = true;
    } else if (!equals_nocase(word, "tls")) {
        set_unknown(word);
        // An unknown word counts as a set level NONE, and only the false result and unknown_text
        // tell it from "none".
        set_level(NONE);
    } else {
        is_tls = 1;
        a_cs_value_table table;
        if (cs_parse_tls_options(options, &table, 1) == CS_OK) {
            const char* type = table.values[TLS_OPT_TLS_TYPE];
            bool fips_wanted = equals_nocase(table.values[TLS_OPT_FIPS], "YES");
            // A missing type means RSA: fips "YES" alone gives RSA_TLS_FIPS. With "ecc" the fips
            // value has no effect.
            if (type == nullptr || equals_nocase(type, "rsa")) {
                set_level(fips_wanted ? RSA_TLS_FIPS : RSA_TLS);
                recognised = true;
            } else if (equals_nocase(type, "ecc")) {
                set_level(ECC_TLS);
                recognised = true;
            } else {
                set_unknown(type);
            }
        }
        table.release();
    }
    // Null options keep the earlier text; others are stored even when the word was not recognised.
    if (options != nullptr) set_options(options);
    return recognised;
}

bool c_encrypt_level::parse_value(const char* text) {
    // A null text is accepted and leaves the object unchanged, while a list without elements gives
    // false. Elements after the first are ignored.
    if (text == nullptr) return true;
    a_cs_list_element_list list;
    if (cs_parse_list(text, &list, nullptr) != CS_OK) return false;
    a_cs_list_element* first = list.first();
    return first != nullptr && parse(first->name, first->args);
}
