#ifndef UT_ICU_CONVERTERS_H
#define UT_ICU_CONVERTERS_H
// Converters into and out of UTF-16 through ICU, for every character set
// the library has no converter of its own for, and the map builders that
// derive single-byte maps through ICU.
#include <cstdint>

#include "utils/etc/ut_export.h"
#include "utils/locale/ut_charset_converter.h"
#include "utils/locale/ut_icu_binding.h"

// Source through the ICU converter of its ICU name into UTF-16LE. Valid only
// when ICU opened the converter without even a warning.
class ToUTF16ICUCharsetConverter : public ToUTF16CharsetConverterBase {
public:
    ToUTF16ICUCharsetConverter(UTLocale* locale, const UTCharsetInfo* target,
                               const UTCharsetInfo* source);
    ~ToUTF16ICUCharsetConverter() override;
    void reset() override;
    // An invalid converter answers UT_CONV_ICU_FAILURE and consumes nothing.
    int convert(PivotBuffer* pivot, char** dst, char* dst_end, const char** src,
                const char* src_end, int end_of_input) override;
    int may_substitute() const override;
    void close() override;
    int convert_chars(void** dst, void* dst_end, const void** src, const void* src_end,
                      int end_of_input) override;

    // ICU's callback; the context is the converter.
    UT_EXPORT static void on_error(const void* context, UConverterToUnicodeArgs* args,
                                   const char* code_units, int32_t length,
                                   UConverterCallbackReason reason, UErrorCode* err);

    UConverter* converter;  // null when none
    ICUBinding* binding;
    UConverterToUCallback previous_callback;
    const void* previous_context;
};

// UTF-16LE through the ICU converter of the target's ICU name.
class FromUTF16ICUCharsetConverter : public FromUTF16CharsetConverterBase {
public:
    FromUTF16ICUCharsetConverter(UTLocale* locale, const UTCharsetInfo* target,
                                 const UTCharsetInfo* source);
    ~FromUTF16ICUCharsetConverter() override;
    void reset() override;
    int convert(PivotBuffer* pivot, char** dst, char* dst_end, const char** src,
                const char* src_end, int end_of_input) override;
    int may_substitute() const override;
    void close() override;
    int convert_chars(void** dst, void* dst_end, const void** src, const void* src_end,
                      int end_of_input) override;

    UT_EXPORT static void on_error(const void* context, UConverterFromUnicodeArgs* args,
                                   const UChar* code_units, int32_t length, UChar32 code_point,
                                   UConverterCallbackReason reason, UErrorCode* err);

    UConverter* converter;
    ICUBinding* binding;
    UConverterFromUCallback previous_callback;
    const void* previous_context;

private:
    // Opens the target's ICU converter with this object's callback.
    void open();

    bool stopped;  // the callback stopped the conversion since the converter was opened
};

// Bytes 0x80-0xFF of a character set as 128 UTF-16 values, built through
// ICU; 1 on success, 0 otherwise.
int ut_icu_high_map(UTLocale* locale, uint16_t* destination, const UTCharsetInfo* charset);
// Bytes 0x80-0xFF of source as 128 bytes of target, through UTF-16 and ICU;
// characters target lacks become its substitution byte. 1 on success.
int ut_icu_bytemap(UTLocale* locale, uint8_t* destination, const UTCharsetInfo* target,
                   const UTCharsetInfo* source);

#endif
