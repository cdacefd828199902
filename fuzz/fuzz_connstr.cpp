// Connection strings: parsed, formatted with their secrets, parsed again
// (the same values, the same text); errors formatted as the tools print
// them; lists normalised twice (the same text).
#include "fuzz/fuzz_check.h"
#include "utils/etc/ut_memory.h"
#include "utils/locale/ut_locale.h"
#include "utils/locale/ut_message_catalog.h"
#include "utils/ut_connect_parms.h"
#include "utils/ut_connstr.h"
#include "utils/ut_secret.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

UTMessageCatalog* catalog() {
    static UTLocale* locale = nullptr;
    static UTMessageCatalog* loaded = nullptr;
    if (locale == nullptr) {
        setenv("ZQDIR", VX_BUILD_DIR, 0);
        locale = new UTLocale;
        loaded = new UTMessageCatalog(locale);
        FUZZ_CHECK(loaded->load_language("en", nullptr) == UT_LOAD_OK);
    }
    return loaded;
}

std::string text_of(const char* s) { return s != nullptr ? s : "<unset>"; }

std::string formatted(const a_connect_parms& p) {
    char* text = cs_format_client_options(p.get_value_table(), 0);
    std::string out = text != nullptr ? text : "";
    ut_free_secret_text(text);
    return out;
}

void check_error_text(int code, const a_cs_value_table* table) {
    char buffer[CS_ERROR_TEXT_SIZE];
    memset(buffer, 'x', sizeof buffer);
    cs_format_error(code, table, catalog(), buffer, sizeof buffer);
    FUZZ_CHECK(memchr(buffer, '\0', sizeof buffer) != nullptr);
    if (code != CS_ERR_NO_MEMORY && cs_error_message_number(code) != 0)
        FUZZ_CHECK(buffer[0] != '\0');
}

// The normalised list reads back to the same text; an empty text and no
// text both stand for a list without names.
std::string normalized(const char* text, int* code) {
    char* out = nullptr;
    *code = cs_normalize_list(text, &out);
    if (*code != CS_OK)
        FUZZ_CHECK(out == nullptr);
    std::string s = out != nullptr ? out : "";
    ut_free(out);
    return s;
}

// More opening than closing brackets: args that run to the end of the text.
bool runs_to_end(const char* text) {
    int depth = 0;
    for (const char* p = text; *p != '\0'; ++p)
        depth += (*p == '(' || *p == '{') - (*p == ')' || *p == '}');
    return depth > 0;
}

void check_list(const char* text) {
    int code = 0;
    const std::string once = normalized(text, &code);
    if (code != CS_OK)
        return;
    const std::string twice = normalized(once.c_str(), &code);
    // Args left open by the end of the text are written back closed by one
    // brace: other brackets they leave open then read differently.
    if (!runs_to_end(text))
        FUZZ_CHECK(code == CS_OK && twice == once);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    catalog();

    a_connect_parms parsed;
    int code = parsed.parse(text.c_str(), 0);
    if (code != CS_OK) {
        check_error_text(code, parsed.get_value_table());
    } else {
        const std::string first = formatted(parsed);
        a_connect_parms again;
        FUZZ_CHECK(again.parse(first.c_str(), 0) == CS_OK);
        for (int slot = 0; slot < CP_COUNT; ++slot)
            FUZZ_CHECK(text_of(parsed.get_value_table()->values[slot]) == text_of(again.get_value_table()->values[slot]));
        FUZZ_CHECK(formatted(again) == first);
        c_encrypt_level level;
        parsed.get_encryption(&level);
    }
    check_list(text.c_str());
    return 0;
}
