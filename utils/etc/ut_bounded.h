#ifndef UT_BOUNDED_H
#define UT_BOUNDED_H

#include <cstdarg>
#include <cstddef>

// Bounded copies into a buffer of `size` bytes (terminator included). The
// text forms always terminate. `end` and `room` are optional: room counts the
// bytes from the new terminator to the end of the buffer, but is 0 once only
// the terminator's byte is left, and end is then dst + size; so a chained call
// that passes end and room on writes nothing into a full buffer.
// Each returns 1 when the whole source fitted, 0 when it was cut.

int ut_strcpy_bounded(char* dst, size_t size, const char* src,
                      char** end, size_t* room);
int ut_strncpy_bounded(char* dst, size_t size, const char* src, size_t src_len,
                       char** end, size_t* room);
int ut_strcat_bounded(char* dst, size_t size, const char* src,
                      char** end, size_t* room);
int ut_strncat_bounded(char* dst, size_t size, const char* src, size_t src_len,
                       char** end, size_t* room);

// Copies min(src_len, size) bytes, no terminator; room = size - copied.
int ut_memcpy_bounded(void* dst, size_t size, const void* src, size_t src_len,
                      void** end, size_t* room);

// Appends src at offset pos (cut to fit, terminated); returns the new
// terminator's offset, or pos when nothing could be written.
size_t ut_strcat_at(char* dst, size_t size, size_t pos, const char* src);

size_t ut_strnlen(const char* buffer, size_t n);

// strcasecmp that sorts NULL after every text.
int ut_strcasecmp_null(const char* a, const char* b);

// vsnprintf that always terminates; the text's length when it fitted, else -1
// (cut, failed, or size 0, which writes nothing).
int ut_vsnprintf(char* buffer, size_t size, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));
int ut_snprintf(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

#endif
