// glyphshift: converts a text file from one character set to another.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "utils/locale/ls_char_functions.h"
#include "utils/locale/ut_converter_select.h"
#include "utils/locale/ut_csconv_stream.h"
#include "utils/locale/ut_locale.h"
#include "utils/ut_file_stream.h"

namespace {

constexpr uint32_t kOutputWindow = 64 * 1024;
constexpr uint8_t kStopOnEveryFault =
    UT_CONV_STATUS_INVALID | UT_CONV_STATUS_SUBSTITUTED | UT_CONV_STATUS_TRUNCATED;

struct Arguments {
    const char* source = nullptr;  // as typed after -s
    const char* target = nullptr;
    const char* input = nullptr;
    const char* output = nullptr;
};

// The words after the program name; false for a usage error.
bool parse_arguments(int argc, char** argv, Arguments& args) {
    // Options come first, and the first other word must be the second to last. With "-s X in out"
    // argc is 5, the option uses words 1 and 2, and "in" at 3 equals argc - 2. If an option is
    // repeated, its last value counts.
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        if (strcmp(word, "-s") == 0 || strcmp(word, "-t") == 0) {
            const char*& value = word[1] == 's' ? args.source : args.target;
            // An option without a value takes "" and ends the loop, so the result is a usage
            // error.
            value = i + 1 < argc ? argv[++i] : "";
            continue;
        }
        if (i != argc - 2) {
            return false;
        }
        args.input = word;
        args.output = argv[i + 1];
        return true;
    }
    return false;
}

// Status 1 picks the first message and 7 the last. Any other value, 0 included, gives null and so
// prints nothing.
const char* status_message(int status) {
    static const char* const messages[] = {
        "Destination buffer overrun\n",
        "Illegal character -- translation stopped\n",
        "Unmappable character -- translation stopped\n",
        "Truncated character -- translation stopped\n",
        "Fatal error during conversion\n",
        "Rorovi table is corrupt\n",
        "Unknown collation identifier\n",
    };
    return status >= 1 && status <= 7 ? messages[status - 1] : nullptr;
}

// An empty LANG counts as not set.
bool lang_is_set() {
    const char* lang = getenv("LANG");
    return lang != nullptr && *lang != '\0';
}

// Opens the input; a directory is refused like a file that does not open.
bool open_input(PosixIStream& in, const char* path, struct stat& status) {
    // Opening a directory read-only succeeds, so its type has to be checked as well. The status
    // comes from the open descriptor and is kept for the later comparison with the output file.
    if (!in.open(path, O_RDONLY, 0777) || fstat(in.fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        fprintf(stderr, "Cannot open '%s' for read\n", path);
        return false;
    }
    return true;
}

// True when path names the file that is already open as the input.
bool is_input_file(const char* path, const struct stat& input) {
    // Comparing device and inode also catches hard links, symbolic links and other spellings of
    // the same path. An output that does not exist yet makes stat fail and so is never the input.
    struct stat output;
    return stat(path, &output) == 0 && output.st_dev == input.st_dev && output.st_ino == input.st_ino;
}

// Copies the whole input through the converting stream; false (with its
// message) when reading or writing failed.
bool convert(CharsetConverter& converter, PosixIStream& in, PosixOStream& out, const Arguments& args) {
    // Static storage keeps the 64 KiB off the stack, but it also means that only one conversion
    // can run at a time.
    static uint8_t window[kOutputWindow];
    UTOStreamBuffer buffered(&out, window, kOutputWindow);
    int status;
    {
        // Bytes go from the input through this stream into the buffer and on to the output. The
        // inner block ends the stream's life before the buffer is flushed, so its status has to be
        // copied out first.
        CSConvOStream stream(&converter, &buffered);
        in.copy_to(&stream, UT_STREAM_NO_LIMIT);
        stream.flush(1);
        status = stream.status();
    }
    // The buffer must be flushed while the descriptor is still open, and the output's error is
    // read only after both steps, so a failure in the last bytes is noticed too.
    buffered.flush();
    out.close_fd();
    // A conversion fault only prints its message; the result depends on the read and write checks
    // below.
    if (const char* message = status_message(status)) {
        fputs(message, stderr);
    }
    if (in.error_number() != 0) {
        fprintf(stderr, "Cannot read '%s'\n", args.input);
        return false;
    }
    if (out.error_number() != 0 || buffered.closed) {
        fprintf(stderr, "Cannot write '%s'\n", args.output);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    LSInitCharFunctions(&LSCharFunctions);
    UTLocale locale;
    locale.init();

    Arguments args;
    if (!parse_arguments(argc, argv, args)) {
        fprintf(stderr, "Use: %s [-s src_charset] [-t target_charset] input_file output_file\n", argv[0]);
        return 1;
    }
    const UTCharsetInfo* source = args.source ? UTLocale::find_charset(args.source, 0xFFFFFFFFu) : locale.os_charset;
    if (source == nullptr) {
        fputs("Could not determine source charset\n", stderr);
        return 1;
    }
    // Without -t the target is the locale's character set if LANG is set, and ASCII if it is not.
    const UTCharsetInfo* target = args.target ? UTLocale::find_charset(args.target, 0xFFFFFFFFu)
                                  : lang_is_set() ? locale.os_charset
                                                  : UTLocale::find_charset("ASCII", 0xFFFFFFFFu);
    if (target == nullptr) {
        fputs("Could not determine destination charset\n", stderr);
        return 1;
    }
    // The target comes before the source here, the reverse of the command line's order.
    CharsetConverter converter(&locale, target, source);
    if (!converter.is_valid()) {
        fprintf(stderr, "Conversion from '%s' to '%s' is not supported\n",
                args.source ? args.source : UTLocale::charset_name(source, 0), UTLocale::charset_name(target, 0));
        return 1;
    }
    converter.held()->reset();
    // Set after the reset, so that the reset cannot undo it.
    converter.held()->stop_on = kStopOnEveryFault;

    PosixIStream in;
    struct stat input_status;
    if (!open_input(in, args.input, input_status)) {
        return 1;
    }
    // This check has to come before the output is opened, because O_TRUNC would already have
    // emptied the input.
    if (is_input_file(args.output, input_status)) {
        fprintf(stderr, "Output file '%s' is the input file\n", args.output);
        return 1;
    }
    PosixOStream out;
    if (!out.open(args.output, O_WRONLY | O_CREAT | O_TRUNC, 0666)) {
        fprintf(stderr, "Cannot open '%s' for write\n", args.output);
        return 1;
    }
    return convert(converter, in, out, args) ? 0 : 1;
}
