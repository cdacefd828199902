/*
 * Compares whole reports with the expected text, for blocks built in memory instead of read from
 * files. make_block lays out entries and areas and parses them, with copies an entry list with one
 * key changed or dropped, and report returns what probe_print_file_report writes for the given
 * switches. The tests take a requested key and the dump, then the listings, then the one-line
 * summary.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "probe_capture.h"
#include "probe_report.h"

namespace {

const char* const full_entries[] = {
    "MODULE=utprobe", "VERSION_CLASS=xx", "VERSION_MAJOR=12", "VERSION_MINOR=0", "VERSION_PATCH=1",
    "BUILD_NUMBER=4224", "PLATFORM=linux", "POINTERSIZE=64", "THREADS=nothr", "DATE=2025/03/01",
    "TIME=10:20:30", "HOST=builder", "PRODUCTION=production", "EMPTY=", "EXTENSIONS=A3:B2",
};

// A parsed block of these entries, with the areas "a\x01~" and "\xff ".
std::unique_ptr<a_version_block> make_block(std::vector<std::string> entries, const std::string& areas = "")
{
    std::unique_ptr<a_version_block> block(new a_version_block);
    memset(block.get(), 0, sizeof *block);
    std::string data;
    for (const std::string& e : entries)
        data += e + std::string(1, '\0');
    // The extra NUL ends the list; the area bytes follow it directly, as in a file.
    data += std::string(1, '\0') + areas;
    memcpy(block->data, data.data(), data.size());
    block->collected = (uint32_t)data.size();
    EXPECT_EQ(1, block->parse());
    return block;
}

std::string report(const a_version_block* block, const char* name, const char* key, bool list, bool list_all,
                   bool dump)
{
    probe_texts_init();
    std::string text;
    a_probe_sink* sink = capture_sink_new(&text);
    probe_print_file_report(sink, name, block, key, list, list_all, dump);
    probe_sink_close(sink);
    return text;
}

std::vector<std::string> with(std::vector<std::string> entries, const std::string& key, const char* value)
{
    std::vector<std::string> out;
    for (const std::string& e : entries) {
        // Compares the key together with its =, so that VERSION would not match VERSION_CLASS. A
        // null value drops the entry; a key that is absent is not added.
        if (e.compare(0, key.size() + 1, key + "=") != 0)
            out.push_back(e);
        else if (value != nullptr)
            out.push_back(key + "=" + value);
    }
    return out;
}

const std::vector<std::string> all(std::begin(full_entries), std::end(full_entries));

TEST(ProbeReport, RequestedKey)
{
    auto block = make_block(with(all, "HOST", nullptr), std::string("a\x01~\xff ", 5));
    // Letter case of the key does not matter. An absent key gives (none), an empty value prints as
    // nothing, and a null file name leaves a tab in its place.
    EXPECT_EQ("f: 64\n", report(block.get(), "f", "pointersize", false, false, false));
    EXPECT_EQ("f: (none)\n", report(block.get(), "f", "HOST", false, false, false));
    EXPECT_EQ("f: \n", report(block.get(), "f", "EMPTY", false, false, false));
    EXPECT_EQ("\t: 64\n", report(block.get(), nullptr, "POINTERSIZE", false, false, false));
    // The dump shows an area's bytes in hex, then again as quoted characters or, where not
    // printable, as three decimal digits: 01 becomes 001, FF becomes 255.
    EXPECT_EQ("f: A3:B2\n"
              " A[ 3]  61  01  7E\n     > 'a' 001 '~'\n"
              " B[ 2]  FF  20\n     > 255 ' '\n\n",
              report(block.get(), "f", nullptr, false, false, true));

    // Asking for the very bytes of a cleared entry must not find it.
    auto cleared = make_block({"MODULE=m", "\x01\x01\x01\x01\x01"});
    EXPECT_EQ("f: (none)\n", report(cleared.get(), "f", "\x01\x01\x01\x01\x01", false, false, false));
}

TEST(ProbeReport, Listing)
{
    auto block = make_block({"MODULE=m", "HOST=h", "\x01\x01\x01", "EMPTY="});
    const std::string tail = "\tOPTS           :\n\n";
    // list leaves out HOST and list_all shows it; the cleared entry appears in neither.
    EXPECT_EQ("f:\n\tMODULE         : m\n\tEMPTY          : \n" + tail,
              report(block.get(), "f", nullptr, true, false, false));
    EXPECT_EQ("f:\n\tMODULE         : m\n\tHOST           : h\n\tEMPTY          : \n" + tail,
              report(block.get(), "f", nullptr, false, true, false));
    // With both a key and a list, the requested value comes first, and each part has its own file
    // name line.
    EXPECT_EQ("f:\n    MODULE: m\nf:\n\tMODULE         : m\n\tEMPTY          : \n" + tail,
              report(block.get(), "f", "MODULE", true, false, false));
    EXPECT_EQ("\tMODULE         : m\n\tEMPTY          : \n" + tail,
              report(block.get(), nullptr, nullptr, true, false, false));
}

TEST(ProbeReport, Summary)
{
    const std::string head = "utprobe xx 12 0 1 4224 linux 64 nothr 2025/03/01 10:20:30 ";
    auto block = make_block(all);
    EXPECT_EQ("b/utprobe: " + head + "production\n", report(block.get(), "b/utprobe", nullptr, false, false, false));
    EXPECT_EQ("\t: " + head + "production\n", report(block.get(), nullptr, nullptr, false, false, false));

    auto missing = make_block(with(with(with(with(all, "VERSION_CLASS", nullptr), "DATE", nullptr), "TIME", nullptr),
                                   "PLATFORM", nullptr));
    // A missing class, date or time shows as ?, a missing platform as the word PLATFORM.
    EXPECT_EQ("f: utprobe ? 12 0 1 4224 PLATFORM 64 nothr ? ? production\n",
              report(missing.get(), "f", nullptr, false, false, false));

    // A leading word decides, whatever follows it, but a digit counts only as the whole value: 1
    // is production, 10 is (none).
    struct {
        const char* value;
        const char* shown;
    } types[] = {{"0", "debug"}, {"DEBUG build", "debug"}, {"1", "production"}, {"Production build", "production"},
                 {"2", "(none)"}, {"", "(none)"}, {nullptr, "(none)"}, {"10", "(none)"}};
    for (const auto& t : types) {
        auto b = make_block(with(all, "PRODUCTION", t.value));
        EXPECT_EQ("f: " + head + t.shown + "\n", report(b.get(), "f", nullptr, false, false, false))
            << (t.value ? t.value : "absent");
    }
}

}  // namespace
