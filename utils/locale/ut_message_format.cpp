// Placeholder formatting shared by the message catalog and plain templates.
#include "utils/locale/ut_message_format.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "utils/etc/ut_memory.h"
#include "utils/locale/ut_converter_select.h"

// No code is the start of another, as each closes with '!', so the scan may take the first match
// and the order of rows is free. The row with a null code ends the scan and must stay last.
const UTParamType paramTypeTable[12] = {
    {UT_PARAM_STRING, "!s!"},   {UT_PARAM_INT, "!d!"},     {UT_PARAM_CHAR, "!c!"},
    {UT_PARAM_UNSIGNED, "!u!"}, {UT_PARAM_LONG, "!ld!"},   {UT_PARAM_ULONG, "!lu!"},
    {UT_PARAM_INT64, "!lld!"},  {UT_PARAM_UINT64, "!llu!"}, {UT_PARAM_HEX4, "!4x!"},
    {UT_PARAM_HEX8, "!8x!"},    {UT_PARAM_RAW_TEXT, "!at!"}, {UT_PARAM_NONE, nullptr},
};

namespace {

// One digit follows '%', so "%12" is %1 and a plain 2. The slot and value arrays have one element
// more and leave index 0 unused.
constexpr int MAX_PLACEHOLDER = 9;
constexpr size_t MAX_STRINGS = 10;
constexpr size_t WIDE_RESERVE = 16;
const char UNKNOWN_TEXT[] = "???";

// Both fetch_values and write_value ask this, so a type is fetched and written through the same
// member of Value. A new text type has to be added here.
bool is_text_type(int type) {
    return type == UT_PARAM_TEXT || type == UT_PARAM_STRING || type == UT_PARAM_RAW_TEXT;
}

// The last occurrence of each placeholder number.
template <class CharT>
struct Placeholder {
    const CharT* position = nullptr;
    int type = UT_PARAM_NONE;
    size_t length = 0;  // '%', digit and type code
};

// Answers the length of code if the text at this place starts with it, else 0. A terminator in the
// text counts as a mismatch, so nothing behind it is read.
template <class CharT>
size_t match_code(const CharT* at, const char* code) {
    size_t i = 0;
    for (; code[i] != '\0'; ++i)
        if (at[i] != static_cast<CharT>(code[i])) return 0;
    return i;
}

// Records each placeholder's last occurrence; answers the highest number.
template <class CharT>
int scan_placeholders(const CharT* format, Placeholder<CharT> slots[MAX_PLACEHOLDER + 1]) {
    int count = 0;
    for (const CharT* p = format; *p != 0; ++p) {
        if (*p != '%') continue;
        // Steps over both signs, so that in "%%1" the second '%' is not taken for the start of %1.
        if (p[1] == '%') {
            ++p;
            continue;
        }
        if (p[1] < '1' || p[1] > '9') continue;
        int number = static_cast<int>(p[1] - '0');
        Placeholder<CharT>& slot = slots[number];
        // A later occurrence replaces the whole slot, its type too: in "%1!d! %1" the argument is
        // fetched as a text.
        slot.position = p;
        slot.type = UT_PARAM_TEXT;
        slot.length = 2;
        for (const UTParamType* row = paramTypeTable; row->code != nullptr; ++row) {
            size_t n = match_code(p + 2, row->code);
            if (n != 0) {
                slot.type = row->type;
                slot.length += n;
                break;
            }
        }
        if (number > count) count = number;
    }
    return count;
}

struct Value {
    const char* text = nullptr;
    uint64_t bits = 0;
};

// Where argument values come from.
class ValueSource {
public:
    virtual ~ValueSource() = default;
    virtual const char* next_text() = 0;
    virtual uint32_t next_word() = 0;
    virtual uint64_t next_double_word() = 0;
};

class ListSource : public ValueSource {
public:
    explicit ListSource(va_list args) { va_copy(args_, args); }
    ~ListSource() override { va_end(args_); }
    const char* next_text() override { return va_arg(args_, const char*); }
    uint32_t next_word() override { return va_arg(args_, uint32_t); }
    uint64_t next_double_word() override { return va_arg(args_, uint64_t); }

private:
    va_list args_;
};

class ArraySource : public ValueSource {
public:
    explicit ArraySource(const char* const* texts) : texts_(texts) {}
    // A null entry is the end for good: texts_ becomes null, and entries behind it are not touched
    // even when more placeholders ask.
    const char* next_text() override {
        if (texts_ == nullptr) return nullptr;
        const char* text = *texts_;
        if (text == nullptr)
            texts_ = nullptr;
        else
            ++texts_;
        return text;
    }
    uint32_t next_word() override { return 0; }
    uint64_t next_double_word() override { return 0; }

private:
    const char* const* texts_;
};

// Takes arguments in number order, as a va_list can only be read forward. In "%2!d! of %1" the
// text is fetched first, then the number. A number that does not occur still has type
// UT_PARAM_NONE and so falls to the last branch, which takes a word.
template <class CharT>
void fetch_values(const Placeholder<CharT>* slots, int count, ValueSource& source, Value* values) {
    for (int number = 1; number <= count; ++number) {
        int type = slots[number].type;
        Value& value = values[number];
        if (is_text_type(type)) {
            value.text = source.next_text();
            if (value.text == nullptr) value.text = UNKNOWN_TEXT;
        } else if (type == UT_PARAM_INT64 || type == UT_PARAM_UINT64) {
            value.bits = source.next_double_word();
        } else {
            value.bits = source.next_word();
        }
    }
}

// Decimal or hexadecimal digits of a number value into digits (24 bytes).
void number_text(int type, uint64_t bits, char* digits) {
    static const char HEX[] = "0123456789abcdef";
    // Large enough, because a 64-bit value has at most 20 decimal digits.
    char reversed[24];
    size_t n = 0;
    bool negative = false;
    uint64_t magnitude = bits;
    unsigned hex_digits = 0;
    switch (type) {
    case UT_PARAM_INT:
    case UT_PARAM_LONG: {
        // The word arrives zero-extended, so the 32-bit cast brings the sign back: 0xFFFFFFF9
        // becomes -7. Negating in unsigned arithmetic then also works for the smallest value,
        // which has no positive counterpart.
        int32_t v = static_cast<int32_t>(static_cast<uint32_t>(bits));
        negative = v < 0;
        magnitude = negative ? 0u - static_cast<uint64_t>(static_cast<int64_t>(v))
                             : static_cast<uint64_t>(v);
        break;
    }
    case UT_PARAM_INT64: {
        int64_t v = static_cast<int64_t>(bits);
        negative = v < 0;
        magnitude = negative ? 0u - bits : bits;
        break;
    }
    case UT_PARAM_UINT64:
        break;
    case UT_PARAM_HEX4:
        hex_digits = 4;
        magnitude = bits & 0xFFFFu;
        break;
    case UT_PARAM_HEX8:
        hex_digits = 8;
        magnitude = bits & 0xFFFFFFFFu;
        break;
    default:
        magnitude = bits & 0xFFFFFFFFu;
        break;
    }
    if (hex_digits != 0) {
        // Writes a fixed number of digits, lowest first, so leading zeros stay: 255 with !8x!
        // gives 000000ff once reversed.
        for (unsigned i = 0; i < hex_digits; ++i, magnitude >>= 4) reversed[n++] = HEX[magnitude & 15];
    } else {
        do {
            reversed[n++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
    }
    size_t out = 0;
    if (negative) digits[out++] = '-';
    while (n > 0) digits[out++] = reversed[--n];
    digits[out] = '\0';
}

// Narrow output: at most size - 1 bytes.
class NarrowOutput {
public:
    // size must be at least 1, or limit_ wraps to a huge value; format_narrow returns early for 0.
    // The byte kept back is for the terminator that finish writes.
    NarrowOutput(char* buffer, size_t size, CharsetConverter* converter, pthread_mutex_t* mutex)
        : buffer_(buffer), limit_(size - 1), converter_(converter), mutex_(mutex) {}
    bool full() const { return used_ >= limit_; }
    void put(char c) {
        if (!full()) buffer_[used_++] = c;
    }
    void put_bytes(const char* text) {
        while (*text != '\0' && !full()) buffer_[used_++] = *text++;
    }
    // Converted text goes straight into the room that is left, and used_ moves by what the
    // converter reports. The lock spans just that call, so threads sharing a converter wait no
    // longer than needed. Raw text and an identity converter take the plain copy without a lock.
    void put_text(const char* text, bool convert) {
        if (!convert || converter_ == nullptr || converter_->is_identity()) {
            put_bytes(text);
            return;
        }
        size_t written = 0;
        if (mutex_ != nullptr) pthread_mutex_lock(mutex_);
        converter_->convert(buffer_ + used_, limit_ - used_, &written, text, std::strlen(text));
        if (mutex_ != nullptr) pthread_mutex_unlock(mutex_);
        used_ += written;
    }
    int finish() {
        buffer_[used_] = '\0';
        return static_cast<int>(used_);
    }

private:
    char* buffer_;
    size_t limit_;
    size_t used_ = 0;
    CharsetConverter* converter_;
    pthread_mutex_t* mutex_;
};

// Wide output: the size is in bytes, and the last 16 bytes stay free.
class WideOutput {
public:
    // Turns bytes into characters less the terminator: 28 bytes give (28 - 16) / 4 - 1 = 2 with a
    // four-byte wchar_t. The subtraction wraps for sizes too small for reserve and terminator, so
    // the caller has to turn those away first.
    WideOutput(wchar_t* buffer, size_t size)
        : buffer_(buffer), limit_((size - WIDE_RESERVE) / sizeof(wchar_t) - 1) {}
    bool full() const { return used_ >= limit_; }
    void put(wchar_t c) {
        if (!full()) buffer_[used_++] = c;
    }
    void put_text(const char* text, bool) {
        size_t length = std::strlen(text);
        size_t room = limit_ - used_;
        size_t n = std::mbstowcs(buffer_ + used_, text, room);
        if (n == static_cast<size_t>(-1)) {
            // Not a multibyte text of the current locale: widen byte by byte.
            for (n = 0; n < length && n < room; ++n)
                buffer_[used_ + n] = static_cast<wchar_t>(static_cast<unsigned char>(text[n]));
        }
        used_ += n < room ? n : room;
    }
    void put_bytes(const char* text) { put_text(text, false); }
    int finish() {
        buffer_[used_] = 0;
        return static_cast<int>(used_);
    }

private:
    wchar_t* buffer_;
    size_t limit_;
    size_t used_ = 0;
};

template <class CharT, class Output>
void write_value(Output& out, int type, const Value& value) {
    if (is_text_type(type)) {
        out.put_text(value.text, type != UT_PARAM_RAW_TEXT);
    } else if (type == UT_PARAM_CHAR) {
        char one[2] = {static_cast<char>(value.bits), '\0'};
        out.put_bytes(one);
    } else {
        char digits[24];
        number_text(type, value.bits, digits);
        out.put_bytes(digits);
    }
}

// Scans for the last place and type of each number, fetches the arguments, then writes. Types must
// be known before a va_list can be read, and the values must be there before output because
// placeholders may stand in any order.
template <class CharT, class Output>
int format_with(Output& out, const CharT* format, ValueSource& source) {
    Placeholder<CharT> slots[MAX_PLACEHOLDER + 1];
    int count = scan_placeholders(format, slots);
    Value values[MAX_PLACEHOLDER + 1];
    fetch_values(slots, count, source, values);
    for (const CharT* p = format; *p != 0 && !out.full();) {
        if (*p != '%') {
            out.put(*p++);
            continue;
        }
        int number = p[1] >= '1' && p[1] <= '9' ? static_cast<int>(p[1] - '0') : 0;
        // The position check singles out the last occurrence. An earlier "%1!d!" falls through:
        // '%' and '1' are copied here, and "!d!" follows as plain text.
        if (number != 0 && slots[number].position == p) {
            write_value<CharT>(out, slots[number].type, values[number]);
            p += slots[number].length;
        } else if (p[1] == '%') {
            out.put(*p);
            p += 2;
        } else {
            out.put(*p++);
            // A '%' at the very end has nothing behind it; without this test p would move past the
            // terminator.
            if (*p != 0) out.put(*p++);
        }
    }
    return out.finish();
}

int format_narrow(char* buffer, size_t size, const char* format, ValueSource& source,
                  CharsetConverter* converter, pthread_mutex_t* mutex) {
    if (buffer == nullptr || size == 0) return 0;
    NarrowOutput out(buffer, size, converter, mutex);
    return format_with(out, format != nullptr ? format : "", source);
}
}

int ut_vformat_message(char* buffer, size_t size, const char* format, va_list args,
                       CharsetConverter* converter, pthread_mutex_t* mutex) {
    ListSource source(args);
    return format_narrow(buffer, size, format, source, converter, mutex);
}

int ut_format_message(char* buffer, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int length = ut_vformat_message(buffer, size, format, args);
    va_end(args);
    return length;
}

int ut_format_message_argv(char* buffer, size_t size, const char* format, const char* const* texts,
                           CharsetConverter* converter, pthread_mutex_t* mutex) {
    ArraySource source(texts);
    return format_narrow(buffer, size, format, source, converter, mutex);
}

int ut_format_message_strings(char* buffer, size_t size, const char* format, const char* texts,
                              size_t length, CharsetConverter* converter, pthread_mutex_t* mutex) {
    // A terminated copy, so that an unterminated last text ends at length.
    char* copy = static_cast<char*>(ut_malloc_or_die(length + 1));
    if (length != 0) std::memcpy(copy, texts, length);
    copy[length] = '\0';
    // One element more than MAX_STRINGS and zero-filled, so a null entry ends the list even after
    // ten texts.
    const char* array[MAX_STRINGS + 1] = {};
    size_t n = 0;
    // Each step skips a text and its terminator. For "one" and "two" in 7 bytes the offsets are 0
    // and 4; the next is 8, and the loop ends with two texts. Two terminators in a row give an
    // empty text.
    for (size_t offset = 0; offset < length && n < MAX_STRINGS; ++n) {
        array[n] = copy + offset;
        offset += std::strlen(copy + offset) + 1;
    }
    int written = ut_format_message_argv(buffer, size, format, array, converter, mutex);
    ut_free(copy);
    return written;
}

int ut_vformat_message_wide(wchar_t* buffer, size_t size, const wchar_t* format, va_list args) {
    if (buffer == nullptr || size < sizeof(wchar_t)) return 0;
    // Too small for the reserve plus one character beyond it, but large enough for a terminator,
    // so the result is emptied. This check also keeps the limit in WideOutput from wrapping.
    if (size <= WIDE_RESERVE + sizeof(wchar_t)) {
        buffer[0] = 0;
        return 0;
    }
    ListSource source(args);
    WideOutput out(buffer, size);
    return format_with(out, format != nullptr ? format : L"", source);
}
