#ifndef UT_CHARSET_CONVERTER_H
#define UT_CHARSET_CONVERTER_H
// Restartable converters between character sets. UTF-16 in the platform's
// byte order (the UTF-16LE row) is the hub: converters lead into it or out
// of it, and a pivot chains one of each.
#include <cstddef>
#include <cstdint>

#include "utils/locale/ut_locale.h"

// Answers of convert.
enum : int {
    UT_CONV_OK = 0,           // input consumed (an incomplete character may be held)
    UT_CONV_OUTPUT_FULL = 1,  // output full, or output still pending inside
    UT_CONV_INVALID = 2,      // stopped at invalid input (stop-on bit 1)
    UT_CONV_UNMAPPABLE = 3,   // stopped at an unrepresentable character (stop-on bit 2)
    UT_CONV_TRUNCATED = 4,    // input ended inside a character (stop-on bit 4)
    UT_CONV_ICU_FAILURE = 5,
};

// Status and stop-on bits.
enum : uint8_t {
    UT_CONV_STATUS_INVALID = 1,
    UT_CONV_STATUS_SUBSTITUTED = 2,
    UT_CONV_STATUS_TRUNCATED = 4,
};

// Scratch memory of the pivot converter, supplied by the conversion's owner.
struct PivotBuffer {
    uint8_t data[1024];
    uint8_t* end;  // end of the bytes held; data when empty
};

class CharsetConverterBase {
public:
    CharsetConverterBase(UTLocale* locale, const UTCharsetInfo* target,
                         const UTCharsetInfo* source);
    virtual ~CharsetConverterBase();
    CharsetConverterBase(const CharsetConverterBase&) = delete;
    CharsetConverterBase& operator=(const CharsetConverterBase&) = delete;

    // Forgets all pending state and clears status: a new text starts.
    virtual void reset() = 0;
    // Converts from [*src, src_end) into [*dst, dst_end), advancing both
    // pointers past what was consumed and produced, whatever the answer.
    virtual int convert(PivotBuffer* pivot, char** dst, char* dst_end, const char** src,
                        const char* src_end, int end_of_input) = 0;
    // 1 when some input may have no output (substituted or stopped at).
    virtual int may_substitute() const = 0;
    // 1 only for the identity converter.
    virtual int is_identity() const;
    // Releases what the converter holds and clears valid.
    virtual void close();

    UTLocale* locale;
    const UTCharsetInfo* source;
    const UTCharsetInfo* target;
    int valid;
    uint8_t status;
    uint8_t stop_on;  // set by the owner
};

class IdentityCharsetConverter : public CharsetConverterBase {
public:
    IdentityCharsetConverter(UTLocale* locale, const UTCharsetInfo* target,
                             const UTCharsetInfo* source);
    void reset() override;
    int convert(PivotBuffer* pivot, char** dst, char* dst_end, const char** src,
                const char* src_end, int end_of_input) override;
    int may_substitute() const override;
    int is_identity() const override;
};

// The loop shared by the converters into and out of UTF-16: it carries
// incomplete characters and output that did not fit between calls, and
// hands convert_chars aligned windows of whole units.
class UTF16HubConverterBase : public CharsetConverterBase {
public:
    void reset() override;
    int convert(PivotBuffer* pivot, char** dst, char* dst_end, const char** src,
                const char* src_end, int end_of_input) override;
    // Converts whole characters only, stopping before one that is
    // incomplete or does not fit.
    virtual int convert_chars(void** dst, void* dst_end, const void** src, const void* src_end,
                              int end_of_input) = 0;

    uint32_t carry_count;
    uint32_t pending_count;
    uint8_t carry[16];
    uint8_t pending[16];

protected:
    enum class Direction { ToUTF16, FromUTF16 };
    UTF16HubConverterBase(UTLocale* locale, const UTCharsetInfo* target,
                          const UTCharsetInfo* source, Direction direction);

private:
    void deliver_pending(char*& dst, char* dst_end);
    // What stands for an incomplete last character; returns its length.
    size_t incomplete_substitute(uint8_t* out) const;
    Direction direction_;
    // convert_chars last answered output full: it may hold output of its
    // own (ICU does), which a call without input still asks for.
    bool chars_full_ = false;
};

class ToUTF16CharsetConverterBase : public UTF16HubConverterBase {
protected:
    ToUTF16CharsetConverterBase(UTLocale* locale, const UTCharsetInfo* target,
                                const UTCharsetInfo* source);
};

class FromUTF16CharsetConverterBase : public UTF16HubConverterBase {
protected:
    FromUTF16CharsetConverterBase(UTLocale* locale, const UTCharsetInfo* target,
                                  const UTCharsetInfo* source);
};

#endif
