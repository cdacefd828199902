/*
 * Supplies the TLS option table, the parser that sizes a value table and fills it from those rows,
 * and the yes/no checker that other option tables share.
 */
#include "utils/ut_cs_options.h"

#include "utils/etc/ut_convert.h"

const a_cs_option MapTLSOptionTable[TLS_OPT_COUNT + 1] = {
    {"trusted_certificates", nullptr, nullptr, nullptr, 0},
    {"certificate_company", "company", nullptr, nullptr, 0},
    {"certificate_name", "name", nullptr, nullptr, 0},
    {"certificate_unit", "unit", nullptr, nullptr, 0},
    {"identity", nullptr, nullptr, nullptr, 0},
    {"identity_password", nullptr, nullptr, nullptr, 0},
    {"tls_type", nullptr, nullptr, nullptr, 0},
    {"fips", nullptr, nullptr, cs_check_boolean, 0},
    {nullptr, nullptr, nullptr, nullptr, 0},
};

const char* cs_check_boolean(const char* value) {
    int on = 0;
    // Accepted words come back as string literals, so callers must not free or modify the result.
    if (ut_parse_boolean(value, &on, 1) != 1) return nullptr;
    return on ? "YES" : "NO";
}

int cs_parse_tls_options(const char* text, a_cs_value_table* table, int ignore_unknown) {
    if (table->init(TLS_OPT_COUNT) != 1) return CS_ERR_NO_MEMORY;
    return cs_parse_keywords(text, table, MapTLSOptionTable, 0, 0, ignore_unknown, nullptr);
}
