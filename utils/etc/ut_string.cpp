/*
 * Maintains a growable byte buffer that is either null or one terminated heap block. Assigning
 * detaches the old block, fills a new one and frees the old one last. Appending grows the block in
 * place through reserve_need, which adds slack, while set_capacity and resize ask for exact sizes.
 * Both ways end in set_capacity_need, the one place that allocates and checks the 32-bit limit.
 * The capacity is 0 exactly while the text is NULL.
 */
#include "utils/etc/ut_string.h"

#include <cstring>
#include <strings.h>

#include "utils/etc/ut_assert.h"
#include "utils/etc/ut_convert.h"
#include "utils/etc/ut_memory.h"

namespace {

// The block holds capacity + 1 bytes, which must fit in 32 bits.
const uint64_t kMaxCapacity = UINT32_MAX - 1;
const uint32_t kMinCapacity = 15;
const uint32_t kMaxGrowth = 256;

// Room for 64 binary digits, a sign and the terminator.
const size_t kNumberBuffer = 66;

// Adds half of need as slack, at most 256, with a floor of 15: 10 gives 15, 16 gives 24, 600 gives
// 856.
uint64_t grown_capacity(uint64_t need)
{
    uint64_t half = need / 2;
    uint64_t capacity = need + (half <= kMaxGrowth ? half : kMaxGrowth);
    if (capacity < kMinCapacity)
        capacity = kMinCapacity;
    return capacity < kMaxCapacity ? capacity : kMaxCapacity;
}

}  // namespace

UTString::UTString() : UTString(static_cast<UTStringContext*>(nullptr)) {}

UTString::UTString(UTStringContext* context)
    : m_text(nullptr), m_length(0), m_capacity(0),
      m_context(context != nullptr ? context : &m_own_context)
{
}

UTString::UTString(const char* text) : UTString(text, nullptr) {}

UTString::UTString(const char* text, UTStringContext* context) : UTString(context)
{
    assign(text);
}

// The copy takes the text only; it uses its own context, not the one attached to other.
UTString::UTString(const UTString& other) : UTString(other, nullptr) {}

UTString::UTString(const UTString& other, UTStringContext* context) : UTString(context)
{
    assign(other);
}

UTString::~UTString()
{
    ut_free(m_text);
}

signed char UTString::char_at(uint32_t i) const
{
    return i < m_length ? static_cast<signed char>(m_text[i]) : 0;
}

// A null string equals only NULL. strcmp stops at the first zero byte, so bytes stored after one
// do not count.
int UTString::equals(const char* other) const
{
    if (m_text == nullptr)
        return other == nullptr;
    return other != nullptr && strcmp(m_text, other) == 0;
}

int UTString::equals(const UTString& other) const
{
    return other.equals(m_text);
}

int UTString::equals_nocase(const char* other) const
{
    if (m_text == nullptr)
        return other == nullptr;
    return other != nullptr && strcasecmp(m_text, other) == 0;
}

int UTString::equals_nocase(const UTString& other) const
{
    return other.equals_nocase(m_text);
}

void UTString::clear()
{
    ut_free(detach());
}

char* UTString::detach()
{
    char* text = m_text;
    m_text = nullptr;
    m_length = 0;
    m_capacity = 0;
    return text;
}

void UTString::assign(const char* bytes, size_t n)
{
    // The old block lives until the copy is made: bytes may lie inside it.
    char* old = detach();
    // The string is null after detach, so a failed reserve leaves it null and does not end the
    // process. With n = 0 a block is still made, giving empty text.
    if (bytes != nullptr && reserve(n)) {
        memcpy(m_text, bytes, n);
        m_text[n] = '\0';
        m_length = static_cast<uint32_t>(n);
    }
    ut_free(old);
}

void UTString::assign(const char* text)
{
    assign(text, text != nullptr ? strlen(text) : 0);
}

void UTString::assign(const UTString& other)
{
    assign(other.m_text, other.m_length);
}

UTString& UTString::operator=(const char* text)
{
    if (text != m_text)
        assign(text);
    return *this;
}

UTString& UTString::operator=(const UTString& other)
{
    if (&other != this)
        assign(other);
    return *this;
}

void UTString::append(const char* bytes, size_t n)
{
    if (bytes == nullptr || n == 0)
        return;
    if (m_text == nullptr) {
        assign(bytes, n);
        return;
    }
    // Growing may move the block: keep an offset for a source inside it.
    uintptr_t start = reinterpret_cast<uintptr_t>(m_text);
    uintptr_t source = reinterpret_cast<uintptr_t>(bytes);
    // The capacity, not the length, bounds the block: its last byte, the terminator's place, is at
    // m_text + m_capacity.
    bool inside = source >= start && source - start <= m_capacity;
    // Wraps for a source below the block, but is used only when inside is true.
    size_t offset = source - start;
    if (!reserve_need(static_cast<uint64_t>(m_length) + n))
        return;
    if (inside)
        bytes = m_text + offset;
    // A source inside the block may reach past m_length into the bytes being written, so the
    // ranges can overlap.
    memmove(m_text + m_length, bytes, n);
    m_length += static_cast<uint32_t>(n);
    m_text[m_length] = '\0';
}

void UTString::append(const char* text)
{
    if (text != nullptr)
        append(text, strlen(text));
}

// A zero character is ignored, so it neither lengthens the text nor gives a null string a block.
void UTString::append(char c)
{
    if (c != '\0')
        append(&c, 1);
}

void UTString::append(uint32_t value)
{
    char digits[kNumberBuffer];
    append(ut_ultoa(value, digits, 10));
}

void UTString::append(int value)
{
    char digits[kNumberBuffer];
    append(ut_itoa(value, digits, 10));
}

void UTString::append(uint64_t value)
{
    char digits[kNumberBuffer];
    append(ut_ulltoa(value, digits, 10));
}

void UTString::append(int64_t value)
{
    char digits[kNumberBuffer];
    append(ut_lltoa(value, digits, 10));
}

// Passes only the pointer, so the text is cut at its first zero byte: "ab\0cd" adds "ab".
void UTString::append(const UTString& other)
{
    append(other.m_text);
}

int UTString::reserve(size_t n)
{
    return reserve_need(n);
}

int UTString::reserve_need(uint64_t need)
{
    // The second test makes a null string get a block even for need 0. It also lifts a small exact
    // capacity, such as 3, to at least 15.
    if (m_capacity >= need && m_capacity >= kMinCapacity)
        return 1;
    uint64_t capacity = grown_capacity(need);
    // The growth rule caps at kMaxCapacity; a larger need is passed on uncapped so that
    // set_capacity_need can refuse it.
    return set_capacity_need(capacity < need ? need : capacity);
}

int UTString::set_capacity(size_t n)
{
    return set_capacity_need(n);
}

int UTString::set_capacity_need(uint64_t need)
{
    // Never shrinks; a smaller request succeeds and changes nothing.
    if (need <= m_capacity)
        return 1;
    if (need > kMaxCapacity) {
        // A size beyond 32 bits is treated like memory that cannot be had.
        if (m_text != nullptr)
            ut_fatal_exit("Out of memory");
        return 0;
    }
    char* block = static_cast<char*>(ut_realloc_or_die(m_text, static_cast<size_t>(need) + 1));
    // Reached only for a string without a block, since growing an existing one ends the process on
    // failure.
    if (block == nullptr)
        return 0;
    // A first block comes uninitialised, and reserve alone writes no text into it.
    if (m_text == nullptr)
        block[0] = '\0';
    m_text = block;
    m_capacity = static_cast<uint32_t>(need);
    return 1;
}

int UTString::resize(size_t n, char fill)
{
    // Takes the exact size without slack: a null string resized to 3 has capacity 3.
    if (!set_capacity(n))
        return 0;
    if (n > m_length)
        memset(m_text + m_length, fill, n - m_length);
    m_length = static_cast<uint32_t>(n);
    // A null string resized to 0 has no block to terminate.
    if (m_capacity != 0)
        m_text[n] = '\0';
    return 1;
}

namespace {

// Works on a copy, so left stays unchanged; the type of right selects the append overload.
template <typename T>
UTString concatenate(const UTString& left, const T& right)
{
    UTString result(left);
    result.append(right);
    return result;
}

}  // namespace

UTString operator+(const UTString& left, char right) { return concatenate(left, right); }
UTString operator+(const UTString& left, uint32_t right) { return concatenate(left, right); }
UTString operator+(const UTString& left, int right) { return concatenate(left, right); }
UTString operator+(const UTString& left, uint64_t right) { return concatenate(left, right); }
UTString operator+(const UTString& left, int64_t right) { return concatenate(left, right); }
UTString operator+(const UTString& left, const UTString& right) { return concatenate(left, right); }
UTString operator+(const UTString& left, const char* right) { return concatenate(left, right); }
