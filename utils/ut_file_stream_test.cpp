/*
 * Runs the descriptor-backed streams against real files and pipes in a private temporary
 * directory. Source bytes go in through an output stream, are pulled across by copy_to, and are
 * read back by a separate stream or a plain read for comparison. Failures are provoked with closed
 * descriptors and a missing path, and the recorded errno is compared. Inner blocks end the
 * lifetime of streams before the next step looks at the file or descriptor they worked on.
 */
#include "utils/ut_file_stream.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

class FileStreamTest : public testing::Test {
protected:
    void SetUp() override {
        const char* base = getenv("TMPDIR");
        // An empty TMPDIR counts as unset. mkdtemp replaces the six X characters in place, so the
        // template has to be a writable string.
        std::string templ = std::string(base && *base ? base : "/tmp") + "/ut_file_stream_XXXXXX";
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir = templ;
    }
    void TearDown() override {
        // rmdir takes only an empty directory, so the files go first. For a name that a test did
        // not create, unlink merely fails and the result is ignored.
        for (const char* name : {"/in", "/out"}) {
            unlink((dir + name).c_str());
        }
        rmdir(dir.c_str());
    }
    std::string dir;
};

TEST_F(FileStreamTest, FailedReadAndWriteRecordErrno) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ::close(fds[0]);
    ::close(fds[1]);
    // Both numbers now name no open descriptor, so using them must give EBADF. Nothing may open a
    // descriptor in between, as the kernel could hand out the same number again.
    PosixIStream in(fds[0]);
    EXPECT_EQ(in.error_number(), 0);
    char buf[4];
    EXPECT_EQ(in.read(buf, sizeof buf), 0u);
    EXPECT_TRUE(in.closed);
    EXPECT_EQ(in.error_kind(), UT_FILE_ERROR_SYSTEM);
    EXPECT_EQ(in.error_number(), EBADF);
    EXPECT_EQ(in.error(), 0);
    // With -1 in place the destructor has no stale number left to act on.
    in.fd = -1;

    PosixOStream out(fds[1]);
    EXPECT_EQ(out.write("x", 1), 0);
    EXPECT_TRUE(out.closed);
    EXPECT_EQ(out.last_error().error_number, EBADF);
    out.fd = -1;
}

TEST_F(FileStreamTest, FailedOpenRecordsErrno) {
    PosixIStream in;
    EXPECT_FALSE(in.open((dir + "/missing").c_str(), O_RDONLY, 0));
    EXPECT_EQ(in.error_number(), ENOENT);
}

TEST_F(FileStreamTest, CopyWithoutLimitMovesTheWholeFile) {
    std::string data(5 * 4096 + 123, '\0');
    for (size_t i = 0; i < data.size(); ++i) {
        // i * 31 alone repeats every 256 bytes, which would make the 4096-byte blocks equal. The
        // block index makes byte 4096 a 1 where byte 0 is 0, so a swapped or repeated block shows.
        data[i] = char(i * 31 + i / 4096);
    }
    const std::string in_path = dir + "/in";
    const std::string out_path = dir + "/out";
    {
        PosixOStream out;
        ASSERT_TRUE(out.open(in_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
        ASSERT_EQ(out.write(data.data(), uint32_t(data.size())), int32_t(data.size()));
    }
    {
        PosixIStream in;
        ASSERT_TRUE(in.open(in_path.c_str(), O_RDONLY, 0));
        PosixOStream file_out;
        ASSERT_TRUE(file_out.open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
        uint8_t buffer[1000];
        // Declared after file_out, so it is destroyed first, while the stream it points to still
        // exists. The 20603 bytes are no multiple of its 1000, so the copy ends on a partly filled
        // buffer.
        UTOStreamBuffer out(&file_out, buffer, sizeof buffer);
        in.copy_to(&out, UT_STREAM_NO_LIMIT);
        EXPECT_TRUE(in.closed);
        EXPECT_FALSE(out.closed);
    }
    PosixIStream check;
    ASSERT_TRUE(check.open(out_path.c_str(), O_RDONLY, 0));
    std::string copied(data.size() + 10, '\0');
    uint32_t got = 0;
    // The ten spare bytes in copied keep the requested size above zero after the last expected
    // byte, so the loop ends at end of file, and surplus output would be seen.
    for (uint32_t part; (part = ut_stream_read(&check, &copied[got], uint32_t(copied.size() - got))) != 0;) {
        got += part;
    }
    copied.resize(got);
    EXPECT_EQ(copied, data);
}

TEST_F(FileStreamTest, CopyReachesAnUnbufferedOutputAndOwnershipDecidesTheClose) {
    const std::string in_path = dir + "/in";
    {
        PosixOStream out;
        ASSERT_TRUE(out.open(in_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
        ASSERT_EQ(out.write("abc", 3), 3);
    }
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    {
        PosixIStream in;
        ASSERT_TRUE(in.open(in_path.c_str(), O_RDONLY, 0));
        PosixOStream borrowed(fds[1], false);
        in.copy_to(&borrowed, UT_STREAM_NO_LIMIT);
        EXPECT_TRUE(in.closed);
    }
    char got[5] = {};
    ASSERT_EQ(write(fds[1], "d", 1), 1) << "the borrowed descriptor stays open";
    // The pipe already holds abc from the copy and the d just written, so one read can return all
    // four; the fifth byte of got stays zero and ends the string.
    ASSERT_EQ(read(fds[0], got, 4), 4);
    EXPECT_STREQ(got, "abcd");
    {
        PosixOStream owner(fds[1]);
    }
    EXPECT_EQ(fcntl(fds[1], F_GETFD), -1) << "the owning stream closed it";
    ::close(fds[0]);
}

TEST_F(FileStreamTest, DescriptorStreamReadsToTheEndAndRecordsFailures) {
    const std::string path = dir + "/in";
    {
        PosixOStream out;
        ASSERT_TRUE(out.open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
        ASSERT_EQ(out.write("abcdefg", 7), 7);
    }
    int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    UTDescriptorIStream in(fd);
    char buf[4];
    EXPECT_EQ(in.read(buf, sizeof buf), 4u);
    EXPECT_EQ(std::string(buf, 4), "abcd");
    // Seven bytes through a four-byte buffer arrive as 4, 3 and 0. The short read does not yet
    // close the stream; the empty one does.
    EXPECT_EQ(in.read(buf, sizeof buf), 3u);
    EXPECT_FALSE(in.closed);
    EXPECT_EQ(in.read(buf, sizeof buf), 0u);
    EXPECT_TRUE(in.closed);
    EXPECT_EQ(in.last_error().error_number, 0);
    EXPECT_EQ(::close(fd), 0) << "the caller's descriptor stays open";

    // The same number, closed just above, now fails. End of file and failure both set closed, and
    // only the error number tells them apart.
    UTDescriptorIStream bad(fd);
    EXPECT_EQ(bad.read(buf, sizeof buf), 0u);
    EXPECT_TRUE(bad.closed);
    EXPECT_EQ(bad.last_error().error_number, EBADF);
}

}  // namespace
