/*
 * Copies, appends and formats text within a buffer of known size, and tells the caller whether
 * everything fitted. The text copies and appends meet in ut_strncpy_bounded, which cuts,
 * terminates and reports the end and remaining room, so a change there reaches all of them except
 * ut_strcat_at. That one works with offsets instead of pointers and reports no cut.
 */
#include "utils/etc/ut_bounded.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// Reports where a bounded copy left its terminator at offset `used` of a
// buffer of `size` bytes.
void report_end(char* dst, size_t size, size_t used, char** end, size_t* room)
{
    size_t left = size - used;
    // A buffer with only the terminator's byte left is reported as full: "abc" in 4 bytes gives
    // end = dst + 4 and room 0, while in 10 bytes it gives dst + 3 and 7.
    if (left <= 1) {
        left = 0;
        used = size;
    }
    if (end != nullptr)
        *end = dst + used;
    if (room != nullptr)
        *room = left;
}

void report_untouched(char* dst, size_t size, char** end, size_t* room)
{
    if (end != nullptr)
        *end = dst;
    if (room != nullptr)
        *room = size;
}

}  // namespace

int ut_strncpy_bounded(char* dst, size_t size, const char* src, size_t src_len,
                       char** end, size_t* room)
{
    // Checked before the size, so a null source of length 0 succeeds even with size 0, and dst is
    // not written.
    if (src == nullptr) {
        report_untouched(dst, size, end, room);
        return src_len == 0 ? 1 : 0;
    }
    if (size == 0) {
        report_untouched(dst, 0, end, room);
        return 0;
    }
    size_t n = strnlen(src, src_len);
    int complete = 1;
    if (n >= size) {
        n = size - 1;
        complete = 0;
    }
    // memmove allows src to overlap dst.
    memmove(dst, src, n);
    dst[n] = '\0';
    report_end(dst, size, n, end, room);
    return complete;
}

int ut_strcpy_bounded(char* dst, size_t size, const char* src,
                      char** end, size_t* room)
{
    if (src == nullptr)
        return 0;
    return ut_strncpy_bounded(dst, size, src, strlen(src), end, room);
}

int ut_strncat_bounded(char* dst, size_t size, const char* src, size_t src_len,
                       char** end, size_t* room)
{
    size_t used = strnlen(dst, size);
    // No terminator within size bytes, or a size of 0: there is no place to append, so nothing is
    // written.
    if (used == size) {
        report_end(dst, size, size, end, room);
        return 0;
    }
    return ut_strncpy_bounded(dst + used, size - used, src, src_len, end, room);
}

int ut_strcat_bounded(char* dst, size_t size, const char* src,
                      char** end, size_t* room)
{
    if (src == nullptr)
        return 0;
    return ut_strncat_bounded(dst, size, src, strlen(src), end, room);
}

int ut_memcpy_bounded(void* dst, size_t size, const void* src, size_t src_len,
                      void** end, size_t* room)
{
    size_t copied = src == nullptr ? 0 : (src_len < size ? src_len : size);
    if (copied != 0)
        memmove(dst, src, copied);
    if (end != nullptr)
        *end = static_cast<char*>(dst) + copied;
    if (room != nullptr)
        *room = size - copied;
    return copied == src_len ? 1 : 0;
}

size_t ut_strcat_at(char* dst, size_t size, size_t pos, const char* src)
{
    // Testing pos against size first also keeps pos + 1 from wrapping round. At pos = size - 1
    // only the terminator's byte is left.
    if (src == nullptr || pos >= size || pos + 1 >= size)
        return pos;
    size_t n = strnlen(src, size - pos - 1);
    memmove(dst + pos, src, n);
    dst[pos + n] = '\0';
    return pos + n;
}

size_t ut_strnlen(const char* buffer, size_t n)
{
    return strnlen(buffer, n);
}

int ut_strcasecmp_null(const char* a, const char* b)
{
    // Also covers two null pointers, which compare as equal.
    if (a == b)
        return 0;
    if (a == nullptr)
        return 1;
    if (b == nullptr)
        return -1;
    return strcasecmp(a, b);
}

int ut_vsnprintf(char* buffer, size_t size, const char* format, va_list args)
{
    if (size == 0)
        return -1;
    int length = vsnprintf(buffer, size, format, args);
    buffer[size - 1] = '\0';
    // vsnprintf returns the length the full text would have had, so a value of size or more means
    // it was cut.
    if (length < 0 || static_cast<size_t>(length) >= size)
        return -1;
    return length;
}

int ut_snprintf(char* buffer, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int length = ut_vsnprintf(buffer, size, format, args);
    va_end(args);
    return length;
}
