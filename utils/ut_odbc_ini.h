#ifndef UT_ODBC_INI_H
#define UT_ODBC_INI_H
// The ODBC data-source file (.odbc.ini), held open in one process-wide
// object, and the copying of a data source into a value table.
#include <cstddef>

#include "utils/ut_connstr.h"
#include "utils/ut_inifile.h"

class c_odbc_inifile : public c_cfg_inifile {
public:
    // No per-user directory, no limit, search kind 2, plain storage.
    explicit c_odbc_inifile(const char* path);
    ~c_odbc_inifile() override = default;
    void lock() override {}
    void unlock() override {}
};

// The open data-source file, NULL when none is open. Shared without a lock.
c_odbc_inifile* c_odbc_inifile_current();

// The location order of ut_find_odbc_ini; with must_exist a candidate counts
// only when it is readable, and after the passwd home the name is searched
// along PATH. The length, 0 and an empty buffer when nothing fits.
size_t ut_locate_odbc_ini(const char* name, char* buffer, size_t size, int must_exist);
// 0 when the open file already has this path; else the old one is closed
// and a new one opened read-only: 0, or CS_ERR_DSN_FILE_OPEN.
int c_odbc_inifile_open(const char* path);
void c_odbc_inifile_close();

// Copies a data source (is_file: the file name's section "ODBC") into a
// table initialised here with count slots: 0, CS_ERR_NO_MEMORY,
// CS_ERR_DSN_FILE_NOT_FOUND, CS_ERR_DSN_FILE_OPEN or CS_ERR_NO_DATA_SOURCE
// (the name then stays in the error text). gateway selects the gateway keys.
int odbc_lookup_data_source(const char* name, a_cs_value_table* table, int is_file, int count,
                            int gateway);
// With the connection-parameter keys (slots 0-48 client library, 49-71 ODBC).
int odbc_lookup_data_source_slots(const char* name, a_cs_value_table* table, int is_file, int count);
int odbc_lookup_gateway_data_source(const char* name, a_cs_value_table* table, int is_file);
// One key's value of one data source of .odbc.ini into buffer (emptied
// first) when it is not empty; 1 when copied.
int odbc_get_value(const char* data_source, const char* key, char* buffer, size_t size);

#endif
