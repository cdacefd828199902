// Test driver for hidden files, the text scrambler and argument expansion.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "utils/etc/ut_memory.h"
#include "utils/ut_args.h"
#include "utils/ut_hidden.h"
#include "utils/ut_string_vector.h"
#include "utils/ut_syscall.h"

namespace {

int usage() {
    fputs("usage: hiddentool wrap IN OUT | unwrap IN | kind FILE | scramble TEXT | unscramble HEX |\n"
          "                  expand TOOL ARG...\n",
          stderr);
    return 1;
}

// The whole file, or NULL (with a message) when it cannot be read.
char* read_file(const char* path, uint32_t* size) {
    // O_NONBLOCK lets the open of a FIFO without a writer return at once instead of waiting for
    // one.
    int fd = ut_open(path, O_RDONLY | O_NONBLOCK, 0);
    int64_t length = fd >= 0 ? ut_file_size(fd) : -1;
    // The size is handed on in 32 bits, so a file of UINT32_MAX bytes or more is refused here. The
    // extra byte keeps the request above zero for an empty file.
    char* data = length >= 0 && length < UINT32_MAX ? static_cast<char*>(ut_malloc_or_die(length + 1)) : nullptr;
    // A failed open, a refused size and a failed read all end as -1, so one check below covers the
    // three.
    ssize_t got = data != nullptr ? ut_read(fd, data, static_cast<size_t>(length)) : -1;
    if (fd >= 0) ut_close(fd);
    if (got < 0) {
        fprintf(stderr, "hiddentool: cannot read %s\n", path);
        ut_free(data);
        return nullptr;
    }
    *size = static_cast<uint32_t>(got);
    // The caller owns the buffer. It is not NUL-terminated, so only *size tells where the data
    // ends.
    return data;
}

// A short write counts as a failure, the same as an error.
bool write_all(int fd, const char* data, size_t size) {
    return ut_write(fd, data, size) == static_cast<ssize_t>(size);
}

// Writes path through a temporary file beside it, so that a failure
// leaves the old file as it was.
bool replace_file(const char* path, const char* data, size_t size) {
    char temporary[4096];
    // snprintf returns the length the whole name needs, which exposes a cut one: a path of 4091
    // characters still fits with ".tmp" and the NUL, one of 4092 is refused.
    if (snprintf(temporary, sizeof temporary, "%s.tmp", path) >= static_cast<int>(sizeof temporary)) return false;
    // With O_EXCL an existing .tmp file makes the open fail, so it is neither overwritten nor
    // removed by the cleanup below.
    int fd = ut_open(temporary, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) return false;
    bool ok = write_all(fd, data, size);
    // The close stands first so that it also runs after a failed write; with the operands swapped,
    // && would skip it and leak the descriptor.
    ok = ut_close(fd) == 0 && ok;
    // The rename comes last, when the data is written and the close has succeeded. Until then path
    // still names the old content.
    ok = ok && ut_rename(temporary, path) == 0;
    if (!ok) ut_unlink(temporary);
    return ok;
}

int wrap(const char* in, const char* out) {
    uint32_t length = 0;
    char* payload = read_file(in, &length);
    if (payload == nullptr) return 1;
    uint32_t size = 0;
    // The first call has no output buffer and just sets size; the second one fills a buffer of
    // that size. A size left at 0 is taken as a refusal.
    ut_wrap_hidden_buffer(payload, length, nullptr, &size, UT_HIDDEN_WRAP);
    char* wrapped = size > 0 ? static_cast<char*>(ut_malloc_or_die(size)) : nullptr;
    bool ok = wrapped != nullptr && ut_wrap_hidden_buffer(payload, length, wrapped, &size, UT_HIDDEN_WRAP) == 1;
    ut_free(payload);
    if (!ok) {
        fprintf(stderr, "hiddentool: %s is too large to wrap\n", in);
        ut_free(wrapped);
        return 1;
    }
    ok = replace_file(out, wrapped, size);
    ut_free(wrapped);
    if (!ok) {
        fprintf(stderr, "hiddentool: cannot write %s\n", out);
        return 1;
    }
    return 0;
}

// Exit codes: 0 when the payload was written, 1 for an unreadable or damaged file or a failed
// write, 2 for a file that is not hidden.
int unwrap(const char* in) {
    uint32_t size = 0;
    char* data = read_file(in, &size);
    if (data == nullptr) return 1;
    // The kind is read first because the unwrap below writes its output over the same buffer.
    int kind = ut_hidden_buffer_kind(data, size);
    uint32_t length = size;
    int status = 0;
    ut_unwrap_hidden_buffer(data, size, data, &length, &status);
    int rc = 0;
    if (status != 1) {
        fprintf(stderr, "hiddentool: %s is %s\n", in, kind == 2 ? "damaged" : "not hidden");
        rc = kind == 2 ? 1 : 2;
    } else {
        // The payload ends with the NUL the wrapper added.
        if (length > 0 && data[length - 1] == '\0') --length;
        rc = write_all(STDOUT_FILENO, data, length) ? 0 : 1;
    }
    ut_free(data);
    return rc;
}

// Takes ownership of text and frees it after printing; NULL stands for a failed conversion.
int print_text(char* text) {
    if (text == nullptr) {
        fputs("hiddentool: no result\n", stderr);
        return 1;
    }
    puts(text);
    ut_free(text);
    return 0;
}

int expand(const char* tool, char** arguments) {
    char message[4096] = "";
    int count = 0;
    char** expanded = nullptr;
    int result = ut_expand_arguments(arguments, &count, &expanded, message, sizeof message, tool);
    // A failure leaves expanded NULL, so there is nothing to free on this path.
    if (result == 0) {
        fprintf(stderr, "hiddentool: cannot expand: %s\n", message);
        return 1;
    }
    // The brackets make empty arguments and inner blanks visible: an empty argument prints as [].
    for (int k = 0; k < count; ++k) printf("[%s]\n", expanded[k]);
    printf("result=%d\n", result);
    ut_free_string_vector(expanded);
    return 0;
}

}  // namespace

// A known command with the wrong number of arguments matches none of the tests and ends in usage.
int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const char* command = argv[1];
    if (strcmp(command, "wrap") == 0 && argc == 4) return wrap(argv[2], argv[3]);
    if (strcmp(command, "unwrap") == 0 && argc == 3) return unwrap(argv[2]);
    if (strcmp(command, "kind") == 0 && argc == 3) {
        printf("%d\n", ut_is_hidden_file(argv[2]));
        return 0;
    }
    if (strcmp(command, "scramble") == 0 && argc == 3) return print_text(ut_scramble_text(argv[2]));
    if (strcmp(command, "unscramble") == 0 && argc == 3) return print_text(ut_unscramble_text(argv[2]));
    // argv ends with a NULL, so argv + 3 is a valid vector even when no ARG follows TOOL.
    if (strcmp(command, "expand") == 0 && argc >= 3) return expand(argv[2], argv + 3);
    return usage();
}
