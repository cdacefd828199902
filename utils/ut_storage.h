#ifndef UT_STORAGE_H
#define UT_STORAGE_H

#include <stddef.h>

// Device kinds of ut_device_kind.
enum {
    UT_DEVICE_UNRESOLVED = 0,
    UT_DEVICE_UNKNOWN = 1,
    UT_DEVICE_CD = 2,
    UT_DEVICE_REMOTE = 3,
    UT_DEVICE_REMOVABLE = 4,
    UT_DEVICE_FIXED = 5,
    UT_DEVICE_RAMDISK = 6
};

// The mount whose directory is the longest prefix of path (whole path
// components; ties go to the first entry): its device and file-system type
// into the buffers, and the directory's length. 0 when none matched. Entries
// whose device or type would not fit are not used.
int ut_find_mount(const char *path, char *device, size_t device_size, char *type, size_t type_size);

int ut_device_kind(const char *path);
// The kind's word ("FIXED", ...); 0 and nothing written for kind 0.
int ut_device_kind_name(int kind, char *buffer, size_t size);

// (major << 16) | ordinal of the disk that holds path, or -1.
int ut_disk_id(const char *path);

#endif
