#ifndef UT_STORAGE_TABLES_H
#define UT_STORAGE_TABLES_H

// Test seam: the mount table and partition list the storage queries read.
// NULL restores "/etc/mtab" or "/proc/partitions".
void ut_set_storage_tables(const char *mount_table, const char *partitions);

#endif
