// nimbrafetch's command line with NIMBRACONNECT, parsed as start-up parses
// them: accepted exactly when the status is 0; every "-cc" value that sets
// a password is masked in place and no other word changes; a password in
// the settings comes from a string that sets one.
#include "cloud/fetch/cloud_output.h"
#include "cloud/fetch/cloud_settings.h"
#include "cloud/fetch/output_stream.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_fields.h"
#include "fuzz/fuzz_locale.h"

#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Formatter {
    std::ostringstream out, err;
    std::unique_ptr<CloudOutput> output;
    Formatter() {
        setenv("ZQDIR", VX_BUILD_DIR, 1);
        output.reset(new CloudOutput(fuzz_icu_locale(), Normal, OutputStreamPtr(new OStreamOutputStream(&out)),
                                     OutputStreamPtr(new OStreamOutputStream(&err))));
    }
};

CloudOutput* formatter()
{
    static Formatter f;
    f.out.str(std::string());
    f.err.str(std::string());
    return f.output.get();
}

// True when the string parses and sets a password.
bool sets_password(const std::string& text)
{
    return CloudConnectionStringHasPassword(text.c_str());
}

}  // namespace

// Input: NIMBRACONNECT (or, when it is "-", none), then the command-line
// words after the program name, NUL-separated. Argument files ('@') are
// left to the target of the argument expansion.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    std::vector<std::string> words = fuzz_fields(data, size, 1);
    const std::string environment = words.front();
    words.front() = "nimbrafetch";
    for (const std::string& word : words)
        if (!word.empty() && word[0] == '@')
            return 0;
    if (environment == "-")
        unsetenv("NIMBRACONNECT");
    else
        setenv("NIMBRACONNECT", environment.c_str(), 1);
    const std::vector<std::string> given = words;
    std::vector<char*> argv = fuzz_argv(words);
    const int argc = int(words.size());

    CloudSettings settings;
    const bool accepted = CloudParseCommandLine(formatter(), &settings, argc, argv.data());
    unsetenv("NIMBRACONNECT");
    FUZZ_CHECK(accepted == (settings.status == 0));

    bool password_given = environment != "-" && sets_password(environment);
    for (int i = 1; i < argc; ++i) {
        const bool masked = i >= 2 && strcasecmp(given[i - 1].c_str(), "-cc") == 0 && sets_password(given[i]);
        password_given = password_given || masked;
        FUZZ_CHECK(std::string(argv[i]) == (masked ? std::string(given[i].size(), '*') : given[i]));
    }
    if (accepted && !settings.pwd.empty())
        FUZZ_CHECK(password_given);
    return 0;
}
