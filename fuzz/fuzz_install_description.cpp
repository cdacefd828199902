// nimbrafetch's install description: the input as the file, plain and
// stored hidden (the two read the same). An accepted description's fields
// are the first 19 lines of its text, each shorter than its buffer; the
// manifest entries after them, taken as the enrolment takes them, are
// bounded by the lines, and the manifest passes the check only when no
// entry's path leaves the staging directory.
#include "cloud/fetch/cloud_description.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_locale.h"
#include "fuzz/fuzz_memfile.h"
#include "utils/ut_hidden.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

const size_t kBuffers[CLOUD_DESCRIPTION_LINES] = {256, 2048, 256, 20,   20,   20,  256, 256, 256, 256,
                                                  2048, 256, 4096, 4096, 256, 256, 256, 256, 256};

std::vector<std::string> fields_of(const CloudInstallDescription& d)
{
    return {d.host_name,     d.servers,   d.cloud_name,  d.tcp_port,   d.http_port,     d.https_port, d.unused,
            d.version_label, d.software_version, d.run_as_user, d.address_list, d.cloud_id, d.install_dir,
            d.data_dir,      d.create_server,    d.tcp_range,   d.http_range,   d.https_range, d.staging_id};
}

struct Reading {
    unsigned failure;
    std::vector<std::string> fields;
    std::string text;
    size_t position;
};

Reading read(const std::string& path)
{
    CloudInstallDescription description;
    CloudDescriptionText text;
    Reading r{};
    r.failure = CloudReadInstallDescription(path.c_str(), fuzz_icu_locale(), &description, &text);
    if (r.failure == 0) {
        r.fields = fields_of(description);
        r.text = text.text;
        r.position = text.position;
    }
    return r;
}

bool same(const Reading& a, const Reading& b)
{
    return a.failure == b.failure && a.fields == b.fields && a.text == b.text && a.position == b.position;
}

// Walked down from the staging directory, the path never climbs out of it.
bool stays_below(const std::string& path)
{
    std::string local = path;
    for (char& c : local)
        if (c == '\\')
            c = '/';
    if (local.empty() || local[0] == '/')
        return false;
    long depth = 0;
    size_t start = 0;
    while (start <= local.size()) {
        size_t slash = local.find('/', start);
        const std::string part = local.substr(start, (slash == std::string::npos ? local.size() : slash) - start);
        if (part == "..")
            depth--;
        else if (!part.empty() && part != ".")
            depth++;
        if (depth < 0)
            return false;
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return true;
}

std::string wrap(const std::string& payload)
{
    uint32_t size = ut_hidden_wrapped_size(uint32_t(payload.size() + 1));
    std::string out(size, '\0');
    FUZZ_CHECK(ut_wrap_hidden_buffer(payload.data(), uint32_t(payload.size()), &out[0], &size, UT_HIDDEN_WRAP) == 1);
    out.resize(size);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzMemFile file("nimbrainstall.ini");
    if (size > 16384)
        return 0;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const Reading plain = read(file.write(bytes));
    if (size > 0 && ut_hidden_buffer_kind(bytes.data(), uint32_t(size)) != 2)
        FUZZ_CHECK(same(read(file.write(wrap(bytes.substr(0, bytes.find('\0'))))), plain));
    if (plain.failure != 0)
        return 0;

    // The fields are the lines up to the read position.
    std::string lines;
    for (int i = 0; i < CLOUD_DESCRIPTION_LINES; ++i) {
        FUZZ_CHECK(plain.fields[i].size() < kBuffers[i] && plain.fields[i].find('\n') == std::string::npos);
        lines += plain.fields[i] + "\n";
    }
    FUZZ_CHECK(plain.position <= plain.text.size());
    FUZZ_CHECK(plain.text.compare(0, plain.position, lines, 0, plain.position) == 0);
    FUZZ_CHECK(lines.size() - plain.position <= 1);

    // The manifest as the enrolment walks it.
    CloudDescriptionText manifest(plain.text);
    manifest.position = plain.position;
    std::string offending;
    const unsigned checked = CloudCheckManifest(manifest, &offending);
    const size_t line_count = size_t(std::count(plain.text.begin() + long(plain.position), plain.text.end(), '\n')) + 1;
    size_t entries = 0;
    bool all_below = true;
    CloudManifestEntry entry;
    int got;
    for (CloudDescriptionText walk = manifest; (got = walk.nextEntry(&entry)) > 0;) {
        FUZZ_CHECK(++entries <= line_count);
        FUZZ_CHECK(entry.text.size() >= 2 && entry.type == entry.text[0] && entry.path == entry.text.substr(2));
        all_below = all_below && stays_below(entry.path);
    }
    if (checked == 0)
        FUZZ_CHECK(got == 0 && all_below);
    return 0;
}
