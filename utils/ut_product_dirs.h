#ifndef UT_PRODUCT_DIRS_H
#define UT_PRODUCT_DIRS_H
// The per-user, diagnostics and log directories and the ODBC data-source
// file. Functions returning a length leave an empty buffer when the path
// does not fit (see each).
#include <cstddef>

class UTCollation;

// $HOME/.veltrix12 (home from ut_get_home_dir). With create it is made (mode
// 0777) when missing and must be a writable directory. 1 = usable.
int ut_get_user_dir(char* buffer, size_t size, int create);
// The per-user directory (created when missing), '/', name; the length, 0
// when the directory is unusable or the path does not fit.
size_t ut_user_file_path(const char* name, char* buffer, size_t size);
// The same, only for a readable file that is no directory.
size_t ut_user_file_if_exists(const char* name, char* buffer, size_t size);
// 1 when path (one trailing '/' ignored) is an existing writable directory.
int ut_is_writable_dir(const UTCollation* c, const char* path);
// No second base directory on this platform: empty and 0.
size_t ut_get_shared_install_dir(char* buffer, size_t size);
// ZQDIAGDIR when writable, else the per-user "diagnostics" directory, else
// ".", the temporary directory or /tmp; the length (the path copied only
// when it fits), 0 when none is usable.
size_t ut_get_diag_dir(char* buffer, size_t size);
size_t ut_diag_file_path(const char* name, char* buffer, size_t size);
// The first writable of ZQLOGDIR, the per-user directory and ".", '/', name;
// the length, 0 when none is writable or the path does not fit.
size_t ut_log_file_path(const char* name, char* buffer, size_t size);
// ".odbc.ini": ut_find_odbc_ini; else the per-user directory (created when
// missing), '/', name, or the bare name when that directory is unusable;
// the length, 0 when it does not fit.
size_t ut_config_file_path(const char* name, char* buffer, size_t size);
// ODBCINI, ODBC_INI (values of 150 bytes or more count as unset), else
// ODBCHOME, HOME or the passwd home directory, '/', name. No existence test.
// The length (the path copied only when it fits); 0 without a home.
size_t ut_find_odbc_ini(const char* name, char* buffer, size_t size);

#endif
