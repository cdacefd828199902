// patchscout over an installation whose files come from the input: the
// documentation's version.txt and a program's version block, probed as the
// program probes them (a version read prints and parses back to itself),
// recorded in installed.ini and turned into the update-check page; then
// the input's own installed.ini turned into the page. The page holds one
// hidden field for each entry of the components' sections, none of whose
// names or values can close the field's markup. The documentation's version
// is the one a plain reading of its version.txt gives.
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_fields.h"
#include "tools/patchscout/patchscout.h"
#include "utils/ut_test_dir.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Installation {
    TestDir dir;
    std::string root;
    Installation() : root(dir.path("")) {
        FUZZ_CHECK(dir.ok() && mkdir(dir.path("doc").c_str(), 0700) == 0 && mkdir(dir.path("bin").c_str(), 0700) == 0);
    }
};

const Installation& installation()
{
    static Installation i;
    return i;
}

// Hidden fields of the components' sections, as the plain ini class reads
// the file.
size_t expected_fields(const std::string& path)
{
    c_cfg_inifile file(path.c_str(), 1, 0, 1, c_cfg_inifile_base::SEARCH_KIND_NO_USER, 0, 0);
    if (!file.open_read())
        return 0;
    size_t count = 0;
    std::unique_ptr<c_cfg_name_list> names(file.get_section_names());
    c_utils_iter<c_cfg_name> it(names.get());
    for (c_cfg_name* name = names ? it.next() : nullptr; name != nullptr; name = it.next()) {
        if (strcasecmp(name->name, "URLs") == 0)
            continue;
        c_cfg_section* section = file.get_section(name->name);
        FUZZ_CHECK(section != nullptr);
        c_cfg_entry_iter entries(section);
        while (entries.next() != nullptr)
            ++count;
        file.free_section(section);
    }
    file.close();
    return count;
}

// Every hidden-field line is the field's markup around texts free of '<',
// '>' and '"'; returns their number.
size_t page_fields(const std::string& page)
{
    static const char head[] = "\t<INPUT type=\"hidden\" name=\"";
    size_t count = 0;
    for (size_t at = page.find(head); at != std::string::npos; at = page.find(head, at + 1)) {
        const size_t end = page.find('\n', at);
        FUZZ_CHECK(end != std::string::npos);
        const std::string line = page.substr(at + sizeof head - 1, end - at - (sizeof head - 1));
        const size_t middle = line.find("\" value=\"");
        FUZZ_CHECK(middle != std::string::npos && line.size() >= middle + 11 && line.compare(line.size() - 2, 2, "\">") == 0);
        const std::string texts = line.substr(0, middle) + line.substr(middle + 9, line.size() - middle - 11);
        FUZZ_CHECK(texts.find_first_of("<>\"") == std::string::npos);
        ++count;
    }
    return count;
}

// The version of the documentation as a plain reading of its version.txt
// gives it: the value after "version=" in the first 2048 bytes, when it has
// at most 31 characters.
a_version_number text_version(const std::string& text)
{
    a_version_number version;
    const std::string head = text.substr(0, 2048);
    const size_t at = head.find("version=");
    if (at != std::string::npos) {
        const size_t start = at + 8;
        const size_t end = std::min(head.find_first_of("\r\n", start), head.size());
        if (end - start < 32)
            version.parse(head.substr(start, end - start).c_str());
    }
    if (version.major == 0)
        version.set(12, 0, 1, version.build);
    return version;
}

std::string page_of(const std::string& path, int language)
{
    c_inst_inifile ini(path.c_str());
    std::string page;
    FUZZ_CHECK(patchscout_page_text(page, &ini, language) == PATCHSCOUT_OK);
    FUZZ_CHECK(page.compare(page.size() - 27, 27, "<html><body></body></html>\n") == 0);
    return page;
}

}  // namespace

// Input: a byte of choices (bits 0-2 the page language, bit 3 monitoring),
// then NUL-separated: version.txt, the program file with a version block,
// and an installed.ini.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 8192)
        return 0;
    const int language = data[0] % PATCHSCOUT_LANGUAGES;
    const bool monitoring = data[0] & 8;
    const std::vector<std::string> f = fuzz_fields(data + 1, size - 1, 3, 3);
    const Installation& install = installation();
    install.dir.write("doc/version.txt", f[0]);
    install.dir.write("bin/buildprobe", f[1]);

    std::vector<a_patchscout_component> components = patchscout_components(patchscout_component_table());
    size_t found = 0;
    for (a_patchscout_component& component : components) {
        patchscout_probe(component, install.root, monitoring);
        if (component.found != 1)
            continue;
        ++found;
        if (component.row->kind == PATCHSCOUT_DOCUMENTATION)
            FUZZ_CHECK(strcmp(component.version.to_string(), text_version(f[0]).to_string()) == 0);
        a_version_number printed;
        FUZZ_CHECK(printed.parse(component.version.to_string()) == 1);
        FUZZ_CHECK(printed.major == component.version.major && printed.minor == component.version.minor &&
                   printed.patch == component.version.patch && printed.build == component.version.build);
    }
    const std::string ini = install.root + "installed.ini";
    patchscout_record(install.root, components);
    FUZZ_CHECK(page_fields(page_of(ini, language)) == 4 * found);

    install.dir.write("installed.ini", f[2]);
    FUZZ_CHECK(page_fields(page_of(ini, language)) == expected_fields(ini));
    return 0;
}
