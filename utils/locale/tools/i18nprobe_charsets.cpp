// i18nprobe commands of the locale tables, the character table and the ICU
// binding: charset, env, chars, icu.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "utils/locale/tools/i18nprobe.h"
#include "utils/locale/ls_char_functions.h"
#include "utils/locale/ut_icu_binding.h"
#include "utils/locale/ut_locale.h"

namespace {

// Prints what the locale code finds out about its surroundings: a character-set row, the
// environment's charsets and language, the lead bytes of the character table and the state of the
// ICU binding. probe_charset_command picks the command by name, and the env and icu commands read
// the one static locale declared here. Failed lookups exit with 1, wrong arguments with the usage
// code.
UTLocale probe_locale;

bool parse_number(const char* text, unsigned long long* value) {
    if (text == nullptr || *text == '\0') return false;
    errno = 0;
    char* end = nullptr;
    bool negative = text[0] == '-';
    // Base 0 takes the C prefixes, so "0x10" is 16 and "010" is 8. The sign is stripped first and
    // applied afterwards by wrap-around: "-1" becomes a value with all 64 bits set.
    unsigned long long v = std::strtoull(negative ? text + 1 : text, &end, 0);
    if (errno != 0 || *end != '\0') return false;
    *value = negative ? static_cast<unsigned long long>(-static_cast<long long>(v)) : v;
    return true;
}

int command_charset(const std::vector<std::string>& names) {
    if (names.empty() || names.size() > 2) return probe_usage();
    unsigned long long mask = 0xFFFFFFFFu;
    if (names.size() == 2 && !parse_number(names[1].c_str(), &mask)) return probe_usage();
    // The mask is cut to its low 32 bits, so "-1" means the same as the default.
    const UTCharsetInfo* row = UTLocale::find_charset(names[0].c_str(), static_cast<uint32_t>(mask));
    if (row == nullptr) {
        std::printf("none\n");
        return 1;
    }
    std::printf("row=%d id=%u canonical=%s\n", static_cast<int>(row - UTLocale::_charset_info),
                row->id, row->canonical->name);
    return 0;
}

int command_env() {
    std::printf("os=%s plain=%s lang=%s\n", probe_locale.os_charset->canonical->name,
                probe_locale.plain_charset->canonical->name, probe_locale.language->code);
    return 0;
}

int command_icu() {
    const ICUBinding* binding = probe_locale.icu;
    std::printf("library=%s available=%d missing=%d\n",
                binding->path[0] != '\0' ? binding->path : "none", probe_locale.icu_available(),
                probe_locale.icu_symbols_missing());
    return 0;
}

int command_chars() {
    const LSCharTable* table = LSInitCharFunctions(&LSCharFunctions);
    std::string leads;
    for (int b = 0; b < 256; ++b) {
        if (ls_char_length(table, static_cast<uint8_t>(b)) != 2) continue;
        // Joins neighbouring two-byte leads into one range: if 81 to 9F all have length 2, the
        // text is "81-9F", and a lone 8E gives "8E-8E".
        int last = b;
        while (last < 255 && ls_char_length(table, static_cast<uint8_t>(last + 1)) == 2) ++last;
        char range[16];
        std::snprintf(range, sizeof range, "%s%02X-%02X", leads.empty() ? "" : ",", b, last);
        leads += range;
        // Resumes after the range, otherwise its remaining bytes would be reported again as
        // shorter ranges.
        b = last;
    }
    std::printf("charset=%s multibyte=%d leads=%s\n",
                UTLocale::charset_from_environment(1)->canonical->name, table->multibyte,
                leads.empty() ? "none" : leads.c_str());
    return 0;
}

}  // namespace

int probe_charset_command(int argc, char** argv) {
    std::string command = argv[1];
    std::vector<std::string> names(argv + 2, argv + argc);
    if (command == "charset") return command_charset(names);
    if (command == "env" && names.empty()) return command_env();
    if (command == "chars" && names.empty()) return command_chars();
    if (command == "icu" && names.empty()) return command_icu();
    // A known command with surplus arguments is a usage error, not a command for the next group.
    if (command == "charset" || command == "env" || command == "chars" || command == "icu")
        return probe_usage();
    return kProbeNotMine;
}
