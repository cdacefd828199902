/*
 * Checks how connection strings are parsed, normalised, merged with outside sources, formatted
 * back and turned into error messages. Most cases parse a text into an a_connect_parms or a bare
 * a_cs_value_table, then compare the stored slots, the return code and the table's error text. The
 * resolve cases write an odbc.ini into a test directory and steer the lookup through environment
 * variables, which EnvVar puts back. Bare tables are released by hand, and the open ini file is
 * process-wide state that has to be closed between tests.
 */
#include "utils/ut_connect_parms.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "utils/etc/ut_memory.h"
#include "utils/locale/ut_locale.h"
#include "utils/locale/ut_message_catalog.h"
#include "utils/ut_odbc_ini.h"
#include "utils/ut_secret.h"
#include "utils/ut_test_dir.h"

namespace {

std::string text_of(const char* text) { return text != nullptr ? text : "<unset>"; }

// The formatter hands over an allocated text that holds passwords in the clear when mask is 0, so
// it is copied out and then given back through the secret-freeing call. A null result shows as
// "<unset>".
std::string formatted(const a_connect_parms& p, int mask) {
    char* text = cs_format_client_options(p.get_value_table(), mask);
    std::string out = text_of(text);
    ut_free_secret_text(text);
    return out;
}

// Restores one environment variable when it goes.
class EnvVar {
public:
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may no longer be valid once the environment changes. A null value removes the variable for
    // the lifetime of the object.
    EnvVar(const char* name, const char* value) : m_name(name) {
        const char* old = getenv(name);
        m_had = old != nullptr;
        if (m_had) m_old = old;
        if (value != nullptr) setenv(name, value, 1);
        else unsetenv(name);
    }
    // m_had tells a variable that was unset from one that was empty, so the first is removed again
    // instead of coming back as "". Two objects for the same variable nest correctly, since locals
    // are destroyed in reverse order.
    ~EnvVar() {
        if (m_had) setenv(m_name.c_str(), m_old.c_str(), 1);
        else unsetenv(m_name.c_str());
    }

private:
    std::string m_name, m_old;
    bool m_had = false;
};

TEST(ConnectParms, DefaultsAndParseTable) {
    a_connect_parms fresh;
    EXPECT_EQ(text_of(fresh.get_string(CP_AUTO_STOP)), "TRUE");
    EXPECT_EQ(fresh.get_bool(CP_AUTO_STOP), 1);
    EXPECT_EQ(text_of(fresh.get_string(CP_UNCONDITIONAL)), "FALSE");
    EXPECT_EQ(text_of(fresh.get_string(CP_COMM_BUFFER_SIZE)), "0");
    EXPECT_EQ(text_of(fresh.get_string(CP_LIVENESS_TIMEOUT)), "-1");
    EXPECT_EQ(fresh.get_int(CP_PREFETCH_BUFFER), 524288);
    EXPECT_FALSE(fresh.is_set(CP_USER_ID));

    // Each row gives a text, the expected return code and one slot to look at afterwards. Failing
    // rows check the slot too: "UID=a;Bogus=1" returns 5 yet leaves UID stored, and "LTO=1k"
    // returns 7 with the raw text kept, whereas "LTO=ten" stores nothing.
    struct Case {
        const char* text;
        int code;
        int slot;
        const char* value;
        int shadow;  // integer or boolean shadow, -99 = not checked
    } cases[] = {
        {"dba,sql,/data/demo.db", 0, CP_SERVER_NAME, "demo", -99},
        {"dba,sql,/data/demo.db", 0, CP_DATABASE_FILE, "/data/demo.db", -99},
        {"dba,,x@h:c:\\dir\\srv.db,conn", 0, CP_SERVER_NAME, "srv", -99},
        {"dba,,x@h:c:\\dir\\srv.db,conn", 0, CP_CONNECTION_NAME, "conn", -99},
        {"dba,,x@h:c:\\dir\\srv.db,conn", 0, CP_PASSWORD, "<unset>", -99},
        {"LTO=10", 0, CP_LIVENESS_TIMEOUT, "30", 30},
        {"LTO=0", 0, CP_LIVENESS_TIMEOUT, "0", 0},
        {"LTO=99999", 0, CP_LIVENESS_TIMEOUT, "32767", 32767},
        {"CBSIZE=1k", 0, CP_COMM_BUFFER_SIZE, "1024", 1024},
        {"CBSIZE=100000", 0, CP_COMM_BUFFER_SIZE, "16000", 16000},
        {"CBSIZE=0x400", 0, CP_COMM_BUFFER_SIZE, "1024", 1024},
        {"PBUF=1m", 0, CP_PREFETCH_BUFFER, "1m", 1048576},
        {"AppConnTimeout=99999999999", 0, CP_APP_CONN_TIMEOUT, "2147483647", 2147483647},
        {"AutoStop=off", 0, CP_AUTO_STOP, "NO", 0},
        {"UID=a", 0, CP_AUTO_STOP, "<unset>", 0},
        {"ENG=srv;Data Source=ds", 0, CP_SERVER_NAME, "srv", -99},
        {"ENG=srv;Data Source=ds", 0, CP_DATA_SOURCE_NAME, "ds", -99},
        {"LCLOSE=auto", 0, CP_LAZY_CLOSE, "AUTO", -99},
        {"AutoStop=maybe", 7, CP_AUTO_STOP, "<unset>", -99},
        {"LTO=1k", 7, CP_LIVENESS_TIMEOUT, "1k", -99},
        {"LTO=ten", 7, CP_LIVENESS_TIMEOUT, "<unset>", -99},
        {"UID=a;Bogus=1", 5, CP_USER_ID, "a", -99},
        {"a,b,c,d,e", 7, CP_USER_ID, "a", -99},
    };
    // A new object for each row keeps a value of one row from satisfying the next.
    for (const Case& c : cases) {
        a_connect_parms p;
        EXPECT_EQ(p.parse(c.text, 0), c.code) << c.text;
        EXPECT_EQ(text_of(p.get_string(c.slot)), c.value) << c.text;
        if (c.shadow != -99) {
            // The shadow to read follows from the slot's checker in the option table, so a row
            // need not say whether its slot is boolean or integer.
            int shadow = MapQuorlinkOptionTable[c.slot].checker == cs_check_boolean ? p.get_bool(c.slot)
                                                                                      : p.get_int(c.slot);
            EXPECT_EQ(shadow, c.shadow) << c.text;
        }
    }
    // One object is parsed three times here to show that nothing carries over: the positional flag
    // set by "a,b,c,d,e" must be gone after the keyword text, and each failure must replace the
    // error text of the one before.
    a_connect_parms p;
    EXPECT_EQ(p.parse("a,b,c,d,e", 0), 7);
    EXPECT_STREQ(p.get_value_table()->error_text(), ",e");
    EXPECT_TRUE(p.is_positional());
    EXPECT_EQ(p.parse("UID=a;Bogus=1", 0), 5);
    EXPECT_STREQ(p.get_value_table()->error_text(), "Bogus");
    EXPECT_FALSE(p.is_positional());
    EXPECT_EQ(p.parse("LTO=1k", 0), 7);
    EXPECT_STREQ(p.get_value_table()->error_text(), "1k");
}

TEST(ConnectParms, SetAndQuery) {
    a_connect_parms p;
    ASSERT_EQ(p.parse("Debug=yes;LOG=off;CON=name", 0), 0);
    EXPECT_TRUE(p.is_on(CP_DEBUG));
    // A boolean word counts even in a slot that is not boolean, so "off" as the log file means not
    // on, while other text such as "name" means on.
    EXPECT_FALSE(p.is_on(CP_LOG_FILE));
    EXPECT_TRUE(p.is_on(CP_CONNECTION_NAME));
    EXPECT_FALSE(p.is_on(CP_USER_ID));
    EXPECT_EQ(p.get_non_boolean_string(CP_DEBUG), nullptr);
    EXPECT_STREQ(p.get_non_boolean_string(CP_CONNECTION_NAME), "name");
    p.set_string(CP_DEBUG, nullptr);
    EXPECT_STREQ(p.get_string(CP_DEBUG), "FALSE");
    EXPECT_FALSE(p.is_on(CP_DEBUG));
    p.set_string(CP_COMM_BUFFER_SIZE, nullptr);
    EXPECT_STREQ(p.get_string(CP_COMM_BUFFER_SIZE), "0");
    // Writing an integer to a slot of another kind is expected to leave it unset. EXPECT_STREQ
    // accepts two null pointers as equal, so the next line does check for null.
    p.set_int(CP_USER_ID, 5);  // not an integer slot
    EXPECT_STREQ(p.get_string(CP_USER_ID), nullptr);
    c_encrypt_level level;
    EXPECT_EQ(p.get_encryption(&level), 0);
    EXPECT_EQ(level.level, c_encrypt_level::NONE);
    ASSERT_EQ(p.parse("ENC=tls(tls_type=ecc)", 0), 0);
    EXPECT_EQ(p.get_encryption(&level), 1);
    EXPECT_EQ(level.level, c_encrypt_level::ECC_TLS);
}

TEST(ConnectParms, OutputMasksAndQuotes) {
    a_connect_parms p;
    ASSERT_EQ(p.parse("UID=dba;PWD=secret;LTO=10;CBSIZE=100000", 0), 0);
    // The output follows the slot order of the table and not the order of the input: LTO was given
    // before CBSIZE but is printed after it. The values are the normalised ones, 30 for 10 and
    // 16000 for 100000.
    EXPECT_EQ(formatted(p, 1), "UID=dba;PWD=********;CBSIZE=16000;LTO=30");
    EXPECT_EQ(std::string(p.get_text()), "UID=dba;PWD=secret;CBSIZE=16000;LTO=30");
    ASSERT_EQ(p.parse("ENP=e;DBKEY=k;NEWPWD=n;SecurityToken=t;CON='it''s a;b'", 0), 0);
    // The mask is eight asterisks whatever the length of the value, so the one-letter values here
    // look the same as a six-letter password. The connection name is quoted because it holds a
    // semicolon and an apostrophe.
    EXPECT_EQ(formatted(p, 1), "CON='it''s a;b';ENP=********;DBKEY=********;NEWPWD=********;SecurityToken=********");
    // The sync options go through the same kind of table but are joined with commas, and the
    // checker's "YES" is printed in place of the "on" that was given.
    a_cs_value_table sync;
    ASSERT_EQ(cs_parse_sync_options("MEM=1;V=on", &sync), 0);
    char* text = cs_format_sync_options(&sync);
    EXPECT_STREQ(text, "MEM=1,V=YES");
    ut_free(text);
    sync.release();
    EXPECT_EQ(FormatConnectString(nullptr, MapQuorlinkOptionTable, ";", 1), nullptr);
}

TEST(ConnectParms, FormattedValuesReadBack) {
    // Every byte the reader skips as a blank, and the quoting characters,
    // at the start, inside and at the end of a value.
    std::string specials[] = {" ", "\t", "\n", "\v", "\f", "\r", "'", "\"", ";", ",", "="};
    // Eleven specials at three positions give 33 values, for instance ";abc", "a;bc" and "abc;".
    std::vector<std::string> cases;
    for (const std::string& c : specials) {
        cases.push_back(c + "abc");
        cases.push_back("a" + c + "bc");
        cases.push_back("abc" + c);
    }
    for (const std::string& value : cases) {
        std::string quoted = "CON='";
        // An apostrophe inside the single-quoted text has to be doubled, or the reader would take
        // it for the closing quote.
        for (char c : value) quoted += c == '\'' ? "''" : std::string(1, c);
        a_connect_parms p;
        ASSERT_EQ(p.parse((quoted + "'").c_str(), 0), 0) << quoted;
        ASSERT_EQ(text_of(p.get_string(CP_CONNECTION_NAME)), value);
        std::string text = formatted(p, 0);
        // Reading back into a second object makes sure that the value comes from the formatted
        // text and not from the first parse.
        a_connect_parms back;
        ASSERT_EQ(back.parse(text.c_str(), 0), 0) << text;
        EXPECT_EQ(text_of(back.get_string(CP_CONNECTION_NAME)), value) << text;
    }
}

// The server name taken from a positional file keeps 250 bytes, like a
// ServerName given by keyword, so that the formatted text reads back alike.
TEST(ConnectParms, PositionalServerNameIsCutLikeTheKeyword) {
    a_connect_parms p;
    ASSERT_EQ(p.parse((",," + std::string(300, 'f') + ".db").c_str(), 0), 0);
    EXPECT_EQ(text_of(p.get_string(CP_SERVER_NAME)), std::string(250, 'f'));
    a_connect_parms back;
    ASSERT_EQ(back.parse(formatted(p, 0).c_str(), 0), 0);
    EXPECT_EQ(text_of(back.get_string(CP_SERVER_NAME)), std::string(250, 'f'));
}

TEST(ConnectParms, ReleaseZeroesValues) {
    static int zeroed_secret = 0;
    // The hook sees the block at the time it is freed, so it can tell whether the bytes were
    // already cleared. Size 7 picks out "secret" with its terminating zero; the working copy of
    // the whole text is longer and does not count. The lambda has no captures, which is why the
    // counter is static.
    ut_secret_free_hook = [](const void* block, size_t size) {
        const char* bytes = static_cast<const char*>(block);
        bool all_zero = true;
        for (size_t i = 0; i < size; ++i) all_zero = all_zero && bytes[i] == 0;
        if (all_zero && size == 7) ++zeroed_secret;
    };
    {
        a_connect_parms p;
        ASSERT_EQ(p.parse("PWD=secret", 0), 0);
        p.release();
    }
    // The hook is global, so it is taken out before the assertion and before later tests free
    // secrets of their own.
    ut_secret_free_hook = nullptr;
    EXPECT_GE(zeroed_secret, 1);
}

TEST(ConnectParms, OtherTables) {
    a_cs_value_table t;
    EXPECT_EQ(cs_parse_tcpip_options("IP=h;ServerPort=2638", &t, 0), 0);
    EXPECT_STREQ(t.values[4], "2638");
    t.release();
    EXPECT_EQ(cs_parse_app_info("EXE=x;Other=1", &t), 0);
    t.release();
    EXPECT_EQ(cs_parse_pool_options("TO=x", &t), 7);
    t.release();
    // The combined table puts further options behind the connection slots, so their indexes start
    // at CP_COUNT.
    EXPECT_EQ(cs_parse_combined("UID=u;KeysInSQLStatistics=yes", &t, 0, nullptr), 0);
    EXPECT_STREQ(t.values[CP_COUNT + 1], "YES");
    t.release();
    char name[8];
    // The size includes the terminating zero: with 4, the directory is dropped and three bytes of
    // the file name remain, "ver".
    cs_server_name_from_file("/a/very.long.name", name, 4);
    EXPECT_STREQ(name, "ver");
}

class ResolveTest : public ::testing::Test {
protected:
    // The ini file stays open between lookups of the same path, so it is closed here and in
    // TearDown to keep one test from reading the contents of another.
    void SetUp() override {
        ini = dir.write("odbc.ini",
                        "[ds]\nUID=fromdsn\nPassword=dsnpwd\nServer=dsnsrv\nDSN=other\nNewPassword=x\n"
                        "LTO=45\n[star]\nNewPassword=*\nUserID=\nUID=short\n");
        c_odbc_inifile_close();
    }
    void TearDown() override { c_odbc_inifile_close(); }

    TestDir dir;
    std::string ini;
};

TEST_F(ResolveTest, StringOverSqlconnectOverDataSource) {
    EnvVar odbc("ODBCINI", ini.c_str());
    EnvVar sql("SQLCONNECT", "UID=envuser;CON=envcon;DSN=ds");
    a_connect_parms p;
    // The data source is named only by SQLCONNECT, so this parse has to merge the variable first
    // and look up "ds" afterwards. CON then comes from the string, UID from the variable, and the
    // password, server and LTO from the ini file.
    ASSERT_EQ(p.parse("CON=mine;Encryption=tls(fips=yes)", 1), 0);
    EXPECT_STREQ(p.get_string(CP_USER_ID), "envuser");
    EXPECT_STREQ(p.get_string(CP_CONNECTION_NAME), "mine");
    EXPECT_STREQ(p.get_string(CP_PASSWORD), "dsnpwd");
    EXPECT_STREQ(p.get_string(CP_SERVER_NAME), "dsnsrv");
    EXPECT_STREQ(p.get_string(CP_ENCRYPTION), "tls{fips=yes}");
    EXPECT_EQ(p.get_int(CP_LIVENESS_TIMEOUT), 45);
    // The section has NewPassword=x, but a literal new password is not taken from a data source;
    // the "star" section in LookupKeys shows that "*" is.
    EXPECT_EQ(p.get_string(CP_NEW_PASSWORD), nullptr);

    // SQLCONNECT is still set here. The first parse leaves it out by option and the second by
    // passing 0 for resolve, so neither may pick up "envcon".
    ASSERT_EQ(p.parse("IgnoreSQLCONNECT=YES;UID=u", 1), 0);
    EXPECT_EQ(p.get_string(CP_CONNECTION_NAME), nullptr);
    ASSERT_EQ(p.parse("UID=u", 0), 0);
    EXPECT_EQ(p.get_string(CP_CONNECTION_NAME), nullptr);
}

TEST_F(ResolveTest, MissingDataSource) {
    EnvVar odbc("ODBCINI", ini.c_str());
    EnvVar sql("SQLCONNECT", nullptr);
    a_connect_parms p;
    EXPECT_EQ(p.parse("DSN=nope", 1), 10);
    EXPECT_STREQ(p.get_value_table()->error_text(), "nope");
}

TEST_F(ResolveTest, LookupKeys) {
    EnvVar odbc("ODBCINI", ini.c_str());
    a_cs_value_table t;
    ASSERT_EQ(odbc_lookup_data_source_slots("ds", &t, 0, COMBINED_OPT_COUNT), 0);
    EXPECT_STREQ(t.values[CP_USER_ID], "fromdsn");
    EXPECT_STREQ(t.values[CP_SERVER_NAME], "dsnsrv");
    EXPECT_EQ(t.values[CP_DATA_SOURCE_NAME], nullptr);
    EXPECT_EQ(t.values[CP_NEW_PASSWORD], nullptr);
    c_odbc_inifile* first = c_odbc_inifile_current();
    ASSERT_EQ(odbc_lookup_data_source_slots("star", &t, 0, CP_COUNT), 0);
    EXPECT_EQ(c_odbc_inifile_current(), first);  // same path: kept open
    EXPECT_STREQ(t.values[CP_NEW_PASSWORD], "*");
    // The section has an empty UserID and a filled UID, and the empty entry must not hide the
    // other spelling.
    EXPECT_STREQ(t.values[CP_USER_ID], "short");
    EXPECT_EQ(odbc_lookup_data_source_slots("missing", &t, 0, CP_COUNT), 10);
    EXPECT_STREQ(t.error_text(), "missing");
    ASSERT_EQ(odbc_lookup_gateway_data_source("ds", &t, 0), 0);
    EXPECT_STREQ(t.values[0], "other");
    t.release();
    char value[32];
    EXPECT_EQ(odbc_get_value("ds", "uid", value, sizeof value), 1);
    EXPECT_STREQ(value, "fromdsn");
    // An entry that exists but is empty gives a length of 0 and an empty buffer, so the "fromdsn"
    // left by the previous call must be gone.
    EXPECT_EQ(odbc_get_value("star", "UserID", value, sizeof value), 0);
    EXPECT_STREQ(value, "");
    {
        EnvVar none("ODBCINI", dir.path("absent.ini").c_str());
        EnvVar nohome("ODBCHOME", dir.path("nohome").c_str());
        EnvVar home("HOME", dir.path("nohome").c_str());
        EnvVar path("PATH", dir.path("nohome").c_str());
        // ODBCINI, ODBCHOME, HOME and PATH now lead nowhere, but a file may still be found in some
        // other place on the machine. Code 8 is checked only when the search really comes back
        // empty.
        if (ut_locate_odbc_ini(".odbc.ini", value, sizeof value, 1) == 0) {
            EXPECT_EQ(odbc_lookup_data_source_slots("ds", &t, 0, CP_COUNT), 8);
            t.release();
        }
    }
    std::string other = dir.write("other.ini", "[ds]\nUID=second\n");
    // A different path in ODBCINI must make the lookup drop the open file and read the new one,
    // where "ds" has another user.
    EnvVar odbc2("ODBCINI", other.c_str());
    ASSERT_EQ(odbc_lookup_data_source_slots("ds", &t, 0, CP_COUNT), 0);
    EXPECT_STREQ(t.values[CP_USER_ID], "second");
    t.release();
}

TEST_F(ResolveTest, LocateOrder) {
    std::string home = dir.path("home");
    ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
    std::string home_ini = dir.write("home/.odbc.ini", "[x]\n");
    char buffer[4096];
    {
        EnvVar odbc("ODBCINI", ini.c_str());
        EnvVar h("HOME", home.c_str());
        ASSERT_GT(ut_locate_odbc_ini(".odbc.ini", buffer, sizeof buffer, 1), 0u);
        EXPECT_EQ(std::string(buffer), ini);
    }
    std::string odbchome = dir.path("odbchome");
    ASSERT_EQ(mkdir(odbchome.c_str(), 0700), 0);
    // ODBCINI names a file that does not exist. With a last argument of 1 the search moves on to
    // the file under HOME; with 0 it returns the missing path as it stands.
    EnvVar odbc("ODBCINI", dir.path("absent.ini").c_str());
    EnvVar odbc2("ODBC_INI", nullptr);
    EnvVar oh("ODBCHOME", odbchome.c_str());
    EnvVar h("HOME", home.c_str());
    ASSERT_GT(ut_locate_odbc_ini(".odbc.ini", buffer, sizeof buffer, 1), 0u);
    EXPECT_EQ(std::string(buffer), home_ini);
    ASSERT_GT(ut_locate_odbc_ini(".odbc.ini", buffer, sizeof buffer, 0), 0u);
    EXPECT_EQ(std::string(buffer), dir.path("absent.ini"));
    std::string bin = dir.path("bin");
    ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
    dir.write("bin/file.dsn", "[ODBC]\nUID=f\n");
    // This second object for HOME goes before the first one, so the variable returns to the test's
    // own directory and then to its original value.
    EnvVar nohome("HOME", dir.path("nohome").c_str());
    EnvVar path("PATH", bin.c_str());
    ASSERT_GT(ut_locate_odbc_ini("file.dsn", buffer, sizeof buffer, 1), 0u);
    EXPECT_EQ(std::string(buffer), bin + "/file.dsn");
    a_cs_value_table t;
    // The third argument of 1 makes the name a file to search for, whose settings stand under
    // [ODBC], instead of a section of odbc.ini.
    ASSERT_EQ(odbc_lookup_data_source_slots("file.dsn", &t, 1, CP_COUNT), 0);
    EXPECT_STREQ(t.values[CP_USER_ID], "f");
    t.release();
}

}  // namespace

namespace {

// The English catalog of the build tree.
class ErrorTextTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(catalog.load_language("en", nullptr), UT_LOAD_OK); }

    std::string format(int code, const a_cs_value_table* table) {
        char buffer[256];
        // The buffer starts with a known text so that a code that writes nothing can be told from
        // one that writes an empty message.
        strcpy(buffer, "untouched");
        cs_format_error(code, table, &catalog, buffer, sizeof buffer);
        return buffer;
    }

    // Members are built in this order and SetUp runs after them, so the variable is set before the
    // catalog is loaded and the locale exists before the catalog takes its address.
    EnvVar zqdir{"ZQDIR", VX_BUILD_DIR};
    UTLocale locale;
    UTMessageCatalog catalog{&locale};
};

TEST_F(ErrorTextTest, EachCode) {
    a_cs_value_table table;
    ASSERT_EQ(table.init(CP_COUNT), 1);
    snprintf(table.error_text(), CS_ERROR_TEXT_SIZE, "near");
    // The value has to come from the library's allocator, because release() frees each slot.
    table.values[CP_DATA_SOURCE_NAME] = ut_strdup("ds1");
    const std::string expected[] = {
        "untouched",
        "Out of memory while parsing the connection string",
        "Missing '=' in the connection string near: near",
        "Missing closing quote in the value of near",
        "Invalid connection parameter value: near",
        "Unknown connection parameter: near",
        "Mismatched brackets in the value of near",
        "Invalid connection parameter value: near",
        "The ODBC data-source file for near was not found",
        "The ODBC data-source file for near cannot be opened",
        "Data source ds1 not found",
        "Invalid connection parameter value: near",
        "",
    };
    // The index is the code itself: 0 leaves the buffer alone, 4, 7 and 11 share one message, 10
    // takes the data source name from its slot instead of "near", and 12 is unknown.
    for (int code = 0; code <= 12; ++code) EXPECT_EQ(format(code, &table), expected[code]) << code;
    EXPECT_EQ(format(-1, &table), "");
    table.release();
}

TEST_F(ErrorTextTest, FromParse) {
    a_connect_parms p;
    ASSERT_EQ(p.parse("UID=a;Bogus=1", 0), CS_ERR_UNKNOWN_KEYWORD);
    EXPECT_EQ(format(CS_ERR_UNKNOWN_KEYWORD, p.get_value_table()), "Unknown connection parameter: Bogus");
    ASSERT_EQ(p.parse("a,b,c,d,e", 0), CS_ERR_BAD_VALUE);
    EXPECT_EQ(format(CS_ERR_BAD_VALUE, p.get_value_table()), "Invalid connection parameter value: ,e");
    // A missing data source names it, and a table without slot 10 gives an empty argument.
    a_cs_value_table tls;
    ASSERT_EQ(cs_parse_tls_options("fips=maybe", &tls, 0), CS_ERR_BAD_VALUE);
    EXPECT_EQ(format(CS_ERR_NO_DATA_SOURCE, &tls), "Data source  not found");
    tls.release();
}

}  // namespace
