/*
 * Drives CloudSaveBodyToFile with bodies of known content and checks both its answer and the bytes
 * left on disk. The bodies come from a scripted stream that sets window size and final error code,
 * from memory streams, and from HTTP responses parsed out of memory. The fixture gives each test
 * an empty temporary directory as working directory, so the relative targets and expected paths in
 * the cases resolve inside it. Failures are checked through the CloudError held in the returned
 * value: its phase and category, and in most tests its path and message too.
 */
#include "cloud/client/cloud_download.h"

#include "net/net_http.h"
#include "net/net_http_response.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "cloud/client/cloud_error.h"
#include "utils/ut_stream.h"

namespace {

// A body served in windows of a chosen size; once its bytes are used up it
// closes and error() answers the chosen code.
class ScriptedBody : public UTBufferedIStream {
public:
    ScriptedBody(const std::string& data, uint32_t window, int code) : m_data(data), m_window(window), m_code(code) {}
    // Publishes the next window by pointing cur and end into m_data instead of copying, so m_data
    // must stay unchanged while the body is read. With no bytes left, as for empty data on the
    // first call, it closes the stream.
    void fill() override {
        if (m_served >= m_data.size()) {
            close();
            return;
        }
        // The last window is shortened to what is left: 10000 bytes in windows of 4097 come as
        // 4097, 4097 and 1806. The window must be above 0, or m_served would never advance.
        size_t n = std::min<size_t>(m_window, m_data.size() - m_served);
        cur = reinterpret_cast<const uint8_t*>(m_data.data()) + m_served;
        end = cur + n;
        m_served += n;
    }
    // Turns to the code as soon as the last window is handed out, which can be before it is
    // consumed. That suits CloudSaveBodyToFile, which asks for the error after copying to the end.
    int error() override { return m_served >= m_data.size() ? m_code : 0; }

private:
    std::string m_data;
    uint32_t m_window;
    int m_code;
    size_t m_served = 0;
};

// Test data whose 256-byte stretches differ, so a repeated, lost or swapped window changes the
// result. The term i * 7 alone would repeat every 256 bytes; i / 251 shifts it, making byte 0
// equal 0 but byte 256 equal 1 (1792 + 1, masked).
std::string pattern(size_t n) {
    std::string data(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        data[i] = char((i * 7 + i / 251) & 0xFF);
    }
    return data;
}

// Binary mode keeps the bytes as stored. A file that cannot be opened reads as an empty string, so
// a test expecting empty content has to check existence separately.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// lstat does not follow links, so a dangling symbolic link would count as existing too.
bool exists(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

// Call it after isError() has been asserted, since boost::get throws when the value holds another
// type. The reference points into the error owned by value, so value has to outlive it.
const CloudError& error_of(const CloudValue& value) {
    return *boost::get<boost::shared_ptr<CloudError>>(value);
}

// Runs each test in a fresh temporary directory holding the directory "out".
class CloudDownload : public ::testing::Test {
protected:
    void SetUp() override {
        const char* base = getenv("TMPDIR");
        // An unset and an empty TMPDIR both fall back to /tmp. mkdtemp replaces the X characters
        // in place, which is why the template is a writable string, kept as m_dir afterwards.
        std::string pattern_path = std::string(base && *base ? base : "/tmp") + "/cloud-download-XXXXXX";
        ASSERT_NE(mkdtemp(&pattern_path[0]), nullptr);
        m_dir = pattern_path;
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        m_previous = here;
        ASSERT_EQ(chdir(m_dir.c_str()), 0);
        ASSERT_EQ(mkdir("out", 0777), 0);
    }
    void TearDown() override {
        // Runs even when SetUp failed part way. The working directory is restored first, so that
        // the process is not left inside a directory that is about to be removed.
        if (!m_previous.empty()) {
            EXPECT_EQ(chdir(m_previous.c_str()), 0);
        }
        std::string command = "rm -rf '" + m_dir + "'";
        EXPECT_EQ(system(command.c_str()), 0);
    }

    static CloudValue save(UTBufferedIStream* body, const std::string& requestPath, const std::string& target) {
        return CloudSaveBodyToFile(nullptr, body, "application/octet-stream", requestPath, target);
    }
    static CloudValue save_text(const std::string& text, const std::string& requestPath, const std::string& target) {
        UTBufIStream body(text.data(), uint32_t(text.size()));
        return save(&body, requestPath, target);
    }

    std::string m_dir;
    // Working directory to return to; empty when SetUp stopped before finding it out.
    std::string m_previous;
};

TEST_F(CloudDownload, ChoosesTheFilePath) {
    struct Case {
        const char* target;
        const char* request;
        const char* path;
    };
    // The request decides the name only for an empty target or an existing directory. For
    // "/nimbra/files/dir2//\" the last character that is no separator is at 17 and the separator
    // before it at 13, so the name is the four characters from 14, "dir2". The "%2f" in the last
    // case is not decoded and therefore does not split the name.
    const Case cases[] = {
        {"", "/nimbra/files/a.txt", "./a.txt"},
        {"out", "/nimbra/files/a.txt", "out/a.txt"},
        {"out/", "/nimbra/files/b.txt", "out/b.txt"},
        {"new.bin", "/nimbra/files/a.txt", "new.bin"},
        {"out/new.bin", "/nimbra/files/a.txt", "out/new.bin"},
        {"out", "/nimbra/files/dir/", "out/dir"},
        {"out", "/nimbra/files/dir2//\\", "out/dir2"},
        {"out", "\\nimbra\\files\\c.txt", "out/c.txt"},
        {"out", "/nimbra/files\\d.txt", "out/d.txt"},
        {"out", "e.txt", "out/e.txt"},
        {"out", "/nimbra/files/filename(sub%2fsetup)", "out/filename(sub%2fsetup)"},
    };
    for (const Case& c : cases) {
        // The expected paths all differ and each body names its own, so content left by another
        // case cannot pass.
        std::string body = std::string("body of ") + c.path;
        CloudValue result = save_text(body, c.request, c.target);
        ASSERT_TRUE(result.isString()) << c.target << " " << c.request;
        EXPECT_STREQ(result.c_str(), c.path) << c.target << " " << c.request;
        EXPECT_EQ(read_file(c.path), body);
    }
}

TEST_F(CloudDownload, OverwritesAndTruncatesAnExistingFile) {
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the save. Without truncation, 4995 of these characters would remain after
    // "short".
    std::ofstream("old.bin") << std::string(5000, 'x');
    CloudValue result = save_text("short", "/nimbra/files/a.txt", "old.bin");
    ASSERT_TRUE(result.isString());
    EXPECT_STREQ(result.c_str(), "old.bin");
    EXPECT_EQ(read_file("old.bin"), "short");
}

TEST_F(CloudDownload, PathsThatCannotBeOpenedCreateNothing) {
    struct Case {
        const char* target;
        const char* request;
        const char* path;
        int errnum;
    };
    // A request of separators alone has an empty last segment, leaving "out/", and ".." names a
    // directory as well; opening either for writing gives EISDIR. The last two targets fail to
    // stat, are taken as file paths and fail in open, which creates no parent directories.
    const Case cases[] = {
        {"out", "////", "out/", EISDIR},
        {"out/", "/", "out/", EISDIR},
        {"out", "/nimbra/..", "out/..", EISDIR},
        {"missing/a.txt", "/nimbra/files/a.txt", "missing/a.txt", ENOENT},
        {"/dev/null/x", "/nimbra/files/a.txt", "/dev/null/x", ENOTDIR},
    };
    for (const Case& c : cases) {
        CloudValue result = save_text("data", c.request, c.target);
        ASSERT_TRUE(result.isError()) << c.target << " " << c.request;
        const CloudError& error = error_of(result);
        EXPECT_EQ(error.phase(), CLOUD_PHASE_WRITE_FILE);
        EXPECT_EQ(error.category(), CLOUD_ERR_FILE);
        EXPECT_EQ(error.request(), c.path);
        EXPECT_EQ(error.message(), strerror(c.errnum)) << c.path;
    }
    EXPECT_FALSE(exists("missing"));
    EXPECT_FALSE(exists("out/a.txt"));
}

TEST_F(CloudDownload, EmptyBodyGivesAnEmptyFile) {
    CloudValue result = save_text("", "/nimbra/files/empty", "out");
    ASSERT_TRUE(result.isString());
    // Needed beside the content check, because read_file also answers "" for a missing file.
    EXPECT_TRUE(exists("out/empty"));
    EXPECT_EQ(read_file("out/empty"), "");
}

TEST_F(CloudDownload, CopiesBodiesByteForByteWhateverTheWindow) {
    const std::string data = pattern(10000);
    // Sizes on both sides of 4096, single bytes, and the whole body at once. Each pass truncates
    // the file of the pass before.
    for (uint32_t window : {1u, 100u, 4095u, 4096u, 4097u, 8192u, 10000u}) {
        ScriptedBody body(data, window, 0);
        CloudValue result = save(&body, "/nimbra/files/data.bin", "out");
        ASSERT_TRUE(result.isString()) << "window " << window;
        EXPECT_EQ(read_file("out/data.bin"), data) << "window " << window;
    }
    // Saved under a new name, so the file from the loop cannot satisfy the check.
    UTBufIStream whole(data.data(), uint32_t(data.size()));
    ASSERT_TRUE(save(&whole, "/nimbra/files/whole.bin", "out").isString());
    EXPECT_EQ(read_file("out/whole.bin"), data);
}

TEST_F(CloudDownload, CutBodyIsAnErrorAndKeepsWhatArrived) {
    struct Case {
        int code;
        int32_t category;
    };
    // 42 is a code CloudTransportCategory does not know; it answers 0 and the save falls back to
    // the bad message category, so a cut body is still reported as an error.
    const Case cases[] = {
        {HTTP_BAD_RESPONSE, CLOUD_ERR_BAD_MESSAGE},
        {HTTP_TIMED_OUT, CLOUD_ERR_TIMED_OUT},
        {HTTP_ABORTED, CLOUD_ERR_ABORTED},
        {42, CLOUD_ERR_BAD_MESSAGE},
    };
    const std::string data = pattern(5000);
    for (const Case& c : cases) {
        // The window exceeds the 5000 bytes, so they all arrive before the code shows. The file is
        // kept with those bytes although the save answers an error.
        ScriptedBody body(data, 8192, c.code);
        CloudValue result = save(&body, "/nimbra/files/cut.bin", "out");
        ASSERT_TRUE(result.isError()) << "code " << c.code;
        const CloudError& error = error_of(result);
        EXPECT_EQ(error.phase(), CLOUD_PHASE_WRITE_FILE);
        EXPECT_EQ(error.category(), c.category) << "code " << c.code;
        EXPECT_EQ(error.request(), "out/cut.bin");
        EXPECT_EQ(error.message(), "response body ended early");
        EXPECT_EQ(read_file("out/cut.bin"), data);
    }
}

// /dev/full opens normally but fails each write with ENOSPC. It is no directory, so the target is
// used as the path, and the error comes from the write, not from the body, whose code is 0.
TEST_F(CloudDownload, WriteFailureGivesTheSystemText) {
    const std::string data = pattern(10000);
    ScriptedBody body(data, 8192, 0);
    CloudValue result = save(&body, "/nimbra/files/a.txt", "/dev/full");
    ASSERT_TRUE(result.isError());
    const CloudError& error = error_of(result);
    EXPECT_EQ(error.phase(), CLOUD_PHASE_WRITE_FILE);
    EXPECT_EQ(error.category(), CLOUD_ERR_FILE);
    EXPECT_EQ(error.request(), "/dev/full");
    EXPECT_EQ(error.message(), strerror(ENOSPC));
}

// Responses read from memory: the body the HTTP client hands over.
TEST_F(CloudDownload, HTTPResponseBodies) {
    const std::string data = pattern(10000);
    struct Case {
        std::string head;
        std::string body;
        size_t kept;       // at most this many bytes arrive, a prefix of the data
        int32_t category;  // 0: the path is answered
    };
    std::string chunked;
    // Gives chunks of 3000, 3000, 3000 and 1000 bytes, each with its size in hex: 3000 is written
    // as "bb8". The terminating zero chunk is added only in the complete case.
    for (size_t at = 0; at < data.size(); at += 3000) {
        std::string piece = data.substr(at, 3000);
        char size[16];
        snprintf(size, sizeof size, "%zx\r\n", piece.size());
        chunked += size + piece + "\r\n";
    }
    // In the cut chunked case the 4000 wire bytes hold one full chunk (5 + 3000 + 2) and 993 bytes
    // of the next, 5 of them its size line, so 3988 are data. The limit of 3995 is therefore an
    // upper bound, not an exact count.
    const Case cases[] = {
        {"Content-Length: 10000\r\n", data, 10000, 0},
        {"Content-Length: 10000\r\n", data.substr(0, 5000), 5000, CLOUD_ERR_BAD_MESSAGE},
        {"Transfer-encoding: chunked\r\n", chunked + "0\r\n\r\n", 10000, 0},
        {"Transfer-encoding: chunked\r\n", chunked.substr(0, 4000), 4000 - strlen("bb8\r\n"), CLOUD_ERR_BAD_MESSAGE},
    };
    for (const Case& c : cases) {
        // The head already ends its last line, so the added line break forms the blank line that
        // separates head and body.
        std::string wire = "HTTP/1.1 200 OK\r\n" + c.head + "\r\n" + c.body;
        UTBufIStream input(wire.data(), uint32_t(wire.size()));
        HTTPResponse response(nullptr);
        ASSERT_EQ(response.read_head(&input, nullptr), 0);
        CloudValue result = save(&response, "/nimbra/files/r.bin", "out");
        std::string kept = read_file("out/r.bin");
        // A cut body is held only to a bound and to being a prefix of the data; complete bodies
        // are checked for their exact size below.
        ASSERT_LE(kept.size(), c.kept) << c.head;
        EXPECT_TRUE(kept == data.substr(0, kept.size())) << c.head;
        if (c.category == 0) {
            ASSERT_TRUE(result.isString()) << c.head;
            EXPECT_STREQ(result.c_str(), "out/r.bin");
            EXPECT_EQ(kept.size(), c.kept);
        } else {
            ASSERT_TRUE(result.isError()) << c.head;
            EXPECT_EQ(error_of(result).category(), c.category);
            EXPECT_EQ(error_of(result).phase(), CLOUD_PHASE_WRITE_FILE);
        }
    }
}

}  // namespace
