// Message and error print hooks. Text is written as it is, never used as a
// format.
#include <cstdarg>
#include <cstdio>

#include "os/workcore.h"
#include "utils/etc/ut_bounded.h"

namespace {

// One byte holds the terminator, so formatted text is cut at 4095 bytes. Text passed straight to
// print_text has no such limit.
const size_t kPrintfBufferSize = 4096;

struct print_channel {
    ut_print_hook hook;
    int32_t context;
};

print_channel message_channel = {nullptr, 0};
print_channel error_channel = {nullptr, 0};

// Returns the context just given, not the one it replaces. A null hook sends the channel back to
// its stream.
int32_t register_hook(print_channel& channel, ut_print_hook hook, int32_t context)
{
    channel.hook = hook;
    channel.context = context;
    return context;
}

// The result is the hook's own return value, or that of fflush: 0 on success and EOF on failure.
int print_text(const print_channel& channel, FILE* stream, const char* text)
{
    if (text == nullptr)
        text = "";
    if (channel.hook != nullptr)
        return channel.hook(channel.context, text);
    fputs(text, stream);
    return fflush(stream);
}

// Parameter 3 is the format; the 0 says that the arguments come as a va_list, so the compiler can
// check only the format itself.
__attribute__((format(printf, 3, 0)))
int print_formatted(const print_channel& channel, FILE* stream, const char* format, va_list args)
{
    char buffer[kPrintfBufferSize];
    // Stays the text when the format is null and nothing is formatted.
    buffer[0] = '\0';
    if (format != nullptr)
        ut_vsnprintf(buffer, sizeof buffer, format, args);
    return print_text(channel, stream, buffer);
}

}  // namespace

int32_t ut_MsgPrint_Register(ut_print_hook hook, int32_t context)
{
    return register_hook(message_channel, hook, context);
}

int32_t ut_ErrPrint_Register(ut_print_hook hook, int32_t context)
{
    return register_hook(error_channel, hook, context);
}

int ut_MsgPrint(const char* text)
{
    return print_text(message_channel, stdout, text);
}

int ut_ErrPrint(const char* text)
{
    return print_text(error_channel, stderr, text);
}

int ut_MsgPrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int result = print_formatted(message_channel, stdout, format, args);
    va_end(args);
    return result;
}

int ut_ErrPrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int result = print_formatted(error_channel, stderr, format, args);
    va_end(args);
    return result;
}
