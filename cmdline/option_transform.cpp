/*
 * Compares argument texts with aliases and converts them to typed values. convertValue picks a
 * helper by type code, and a text the helper refuses comes back as an error value with key and
 * text, so a bad argument travels like any other result.
 */
#include "cmdline/option_transform.h"

#include <strings.h>

#include <climits>
#include <cstdint>
#include <cstdlib>

namespace {

OptionValue conversion_error(const std::string& key, const std::string& text) {
    return OptionValue(new OptionError(OPTION_ERROR_CONVERSION, key, text));
}

OptionValue to_integer(const std::string& key, const std::string& text) {
    char* end = nullptr;
    long number = std::strtol(text.c_str(), &end, 10);
    // The whole text must be used up: "12x" stops at x and gives an error, not 12.
    if (*end != '\0') return conversion_error(key, text);
    // strtol itself stops at the limits of long, so a number too large even for long still ends at
    // the right bound here.
    if (number > INT32_MAX) return OptionValue(int32_t(INT32_MAX));
    if (number < INT32_MIN) return OptionValue(int32_t(INT32_MIN));
    return OptionValue(int32_t(number));
}

// Compares whole words, so "ye" does not match "yes"; words must end with a null pointer.
bool is_any_word(const char* text, const char* const* words) {
    for (; *words; ++words) {
        if (strcasecmp(text, *words) == 0) return true;
    }
    return false;
}

OptionValue to_boolean(const std::string& key, const std::string& text) {
    static const char* const true_words[] = {"t", "true", "y", "yes", nullptr};
    static const char* const false_words[] = {"f", "false", "n", "no", nullptr};
    if (text == "1" || is_any_word(text.c_str(), true_words)) return OptionValue(true);
    if (text == "0" || is_any_word(text.c_str(), false_words)) return OptionValue(false);
    return conversion_error(key, text);
}

OptionValue to_real(const std::string& key, const std::string& text) {
    char* end = nullptr;
    double number = std::strtod(text.c_str(), &end);
    if (*end != '\0') return conversion_error(key, text);
    return OptionValue(number);
}

}  // namespace

OptionTransform::OptionTransform() {}

OptionTransform::~OptionTransform() {}

bool OptionTransform::matchName(const std::string& a, const std::string& b) {
    return a == b || strcasecmp(a.c_str(), b.c_str()) == 0;
}

std::string OptionTransform::convertText(const std::string& text) { return text; }

OptionValue OptionTransform::convertValue(const std::string& key, const std::string& text,
                                          int valueType) {
    switch (valueType) {
    case OPTION_TYPE_INT:
    case OPTION_TYPE_INTEGER:
        return to_integer(key, text);
    case OPTION_TYPE_BOOL:
        return to_boolean(key, text);
    case OPTION_TYPE_REAL:
        return to_real(key, text);
    // Covers OPTION_TYPE_TEXT and unknown codes such as 4.
    default:
        return OptionValue(text);
    }
}
