#ifndef UT_MESSAGE_FORMAT_H
#define UT_MESSAGE_FORMAT_H
// Placeholder formatting of message templates.
//
// %1 to %9 name the arguments, each optionally followed by a type code of
// paramTypeTable ("%2!d!"); without one the argument is a text. Only the
// last occurrence of a number is filled; earlier ones, "%" before anything
// but 1-9, and "%%" (which gives one '%') are copied. The highest number
// is the argument count: every number up to it takes its argument, a
// number that does not occur one 32-bit word. NULL texts print "???".
// Output is cut to size - 1 bytes and always terminated; the answer is the
// length written.
#include <pthread.h>
#include <wchar.h>

#include <cstdarg>
#include <cstddef>

#include "utils/etc/ut_export.h"

class CharsetConverter;

// Placeholder types.
enum {
    UT_PARAM_TEXT = 0,    // no code
    UT_PARAM_STRING = 1,  // !s!
    UT_PARAM_INT = 2,     // !d!
    UT_PARAM_CHAR = 3,    // !c!
    UT_PARAM_UNSIGNED = 4,
    UT_PARAM_LONG = 5,
    UT_PARAM_ULONG = 6,
    UT_PARAM_INT64 = 7,
    UT_PARAM_UINT64 = 8,
    UT_PARAM_HEX4 = 9,
    UT_PARAM_HEX8 = 10,
    UT_PARAM_RAW_TEXT = 11,  // !at!: never converted
    UT_PARAM_NONE = 12,      // ends the table; an empty slot
};

struct UTParamType {
    int type;
    const char* code;
};
// Types 1 to 11 with their codes, ended by {12, NULL}.
UT_EXPORT_C const UTParamType paramTypeTable[12];

// Text arguments of types 0 and 1 go through converter when it is given and
// not the identity, holding mutex (when given) around each conversion.
int ut_vformat_message(char* buffer, size_t size, const char* format, va_list args,
                       CharsetConverter* converter = nullptr, pthread_mutex_t* mutex = nullptr);
int ut_format_message(char* buffer, size_t size, const char* format, ...);
// Text placeholders take the array's texts in order; from a NULL entry (or
// a NULL array) on they print "???". Other placeholders print 0.
int ut_format_message_argv(char* buffer, size_t size, const char* format, const char* const* texts,
                           CharsetConverter* converter = nullptr, pthread_mutex_t* mutex = nullptr);
// The byte range (texts, length) holds up to 10 consecutive terminated
// texts, the last possibly unterminated; never read past length.
int ut_format_message_strings(char* buffer, size_t size, const char* format, const char* texts,
                              size_t length, CharsetConverter* converter = nullptr,
                              pthread_mutex_t* mutex = nullptr);
// Wide template and output; size is in bytes and the last 16 bytes stay
// free (16 or less: an empty result). Text arguments and numbers are
// widened with mbstowcs.
int ut_vformat_message_wide(wchar_t* buffer, size_t size, const wchar_t* format, va_list args);

#endif
