// Connection strings, the global options and their usage text.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "cloud/fetch/fetch_test_dir.h"
#include "cloud/fetch/cloud_settings.h"
#include "cloud/fetch/cloud_setup.h"
#include "cloud/fetch/fetch_test_support.h"
#include "cmdline/option_transform.h"

namespace {

using fetchtest::CatalogEnvironment;
using fetchtest::OutputTest;

// A transform whose conversion of the text "bad" fails.
class FailingTransform : public OptionTransform {
public:
    // The text "bad" comes back as an error value, so a case can check that one failed parameter
    // leaves its neighbours in place. Other texts take the base class conversion.
    OptionValue convertValue(const std::string& key, const std::string& text, int valueType) override {
        if (text == "bad") return OptionValue(new OptionError(OPTION_ERROR_CHARSET, std::string(), "no conversion"));
        return OptionTransform::convertValue(key, text, valueType);
    }
};

// The connection entry as "key=value" pairs, or "error" for an error.
std::string describeEntry(const OptionValueMap& results) {
    OptionValueMap::const_iterator entry = results.find("connection");
    // A missing entry reads "absent" while an entry with an empty map reads "", so the cases that
    // expect "" also prove that a string without usable parameters still stores a map.
    if (entry == results.end()) return "absent";
    if (entry->second.isError()) return "error";
    std::string text;
    for (const auto& item : entry->second.getMap()) {
        const OptionValue& value = item.second;
        // The key is written before the type is looked at, so a value of a type not listed below
        // would show as "key=;". The order is that of the map, and the expected texts rely on it
        // being alphabetical.
        text += item.first + "=";
        if (value.isString()) text += value.getString();
        else if (value.isInt()) text += std::to_string(value.getInt());
        else if (value.isBool()) text += value.getBool() ? "true" : "false";
        else if (value.isError()) text += "<" + value.getError().text + ">";
        text += ";";
    }
    return text;
}

std::string parseStrings(const std::vector<std::string>& texts) {
    FailingTransform transform;
    OptionValueMap results;
    // Each text goes into the same map under the same key, so a case with two texts tests how the
    // second string merges into what the first one left.
    for (const std::string& text : texts) CloudParseConnectionString("connection", results, text, transform);
    return describeEntry(results);
}

// The port is split off at the last colon, and only when a number or nothing follows: "h:" gives
// port 0, "h:abc" stays whole, and "::1" becomes host ":" with port 1, which is why an IPv6
// address needs brackets. A string that does not parse replaces the whole entry by an error, and a
// later good string does not undo that. A failed conversion marks just its own key.
TEST(ConnectionString, Parameters) {
    struct Case {
        std::vector<std::string> texts;
        const char* expected;
    } cases[] = {
        {{"Host=h:443"}, "host=h;port=443;"},
        {{"Host=h:"}, "host=h;port=0;"},
        {{"Host=h:abc"}, "host=h:abc;"},
        {{"Host=::1"}, "host=:;port=1;"},
        {{"Host=[::1]:8443"}, "host=[::1];port=8443;"},
        {{"ENC=TLS(trusted_certificates=ca.pem)"}, "cert=ca.pem;encryption=true;"},
        {{"ENC=TLS"}, "encryption=true;"},
        {{"ENC=none"}, ""},
        {{"ENC=simple"}, ""},
        {{"UID=u;PWD=p", "Host=h"}, "host=h;pwd=p;uid=u;"},
        {{"UID=u", "UID=v"}, "uid=v;"},
        {{"UID=u;PWD=p", "Bogus=1"}, "error"},
        {{"Bogus=1", "UID=u"}, "error"},
        {{"CharSet=utf8"}, ""},
        {{"UID=bad;PWD=p"}, "pwd=p;uid=<no conversion>;"},
    };
    for (const Case& c : cases) EXPECT_EQ(parseStrings(c.texts), c.expected) << c.texts.front();
}

// Both spellings of the keyword count, but an empty password does not, so "PWD=" is no reason to
// mask an argument.
TEST(ConnectionString, PasswordDetection) {
    EXPECT_TRUE(CloudConnectionStringHasPassword("UID=u;PWD=s3cret"));
    EXPECT_TRUE(CloudConnectionStringHasPassword("Password=x"));
    EXPECT_FALSE(CloudConnectionStringHasPassword("UID=u"));
    EXPECT_FALSE(CloudConnectionStringHasPassword("PWD="));
}

// A command line as the tool gets it: writable texts, a null entry last.
class Argv {
public:
    explicit Argv(const std::vector<std::string>& words) : texts(words) {
        // The pointers lead into the member strings, not the caller's words, so what the parser
        // overwrites can be read back here. Copying an Argv or resizing texts afterwards would
        // leave them pointing at the wrong storage.
        for (std::string& text : texts) pointers.push_back(&text[0]);
        pointers.push_back(nullptr);
    }
    // The closing null entry is not counted, as in main.
    int argc() const { return int(pointers.size()) - 1; }
    char** argv() { return pointers.data(); }

    std::vector<std::string> texts;
    std::vector<char*> pointers;
};

class GlobalOptionsTest : public OutputTest {
protected:
    void SetUp() override {
        OutputTest::SetUp();
        // A connection string set in the shell that runs the tests would otherwise merge into each
        // parse.
        unsetenv("NIMBRACONNECT");
    }
    void TearDown() override { unsetenv("NIMBRACONNECT"); }

    bool parse(CloudSettings& settings, const std::vector<std::string>& words) {
        // The argument vector ends with this call. The settings hold their own strings and stay
        // valid, but a test that looks at masked arguments has to build its own Argv.
        Argv args(words);
        return CloudParseCommandLine(output.get(), &settings, args.argc(), args.argv());
    }
    std::string usageOf(const std::string& description) {
        CloudPrintGlobalUsage(output.get(), OptionError(), description);
        return finish();
    }
};

TEST_F(GlobalOptionsTest, SwitchesFillTheSettings) {
    CloudSettings settings;
    // Quiet and verbose do not exclude each other. The service member starts as true, so
    // -noservice is the one switch here that clears a flag.
    ASSERT_TRUE(parse(settings, {"p", "-q", "-v", "-o", "out.txt", "-noservice", "-json"}));
    EXPECT_TRUE(settings.quiet);
    EXPECT_TRUE(settings.verbose);
    EXPECT_TRUE(settings.json);
    EXPECT_FALSE(settings.service);
    EXPECT_EQ(settings.output_file, "out.txt");
    EXPECT_EQ(settings.command, "help");  // none was set
}

TEST_F(GlobalOptionsTest, EveryHelpSpellingSelectsHelp) {
    for (const char* spelling : {"-?", "/?", "-h", "-help"}) {
        CloudSettings settings;
        // The caller sets the command before parsing, so a help switch has to override it; the
        // last part of the test shows that the preset survives when no such switch is given.
        settings.command = "download";
        ASSERT_TRUE(parse(settings, {"p", spelling})) << spelling;
        EXPECT_EQ(settings.command, "help") << spelling;
    }
    CloudSettings settings;
    settings.command = "download";
    ASSERT_TRUE(parse(settings, {"p"}));
    EXPECT_EQ(settings.command, "download");
}

// Status 4 stands for a word or switch that is not accepted, 3 for an option without its argument,
// and 2 for a connection string that does not parse.
TEST_F(GlobalOptionsTest, RejectedCommandLines) {
    struct Case {
        std::vector<std::string> words;
        int status;
        const char* option;
        const char* text;
    } cases[] = {
        {{"p", "describe"}, 4, "describe", ""},
        {{"p", "-bogus"}, 4, "-bogus", ""},
        {{"p", "-o"}, 3, "-o", ""},
        {{"p", "-cc", "Bogus=1"}, 2, "", ""},
    };
    for (const Case& c : cases) {
        CloudSettings settings;
        EXPECT_FALSE(parse(settings, c.words)) << c.words.back();
        EXPECT_EQ(settings.status, c.status) << c.words.back();
        // For status 2 the option and text columns of the table are unused; the message just has
        // to mention the unknown keyword.
        if (c.status == 2) {
            // Printed as its text alone, whatever the option name.
            EXPECT_NE(settings.status_text.find("Bogus"), std::string::npos);
            continue;
        }
        EXPECT_EQ(settings.status_option, c.option) << c.words.back();
        EXPECT_EQ(settings.status_text, c.text) << c.words.back();
    }
}

TEST_F(GlobalOptionsTest, ProgramNameIsTheLastComponent) {
    CloudSettings settings;
    // The results of both parses are ignored, since only the stored name matters. The second call
    // shows that the name is replaced at each parse and that a path without a slash is taken
    // whole.
    parse(settings, {"/opt/x/nimbraaddhost"});
    EXPECT_EQ(CloudProgramName(), "nimbraaddhost");
    parse(settings, {"plain"});
    EXPECT_EQ(CloudProgramName(), "plain");
}

TEST_F(GlobalOptionsTest, EnvironmentAndCommandLineCombine) {
    // The variable supplies user and password, the argument the rest, and the settings end up with
    // the union of both.
    setenv("NIMBRACONNECT", "UID=u;PWD=p", 1);
    CloudSettings settings;
    ASSERT_TRUE(parse(settings, {"p", "-cc", "Host=h:9;ENC=TLS(trusted_certificates=ca.pem)"}));
    EXPECT_EQ(settings.uid, "u");
    EXPECT_EQ(settings.pwd, "p");
    EXPECT_EQ(settings.host, "h");
    EXPECT_EQ(settings.port, 9);
    EXPECT_TRUE(settings.encryption);
    EXPECT_EQ(settings.cert, "ca.pem");

    // The variable is read first, so its error is already stored when the valid -cc string
    // arrives, and it must still fail the parse.
    setenv("NIMBRACONNECT", "Bogus=1", 1);
    CloudSettings bad;
    EXPECT_FALSE(parse(bad, {"p", "-cc", "Host=h"}));
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.status_text.find("Bogus"), std::string::npos);
}

TEST_F(GlobalOptionsTest, PasswordsLeaveTheArgumentVector) {
    Argv args({"p", "-cc", "UID=u;PWD=s3cret", "-cc", "UID=v"});
    CloudSettings settings;
    ASSERT_TRUE(CloudParseCommandLine(output.get(), &settings, args.argc(), args.argv()));
    // The mask keeps the length: "UID=u;PWD=s3cret" has 16 characters. The second string sets no
    // password and stays readable, yet its user still overrides the first one.
    EXPECT_EQ(std::string(args.argv()[2]), std::string(16, '*'));
    EXPECT_EQ(std::string(args.argv()[4]), "UID=v");
    EXPECT_EQ(settings.pwd, "s3cret");
    EXPECT_EQ(settings.uid, "v");
}

class ArgumentFileTest : public GlobalOptionsTest {
protected:
    void SetUp() override {
        GlobalOptionsTest::SetUp();
        // With an empty directory name the files below would be written to the root directory.
        ASSERT_FALSE(dir.empty());
    }
    std::string write(const std::string& name, const std::string& text) {
        std::string path = dir + "/" + name;
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is returned.
        std::ofstream(path) << text;
        return path;
    }
    fetchtest::ScratchDir scratch;
    // Initialized from scratch, so it has to be declared after it.
    std::string dir = scratch.path;
};

TEST_F(ArgumentFileTest, FilesExpandForThisTool) {
    std::string quiet = write("quiet", "-q\n");
    // The branch is chosen by the program name: nimbraaddhost gets -v, other tools get -q. In the
    // first parse quiet therefore comes from the other file alone.
    std::string chosen = write("chosen", "#if tool=nimbraaddhost\n-v\n#else\n-q\n#endif\n");
    CloudSettings settings;
    ASSERT_TRUE(parse(settings, {"nimbraaddhost", "@" + quiet, "@" + chosen}));
    EXPECT_TRUE(settings.quiet);
    EXPECT_TRUE(settings.verbose);
    CloudSettings other;
    ASSERT_TRUE(parse(other, {"sometool", "@" + chosen}));
    EXPECT_TRUE(other.quiet);
    EXPECT_FALSE(other.verbose);
}

TEST_F(ArgumentFileTest, FailedExpansionNamesTheFile) {
    CloudSettings missing;
    EXPECT_FALSE(parse(missing, {"p", "@" + dir + "/missing"}));
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.status_text, "M26078 " + dir + "/missing");

    // Each file names the next: 33 levels are too deep.
    for (int i = 0; i < 34; ++i) write("f" + std::to_string(i), "@" + dir + "/f" + std::to_string(i + 1) + "\n");
    // The last link is a valid file, so the failure comes from the depth and not from a file that
    // does not exist.
    write("f34", "-q\n");
    CloudSettings deep;
    EXPECT_FALSE(parse(deep, {"p", "@" + dir + "/f0"}));
    EXPECT_EQ(deep.status, 2);
    // Only the message number is compared, which leaves open the file the error names.
    EXPECT_EQ(deep.status_text.compare(0, 6, "M26078"), 0);
}

TEST_F(ArgumentFileTest, FailedVariableShowsNoPassword) {
    // The quote is never closed, so the expansion of the variable fails after the password has
    // been read.
    setenv("FETCH_TEST_ARGS", "-q -cc \"UID=u;PWD=s3cret", 1);
    CloudSettings settings;
    EXPECT_FALSE(parse(settings, {"p", "@FETCH_TEST_ARGS"}));
    unsetenv("FETCH_TEST_ARGS");
    EXPECT_EQ(settings.status, 2);
    // The stars cover the opening quote as well: 1 + 16 characters make 17.
    EXPECT_EQ(settings.status_text, "M26078 -q -cc " + std::string(17, '*'));
}

TEST_F(GlobalOptionsTest, UsageHidesTheHiddenSwitches) {
    CloudSettings settings;
    // The usage text takes the program name from the last parse, so one has to run first even
    // though its settings are not used.
    parse(settings, {"nimbraaddhost"});
    std::string usage = usageOf("");
    // The message number with its space takes 7 characters, the name 13 and the space after it 1,
    // hence 21.
    EXPECT_EQ(usage.compare(0, 21, "M26114 nimbraaddhost "), 0) << usage;
    EXPECT_NE(usage.find("M26116"), std::string::npos);
    for (const char* shown : {"-cc", "-v", "-q", "-o", "-?"}) EXPECT_NE(usage.find(shown), std::string::npos) << shown;
    // Both switches are accepted by the parser, as the first test of this fixture shows, but are
    // left out of the usage.
    EXPECT_EQ(usage.find("-noservice"), std::string::npos);
    EXPECT_EQ(usage.find("-json"), std::string::npos);
}

TEST_F(GlobalOptionsTest, DescriptionReplacesOptionHelp) {
    std::string usage = usageOf("What this does");
    EXPECT_NE(usage.find("What this does"), std::string::npos);
    // A description suppresses the option heading and the options themselves, not just the
    // heading.
    EXPECT_EQ(usage.find("M26116"), std::string::npos);
    EXPECT_EQ(usage.find("-cc"), std::string::npos);
}

// Quiet swaps the streams for null ones but leaves the mode alone, so -q -v is still Verbose.
// Quiet and JSON each make output and errors share one stream.
TEST_F(GlobalOptionsTest, SetupBuildsTheFormatterFromTheSettings) {
    struct Case {
        std::vector<std::string> words;
        CloudOutputMode mode;
        bool json;
        bool quiet;
    } cases[] = {
        {{"p", "-q", "-v"}, Verbose, false, true},
        {{"p", "-json"}, Normal, true, false},
        {{"p"}, Normal, false, false},
    };
    for (const Case& c : cases) {
        Argv args(c.words);
        CloudSettings settings;
        CloudOutputHolder holder;
        EXPECT_EQ(CloudSetup(args.argc(), args.argv(), &settings, &holder), 0);
        ASSERT_TRUE(holder);
        EXPECT_EQ(holder->mode, c.mode);
        EXPECT_EQ(dynamic_cast<CloudOutputJSON*>(holder.get()) != nullptr, c.json);
        EXPECT_EQ(dynamic_cast<NullOutputStream*>(holder->out.get()) != nullptr, c.quiet);
        EXPECT_EQ(holder->out == holder->err, c.quiet || c.json);
    }
    Argv rejected({"p", "word"});
    CloudSettings settings;
    CloudOutputHolder holder;
    EXPECT_EQ(CloudSetup(rejected.argc(), rejected.argv(), &settings, &holder), 1);
    // A rejected command line still yields a formatter, because the caller needs one to print the
    // status.
    EXPECT_TRUE(holder);
    EXPECT_EQ(settings.status, 4);
}

}  // namespace
