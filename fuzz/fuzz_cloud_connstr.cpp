// nimbrafetch's connection strings: NIMBRACONNECT and the "-cc" strings in
// turn, stored as the option callback stores them. The entry is an error
// exactly when a string does not parse; otherwise it holds a user and a
// password exactly when some string sets them, and the password test of
// the masking of the command line agrees with the parse.
#include "cloud/fetch/cloud_settings.h"
#include "cmdline/option_transform.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_fields.h"
#include "utils/ut_connect_parms.h"
#include "utils/ut_connstr.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

struct Parsed {
    bool ok;
    bool user;
    bool password;
};

Parsed parse(const std::string& text)
{
    a_connect_parms parms;
    Parsed p;
    p.ok = parms.parse(text.c_str(), 0) == CS_OK;
    p.user = p.ok && parms.is_set(CP_USER_ID);
    p.password = p.ok && parms.is_set(CP_PASSWORD);
    parms.release();
    return p;
}

}  // namespace

// Input: the strings, NUL-separated.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    const std::vector<std::string> texts = fuzz_fields(data, size, 1, 8);
    OptionTransform transform;
    OptionValueMap results;
    bool failed = false, user = false, password = false;
    for (const std::string& text : texts) {
        CloudParseConnectionString("connection", results, text, transform);
        const Parsed p = parse(text);
        FUZZ_CHECK(CloudConnectionStringHasPassword(text.c_str()) == p.password);
        failed = failed || !p.ok;
        user = user || p.user;
        password = password || p.password;
    }
    const OptionValue& entry = results.at("connection");
    FUZZ_CHECK(entry.isError() == failed);
    if (failed)
        return 0;
    const OptionValueMap& map = entry.getMap();
    FUZZ_CHECK((map.count("uid") != 0) == user && (map.count("pwd") != 0) == password);
    FUZZ_CHECK(map.count("port") == 0 || map.count("host") != 0);
    FUZZ_CHECK(map.count("cert") == 0 || map.count("encryption") != 0);
    return 0;
}
