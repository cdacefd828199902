// The sinks and their composition from the quiet and output-file settings.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "cloud/fetch/fetch_test_support.h"
#include "utils/ut_test_dir.h"

namespace {

using fetchtest::RecordingSink;

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    // An empty or unopened file inserts nothing and sets the fail bit of text; str() still gives
    // "", so a missing file reads like an empty one.
    text << file.rdbuf();
    return text.str();
}

// Runs body with standard output and standard error captured in files
// under dir; gives back what each received.
class ConsoleCapture {
public:
    explicit ConsoleCapture(const TestDir& dir) : dir(dir) {
        // Text buffered before the capture must leave now, or it would end up in the capture
        // files.
        std::cout.flush();
        std::cerr.flush();
        savedOut = dup(1);
        savedErr = dup(2);
        int out = open(dir.path("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(dir.path("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        dup2(err, 2);
        close(out);
        close(err);
    }
    // Must run once for each capture: no destructor restores the descriptors, and out and err stay
    // empty until then.
    void stop() {
        // Flushed while descriptors 1 and 2 still lead to the files; after the dup2 calls the rest
        // would go to the real console.
        std::cout.flush();
        std::cerr.flush();
        dup2(savedOut, 1);
        dup2(savedErr, 2);
        close(savedOut);
        close(savedErr);
        out = readFile(dir.path("stdout"));
        err = readFile(dir.path("stderr"));
    }
    std::string out;
    std::string err;

private:
    // Held by reference, so the directory object must outlive the capture; stop() reads the files
    // through it.
    const TestDir& dir;
    int savedOut;
    int savedErr;
};

class SinkTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(scratch.ok()); }

    // Writes a normal and an error line through the composed sinks.
    ConsoleCapture writeThrough(bool quiet, const std::string& file) {
        ConsoleCapture capture(scratch);
        {
            // The inner block destroys the sinks before the capture stops, so a file sink is
            // closed by the time a test reads its file.
            OutputStreamPtr out;
            OutputStreamPtr err;
            CloudComposeSinks(quiet, file, out, err);
            *out << "normal";
            *out << std::endl;
            *err << "error";
            *err << std::endl;
            *out << "again";
            // "again" has no line end to flush it, so this call pushes it out.
            out->flush();
        }
        capture.stop();
        return capture;
    }

    TestDir scratch;
};

TEST_F(SinkTest, QuietDropsEverything) {
    ConsoleCapture capture = writeThrough(true, "");
    EXPECT_EQ(capture.out, "");
    EXPECT_EQ(capture.err, "");
}

TEST_F(SinkTest, QuietWithAFileWritesOnlyTheFileInOrder) {
    ConsoleCapture capture = writeThrough(true, scratch.path("f"));
    EXPECT_EQ(capture.out, "");
    EXPECT_EQ(capture.err, "");
    // Both names are the same sink here, which is why "error" falls between the two normal texts.
    EXPECT_EQ(readFile(scratch.path("f")), "normal\nerror\nagain");
}

TEST_F(SinkTest, AFileJoinsBothConsoleStreams) {
    ConsoleCapture capture = writeThrough(false, scratch.path("f"));
    EXPECT_EQ(capture.out, "normal\nagain");
    EXPECT_EQ(capture.err, "error\n");
    // The two multi sinks share one file sink and so one write position; two separate openings
    // would overwrite each other's text.
    EXPECT_EQ(readFile(scratch.path("f")), "normal\nerror\nagain");
}

TEST_F(SinkTest, AFileInAMissingDirectoryIsDroppedSilently) {
    ConsoleCapture capture = writeThrough(false, scratch.path("missing/f"));
    // The failed file sink ignores its writes, and the console member beside it still gets each
    // one.
    EXPECT_EQ(capture.out, "normal\nagain");
    EXPECT_EQ(capture.err, "error\n");
    EXPECT_NE(access(scratch.path("missing").c_str(), F_OK), 0);
}

TEST_F(SinkTest, AnExistingFileIsTruncatedWhenNothingIsPrinted) {
    const std::string path = scratch.path("f");
    std::ofstream(path) << "old contents";
    OutputStreamPtr out;
    OutputStreamPtr err;
    CloudComposeSinks(true, path, out, err);
    // Compares the pointers: with quiet and a file, both names must be one sink. Opening alone has
    // already emptied the file.
    EXPECT_EQ(out, err);
    EXPECT_EQ(readFile(path), "");
}

TEST(MultiSink, EveryCallReachesEachMemberInOrder) {
    std::string log;
    MultiOutputStream multi;
    multi.add(OutputStreamPtr(new RecordingSink("a", &log)));
    multi.add(OutputStreamPtr(new RecordingSink("b", &log)));
    multi << "x";
    multi << std::endl;
    multi.flush();
    // The members alternate within each call: "x" goes to a and then b before the line end goes to
    // either.
    EXPECT_EQ(log, "xx\n\n<a><b>");
}

TEST(FileSink, LineEndsFlushTheFile) {
    TestDir scratch;
    ASSERT_TRUE(scratch.ok());
    const std::string path = scratch.path("f");
    FileOutputStream file(path);
    file << "line";
    file << std::endl;
    EXPECT_EQ(readFile(path), "line\n");
    file << "pending";
    // The short text waits in the stream's buffer, since no line end or flush has followed it.
    EXPECT_EQ(readFile(path), "line\n");
    file.flush();
    EXPECT_EQ(readFile(path), "line\npending");
}

}  // namespace
