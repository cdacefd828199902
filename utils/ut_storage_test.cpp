/*
 * Runs the storage queries on mount and partition tables written into a temporary directory. Most
 * tests list that same directory as the mount point, so a query on dir reaches the device under
 * test while the path really exists for realpath. Neither table exists until a test writes it, and
 * each write replaces the former content.
 */
#include "utils/ut_storage.h"
#include "utils/ut_storage_tables.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string.h>

#include <string>

namespace {

class Storage : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/vxstXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        char resolved[PATH_MAX];
        // The queries compare mount directories with realpath's result, so a symbolic link in the
        // path would keep entries naming dir from matching.
        ASSERT_NE(realpath(pattern, resolved), nullptr);
        dir = resolved;
        mtab = dir + "/mtab";
        partitions = dir + "/partitions";
        // The pointers are kept, so mtab and partitions must not be changed from here until
        // TearDown.
        ut_set_storage_tables(mtab.c_str(), partitions.c_str());
    }
    void TearDown() override
    {
        // Restores the defaults before the strings behind the pointers are destroyed with the
        // fixture.
        ut_set_storage_tables(NULL, NULL);
        ASSERT_EQ(system(("rm -rf " + dir).c_str()), 0);
    }
    void write(const std::string &path, const std::string &text)
    {
        FILE *f = fopen(path.c_str(), "w");
        fputs(text.c_str(), f);
        fclose(f);
    }
    std::string dir, mtab, partitions;
};

TEST_F(Storage, LongestWholeComponentPrefixWins)
{
    // The long device name does not fit the 16-byte buffer below and is passed over. That makes
    // sdb1 the first usable /mnt/data entry, which dupe, of equal length, does not replace. The
    // shorter /mnt comes last to show that position does not decide.
    write(mtab, "/dev/sda1 / ext4 rw 0 0\n"
                "/dev/a_very_long_device_name /mnt/data ext4 rw 0 0\n"
                "/dev/sdb1 /mnt/data ext4 rw 0 0\n"
                "/dev/dupe /mnt/data xfs rw 0 0\n"
                "/dev/sdc1 /mnt ext3 rw 0 0\n");
    struct mount_case {
        const char *path;
        int length;
        const char *device;
        const char *type;
    };
    // "/mnt/database" starts with "/mnt/data" but not as a whole component, so it belongs to /mnt
    // with length 4.
    const mount_case cases[] = {
        {"/mnt/data/file", 9, "/dev/sdb1", "ext4"},
        {"/mnt/data", 9, "/dev/sdb1", "ext4"},
        {"/mnt/database", 4, "/dev/sdc1", "ext3"},
        {"/usr/bin", 1, "/dev/sda1", "ext4"},
    };
    for (const mount_case &c : cases) {
        SCOPED_TRACE(c.path);
        char device[16], type[8];
        EXPECT_EQ(ut_find_mount(c.path, device, sizeof device, type, sizeof type), c.length);
        EXPECT_STREQ(device, c.device);
        EXPECT_STREQ(type, c.type);
    }
}

TEST_F(Storage, MissingTablesAndRemoteMounts)
{
    char device[64], type[16];
    // No table has been written yet. Failing to open one counts as no mount, while a path that
    // does not resolve is told apart as UNRESOLVED.
    EXPECT_EQ(ut_find_mount("/", device, sizeof device, type, sizeof type), 0);
    EXPECT_EQ(ut_device_kind(dir.c_str()), UT_DEVICE_UNKNOWN);
    EXPECT_EQ(ut_disk_id(dir.c_str()), -1);
    EXPECT_EQ(ut_device_kind((dir + "/missing").c_str()), UT_DEVICE_UNRESOLVED);

    // The device cannot be found by stat, so the type nfs decides. The ext4 entry after it has a
    // missing device as well but stays UNKNOWN.
    write(mtab, "server:/export " + dir + " nfs rw 0 0\n");
    EXPECT_EQ(ut_device_kind(dir.c_str()), UT_DEVICE_REMOTE);
    write(mtab, "/dev/none-such " + dir + " ext4 rw 0 0\n");
    EXPECT_EQ(ut_device_kind(dir.c_str()), UT_DEVICE_UNKNOWN);

    char name[16];
    EXPECT_EQ(ut_device_kind_name(UT_DEVICE_UNRESOLVED, name, sizeof name), 0);
    EXPECT_EQ(ut_device_kind_name(UT_DEVICE_REMOTE, name, sizeof name), 1);
    EXPECT_STREQ(name, "REMOTE");
    EXPECT_EQ(ut_device_kind_name(9, name, sizeof name), 1);
    EXPECT_STREQ(name, "UNKNOWN");
    char small[4];
    // Four bytes leave room for three letters and the terminator; cutting the word still counts as
    // success.
    EXPECT_EQ(ut_device_kind_name(UT_DEVICE_FIXED, small, sizeof small), 1);
    EXPECT_STREQ(small, "FIX");
}

TEST_F(Storage, DiskIdsOfDisksAndPartitions)
{
    // The heading and the blank line are needed, as the reader drops two lines. Partitions take no
    // ordinal, so sdc is 2, and nvme0n1 opens a new major and starts again at 0.
    write(partitions, "major minor  #blocks  name\n\n"
                      "   8        0    1000 sda\n"
                      "   8        1     500 sda1\n"
                      "   8       16    1000 sdb\n"
                      "   8       17     500 sdb1\n"
                      "   8       32    1000 sdc\n"
                      " 259        0    1000 nvme0n1\n"
                      " 259        1     500 nvme0n1p1\n");
    struct disk_case {
        const char *device;
        int id;
    };
    // xyz is in no list line, whereas tmpfs already fails for lack of the "/dev/" prefix.
    const disk_case cases[] = {
        {"/dev/sda1", 8 << 16}, {"/dev/sda", 8 << 16},          {"/dev/sdb1", 8 << 16 | 1},
        {"/dev/sdc", 8 << 16 | 2}, {"/dev/nvme0n1p1", 259 << 16}, {"/dev/xyz", -1},
        {"tmpfs", -1},
    };
    for (const disk_case &c : cases) {
        SCOPED_TRACE(c.device);
        write(mtab, std::string(c.device) + " " + dir + " ext4 rw 0 0\n");
        EXPECT_EQ(ut_disk_id(dir.c_str()), c.id);
    }
}

TEST_F(Storage, KindsByDeviceNode)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "creating device nodes needs root";
    struct node_case {
        unsigned major_number;
        mode_t type;
        int kind;
    };
    // Majors 8, 9 and 11 appear as block and character nodes, because the kind depends on both.
    const node_case cases[] = {
        {1, S_IFBLK, UT_DEVICE_RAMDISK},   {2, S_IFBLK, UT_DEVICE_REMOVABLE}, {9, S_IFCHR, UT_DEVICE_REMOVABLE},
        {9, S_IFBLK, UT_DEVICE_FIXED},     {11, S_IFBLK, UT_DEVICE_CD},       {11, S_IFCHR, UT_DEVICE_REMOVABLE},
        {8, S_IFBLK, UT_DEVICE_FIXED},     {8, S_IFCHR, UT_DEVICE_UNKNOWN},
    };
    std::string node = dir + "/node";
    for (const node_case &c : cases) {
        SCOPED_TRACE(c.major_number);
        // mknod refuses an existing name, so the previous row's node has to go first.
        unlink(node.c_str());
        // Root may still be denied device nodes, for instance in a container, so a refusal skips
        // the test.
        if (mknod(node.c_str(), c.type | 0600, makedev(c.major_number, 0)) != 0)
            GTEST_SKIP() << "mknod refused: " << strerror(errno);
        write(mtab, node + " " + dir + " ext4 rw 0 0\n");
        EXPECT_EQ(ut_device_kind(dir.c_str()), c.kind);
    }
}

}  // namespace
