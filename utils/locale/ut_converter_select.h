#ifndef UT_CONVERTER_SELECT_H
#define UT_CONVERTER_SELECT_H
// CharsetConverter: picks the converter for a (target, source) pair of
// character sets and holds it in place; the entry to conversion for the
// rest of the library.
#include <cstddef>
#include <cstdint>

#include "utils/locale/ut_converter_slot.h"
#include "utils/locale/ut_pivot_converter.h"

class UTOStream;
class UTBufferedOStream;

// What CharsetConverter::convert_to_stream asks to write a text.
class CharsetTextWriter {
public:
    virtual ~CharsetTextWriter();
    virtual void write_text(UTOStream* out, void* argument) = 0;
};

class CharsetConverter {
public:
    using Slot =
        UTConverterSlot<IdentityCharsetConverter, BytemapCharsetConverter,
                        SBCSToUTF16MapCharsetConverter, UTF8ToUTF16CharsetConverter,
                        CESU8ToUTF16CharsetConverter, UTF16ToUTF8CharsetConverter,
                        UTF16ToCESU8CharsetConverter, UTF16SwapEndianCharsetConverter,
                        ToUTF16ICUCharsetConverter, FromUTF16ICUCharsetConverter,
                        ToUTF16LastResortCharsetConverter, FromUTF16LastResortCharsetConverter,
                        PivotCharsetConverter>;
    static_assert(Slot::SIZE == sizeof(PivotCharsetConverter), "the pivot is the largest");

    CharsetConverter(UTLocale* locale, const UTCharsetInfo* target, const UTCharsetInfo* source);
    CharsetConverter(const CharsetConverter&) = delete;
    CharsetConverter& operator=(const CharsetConverter&) = delete;

    // (Re)builds the held converter; 1 when one made for the pair was found,
    // 0 when the holder fell back (a missing side: not valid; or a last
    // resort).
    int select(const UTCharsetInfo* target, const UTCharsetInfo* source);
    // Releases the held converter's resources; it is then not valid.
    void close();

    // Converts the whole input as one text; written = bytes produced.
    // UT_CONV_OUTPUT_FULL: dst was too small and the rest is lost.
    int convert(char* dst, size_t dst_size, size_t* written, const char* src, size_t src_len);
    // As convert, leaving room for a terminator of the target's width, which
    // follows the output; only whole code units of that width are produced
    // (an odd size for UTF-16 leaves its last byte unused). With dst_size
    // below that width nothing is written and the answer is
    // UT_CONV_OUTPUT_FULL.
    int convert_string(char* dst, size_t dst_size, size_t* written, const char* src,
                       size_t src_len);
    // convert_string of a text ended by a zero code unit of the source's
    // width.
    int convert_cstring(char* dst, size_t dst_size, size_t* written, const char* src);
    // Resets the held converter and has writer write a text through a
    // converting stream over inner; written = bytes the stream produced.
    // Answers the stream's worst converter answer (0 or 2-5).
    int convert_to_stream(UTOStream* inner, uint32_t* written, CharsetTextWriter* writer,
                          void* argument);

    // Code-unit width of the source, bytes per character at most of the
    // target; 1 for a missing side.
    unsigned source_width() const;
    unsigned target_max_bytes() const;
    int is_valid() const { return held_converter()->valid; }
    int is_identity() const { return held_converter()->is_identity(); }
    CharsetConverterBase* held() const { return held_converter(); }

    UTLocale* locale;

private:
    CharsetConverterBase* held_converter() const { return slot_.get(); }
    size_t terminator_width() const;

    Slot slot_;
};

#endif
