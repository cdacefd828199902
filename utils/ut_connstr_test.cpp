/*
 * Checks the connection-string parser, the list parser, the encryption levels and the zeroing of
 * freed text, mostly with tables of inputs and expected results. Keyword cases go through parse,
 * which fills a fresh table by way of parse_into and copies the outcome into a Parsed, so the
 * table can be released before anything is compared. Tests that need one table across calls use
 * parse_into directly. The zeroing test shares a global hook and two global results with
 * check_zeroed, so it resets them first and removes the hook afterwards.
 */
#include "utils/ut_connstr.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "utils/etc/ut_memory.h"
#include "utils/locale/ls_char_functions.h"
#include "utils/locale/ut_test_env.h"
#include "utils/ut_cs_options.h"
#include "utils/ut_secret.h"

namespace {

const char* const server_aliases[] = {"Server", "ENG", "EngineName", nullptr};

// Slot numbers follow the row order of options, since slot i holds row i's value; a row added
// there needs its name at the same place here. SLOTS counts the rows without the terminating one
// and sizes the tables.
enum { UID, PWD, SERVER, START, LINKS, DBG, HOSTS, SLOTS };

// A small client-style table.
const a_cs_option options[] = {
    {"UserID", "UID", nullptr, nullptr, 0},
    {"Password", "PWD", nullptr, nullptr, 0},
    {"ServerName", nullptr, server_aliases, nullptr, 0},
    {"StartLine", "START", nullptr, nullptr, 1},
    {"CommLinks", "LINKS", nullptr, nullptr, 1},
    {"Debug", "DBG", nullptr, cs_check_boolean, 0},
    {"Hosts", nullptr, nullptr, nullptr, 0},
    {nullptr, nullptr, nullptr, nullptr, 0},
};

enum Mode { PLAIN = 0, QUORLINK = 1, KEEP = 2, IGNORE = 4 };

struct Parsed {
    int rc;
    std::map<int, std::string> values;
    std::string error;
    std::vector<int> indexes;
};

// Neither initialises nor releases the table, so a test can parse twice into the same one and see
// what the second text changes.
Parsed parse_into(a_cs_value_table& table, const char* text, int mode) {
    int indexes[SLOTS + 1];
    Parsed p{};
    p.rc = cs_parse_keywords(text, &table, options, mode & QUORLINK, (mode & KEEP) != 0, (mode & IGNORE) != 0,
                             indexes);
    // Unset slots are left out, so comparing the whole map also shows that no unexpected slot was
    // filled.
    for (int k = 0; k < SLOTS; ++k)
        if (table.values[k] != nullptr) p.values[k] = table.values[k];
    p.error = table.error_text();
    for (int* i = indexes; *i != -1; ++i) p.indexes.push_back(*i);
    return p;
}

Parsed parse(const char* text, int mode = PLAIN) {
    a_cs_value_table table;
    EXPECT_EQ(table.init(SLOTS), 1);
    Parsed p = parse_into(table, text, mode);
    // The struct has no destructor, so the values would leak without this call; p already holds
    // copies.
    table.release();
    return p;
}

// Pairs read before an error stay stored: UID=a;PWD='x'y;ENG=e stops at PWD with 7, keeps UID and
// does not reach ENG. The error text is the value itself when a checker rejects it, as with maybe.
// An empty value, as in UID=;PWD=x, leaves its slot unset. Under QUORLINK a blank inside the
// brackets after -x gives 6, while after -y the ';' ends the value, so PWD=b) becomes a pair of
// its own.
TEST(ConnectionString, KeywordCases) {
    struct Case {
        const char* text;
        int mode;
        int rc;
        std::map<int, std::string> values;
        const char* error;
    } cases[] = {
        {"UID=dba;PWD='a;b';ENG=x", PLAIN, 0, {{UID, "dba"}, {PWD, "a;b"}, {SERVER, "x"}}, ""},
        {" ;; uid = dba ; Password=\"it\"\"s\" ; ", PLAIN, 0, {{UID, "dba"}, {PWD, "it\"s"}}, ""},
        {"PWD='it''s'", PLAIN, 0, {{PWD, "it's"}}, ""},
        {"PWD=' spaced ' ;UID=u", PLAIN, 0, {{PWD, " spaced "}, {UID, "u"}}, ""},
        {"UID=a;PWD='x'y;ENG=e", PLAIN, 7, {{UID, "a"}}, "PWD"},
        {"UID=a;PWD='x", PLAIN, 3, {{UID, "a"}}, "PWD"},
        {"UID=a;UID", PLAIN, 2, {{UID, "a"}}, "UID"},
        {"UID=a; ENG", PLAIN, 2, {{UID, "a"}}, "ENG"},
        {"UID=a;FOO=b;PWD=c", PLAIN, 5, {{UID, "a"}}, "FOO"},
        {"UID=a;FOO=b;PWD=c", IGNORE, 0, {{UID, "a"}, {PWD, "c"}}, ""},
        // The dropped value is read with the brackets rule of LINKS.
        {"LINKS=x;FOO=c(d;e);UID=u", IGNORE, 0, {{LINKS, "x"}, {UID, "u"}}, ""},
        // Without it the rest of the dropped value swallows PWD.
        {"UID=x;FOO=c(d;e);PWD=p", IGNORE, 0, {{UID, "x"}}, ""},
        {"CommLinks=tcpip(host=a;port=2638),shmem;UID=u", PLAIN, 0,
         {{LINKS, "tcpip(host=a;port=2638),shmem"}, {UID, "u"}}, ""},
        {"LINKS={a;(b;c)};UID=u", PLAIN, 0, {{LINKS, "{a;(b;c)}"}, {UID, "u"}}, ""},
        {"LINKS=tcpip(a;b", PLAIN, 6, {}, "LINKS"},
        {"START=dbsrv -x tcpip(a;b) -XS https(c;{d}) -ec tls(x;y) db;UID=u", QUORLINK, 0,
         {{START, "dbsrv -x tcpip(a;b) -XS https(c;{d}) -ec tls(x;y) db"}, {UID, "u"}}, ""},
        {"START=dbsrv -x tcpip(a; b)", QUORLINK, 6, {}, "START"},
        {"START=dbsrv -x tcpip(a; b)", PLAIN, 0, {{START, "dbsrv -x tcpip(a; b)"}}, ""},
        {"START=dbsrv -x tcpip(a;b", QUORLINK, 6, {}, "START"},
        {"START=dbsrv -x t(a;b}", QUORLINK, 6, {}, "START"},
        {"START=dbsrv -y t(a;PWD=b)", QUORLINK, 0, {{START, "dbsrv -y t(a"}, {PWD, "b)"}}, ""},
        {"LINKS=tcpip(a; b)", QUORLINK, 0, {{LINKS, "tcpip(a; b)"}}, ""},
        {"DBG=ON", PLAIN, 0, {{DBG, "YES"}}, ""},
        {"DBG=off", PLAIN, 0, {{DBG, "NO"}}, ""},
        {"DBG=maybe", PLAIN, 7, {}, "maybe"},
        {"UID=;PWD=x", PLAIN, 0, {{PWD, "x"}}, ""},
        {"UID#a", PLAIN, 0, {{UID, "a"}}, ""},
        {"", PLAIN, 0, {}, ""},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.text, c.mode);
        EXPECT_EQ(p.rc, c.rc) << c.text;
        EXPECT_EQ(p.values, c.values) << c.text;
        EXPECT_EQ(p.error, c.error) << c.text;
    }
    EXPECT_EQ(parse(nullptr).rc, 0);
}

TEST(ConnectionString, UnknownWithoutStartLineRule) {
    // The start-line rule belongs to StartLine alone, never to a dropped value.
    Parsed p = parse("START=a;FOO=-x t(a; b);UID=u", QUORLINK | IGNORE);
    // The blank inside t(a; b) would give 6 if the start-line rule applied, as it does for START
    // in KeywordCases; 0 shows that only the bracket rule was used.
    EXPECT_EQ(p.rc, 0);
    EXPECT_EQ(p.values, (std::map<int, std::string>{{START, "a"}, {UID, "u"}}));
}

TEST(ConnectionString, ServerNameIsCutInQuorlinkMode) {
    // 300 exceeds the 250-byte limit, so one text shows both the cut and the full value. ENG is an
    // alias, so the cut goes by the table row and not by the word typed.
    std::string text = "ENG=" + std::string(300, 's');
    EXPECT_EQ(parse(text.c_str(), QUORLINK).values[SERVER].size(), 250u);
    EXPECT_EQ(parse(text.c_str()).values[SERVER].size(), 300u);
}

TEST(ConnectionString, KeepExistingAndTheIndexList) {
    a_cs_value_table table;
    ASSERT_EQ(table.init(SLOTS), 1);
    // Without KEEP the later UID replaces the earlier one, yet its slot is listed once, at the
    // place of its first store.
    Parsed first = parse_into(table, "UID=a;PWD=p;UID=b", PLAIN);
    EXPECT_EQ(first.values[UID], "b");
    EXPECT_EQ(first.indexes, (std::vector<int>{UID, PWD}));
    // With KEEP a filled slot wins, whether the earlier call filled it (UID stays b) or the same
    // text did (Hosts stays h). The index list names only what this call stored, so UID is missing
    // from it.
    Parsed second = parse_into(table, "UID=c;Hosts=h;Hosts=i", KEEP);
    EXPECT_EQ(second.values[UID], "b");
    EXPECT_EQ(second.values[HOSTS], "h");
    EXPECT_EQ(second.indexes, (std::vector<int>{HOSTS}));
    table.release();
    EXPECT_TRUE(table.values == nullptr);
    table.release();
}

TEST(ConnectionString, ErrorTextIsCut) {
    std::string keyword(300, 'k');
    std::string text = keyword + "=1";
    Parsed p = parse(text.c_str());
    EXPECT_EQ(p.rc, 5);
    // CS_ERROR_TEXT_SIZE is 256, which leaves 255 characters and the terminator.
    EXPECT_EQ(p.error, keyword.substr(0, 255));
}

TEST(ConnectionString, TokenizerDirectly) {
    char text[] = "  key  = 'v' ; next=(a;b) rest";
    char* cursor = text;
    char* keyword = nullptr;
    char* value = nullptr;
    ASSERT_EQ(cs_get_keyword(&cursor, &keyword), 0);
    EXPECT_STREQ(keyword, "key");
    ASSERT_EQ(cs_get_value(&cursor, &value, 0, 0), 0);
    EXPECT_STREQ(value, "v");
    ASSERT_EQ(cs_get_keyword(&cursor, &keyword), 0);
    EXPECT_STREQ(keyword, "next");
    // With brackets set to 1 the ';' between a and b does not end the value, and the text after
    // the closing bracket still belongs to it.
    ASSERT_EQ(cs_get_value(&cursor, &value, 1, 0), 0);
    EXPECT_STREQ(value, "(a;b) rest");
    ASSERT_EQ(cs_get_keyword(&cursor, &keyword), 0);
    EXPECT_EQ(keyword, nullptr);

    char open[] = "(a;b";
    cursor = open;
    EXPECT_EQ(cs_get_value(&cursor, &value, 1, 0), 6);
}

TEST(ConnectionString, ErrorMessageNumbers) {
    // Indexed by error code. Codes 4, 7 and 11 share message 7946, and 12 lies beyond the last
    // code to show that unknown ones give 0.
    const int expected[] = {0, 7941, 7942, 7943, 7946, 7944, 7945, 7946, 9371, 9372, 8340, 7946, 0};
    for (int code = 0; code <= 12; ++code) EXPECT_EQ(cs_error_message_number(code), expected[code]) << code;
}

TEST(ConnectionString, TlsOptions) {
    a_cs_value_table table;
    // The table goes in without init; the call sets it up, as the count check shows. The last
    // argument 1 lets the unknown word other pass, where 0 below gives 5.
    EXPECT_EQ(cs_parse_tls_options("company=c;identity_password='p;w';other=1;fips=1", &table, 1), 0);
    EXPECT_EQ(int{table.count}, TLS_OPT_COUNT);  // packed: compare a copy
    EXPECT_STREQ(table.values[TLS_OPT_CERTIFICATE_COMPANY], "c");
    EXPECT_STREQ(table.values[TLS_OPT_IDENTITY_PASSWORD], "p;w");
    EXPECT_STREQ(table.values[TLS_OPT_FIPS], "YES");
    table.release();
    EXPECT_EQ(cs_parse_tls_options("other=1", &table, 0), 5);
    table.release();
}

// Parses text as a list: the code, then the normalised text.
std::string normalized(const char* text) {
    char* out = nullptr;
    int rc = cs_normalize_list(text, &out);
    std::string result = std::to_string(rc) + ":" + (out != nullptr ? out : "(null)");
    ut_free(out);
    return result;
}

// Only the outermost brackets of an element turn into braces: c(d(e){f}) becomes c{d(e){f}}. Empty
// brackets stay, so a() gives a{} and differs from a plain a.
TEST(ConnectionList, ParseAndFormat) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"tls(tls_type=rsa;fips=YES)", "0:tls{tls_type=rsa;fips=YES}"},
        {" a , b{x} , c(d(e){f}) ", "0:a,b{x},c{d(e){f}}"},
        {"a()", "0:a{}"},
        {"tls(a)b", "4:(null)"},
        {"tls(a) (b)", "4:(null)"},
        {"a)", "6:(null)"},
        {"a}", "6:(null)"},
        {"a(b", "6:(null)"},
        {"a(b},c)", "6:(null)"},
        {"a(b(c)", "0:a{b(c)}"},  // the text ends first: args run to its end
        {"", "0:(null)"},
        {"  ", "0:(null)"},
        // Elements without name and args write as nothing.
        {",", "0:(null)"},
        {",a,,b,,", "0:a,b"},
        {"{x},", "0:{x}"},
    };
    for (const Case& c : cases) EXPECT_EQ(normalized(c.text), c.expected) << c.text;
    EXPECT_EQ(normalized(nullptr), "0:(null)");
}

TEST(ConnectionList, ElementsAndSeparators) {
    a_cs_list_element_list list;
    EXPECT_EQ(cs_parse_list("x(1),y", &list, nullptr), 0);
    EXPECT_EQ(cs_parse_list("z", &list, nullptr), 0);
    std::vector<std::string> seen;
    a_cs_list_element_iter iter(&list);
    while (a_cs_list_element* e = iter.next()) seen.push_back(std::string(e->name) + "|" + (e->args ? e->args : "-"));
    EXPECT_EQ(seen, (std::vector<std::string>{"x|1", "y|-", "z|-"}));
    list.clear();
    EXPECT_TRUE(list.is_empty());
    EXPECT_EQ(list.format(), nullptr);
    // The first character given separates elements and the others are the brackets, so the ',' in
    // (c,d) is plain text here. format still joins with ',' and writes braces, whatever the
    // separators were.
    EXPECT_EQ(cs_parse_list("a;b(c,d)", &list, ";()"), 0);
    char* text = list.format();
    EXPECT_STREQ(text, "a,b{c,d}");
    ut_free(text);
}

TEST(ConnectionList, FunctionForm) {
    struct Case {
        const char* text;
        int rc;
        const char* name;
        const char* rest;
    } cases[] = {
        {"tls(a=b;c=d)", 0, "tls", "a=b;c=d"},
        {" tls { a=b } ", 0, "tls", " a=b "},
        {"tls", 0, "tls", ""},
        {" tls  ", 0, "tls", ""},
        {"a=b;c=d", 0, nullptr, "a=b;c=d"},
        {"  a =b", 0, nullptr, "a =b"},
        {"tls(a=b", 6, nullptr, nullptr},
        {"tls(a=b}", 6, nullptr, nullptr},
        {"tls x", 11, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // A writable copy for each case, which must outlive the checks because cursor points into
        // it.
        std::string buffer = c.text;
        char* cursor = &buffer[0];
        char* name = nullptr;
        EXPECT_EQ(cs_get_function_form(&cursor, &name), c.rc) << c.text;
        if (c.rc != 0) continue;
        EXPECT_STREQ(name, c.name) << c.text;
        EXPECT_STREQ(cursor, c.rest) << c.text;
    }
}

// Runs body with the character table rebuilt for Shift-JIS.
std::string under_shift_jis(const std::function<std::string()>& body) {
    return run_in_env({{"ZQCHARSET", "Shift-JIS"}}, [&body] {
        ls_reset_char_functions(&LSCharFunctions);
        LSInitCharFunctions(&LSCharFunctions);
        return body();
    });
}

// In Shift-JIS 83 7D and 83 7B are single two-byte characters whose second bytes equal '}' and
// '{'. The character after each hex escape must not be a hex digit, or it would become part of the
// escape.
TEST(ConnectionList, ShiftJisTrailBytesAreNoBrackets) {
    // run_in_env hands back a string, so the body packs its results into one text and the checks
    // run outside it.
    std::string text = under_shift_jis([] {
        std::string out = normalized("a(x\x83\x7Dy),b") + "|" + normalized("n\x83\x7B,m");
        Parsed p = parse("LINKS=ab\x83\x7B;UID=u");
        return out + "|" + std::to_string(p.rc) + p.values[LINKS] + "," + p.values[UID];
    });
    EXPECT_EQ(text, "0:a{x\x83\x7Dy},b|0:n\x83\x7B,m|0ab\x83\x7B,u");
    // Byte by byte the same texts have stray brackets.
    EXPECT_EQ(normalized("a(x\x83\x7Dy),b"), "6:(null)");
    EXPECT_EQ(parse("LINKS=ab\x83\x7B;UID=u").rc, 6);
}

// A tls value without tls_type means RSA, and fips=yes raises that to level 4. A bad option leaves
// level and is_set at 0 but is_tls at 1, and the name then reads Unknown; a bad word such as aes
// sets is_set, and the name reads none.
TEST(EncryptLevel, ParseValue) {
    struct Case {
        const char* text;
        bool result;
        int level, is_set, is_tls, fips;
        const char* name;
        const char* unknown;
    } cases[] = {
        {"tls(tls_type=ecc;fips=yes)", true, 2, 1, 1, 0, "ecc_tls", nullptr},
        {"tls", true, 3, 1, 1, 0, "rsa_tls", nullptr},
        {"TLS{tls_type=RSA}", true, 3, 1, 1, 0, "rsa_tls", nullptr},
        {"tls(fips=yes)", true, 4, 1, 1, 1, "rsa_tls_fips", nullptr},
        {"tls(tls_type=dsa)", false, 0, 0, 1, 0, "Unknown", "dsa"},
        {"tls(fips=maybe)", false, 0, 0, 1, 0, "Unknown", nullptr},
        {"aes", false, 0, 1, 0, 0, "none", "aes"},
        {"None", true, 0, 1, 0, 0, "none", nullptr},
        {"simple", true, 1, 1, 0, 0, "simple", nullptr},
    };
    for (const Case& c : cases) {
        c_encrypt_level level(c_encrypt_level::NONE);
        // Cleared by hand, so a 1 afterwards can only come from parse_value.
        level.is_set = 0;
        EXPECT_EQ(level.parse_value(c.text), c.result) << c.text;
        EXPECT_EQ(level.level, c.level) << c.text;
        EXPECT_EQ(level.is_set, c.is_set) << c.text;
        EXPECT_EQ(level.is_tls, c.is_tls) << c.text;
        EXPECT_EQ(level.fips, c.fips) << c.text;
        EXPECT_STREQ(level.get_name(), c.name) << c.text;
        EXPECT_STREQ(level.unknown_text, c.unknown) << c.text;
    }
}

TEST(EncryptLevel, TextsCopiesAndEmptyValues) {
    c_encrypt_level level("tls", "tls_type=ecc;identity_password=pw");
    EXPECT_EQ(level.level, c_encrypt_level::ECC_TLS);
    EXPECT_STREQ(level.type_text, "tls");
    EXPECT_STREQ(level.option_text, "tls_type=ecc;identity_password=pw");

    c_encrypt_level unknown("aes", nullptr);
    EXPECT_STREQ(unknown.unknown_text, "aes");
    c_encrypt_level copy(unknown);
    EXPECT_EQ(copy.is_set, 1);
    EXPECT_STREQ(copy.type_text, "aes");
    // The unknown text is what a copy leaves behind; the level word and is_set come across.
    EXPECT_EQ(copy.unknown_text, nullptr);

    c_encrypt_level assigned(c_encrypt_level::SIMPLE, "old");
    assigned.assign(level);
    EXPECT_EQ(assigned.level, c_encrypt_level::ECC_TLS);
    EXPECT_EQ(assigned.is_tls, 1);
    EXPECT_STREQ(assigned.option_text, level.option_text);

    c_encrypt_level unchanged(c_encrypt_level::SIMPLE);
    EXPECT_TRUE(unchanged.parse_value(nullptr));
    EXPECT_FALSE(unchanged.parse_value("  "));
    EXPECT_FALSE(unchanged.parse_value("tls(a"));
    EXPECT_EQ(unchanged.level, c_encrypt_level::SIMPLE);
    EXPECT_EQ(unchanged.type_text, nullptr);
    unchanged.set_options(nullptr);
    EXPECT_EQ(unchanged.option_text, nullptr);
}

// Records whether every block freed through the secret helper was zero.
int freed_blocks = 0;
bool all_zero = true;
// Runs as the free hook while the block is still readable. One non-zero byte turns all_zero false,
// and it stays false through later blocks because each step keeps the old value in the condition.
void check_zeroed(const void* block, size_t size) {
    ++freed_blocks;
    const unsigned char* bytes = static_cast<const unsigned char*>(block);
    for (size_t k = 0; k < size; ++k) all_zero = all_zero && bytes[k] == 0;
}

TEST(Secrets, ZeroedBeforeFree) {
    freed_blocks = 0;
    all_zero = true;
    ut_secret_free_hook = check_zeroed;
    // FOO is unknown, so the parse stops with 5; the values stored before it still have to be
    // zeroed by release.
    parse("UID=dba;PWD='secret';FOO=x");
    {
        // Declared in an inner block so that the destructors run while the hook is still set.
        a_cs_list_element_list list;
        cs_parse_list("tls(identity_password=secret)", &list, nullptr);
        c_encrypt_level level("tls", "identity_password=secret");
        c_encrypt_level copy(level);
    }
    ut_secret_free_hook = nullptr;
    // Without a minimum the check below would also pass if the hook had not been called, since
    // all_zero starts true.
    EXPECT_GE(freed_blocks, 10);
    EXPECT_TRUE(all_zero);
}

}  // namespace
