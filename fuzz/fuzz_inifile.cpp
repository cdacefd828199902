// Ini files: the input read as a plain and as a hidden file (the two read
// the same), its sections written to a new plain and a new hidden file and
// read back, and the file updated in place.
#include "fuzz/fuzz_check.h"
#include "utils/ut_hidden.h"
#include "utils/ut_inifile.h"
#include "utils/ut_test_dir.h"

#include <strings.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;
    bool operator==(const Section& o) const { return name == o.name && entries == o.entries; }
};
using Model = std::vector<Section>;

const TestDir& dir() {
    static TestDir d;
    FUZZ_CHECK(d.ok());
    return d;
}

Section section_of(const c_cfg_section* s) {
    Section out;
    out.name = s->get_name();
    c_cfg_entry_iter it(const_cast<c_cfg_section*>(s));
    while (c_cfg_entry* e = it.next())
        out.entries.emplace_back(e->key, e->value);
    return out;
}

// Every section in file order, duplicates included, through the names and
// the first section of each name as callers see them.
Model read_model(const std::string& path, bool* hidden = nullptr) {
    c_cfg_inifile file(path.c_str(), 1, 0, 0, 0, 0, 0);
    Model m;
    FUZZ_CHECK(file.open_read());
    c_cfg_name_list* names = file.get_section_names();
    c_utils_iter<c_cfg_name> it(names);
    while (c_cfg_name* n = it.next()) {
        c_cfg_section* s = file.get_section(n->name);
        FUZZ_CHECK(s != nullptr && strcasecmp(s->get_name(), n->name) == 0);
        Section got = section_of(s);
        got.name = n->name;
        m.push_back(got);
        file.free_section(s);
    }
    delete names;
    if (hidden)
        *hidden = file.is_hidden() == c_cfg_fileops::HIDDEN_YES;
    file.close();
    return m;
}

// What a reader sees: the first section of each name.
Model first_of_each(const Model& m) {
    Model out;
    for (const Section& s : m) {
        bool seen = false;
        for (const Section& o : out)
            seen = seen || strcasecmp(o.name.c_str(), s.name.c_str()) == 0;
        if (!seen)
            out.push_back(s);
    }
    return out;
}

c_cfg_section* make_section(const Section& s) {
    c_cfg_section* out = new c_cfg_section(s.name.c_str());
    for (const auto& e : s.entries)
        out->add_entry(e.first.c_str(), e.second.c_str());
    return out;
}

bool write_model(const std::string& path, const Model& m, int hidden) {
    unlink(path.c_str());
    c_cfg_inifile file(path.c_str(), 1, 0, 0, 0, 0, hidden);
    FUZZ_CHECK(file.open_update());
    bool ok = true;
    for (const Section& s : m) {
        c_cfg_section* section = make_section(s);
        ok = ok && file.put_section(section);
        delete section;
    }
    file.close();
    return ok;
}

std::string wrap(const std::string& text) {
    uint32_t size = ut_hidden_wrapped_size(uint32_t(text.size() + 1));
    std::string out(size, '\0');
    FUZZ_CHECK(ut_wrap_hidden_buffer(text.data(), uint32_t(text.size()), &out[0], &size, UT_HIDDEN_WRAP) == 1);
    out.resize(size);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 8192)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string plain = dir().write("plain.ini", text);
    bool was_hidden = false;
    const Model model = read_model(plain, &was_hidden);

    // The same text stored hidden reads the same.
    if (!was_hidden && ut_hidden_buffer_kind(text.data(), uint32_t(text.size())) != 2) {
        bool hidden = false;
        FUZZ_CHECK(read_model(dir().write("wrapped.ini", wrap(text)), &hidden) == model);
        FUZZ_CHECK(hidden);
    }

    // Written anew, plain and hidden, the sections read back as they were.
    const Model firsts = first_of_each(model);
    for (int hidden : {0, 1}) {
        const std::string copy = dir().path("copy.ini");
        bool fits = write_model(copy, firsts, hidden);
        if (fits || !hidden) {
            FUZZ_CHECK(fits);
            bool read_hidden = false;
            FUZZ_CHECK(read_model(copy, &read_hidden) == firsts);
            FUZZ_CHECK(read_hidden == (hidden && !firsts.empty()));
        }
    }

    // Updated in place: the sections of that name give way to the new one at
    // the end, every other section stays.
    Section extra;
    extra.name = model.empty() ? "fuzz" : model.front().name;
    extra.entries.emplace_back("key", "value");
    {
        c_cfg_inifile file(plain.c_str(), 1, 0, 0, 0, 0, 0);
        FUZZ_CHECK(file.open_update());
        c_cfg_section* section = make_section(extra);
        bool ok = file.put_section(section);
        delete section;
        file.close();
        if (!ok)
            return 0;  // a hidden input too large to stay hidden
    }
    Model expected;
    for (const Section& s : model)
        if (strcasecmp(s.name.c_str(), extra.name.c_str()) != 0)
            expected.push_back(s);
    expected.push_back(extra);
    FUZZ_CHECK(first_of_each(read_model(plain)) == first_of_each(expected));
    return 0;
}
