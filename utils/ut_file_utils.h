#ifndef UT_FILE_UTILS_H
#define UT_FILE_UTILS_H
// Temporary file names, file copies, dated and numbered backups, free space.
#include <cstddef>
#include <cstdint>

struct a_datetime;

// Creates a new empty file (mode 0600) named by prefix (NULL: "_T") and six
// random characters in the directory of ut_temp_dir_from_env, else /tmp, and
// puts its name into buffer. Returns buffer; NULL and an empty buffer when
// the file cannot be made or its name does not fit.
char* ut_temp_file_name(char* buffer, size_t size, const char* prefix);

// Copies from into to (created or truncated) in page-size blocks. The target
// gets 0644 masked by the source's permission bits. 1 when every byte was
// written and both files closed cleanly, else 0.
int ut_copy_file(const char* from, const char* to);

// Renames from to to unless something, even a dangling link, carries the
// name to: 0 = renamed, else -1 with errno (EEXIST when to is taken). Uses
// renameat2 with RENAME_NOREPLACE, and link then unlink where the file system
// refuses that flag. Every backup move takes its name through it, so that a
// name taken meanwhile by another process is never replaced.
int ut_rename_no_replace(const char* from, const char* to);

// Dated backups in the file's own directory, named YYMMDDNN.extension (NN
// from 00; from 100 on in plain decimal) by the first free name. The file
// must exist and be writable. Rename: 1 = renamed. Copy: the name is built
// in buffer; 1 = copied.
int ut_backup_rename_dated(const char* path, const char* extension);
int ut_backup_copy_dated(const char* path, const char* extension, char* buffer, size_t size);

// Numbered backups path.1 .. path.count, the oldest at the lowest number
// (count 0: the first free number up to 1000, none when all are taken;
// count below 0: path.old replaced). 1 when the file was renamed.
int ut_rotate_backups(const char* path, int count);

// Free (for root all free, else those free to unprivileged users) and total
// bytes of the file system holding path; either output may be NULL.
// 1 = filled, 0 for a NULL path or a file system that cannot be queried.
int ut_disk_free_space(const char* path, uint64_t* available, uint64_t* total);

// Test seam: the date of dated backups comes from fn (NULL: today).
typedef void (*ut_today_fn)(a_datetime* datetime);
void ut_set_backup_today_fn(ut_today_fn fn);
// Test seam: non-zero makes ut_rename_no_replace take RENAME_NOREPLACE as refused.
void ut_set_rename_no_replace_refused(int refused);

#endif
