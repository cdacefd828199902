/*
 * Checks which command lines the option parser accepts and what it stores for them. parse builds
 * an argv from a word list and runs the parser; the tests then look at the switches, paths and
 * index of the first file. The key text has a test of its own, since parse frees the options
 * before it returns.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "probe_options.h"

namespace {

struct parsed {
    bool ok;
    a_probe_options options;
};

// Options point into their words, so the words outlive the test.
parsed parse(const std::vector<std::string>& given)
{
    // A deque, because push_back leaves references to its elements valid, so pointers from earlier
    // calls stay good.
    static std::deque<std::string> words;
    std::vector<char*> argv;
    words.push_back("buildprobe");
    argv.push_back(&words.back()[0]);
    for (const std::string& w : given) {
        words.push_back(w);
        argv.push_back(&words.back()[0]);
    }
    argv.push_back(nullptr);
    parsed p;
    p.ok = probe_parse_options((int)given.size() + 1, argv.data(), &p.options);
    // Runs after a failed parse too, so the parser must leave the options fit for freeing even
    // then.
    probe_options_free(&p.options);
    return p;
}

TEST(ProbeOptions, UsageErrors)
{
    // The rows include clashing modes, missing values and repeated options. -q is fine alone but
    // not as the value of -O, and -extra fails where -Extra is accepted.
    const std::vector<std::vector<std::string>> bad = {
        {"-a", "-i"}, {"-i", "-a"}, {"-ic", "-v", "f"}, {"-i", "-ic"}, {"-p"}, {"-o", "-x", "f"},
        {"-o", "a", "-o", "b", "f"}, {"-k", "f"}, {"-e", "f"}, {"-extra", "f"}, {"-h"}, {"-"},
        {"-K"}, {"-O", "-q"}, {"-r", "a", "-r", "b"}, {"-x"},
    };
    for (const auto& words : bad) {
        std::string joined;
        for (const auto& w : words)
            joined += w + " ";
        EXPECT_FALSE(parse(words).ok) << joined;
    }
}

TEST(ProbeOptions, ModesAndSwitches)
{
    parsed p = parse({});
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(PROBE_FILE_REPORT, p.options.mode);
    EXPECT_EQ(1, p.options.first_file);

    p = parse({"-q"});
    ASSERT_TRUE(p.ok);
    EXPECT_TRUE(p.options.quiet);

    p = parse({"-P", "KEY", "f"});
    ASSERT_TRUE(p.ok);
    EXPECT_STREQ("KEY", p.options.key);
    EXPECT_EQ(3, p.options.first_file);

    // After -Extra neither -e nor -E turns on enciphering; without it -E does and -e is a usage
    // error.
    p = parse({"-Extra", "-e", "f"});
    ASSERT_TRUE(p.ok);
    EXPECT_TRUE(p.options.extension);
    EXPECT_FALSE(p.options.encipher);

    p = parse({"-Extra", "-E", "f"});
    ASSERT_TRUE(p.ok);
    EXPECT_TRUE(p.options.extension);
    EXPECT_FALSE(p.options.encipher);

    p = parse({"-E", "f"});
    ASSERT_TRUE(p.ok);
    EXPECT_TRUE(p.options.encipher);
    EXPECT_FALSE(p.options.extension);

    p = parse({"--", "-odd-name"});
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(2, p.options.first_file);

    p = parse({"-r", "", "-i"});
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(nullptr, p.options.root);
    EXPECT_EQ(PROBE_SCAN, p.options.mode);

    p = parse({"-iv", "-iv", "-IA", "-ie"});
    ASSERT_TRUE(p.ok);
    EXPECT_TRUE(p.options.scan_list);
    EXPECT_TRUE(p.options.scan_list_all);
    EXPECT_TRUE(p.options.scan_dump);

    // A plain -i first keeps the later -iv from setting scan_list.
    p = parse({"-i", "-iv"});
    ASSERT_TRUE(p.ok);
    EXPECT_FALSE(p.options.scan_list);

    p = parse({"-IC", "-o", "x", "-O", "y"});
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(PROBE_CHECK, p.options.mode);
    EXPECT_STREQ("x", p.options.out_path);
    EXPECT_STREQ("y", p.options.err_path);
}

TEST(ProbeOptions, KeyTextIsCopiedAndWiped)
{
    // argv points straight into these strings, so the parser's wiping shows in words[2]: still 6
    // characters, now NULs.
    std::string words[] = {"buildprobe", "-K", "s3cret", "-E", "f"};
    char* argv[] = {&words[0][0], &words[1][0], &words[2][0], &words[3][0], &words[4][0], nullptr};
    a_probe_options options;
    ASSERT_TRUE(probe_parse_options(5, argv, &options));
    EXPECT_STREQ("s3cret", options.key_text);
    EXPECT_EQ(std::string(6, '\0'), words[2]);
    probe_options_free(&options);
    EXPECT_EQ(nullptr, options.key_text);
}

}  // namespace
