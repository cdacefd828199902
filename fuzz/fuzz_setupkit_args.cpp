// setupkit's command line: the command chosen and its options taken as the
// dispatcher takes them. The words left to the command are the end of the
// command line; every option value kept is a word of it; a missing value
// leaves no words. The table-driven switch scan stops on a word of the
// command line, and a refusal names a word that begins with '-'.
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_fields.h"
#include "unixdist/setupkit/setupkit_commands.h"
#include "unixdist/setupkit/setupkit_switches.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

bool is_word(const std::vector<std::string>& words, const std::string& value)
{
    return value.empty() || std::find(words.begin(), words.end(), value) != words.end();
}

void check_command_line(std::vector<std::string> words)
{
    std::vector<char*> argv = fuzz_argv(words);
    const int argc = int(words.size());
    CommandLine line = parse_command_line(argc, argv.data());
    FUZZ_CHECK(line.command != nullptr);
    const std::vector<std::string>& rest = line.command->args;
    if (dynamic_cast<CommandUsage*>(line.command.get()) != nullptr) {
        FUZZ_CHECK(rest.size() <= words.size());
    } else {
        FUZZ_CHECK(argc >= 2 && rest.size() <= size_t(argc - 2));
        FUZZ_CHECK(std::equal(rest.begin(), rest.end(), words.end() - long(rest.size())));
    }
    FUZZ_CHECK(!line.missing_value || rest.empty());
    if (auto* with_directory = dynamic_cast<CommandWithDirectory*>(line.command.get()))
        FUZZ_CHECK(is_word(words, with_directory->directory));
    if (auto* with_options = dynamic_cast<CommandWithOptions*>(line.command.get()))
        FUZZ_CHECK(is_word(words, with_options->options));
    if (auto* install = dynamic_cast<CommandInstall*>(line.command.get()))
        FUZZ_CHECK(is_word(words, install->log) && is_word(words, install->backup));
}

void check_switches(std::vector<std::string> words)
{
    int flag = 0, other = 0, number = -1, rest = -1;
    const char* text = nullptr;
    const a_cmd_switch table[] = {
        {"f", {{1, &flag, 7}, {3, &other, 9}}, {}},
        {"n", {}, {{2, &number, nullptr}, {3, &text, nullptr}}},
        {"r", {}, {{4, &rest, nullptr}}},
        {nullptr, {}, {}},
    };
    std::vector<char*> argv = fuzz_argv(words);
    const int argc = int(words.size());
    int index = -9;
    const int result = ut_parse_switches(argc, argv.data(), table, &index);
    FUZZ_CHECK(index >= 0 && index <= argc);
    if (result == -1)
        FUZZ_CHECK(index < argc && argv[index][0] == '-');
    else if (result == 0)
        FUZZ_CHECK(index == argc || argv[index][0] != '-');
    else
        FUZZ_CHECK(rest == index && result == argc - index);
    if (text != nullptr)
        FUZZ_CHECK(is_word(words, text) && text[0] != '-');
}

}  // namespace

// Input: the command-line words after the program name, NUL-separated.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    std::vector<std::string> words = fuzz_fields(data, size, 1);
    check_switches(words);
    words.insert(words.begin(), "setupkit");
    check_command_line(words);
    return 0;
}
