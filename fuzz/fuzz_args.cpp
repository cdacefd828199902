// '@' argument files: the input is up to three files (split at NUL bytes)
// that may name each other; the first is expanded plain and hidden, as the
// programs expand their command lines, and both give the same arguments.
// The #if filter of the first file writes a prefix of its whole output into
// a small buffer.
#include "fuzz/fuzz_check.h"
#include "utils/ut_args.h"
#include "utils/ut_hidden.h"
#include "utils/ut_string_vector.h"
#include "utils/ut_test_dir.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const tool = "nimbrafetch";

// Files are named relative to the folder, so that the inputs can name them.
const TestDir& dir() {
    // Both statics are set up on the first call and live for the whole process, so every input
    // runs in the same folder. Names such as "a" and "@a" resolve there only because of this
    // chdir.
    static TestDir d;
    static bool entered = d.ok() && chdir(d.path("").c_str()) == 0;
    FUZZ_CHECK(entered);
    return d;
}

struct Expansion {
    int result;
    std::vector<std::string> args;
};

// Places the file argument between two fixed words, so that the checks below can tell that the
// expansion kept what stands before and after it. On failure the returned args stay empty.
Expansion expand(const char* file_argument) {
    const char* argv[] = {tool, "-first", file_argument, "-last", nullptr};
    // A count that the call cannot leave in place unnoticed: failure must set it to 0, success to
    // at least 3.
    int count = -1;
    char** expanded = nullptr;
    char message[256];
    Expansion e;
    e.result = ut_expand_arguments(argv, &count, &expanded, message, sizeof message, tool);
    if (e.result == 0) {
        FUZZ_CHECK(count == 0 && expanded == nullptr);
        FUZZ_CHECK(memchr(message, '\0', sizeof message) != nullptr);
        return e;
    }
    // The tool name, "-first" and "-last" remain even if the file adds no word, so at least 3 are
    // due. This also makes e.args[1] below a valid index.
    FUZZ_CHECK(expanded != nullptr && count >= 3);
    for (int i = 0; i < count; ++i) {
        FUZZ_CHECK(expanded[i] != nullptr);
        e.args.push_back(expanded[i]);
    }
    FUZZ_CHECK(expanded[count] == nullptr);
    FUZZ_CHECK(e.args.front() == tool && e.args[1] == "-first" && e.args.back() == "-last");
    ut_free_string_vector(expanded);
    return e;
}

std::string wrapped(const std::string& text) {
    uint32_t size = 0;
    // With no output buffer the call only reports the size needed; the second call fills a string
    // of that size.
    ut_wrap_hidden_buffer(text.data(), uint32_t(text.size()), nullptr, &size, UT_HIDDEN_WRAP);
    std::string out(size, '\0');
    FUZZ_CHECK(ut_wrap_hidden_buffer(text.data(), uint32_t(text.size()), &out[0], &size, UT_HIDDEN_WRAP) == 1);
    return out;
}

void check_filter(const std::string& text) {
    for (int keep_line_ends : {0, 1}) {
        std::vector<char> whole(text.size() + 2, '#');
        int ok = ut_filter_directives(whole.data(), whole.size(), text.c_str(), tool, keep_line_ends);
        char cut[16];
        int cut_ok = ut_filter_directives(cut, sizeof cut, text.c_str(), tool, keep_line_ends);
        // Too small a buffer must shorten the output, not change the answer.
        FUZZ_CHECK(ok == cut_ok);
        if (!ok)
            continue;
        const char* end = static_cast<const char*>(memchr(whole.data(), '\0', whole.size()));
        FUZZ_CHECK(end != nullptr);
        FUZZ_CHECK(memchr(cut, '\0', sizeof cut) != nullptr);
        const std::string full(whole.data());
        FUZZ_CHECK(full.compare(0, strlen(cut), cut) == 0);
        // The 16 bytes hold 15 characters and the NUL: an output of 40 characters is cut to 15,
        // one of 5 arrives whole.
        FUZZ_CHECK(strlen(cut) == std::min(full.size(), sizeof cut - 1));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192)
        return 0;
    const TestDir& d = dir();
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < size; ++i) {
        // Only the first two NULs split; later ones stay in the third file. "x\0y\0z\0w" gives
        // "x", "y" and "z\0w".
        if (data[i] == 0 && parts.size() < 3)
            parts.emplace_back();
        else
            parts.back() += char(data[i]);
    }
    const char* names[] = {"a", "b", "c"};
    // The folder outlives each input, so a file this input lacks is removed; otherwise one left by
    // an earlier input could still be named.
    for (size_t i = 0; i < 3; ++i) {
        if (i < parts.size())
            d.write(names[i], parts[i]);
        else
            unlink(names[i]);
    }
    const std::string& first = parts[0];
    const bool hide = !first.empty() && ut_hidden_buffer_kind(first.data(), uint32_t(first.size())) != 2 &&
                      first.size() + 7 <= UT_HIDDEN_MAX_SIZE;
    if (hide)
        d.write("h", wrapped(first));
    else
        unlink("h");
    Expansion plain = expand("@a");
    if (hide) {
        Expansion hidden = expand("@h");
        FUZZ_CHECK(hidden.args == plain.args);
        // Hiding the first file turns any successful result into 2; a failure stays 0, with both
        // argument lists empty.
        FUZZ_CHECK(hidden.result == (plain.result == 0 ? 0 : 2));
    }
    check_filter(first.c_str());
    return 0;
}
