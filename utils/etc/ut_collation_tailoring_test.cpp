/*
 * Checks how option texts become option values and how those values are turned back into texts. A
 * table of cases drives parse and compares the four options, the derived texts and the flags after
 * each one, including after refused texts. Further tests cover calls in sequence on one object,
 * where earlier options remain unless reset, and a round trip in which a derived text is parsed by
 * a second object. The last tests go through UTLocale, which splits a specification into a
 * collation label and a bracketed option text.
 */
#include "utils/etc/ut_collation_tailoring.h"

#include <gtest/gtest.h>

#include <string>

#include "utils/locale/ut_locale.h"

namespace {

// One row of the table: the input and mode, then what the object must hold afterwards. The
// expected values are checked for refused texts too, because parse keeps what it set before the
// error.
struct TailoringCase {
    const char* text;
    int case_only;
    int valid;
    const char* options;  // case, accent, punctuation, then the sort type
    const char* icu_locale;
    const char* option_text;
};

// Packs the options into a short text so that one comparison covers all four: case 'A', accent
// 'y', punctuation 'p' and sort type 0 give "Ayp0".
std::string options_of(const CollationTailoring& t) {
    return std::string{static_cast<char>(t.case_option), static_cast<char>(t.accent_option),
                       static_cast<char>(t.punctuation_option)} +
           std::to_string(t.sort_type);
}

class TailoringTable : public ::testing::TestWithParam<TailoringCase> {};

TEST_P(TailoringTable, ParsesAndDerives) {
    const TailoringCase& c = GetParam();
    CollationTailoring t;
    EXPECT_EQ(t.parse(c.text, c.case_only), c.valid);
    EXPECT_EQ(options_of(t), c.options);
    EXPECT_STREQ(t.icu_locale_text(), c.icu_locale);
    EXPECT_STREQ(t.option_text(), c.option_text);
    // PARSED (1) is expected after every call, VALID (2) only for an accepted text and CASE_ONLY
    // (4) in that mode. A text refused in case-only mode therefore leaves 1 + 4 = 5.
    EXPECT_EQ(t.flags, (c.valid ? 2 : 0) | 1 | (c.case_only ? 4 : 0));
}

// The option text of an object whose options are all at their defaults, shared by the cases that
// change nothing.
constexpr const char* IGNORE_ALL = "CaseSensitivity=Ignore;AccentSensitivity=Ignore;PunctuationSensitivity=Primary";

// Each case starts from a new object, so an option the text does not mention is expected at its
// default. An unknown value is not an error and falls back, as "Case=AA" does to Ignore and
// "Punct=whatever" does to PunctuationSensitivity=Ignore, whereas an unknown keyword or one
// without a value is refused. Whether Quaternary is allowed is judged on the final options, so
// "Punct=Quaternary;Case=Respect" fails for lack of accents yet still leaves "Anq0".
INSTANTIATE_TEST_SUITE_P(
    Options, TailoringTable,
    ::testing::Values(
        TailoringCase{"Locale=de;SortType=phonebook", 0, 1, "nnp1", "de@collation=phonebook",
                      "Locale=de;CaseSensitivity=Ignore;AccentSensitivity=Ignore;"
                      "PunctuationSensitivity=Primary;SortType=phonebook"},
        TailoringCase{"Case=UpperFirst;Accent=Respect", 0, 1, "Ayp0", "",
                      "CaseSensitivity=UpperFirst;AccentSensitivity=Respect;PunctuationSensitivity=Primary"},
        TailoringCase{"", 0, 1, "nnp0", "", IGNORE_ALL},
        TailoringCase{nullptr, 0, 1, "nnp0", "", IGNORE_ALL},
        // Short forms, aliases and exact-case values.
        TailoringCase{"caSE=Aa", 0, 1, "Anp0", "",
                      "CaseSensitivity=UpperFirst;AccentSensitivity=Ignore;PunctuationSensitivity=Primary"},
        TailoringCase{"CaseSensitive=aA", 0, 1, "anp0", "",
                      "CaseSensitivity=LowerFirst;AccentSensitivity=Ignore;PunctuationSensitivity=Primary"},
        TailoringCase{"Case=AA", 0, 1, "nnp0", "", IGNORE_ALL},
        TailoringCase{"Case=capsfirst;AccentSensitive=f;PunctuationSensitive=off", 0, 1, "Afi0", "",
                      "CaseSensitivity=UpperFirst;AccentSensitivity=French;PunctuationSensitivity=Ignore"},
        TailoringCase{"Case=lowerfirst;Accent=yes;Punct=whatever", 0, 1, "ayi0", "",
                      "CaseSensitivity=LowerFirst;AccentSensitivity=Respect;PunctuationSensitivity=Ignore"},
        TailoringCase{"Case=1;Accent=0", 0, 1, "Anp0", "",
                      "CaseSensitivity=UpperFirst;AccentSensitivity=Ignore;PunctuationSensitivity=Primary"},
        // Sort types by name, any case; an unknown one is none.
        TailoringCase{"SortType=TRADITIONAL", 0, 1, "nnp2", "@collation=traditional",
                      "CaseSensitivity=Ignore;AccentSensitivity=Ignore;PunctuationSensitivity=Primary;"
                      "SortType=traditional"},
        TailoringCase{"SortType=gb2312han", 0, 1, "nnp9", "@collation=gb2312han",
                      "CaseSensitivity=Ignore;AccentSensitivity=Ignore;PunctuationSensitivity=Primary;"
                      "SortType=gb2312han"},
        TailoringCase{"SortType=alphabetic", 0, 1, "nnp0", "", IGNORE_ALL},
        // Quaternary needs case and accents, in whichever order they come.
        TailoringCase{"Punct=Quaternary", 0, 0, "nnq0", "",
                      "CaseSensitivity=Ignore;AccentSensitivity=Ignore;PunctuationSensitivity=Quaternary"},
        TailoringCase{"Case=Respect;Accent=Respect;Punct=Quaternary", 0, 1, "Ayq0", "",
                      "CaseSensitivity=UpperFirst;AccentSensitivity=Respect;PunctuationSensitivity=Quaternary"},
        TailoringCase{"Punct=Quaternary;Case=Respect;Accent=Respect", 0, 1, "Ayq0", "",
                      "CaseSensitivity=UpperFirst;AccentSensitivity=Respect;PunctuationSensitivity=Quaternary"},
        TailoringCase{"Punct=Quaternary;Case=Respect", 0, 0, "Anq0", "",
                      "CaseSensitivity=UpperFirst;AccentSensitivity=Ignore;PunctuationSensitivity=Quaternary"},
        // Case-only mode.
        TailoringCase{"Case=Respect", 1, 1, "Anp0", "",
                      "CaseSensitivity=Respect;AccentSensitivity=Ignore;PunctuationSensitivity=Primary"},
        TailoringCase{"CaseSensitivity=ignore", 1, 1, "nnp0", "", IGNORE_ALL},
        TailoringCase{"Case=UpperFirst", 1, 0, "nnp0", "", IGNORE_ALL},
        TailoringCase{"Locale=de", 1, 0, "nnp0", "", IGNORE_ALL},
        // Errors keep what was read before them.
        TailoringCase{"Case=Respect;Colour=red", 0, 0, "Anp0", "",
                      "CaseSensitivity=UpperFirst;AccentSensitivity=Ignore;PunctuationSensitivity=Primary"},
        TailoringCase{"Accent=Respect;Case", 0, 0, "nyp0", "",
                      "CaseSensitivity=Ignore;AccentSensitivity=Respect;PunctuationSensitivity=Primary"}));

// The sort type shows up in two texts, the ICU locale and the option text, so both have to follow
// each change. Going back to none must also remove the suffix, turning "sv@collation=standard"
// into "sv" again.
TEST(CollationTailoring, SetSortTypeDerivesTheTextsAgain) {
    CollationTailoring t;
    ASSERT_EQ(t.parse("Locale=sv", 0), 1);
    EXPECT_STREQ(t.icu_locale_text(), "sv");
    EXPECT_STREQ(t.locale_option_text(), "Locale=sv");
    ASSERT_EQ(t.set_sort_type(UT_SORT_STANDARD), 1);
    EXPECT_STREQ(t.icu_locale_text(), "sv@collation=standard");
    EXPECT_STREQ(t.option_text(),
                 "Locale=sv;CaseSensitivity=Ignore;AccentSensitivity=Ignore;PunctuationSensitivity=Primary;"
                 "SortType=standard");
    ASSERT_EQ(t.set_sort_type(UT_SORT_NONE), 1);
    EXPECT_STREQ(t.icu_locale_text(), "sv");
}

TEST(CollationTailoring, ParseKeepsEarlierOptionsResetStartsOver) {
    CollationTailoring t;
    ASSERT_EQ(t.parse("Locale=fr;Case=Respect", 0), 1);
    ASSERT_EQ(t.parse("Accent=French", 0), 1);
    // 'A' and the locale come from the first text and 'f' from the second; the second text names
    // neither case nor locale, so they stay.
    EXPECT_EQ(options_of(t), "Afp0");
    EXPECT_STREQ(t.locale_option_text(), "Locale=fr");
    ASSERT_EQ(t.reset_and_parse("Accent=French", 0), 1);
    // After the reset the case is back to 'n' and the locale is gone, although the text is the
    // same as in the call before.
    EXPECT_EQ(options_of(t), "nfp0");
    EXPECT_STREQ(t.locale_option_text(), "");
}

// The written form may differ from the one read, as long as it reads back to the same locale. Four
// double quotes stand for a single one, since a doubled quote inside quotes counts once, and it is
// written back as '"' in single quotes, where no doubling is needed.
TEST(CollationTailoring, OptionTextReadsBackToTheSameLocale) {
    const struct {
        const char* text;
        const char* locale;
        const char* locale_option;
    } rows[] = {
        {"Locale=de_AT", "de_AT", "Locale=de_AT"},
        {"Locale=\"\"\"\"", "\"", "Locale='\"'"},
        {"Locale='a;b'", "a;b", "Locale='a;b'"},
        {"Locale='it''s'", "it's", "Locale='it''s'"},
        {"Locale=' x'", " x", "Locale=' x'"},
    };
    for (const auto& row : rows) {
        CollationTailoring first;
        ASSERT_EQ(first.parse(row.text, 0), 1) << row.text;
        EXPECT_STREQ(first.icu_locale_text(), row.locale) << row.text;
        EXPECT_STREQ(first.locale_option_text(), row.locale_option) << row.text;
        // A separate object, so that the locale can only have come from the text that the first
        // one wrote.
        CollationTailoring second;
        ASSERT_EQ(second.parse(first.option_text(), 0), 1) << first.option_text();
        EXPECT_STREQ(second.icu_locale_text(), row.locale) << row.text;
        // Writing the text a second time must change nothing, which shows that quoting does not
        // build up from pass to pass.
        EXPECT_STREQ(second.option_text(), first.option_text());
    }
}

TEST(CollationTailoring, Constructors) {
    CollationTailoring plain;
    EXPECT_EQ(options_of(plain), "nnp0");
    // With one argument the accents follow the case: 'A' gives 'y' and 'n' gives 'n'. With three
    // arguments each value is taken as given.
    CollationTailoring respect('A');
    EXPECT_EQ(options_of(respect), "Ayp0");
    CollationTailoring ignore('n');
    EXPECT_EQ(options_of(ignore), "nnp0");
    CollationTailoring all('a', 'f', 'i');
    EXPECT_EQ(options_of(all), "afi0");
    // The constructors do not derive the texts, so these stay empty until a parse or set_sort_type
    // succeeds.
    EXPECT_STREQ(all.option_text(), "");
}

// A null label with found 1 means that the label names a collation but its options were refused;
// with found 0 the label itself is unknown.
struct SpecCase {
    const char* spec;
    const char* label;  // expected row, or null
    int found;
    const char* options;
};

TEST(CollationSpec, Parsing) {
    const std::string long_label(33, 'C');
    // The label is matched without regard to case, either kind of bracket will do if the closing
    // one matches, and trailing spaces are ignored. "C" takes its options in case-only mode, so it
    // refuses the Locale that "UCA" accepts, and also UpperFirst. In the refused rows the options
    // stay at "nnp0".
    const SpecCase cases[] = {
        {"c", "C", 1, "nnp0"},
        {"iso_binEng", "ISO_BINENG", 1, "nnp0"},
        {"C(Case=Respect)", "C", 1, "Anp0"},
        {"C(CaseSensitivity=Respect)  ", "C", 1, "Anp0"},
        {"C{Case=Respect} ", "C", 1, "Anp0"},
        {"UCA{Case=Respect}", "UCA", 1, "Anp0"},
        {"UCA(Locale=de;SortType=pinyin)", "UCA", 1, "nnp4"},
        {"C(Case=Respect}", nullptr, 1, "nnp0"},  // mismatched bracket: the text is not read
        {"C(Case=Respect", nullptr, 1, "nnp0"},
        {"C(Locale=de)", nullptr, 1, "nnp0"},
        {"C(Case=UpperFirst)", nullptr, 1, "nnp0"},
        {"NOSUCH(Case=Respect)", nullptr, 0, "nnp0"},
        {long_label.c_str(), nullptr, 0, "nnp0"},
    };
    for (const SpecCase& c : cases) {
        SCOPED_TRACE(c.spec);
        CollationTailoring t;
        // Neither 0 nor 1, so a call that forgets to set it is noticed.
        int found = -1;
        const UTCollationInfo* row = UTLocale::parse_collation_spec(c.spec, &t, &found);
        EXPECT_EQ(found, c.found);
        EXPECT_STREQ(row ? row->label : nullptr, c.label);
        EXPECT_EQ(options_of(t), c.options);
    }
}

// A null option text succeeds but reads no options, so the valid bit left by the earlier parse
// must not survive it. Square brackets are refused.
TEST(CollationSpec, OptionsClearTheValidBitFirst) {
    CollationTailoring t;
    ASSERT_EQ(t.parse("Case=Respect", 0), 1);
    EXPECT_NE(t.flags & CollationTailoring::VALID, 0);
    EXPECT_EQ(UTLocale::parse_collation_options(nullptr, &t, 0), 1);
    EXPECT_EQ(t.flags & CollationTailoring::VALID, 0);
    EXPECT_EQ(UTLocale::parse_collation_options("[Case=Respect]", &t, 0), 0);
}

}  // namespace
