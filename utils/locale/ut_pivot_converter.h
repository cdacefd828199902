#ifndef UT_PIVOT_CONVERTER_H
#define UT_PIVOT_CONVERTER_H
// Conversion of any pair through UTF-16: a converter into UTF-16 chained
// with one out of it, through the caller's PivotBuffer.
#include "utils/locale/ut_charset_converter.h"
#include "utils/locale/ut_converter_slot.h"
#include "utils/locale/ut_icu_converters.h"
#include "utils/locale/ut_sbcs_converters.h"
#include "utils/locale/ut_unicode_converters.h"

using UTToUTF16Slot =
    UTConverterSlot<SBCSToUTF16MapCharsetConverter, UTF8ToUTF16CharsetConverter,
                    CESU8ToUTF16CharsetConverter, UTF16SwapEndianCharsetConverter,
                    ToUTF16ICUCharsetConverter, ToUTF16LastResortCharsetConverter>;
using UTFromUTF16Slot =
    UTConverterSlot<UTF16ToUTF8CharsetConverter, UTF16ToCESU8CharsetConverter,
                    UTF16SwapEndianCharsetConverter, FromUTF16ICUCharsetConverter,
                    FromUTF16LastResortCharsetConverter>;

// Builds in slot the first valid converter from source into the locale's
// UTF-16: map, UTF-8, CESU-8, swap, ICU, then (when allowed) the last
// resort. Null when none is valid.
template <typename Slot>
CharsetConverterBase* ut_build_to_utf16(Slot& slot, UTLocale* locale, const UTCharsetInfo* source,
                                        bool last_resort_allowed) {
    CharsetConverterBase* converter =
        slot.template build_first_valid<SBCSToUTF16MapCharsetConverter, UTF8ToUTF16CharsetConverter,
                                        CESU8ToUTF16CharsetConverter,
                                        UTF16SwapEndianCharsetConverter,
                                        ToUTF16ICUCharsetConverter>(locale, locale->utf16le, source);
    if (converter == nullptr && last_resort_allowed)
        converter = slot.template build<ToUTF16LastResortCharsetConverter>(locale, locale->utf16le,
                                                                           source);
    return converter;
}

// The same out of the locale's UTF-16 into target: UTF-8, CESU-8, swap,
// ICU, then (when allowed) the last resort.
template <typename Slot>
CharsetConverterBase* ut_build_from_utf16(Slot& slot, UTLocale* locale, const UTCharsetInfo* target,
                                          bool last_resort_allowed) {
    CharsetConverterBase* converter =
        slot.template build_first_valid<UTF16ToUTF8CharsetConverter, UTF16ToCESU8CharsetConverter,
                                        UTF16SwapEndianCharsetConverter,
                                        FromUTF16ICUCharsetConverter>(locale, target,
                                                                      locale->utf16le);
    if (converter == nullptr && last_resort_allowed)
        converter = slot.template build<FromUTF16LastResortCharsetConverter>(locale, target,
                                                                             locale->utf16le);
    return converter;
}

class PivotCharsetConverter : public CharsetConverterBase {
public:
    // Valid when neither side is UTF-16LE and both halves can be built.
    PivotCharsetConverter(UTLocale* locale, const UTCharsetInfo* target,
                          const UTCharsetInfo* source, int last_resort_allowed);
    void reset() override;
    // Needs the caller's pivot buffer; without one, or once closed, it
    // answers UT_CONV_ICU_FAILURE.
    int convert(PivotBuffer* pivot, char** dst, char* dst_end, const char** src,
                const char* src_end, int end_of_input) override;
    int may_substitute() const override;
    void close() override;

    // The halves; null when not built.
    CharsetConverterBase* first() const { return first_.get(); }
    CharsetConverterBase* second() const { return second_.get(); }

private:
    // After a stop of the first half: what it converted before the stop, in
    // the pivot buffer and still inside it, goes out first (output full
    // while the output is), and a stop of the second half in that text is
    // the one answered.
    int deliver_before_first_stop(PivotBuffer* pivot, char** dst, char* dst_end);

    UTToUTF16Slot first_;
    UTFromUTF16Slot second_;
    // The first half stopped: the pivot holds text from before the stop.
    bool first_stopped_ = false;
    // The first half's stop, not yet answered (UT_CONV_OK when none).
    int first_stop_ = UT_CONV_OK;
};

#endif
