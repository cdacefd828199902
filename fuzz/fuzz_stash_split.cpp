// Command texts of an archive split into argument vectors, as the run mode
// splits them, under a single-byte and a double-byte character table: the
// copying split and the split in place give the same arguments; the
// arguments together are no longer than the text; arguments printed back
// in quotes split to themselves.
#include "cloud/stash/stash_split.h"
#include "fuzz/fuzz_check.h"
#include "utils/etc/ut_memory.h"
#include "utils/locale/ls_char_functions.h"
#include "utils/ut_string_vector.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The environment's table, and one where 0x81-0x9F and 0xE0-0xFC lead a
// two-byte character, as in Shift_JIS (whose trail bytes include '\').
const LSCharTable& table(bool double_byte)
{
    static const LSCharTable single = *LSInitCharFunctions(&LSCharFunctions);
    static const LSCharTable twin = [] {
        LSCharTable t = single;
        for (int b = 0; b < 256; ++b)
            if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC))
                t.entries[b].flags = uint8_t((t.entries[b].flags & ~7) | 2);
        t.multibyte = 1;
        return t;
    }();
    return double_byte ? twin : single;
}

std::vector<std::string> strings_of(char** vector, int from, int count)
{
    std::vector<std::string> out;
    for (int i = from; i < count; ++i)
        out.push_back(vector[i]);
    FUZZ_CHECK(vector[count] == nullptr);
    return out;
}

std::vector<std::string> split_copy(const std::string& text, bool escape)
{
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back('\0');
    char** vector = nullptr;
    int count = split_command_line(copy.data(), &vector, 0, escape);
    std::vector<std::string> out;
    if (count > 0)
        out = strings_of(vector, 0, count);
    ut_free(vector);
    return out;
}

// Arguments that quoting gives back unchanged: no quote, backslash or lead
// byte.
bool plain_argument(const std::string& argument)
{
    for (unsigned char c : argument)
        if (c == '"' || c == '\\' || ls_char_length(&LSCharFunctions, c) != 1)
            return false;
    return true;
}

}  // namespace

// Input: a byte of choices (bit 0 escape mode, bit 1 the double-byte
// table), then the command text (up to its first NUL).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    const bool escape = data[0] & 1;
    LSCharFunctions = table(data[0] & 2);
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    text = text.substr(0, text.find('\0'));

    char** built = nullptr;
    const int count = build_argv(text.c_str(), "program", &built, escape);
    FUZZ_CHECK(count >= 1 && std::string(built[0]) == "program");
    const std::vector<std::string> arguments = strings_of(built, 1, count);
    ut_free_string_vector(built);
    FUZZ_CHECK(arguments == split_copy(text, escape));

    size_t total = 0;
    for (const std::string& argument : arguments)
        total += argument.size();
    FUZZ_CHECK(total <= text.size() && arguments.size() <= text.size());

    std::string printed;
    std::vector<std::string> quoted;
    for (const std::string& argument : arguments) {
        if (!plain_argument(argument))
            continue;
        printed += " \"" + argument + "\"";
        quoted.push_back(argument);
    }
    FUZZ_CHECK(split_copy(printed, escape) == quoted);
    return 0;
}
