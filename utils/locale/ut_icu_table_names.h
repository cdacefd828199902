#ifndef UT_ICU_TABLE_NAMES_H
#define UT_ICU_TABLE_NAMES_H
// Converter tables that ICU 72 ships under another name than the character
// set rows ask for.
#include <strings.h>

struct IntlTableName {
    const char* requested;
    const char* available;
};

inline constexpr IntlTableName intl_renamed_tables[] = {
    {"ibm-33722_P12A-1999", "ibm-33722_P12A_P12A-2009_U2"},
    {"macos-6-10.2", "macos-6_2-10.4"},
    {"ibm-1375_P100-2003", "ibm-1375_P100-2008"},
    {"ibm-970_P110-1995", "ibm-970_P110_P110-2006_U2"},
    {"windows-1256-2000", "ibm-9448_X100-2005"},
};

// The name under which ICU 72 has the table `name` (compared ignoring case).
inline const char* intl_table_name(const char* name) {
    for (const IntlTableName& entry : intl_renamed_tables)
        if (strcasecmp(entry.requested, name) == 0) return entry.available;
    return name;
}

#endif
