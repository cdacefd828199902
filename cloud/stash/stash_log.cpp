#include "cloud/stash/stash_log.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>

#include "utils/ut_syscall.h"

namespace {

const char kLogName[] = "nimbrastash.log";

const char* const kMessages[STASH_MSG_COUNT] = {
    "Okay",
    "Unexpected Error",
    "Memory Allocation Error",
    "No content",
    "Failed to generate offset",
    "Failed to load archived offset",
    "Unexpected switch \"%s\"",
    "Unknown argument \"%s\"",
    "Argument \"%s\" already defined",
    "Missing value for argument \"%s\"",
    "Bad value \"%s\" for argument \"%s\"",
    "Missing option \"%s\"",
    "Invalid UNC path \"%s\"",
    "Invalid UNC mount point \"%s\"",
    "Invalid drive specified \"%s\"",
    "Unable to execute \"%s\"",
    "Failed to open \"%s\" file, errno=%d, \"%s\"",
    "Failed to open \"%s\" directory, errno=%d, \"%s\"",
    "Failed to stat \"%s\" file, errno=%d, \"%s\"",
    "Failed to read \"%s\" file, errno=%d, \"%s\"",
    "Failed to write \"%s\" file, errno=%d, \"%s\"",
    "Failed to seek on \"%s\" file, errno=%d, \"%s\"",
    "Failed to create \"%s\" directory, errno=%d, \"%s\"",
    "Failed to set \"%s\" directory, errno=%d, \"%s\"",
};

FILE* log_stream = nullptr;
bool message_logged = false;

// The log is never reached through a link, and commands do not inherit it.
FILE* open_log()
{
    int fd = ut_open(kLogName, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return stderr;
    FILE* stream = fdopen(fd, "w");
    if (stream == nullptr) {
        ut_close(fd);
        return stderr;
    }
    return stream;
}

// The arguments of one message: texts for each %s in turn, the number for %d.
struct MessageArgs {
    const char* texts[2];
    int number;
};

// Writes the table's entry at index with args and a newline. The entries
// are the only formats; an argument a format does not ask for is ignored,
// one it asks for and was not given prints as empty.
int write_log(int index, const MessageArgs& args)
{
    if (log_stream == nullptr) {
        message_logged = true;
        log_stream = open_log();
    }
    const char* format = kMessages[index >= 0 && index < STASH_MSG_COUNT ? index : STASH_MSG_UNEXPECTED];
    size_t next_text = 0;
    for (const char* p = format; *p != '\0'; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            const char* text = next_text < 2 ? args.texts[next_text++] : nullptr;
            fputs(text != nullptr ? text : "", log_stream);
            ++p;
        } else if (p[0] == '%' && p[1] == 'd') {
            fprintf(log_stream, "%d", args.number);
            ++p;
        } else {
            fputc(*p, log_stream);
        }
    }
    fputc('\n', log_stream);
    fflush(log_stream);
    return 0;
}

}  // namespace

int log_message(int index)
{
    return write_log(index, MessageArgs{{nullptr, nullptr}, 0});
}

int log_message_text(int index, const char* text)
{
    return write_log(index, MessageArgs{{text, nullptr}, 0});
}

int log_message_pair(int index, const char* first, const char* second)
{
    return write_log(index, MessageArgs{{first, second}, 0});
}

int log_message_errno(int index, const char* text, int error, const char* error_text)
{
    return write_log(index, MessageArgs{{text, error_text}, error});
}

int log_errno(int index, const char* text, int error)
{
    return log_message_errno(index, text, error, strerror(error));
}

bool stash_message_logged()
{
    return message_logged;
}

void remove_old_log()
{
    ut_unlink(kLogName);
}

void stash_reset_log()
{
    if (log_stream != nullptr && log_stream != stderr)
        fclose(log_stream);
    log_stream = nullptr;
    message_logged = false;
}
