/*
 * Exercises the patchscout functions on real files under a scratch directory that is made and
 * removed around every test. Together the tests follow one path: product files are written,
 * components are probed for them, the update URL is built, the findings are recorded in
 * installed.ini, and the support pages are made from that ini file. That order matters, because
 * the pages are generated from what was recorded. Other tests pin the pairing of the ini lock
 * hooks, the reuse of pooled mutexes, the escaping of form fields, and each language's page
 * against a stored golden.
 */
#include "tools/patchscout/patchscout.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <system_error>

#include "builtin_keys.h"
#include "os/workcore.h"
#include "tools/patchscout/page_texts.h"
#include "utils/locale/ut_converter_select.h"
#include "utils/locale/ut_locale.h"

namespace {

class PatchscoutTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so the pattern has to be a writable array and not a
        // string literal. The slash added to root lets the tests append relative names with a
        // plain +.
        char pattern[] = "/tmp/patchscout.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = std::string(pattern) + "/";
    }
    void TearDown() override {
        // With an error code argument, remove_all reports a failed removal through it instead of
        // throwing out of the fixture.
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    // Replaces the whole content when the file exists, so a loop can write the same name again.
    // The stream is a temporary and closes at the end of its statement, which puts the bytes in
    // place before the next probe reads them.
    void write(const std::string& relative, const std::string& bytes) {
        std::string path = root + relative;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    // Builds a new component for each probe, so neither a found flag nor a version is carried over
    // from an earlier call with the same row.
    a_patchscout_component probed(const a_patchscout_row& row, bool monitoring = false) {
        a_patchscout_component component(row);
        patchscout_probe(component, root, monitoring);
        return component;
    }

    std::string root;
};

const a_patchscout_row kTextRow = {"T", "tx", PATCHSCOUT_DOCUMENTATION, 0, {"doc:version.txt"}};

TEST_F(PatchscoutTest, VersionTextsGiveTheirVersionOr1201) {
    const struct {
        std::string text;
        const char* version;
    } cases[] = {
        {"version=12.0.1.3000\n", "12.0.1.3000"},
        {"version=12.0.1", "12.0.1.0"},
        {"version=0.0.0.7\n", "12.0.1.7"},
        {"version=13.2.0.9\r\nmore", "13.2.0.9"},
        {std::string("name=x\0\0version=14.1.2.3\n", 25), "14.1.2.3"},  // NUL bytes do not end the search
        {"version=" + std::string(40, '1') + "\n", "12.0.1.0"},
        {std::string(2048, ' ') + "version=13.0.0.1\n", "12.0.1.0"},
        {"", "12.0.1.0"},
    };
    for (const auto& test : cases) {
        write("doc/version.txt", test.text);
        a_patchscout_component component = probed(kTextRow);
        ASSERT_EQ(component.found, 1);
        EXPECT_STREQ(component.version.to_string(), test.version) << test.text.substr(0, 40);
    }
}

// The return value tells whether the key was found, not whether its value fitted. Forty digits
// cannot go into 32 bytes, so the result is true with an empty string; the search does not move on
// to the second version= line, and the earlier content is cleared. With 64 bytes the same value
// arrives whole, and an absent key gives false.
TEST_F(PatchscoutTest, ValueTooLongForItsBufferIsNone) {
    write("doc/version.txt", "version=" + std::string(40, '1') + "\nversion=short\n");
    const std::string path = root + "doc/version.txt";
    char out[32] = "13.1.2.7";  // what an earlier read left there
    EXPECT_TRUE(patchscout_value_after(path.c_str(), out, sizeof out, "version=", "\r\n"));
    EXPECT_STREQ(out, "");
    char roomy[64] = "";
    EXPECT_TRUE(patchscout_value_after(path.c_str(), roomy, sizeof roomy, "version=", "\r\n"));
    EXPECT_EQ(std::string(roomy), std::string(40, '1'));
    EXPECT_FALSE(patchscout_value_after(path.c_str(), roomy, sizeof roomy, "release=", "\r\n"));
}

TEST_F(PatchscoutTest, ProbesInOrderAndReadBlocksOrTextByName) {
    // The index depends on the order of the component table; the assertion on the code stops the
    // test if a row is inserted before this one.
    const a_patchscout_row docs = patchscout_component_table()[15];
    ASSERT_STREQ(docs.code, "VX_DOCS");
    EXPECT_EQ(probed(docs).found, 0);
    // index.html is written first and version.txt later, so the change of path shows that probe
    // order decides, not which file was there first.
    write("doc/index.html", "");
    a_patchscout_component index = probed(docs);
    EXPECT_EQ(index.found, 1);
    EXPECT_EQ(std::string(index.path), root + "doc/index.html");
    EXPECT_STREQ(index.version.to_string(), "12.0.1.0") << "an empty file has no block";
    write("doc/version.txt", "version=12.0.1.3000\n");
    EXPECT_EQ(std::string(probed(docs).path), root + "doc/version.txt") << "the first probe wins";

    const a_patchscout_row upper = {"U", "up", PATCHSCOUT_ORDINARY, 0, {"doc:NOTES.TXT"}};
    write("doc/NOTES.TXT", "version=12.3.4.5\n");
    EXPECT_STREQ(probed(upper).version.to_string(), "12.3.4.5");

    const a_patchscout_row runtime = patchscout_component_table()[0];
    std::filesystem::create_directories(root + "lib64");
    std::filesystem::copy_file(PATCHSCOUT_WORKCORE, root + "lib64/libworkcore.so");
    a_patchscout_component library = probed(runtime);
    // The expected version is read directly from the library that was copied, so the test holds
    // for whatever version the build gives it.
    a_version_number expected;
    expected.set(0, 0, 0, 0);
    ASSERT_EQ(expected.read_from_file(PATCHSCOUT_WORKCORE), 1);
    EXPECT_STREQ(library.version.to_string(), expected.to_string());
}

TEST_F(PatchscoutTest, MonitoringOnlyOnRequest) {
    const a_patchscout_row monitor = patchscout_component_table().back();
    ASSERT_EQ(monitor.kind, PATCHSCOUT_MONITORING);
    // The file is present for both probes, so only the monitoring argument can account for the
    // different results.
    write("monitor/vxmonitor.jar", "");
    EXPECT_EQ(probed(monitor).found, 0);
    EXPECT_EQ(probed(monitor, true).found, 1);
}

// Components marked found with the given versions, as probing leaves them.
struct Found {
    const char* short_code;
    a_patchscout_kind kind;
    int bitness;
    int major;
    int build;
};

// Turns the short list into rows and components, builds the URL and returns what follows the
// service address and its question mark. A version is major.0.1.build, so 12 and 7 become
// 12.0.1.7. A URL with another beginning comes back whole in angle brackets, which makes the
// comparison fail with the full text visible.
std::string url_of(std::vector<a_patchscout_row>& rows, const std::vector<Found>& found) {
    rows.clear();
    for (const Found& f : found) rows.push_back({f.short_code, f.short_code, f.kind, f.bitness, {}});
    std::vector<a_patchscout_component> components = patchscout_components(rows);
    for (size_t i = 0; i < found.size(); ++i) {
        components[i].found = 1;
        components[i].version.set(found[i].major, 0, 1, found[i].build);
    }
    std::string url = patchscout_update_url(components);
    const std::string service = patchscout_service_url() + "?";
    return url.compare(0, service.size(), service) == 0 ? url.substr(service.size()) : "<" + url + ">";
}

TEST_F(PatchscoutTest, QueryNamesOnlyWhatChanges) {
    // The bitness is the pointer width of the running test, 64 in a 64-bit build, and is
    // independent of the components' own bitness.
    const std::string bits = "bitness=" + std::to_string(sizeof(void*) * 8);
    std::vector<a_patchscout_row> rows;
    std::vector<a_patchscout_component> none = patchscout_components(rows);
    // Without components the bitness follows the service address directly after an ampersand.
    // url_of expects a question mark there, so this case is compared on its own.
    EXPECT_EQ(patchscout_update_url(none), patchscout_service_url() + "&" + bits);
    // A component repeats version and system only where they differ from the component before it,
    // and the number is its position in the list. In the last case dx matches da and adds just p2,
    // while cl is no device, so its system changes from WINCE to LINUX_X86 and appears as os3. An
    // ordinary component of bitness 0 counts as LINUX_X86, which is why the second case needs no
    // os2.
    const struct {
        std::vector<Found> found;
        std::string query;
    } cases[] = {
        {{{"rt", PATCHSCOUT_ORDINARY, 64, 12, 7}}, "vendor1=Plexwork&p1=rt&v1=12.0.1.7&os1=LINUX_X64&"},
        {{{"rt", PATCHSCOUT_ORDINARY, 32, 12, 7}, {"in", PATCHSCOUT_ORDINARY, 0, 12, 7}},
         "vendor1=Plexwork&p1=rt&v1=12.0.1.7&os1=LINUX_X86&p2=in&"},
        {{{"rt", PATCHSCOUT_ORDINARY, 64, 12, 7}, {"in", PATCHSCOUT_ORDINARY, 64, 12, 8}},
         "vendor1=Plexwork&p1=rt&v1=12.0.1.7&os1=LINUX_X64&p2=in&v2=12.0.1.8&"},
        {{{"rt", PATCHSCOUT_ORDINARY, 64, 12, 7}, {"in", PATCHSCOUT_ORDINARY, 32, 12, 7}},
         "vendor1=Plexwork&p1=rt&v1=12.0.1.7&os1=LINUX_X64&p2=in&os2=LINUX_X86&"},
        {{{"da", PATCHSCOUT_DEVICE, 0, 12, 7}, {"dx", PATCHSCOUT_DEVICE, 0, 12, 7}, {"cl", PATCHSCOUT_ORDINARY, 0, 12, 7}},
         "vendor1=Plexwork&p1=da&v1=12.0.1.7&os1=WINCE&p2=dx&p3=cl&os3=LINUX_X86&"},
    };
    for (const auto& test : cases) EXPECT_EQ(url_of(rows, test.found), test.query + bits);
}

TEST_F(PatchscoutTest, InstalledIniHoldsTheSectionsInTableOrderThenTheUrls) {
    // The documentation file is created before the tool, yet VX_TOOLS must come first below:
    // sections follow the component table. The empty glyphshift has no version to read and is
    // recorded as 12.0.1.0.
    write("doc/version.txt", "version=12.0.1.3000\n");
    write("bin/glyphshift", "");
    std::vector<a_patchscout_component> components = patchscout_components(patchscout_component_table());
    for (a_patchscout_component& component : components) patchscout_probe(component, root, false);
    patchscout_record(root, components);

    c_cfg_inifile ini((root + "installed.ini").c_str(), 1, 0, 0, 0, 0, 0);
    ASSERT_TRUE(ini.open_read());
    // The caller owns the list of names; the iterator only walks it, so the list has to outlive
    // the loop.
    std::unique_ptr<c_cfg_name_list> names(ini.get_section_names());
    std::string order;
    c_utils_iter<c_cfg_name> iter(names.get());
    for (c_cfg_name* name = iter.next(); name != nullptr; name = iter.next()) order += std::string(name->name) + " ";
    EXPECT_EQ(order, "VX_TOOLS VX_DOCS URLs ");
    c_cfg_section* tools = ini.get_section("VX_TOOLS");
    ASSERT_NE(tools, nullptr);
    EXPECT_STREQ(tools->get_value("vendor"), "Plexwork");
    EXPECT_STREQ(tools->get_value("p"), "ut");
    EXPECT_STREQ(tools->get_value("v"), "12.0.1.0");
    EXPECT_STREQ(tools->get_value("os"), "LINUX_X86");
    // A section obtained from the ini is handed back with free_section before the ini is closed.
    ini.free_section(tools);
    c_cfg_section* urls = ini.get_section("URLs");
    ASSERT_NE(urls, nullptr);
    // The URL is built again from the same components, so the recorded one must match it exactly;
    // CheckYesNo differs only by its suffix.
    const std::string request = patchscout_update_url(components);
    EXPECT_EQ(urls->get_value("GetUpdates"), request);
    EXPECT_EQ(urls->get_value("CheckYesNo"), request + "&confirm=true");
    ini.free_section(urls);
    ini.close();
}

// Each hook call leaves the mutex free again.
class CheckedIni : public c_inst_inifile {
public:
    using c_inst_inifile::c_inst_inifile;
    // The depth changes while the mutex is held: it is raised after locking and lowered before
    // unlocking. A final depth of 0 means that every lock had its unlock.
    void lock() override {
        c_inst_inifile::lock();
        ++depth;
    }
    void unlock() override {
        --depth;
        c_inst_inifile::unlock();
        // trylock returns 0 only if it could take the mutex, which proves that the base class
        // released it; the probe then gives it back.
        EXPECT_EQ(pthread_mutex_trylock(mutex), 0) << "the mutex is still held";
        pthread_mutex_unlock(mutex);
    }
    int depth = 0;
};

TEST_F(PatchscoutTest, IniHooksBalanceAndTheMutexReturnsToThePool) {
    {
        CheckedIni ini((root + "installed.ini").c_str());
        ASSERT_NE(ini.mutex, nullptr);
        ASSERT_TRUE(ini.create_locked());
        c_cfg_section section("S");
        section.set_value("k", "v");
        EXPECT_TRUE(ini.put_section(&section));
        delete ini.get_section_names();
        ini.close();
        EXPECT_TRUE(ini.open_update());
        ini.close();
        EXPECT_EQ(ini.depth, 0);
    }
    // A mutex held meanwhile keeps the pool from emptying its free list.
    pthread_mutex_t* keeper = nullptr;
    ASSERT_EQ(ut_safe_pthread_mutex_init(&keeper, nullptr), 0);
    c_cfg* ini = new c_inst_inifile((root + "installed.ini").c_str());
    // The address is noted before the delete because the object cannot be read afterwards. Later
    // it is only compared, not used as a mutex.
    pthread_mutex_t* taken = static_cast<c_inst_inifile*>(ini)->mutex;
    delete ini;
    pthread_mutex_t* next = nullptr;
    ASSERT_EQ(ut_safe_pthread_mutex_init(&next, nullptr), 0);
    EXPECT_EQ(next, taken) << "the pool hands the returned mutex out again";
    ut_safe_pthread_mutex_destroy(&next);
    ut_safe_pthread_mutex_destroy(&keeper);
}

// A section that is listed but cannot be fetched.
class VanishingIni : public c_inst_inifile {
public:
    using c_inst_inifile::c_inst_inifile;
    // Only the lookup of B fails. The name is still listed, so the page writer meets a section it
    // was told about but cannot get.
    c_cfg_section* get_section(const char* name) override {
        return std::string(name) == "B" ? nullptr : c_inst_inifile::get_section(name);
    }
};

// The name and value contain quotes, angle brackets and an ampersand, which must be escaped, and
// %s and %d, which must come through literally instead of acting as formats. The field name gets
// the number 1 because A is the first section, and the URLs section must not appear in the page.
TEST_F(PatchscoutTest, FieldsAreEscapedNumberedAndAVanishedSectionEndsTheRun) {
    {
        c_inst_inifile ini((root + "installed.ini").c_str());
        ASSERT_TRUE(ini.create_locked());
        c_cfg_section a("A"), urls("URLs"), b("B");
        a.set_value("a\"b<c>&d%s", "v\"<&>%d");
        urls.set_value("GetUpdates", "x");
        ini.put_section(&a);
        ini.put_section(&urls);
        ini.put_section(&b);
        ini.close();
    }
    c_inst_inifile ini((root + "installed.ini").c_str());
    std::string page;
    EXPECT_EQ(patchscout_page_text(page, &ini, 0), PATCHSCOUT_OK);
    EXPECT_NE(page.find("\t<INPUT type=\"hidden\" name=\"a&quot;b&lt;c&gt;&amp;d%s1\" value=\"v&quot;&lt;&amp;&gt;%d\">\n"),
              std::string::npos);
    EXPECT_EQ(page.find("GetUpdates"), std::string::npos);
    VanishingIni vanishing((root + "installed.ini").c_str());
    EXPECT_EQ(patchscout_write_pages(root, &vanishing), PATCHSCOUT_SECTION_VANISHED);
}

// The page's bytes in UTF-8 through the project's converter; and back.
std::string convert(UTLocale& locale, const UTCharsetInfo* target, const UTCharsetInfo* source, const std::string& in) {
    CharsetConverter converter(&locale, target, source);
    // Four bytes for each input byte covers the longest UTF-8 character, and the constant keeps
    // the buffer from being empty for empty input. The string is cut to the written length
    // afterwards.
    std::string out(in.size() * 4 + 16, '\0');
    size_t written = 0;
    EXPECT_EQ(converter.convert(&out[0], out.size(), &written, in.data(), in.size()), 0);
    EXPECT_EQ(converter.held()->status, 0) << "nothing substituted";
    out.resize(written);
    return out;
}

std::string filled(std::string golden) {
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"@HOST@", PATCHSCOUT_UPDATE_HOST},
                                     {"@HOME@", PATCHSCOUT_HOME_URL}}) {
        // Each search starts again at the front, so a replacement value must not contain its own
        // placeholder, or the loop would not end.
        for (size_t at; (at = golden.find(key)) != std::string::npos;) golden.replace(at, key.size(), value);
    }
    return golden;
}

TEST_F(PatchscoutTest, PagesMatchTheirGoldensInTheirEncodings) {
    write("doc/version.txt", "version=12.0.1.3000\n");
    // These two files start with other content, so the comparisons at the end show that they were
    // rewritten and not merely left alone.
    write("support/upzq64.html", "old");
    write("support/de/upzqdoc.html", "alt");
    std::vector<a_patchscout_component> components = patchscout_components(patchscout_component_table());
    for (a_patchscout_component& component : components) patchscout_probe(component, root, false);
    patchscout_record(root, components);
    c_inst_inifile ini((root + "installed.ini").c_str());
    ASSERT_EQ(patchscout_write_pages(root, &ini), PATCHSCOUT_OK);

    // The variable is set only while the locale is constructed, so it does not carry over into
    // tests that run later in the same process.
    setenv("ZQDIR", VX_BUILD_DIR, 1);
    UTLocale locale;
    unsetenv("ZQDIR");
    ASSERT_EQ(locale.icu_available(), 1);
    // Indexed in step with patchscout_languages; a further language needs its encoding at the same
    // position here.
    const char* encodings[] = {"ISO-8859-1", "ISO-8859-1", "ISO-8859-1", "Shift_JIS", "GB2312"};
    for (int language = 0; language < PATCHSCOUT_LANGUAGES; ++language) {
        const std::string name = patchscout_languages[language];
        const UTCharsetInfo* charset = UTLocale::find_charset(encodings[language], 0xFFFFFFFFu);
        const std::string bytes = read(root + "support/" + name + "/updchk.html");
        const std::string text = convert(locale, locale.utf8, charset, bytes);
        EXPECT_EQ(text, filled(read(PATCHSCOUT_TESTDATA "/page-" + name + ".html"))) << name;
        // Encoding the text again must give the identical bytes, which also catches a page whose
        // bytes decode correctly but are not the form the converter writes.
        EXPECT_EQ(convert(locale, charset, locale.utf8, text), bytes) << name << " encodes back";
    }
    EXPECT_EQ(read(root + "support/upzq64.html"), read(root + "support/en/updchk.html"));
    EXPECT_EQ(read(root + "support/de/upzqdoc.html"), read(root + "support/de/updchk.html"));
}

}  // namespace
