// The cloud installation's ini files: the input, split into a partners file
// and a server's address file, installed under a data root named by
// cloudinstall.ini and read as nimbrafetch reads them. Every address found
// is a non-empty value of those files that fits its buffer, in the order of
// the files and the partner numbers; the certificate path lies under the
// data root; a value written through the hidden ini class reads back the
// same through it and through the plain class.
#include "cloud/fetch/cloud_ini.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_fields.h"
#include "utils/ut_test_dir.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Layout {
    TestDir dir;
    std::string root;
    Layout() : root(dir.path("data")) {
        FUZZ_CHECK(dir.ok() && mkdir(root.c_str(), 0700) == 0 && mkdir((root + "/server-3").c_str(), 0700) == 0);
        dir.write("cloudinstall.ini", "[dirs]\ndataroot=" + root + "\n");
    }
};

const Layout& layout()
{
    static Layout l;
    return l;
}

// The value as the plain ini class reads it ("" when missing).
std::string plain_value(const std::string& path, const std::string& section, const std::string& key)
{
    c_cfg_inifile file(path.c_str(), 1, 0, 1, c_cfg_inifile_base::SEARCH_KIND_NO_USER, 0, 0);
    std::string value;
    if (!file.open_read())
        return value;
    if (c_cfg_section* found = file.get_section(section.c_str())) {
        const char* v = found->get_value(key.c_str());
        value = v != nullptr ? v : "";
        file.free_section(found);
    }
    file.close();
    return value;
}

// A value of the files' text.
bool is_value_of(const std::string& text, const std::string& value)
{
    return text.find(value) != std::string::npos;
}

}  // namespace

// Input: the partners file, a NUL, the address file of server 3, a NUL, a
// section, key and value written through the hidden class and read back.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 8192)
        return 0;
    const std::vector<std::string> f = fuzz_fields(data, size, 5, 5);
    const Layout& l = layout();
    l.dir.write("data/cloudpartners.ini", f[0]);
    l.dir.write("data/server-3/address.ini", f[1]);

    std::vector<std::string> addresses;
    cloudServerAddresses(addresses, l.dir.path("").c_str());
    FUZZ_CHECK(addresses.size() <= 1 + f[0].size() / 10);
    for (size_t i = 0; i < addresses.size(); ++i) {
        FUZZ_CHECK(!addresses[i].empty() && addresses[i].size() < 4096);
        FUZZ_CHECK(is_value_of(f[i == 0 ? 1 : 0], addresses[i]) || is_value_of(f[0], addresses[i]));
    }

    char cert[4096];
    cloudPartnerCertificatePath(cert, sizeof cert, l.dir.path("").c_str());
    const std::string certificate = cert;
    FUZZ_CHECK(certificate.empty() || certificate.compare(0, l.root.size() + 16, l.root + "/zqccertificate/") == 0);

    // Written through the hidden class, read back by it as by the plain
    // class.
    const std::string& section = f[2];
    const std::string& key = f[3];
    const std::string value = f[4].substr(0, f[4].find('\0'));
    if (section.empty() || key.empty())
        return 0;
    const std::string path = l.dir.path("written.ini");
    unlink(path.c_str());
    {
        c_cfg_inifile_encrypted file(path.c_str(), 1, 0, 1, c_cfg_inifile_base::SEARCH_KIND_NO_USER, 0);
        FUZZ_CHECK(file.open_update());
        c_cfg_section written(section.c_str());
        written.set_value(key.c_str(), value.c_str());
        const bool put = file.put_section(&written);
        file.close();
        if (!put)
            return 0;
    }
    char back[4096] = "unchanged";
    readIniValue(back, sizeof back, path.c_str(), section.c_str(), key.c_str());
    FUZZ_CHECK(std::string(back) == plain_value(path, section, key).substr(0, sizeof back - 1));
    return 0;
}
