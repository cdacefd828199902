#ifndef UT_CS_OPTIONS_H
#define UT_CS_OPTIONS_H
// Option tables of connection strings and their value checkers.
#include <cstddef>

#include "utils/etc/ut_export.h"
#include "utils/ut_connstr.h"

// Slots of MapTLSOptionTable.
enum {
    TLS_OPT_TRUSTED_CERTIFICATES = 0,
    TLS_OPT_CERTIFICATE_COMPANY,
    TLS_OPT_CERTIFICATE_NAME,
    TLS_OPT_CERTIFICATE_UNIT,
    TLS_OPT_IDENTITY,
    TLS_OPT_IDENTITY_PASSWORD,
    TLS_OPT_TLS_TYPE,
    TLS_OPT_FIPS,
    TLS_OPT_COUNT,
};

UT_EXPORT_C const a_cs_option MapTLSOptionTable[TLS_OPT_COUNT + 1];

// A boolean word as "YES" or "NO"; NULL for anything else.
const char* cs_check_boolean(const char* value);

// Initialises table with the TLS slots and parses text into it; the caller
// releases the table.
int cs_parse_tls_options(const char* text, a_cs_value_table* table, int ignore_unknown);

// Slots of MapQuorlinkOptionTable, the client-library parameters.
enum {
    CP_USER_ID = 0, CP_PASSWORD, CP_DATABASE_NAME, CP_DATABASE_FILE, CP_DATABASE_SWITCHES,
    CP_SERVER_NAME, CP_UNCONDITIONAL, CP_START_LINE, CP_CONNECTION_NAME, CP_AUTO_STOP,
    CP_DATA_SOURCE_NAME, CP_INTEGRATED, CP_FILE_DATA_SOURCE_NAME, CP_ENCRYPTED_PASSWORD,
    CP_COMM_BUFFER_SIZE, CP_DEBUG, CP_ENCRYPTION, CP_LIVENESS_TIMEOUT, CP_LOG_FILE,
    CP_DISABLE_MULTI_ROW_FETCH, CP_COMM_LINKS, CP_AUTO_START, CP_CHARSET, CP_FORCE_START,
    CP_PKT_DUMP, CP_APP_INFO, CP_PREFETCH_ROWS, CP_PREFETCH_BUFFER, CP_DATABASE_KEY, CP_COMPRESS,
    CP_COMPRESSION_THRESHOLD, CP_IDLE_TIMEOUT, CP_LANGUAGE, CP_LAZY_CLOSE, CP_IGNORE_SQLCONNECT,
    CP_IGNORE_CACHE, CP_RETRY_CONNECTION_TIMEOUT, CP_KERBEROS, CP_TRACE_LEVEL, CP_TRACE_LOG,
    CP_NEW_PASSWORD, CP_ELEVATE, CP_CONNECTION_POOL, CP_HOST, CP_NODE_TYPE, CP_APP_CONN_TIMEOUT,
    CP_LOGICAL_SERVER, CP_REDIRECT, CP_SECURITY_TOKEN,
    CP_COUNT,
};

// Row counts of the other tables.
enum {
    ODBC_OPT_COUNT = 23,
    TCPIP_OPT_COUNT = 13,
    GATEWAY_OPT_COUNT = 11,
    APP_INFO_OPT_COUNT = 11,
    NOTIFIER_OPT_COUNT = 20,
    POOL_OPT_COUNT = 3,
    SYNC_OPT_COUNT = 41,
    COMBINED_OPT_COUNT = CP_COUNT + ODBC_OPT_COUNT,
};

UT_EXPORT_C const a_cs_option MapQuorlinkOptionTable[CP_COUNT + 1];
UT_EXPORT_C const a_cs_option MapODBCOptionTable[ODBC_OPT_COUNT + 1];
UT_EXPORT_C const a_cs_option MapTCPIPOptionTable[TCPIP_OPT_COUNT + 1];
extern const a_cs_option cs_gateway_option_table[GATEWAY_OPT_COUNT + 1];
extern const a_cs_option cs_app_info_option_table[APP_INFO_OPT_COUNT + 1];
extern const a_cs_option cs_notifier_option_table[NOTIFIER_OPT_COUNT + 1];
extern const a_cs_option cs_pool_option_table[POOL_OPT_COUNT + 1];
extern const a_cs_option cs_sync_option_table[SYNC_OPT_COUNT + 1];
// The client-library rows followed by the ODBC rows.
const a_cs_option* cs_combined_option_table();

// A number that ut_parse_size reads whole (suffixes allowed), kept as
// written; NULL otherwise.
const char* cs_check_integer(const char* value);
// A boolean word as "YES" or "NO", or "AUTO" in any case as "AUTO".
const char* cs_check_lazy_close(const char* value);

// Keyword form (a NULL text or one holding '=' or '#') or positional form
// "user,password,file,connection"; the table is initialised here.
int cs_parse_connect_string(const char* text, a_cs_value_table* table);
// The file name after the last '/', ':', '@' or '\' up to its first '.'.
void cs_server_name_from_file(const char* path, char* buffer, size_t size);
// Client-library mode into an already initialised table.
int cs_parse_client_keywords(const char* text, a_cs_value_table* table, const a_cs_option* options);
int cs_parse_tcpip_options(const char* text, a_cs_value_table* table, int ignore_unknown);
int cs_parse_odbc_options(const char* text, a_cs_value_table* table);
int cs_parse_app_info(const char* text, a_cs_value_table* table);  // unknown ones ignored
int cs_parse_sync_options(const char* text, a_cs_value_table* table);
int cs_parse_gateway_source(const char* text, a_cs_value_table* table);
int cs_parse_notifier_options(const char* text, a_cs_value_table* table);
int cs_parse_pool_options(const char* text, a_cs_value_table* table);
// The combined table; keep_existing also ignores unknown keywords.
int cs_parse_combined(const char* text, a_cs_value_table* table, int keep_existing, int* indexes);

// The set slots as key=value pairs (short name, else long name) joined by
// separator; values with quotes, ';', ',', '=' or white space in single
// quotes with ' doubled. mask shows the secret client-library slots as
// "********". NULL for an unallocated table. Free with ut_free_secret_text.
char* FormatConnectString(const a_cs_value_table* table, const a_cs_option* options,
                          const char* separator, int mask);
// One value as FormatConnectString writes it. NULL when out of memory.
// Free with ut_free.
char* cs_format_value(const char* value);
char* cs_format_client_options(const a_cs_value_table* table, int mask);
char* cs_format_odbc(const a_cs_value_table* table);
char* cs_format_tls(const a_cs_value_table* table);
char* cs_format_tcpip(const a_cs_value_table* table);
char* cs_format_gateway_source(const a_cs_value_table* table);
char* cs_format_app_info(const a_cs_value_table* table);
char* cs_format_sync_options(const a_cs_value_table* table);  // ',' between pairs
// ut_unscramble_text.
char* cs_unscramble_value(const char* text);

#endif
