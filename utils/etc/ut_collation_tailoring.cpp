// Collation options: sort-type names and the texts derived from the options.
#include "utils/etc/ut_collation_tailoring.h"

#include <strings.h>

#include <cstring>
#include <initializer_list>

#include "utils/etc/ut_memory.h"
#include "utils/ut_cs_options.h"

namespace {

// Indexed by sort type minus 1, so the order must follow the enum: UT_SORT_PINYIN is 4 and its
// name is at index 3. The names also go into the derived texts.
const char* const SORT_TYPE_NAMES[UT_SORT_TYPE_COUNT] = {
    "phonebook", "traditional", "standard", "pinyin", "stroke",
    "direct", "posix", "big5han", "gb2312han",
};

// Case-only parsing accepts just Respect and Ignore, so both case orders are shown as "Respect"
// there and the text can be parsed again in that mode. Unknown values read as "Ignore".
const char* case_display_name(int32_t value, bool case_only) {
    if (value == UT_CASE_UPPER_FIRST) return case_only ? "Respect" : "UpperFirst";
    if (value == UT_CASE_LOWER_FIRST) return case_only ? "Respect" : "LowerFirst";
    return "Ignore";
}

const char* accent_display_name(int32_t value) {
    if (value == UT_ACCENT_FRENCH) return "French";
    return value == UT_ACCENT_RESPECT ? "Respect" : "Ignore";
}

const char* punctuation_display_name(int32_t value) {
    if (value == UT_PUNCT_PRIMARY) return "Primary";
    return value == UT_PUNCT_QUATERNARY ? "Quaternary" : "Ignore";
}

// A new text made of the pieces (nulls skipped), or null when memory ran out.
char* concatenate(std::initializer_list<const char*> pieces) {
    // Starts at 1 for the terminator. Both loops must skip the same nulls, or the copy would not
    // match the size counted here.
    size_t total = 1;
    for (const char* piece : pieces)
        if (piece != nullptr) total += std::strlen(piece);
    char* text = static_cast<char*>(ut_malloc(total));
    if (text == nullptr) return nullptr;
    char* end = text;
    for (const char* piece : pieces) {
        if (piece == nullptr) continue;
        size_t n = std::strlen(piece);
        std::memcpy(end, piece, n);
        end += n;
    }
    *end = '\0';
    return text;
}

const char* or_empty(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

// Numbers outside 1..9, UT_SORT_NONE among them, give null, which derive_texts takes as no sort
// type.
const char* ut_sort_type_name(int32_t sort_type) {
    return sort_type >= 1 && sort_type <= UT_SORT_TYPE_COUNT ? SORT_TYPE_NAMES[sort_type - 1] : nullptr;
}

// The name must not be null, since strcasecmp reads it.
int32_t ut_sort_type_from_name(const char* name) {
    for (int32_t i = 0; i < UT_SORT_TYPE_COUNT; ++i)
        if (strcasecmp(name, SORT_TYPE_NAMES[i]) == 0) return i + 1;
    return UT_SORT_NONE;
}

CollationTailoring::~CollationTailoring() {
    ut_free(locale_text);
    free_texts();
}

// Setting the pointers to null keeps a later call, or the destructor, from freeing the same text
// twice when derive_texts stops early.
void CollationTailoring::free_texts() {
    ut_free(icu_locale_text_);
    ut_free(locale_option_text_);
    ut_free(option_text_);
    icu_locale_text_ = locale_option_text_ = option_text_ = nullptr;
}

// The pointer returned by these getters is good until the texts are next derived or the object is
// destroyed.
const char* CollationTailoring::icu_locale_text() const { return or_empty(icu_locale_text_); }
const char* CollationTailoring::locale_option_text() const { return or_empty(locale_option_text_); }
const char* CollationTailoring::option_text() const { return or_empty(option_text_); }

// The number is stored without a range check; one outside 1..9 leaves the sort type out of the
// texts.
int CollationTailoring::set_sort_type(int32_t value) {
    sort_type = value;
    return derive_texts();
}

// Must run after a change to the options, the flags or locale_text, since the texts are not
// updated by themselves. When memory runs out it returns 0, and the texts not yet built read as
// empty.
int CollationTailoring::derive_texts() {
    free_texts();
    bool has_locale = locale_text != nullptr && *locale_text != '\0';
    const char* sort_name = ut_sort_type_name(sort_type);
    if (has_locale || sort_name != nullptr) {
        // Null pieces drop out: "de" with sort type 1 gives "de@collation=phonebook", "de" alone
        // gives "de", and sort type 2 without a locale gives "@collation=traditional".
        icu_locale_text_ = concatenate({locale_text, sort_name ? "@collation=" : nullptr, sort_name});
        if (icu_locale_text_ == nullptr) return 0;
    }
    if (has_locale) {
        // Quoted where the option reader would skip or split at its bytes.
        char* value = cs_format_value(locale_text);
        if (value == nullptr) return 0;
        locale_option_text_ = concatenate({"Locale=", value});
        ut_free(value);
        if (locale_option_text_ == nullptr) return 0;
    }
    // Starts with the locale pair built above, so its quoting carries over: the locale a;b gives
    // "Locale='a;b';CaseSensitivity=...".
    option_text_ = concatenate({
        has_locale ? locale_option_text_ : nullptr, has_locale ? ";" : nullptr,
        "CaseSensitivity=", case_display_name(case_option, (flags & CASE_ONLY) != 0),
        ";AccentSensitivity=", accent_display_name(accent_option),
        ";PunctuationSensitivity=", punctuation_display_name(punctuation_option),
        sort_name ? ";SortType=" : nullptr, sort_name,
    });
    return option_text_ != nullptr;
}
