/*
 * Checks the log from outside: when it opens, the exact bytes it writes, its removal, and the
 * fallback to standard error. The stream and the logged flag are process-wide, so a fresh open
 * needs a reset first. The log's name is relative, so everything happens in the current directory.
 */
#include "cloud/stash/stash_log.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "cloud/stash/stash_test_util.h"

namespace {

using StashLogTest = StashDirTest;

TEST_F(StashLogTest, OpensOnFirstMessageAndWritesExactLines)
{
    EXPECT_FALSE(exists("nimbrastash.log"));
    EXPECT_FALSE(stash_message_logged());
    EXPECT_EQ(log_message(STASH_MSG_NO_CONTENT), 0);
    EXPECT_TRUE(stash_message_logged());
    log_message_text(STASH_MSG_UNKNOWN_ARGUMENT, "-q");
    log_message_pair(STASH_MSG_BAD_VALUE, "v", "-a");
    log_message_text(STASH_MSG_MISSING_VALUE, nullptr);
    log_errno(STASH_MSG_SEEK_FILE, "f.bin", 22);
    log_message_errno(STASH_MSG_SET_VARIABLE, nullptr, 0, nullptr);
    // Arguments are copied out with fputs and never scanned as formats, so these percent signs
    // must come out literally.
    log_message_text(STASH_MSG_CANNOT_EXECUTE, "%s%n");
    // Each message ends with a flush, so the text is in the file while the stream is still open.
    EXPECT_EQ(log_text(),
              "No content\n"
              "Unknown argument \"-q\"\n"
              "Bad value \"v\" for argument \"-a\"\n"
              "Missing value for argument \"\"\n"
              "Failed to seek on \"f.bin\" file, errno=22, \"Invalid argument\"\n"
              "Failed to set \"\" directory, errno=0, \"\"\n"
              "Unable to execute \"%s%n\"\n");
}

TEST_F(StashLogTest, OldLogIsRemoved)
{
    dir.write("nimbrastash.log", "old\n");
    remove_old_log();
    EXPECT_FALSE(exists("nimbrastash.log"));
}

// A link or a directory in the log's place sends the text to stderr; a
// link's target is never created.
TEST_F(StashLogTest, FallsBackToStderrInsteadOfFollowingALink)
{
    ASSERT_EQ(symlink("victim", "nimbrastash.log"), 0);
    EXPECT_EQ(capture_stderr([] { log_message(STASH_MSG_NO_CONTENT); }), "No content\n");
    EXPECT_TRUE(stash_message_logged());
    EXPECT_FALSE(exists("victim"));
    struct stat status;
    // lstat examines the link itself; stat would follow it to the absent target and fail.
    ASSERT_EQ(lstat("nimbrastash.log", &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));

    // Without this the stream would stay on stderr and the directory would never be tried.
    stash_reset_state();
    ASSERT_EQ(unlink("nimbrastash.log"), 0);
    ASSERT_EQ(mkdir("nimbrastash.log", 0755), 0);
    EXPECT_EQ(capture_stderr([] { log_message_text(STASH_MSG_MISSING_OPTION, "-b"); }),
              "Missing option \"-b\"\n");
    EXPECT_TRUE(stash_message_logged());
}

}  // namespace
