/*
 * Tests the collation holder, which keeps its implementation object inside its own storage and
 * replaces it on create or reset. Most tests put the holder into a state and compare a one-line
 * description of the implementation found there, or the sign of a comparison made with it. The
 * environment tests do their work inside run_in_env, because the default collation depends on the
 * variables set there. The character tests use a Shift_JIS collation, where one character can take
 * two bytes, to check counting, stepping back, copying and case folding.
 */
#include "utils/etc/ut_collation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "utils/locale/ut_locale.h"
#include "utils/locale/ut_test_env.h"

namespace {

// Gives the collation label, the character set's canonical name and the three option letters, such
// as "C ANSI_X3.4-1968 nnp", so that one comparison covers the whole choice.
std::string describe(const UTCollation& c) {
    const UTCollationImplementationBase* impl = c.impl();
    return std::string(impl->info->label) + " " + impl->charset->canonical->name + " " +
           static_cast<char>(impl->case_option) + static_cast<char>(impl->accent_option) +
           static_cast<char>(impl->punctuation_option);
}

// The implementation must start at the holder's own address, and the holder must be large enough
// for a LegacyCollation built in place.
TEST(CollationHolder, ImplementationSitsAtOffsetZero) {
    UTCollation c(nullptr);
    EXPECT_EQ(static_cast<const void*>(c.impl()), static_cast<const void*>(&c));
    EXPECT_GE(sizeof(UTCollation), sizeof(LegacyCollation));
}

TEST(CollationHolder, WithoutLocaleIsC) {
    UTCollation c(nullptr);
    EXPECT_EQ(describe(c), "C ANSI_X3.4-1968 nnp");
    EXPECT_EQ(c.impl()->locale, nullptr);
    EXPECT_EQ(c.impl()->multibyte, 0);
    EXPECT_EQ(c.compare("ABC", "abc"), 0);
}

TEST(CollationHolder, WithLocaleIsTheEnvironmentsDefault) {
    auto in_env = [](const EnvList& vars) {
        return run_in_env(vars, [] {
            // Built inside the callback so that the locale sees the variables of this run.
            UTLocale locale;
            UTCollation c(&locale);
            // The callback hands back just a text, so a wrong locale pointer is reported by adding
            // to it, which makes the comparison outside fail.
            return describe(c) + (c.impl()->locale == &locale ? "" : " wrong locale");
        });
    };
    EXPECT_EQ(in_env({{"LANG", "ja_JP"}}), "EUC_JAPAN Extended_UNIX_Code_Packed_Format_for_Japanese nnp");
    EXPECT_EQ(in_env({}), "ISO1LATIN1 ISO_8859-1:1987 nnp");
}

TEST(CollationHolder, CreateRefusesAnotherCharsetAndKeepsTheOldCollation) {
    UTCollation c(nullptr);
    const UTCollationInfo* sjis = UTLocale::find_collation_by_label("SJIS2");
    const UTCharsetInfo* latin1 = UTLocale::find_charset("ISO-8859-1", 0xFFFFFFFFu);
    CollationTailoring respect('A');
    // The SJIS2 row belongs to another character set than latin1, so create returns 0, and the
    // holder must still describe the C collation it had before.
    EXPECT_EQ(UTCollation::create(&c, 1, nullptr, sjis, latin1, nullptr, respect), 0);
    EXPECT_EQ(describe(c), "C ANSI_X3.4-1968 nnp");
    // An ICU row takes any character set.
    const UTCollationInfo* uca = UTLocale::find_collation_by_label("UCA");
    EXPECT_EQ(UTCollation::create(&c, 1, nullptr, uca, latin1, nullptr, respect), 1);
    EXPECT_EQ(c.impl()->info, uca);
    EXPECT_EQ(c.impl()->charset, latin1);

    EXPECT_EQ(UTCollation::create(&c, 1, nullptr, sjis, sjis->charset, nullptr, respect), 1);
    EXPECT_EQ(describe(c), "SJIS2 Shift_JIS Ayp");
    EXPECT_EQ(c.impl()->multibyte, 1);
}

TEST(CollationHolder, CreateUsesGivenTablesFirst) {
    const UTCollationInfo* row = UTLocale::find_collation_by_label("C");
    uint8_t tables[UT_LEGACY_TABLE_SIZE];
    std::memcpy(tables, row->charset->legacy_table, sizeof tables);
    // The default tailoring ignores case, so comparison goes by the no-case weights. Changing a
    // local copy leaves the character set's shared table as it was, which the plain collation
    // below confirms.
    tables[UT_LEGACY_WEIGHTS_NOCASE + 'z'] = 0;  // z sorts first
    UTCollation c(nullptr);
    CollationTailoring tailoring;
    ASSERT_EQ(UTCollation::create(&c, 1, nullptr, row, row->charset, tables, tailoring), 1);
    EXPECT_LT(c.compare("z", "a"), 0);
    UTCollation plain(nullptr);
    EXPECT_GT(plain.compare("z", "a"), 0);
}

TEST(CollationHolder, ResetFamily) {
    UTCollation c(nullptr);
    // With a single argument the accents follow the case, hence "Ayp"; the case_accent form sets
    // them apart, hence "Anp".
    c.reset_to_c('A');
    EXPECT_EQ(describe(c), "C ANSI_X3.4-1968 Ayp");
    EXPECT_LT(c.compare("ABC", "abc"), 0);
    c.reset_to_c('n');
    EXPECT_EQ(describe(c), "C ANSI_X3.4-1968 nnp");
    c.reset_to_c_case_accent('A', 'n');
    EXPECT_EQ(describe(c), "C ANSI_X3.4-1968 Anp");
    CollationTailoring tailoring('a', 'f', 'q');
    c.reset_to_c_tailored(tailoring);
    EXPECT_EQ(describe(c), "C ANSI_X3.4-1968 afq");

    // The holder starts as C, so the EUC_JAPAN label can only come from the reset looking up the
    // default under LANG=ja_JP.
    std::string text = run_in_env({{"LANG", "ja_JP"}}, [] {
        UTCollation d(nullptr);
        d.reset_to_default('A');
        std::string first = describe(d);
        d.reset_to_default_case_accent('n', 'y');
        return first + " / " + describe(d);
    });
    EXPECT_EQ(text,
              "EUC_JAPAN Extended_UNIX_Code_Packed_Format_for_Japanese Ayp / "
              "EUC_JAPAN Extended_UNIX_Code_Packed_Format_for_Japanese nyp");
}

TEST(CollationCharacters, CountPrevAndCopy) {
    const UTCollationInfo* row = UTLocale::find_collation_by_label("SJIS2");
    UTCollation c(nullptr);
    CollationTailoring tailoring;
    ASSERT_EQ(UTCollation::create(&c, 1, nullptr, row, row->charset, nullptr, tailoring), 1);
    // Three characters in four bytes: a, the pair 83 61, and b. The literal is split because b is
    // a hex digit and would otherwise be read as part of the \x61 escape.
    const char text[] = "a\x83\x61" "b";
    EXPECT_EQ(collation_char_count(&c, text, 4), 3u);
    EXPECT_EQ(collation_char_count(&c, text, 2), 2u);  // a cut character counts
    EXPECT_EQ(collation_char_count(&c, text, 0), 0u);

    EXPECT_EQ(c.prev_char(text, text), text);
    EXPECT_EQ(c.prev_char(text, text + 1), text);
    EXPECT_EQ(c.prev_char(text, text + 3), text + 1);
    // Offset 2 is the second byte of the pair, and the step goes to the start of that same
    // character at offset 1.
    EXPECT_EQ(c.prev_char(text, text + 2), text + 1);  // inside a character
    EXPECT_EQ(c.prev_char(text, text + 4), text + 3);

    char out[4] = {};
    EXPECT_EQ(collation_copy_char(&c, out, sizeof out, text + 1, text + 4), 2u);
    EXPECT_EQ(std::string(out, 2), "\x83\x61");
    // A character is cut to what fits: here the output has room for one byte, and in the next line
    // the text ends after the first byte of the pair.
    EXPECT_EQ(collation_copy_char(&c, out, 1, text + 1, text + 4), 1u);
    EXPECT_EQ(collation_copy_char(&c, out, sizeof out, text + 1, text + 2), 1u);
    EXPECT_EQ(collation_copy_char(&c, out, sizeof out, text + 4, text + 4), 0u);
}

TEST(CollationCharacters, CaseFoldingCursor) {
    UTCollation ascii(nullptr);
    char buffer[4] = {'q', 0, 0, 0};
    case_folding_cursor cursor{&ascii, buffer, 1, 1, 1};
    EXPECT_EQ(cursor.to_upper(), 1);
    EXPECT_EQ(buffer[0], 'Q');
    // The cursor was made with both flags at 1, so these checks show that to_upper clears them.
    EXPECT_EQ(cursor.flag1, 0);
    EXPECT_EQ(cursor.flag2, 0);
    EXPECT_EQ(cursor.to_lower(), 1);
    EXPECT_EQ(buffer[0], 'q');

    const UTCollationInfo* row = UTLocale::find_collation_by_label("SJIS2");
    UTCollation sjis(nullptr);
    CollationTailoring tailoring;
    ASSERT_EQ(UTCollation::create(&sjis, 1, nullptr, row, row->charset, nullptr, tailoring), 1);
    char wide[4] = {'\x83', '\x61', 0, 0};
    case_folding_cursor double_byte{&sjis, wide, 2, 1, 0};
    EXPECT_EQ(double_byte.to_upper(), 2);
    // The second byte, 0x61, is the code of 'a' on its own. Folding byte by byte would turn it
    // into 0x41 and make another character, so the pair must come back unchanged with length 2.
    EXPECT_EQ(std::string(wide, 2), "\x83\x61");
    EXPECT_EQ(double_byte.flag1, 0);
}

}  // namespace
