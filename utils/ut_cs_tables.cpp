// Option tables of the connection parameters and of the further option
// groups, with their parse and format functions.
#include <cstring>
#include <strings.h>

#include "utils/etc/ut_bounded.h"
#include "utils/etc/ut_convert.h"
#include "utils/etc/ut_memory.h"
#include "utils/locale/ls_char_functions.h"
#include "utils/ut_cs_chars.h"
#include "utils/ut_cs_options.h"
#include "utils/ut_hidden.h"

namespace {

// Extra spellings for rows whose short name is null, each list ended by a null pointer.
// FormatConnectString looks at the short and long names alone, so such a row is written under its
// long name, as in ServerName=sales, whichever alias the text used.
const char* const server_aliases[] = {"Server", "ENG", "EngineName", nullptr};
const char* const dsn_aliases[] = {"DSN", "Data Source", nullptr};
const char* const msapp_aliases[] = {"MSApp", "KeysInSQLStatistics", nullptr};

constexpr cs_checker B = cs_check_boolean;
constexpr cs_checker I = cs_check_integer;

}  // namespace

// Row order is a contract: a row's position is its CP_ slot, and the same number indexes
// table->values, so a new row and its enumerator must go in at the same place. The all-null last
// row stops FormatConnectString. A surplus row fails to compile because of the array bound, but a
// forgotten one compiles, shifts the rows after the gap and leaves an extra zeroed row at the end.
const a_cs_option MapQuorlinkOptionTable[CP_COUNT + 1] = {
    {"UserID", "UID", nullptr, nullptr, 0},
    {"Password", "PWD", nullptr, nullptr, 0},
    {"DatabaseName", "DBN", nullptr, nullptr, 0},
    {"DatabaseFile", "DBF", nullptr, nullptr, 0},
    {"DatabaseSwitches", "DBS", nullptr, nullptr, 0},
    {"ServerName", nullptr, server_aliases, nullptr, 0},
    {"Unconditional", "UNC", nullptr, B, 0},
    {"StartLine", "START", nullptr, nullptr, 1},
    {"ConnectionName", "CON", nullptr, nullptr, 0},
    {"AutoStop", "ASTOP", nullptr, B, 0},
    {"DataSourceName", nullptr, dsn_aliases, nullptr, 0},
    {"Integrated", "INT", nullptr, B, 0},
    {"FileDataSourceName", "FILEDSN", nullptr, nullptr, 0},
    {"EncryptedPassword", "ENP", nullptr, nullptr, 0},
    {"CommBufferSize", "CBSIZE", nullptr, I, 0},
    {"Debug", "DBG", nullptr, B, 0},
    {"Encryption", "ENC", nullptr, nullptr, 1},
    {"LivenessTimeout", "LTO", nullptr, I, 0},
    {"LogFile", "LOG", nullptr, nullptr, 0},
    {"DisableMultiRowFetch", "DMRF", nullptr, B, 0},
    {"CommLinks", "LINKS", nullptr, nullptr, 1},
    {"AutoStart", "ASTART", nullptr, B, 0},
    {"Charset", "CS", nullptr, nullptr, 0},
    {"ForceStart", "FORCE", nullptr, B, 0},
    {"PktDump", "DUMP", nullptr, nullptr, 0},
    {"AppInfo", "APP", nullptr, nullptr, 0},
    {"PrefetchRows", "PROWS", nullptr, I, 0},
    {"PrefetchBuffer", "PBUF", nullptr, I, 0},
    {"DatabaseKey", "DBKEY", nullptr, nullptr, 0},
    {"Compress", "COMP", nullptr, B, 0},
    {"CompressionThreshold", "COMPTH", nullptr, I, 0},
    {"IdleTimeout", "IDLE", nullptr, I, 0},
    {"Language", "LANG", nullptr, nullptr, 0},
    {"LazyClose", "LCLOSE", nullptr, cs_check_lazy_close, 0},
    {"IgnoreSQLCONNECT", nullptr, nullptr, B, 0},
    {"IgnoreCache", nullptr, nullptr, B, 0},
    {"RetryConnectionTimeout", "RetryConnTO", nullptr, I, 0},
    {"Kerberos", "KRB", nullptr, nullptr, 0},
    {"TraceLevel", "TRACE", nullptr, nullptr, 0},
    {"TraceLog", "TLOG", nullptr, nullptr, 0},
    {"NewPassword", "NEWPWD", nullptr, nullptr, 0},
    {"Elevate", nullptr, nullptr, B, 0},
    {"ConnectionPool", "CPOOL", nullptr, nullptr, 1},
    {"Host", nullptr, nullptr, nullptr, 0},
    {"NodeType", "NODE", nullptr, nullptr, 0},
    {"AppConnTimeout", nullptr, nullptr, I, 0},
    {"LogicalServer", "LS", nullptr, nullptr, 0},
    {"Redirect", nullptr, nullptr, B, 0},
    {"SecurityToken", nullptr, nullptr, nullptr, 0},
    {nullptr, nullptr, nullptr, nullptr, 0},
};

// These rows have no enumerators, so their position is the only slot number they have. Description
// is slot 0 in a table parsed with these rows alone, but slot CP_COUNT + 0 = 49 in the combined
// table. ODBC_OPT_COUNT is written by hand and must follow any change to the rows.
const a_cs_option MapODBCOptionTable[ODBC_OPT_COUNT + 1] = {
    {"Description", nullptr, nullptr, nullptr, 0},
    {"MSApplications", nullptr, msapp_aliases, B, 0},
    {"PreventNotCapable", nullptr, nullptr, B, 0},
    {"TranslationName", nullptr, nullptr, nullptr, 0},
    {"TranslationDLL", nullptr, nullptr, nullptr, 0},
    {"TranslationOption", nullptr, nullptr, nullptr, 0},
    {"Driver", nullptr, nullptr, nullptr, 0},
    {"LazyAutocommit", nullptr, nullptr, B, 0},
    {"LazierAutocommit", nullptr, nullptr, B, 0},
    {"AutoPreCommit", nullptr, nullptr, B, 0},
    {"VBRDO", nullptr, nullptr, B, 0},
    {"DescribeCursor", nullptr, nullptr, nullptr, 0},
    {"IsolationLevel", nullptr, nullptr, nullptr, 0},
    {"Delphi", nullptr, nullptr, nullptr, 0},
    {"SAVEFILE", nullptr, nullptr, nullptr, 0},
    {"InitString", nullptr, nullptr, nullptr, 1},
    {"GetTypeInfoChar", nullptr, nullptr, B, 0},
    {"PrefetchOnOpen", nullptr, nullptr, B, 0},
    {"SuppressWarnings", nullptr, nullptr, B, 0},
    {"Database", nullptr, nullptr, nullptr, 0},
    {"Escape", nullptr, nullptr, nullptr, 0},
    {"MatView", nullptr, nullptr, nullptr, 0},
    {"SuppressInfoForDataTypes", nullptr, nullptr, nullptr, 0},
    {nullptr, nullptr, nullptr, nullptr, 0},
};

// No row names a checker, so this table itself puts no limit on values such as Port or Timeout;
// whoever reads the slots has to interpret the text.
const a_cs_option MapTCPIPOptionTable[TCPIP_OPT_COUNT + 1] = {
    {"Host", "IP", nullptr, nullptr, 0},
    {"Broadcast", "BCAST", nullptr, nullptr, 0},
    {"Timeout", "TO", nullptr, nullptr, 0},
    {"DoBroadcast", "DoBroad", nullptr, nullptr, 0},
    {"Port", "ServerPort", nullptr, nullptr, 0},
    {"MyIP", "Me", nullptr, nullptr, 0},
    {"ReceiveBufferSize", "RcvBufSz", nullptr, nullptr, 0},
    {"SendBufferSize", "SndBufSz", nullptr, nullptr, 0},
    {"LocalOnly", "LO", nullptr, nullptr, 0},
    {"ClientPort", "CPort", nullptr, nullptr, 0},
    {"VerifyServerName", "Verify", nullptr, nullptr, 0},
    {"LDAP", "LDAP", nullptr, nullptr, 0},
    {"ipv6", "v6", nullptr, nullptr, 0},
    {nullptr, nullptr, nullptr, nullptr, 0},
};

// Shares several keywords with the client-library table, but at other positions: Password is slot
// 3 here and slot 1 there. CP_ constants therefore must not be used to index a table parsed with
// these rows.
const a_cs_option cs_gateway_option_table[GATEWAY_OPT_COUNT + 1] = {
    {"DataSourceName", "DSN", nullptr, nullptr, 0},
    {"Driver", nullptr, nullptr, nullptr, 0},
    {"UserID", "UID", nullptr, nullptr, 0},
    {"Password", "PWD", nullptr, nullptr, 0},
    {"SID", "SID", nullptr, nullptr, 0},
    {"EncryptedPassword", "ENP", nullptr, nullptr, 0},
    {"ProcResults", "PROC", nullptr, nullptr, 0},
    {"ArraySize", "SIZE", nullptr, nullptr, 0},
    {"EnableMSDTC", "EDTC", nullptr, nullptr, 0},
    {"ProcOwner", "POWNER", nullptr, nullptr, 0},
    {"ServiceName", "SN", nullptr, nullptr, 0},
    {nullptr, nullptr, nullptr, nullptr, 0},
};

const a_cs_option cs_app_info_option_table[APP_INFO_OPT_COUNT + 1] = {
    {"IP", nullptr, nullptr, nullptr, 0},
    {"HOST", nullptr, nullptr, nullptr, 0},
    {"OS", nullptr, nullptr, nullptr, 0},
    {"PID", nullptr, nullptr, nullptr, 0},
    {"THREAD", nullptr, nullptr, nullptr, 0},
    {"EXE", nullptr, nullptr, nullptr, 0},
    {"VERSION", nullptr, nullptr, nullptr, 0},
    {"APPINFO", nullptr, nullptr, nullptr, 0},
    {"API", nullptr, nullptr, nullptr, 0},
    {"TIMEZONEADJUSTMENT", nullptr, nullptr, nullptr, 0},
    {"OSUSER", nullptr, nullptr, nullptr, 0},
    {nullptr, nullptr, nullptr, nullptr, 0},
};

// Four yes/no rows and poll_every have checkers; the remaining rows carry none. With no short
// names either, formatting these rows would write the long names.
const a_cs_option cs_notifier_option_table[NOTIFIER_OPT_COUNT + 1] = {
    {"recipient", nullptr, nullptr, nullptr, 0},
    {"message", nullptr, nullptr, nullptr, 0},
    {"message_start", nullptr, nullptr, nullptr, 0},
    {"subject", nullptr, nullptr, nullptr, 0},
    {"content", nullptr, nullptr, nullptr, 0},
    {"sender", nullptr, nullptr, nullptr, 0},
    {"action", nullptr, nullptr, nullptr, 0},
    {"altaction", nullptr, nullptr, nullptr, 0},
    {"continue", nullptr, nullptr, B, 0},
    {"maydial", nullptr, nullptr, B, 0},
    {"confirm_delivery", nullptr, nullptr, B, 0},
    {"confirm_action", nullptr, nullptr, B, 0},
    {"poll_track_connect", nullptr, nullptr, nullptr, 0},
    {"poll_track_sv", nullptr, nullptr, nullptr, 0},
    {"poll_track_user", nullptr, nullptr, nullptr, 0},
    {"poll_track_pwd", nullptr, nullptr, nullptr, 0},
    {"poll_connect", nullptr, nullptr, nullptr, 0},
    {"poll_notifier", nullptr, nullptr, nullptr, 0},
    {"poll_key", nullptr, nullptr, nullptr, 0},
    {"poll_every", nullptr, nullptr, I, 0},
    {nullptr, nullptr, nullptr, nullptr, 0},
};

const a_cs_option cs_pool_option_table[POOL_OPT_COUNT + 1] = {
    {"Timeout", "TO", nullptr, I, 0},
    {"MaxCached", nullptr, nullptr, I, 0},
    {"StartCachingAfter", nullptr, nullptr, I, 0},
    {nullptr, nullptr, nullptr, nullptr, 0},
};

// Short names are unique to their own table, not across tables: DBS is DownloadBufferSize here but
// DatabaseSwitches in the client-library rows, and SN is SiteScriptName here but ServiceName for
// the gateway. A text must be parsed with the table it was written for.
const a_cs_option cs_sync_option_table[SYNC_OPT_COUNT + 1] = {
    {"Memory", "MEM", nullptr, nullptr, 0},
    {"FireTriggers", "FT", nullptr, B, 0},
    {"SendTriggers", "ST", nullptr, B, 0},
    {"SendColumnNames", "SCN", nullptr, B, 0},
    {"Verbose", "V", nullptr, B, 0},
    {"Debug", "DBG", nullptr, B, 0},
    {"OfflineDirectory", "DIR", nullptr, nullptr, 0},
    {"ScriptVersion", "SV", nullptr, nullptr, 0},
    {"Schedule", "SCH", nullptr, nullptr, 0},
    {"Increment", "INC", nullptr, nullptr, 0},
    {"LockTables", "LT", nullptr, nullptr, 0},
    {"ConflictRetries", "CR", nullptr, nullptr, 0},
    {"DisablePolling", "P", nullptr, B, 0},
    {"PollingPeriod", "PP", nullptr, nullptr, 0},
    {"IgnoreHookErrors", "EH", nullptr, B, 0},
    {"SiteScriptName", "SN", nullptr, nullptr, 0},
    {"IgnoreScheduling", "ISC", nullptr, B, 0},
    {"NewFernsyncPwd", "MN", nullptr, nullptr, 0},
    {"FernsyncPwd", "MP", nullptr, nullptr, 0},
    {"SendDownloadACK", "SA", nullptr, B, 0},
    {"ErrorLogSendLimit", "EL", nullptr, nullptr, 0},
    {"TableOrder", "TOR", nullptr, nullptr, 0},
    {"DownloadBufferSize", "DBS", nullptr, nullptr, 0},
    {"CommunicationType", "CTP", nullptr, nullptr, 0},
    {"CommunicationAddress", "ADR", nullptr, nullptr, 0},
    {"VerboseMin", "VM", nullptr, B, 0},
    {"VerboseRowCounts", "VN", nullptr, B, 0},
    {"VerboseOptions", "VO", nullptr, B, 0},
    {"VerboseRowValues", "VR", nullptr, B, 0},
    {"VerboseHooks", "VS", nullptr, B, 0},
    {"VerboseUpload", "VU", nullptr, B, 0},
    {"HoverRescanThreshold", "HRT", nullptr, nullptr, 0},
    {"UploadOnly", "UO", nullptr, B, 0},
    {"DownloadOnly", "DS", nullptr, B, 0},
    {"VerboseDownload", "VD", nullptr, B, 0},
    {"ContinueDownload", "CD", nullptr, B, 0},
    {"DownloadReadSize", "DRS", nullptr, nullptr, 0},
    {"MirrorLogDirectory", "MLD", nullptr, nullptr, 0},
    {"NoSyncOnStartup", "NSS", nullptr, B, 0},
    {"TableOrderChecking", "TOC", nullptr, B, 0},
    {"BufferDownload", "BD", nullptr, B, 0},
    {nullptr, nullptr, nullptr, nullptr, 0},
};

const a_cs_option* cs_combined_option_table() {
    // Built on the first call and kept until the program ends, so the returned pointer stays valid
    // and must not be freed. C++ runs this initialisation once even when several threads arrive
    // together.
    static const struct Combined {
        a_cs_option rows[COMBINED_OPT_COUNT + 1];
        Combined() : rows() {
            memcpy(rows, MapQuorlinkOptionTable, sizeof(a_cs_option) * CP_COUNT);
            // Copies one row more than ODBC_OPT_COUNT to bring the all-null end row along. The
            // client-library end row is left out above, because it would end the combined table
            // after 49 rows.
            memcpy(rows + CP_COUNT, MapODBCOptionTable, sizeof(a_cs_option) * (ODBC_OPT_COUNT + 1));
        }
    } combined;
    return combined.rows;
}

// Works as a filter: the number is parsed just to test it and then dropped, and the caller's own
// pointer is returned. Leading white space thus stays in the result, and the result lives no
// longer than the argument.
const char* cs_check_integer(const char* value) {
    if (value == nullptr) return nullptr;
    const char* p = value;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    uint64_t number = 0;
    // Asking for a digit first turns away empty text and signs before ut_parse_size runs, so "-5"
    // and "+5" both give null.
    if (*p < '0' || *p > '9' || ut_parse_size(p, &number, 0, 1, 1, nullptr) != 1) return nullptr;
    return value;
}

const char* cs_check_lazy_close(const char* value) {
    // AUTO is tested first because the boolean checker would give null for it. The literal is
    // returned in place of the argument, so "auto" and "Auto" are both stored in one spelling.
    if (value != nullptr && strcasecmp(value, "AUTO") == 0) return "AUTO";
    return cs_check_boolean(value);
}

namespace {

// Common path of the option groups that stand outside client-library mode. The slot count must
// match the options table, since rows and value slots share one index. A table that fails to
// initialise is reported before any text is read.
int parse_table(const char* text, a_cs_value_table* table, const a_cs_option* options, uint16_t slots,
                int ignore_unknown) {
    if (table->init(slots) != 1) return CS_ERR_NO_MEMORY;
    return cs_parse_keywords(text, table, options, 0, 0, ignore_unknown, nullptr);
}

// Copies the bytes from start up to but not including end and adds a terminator. The caller owns
// the new block.
char* copy_range(const char* start, const char* end) {
    size_t n = static_cast<size_t>(end - start);
    char* text = static_cast<char*>(ut_malloc(n + 1));
    if (text == nullptr) return nullptr;
    memcpy(text, start, n);
    text[n] = '\0';
    return text;
}

// Stores the field [start, end) in slot unless it is empty.
bool store_field(a_cs_value_table* table, int slot, const char* start, const char* end) {
    // An empty field counts as not given: in "dba,,sales.db" the password slot is left alone and
    // no empty string is stored.
    if (start == end) return true;
    char* text = copy_range(start, end);
    if (text == nullptr) return false;
    // The table holds the copy from here on; this function keeps no other pointer to it.
    table->values[slot] = text;
    return true;
}

// Walks the commas and hands each piece to the slot at the same position in field_slots. For
// "dba,pw,/data/sales.db,main" that gives UserID dba, Password pw, DatabaseFile /data/sales.db and
// ConnectionName main, plus a ServerName of sales derived from the file. Quotes have no special
// role here, so a comma inside a value splits it.
int parse_positional(const char* text, a_cs_value_table* table) {
    static const int field_slots[] = {CP_USER_ID, CP_PASSWORD, CP_DATABASE_FILE, CP_CONNECTION_NAME};
    // Set before the first field is stored, so the bit is present even when a later step returns
    // an error.
    table->flags |= 1;
    const char* start = text;
    for (int field = 0; field < 4; ++field) {
        const char* end = strchr(start, ',');
        const char* stop = end != nullptr ? end : start + strlen(start);
        // Fields stored earlier stay in the table on this return, which is why the caller releases
        // the table after a failure too.
        if (!store_field(table, field_slots[field], start, stop)) return CS_ERR_NO_MEMORY;
        if (field_slots[field] == CP_DATABASE_FILE && stop != start) {
            // At most 250 bytes, as a ServerName given by keyword keeps.
            char name[251];
            cs_server_name_from_file(table->values[CP_DATABASE_FILE], name, sizeof name);
            // A file such as "/data/.db" yields an empty name; the server slot is then left unset
            // instead of holding an empty string.
            if (name[0] != '\0' && (table->values[CP_SERVER_NAME] = ut_strdup(name)) == nullptr)
                return CS_ERR_NO_MEMORY;
        }
        // Running out of commas is a normal end, so trailing fields may be left off: "dba" alone
        // sets the user and nothing else.
        if (end == nullptr) return CS_OK;
        if (field == 3) {
            // A comma after the fourth field means there is a fifth. The error text is taken from
            // that comma onward, so "a,b,c,d,e" reports ",e".
            ut_strcpy_bounded(table->error_text(), CS_ERROR_TEXT_SIZE, end, nullptr, nullptr);
            return CS_ERR_BAD_VALUE;
        }
        start = end + 1;
    }
    return CS_OK;
}

// Quoted when the reader would skip or split at one of its bytes.
bool needs_quotes(const char* value) {
    for (const char* p = value; *p != '\0'; ++p) {
        // The loop condition keeps the terminator away from strchr, which would otherwise find it
        // at the end of the list and report a match.
        if (cs_is_blank(*p) || strchr("'\";,=", *p) != nullptr) return true;
    }
    return false;
}

// Must count exactly what write_value produces, because buffers are sized from this result. The
// value it's on has 7 bytes; two outer quotes and one doubled quote make 10.
size_t value_length(const char* value) {
    if (!needs_quotes(value)) return strlen(value);
    size_t n = 2;
    for (const char* p = value; *p != '\0'; ++p) n += *p == '\'' ? 2 : 1;
    return n;
}

// Returns the position after the last byte written and adds no terminator, so pieces can be
// appended one after another; the caller ends the string.
char* write_value(char* out, const char* value) {
    if (!needs_quotes(value)) {
        size_t n = strlen(value);
        memcpy(out, value, n);
        return out + n;
    }
    *out++ = '\'';
    for (const char* p = value; *p != '\0'; ++p) {
        if (*p == '\'') *out++ = '\'';
        *out++ = *p;
    }
    *out++ = '\'';
    return out;
}

// The numbers are client-library slots and mean other rows elsewhere: slot 1 is Password there but
// Broadcast in the TCP/IP table. Masking therefore fits that table, and the combined one, which
// begins with the same rows. A new secret parameter has to be added here to be masked.
bool is_masked_slot(int slot) {
    return slot == CP_PASSWORD || slot == CP_ENCRYPTED_PASSWORD || slot == CP_DATABASE_KEY ||
           slot == CP_NEW_PASSWORD || slot == CP_SECURITY_TOKEN;
}

}  // namespace

int cs_parse_connect_string(const char* text, a_cs_value_table* table) {
    // Both forms need this first: the positional parser writes straight into numbered slots and
    // relies on all CP_COUNT of them being there.
    if (table->init(CP_COUNT) != 1) return CS_ERR_NO_MEMORY;
    // The null test comes first so that strchr is not given a null text. One '=' or '#' anywhere
    // selects the keyword form, so "dba,a=b" is read as keywords and not as a user and a password.
    if (text == nullptr || strchr(text, '=') != nullptr || strchr(text, '#') != nullptr)
        return cs_parse_keywords(text, table, MapQuorlinkOptionTable, 1, 0, 0, nullptr);
    return parse_positional(text, table);
}

void cs_server_name_from_file(const char* path, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return;
    // Emptied before the path is looked at, so a null path leaves an empty string and not stale
    // bytes.
    buffer[0] = '\0';
    if (path == nullptr) return;
    const char* name = path;
    for (const char* p = path; *p != '\0';) {
        if (*p == '/' || *p == ':' || *p == '@' || *p == '\\') name = p + 1;
        // Steps by whole characters, since in some multi-byte character sets the second byte of a
        // character can equal a backslash and would be mistaken for a separator. A reported length
        // below 1 still advances one byte, which keeps the loop moving, and the inner test stops
        // at the terminator if the last character is cut short.
        int n = ls_char_length(&LSCharFunctions, static_cast<uint8_t>(*p));
        for (int i = 0; i < (n > 1 ? n : 1) && *p != '\0'; ++i) ++p;
    }
    // Searches after the last separator, so dots in directory names do not count.
    // "/data.d/sales.old.db" gives "sales".
    const char* dot = strchr(name, '.');
    size_t n = dot != nullptr ? static_cast<size_t>(dot - name) : strlen(name);
    ut_strncpy_bounded(buffer, size, name, n, nullptr, nullptr);
}

int cs_parse_client_keywords(const char* text, a_cs_value_table* table, const a_cs_option* options) {
    // There is no init call here, unlike in the other parsers, so the caller must have given the
    // table a slot for every row of options.
    return cs_parse_keywords(text, table, options, 1, 0, 0, nullptr);
}

int cs_parse_tcpip_options(const char* text, a_cs_value_table* table, int ignore_unknown) {
    return parse_table(text, table, MapTCPIPOptionTable, TCPIP_OPT_COUNT, ignore_unknown);
}

int cs_parse_odbc_options(const char* text, a_cs_value_table* table) {
    return parse_table(text, table, MapODBCOptionTable, ODBC_OPT_COUNT, 0);
}

int cs_parse_app_info(const char* text, a_cs_value_table* table) {
    return parse_table(text, table, cs_app_info_option_table, APP_INFO_OPT_COUNT, 1);
}

int cs_parse_sync_options(const char* text, a_cs_value_table* table) {
    return parse_table(text, table, cs_sync_option_table, SYNC_OPT_COUNT, 0);
}

int cs_parse_gateway_source(const char* text, a_cs_value_table* table) {
    return parse_table(text, table, cs_gateway_option_table, GATEWAY_OPT_COUNT, 0);
}

int cs_parse_notifier_options(const char* text, a_cs_value_table* table) {
    return parse_table(text, table, cs_notifier_option_table, NOTIFIER_OPT_COUNT, 0);
}

int cs_parse_pool_options(const char* text, a_cs_value_table* table) {
    return parse_table(text, table, cs_pool_option_table, POOL_OPT_COUNT, 0);
}

int cs_parse_combined(const char* text, a_cs_value_table* table, int keep_existing, int* indexes) {
    if (table->init(COMBINED_OPT_COUNT) != 1) return CS_ERR_NO_MEMORY;
    // One flag fills two arguments, so a caller cannot keep existing values and still have unknown
    // keywords reported. Slots 0 to 48 are the client-library rows and 49 to 71 the ODBC rows.
    return cs_parse_keywords(text, table, cs_combined_option_table(), 1, keep_existing, keep_existing,
                             indexes);
}

// Makes two passes over the slots: the first adds up the length, the second writes into a block of
// exactly that size. Both must skip the same slots and use the same key_of and value_of, or the
// writes would not fit. UserID dba and ConnectionName "my db" with ";" become UID=dba;CON='my db',
// 19 bytes plus the terminator.
char* FormatConnectString(const a_cs_value_table* table, const a_cs_option* options,
                          const char* separator, int mask) {
    if (table == nullptr || table->values == nullptr || options == nullptr) return nullptr;
    static const char masked[] = "********";
    size_t separator_length = strlen(separator);
    auto key_of = [options](int i) {
        return options[i].short_name != nullptr ? options[i].short_name : options[i].long_name;
    };
    auto value_of = [table, mask](int i) {
        return mask && is_masked_slot(i) ? masked : table->values[i];
    };
    // Starts at 1 for the terminator. With no slot set, the result is an empty string and not
    // null.
    size_t total = 1;
    int pairs = 0;
    // Stops at the table's slot count or at the end row, whichever comes first, so neither array
    // is read past its end.
    for (int i = 0; i < table->count && options[i].long_name != nullptr; ++i) {
        if (table->values[i] == nullptr || table->values[i][0] == '\0') continue;
        total += (pairs++ > 0 ? separator_length : 0) + strlen(key_of(i)) + 1 + value_length(value_of(i));
    }
    char* text = static_cast<char*>(ut_malloc(total));
    if (text == nullptr) return nullptr;
    char* out = text;
    pairs = 0;
    for (int i = 0; i < table->count && options[i].long_name != nullptr; ++i) {
        // Tests the stored value before masking, so an unset secret is left out and does not
        // appear as asterisks.
        if (table->values[i] == nullptr || table->values[i][0] == '\0') continue;
        if (pairs++ > 0) {
            memcpy(out, separator, separator_length);
            out += separator_length;
        }
        size_t n = strlen(key_of(i));
        memcpy(out, key_of(i), n);
        out += n;
        *out++ = '=';
        out = write_value(out, value_of(i));
    }
    *out = '\0';
    return text;
}

char* cs_format_value(const char* value) {
    char* text = static_cast<char*>(ut_malloc(value_length(value) + 1));
    if (text == nullptr) return nullptr;
    *write_value(text, value) = '\0';
    return text;
}

char* cs_format_client_options(const a_cs_value_table* table, int mask) {
    return FormatConnectString(table, MapQuorlinkOptionTable, ";", mask);
}

char* cs_format_odbc(const a_cs_value_table* table) {
    // The mask argument is 0 here and in the wrappers below because is_masked_slot knows
    // client-library slots; a 1 would star out MSApplications, which is slot 1 in this table.
    return FormatConnectString(table, MapODBCOptionTable, ";", 0);
}

char* cs_format_tls(const a_cs_value_table* table) {
    return FormatConnectString(table, MapTLSOptionTable, ";", 0);
}

char* cs_format_tcpip(const a_cs_value_table* table) {
    return FormatConnectString(table, MapTCPIPOptionTable, ";", 0);
}

char* cs_format_gateway_source(const a_cs_value_table* table) {
    return FormatConnectString(table, cs_gateway_option_table, ";", 0);
}

char* cs_format_app_info(const a_cs_value_table* table) {
    return FormatConnectString(table, cs_app_info_option_table, ";", 0);
}

char* cs_format_sync_options(const a_cs_value_table* table) {
    // A comma is among the bytes that force quotes, so a value containing one cannot be confused
    // with the separator.
    return FormatConnectString(table, cs_sync_option_table, ",", 0);
}

char* cs_unscramble_value(const char* text) { return ut_unscramble_text(text); }
