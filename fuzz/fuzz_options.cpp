// The option parser over outside arguments, with option texts (descriptions,
// argument names) that may come from a catalog: parsing never fails as a
// whole; a command line given as strings and as argv stores the same;
// help lines of a single-byte set stay within the line width.

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "cmdline/option.h"
#include "cmdline/option_parser.h"
#include "cmdline/option_test_util.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_fields.h"
#include "utils/locale/ut_locale.h"

namespace {

typedef boost::shared_ptr<Option> OptionPtr;

// One parser of every kind of option, its texts from the input.
void declare(OptionParser& parser, const UTCharsetInfo* charset, const std::vector<std::string>& texts)
{
    parser.addSwitch("-v,--verbose", OptionPtr(new OptionCount("verbose", charset, texts[0])));
    parser.addSwitch("-o,--output", OptionPtr(new OptionWithArguments("output", charset, 1, OPTION_TYPE_TEXT,
                                                                      texts[1], texts[2])));
    parser.addSwitch("-n", OptionPtr(new OptionWithArguments("count", charset, 1, OPTION_TYPE_INT, texts[0], "")));
    parser.addSwitch("-p,/p", OptionPtr(new OptionWithArguments("pair", charset, 2, OPTION_TYPE_REAL, texts[1],
                                                                texts[2])));
    parser.addSwitch("-I", OptionPtr(new OptionMultiWithArguments("include", charset, 1, OPTION_TYPE_TEXT,
                                                                  texts[0], texts[2])));
    parser.addSwitch("-b", OptionPtr(new OptionWithArguments("flag", charset, 1, OPTION_TYPE_BOOL, texts[1], "")));
    parser.addPositional(OptionPtr(new OptionWithArguments("source", charset, 1, OPTION_TYPE_TEXT, texts[0],
                                                           texts[2])));
    parser.addPositional(OptionPtr(new OptionMultiWithArguments("rest", charset, OPTION_ARGS_UNBOUNDED,
                                                                OPTION_TYPE_TEXT, texts[1], "")));
}

std::string outcome(const OptionParser& parser, const OptionValueMap& results,
                    const std::vector<std::string>& unrecognised)
{
    std::string out = describe(results) + " " + describe(parser.check(results));
    for (const std::string& text : unrecognised)
        out += "|" + text;
    return out;
}

// The arguments parsed as strings and as an argv array.
void check_parse(const UTCharsetInfo* charset, const std::vector<std::string>& texts,
                 const std::vector<std::string>& arguments)
{
    OptionParser strings(0, "fuzz");
    declare(strings, charset, texts);
    OptionValueMap results;
    std::vector<std::string> unrecognised;
    FUZZ_CHECK(strings.parse(results, unrecognised, arguments).kind == 0);

    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    OptionParser array(0, "fuzz");
    declare(array, charset, texts);
    OptionValueMap array_results;
    std::vector<std::string> array_unrecognised;
    FUZZ_CHECK(array.parseArgv(array_results, array_unrecognised, argv.data(), int(arguments.size())).kind == 0);
    FUZZ_CHECK(outcome(strings, results, unrecognised) == outcome(array, array_results, array_unrecognised));
}

void check_help(const UTCharsetInfo* charset, const std::vector<std::string>& texts, bool single_byte)
{
    OptionParser parser(0, "fuzz");
    declare(parser, charset, texts);
    std::ostringstream usage;
    parser.printUsage(usage, true);
    std::ostringstream help;
    parser.printSwitchHelp(help);
    parser.printPositionalHelp(help);
    if (!single_byte)
        return;
    std::istringstream lines(help.str());
    for (std::string line; std::getline(lines, line);)
        FUZZ_CHECK(line.size() <= 79);
}

}  // namespace

// Input: a byte of choices (bit 0: UTF-8 texts, else windows-1252), then NUL-separated texts: two descriptions,
// an argument name, then the arguments.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    const bool utf8 = data[0] & 1;
    const UTCharsetInfo* charset = UTLocale::find_charset(utf8 ? "UTF-8" : "windows-1252", 0xFFFFFFFFu);
    const std::vector<std::string> fields = fuzz_fields(data + 1, size - 1, 3);
    const std::vector<std::string> texts(fields.begin(), fields.begin() + 3);
    const std::vector<std::string> arguments(fields.begin() + 3, fields.end());

    check_parse(charset, texts, arguments);
    check_help(charset, texts, !utf8);
    return 0;
}
