// buildprobe's command line: any words parse without harm; the values kept
// are words of the command line that follow their option, and at most one
// of each; the "-K" text is copied and wiped from the command line; the
// first file is a word after the options.
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_fields.h"
#include "probe_options.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The index of the word that value is, or -1.
int word_index(const std::vector<char*>& argv, const char* value)
{
    for (size_t i = 0; i < argv.size(); ++i)
        if (argv[i] == value)
            return int(i);
    return -1;
}

// A kept value is the word right after an option word.
void check_value(const std::vector<char*>& argv, const char* value)
{
    if (value == nullptr)
        return;
    const int at = word_index(argv, value);
    FUZZ_CHECK(at >= 2 && argv[at - 1][0] == '-' && value[0] != '-');
}

}  // namespace

// Input: the words of the command line after the program name, separated
// by NULs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    std::vector<std::string> words = fuzz_fields(data, size, 1);
    words.insert(words.begin(), "buildprobe");
    const std::vector<std::string> given = words;
    std::vector<char*> argv = fuzz_argv(words);
    const int argc = int(words.size());

    a_probe_options options;
    const bool ok = probe_parse_options(argc, argv.data(), &options);
    argv.pop_back();
    FUZZ_CHECK(options.first_file >= 1 && options.first_file <= argc);
    for (int i = 1; ok && i < options.first_file; ++i)
        FUZZ_CHECK(argv[i][0] == '-' || (i > 1 && argv[i - 1][0] == '-'));
    if (ok && options.first_file < argc && options.first_file > 1 && strcmp(argv[options.first_file - 1], "--") != 0)
        FUZZ_CHECK(argv[options.first_file][0] != '-');
    check_value(argv, options.key);
    check_value(argv, options.out_path);
    check_value(argv, options.err_path);
    if (options.root != nullptr) {
        check_value(argv, options.root);
        FUZZ_CHECK(options.root[0] != '\0');
    }
    if (options.key_text != nullptr) {
        // The copy holds the word after "-K"; the word itself is zeroed.
        bool found = false;
        for (int i = 1; i + 1 < argc && !found; ++i)
            found = given[i] == "-K" && given[i + 1] == options.key_text &&
                    std::string(argv[i + 1]) == std::string();
        FUZZ_CHECK(found);
    }
    FUZZ_CHECK(!ok || options.mode == PROBE_FILE_REPORT || !(options.list || options.list_all || options.key));
    probe_options_free(&options);
    FUZZ_CHECK(options.key_text == nullptr);
    return 0;
}
