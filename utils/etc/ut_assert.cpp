/*
 * Turns a failed assertion into a report followed by an abort, or into a breakpoint trap when the
 * process is being traced. ut_assertion_failed composes the text in a fixed buffer, looks for a
 * tracer in the process status file, and only without one passes the text to the display hook. The
 * hook and the never-ask flag are shared by the whole process. ut_fatal_exit is a separate way out
 * that logs and prints a message and does not abort.
 */
#include "utils/etc/ut_assert.h"

#include "utils/etc/ut_bounded.h"
#include "utils/etc/ut_convert.h"
#include "utils/ut_syscall.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <syslog.h>
#include <unistd.h>

namespace {

ut_assertion_display_fn g_display_fn = ut_console_prompt;
// Set by the answer Q; from then on ut_console_prompt stores 0 and returns without writing or
// reading.
int g_never_ask = 0;

const size_t kAssertionTextSize = 256;
// The status file is read once, up to this many bytes, so a TracerPid line that starts later is
// not found and counts as traced.
const size_t kStatusBytes = 256;

void breakpoint_trap()
{
#if defined(__i386__) || defined(__x86_64__)
    __asm__ volatile("int3");
#else
    raise(SIGTRAP);
#endif
}

void write_error(const char* text)
{
    if (text != nullptr)
        ut_write(2, text, strlen(text));
}

// The answer letter from standard input, upper case; 'N' at end of input.
char read_answer()
{
    for (;;) {
        char c;
        if (ut_read(0, &c, 1) != 1)
            return 'N';
        // Skipping white space keeps the newline typed after one answer from being taken as the
        // next answer.
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return static_cast<char>(toupper(static_cast<unsigned char>(c)));
    }
}

// 1 for the status text that does not show a tracer pid of 0.
int traced_per_status(const char* status)
{
    const char* field = strstr(status, "TracerPid:");
    if (field == nullptr)
        return 1;
    const char* p = field + strlen("TracerPid:");
    while (*p == ' ' || *p == '\t')
        ++p;
    // A field without a number must not pass for 0, so the digit is checked before the conversion.
    if (*p < '0' || *p > '9')
        return 1;
    return ut_strtoul(p, nullptr, 10) == 0 ? 0 : 1;
}

}  // namespace

int ut_status_file_traced(const char* path)
{
    int fd = ut_open(path, O_RDONLY, 0);
    if (fd < 0)
        return 1;
    char status[kStatusBytes + 1];
    ssize_t got = ut_read(fd, status, kStatusBytes);
    ut_close(fd);
    if (got <= 0)
        return 1;
    status[got] = '\0';
    return traced_per_status(status);
}

int ut_debugger_attached()
{
    return ut_status_file_traced("/proc/self/status");
}

int ut_break_if_debugged()
{
    if (!ut_debugger_attached())
        return 0;
    breakpoint_trap();
    return 1;
}

ut_assertion_display_fn ut_set_assertion_display_fn(ut_assertion_display_fn fn)
{
    g_display_fn = fn;
    return g_display_fn;
}

void ut_show_assertion(const char* text, const char* title, int ask, int* answer)
{
    g_display_fn(text, title, ask, answer);
}

void ut_console_prompt(const char* text, const char* title, int ask, int* answer)
{
    if (g_never_ask) {
        *answer = 0;
        return;
    }
    for (;;) {
        write_error("*** ");
        write_error(title);
        write_error(" ***\n");
        write_error(text);
        if (!ask) {
            write_error("\n");
            *answer = 1;
            write_error("\n");
            return;
        }
        write_error(" [Y|N|B] ");
        char letter = read_answer();
        switch (letter) {
        case 'Y':
            *answer = 1;
            break;
        case 'N':
            *answer = 0;
            break;
        case 'Q':
            *answer = 0;
            g_never_ask = 1;
            break;
        case 'B':
            *answer = 0;
            // With no debugger and no handler for the signal, the trap ends the process here and
            // the echo below is not written.
            breakpoint_trap();
            break;
        default:
            write_error("Huh? Please try again; answer one of Y or N ...\n");
            // Goes round the outer loop, so the banner and the question are shown again before the
            // next letter is read.
            continue;
        }
        char echo[3] = {letter, '\n', '\0'};
        write_error(echo);
        return;
    }
}

int ut_assertion_failed(const char* format, const char* file, int line, ...)
{
    char text[kAssertionTextSize];
    text[0] = '\0';
    if (format != nullptr && format[0] != '\0') {
        va_list args;
        va_start(args, line);
        // Keeps at most 255 characters. The bounded appends below add only what still fits, so a
        // long message can push out the file and line.
        ut_vsnprintf(text, sizeof text, format, args);
        va_end(args);
        ut_strcat_bounded(text, sizeof text, "\n", nullptr, nullptr);
    }
    char number[16];
    ut_strcat_bounded(text, sizeof text, "File '", nullptr, nullptr);
    ut_strcat_bounded(text, sizeof text, file, nullptr, nullptr);
    ut_strcat_bounded(text, sizeof text, "' at line #", nullptr, nullptr);
    ut_strcat_bounded(text, sizeof text, ut_itoa(line, number, 10), nullptr, nullptr);
    ut_strcat_bounded(text, sizeof text, "\n", nullptr, nullptr);
    ut_strcat_bounded(text, sizeof text, "Aborting execution...", nullptr, nullptr);

    // Tested before the display, so under a debugger nothing is printed and the caller gets
    // control back with 1.
    if (ut_break_if_debugged())
        return 1;
    int answer = 0;
    ut_show_assertion(text, "Assertion Failure", 0, &answer);
    abort();
}

void ut_syslog_error(const char* text, const char* identity)
{
    openlog(identity, 0, LOG_USER);
    // The text goes in as an argument, so a percent sign in it is not read as a format.
    syslog(LOG_ERR, "%s", text);
    closelog();
}

void ut_fatal_exit(const char* message)
{
    if (message != nullptr) {
        ut_syslog_error(message, "Veltrix");
        puts(message);
    }
    // _exit does not flush stdio buffers, so without this call the message could be lost.
    fflush(stdout);
    _exit(1);
}
