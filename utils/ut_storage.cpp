/*
 * Finds the mount that a path lies on, then derives from its device either a device kind or, with
 * the partition list, a disk number. Both queries resolve the path with realpath first, because
 * mounts are matched by comparing text. The table paths are shared variables that
 * ut_set_storage_tables redirects for later queries; only the pointers are kept, so the caller's
 * strings must outlive their use.
 */
#include "utils/ut_storage.h"
#include "utils/ut_storage_tables.h"

#include <limits.h>
#include <mntent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "utils/etc/ut_bounded.h"
#include "utils/ut_syscall.h"

namespace {

const char *const default_mount_table = "/etc/mtab";
const char *const default_partitions = "/proc/partitions";
const char *mount_table = default_mount_table;
const char *partitions = default_partitions;

const size_t device_room = 4097;

// Indexed by the UT_DEVICE_ values, so the order must follow that enum.
const char *const kind_names[] = {"", "UNKNOWN", "CD", "REMOTE", "REMOVABLE", "FIXED", "RAMDISK"};

// The directory covers path when path goes on with '/' or ends there.
bool covers(const char *directory, size_t length, const char *path)
{
    // Length 0 must leave here, since directory[length - 1] would then read before the text.
    if (length == 0 || strncmp(path, directory, length) != 0)
        return false;
    // "/mnt" covers "/mnt/data" but not "/mnt2". The first test is for "/", which covers "/usr"
    // although no '/' follows it there.
    return directory[length - 1] == '/' || path[length] == '/' || path[length] == '\0';
}

bool is_remote_type(const char *type)
{
    static const char *const remote[] = {"nfs", "smb", "smbfs", "cifs"};
    for (const char *r : remote) {
        if (strcmp(type, r) == 0)
            return true;
    }
    return false;
}

int kind_by_device(const struct stat &device)
{
    bool block = S_ISBLK(device.st_mode);
    bool character = S_ISCHR(device.st_mode);
    // The major number decides only together with the node type: 9 is fixed as a block node but
    // removable as a character node.
    switch (major(device.st_rdev)) {
    case 1:
        return block ? UT_DEVICE_RAMDISK : UT_DEVICE_UNKNOWN;
    case 2:
        return block ? UT_DEVICE_REMOVABLE : UT_DEVICE_UNKNOWN;
    case 9: case 12: case 37: case 206:
        return character ? UT_DEVICE_REMOVABLE : block ? UT_DEVICE_FIXED : UT_DEVICE_UNKNOWN;
    case 11: case 15: case 16: case 17: case 18: case 20: case 23: case 24:
    case 25: case 26: case 27: case 28: case 29: case 32:
        return block ? UT_DEVICE_CD : UT_DEVICE_REMOVABLE;
    default:
        return block ? UT_DEVICE_FIXED : UT_DEVICE_UNKNOWN;
    }
}

// Resolves path and finds its mount; the length of the mount directory.
int mount_of(const char *path, char *device, size_t device_size, char *type, size_t type_size)
{
    char resolved[PATH_MAX];
    // -1 keeps an unresolvable path apart from 0, no mount found; ut_device_kind reports them as
    // different kinds.
    if (realpath(path, resolved) == NULL)
        return -1;
    return ut_find_mount(resolved, device, device_size, type, type_size);
}

}  // namespace

void ut_set_storage_tables(const char *table, const char *partition_list)
{
    mount_table = table != NULL ? table : default_mount_table;
    partitions = partition_list != NULL ? partition_list : default_partitions;
}

int ut_find_mount(const char *path, char *device, size_t device_size, char *type, size_t type_size)
{
    if (device_size > 0)
        device[0] = '\0';
    if (type_size > 0)
        type[0] = '\0';
    FILE *table = ut_fopen(mount_table, "r");
    if (table == NULL)
        return 0;
    struct mntent entry;
    char texts[8192];
    size_t best = 0;
    while (getmntent_r(table, &entry, texts, sizeof texts) != NULL) {
        size_t length = strlen(entry.mnt_dir);
        if (length <= best || !covers(entry.mnt_dir, length, path))
            continue;
        // Checked before best is raised, so an entry that does not fit cannot displace a shorter
        // match or block a later one of equal length.
        if (strlen(entry.mnt_fsname) >= device_size || strlen(entry.mnt_type) >= type_size)
            continue;
        ut_strcpy_bounded(device, device_size, entry.mnt_fsname, NULL, NULL);
        ut_strcpy_bounded(type, type_size, entry.mnt_type, NULL, NULL);
        best = length;
    }
    fclose(table);
    return (int)best;
}

int ut_device_kind(const char *path)
{
    char device[device_room];
    char type[256];
    int length = mount_of(path, device, sizeof device, type, sizeof type);
    if (length < 0)
        return UT_DEVICE_UNRESOLVED;
    if (length == 0)
        return UT_DEVICE_UNKNOWN;
    struct stat status;
    // A remote source such as "server:/export" is normally no path that stat can find, so the
    // file-system type is consulted only after stat fails.
    if (stat(device, &status) != 0)
        return is_remote_type(type) ? UT_DEVICE_REMOTE : UT_DEVICE_UNKNOWN;
    return kind_by_device(status);
}

int ut_device_kind_name(int kind, char *buffer, size_t size)
{
    if (kind == UT_DEVICE_UNRESOLVED || size == 0)
        return 0;
    const char *name = kind > 0 && kind <= UT_DEVICE_RAMDISK ? kind_names[kind] : kind_names[UT_DEVICE_UNKNOWN];
    // strncpy adds no terminator when the name fills the buffer, so one is forced: "FIXED" in 4
    // bytes becomes "FIX".
    strncpy(buffer, name, size);
    buffer[size - 1] = '\0';
    return 1;
}

int ut_disk_id(const char *path)
{
    char device[device_room];
    char type[256];
    if (mount_of(path, device, sizeof device, type, sizeof type) <= 0 || strncmp(device, "/dev/", 5) != 0)
        return -1;
    const char *device_name = device + 5;
    FILE *list = ut_fopen(partitions, "r");
    if (list == NULL)
        return -1;
    char line[1024];
    char name[1024];
    char disk[1024] = "";
    int skipped = 0;
    long previous_major = -1;
    int counter = 0;
    int result = -1;
    while (result < 0 && fgets(line, sizeof line, list) != NULL) {
        // Skips the heading and the blank line that open /proc/partitions.
        if (skipped < 2) {
            ++skipped;
            continue;
        }
        unsigned major_number = 0;
        // The starred fields are not counted, so a full line yields 2.
        if (sscanf(line, "%u %*u %*u %1023s", &major_number, name) != 2)
            continue;
        bool starts_group = (long)major_number != previous_major;
        previous_major = (long)major_number;
        if (starts_group)
            counter = 0;
        // A listed name that begins the device name ends the search. For sdb1 after sda and sda1,
        // sda opens major 8 with counter 0, sda1 is passed over, and sdb matches with ordinal 0 +
        // 1, giving 8 << 16 | 1.
        if (strncmp(name, device_name, strlen(name)) == 0) {
            result = (int)(major_number << 16) | (starts_group ? 0 : counter + 1);
        } else if (disk[0] == '\0' || strncmp(name, disk, strlen(disk)) != 0) {
            // Names beginning with the last disk's name count as its partitions and do not get
            // here. The first disk of a major has ordinal 0, so only later ones raise the counter.
            ut_strcpy_bounded(disk, sizeof disk, name, NULL, NULL);
            if (!starts_group)
                ++counter;
        }
    }
    fclose(list);
    return result;
}
