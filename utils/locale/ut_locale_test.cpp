/*
 * Checks the locale tables and the lookups built on them, from the structure of the rows to
 * results that depend on environment variables. The helpers row and row_of translate between a
 * table index and a row pointer, so expectations can be written as row numbers, with -1 for no
 * match. Cases that depend on the environment hand run_in_env a list of variables and a callable
 * that returns its findings as one string, which is then compared. Row numbers, labels and counts
 * are literal, so reordering or extending a table needs matching edits here.
 */
#include "utils/locale/ut_locale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "utils/locale/ut_test_env.h"

namespace {

const UTCharsetInfo* row(int n) { return &UTLocale::_charset_info[n]; }
// The subtraction is valid only for a pointer into _charset_info; null becomes -1.
int row_of(const UTCharsetInfo* info) { return info ? static_cast<int>(info - UTLocale::_charset_info) : -1; }

// Walks the row's name list comparing addresses, not text, so entry has to point into info's own
// list. The terminator, whose name is null, counts as a member and passes for whatever kind is
// asked, which lets a row without a name of that kind point there. A kind of 0 asks for membership
// alone.
bool in_list_with_kind(const UTCharsetInfo& info, const UTCharsetName* entry, uint32_t kind) {
    for (const UTCharsetName* e = info.names;; ++e) {
        // Has to precede the null-name test, since entry may be the terminator itself.
        if (e == entry) return e->name == nullptr || kind == 0 || (e->kinds & kind) != 0;
        if (e->name == nullptr) return false;
    }
}

TEST(LocaleTables, CharsetRowInvariants) {
    std::set<int> ids;
    int high_maps = 0;
    for (int r = 0; r < UTLocale::CHARSET_COUNT; ++r) {
        const UTCharsetInfo& info = UTLocale::_charset_info[r];
        SCOPED_TRACE(info.canonical->name);
        // The second half of insert's result is false when the id is already in the set, so a
        // duplicate fails at the row that repeats it.
        EXPECT_TRUE(ids.insert(info.id).second);
        EXPECT_TRUE(in_list_with_kind(info, info.canonical, UT_CHARSET_CANONICAL));
        // The helper accepts the terminator, so a canonical name that is really there needs this
        // check of its own.
        EXPECT_NE(info.canonical->name, nullptr);
        EXPECT_TRUE(in_list_with_kind(info, info.iana_name, UT_CHARSET_IANA));
        EXPECT_TRUE(in_list_with_kind(info, info.mime_name, UT_CHARSET_MIME));
        EXPECT_TRUE(in_list_with_kind(info, info.icu_name, UT_CHARSET_ICU));
        EXPECT_TRUE(in_list_with_kind(info, info.java_name, UT_CHARSET_JAVA));
        EXPECT_TRUE(in_list_with_kind(info, info.label_name, UT_CHARSET_LABEL));
        // Works in both directions: a single-byte row without a map fails just as a multi-byte row
        // with one does.
        EXPECT_EQ(info.high_map != nullptr, info.max_bytes == 1);
        EXPECT_EQ(info.legacy_table == nullptr, info.width == 2);
        EXPECT_GE(info.substitution_length, 1);
        EXPECT_LE(info.substitution_length, 3);
        high_maps += info.high_map != nullptr;
    }
    EXPECT_EQ(high_maps, 41);
    EXPECT_EQ(ids.count(26), 0u);
    // The set is ordered, so its last element is the highest id.
    EXPECT_EQ(*ids.rbegin(), 57);
    EXPECT_STREQ(row(53)->canonical->name, "UTF-8");
    EXPECT_EQ(row(53)->id, UT_CHARSET_ID_UTF8);
    EXPECT_EQ(row(54)->id, UT_CHARSET_ID_UTF16LE);
    EXPECT_EQ(row(55)->id, UT_CHARSET_ID_UTF16BE);
    EXPECT_EQ(row(56)->id, UT_CHARSET_ID_CESU8);
}

TEST(LocaleTables, CollationAndLocaleInvariants) {
    int flagged = 0;
    for (const UTCollationInfo& c : UTLocale::_collation_info) {
        flagged += c.flag == 1;
        // Both sides are booleans, so type 'I' and the label UCA have to imply each other.
        EXPECT_EQ(c.type == 'I', std::strcmp(c.label, "UCA") == 0) << c.label;
        EXPECT_EQ(c.charset == nullptr, c.type == 'I') << c.label;
        EXPECT_EQ(c.custom, 0);
    }
    EXPECT_EQ(flagged, 38);
    // Counts up to the entry with a null alias, which ends the list and must have a null canonical
    // name too.
    size_t pairs = 0;
    while (known_locales[pairs].alias != nullptr) ++pairs;
    EXPECT_EQ(pairs, KNOWN_LOCALE_COUNT);
    EXPECT_EQ(known_locales[pairs].canonical, nullptr);
    EXPECT_EQ(UTLocale::_language_info[UTLocale::LANGUAGE_COUNT].name, nullptr);
}

// Case, underscores, hyphens and spaces do not affect a match, while a name made of separators
// alone finds nothing. The kinds mask limits which names of a row may match: sjis gives row 6 with
// all bits set, row 7 with 0x100 and no row with 1.
TEST(LocaleLookups, FindCharset) {
    struct Case { const char* name; uint32_t kinds; int row; };
    const Case cases[] = {
        {"UTF_8", 0xFFFFFFFFu, 53}, {"utf 8", 0xFFFFFFFFu, 53}, {"u_t-f 8", 0xFFFFFFFFu, 53},
        {"Utf-8", 0xFFFFFFFFu, 53}, {"  -UTF8", 0xFFFFFFFFu, 53}, {"", 0xFFFFFFFFu, -1},
        {"-_ ", 0xFFFFFFFFu, -1},   {"eucJP", 0xFFFFFFFFu, 8},   {"sjis", 0xFFFFFFFFu, 6},
        {"cp950", 0xFFFFFFFFu, 25}, {"sjis", 0x100, 7},          {"sjis", 1, -1},
        {"UTF-8", 1, 53},           {"cp1252", 1, -1},           {"nonsense", 0xFFFFFFFFu, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(row_of(UTLocale::find_charset(c.name, c.kinds)), c.row) << c.name;
    EXPECT_EQ(UTLocale::find_charset(nullptr, 0xFFFFFFFFu), nullptr);
}

TEST(LocaleLookups, NamesAndNumbers) {
    EXPECT_STREQ(UTLocale::charset_name(row(3), UT_CHARSET_MIME), "IBM437");  // an "=" column
    EXPECT_STREQ(UTLocale::charset_name(row(2), UT_CHARSET_MIME), "cp850");
    EXPECT_STREQ(UTLocale::charset_name(row(20), UT_CHARSET_ICU), "macos-6-10.2");
    EXPECT_STREQ(UTLocale::charset_name(row(2), 0x40), "IBM850");
    EXPECT_STREQ(UTLocale::charset_name(nullptr, 2), "unknown");
    // A negative number is not a miss by itself: code page -1 finds row 4 and product id -4 finds
    // row 53, whereas language id -1 finds nothing.
    EXPECT_EQ(row_of(UTLocale::find_charset_by_code_page(-1)), 4);
    EXPECT_EQ(row_of(UTLocale::find_charset_by_code_page(932)), 6);
    EXPECT_EQ(row_of(UTLocale::find_charset_by_product_id(-4)), 53);
    EXPECT_EQ(UTLocale::find_charset_by_product_id(12345), nullptr);
    EXPECT_EQ(UTLocale::find_language_by_id(-1), nullptr);
    EXPECT_EQ(UTLocale::find_language("PORTUGUE"), &UTLocale::_language_info[6]);
    EXPECT_EQ(UTLocale::find_language("tw"), &UTLocale::_language_info[12]);
    EXPECT_EQ(UTLocale::language_at(26), nullptr);
    // The second argument picks the form, here 4 for the short code and 1 for the long name. A
    // null row gives the text "unknown", not a null pointer.
    EXPECT_STREQ(UTLocale::language_name(UTLocale::language_at(1), 4), "fr");
    EXPECT_STREQ(UTLocale::language_name(UTLocale::language_at(1), 1), "french");
    EXPECT_STREQ(UTLocale::language_name(nullptr, 4), "unknown");
    EXPECT_EQ(UTLocale::is_utf16_order_name("utf-16_pe"), 1);
    EXPECT_EQ(UTLocale::is_utf16_order_name("UTF-16"), 0);
    EXPECT_EQ(ut_charset_name_is_unknown("Unspecified"), 1);
    EXPECT_EQ(ut_charset_name_is_unknown("utf8"), 0);
}

TEST(LocaleLookups, ByteOrderMarks) {
    // Starts at a length that none of these marks has, so a call that failed to set it would be
    // noticed.
    size_t length = 9;
    EXPECT_EQ(std::memcmp(UTLocale::byte_order_mark(row(53), &length), "\xEF\xBB\xBF", 3), 0);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(std::memcmp(UTLocale::byte_order_mark(row(55), &length), "\xFE\xFF", 2), 0);
    // A row without a mark gives null and also sets the length to 0, replacing the 2 left by the
    // call before.
    EXPECT_EQ(UTLocale::byte_order_mark(row(1), &length), nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(UTLocale::detect_byte_order_mark(nullptr, 5), 0);
    EXPECT_EQ(UTLocale::detect_byte_order_mark("\xFF\xFE", 2), 2);
    // Only two of the mark's three bytes are offered, so there is no match until the length
    // reaches 3.
    EXPECT_EQ(UTLocale::detect_byte_order_mark("\xEF\xBB\xBF", 2), 0);
    EXPECT_EQ(UTLocale::detect_byte_order_mark("\xEF\xBB\xBF", 3), 3);
}

TEST(LocaleLookups, KnownLocales) {
    EXPECT_STREQ(ut_canonical_locale_name("bg_BG.iso88595"), "bg_BY.ISO8859-5");
    EXPECT_STREQ(ut_canonical_locale_name("th_TH.tis620"), "th_TH.TIS620");
    EXPECT_STREQ(ut_canonical_locale_name("de_DE@euro"), "de_DE.ISO8859-15");
    EXPECT_STREQ(ut_canonical_locale_name("POSIX"), "C");
    EXPECT_STREQ(ut_canonical_locale_name("ja_JP.eucJP"), "ja_JP.eucJP");
    EXPECT_STREQ(ut_canonical_locale_name("JA"), "JA");  // byte for byte
    // The literal is split because a hex escape takes in every hex digit that follows; unsplit,
    // the "a" of "ais" would become part of the escape.
    EXPECT_STREQ(ut_canonical_locale_name("fran\xc3\xa7" "ais"), "fr_FR.ISO8859-1");
    EXPECT_EQ(ut_canonical_locale_name(nullptr), nullptr);
    EXPECT_EQ(ut_is_english_latin1_locale("en_GB.ISO8859-1"), 1);
    EXPECT_EQ(ut_is_english_latin1_locale("en"), 1);
    EXPECT_EQ(ut_is_english_latin1_locale("en_US.ISO8859-15"), 0);
    EXPECT_EQ(ut_is_english_latin1_locale(nullptr), 0);
}

// Constructs the locale inside the call, because construction is when the environment is read. The
// text holds the operating-system character set, the plain one and the language code, in that
// order.
std::string environment_summary() {
    UTLocale locale;
    return std::string(locale.os_charset->canonical->name) + " " +
           locale.plain_charset->canonical->name + " " + locale.language->code;
}

// ZQLANG decides the language even when its value is unknown: xx beside LANG=de_DE gives en, not
// de. ZQCHARSET changes only the first character set, and a bogus value turns that one into ISO
// 8859-1 while the plain one still follows LANG. LC_ALL goes before LANG.
TEST(LocaleEnvironment, LanguageAndCharset) {
    struct Case { EnvList env; const char* expected; };
    const Case cases[] = {
        {{}, "ISO_8859-1:1987 ISO_8859-1:1987 en"},
        {{{"ZQLANG", "fr"}}, "ISO_8859-1:1987 ISO_8859-1:1987 fr"},
        {{{"ZQLANG", "xx"}, {"LANG", "de_DE"}}, "ISO_8859-1:1987 ISO_8859-1:1987 en"},
        {{{"LANG", "de_DE"}}, "ISO_8859-1:1987 ISO_8859-1:1987 de"},
        {{{"LANG", "zh_TW.BIG5"}}, "Big5 Big5 tw"},
        {{{"LANG", "zh_CN.GB18030"}}, "GB18030 GB18030 zh"},
        {{{"LANG", "C"}}, "ISO_8859-1:1987 ISO_8859-1:1987 en"},
        {{{"LANG", "ja_JP"}},
         "Extended_UNIX_Code_Packed_Format_for_Japanese Extended_UNIX_Code_Packed_Format_for_Japanese ja"},
        {{{"LANG", "de_DE@euro"}}, "ISO-8859-15 ISO-8859-15 de"},
        {{{"LANG", "en_US.UTF-8"}, {"ZQCHARSET", "cp1252"}}, "windows-1252 UTF-8 en"},
        {{{"LANG", "en_US.UTF-8"}, {"ZQCHARSET", "bogus"}}, "ISO_8859-1:1987 UTF-8 en"},
        {{{"LANG", "fr_FR.UTF-8"}, {"LC_ALL", "ko"}}, "EUC-KR EUC-KR ko"},
        {{{"LANG", "sv_SE.UTF-8@euro"}}, "ISO_8859-1:1987 ISO_8859-1:1987 sv"},
    };
    for (const Case& c : cases) EXPECT_EQ(run_in_env(c.env, environment_summary), c.expected);
}

// A locale keeps what it read until init is called again. Both codes taken before that call are
// fr, although ZQLANG already says de for the second; afterwards de and UTF-8 appear, which makes
// frfrdeUTF-8.
TEST(LocaleEnvironment, InitRereadsTheEnvironment) {
    std::string text = run_in_env({{"ZQLANG", "fr"}}, [] {
        UTLocale locale;
        std::string before = locale.language->code;
        setenv("ZQLANG", "de", 1);
        setenv("ZQCHARSET", "utf8", 1);
        std::string unchanged = locale.language->code;
        locale.init();
        return before + unchanged + locale.language->code + locale.os_charset->canonical->name;
    });
    EXPECT_EQ(text, "frfrdeUTF-8");
}

#if UT_THREADED
TEST(LocaleThreaded, TakesAPooledMutexAndLocksAroundInit) {
    UTLocale locale;
    // An assertion that ends the test, as the steps below rely on the mutex.
    ASSERT_NE(locale.mutex, nullptr);
    { UTLocaleLock lock(locale); }
    locale.init();
    EXPECT_NE(locale.os_charset, nullptr);
}
#endif

TEST(LocaleCollations, Lookups) {
    const UTCollationInfo* found = UTLocale::find_collation(row(40), UTLocale::find_language("chinese"));
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->label, "936ZHO");
    EXPECT_EQ(UTLocale::find_collation(nullptr, nullptr), nullptr);
    EXPECT_STREQ(UTLocale::bineng_collation()->label, "ISO_BINENG");
    EXPECT_STREQ(UTLocale::find_collation_by_label("utf8bin")->label, "UTF8BIN");
    EXPECT_EQ(UTLocale::find_collation_by_label(nullptr), nullptr);
    // The default is worked out from the variables at the time of the call, so the lookup itself
    // must run inside run_in_env.
    auto label = [] { return std::string(UTLocale::default_collation()->label); };
    EXPECT_EQ(run_in_env({}, label), "ISO1LATIN1");
    EXPECT_EQ(run_in_env({{"LANG", "ko_KR.eucKR"}}, label), "EUC_KOREA");
    EXPECT_EQ(run_in_env({{"ZQCHARSET", "IBM437"}, {"ZQLANG", "ja"}}, label), "437LATIN1");
    EXPECT_EQ(run_in_env({{"ZQCHARSET", "macintosh"}}, label), "ISO1LATIN1");
}

TEST(LocaleCollations, LabelsWithOptions) {
    // Holds 32 characters and the terminator, which the overlong label below fills completely.
    char label[33];
    const char* options = nullptr;
    // The label ends at the opening bracket, round or curly, and the options text starts with that
    // bracket. Without a bracket options becomes null, even if an earlier call had set it.
    EXPECT_EQ(UTLocale::split_collation_spec("1252LATIN1(Case=Respect)", label, sizeof label, &options), 1);
    EXPECT_STREQ(label, "1252LATIN1");
    EXPECT_STREQ(options, "(Case=Respect)");
    EXPECT_EQ(UTLocale::split_collation_spec("UCA{Locale=de}", label, sizeof label, &options), 1);
    EXPECT_STREQ(label, "UCA");
    EXPECT_STREQ(options, "{Locale=de}");
    EXPECT_EQ(UTLocale::split_collation_spec("UTF8BIN", label, sizeof label, &options), 1);
    EXPECT_EQ(options, nullptr);
    std::string long_label(40, 'X');
    // A label that does not fit answers 0 but still leaves its first 32 characters, terminated.
    EXPECT_EQ(UTLocale::split_collation_spec(long_label.c_str(), label, sizeof label, &options), 0);
    EXPECT_EQ(std::strlen(label), 32u);

    auto pair_text = [] {
        int pair[2] = {0, 0};
        const UTCollationInfo* found = UTLocale::parse_collation_label("UCA{x}", pair);
        return std::string(found ? found->label : "-") + " " + std::to_string(pair[0]) + " " +
               std::to_string(pair[1]);
    };
    // The pair follows LANG, not ZQLANG: ZQLANG=de beside LANG=ja_JP.SJIS still gives 65 121,
    // while LANG=de_DE leaves it at 0 0.
    EXPECT_EQ(run_in_env({{"LANG", "ja_JP"}}, pair_text), "UCA 65 121");
    EXPECT_EQ(run_in_env({{"LANG", "de_DE"}}, pair_text), "UCA 0 0");
    EXPECT_EQ(run_in_env({{"ZQLANG", "de"}, {"LANG", "ja_JP.SJIS"}}, pair_text), "UCA 65 121");
    int pair[2] = {0, 0};
    EXPECT_EQ(UTLocale::parse_collation_label(long_label.c_str(), pair), nullptr);
}

// Fills the whole record with Z first, so text fields not set afterwards have no terminating zero.
// Code that looked for one would run past the field, which the exact lengths expected of the
// copies would reveal.
UTCollationDefinition unterminated_definition(const char* label) {
    UTCollationDefinition d;
    std::memset(&d, 'Z', sizeof d);
    std::memset(d.label, 0, sizeof d.label);
    std::strcpy(d.label, label);
    std::memset(d.charset_name, 0, sizeof d.charset_name);
    std::strcpy(d.charset_name, "cp1252");
    d.nocase_order[0] = '\0';
    d.type = 'L';
    // Each entry holds its index modulo 256, so a shifted or partial copy does not compare equal.
    for (size_t i = 0; i < sizeof d.table; ++i) d.table[i] = static_cast<uint8_t>(i);
    return d;
}

TEST(LocaleCollations, CustomRecords) {
    UTCollationDefinition d = unterminated_definition("1252latin1");
    UTCustomCollationInfo with_row{};
    // The label matches a table row despite its lower case. The record keeps its own spelling, and
    // what the definition leaves empty comes from the row.
    with_row.init_custom(&d);
    EXPECT_EQ(with_row.custom, 1);
    EXPECT_STREQ(with_row.label, "1252latin1");
    EXPECT_EQ(with_row.charset, row(46));
    EXPECT_EQ(std::string(with_row.case_order), std::string(51, 'Z'));  // cut at the field
    EXPECT_STREQ(with_row.nocase_order, "nocase_iso_1");                 // empty: the row's
    EXPECT_EQ(with_row.description, nullptr);
    EXPECT_EQ(with_row.default_mask, 0x8001c7u);
    EXPECT_EQ(with_row.message_id, 13669u);
    ASSERT_NE(with_row.custom_table(), nullptr);
    // The record must hold its own copy of the table: another address, the same bytes.
    EXPECT_NE(with_row.custom_table(), d.table);
    EXPECT_EQ(std::memcmp(with_row.custom_table(), d.table, sizeof d.table), 0);
    with_row.fini();

    UTCollationDefinition lone = unterminated_definition("MINE");
    // A field full of Q has no terminator and names no known character set, so the charset stays
    // null.
    std::memset(lone.charset_name, 'Q', sizeof lone.charset_name);
    UTCustomCollationInfo without_row{};
    without_row.init_custom(&lone);
    EXPECT_EQ(without_row.charset, nullptr);
    // With no matching row the definition's own description is used, cut at 129 characters, and
    // the empty nocase order has nothing to be filled from.
    EXPECT_EQ(std::string(without_row.description), std::string(129, 'Z'));
    EXPECT_STREQ(without_row.nocase_order, "");
    EXPECT_EQ(without_row.default_mask, 0u);
    EXPECT_EQ(without_row.flag, 0);
    without_row.fini();
}

TEST(LocaleCollationsDeathTest, CustomTableOfATableRow) {
    // This style runs the test program afresh for the child process instead of continuing from a
    // plain fork, which is more reliable when other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(UTLocale::_collation_info[5].custom_table(),
                 "Illegal function call for non-custom collation");
}

TEST(LocaleCollations, ListOrder) {
    std::vector<const UTCollationInfo*> rows;
    for (const char* l : {"UTF8", "ISO_1", "1250POL", "874THAIBIN", "1250LATIN2", "C", "850DAN"})
        rows.push_back(UTLocale::find_collation_by_label(l));
    // std::sort needs a strict ordering, so only a negative result counts as less and equal rows
    // compare false both ways.
    std::sort(rows.begin(), rows.end(), [](const UTCollationInfo* a, const UTCollationInfo* b) {
        return ut_collation_list_compare(a, b) < 0;
    });
    std::string order;
    for (const UTCollationInfo* r : rows) order += std::string(r->label) + " ";
    // The order is not that of the labels alone: 874THAIBIN precedes 1250LATIN2, and ISO_1
    // precedes 850DAN.
    EXPECT_EQ(order, "874THAIBIN 1250LATIN2 1250POL ISO_1 850DAN C UTF8 ");
}

TEST(LocaleLookups, AppendLanguageNames) {
    char buffer[64] = "langs: ";
    EXPECT_EQ(UTLocale::append_language_names(buffer, sizeof buffer, ", ", 0x7), 1);
    EXPECT_STREQ(buffer, "langs: german, french, us_english");
    // Twelve bytes hold 11 characters: "german/" takes 7 and leaves 4 for "fren". The result 0
    // reports the cut, and the text stays terminated.
    char small[12] = "";
    EXPECT_EQ(UTLocale::append_language_names(small, sizeof small, "/", 0x7), 0);
    EXPECT_STREQ(small, "german/fren");
}

}  // namespace
