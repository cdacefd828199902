#ifndef UT_COLLATION_TAILORING_H
#define UT_COLLATION_TAILORING_H
// Options of a collation (case, accents, punctuation, sort type), parsed
// from an option text such as "Locale=de;CaseSensitivity=UpperFirst".
#include <cstdint>

// Option values.
enum : int32_t {
    UT_CASE_IGNORE = 'n',
    UT_CASE_UPPER_FIRST = 'A',  // also "respect"
    UT_CASE_LOWER_FIRST = 'a',
    UT_ACCENT_IGNORE = 'n',
    UT_ACCENT_RESPECT = 'y',
    UT_ACCENT_FRENCH = 'f',
    UT_PUNCT_PRIMARY = 'p',
    UT_PUNCT_IGNORE = 'i',
    UT_PUNCT_QUATERNARY = 'q',
};

// Sort types; 0 is none.
enum : int32_t {
    UT_SORT_NONE = 0,
    UT_SORT_PHONEBOOK = 1,
    UT_SORT_TRADITIONAL,
    UT_SORT_STANDARD,
    UT_SORT_PINYIN,
    UT_SORT_STROKE,
    UT_SORT_DIRECT,
    UT_SORT_POSIX,
    UT_SORT_BIG5HAN,
    UT_SORT_GB2312HAN,
    UT_SORT_TYPE_COUNT = UT_SORT_GB2312HAN,
};

// The name of a sort type (1..9), or null.
const char* ut_sort_type_name(int32_t sort_type);
// The number of a sort-type name (ignoring case), 0 when unknown.
int32_t ut_sort_type_from_name(const char* name);

class CollationTailoring {
public:
    // Flag bits.
    enum : uint8_t { PARSED = 1, VALID = 2, CASE_ONLY = 4 };

    CollationTailoring() = default;
    CollationTailoring(int32_t case_value, int32_t accent_value, int32_t punctuation_value)
        : case_option(case_value), accent_option(accent_value), punctuation_option(punctuation_value) {}
    // Accents are respected exactly when case is.
    explicit CollationTailoring(int32_t case_value)
        : case_option(case_value),
          accent_option(case_value == UT_CASE_IGNORE ? UT_ACCENT_IGNORE : UT_ACCENT_RESPECT) {}
    ~CollationTailoring();
    CollationTailoring(const CollationTailoring&) = delete;
    CollationTailoring& operator=(const CollationTailoring&) = delete;

    // Reads an option text into the options; 1 when it is valid. In
    // case-only mode only the case keyword with Respect or Ignore is
    // accepted. An invalid text answers 0 and keeps what it set so far.
    int parse(const char* text, int case_only);
    // The same, starting from the default options.
    int reset_and_parse(const char* text, int case_only);
    // Sets the sort type and derives the texts again; 1 unless memory ran out.
    int set_sort_type(int32_t sort_type);

    // Derived texts; empty when not set.
    const char* icu_locale_text() const;     // locale[@collation=sort type]
    const char* locale_option_text() const;  // Locale=locale
    const char* option_text() const;         // the options as keyword=value pairs

    int32_t case_option = UT_CASE_IGNORE;
    int32_t accent_option = UT_ACCENT_IGNORE;
    int32_t punctuation_option = UT_PUNCT_PRIMARY;
    int32_t sort_type = UT_SORT_NONE;
    uint8_t flags = 0;
    char* locale_text = nullptr;

private:
    int apply_pairs(char* const* values, int case_only);
    int derive_texts();
    void free_texts();

    char* icu_locale_text_ = nullptr;
    char* locale_option_text_ = nullptr;
    char* option_text_ = nullptr;
};

#endif
