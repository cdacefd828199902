/*
 * Runs option texts through a character-set converter and passes the result to OptionTransform. An
 * identity converter skips that step; otherwise convert() works in a temporary buffer. The two
 * public methods part on failure: convertText can only return a string, so it falls back to the
 * raw text, while convertValue returns an error value.
 */
#include "cmdline/option_charset.h"

#include <cstring>

#include "utils/etc/ut_memory.h"
#include "utils/locale/ut_converter_select.h"
#include "utils/locale/ut_message_catalog.h"

namespace {

enum : size_t { MESSAGE_SIZE = 256 };

}  // namespace

OptionCharsetConverter::OptionCharsetConverter(UTMessageCatalog* catalog,
                                               CharsetConverter* converter)
    : catalog(catalog), converter(converter) {}

int OptionCharsetConverter::convert(const std::string& text, std::string& converted) {
    const size_t length = std::strlen(text.c_str());
    // The division rounds up so that an incomplete last unit has room: 5 bytes at width 2 give 3
    // units, plus 1 for the terminator.
    const size_t width = converter->source_width();
    // Room for every code unit at the target's widest, and its terminator.
    const size_t size = ((length + width - 1) / width + 1) * converter->target_max_bytes();
    char* buffer = static_cast<char*>(ut_malloc_or_die(size));
    size_t written = 0;
    int result = converter->convert_cstring(buffer, size, &written, text.c_str());
    // The length is passed because converted text may hold zero bytes, as UTF-16 does. On failure
    // converted stays untouched.
    if (result == UT_CONV_OK) converted.assign(buffer, written);
    ut_free(buffer);
    return result;
}

std::string OptionCharsetConverter::convertText(const std::string& text) {
    if (converter->is_identity()) return OptionTransform::convertText(text);
    std::string converted;
    if (convert(text, converted) != UT_CONV_OK) return OptionTransform::convertText(text);
    return OptionTransform::convertText(converted);
}

OptionValue OptionCharsetConverter::convertValue(const std::string& key, const std::string& text,
                                                 int valueType) {
    if (converter->is_identity()) return OptionTransform::convertValue(key, text, valueType);
    std::string converted;
    int result = convert(text, converted);
    if (result == UT_CONV_OK) return OptionTransform::convertValue(key, converted, valueType);
    char message[MESSAGE_SIZE];
    // Keeps the buffer a valid empty string if no message gets written.
    message[0] = '\0';
    catalog->format_conversion_error(result, message, sizeof message);
    return OptionValue(new OptionError(OPTION_ERROR_CHARSET, std::string(), message));
}
