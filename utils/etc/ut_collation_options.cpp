// Collation option texts and collation specs of the form
// LABEL(options) or LABEL{options}.
#include "utils/etc/ut_collation_tailoring.h"

#include <strings.h>

#include <cstring>
#include <initializer_list>

#include "utils/etc/ut_memory.h"
#include "utils/locale/ut_locale.h"
#include "utils/ut_connstr.h"

namespace {

// Rows of the option table, in slot order.
enum { SLOT_LOCALE, SLOT_CASE, SLOT_ACCENT, SLOT_PUNCTUATION, SLOT_SORT_TYPE, SLOT_COUNT };

// Each alias list ends with a null pointer.
const char* const CASE_ALIASES[] = {"CaseSensitive", nullptr};
const char* const ACCENT_ALIASES[] = {"AccentSensitive", nullptr};
const char* const PUNCTUATION_ALIASES[] = {"PunctuationSensitive", nullptr};

// The rows must stay in the order of the SLOT_ constants, because apply_pairs reads the parsed
// values by those indexes. A new option needs a constant and a row at the same position; the row
// of nulls stays last.
const a_cs_option OPTION_TABLE[SLOT_COUNT + 1] = {
    {"Locale", nullptr, nullptr, nullptr, 0},
    {"CaseSensitivity", "Case", CASE_ALIASES, nullptr, 0},
    {"AccentSensitivity", "Accent", ACCENT_ALIASES, nullptr, 0},
    {"PunctuationSensitivity", "Punct", PUNCTUATION_ALIASES, nullptr, 0},
    {"SortType", nullptr, nullptr, nullptr, 0},
    {nullptr, nullptr, nullptr, nullptr, 0},
};

// Letter case is ignored, so "YES" matches "yes"; the whole value must match, not just its start.
bool is_one_of(const char* value, std::initializer_list<const char*> words) {
    for (const char* word : words)
        if (strcasecmp(value, word) == 0) return true;
    return false;
}

// Shared by the case and accent options. Punctuation does not use it, so "yes" there gives
// UT_PUNCT_IGNORE.
bool is_respect_word(const char* value) {
    return is_one_of(value, {"respect", "yes", "on", "1", "true"});
}

// The ignore words ("ignore", "no", "off", "0", "false") give what any
// unknown value gives, so only the other words are looked for.
int32_t case_from_text(const char* value) {
    // "Aa" and "aA" differ only in letter case, so these two tests must be exact. "aa" matches
    // neither and ends as UT_CASE_IGNORE.
    if (std::strcmp(value, "Aa") == 0) return UT_CASE_UPPER_FIRST;
    if (std::strcmp(value, "aA") == 0) return UT_CASE_LOWER_FIRST;
    // Plain respect words have no value of their own: "respect" and "UpperFirst" give the same
    // option.
    if (is_one_of(value, {"CapsFirst", "UpperFirst"}) || is_respect_word(value)) return UT_CASE_UPPER_FIRST;
    if (strcasecmp(value, "LowerFirst") == 0) return UT_CASE_LOWER_FIRST;
    return UT_CASE_IGNORE;
}

// "f" and "F" both mean French. Unknown words give UT_ACCENT_IGNORE and are not reported as
// errors.
int32_t accent_from_text(const char* value) {
    if (is_one_of(value, {"French", "f"})) return UT_ACCENT_FRENCH;
    return is_respect_word(value) ? UT_ACCENT_RESPECT : UT_ACCENT_IGNORE;
}

int32_t punctuation_from_text(const char* value) {
    if (strcasecmp(value, "Primary") == 0) return UT_PUNCT_PRIMARY;
    if (strcasecmp(value, "Quaternary") == 0) return UT_PUNCT_QUATERNARY;
    return UT_PUNCT_IGNORE;
}

}  // namespace

// Puts every option back to its default before parsing, whereas parse alone changes only the
// options named in the text. A null or empty text therefore leaves the defaults.
int CollationTailoring::reset_and_parse(const char* text, int case_only) {
    case_option = UT_CASE_IGNORE;
    accent_option = UT_ACCENT_IGNORE;
    punctuation_option = UT_PUNCT_PRIMARY;
    sort_type = UT_SORT_NONE;
    // parse only adds bits, so an earlier VALID or CASE_ONLY has to be cleared here.
    flags = 0;
    ut_free(locale_text);
    // Cleared at once, because parse may fail before it stores a new locale and apply_pairs frees
    // whatever pointer is found here.
    locale_text = nullptr;
    free_texts();
    return parse(text, case_only);
}

// Works on top of the current options. VALID is set only at the very end, so callers clear it
// beforehand if an old one must not survive a failure.
int CollationTailoring::parse(const char* text, int case_only) {
    flags = static_cast<uint8_t>(flags | PARSED | (case_only ? CASE_ONLY : 0));
    int valid = 1;
    if (text != nullptr && *text != '\0') {
        a_cs_value_table values;
        if (!values.init(SLOT_COUNT)) return 0;
        int error = cs_parse_keywords(text, &values, OPTION_TABLE, 0, 0, 0, nullptr);
        // What was read before an error still counts.
        valid = apply_pairs(values.values, case_only) && error == 0;
        // apply_pairs has copied the locale text by now, so nothing kept points into values.
        values.release();
    }
    // The texts follow the options, valid or not.
    if (!derive_texts()) return 0;
    if (!valid) return 0;
    flags |= VALID;
    return 1;
}

// Takes the values read from an option text; 0 when one breaks a rule.
int CollationTailoring::apply_pairs(char* const* values, int case_only) {
    int valid = 1;
    if (case_only) {
        // Another option makes the text invalid, but the case value below is still applied.
        for (int slot = 0; slot < SLOT_COUNT; ++slot)
            if (slot != SLOT_CASE && values[slot] != nullptr) valid = 0;
        const char* value = values[SLOT_CASE];
        if (value != nullptr) {
            // Only these two words count here, unlike in case_from_text; any other word leaves
            // case_option unchanged and makes the text invalid.
            if (strcasecmp(value, "Respect") == 0) case_option = UT_CASE_UPPER_FIRST;
            else if (strcasecmp(value, "Ignore") == 0) case_option = UT_CASE_IGNORE;
            else valid = 0;
        }
        return valid;
    }
    if (values[SLOT_LOCALE] != nullptr) {
        // The copy is made before the old text is freed, so running out of memory keeps the old
        // locale. The options below are then not applied.
        char* copy = ut_strdup(values[SLOT_LOCALE]);
        if (copy == nullptr) return 0;
        ut_free(locale_text);
        locale_text = copy;
    }
    if (values[SLOT_CASE] != nullptr) case_option = case_from_text(values[SLOT_CASE]);
    if (values[SLOT_ACCENT] != nullptr) accent_option = accent_from_text(values[SLOT_ACCENT]);
    // Stored even when the check below refuses it. After a reset, Quaternary alone is refused
    // because case and accents start as ignored.
    if (values[SLOT_PUNCTUATION] != nullptr) punctuation_option = punctuation_from_text(values[SLOT_PUNCTUATION]);
    if (values[SLOT_SORT_TYPE] != nullptr) sort_type = ut_sort_type_from_name(values[SLOT_SORT_TYPE]);
    // Quaternary needs both case and accents; checked on the final values.
    if (punctuation_option == UT_PUNCT_QUATERNARY &&
        (case_option == UT_CASE_IGNORE || accent_option == UT_ACCENT_IGNORE))
        valid = 0;
    return valid;
}

// ---- collation specs ----

int UTLocale::parse_collation_options(const char* options, CollationTailoring* tailoring, int legacy) {
    // Cleared before any early return. Null options succeed with VALID still off, since nothing
    // was parsed.
    tailoring->flags = static_cast<uint8_t>(tailoring->flags & ~CollationTailoring::VALID);
    if (options == nullptr) return 1;
    char closing = options[0] == '(' ? ')' : options[0] == '{' ? '}' : '\0';
    if (closing == '\0') return 0;
    size_t length = std::strlen(options);
    while (length > 1 && options[length - 1] == ' ') --length;
    // For "(abc) " the length drops from 6 to 5 and the inner text is the 3 bytes "abc". A lone
    // bracket is too short, while "()" gives an empty text, which parse accepts.
    if (length < 2 || options[length - 1] != closing) return 0;
    char* inner = ut_strndup(options + 1, length - 2);
    if (inner == nullptr) return 0;
    // A legacy row restricts the text to the case option.
    int valid = tailoring->parse(inner, legacy);
    ut_free(inner);
    return valid;
}

// *found separates the two failures: it stays 0 for a bad spec or unknown label, and is 1 with a
// null result when only the options were refused.
const UTCollationInfo* UTLocale::parse_collation_spec(const char* spec, CollationTailoring* tailoring,
                                                      int* found) {
    *found = 0;
    char label[33];
    const char* options = nullptr;
    if (spec == nullptr || !split_collation_spec(spec, label, sizeof label, &options)) return nullptr;
    const UTCollationInfo* row = find_collation_by_label(label);
    if (row == nullptr) return nullptr;
    *found = 1;
    return parse_collation_options(options, tailoring, row->type == 'L') ? row : nullptr;
}
