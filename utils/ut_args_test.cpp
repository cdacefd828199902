/*
 * Tests the tokenizer, the directive filter and the '@' expansion through their public functions.
 * Small helpers turn the C results into strings and string lists, so that one comparison covers
 * the result, the arguments and the message. The tokenizer and filter tests work on literal text,
 * mostly in tables. The tests on the Expand fixture use real files in a test directory and
 * environment variables, which the fixture unsets after each test.
 */
#include "utils/ut_args.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "utils/ut_hidden.h"
#include "utils/ut_string_vector.h"
#include "utils/ut_test_dir.h"

namespace {

using Strings = std::vector<std::string>;

// Copies the texts and leaves the vector to the caller, who still has to free it. A NULL vector
// gives an empty list.
Strings to_strings(char** vector) {
    Strings out;
    for (char** p = vector; p != nullptr && *p != nullptr; ++p) out.push_back(*p);
    return out;
}

// Tokens of text, or {"<fail>"}.
Strings tokens(const char* text) {
    char** vector = nullptr;
    if (ut_tokenize_arguments(text, &vector) == 0) {
        // The caller must not be left with a pointer to free after a failure.
        EXPECT_EQ(vector, nullptr);
        return {"<fail>"};
    }
    Strings out = to_strings(vector);
    ut_free_string_vector(vector);
    return out;
}

TEST(Tokenize, Cases) {
    // The rows with '&' mark the limits of a continuation: it needs a blank before the '&' and a
    // line end after it. In "-a&" the '&' therefore stays part of the token, and in "-a & b" it
    // stands alone. In the last row the final quote is escaped, so nothing closes the token.
    struct Case {
        const char* text;
        Strings expected;
    } cases[] = {
        {"", {}},
        {" \t\r\n\v\f", {}},
        {"  a b\tc\n", {"a", "b", "c"}},
        {"-a &\n  b", {"-ab"}},
        {"-a\t &  \r\n\t b c", {"-ab", "c"}},
        {"-a&\nb", {"-a&", "b"}},
        {"-a & b", {"-a", "&", "b"}},
        {"-a &", {"-a", "&"}},
        {"-a &\n", {"-a"}},
        {"\"x y\" z", {"x y", "z"}},
        {"\"a\\\"b\"", {"a\"b"}},
        {"\"a\\\\b\"", {"a\\b"}},
        {"\"a\\b\"", {"a\\b"}},
        {"\"\"", {""}},
        {"\"a\"b", {"a", "b"}},
        {"a\"b c\"", {"a\"b", "c\""}},
        {"\"open", {"<fail>"}},
        {"a \"ends with \\\"", {"<fail>"}},
    };
    // The text is added to the message because a failing row could not be told from the others
    // otherwise.
    for (const Case& c : cases) EXPECT_EQ(tokens(c.text), c.expected) << "text: " << c.text;
    // NULL text counts as empty and is no failure.
    EXPECT_EQ(tokens(nullptr), Strings{});
}

TEST(Tokenize, TextToArgv) {
    // Starts at -1, so that a count that was not written shows.
    int count = -1;
    char** argv = nullptr;
    ASSERT_EQ(ut_text_to_argv("-x \"a b\"", &count, &argv, "prog"), 1);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(to_strings(argv), (Strings{"prog", "-x", "a b"}));
    ut_free_string_vector(argv);
    // count and argv still hold the values of the first call here, so the checks below prove that
    // a failure resets both.
    EXPECT_EQ(ut_text_to_argv("\"open", &count, &argv, "prog"), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(argv, nullptr);
    // Freeing a NULL vector has to be harmless, since callers may do it after a failure.
    ut_free_string_vector(nullptr);
}

struct Filtered {
    int result;
    std::string text;
};

// The buffer has one '#' beyond the size the filter is told. If the filter left out the
// terminator, that '#' would show up in the text.
Filtered filter(const char* text, const char* tool, int keep = 1, size_t size = 4096) {
    std::string out(size + 1, '#');
    int result = ut_filter_directives(&out[0], size, text, tool, keep);
    return {result, out.c_str()};
}

TEST(Directives, SelectsBranchesByTool) {
    const char* file = "#if tool=setupkit,nimbrafetch\n-x\n#else\n-y\n#endif\n";
    EXPECT_EQ(filter(file, "nimbrafetch").text, "-x\n");
    // Tool names are compared without regard to case.
    EXPECT_EQ(filter(file, "NimbraFetch").text, "-x\n");
    EXPECT_EQ(filter(file, "patchscout").text, "-y\n");
    // An empty or NULL tool matches no name and takes the #else branch.
    EXPECT_EQ(filter(file, "").text, "-y\n");
    EXPECT_EQ(filter(file, nullptr).text, "-y\n");
    // The start of a listed name is not a match; the whole name has to agree.
    EXPECT_EQ(filter(file, "nimbra").text, "-y\n");

    // One branch is taken at most, and #else serves a tool that no condition names.
    const char* chain = "#if a\n1\n#elif b\n2\n#elif c\n3\n#else\n4\n#endif\n";
    EXPECT_EQ(filter(chain, "a").text, "1\n");
    EXPECT_EQ(filter(chain, "b").text, "2\n");
    EXPECT_EQ(filter(chain, "c").text, "3\n");
    EXPECT_EQ(filter(chain, "d").text, "4\n");
}

TEST(Directives, Conditions) {
    // A condition is a single name or "tool=" with a comma-separated list. An empty item inside
    // the list is skipped, one at either end is an error. A '#' starts a comment after a blank,
    // while in "t#x" it belongs to the name, which then differs from t.
    struct Case {
        const char* condition;  // the text after "#if"
        const char* tool;
        int expected;  // 1 true, 0 false, -1 error
    } cases[] = {
        {" t", "t", 1},
        {"   \tT", "t", 1},
        {"def t", "t", 0},       // #ifdef counts as #if, then needs a space
        {"\tt", "t", 0},
        {"", "t", 0},
        {" tool=a,,b", "b", 1},
        {" tool=a,,b", "", 0},
        {" TOOL=x,t", "t", 1},
        {" tool=tt", "t", 0},
        {" tool=", "t", -1},
        {" tool", "t", -1},
        {" tool a", "t", -1},
        {" tool =a", "t", -1},
        {" tool=a, b", "a", -1},
        {" tool=,a", "a", -1},
        {" tool=a,", "a", -1},
        {" a,b", "a", -1},
        {" a b", "a", -1},
        {" ", "a", -1},
        {" t # note", "t", 1},
        {" tool=t #note", "t", 1},
        {" t#x", "t", 0},
        {" toolbox", "toolbox", 1},
    };
    for (const Case& c : cases) {
        // Both branches hold a line, so a false condition gives "no" and can be told from a
        // failure.
        std::string text = "#if" + std::string(c.condition) + "\nyes\n#else\nno\n#endif\n";
        Filtered f = filter(text.c_str(), c.tool);
        // A zero result becomes -1; otherwise the branch that was copied decides between 1 and 0.
        int got = f.result == 0 ? -1 : f.text == "yes\n" ? 1 : 0;
        EXPECT_EQ(got, c.expected) << "#if" << c.condition << " for " << c.tool;
    }
}

TEST(Directives, ErrorsOnlyWhereEvaluated) {
    // The outer condition is false for t, so the faulty conditions inside are counted for nesting
    // but not evaluated.
    EXPECT_EQ(filter("#if x\n#if a,b\n#elif tool\n#else\n#endif\n-q\n#endif\n-z\n", "t").text, "-z\n");
    // The first branch is taken for t, so the faulty #elif is not looked at. For u, in the next
    // check, it is reached and fails.
    EXPECT_EQ(filter("#if t\n1\n#elif a,b\n2\n#endif\n", "t").result, 1);
    EXPECT_EQ(filter("#if t\n1\n#elif a,b\n2\n#endif\n", "u").result, 0);
    EXPECT_EQ(filter("#if x\n#else\n#if a\n#elif t\nin\n#endif\n#endif\n", "t").text, "in\n");
    // Directives without an open #if, and #if blocks still open at the end. In the last text the
    // inner block is closed and the outer one is not.
    for (const char* bad : {"#endif\n", "a\n#else\n", "#elif t\n", "#if t\na\n", "#if x\n#if y\n#endif\n"})
        EXPECT_EQ(filter(bad, "t").result, 0) << bad;
}

TEST(Directives, LinesAndSeparators) {
    // CR LF counts as one line end and a lone CR as one too. The comment line disappears, a line
    // of blanks becomes empty, and the last line gets the LF it lacked.
    EXPECT_EQ(filter("  a\r\n\r\n# comment\n \t\nb\rc", "t").text, "  a\n\n\nb\nc\n");
    // With keep_line_ends 0 a space follows each line, the last one included.
    EXPECT_EQ(filter("a\nb\n", "t", 0).text, "a b ");
    // Leading blanks and capitals do not hide a directive: this one is recognised and fails for
    // want of an #if.
    EXPECT_EQ(filter("  #ENDIF\n", "t").result, 0);
    EXPECT_EQ(filter("  #IF t\nx\n #Endif trailing\n", "t").text, "x\n");
    // Five bytes hold four characters and the terminator. Cutting the output is no error, so the
    // result stays 1.
    Filtered cut = filter("abcdef\nghi\n", "t", 1, 5);
    EXPECT_EQ(cut.result, 1);
    EXPECT_EQ(cut.text, "abcd");
    // Without an output buffer the directives are still checked, as the next line shows.
    EXPECT_EQ(ut_filter_directives(nullptr, 0, "a\n", "t", 1), 1);
    EXPECT_EQ(ut_filter_directives(nullptr, 0, "#endif\n", "t", 1), 0);
}

class Expand : public ::testing::Test {
protected:
    void TearDown() override {
        // The environment belongs to the whole process, so a variable left set would reach later
        // tests.
        for (const std::string& name : m_variables) unsetenv(name.c_str());
    }

    void set_variable(const std::string& name, const std::string& value) {
        setenv(name.c_str(), value.c_str(), 1);
        m_variables.push_back(name);
    }

    // Writes text as a hidden file and returns its path. The first wrap call gets the size, the
    // second fills the buffer.
    std::string hidden_file(const std::string& name, const std::string& text) {
        uint32_t size = 0;
        ut_wrap_hidden_buffer(text.data(), text.size(), nullptr, &size, UT_HIDDEN_WRAP);
        std::string wrapped(size, '\0');
        EXPECT_EQ(ut_wrap_hidden_buffer(text.data(), text.size(), &wrapped[0], &size, UT_HIDDEN_WRAP), 1);
        return dir.write(name, wrapped);
    }

    // Expands args; the result, then the arguments, or the message after a
    // failure (which must leave nothing behind).
    Strings expand(const Strings& args, const char* tool = "t") {
        // argv points into the strings of args, which outlive the call.
        std::vector<const char*> argv;
        for (const std::string& a : args) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        int count = -1;
        // An impossible pointer instead of NULL, so that the check after a failure proves that the
        // function cleared it.
        char** expanded = reinterpret_cast<char**>(1);
        char message[256] = "";
        int result = ut_expand_arguments(argv.data(), &count, &expanded, message, sizeof message, tool);
        if (result == 0) {
            EXPECT_EQ(count, 0);
            EXPECT_EQ(expanded, nullptr);
            return {"fail", message};
        }
        Strings out = to_strings(expanded);
        EXPECT_EQ(count, static_cast<int>(out.size()));
        ut_free_string_vector(expanded);
        // The result code goes in front, so {"2", "-x"} stands for result 2 with one argument.
        out.insert(out.begin(), std::to_string(result));
        return out;
    }

    TestDir dir;
    std::vector<std::string> m_variables;
};

TEST_F(Expand, VariablesAndFiles) {
    ASSERT_TRUE(dir.ok());
    std::string x = dir.write("X", "from-file\n");
    // The variable's name is the full path of the file. Although empty, it wins over the file, so
    // the argument vanishes; once it is unset, the same argument reads the file.
    set_variable(x, "");
    EXPECT_EQ(expand({"a", "@" + x, "b"}), (Strings{"1", "a", "b"}));
    unsetenv(x.c_str());
    EXPECT_EQ(expand({"@" + x}), (Strings{"1", "from-file"}));

    // Covers a continuation, a quoted token, a branch for another tool that is left out, and a
    // nested '@' in one file.
    std::string args = dir.write("args", "-a &\n  b\n\"x y\"\n#if tool=other\n-no\n#endif\n@" + x + "\n");
    EXPECT_EQ(expand({"first", "@" + args, "last"}), (Strings{"1", "first", "-ab", "x y", "from-file", "last"}));
    // Directives apply to file text only, so "#if" in a variable comes out as an ordinary
    // argument.
    set_variable("VX_ARGS_TEST", "-v \"#if\" @" + args);
    EXPECT_EQ(expand({"@VX_ARGS_TEST"}), (Strings{"1", "-v", "#if", "-ab", "x y", "from-file"}));
    EXPECT_EQ(expand({}), (Strings{"1"}));
}

TEST_F(Expand, HiddenResultCountsTheLastFileOfTheGivenVector) {
    ASSERT_TRUE(dir.ok());
    std::string hidden = hidden_file("hidden", "#if tool=nimbrafetch\n-x\n#else\n-y\n#endif\n");
    std::string plain = dir.write("plain", "-p\n");
    // A plain file that names the hidden one: the given vector names only the plain file, so the
    // result is 1.
    std::string nests = dir.write("nests", "@" + hidden + "\n");
    set_variable("VX_PLAIN_VAR", "-v");
    EXPECT_EQ(expand({"@" + hidden}, "nimbrafetch"), (Strings{"2", "-x"}));
    EXPECT_EQ(expand({"@" + hidden}, "patchscout"), (Strings{"2", "-y"}));
    EXPECT_EQ(expand({"@" + hidden, "@" + plain}), (Strings{"1", "-y", "-p"}));
    EXPECT_EQ(expand({"@" + plain, "@" + hidden}), (Strings{"2", "-p", "-y"}));
    // The variable after the hidden file names no file and leaves the result at 2.
    EXPECT_EQ(expand({"@" + hidden, "@VX_PLAIN_VAR"}), (Strings{"2", "-y", "-v"}));
    EXPECT_EQ(expand({"@" + nests}), (Strings{"1", "-y"}));
}

TEST_F(Expand, FailuresLeaveTheNameOrValue) {
    ASSERT_TRUE(dir.ok());
    std::string missing = dir.path("missing");
    EXPECT_EQ(expand({"a", "@" + missing}), (Strings{"fail", missing}));

    std::string damaged = hidden_file("damaged", "-a -b -c -d\n");
    {
        FILE* f = fopen(damaged.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        fseek(f, 4, SEEK_SET);
        int byte = fgetc(f);
        // C streams need a seek between reading and writing, and this one also returns to the byte
        // just read.
        fseek(f, 4, SEEK_SET);
        fputc(byte ^ 0x10, f);
        fclose(f);
    }
    // The changed byte must leave the file recognisable as hidden, or the expansion would take it
    // for plain text and not test the damage.
    ASSERT_EQ(ut_is_hidden_file(damaged.c_str()), 2);
    EXPECT_EQ(expand({"@" + damaged}), (Strings{"fail", damaged}));

    // Nothing writes to this FIFO, so a blocking open would hang the test.
    std::string fifo = dir.path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(expand({"@" + fifo}), (Strings{"fail", fifo}));

    std::string stray = dir.write("stray", "-a\n#endif\n");
    EXPECT_EQ(expand({"@" + stray}), (Strings{"fail", stray}));
    std::string open = dir.write("open", "#if t\n-a\n");
    EXPECT_EQ(expand({"@" + open}), (Strings{"fail", open}));
    std::string quote = dir.write("quote", "\"unterminated\n");
    EXPECT_EQ(expand({"@" + quote}), (Strings{"fail", quote}));
    // For a variable the message is its value and not its name, unlike the file cases above.
    set_variable("VX_QUOTE_VAR", "a \"b");
    EXPECT_EQ(expand({"@VX_QUOTE_VAR"}), (Strings{"fail", "a \"b"}));
}

TEST_F(Expand, NestingIsLimited) {
    // The value names the variable itself, so just the nesting limit ends the expansion.
    set_variable("X", "@X");
    EXPECT_EQ(expand({"@X"}), (Strings{"fail", "@X"}));

    // V1 holds @V2 ... up to the given depth, whose variable holds "end".
    auto chain = [this](int levels) {
        for (int k = 1; k <= levels; ++k)
            set_variable("VX_CHAIN" + std::to_string(k), k < levels ? "@VX_CHAIN" + std::to_string(k + 1) : "end");
        return expand({"@VX_CHAIN1"});
    };
    // The variable of level 32 is still expanded. With one more, its value "end" is already in the
    // message when the level check fails.
    EXPECT_EQ(chain(UT_MAX_ARGUMENT_NESTING), (Strings{"1", "end"}));
    EXPECT_EQ(chain(UT_MAX_ARGUMENT_NESTING + 1), (Strings{"fail", "end"}));
}

TEST_F(Expand, MessageBufferIsOptionalAndBounded) {
    std::string name(300, 'n');
    const char* argv[] = {nullptr, nullptr};
    std::string argument = "@/nonexistent/" + name;
    argv[0] = argument.c_str();
    int count = 0;
    char** expanded = nullptr;
    // Room for 15 characters and the terminator, so the name is cut; substr(1, 15) skips the '@'.
    char message[16];
    EXPECT_EQ(ut_expand_arguments(argv, &count, &expanded, message, sizeof message, "t"), 0);
    EXPECT_EQ(std::string(message), argument.substr(1, 15));
    // A NULL message must not be written to, on failure or on success.
    EXPECT_EQ(ut_expand_arguments_no_tool(argv, &count, &expanded, nullptr, 0), 0);
    const char* plain[] = {"a", nullptr};
    EXPECT_EQ(ut_expand_arguments_no_tool(plain, &count, &expanded, nullptr, 0), 1);
    EXPECT_EQ(count, 1);
    ut_free_string_vector(expanded);
}

// Pins the order of the table as well as its texts, for code that uses the index.
TEST(DirectiveTypes, Table) {
    EXPECT_STREQ(directive_types[0], "#if");
    EXPECT_STREQ(directive_types[1], "#elif");
    EXPECT_STREQ(directive_types[2], "#else");
    EXPECT_STREQ(directive_types[3], "#endif");
}

}  // namespace
