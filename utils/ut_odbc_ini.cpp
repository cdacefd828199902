/*
 * Locates the ODBC data-source file, keeps it open in one process-wide object and copies values
 * out of its sections. Each lookup goes through open_data_source, which finds a path, reuses or
 * replaces the open file and fetches the section. The caller then copies what it needs and hands
 * the section back through the same file object. Opening a different path deletes the previous
 * object, so a pointer to it must not be kept across lookups.
 */
#include "utils/ut_odbc_ini.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "utils/etc/ut_bounded.h"
#include "utils/etc/ut_memory.h"
#include "utils/ut_cs_options.h"
#include "utils/ut_machine.h"
#include "utils/ut_path.h"
#include "utils/ut_syscall.h"

namespace {

constexpr size_t PATH_ROOM = 4097;
constexpr size_t ENV_COPY_SIZE = 150;  // longer ODBCINI values count as unset
constexpr size_t SERVER_NAME_LIMIT = 250;

c_odbc_inifile* g_odbc_file = nullptr;

// Delivers the whole path or nothing, never a cut one. The length excludes the terminator, so a
// path of 9 characters needs a size of at least 10.
size_t deliver(const char* path, char* buffer, size_t size) {
    size_t n = strlen(path);
    if (n >= size) {
        buffer[0] = '\0';
        return 0;
    }
    memcpy(buffer, path, n + 1);
    return n;
}

bool acceptable(const char* path, int must_exist) { return !must_exist || ut_is_readable(path); }

// False for an unset, empty or overlong value makes the search go on to the next candidate; the
// longest accepted value has 149 characters.
bool env_candidate(const char* variable, char* out) {
    const char* value = getenv(variable);
    if (value == nullptr || *value == '\0' || strlen(value) >= ENV_COPY_SIZE) return false;
    return ut_strcpy_bounded(out, PATH_ROOM, value, nullptr, nullptr) != 0;
}

// Adds a slash only where home lacks one: "/opt/x" gives "/opt/x/.odbc.ini" and "/" gives
// "/.odbc.ini".
bool home_candidate(const char* home, const char* name, char* out) {
    if (home == nullptr || *home == '\0') return false;
    size_t n = strlen(home);
    return ut_snprintf(out, PATH_ROOM, "%s%s%s", home, n > 0 && home[n - 1] == '/' ? "" : "/", name) >= 0;
}

// The value of a key by its long name, short name or first alias present.
const char* lookup_key(const c_cfg_section* section, const a_cs_option& row) {
    const char* value = section->get_value(row.long_name);
    // An empty long-name value still gives way to the short name. If the short name is absent, the
    // empty value stays, and being non-null it keeps the aliases from being tried.
    if ((value == nullptr || *value == '\0') && row.short_name != nullptr) {
        const char* short_value = section->get_value(row.short_name);
        if (short_value != nullptr) value = short_value;
    }
    for (const char* const* alias = row.aliases; value == nullptr && alias != nullptr && *alias != nullptr;
         ++alias)
        value = section->get_value(*alias);
    return value;
}

}  // namespace

c_odbc_inifile::c_odbc_inifile(const char* path)
    : c_cfg_inifile(path, 1, 0, 1, c_cfg_inifile_base::SEARCH_KIND_NO_USER, 0, 0) {}

c_odbc_inifile* c_odbc_inifile_current() { return g_odbc_file; }

size_t ut_locate_odbc_ini(const char* name, char* buffer, size_t size, int must_exist) {
    if (buffer == nullptr || size == 0) return 0;
    // Emptied up front so that each later failure leaves an empty string.
    buffer[0] = '\0';
    if (name == nullptr) return 0;
    char path[PATH_ROOM];
    // These variables name the file itself, so name is not appended. A variable whose file fails
    // the check does not end the search.
    if ((env_candidate("ODBCINI", path) && acceptable(path, must_exist)) ||
        (env_candidate("ODBC_INI", path) && acceptable(path, must_exist)))
        return deliver(path, buffer, size);
    const char* homes[] = {getenv("ODBCHOME"), getenv("HOME")};
    for (const char* home : homes)
        if (home_candidate(home, name, path) && acceptable(path, must_exist)) return deliver(path, buffer, size);
    char passwd_home[PATH_ROOM];
    // Reached when neither home variable gave an acceptable file, for example when HOME is unset.
    if (ut_get_passwd_home_dir(passwd_home, sizeof passwd_home) && home_candidate(passwd_home, name, path) &&
        acceptable(path, must_exist))
        return deliver(path, buffer, size);
    // A PATH search can only find existing files, so it has no answer for a caller that merely
    // wants a location.
    if (!must_exist) return 0;
    char found[4096];
    if (ut_search_env_path(name, "PATH", found) > 0 && ut_is_readable(found)) return deliver(found, buffer, size);
    return 0;
}

int c_odbc_inifile_open(const char* path) {
    if (path == nullptr) return CS_ERR_DSN_FILE_OPEN;
    // Compares the path text only; another spelling of the same file causes a reopen.
    if (g_odbc_file != nullptr && g_odbc_file->get_file_name() != nullptr &&
        strcmp(g_odbc_file->get_file_name(), path) == 0)
        return CS_OK;
    c_odbc_inifile_close();
    g_odbc_file = new c_odbc_inifile(path);
    if (!g_odbc_file->open_read()) {
        // Removes the failed object, since a later call with the same path would otherwise take it
        // for an open file and report success.
        c_odbc_inifile_close();
        return CS_ERR_DSN_FILE_OPEN;
    }
    return CS_OK;
}

// Does nothing when no file is open, which the first open relies on.
void c_odbc_inifile_close() {
    if (g_odbc_file == nullptr) return;
    g_odbc_file->close();
    delete g_odbc_file;
    g_odbc_file = nullptr;
}

namespace {

// The data source's section, or an error code.
int open_data_source(const char* name, int is_file, c_cfg_section** section) {
    char path[PATH_ROOM];
    size_t n = 0;
    // A file data source named by a readable path is taken as given.
    if (is_file && ut_is_readable(name)) n = ut_strcpy_bounded(path, sizeof path, name, nullptr, nullptr) ? 1 : 0;
    // A file data source that is not readable as given is looked up by name like the default file.
    // In the branch above n is just a success flag, not a length.
    if (n == 0) n = ut_locate_odbc_ini(is_file ? name : ".odbc.ini", path, sizeof path, 1);
    if (n == 0) return CS_ERR_DSN_FILE_NOT_FOUND;
    if (c_odbc_inifile_open(path) != CS_OK) return CS_ERR_DSN_FILE_OPEN;
    *section = g_odbc_file->get_section(is_file ? "ODBC" : name);
    // The file stays open even when the section is missing, ready for the next lookup.
    return *section != nullptr ? CS_OK : CS_ERR_NO_DATA_SOURCE;
}

}  // namespace

int odbc_lookup_data_source(const char* name, a_cs_value_table* table, int is_file, int count, int gateway) {
    if (count < 0 || count > 0xffff || table->init(static_cast<uint16_t>(count)) != 1) return CS_ERR_NO_MEMORY;
    if (name == nullptr) name = "";
    // Stored before the attempt so that a failure can report the name; it is cleared once the
    // section is found.
    ut_strcpy_bounded(table->error_text(), CS_ERROR_TEXT_SIZE, name, nullptr, nullptr);
    c_cfg_section* section = nullptr;
    int code = open_data_source(name, is_file, &section);
    if (code != CS_OK) return code;
    table->error_text()[0] = '\0';
    const a_cs_option* rows = gateway ? cs_gateway_option_table : cs_combined_option_table();
    int rows_count = gateway ? GATEWAY_OPT_COUNT : COMBINED_OPT_COUNT;
    // Slot i of the table belongs to row i of the option table, so the two must keep the same
    // order. The smaller count ends the loop.
    for (int i = 0; i < count && i < rows_count; ++i) {
        // Entries for these two keys are ignored, and their slots stay as init left them.
        if (!gateway && (i == CP_DATA_SOURCE_NAME || i == CP_FILE_DATA_SOURCE_NAME)) continue;
        const char* value = lookup_key(section, rows[i]);
        if (value == nullptr || *value == '\0') continue;
        // A new password is taken from the file only when it is exactly "*".
        if (!gateway && i == CP_NEW_PASSWORD && strcmp(value, "*") != 0) continue;
        size_t n = strlen(value);
        if (!gateway && i == CP_SERVER_NAME && n > SERVER_NAME_LIMIT) n = SERVER_NAME_LIMIT;
        // The table gets its own copy because the section is released below. If memory runs out,
        // the values copied so far stay in the table.
        char* copy = static_cast<char*>(ut_malloc(n + 1));
        if (copy == nullptr) {
            g_odbc_file->free_section(section);
            return CS_ERR_NO_MEMORY;
        }
        memcpy(copy, value, n);
        copy[n] = '\0';
        table->values[i] = copy;
    }
    g_odbc_file->free_section(section);
    return CS_OK;
}

int odbc_lookup_data_source_slots(const char* name, a_cs_value_table* table, int is_file, int count) {
    return odbc_lookup_data_source(name, table, is_file, count, 0);
}

int odbc_lookup_gateway_data_source(const char* name, a_cs_value_table* table, int is_file) {
    return odbc_lookup_data_source(name, table, is_file, GATEWAY_OPT_COUNT, 1);
}

int odbc_get_value(const char* data_source, const char* key, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return 0;
    buffer[0] = '\0';
    if (data_source == nullptr || key == nullptr) return 0;
    c_cfg_section* section = nullptr;
    if (open_data_source(data_source, 0, &section) != CS_OK) return 0;
    // Looks up the key exactly as given, without the short names and aliases that lookup_key
    // tries.
    const char* value = section->get_value(key);
    int copied = value != nullptr && *value != '\0' ? ut_strcpy_bounded(buffer, size, value, nullptr, nullptr) : 0;
    // Released after the copy, since value was obtained from this section.
    g_odbc_file->free_section(section);
    return copied != 0;
}
