#ifndef UT_CS_OPTIONS_H
#define UT_CS_OPTIONS_H
// Option tables of connection strings and their value checkers.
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

#endif
