// resgen: writes a language resource file from a message source.
//   resgen --language CODE --charset NAME [--version N] [--widths a,b,c,d]
//          [--reference REF.txt] SOURCE OUTPUT
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "utils/locale/messages/res_writer.h"

namespace {

// Turns the command line into a ResGenOptions and hands it to res_generate, which does all the
// generating and explains a failure through an error string. Options and the two paths may be
// mixed in any order, since main counts the paths separately: the first is the source, the second
// the output. Exit code 2 means a bad command line, 1 a failed generation and 0 success.
int usage() {
    std::fputs("usage: resgen --language CODE --charset NAME [--version N] [--widths a,b,c,d]\n"
               "              [--reference REF.txt] SOURCE OUTPUT\n",
               stderr);
    return 2;
}

bool parse_version(const char* text, long* version) {
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    // Refuses text without digits (end has not moved), trailing characters as in "12x", and
    // negative numbers; *version then keeps its old value.
    if (end == text || *end != '\0' || value < 0) return false;
    *version = value;
    return true;
}
}

int main(int argc, char** argv) {
    ResGenOptions options;
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool has_value = i + 1 < argc;
        if (arg == "--language" && has_value) {
            options.language = argv[++i];
        } else if (arg == "--charset" && has_value) {
            options.charset = argv[++i];
        } else if (arg == "--version" && has_value) {
            if (!parse_version(argv[++i], &options.version)) return usage();
        } else if (arg == "--widths" && has_value) {
            if (!res_parse_widths(argv[++i], options.widths)) return usage();
        } else if (arg == "--reference" && has_value) {
            options.reference = argv[++i];
        } else if (arg.rfind("--", 0) == 0) {
            // An option given last without its value fails has_value in the branches above and
            // ends here, as an unknown option does.
            return usage();
        } else if (positional == 0) {
            options.source = arg;
            ++positional;
        } else if (positional == 1) {
            options.output = arg;
            ++positional;
        } else {
            return usage();
        }
    }
    if (positional != 2 || options.language.empty() || options.charset.empty()) return usage();
    std::string error;
    if (!res_generate(options, &error)) {
        std::fprintf(stderr, "resgen: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
