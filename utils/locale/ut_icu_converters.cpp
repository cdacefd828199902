// Converters through ICU on the shared loop of the UTF-16 hub, and the map
// builders that use ICU.
#include "utils/locale/ut_icu_converters.h"

namespace {

// The number of byte values from 0x80 to 0xFF. Index i in the maps below stands for byte 0x80 + i.
constexpr int HIGH_HALF = 128;

// A null locale gives a null binding, which open_converter refuses, so the callers need no test of
// their own.
ICUBinding* binding_of(UTLocale* locale) { return locale != nullptr ? locale->icu : nullptr; }

const char* icu_name(const UTCharsetInfo* charset) {
    if (charset == nullptr || charset->icu_name == nullptr) return nullptr;
    return UTLocale::charset_name(charset, UT_CHARSET_ICU);
}

// The converter of a row's ICU name with fall-back mappings on; null when
// ICU cannot open it. *err holds ICU's status.
UConverter* open_converter(ICUBinding* binding, const UTCharsetInfo* charset, UErrorCode* err) {
    *err = U_ZERO_ERROR;
    const char* name = icu_name(charset);
    // This error is set here, not by ICU. It covers a locale without a binding as well as a
    // charset row without an ICU name.
    if (binding == nullptr || name == nullptr) {
        *err = U_ILLEGAL_ARGUMENT_ERROR;
        return nullptr;
    }
    UConverter* converter = binding->ucnv_open_fn(name, err);
    if (converter == nullptr) return nullptr;
    // U_FAILURE lets warnings pass, since ICU numbers them below zero. A converter that came with
    // a real error is closed here, because the caller receives null and could not close it.
    if (U_FAILURE(*err)) {
        binding->ucnv_close_fn(converter);
        return nullptr;
    }
    binding->ucnv_setFallback_fn(converter, 1);
    return converter;
}

int answer_for(UErrorCode err) {
    // Warnings are negative and count as success. An error without a case of its own, such as the
    // U_MISSING_RESOURCE_ERROR of the fall-backs, ends as UT_CONV_ICU_FAILURE.
    if (err <= U_ZERO_ERROR) return UT_CONV_OK;
    switch (err) {
    case U_INVALID_CHAR_FOUND: return UT_CONV_UNMAPPABLE;
    case U_TRUNCATED_CHAR_FOUND: return UT_CONV_TRUNCATED;
    case U_ILLEGAL_CHAR_FOUND: return UT_CONV_INVALID;
    case U_BUFFER_OVERFLOW_ERROR: return UT_CONV_OUTPUT_FULL;
    default: return UT_CONV_ICU_FAILURE;
    }
}

// Records an unassigned, illegal or irregular input in the converter's
// status; true when the owner asked to stop there, ICU's error then stays.
bool stops_at(CharsetConverterBase* converter, UConverterCallbackReason reason) {
    if (reason == UCNV_UNASSIGNED) {
        converter->status |= UT_CONV_STATUS_SUBSTITUTED;
        if (converter->stop_on & UT_CONV_STATUS_SUBSTITUTED) return true;
    }
    converter->status |= UT_CONV_STATUS_INVALID;
    return (converter->stop_on & UT_CONV_STATUS_INVALID) != 0;
}

// ICU also invokes the callbacks for events such as reset and close. Those say nothing about the
// text and must not mark the converter's status.
bool is_input_problem(UConverterCallbackReason reason) {
    return reason == UCNV_UNASSIGNED || reason == UCNV_ILLEGAL || reason == UCNV_IRREGULAR;
}

}  // namespace

// ---- into UTF-16 ----

ToUTF16ICUCharsetConverter::ToUTF16ICUCharsetConverter(UTLocale* locale_,
                                                       const UTCharsetInfo* target_,
                                                       const UTCharsetInfo* source_)
    : ToUTF16CharsetConverterBase(locale_, target_, source_), converter(nullptr),
      binding(binding_of(locale_)), previous_callback(nullptr), previous_context(nullptr) {
    UErrorCode err;
    converter = open_converter(binding, source_, &err);
    // valid is left as the base set it, which is why convert() tests the converter pointer too.
    if (converter == nullptr) return;
    // The object's own address becomes the callback context, so it must stay at that address while
    // the converter is open. The handler ICU had before is kept for on_error to pass on to.
    binding->ucnv_setToUCallBack_fn(converter, on_error, this, &previous_callback,
                                    &previous_context, &err);
    // An exact comparison, so any other status closes the converter, even a warning that
    // open_converter let through.
    valid = err == U_ZERO_ERROR;
    if (!valid) close();
}

ToUTF16ICUCharsetConverter::~ToUTF16ICUCharsetConverter() { close(); }

void ToUTF16ICUCharsetConverter::reset() {
    ToUTF16CharsetConverterBase::reset();
    // The converter is null if opening failed, and reset() must still work then.
    if (converter != nullptr) binding->ucnv_resetToUnicode_fn(converter);
}

int ToUTF16ICUCharsetConverter::convert(PivotBuffer* pivot, char** dst, char* dst_end,
                                        const char** src, const char* src_end,
                                        int end_of_input) {
    // convert_chars calls ICU without testing the converter, so an unusable one has to be turned
    // away here.
    if (!valid || converter == nullptr) return UT_CONV_ICU_FAILURE;
    return ToUTF16CharsetConverterBase::convert(pivot, dst, dst_end, src, src_end, end_of_input);
}

int ToUTF16ICUCharsetConverter::may_substitute() const { return 1; }

// Clearing the pointer makes a second call harmless: after a failed constructor the destructor
// comes here again and must not close the converter twice.
void ToUTF16ICUCharsetConverter::close() {
    if (converter != nullptr) binding->ucnv_close_fn(converter);
    converter = nullptr;
    valid = 0;
}

// ICU advances local copies of both positions. They are written back even when the status is an
// error, so the caller learns how far the conversion got. end_of_input becomes ICU's flush flag,
// which makes an incomplete character at the end an error instead of state kept for the next call.
int ToUTF16ICUCharsetConverter::convert_chars(void** dst, void* dst_end, const void** src,
                                              const void* src_end, int end_of_input) {
    UErrorCode err = U_ZERO_ERROR;
    UChar* target = static_cast<UChar*>(*dst);
    const char* source = static_cast<const char*>(*src);
    binding->ucnv_toUnicode_fn(converter, &target, static_cast<const UChar*>(dst_end), &source,
                               static_cast<const char*>(src_end), nullptr, end_of_input != 0,
                               &err);
    *dst = target;
    *src = source;
    return answer_for(err);
}

void ToUTF16ICUCharsetConverter::on_error(const void* context, UConverterToUnicodeArgs* args,
                                          const char* code_units, int32_t length,
                                          UConverterCallbackReason reason, UErrorCode* err) {
    auto* self = static_cast<ToUTF16ICUCharsetConverter*>(const_cast<void*>(context));
    // Returning without touching err leaves ICU's error set and ends the ICU call. For an
    // unassigned character with UT_CONV_STATUS_SUBSTITUTED in stop_on, err stays
    // U_INVALID_CHAR_FOUND and convert_chars answers UT_CONV_UNMAPPABLE. Otherwise the earlier
    // handler decides what to write.
    if (is_input_problem(reason) && stops_at(self, reason)) return;
    if (self->previous_callback != nullptr)
        self->previous_callback(self->previous_context, args, code_units, length, reason, err);
}

// ---- out of UTF-16 ----

FromUTF16ICUCharsetConverter::FromUTF16ICUCharsetConverter(UTLocale* locale_,
                                                           const UTCharsetInfo* target_,
                                                           const UTCharsetInfo* source_)
    : FromUTF16CharsetConverterBase(locale_, target_, source_), converter(nullptr),
      binding(binding_of(locale_)), previous_callback(nullptr), previous_context(nullptr),
      stopped(false) {
    open();
}

FromUTF16ICUCharsetConverter::~FromUTF16ICUCharsetConverter() { close(); }

// Shared by the constructor and reset(). The caller must have closed any earlier converter,
// because the pointer is overwritten.
void FromUTF16ICUCharsetConverter::open() {
    UErrorCode err;
    stopped = false;
    // Opens the target charset, where the class for the other direction opens the source: ICU's
    // converter always stands for the side that is not UTF-16.
    converter = open_converter(binding, target, &err);
    if (converter == nullptr) return;
    binding->ucnv_setFromUCallBack_fn(converter, on_error, this, &previous_callback,
                                      &previous_context, &err);
    valid = err == U_ZERO_ERROR;
    if (!valid) close();
}

void FromUTF16ICUCharsetConverter::reset() {
    FromUTF16CharsetConverterBase::reset();
    if (converter == nullptr) return;
    // After a stop in the callback ICU keeps the substitution it chose for
    // the stopped character (its single-byte one, say) past its own reset,
    // and would give it to the next text's first substitution: start that
    // text on a converter of its own.
    if (stopped) {
        // If reopening fails, converter stays null, and later convert() calls answer
        // UT_CONV_ICU_FAILURE.
        close();
        open();
    } else {
        binding->ucnv_resetFromUnicode_fn(converter);
    }
}

int FromUTF16ICUCharsetConverter::convert(PivotBuffer* pivot, char** dst, char* dst_end,
                                          const char** src, const char* src_end,
                                          int end_of_input) {
    if (!valid || converter == nullptr) return UT_CONV_ICU_FAILURE;
    return FromUTF16CharsetConverterBase::convert(pivot, dst, dst_end, src, src_end,
                                                  end_of_input);
}

int FromUTF16ICUCharsetConverter::may_substitute() const { return 1; }

void FromUTF16ICUCharsetConverter::close() {
    if (converter != nullptr) binding->ucnv_close_fn(converter);
    converter = nullptr;
    valid = 0;
}

// The mirror of the other direction: the source now counts in UTF-16 units and the target in
// bytes, and both positions are again written back before the status is translated.
int FromUTF16ICUCharsetConverter::convert_chars(void** dst, void* dst_end, const void** src,
                                                const void* src_end, int end_of_input) {
    UErrorCode err = U_ZERO_ERROR;
    char* target = static_cast<char*>(*dst);
    const UChar* source = static_cast<const UChar*>(*src);
    binding->ucnv_fromUnicode_fn(converter, &target, static_cast<const char*>(dst_end), &source,
                                 static_cast<const UChar*>(src_end), nullptr, end_of_input != 0,
                                 &err);
    *dst = target;
    *src = source;
    return answer_for(err);
}

void FromUTF16ICUCharsetConverter::on_error(const void* context, UConverterFromUnicodeArgs* args,
                                            const UChar* code_units, int32_t length,
                                            UChar32 code_point, UConverterCallbackReason reason,
                                            UErrorCode* err) {
    auto* self = static_cast<FromUTF16ICUCharsetConverter*>(const_cast<void*>(context));
    if (is_input_problem(reason) && stops_at(self, reason)) {
        // Remembered for reset(), which then replaces the converter instead of resetting it.
        self->stopped = true;
        return;
    }
    if (self->previous_callback != nullptr)
        self->previous_callback(self->previous_context, args, code_units, length, code_point,
                                reason, err);
}

// ---- maps ----

namespace {

// Bytes 0x80-0xFF through the converter into 128 units; true when ICU took
// every byte and gave exactly one unit for each.
bool high_half_to_utf16(ICUBinding* binding, UConverter* converter, UChar* units) {
    char bytes[HIGH_HALF];
    // The cast is needed because char may be signed; i = 0 gives byte 0x80 and i = 127 gives 0xFF.
    for (int i = 0; i < HIGH_HALF; ++i) bytes[i] = static_cast<char>(0x80 + i);
    const char* source = bytes;
    UChar* target = units;
    UErrorCode err = U_ZERO_ERROR;
    binding->ucnv_toUnicode_fn(converter, &target, units + HIGH_HALF, &source, bytes + HIGH_HALF,
                               nullptr, 1, &err);
    // Both end positions are checked because success alone is not enough. In a charset where two
    // bytes can form one character, all 128 bytes may be used while target stops short of 128
    // units.
    return U_SUCCESS(err) && source == bytes + HIGH_HALF && target == units + HIGH_HALF;
}

// 128 units through the converter into 128 bytes.
bool utf16_to_high_half(ICUBinding* binding, UConverter* converter, const UChar* units,
                        uint8_t* destination) {
    const UChar* source = units;
    char* start = reinterpret_cast<char*>(destination);
    char* target = start;
    UErrorCode err = U_ZERO_ERROR;
    // The flush flag is 1 because the 128 units are the whole text. A target charset needing more
    // than 128 bytes runs out of room and fails.
    binding->ucnv_fromUnicode_fn(converter, &target, start + HIGH_HALF, &source,
                                 units + HIGH_HALF, nullptr, 1, &err);
    return U_SUCCESS(err) && source == units + HIGH_HALF && target == start + HIGH_HALF;
}

}  // namespace

// destination must hold 128 units. It is written directly, so after a 0 its contents may be partly
// changed. No callback is installed here, so ICU's default one applies and an unassigned byte
// yields a substitute rather than a failure.
int ut_icu_high_map(UTLocale* locale, uint16_t* destination, const UTCharsetInfo* charset) {
    ICUBinding* binding = binding_of(locale);
    if (destination == nullptr) return 0;
    UErrorCode err;
    UConverter* converter = open_converter(binding, charset, &err);
    if (converter == nullptr) return 0;
    bool ok = high_half_to_utf16(binding, converter, reinterpret_cast<UChar*>(destination));
    binding->ucnv_close_fn(converter);
    return ok ? 1 : 0;
}

// Goes from source byte to UTF-16 to target byte. From ISO-8859-1 to IBM-850, byte 0xE9 becomes
// U+00E9 and then 0x82, so destination[0x69] is 0x82.
int ut_icu_bytemap(UTLocale* locale, uint8_t* destination, const UTCharsetInfo* target,
                   const UTCharsetInfo* source) {
    ICUBinding* binding = binding_of(locale);
    if (destination == nullptr || icu_name(target) == nullptr) return 0;
    UErrorCode err;
    UConverter* from_source = open_converter(binding, source, &err);
    if (from_source == nullptr) return 0;
    UConverter* to_target = open_converter(binding, target, &err);
    if (to_target == nullptr) {
        binding->ucnv_close_fn(from_source);
        return 0;
    }
    UChar units[HIGH_HALF];
    // If the first step fails the second is skipped and destination keeps its old contents. Both
    // converters are closed either way.
    bool ok = high_half_to_utf16(binding, from_source, units) &&
              utf16_to_high_half(binding, to_target, units, destination);
    binding->ucnv_close_fn(from_source);
    binding->ucnv_close_fn(to_target);
    return ok ? 1 : 0;
}

// Serves single-byte charsets alone. The row's own table is preferred, and ICU is asked only when
// there is none, so rows with a table work without the library.
int UTLocale::copy_high_map(uint16_t* destination, const UTCharsetInfo* charset) {
    if (charset == nullptr || charset->max_bytes != 1 || destination == nullptr) return 0;
    if (charset->high_map == nullptr) return ut_icu_high_map(this, destination, charset);
    for (int i = 0; i < HIGH_HALF; ++i) destination[i] = charset->high_map[i];
    return 1;
}
