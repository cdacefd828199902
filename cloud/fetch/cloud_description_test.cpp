// The install description and its manifest.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "cloud/fetch/fetch_test_dir.h"
#include "cloud/fetch/cloud_description.h"
#include "cloud/fetch/fetch_test_support.h"
#include "utils/ut_hidden.h"
#include "utils/ut_syscall.h"

namespace {

using fetchtest::CatalogEnvironment;

// Nineteen lines whose field n holds "fN".
std::string nineteenLines(const char* end = "\n") {
    std::string text;
    for (int n = 1; n <= CLOUD_DESCRIPTION_LINES; ++n) text += "f" + std::to_string(n) + end;
    return text;
}

std::string wrap(const std::string& payload) {
    // Allows 16 bytes on top of the payload for the wrapping; the call then sets size to the
    // length used.
    uint32_t size = uint32_t(payload.size()) + 16;
    std::vector<char> wrapped(size);
    EXPECT_EQ(ut_wrap_hidden_buffer(payload.data(), uint32_t(payload.size()), wrapped.data(), &size, UT_HIDDEN_WRAP), 1);
    return std::string(wrapped.data(), size);
}

class DescriptionTest : public testing::Test {
protected:
    // An empty dir would put path directly under the root directory, so the test stops before it
    // writes anything.
    void SetUp() override { ASSERT_FALSE(dir.empty()); }
    // The pointer is global, so a replaced reader would otherwise carry over into later tests.
    void TearDown() override { cloud_description_read = ut_read; }
    unsigned read(const std::string& bytes) {
        // The temporary stream is closed at the end of this statement, so the bytes are on file
        // before they are read back. Opening it truncates what an earlier case wrote.
        std::ofstream(path, std::ios::binary) << bytes;
        description = CloudInstallDescription();
        return CloudReadInstallDescription(path.c_str(), CatalogEnvironment::locale.get(), &description, &text);
    }
    // Members are initialised in the order of declaration: dir needs scratch, and path needs dir.
    fetchtest::ScratchDir scratch;
    std::string dir = scratch.path;
    std::string path = dir + "/nimbrainstall.ini";
    CloudInstallDescription description;
    CloudDescriptionText text;
};

TEST_F(DescriptionTest, FieldsFromHiddenAndPlainFiles) {
    for (bool hidden : {true, false}) {
        std::string payload = nineteenLines() + "12,F a/b\n";
        ASSERT_EQ(read(hidden ? wrap(payload) : payload), 0u);
        EXPECT_EQ(description.host_name, "f1");
        EXPECT_EQ(description.servers, "f2");
        EXPECT_EQ(description.software_version, "f9");
        EXPECT_EQ(description.staging_id, "f19");
        EXPECT_EQ(text.text.substr(text.position), "12,F a/b\n");
    }
}

TEST_F(DescriptionTest, LineRules) {
    std::string longPort = nineteenLines();
    struct Case {
        const char* name;
        std::string bytes;
        unsigned expected;
    } cases[] = {
        {"CR LF kept", nineteenLines("\r\n"), 0},
        {"18 lines", nineteenLines().substr(0, nineteenLines().find("f19")), CLOUD_MSG_DESCRIPTION_LINE},
        {"ends after line 18", nineteenLines().substr(0, nineteenLines().find("f19") - 1), CLOUD_MSG_DESCRIPTION_LINE},
        {"empty 19th line", nineteenLines().substr(0, nineteenLines().find("f19")) + "\n", 0},
        {"19-character port", "h\ns\nc\n" + std::string(19, '1') + "\n" + nineteenLines().substr(12), 0},
        {"20-character port", "h\ns\nc\n" + std::string(20, '1') + "\n" + nineteenLines().substr(12),
         CLOUD_MSG_DESCRIPTION_LINE},
        {"empty file", "", CLOUD_MSG_DESCRIPTION_EMPTY},
        {"damaged hidden file", wrap(nineteenLines()).substr(0, 40), CLOUD_MSG_DESCRIPTION_DAMAGED},
        {"slash in the version", nineteenLines().replace(nineteenLines().find("f9\n"), 2, "1/2"),
         CLOUD_MSG_DESCRIPTION_LINE},
        {"slash in the label", nineteenLines().replace(nineteenLines().find("f8\n"), 2, "../x"),
         CLOUD_MSG_DESCRIPTION_LINE},
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.bytes), c.expected) << c.name;
    // Only '\n' separates lines, so a '\r' stays at the end of the field.
    ASSERT_EQ(read(nineteenLines("\r\n")), 0u);
    EXPECT_EQ(description.host_name, "f1\r");
}

TEST_F(DescriptionTest, MissingAndShortReads) {
    unlink(path.c_str());
    EXPECT_EQ(CloudReadInstallDescription(path.c_str(), CatalogEnvironment::locale.get(), &description, &text),
              unsigned(CLOUD_MSG_DESCRIPTION_MISSING));
    // Asks for one byte less than the file holds, which makes the count fall short without any
    // read error.
    cloud_description_read = [](int fd, void* buffer, size_t size) { return ut_read(fd, buffer, size - 1); };
    EXPECT_EQ(read(nineteenLines()), unsigned(CLOUD_MSG_DESCRIPTION_DAMAGED));
}

// The entries of a manifest as "size type path" lines; "end" or "long" last.
std::string entries(const std::string& manifest) {
    CloudDescriptionText text(manifest);
    CloudManifestEntry entry;
    std::string listed;
    for (int got; (got = text.nextEntry(&entry)) != 0;) {
        // Nothing after an overlong line is listed, because nextEntry cannot get past it.
        if (got < 0) return listed + "long";
        listed += std::to_string(entry.size) + " " + entry.type + " " + entry.path + "|";
    }
    return listed + "end";
}

TEST(Manifest, EntrySyntax) {
    // "3Fxa" shows that the comma is optional and that the second character is dropped unchecked.
    // Of eleven nines, ten form the size and the last becomes the type, leaving "F c" as path. A
    // line of 4097 characters is the longest accepted, and its path has 4095.
    struct Case {
        std::string manifest;
        std::string expected;
    } cases[] = {
        {"12,F lib/x.so.1\n5,D lib.so.1\nF y.so.1\nD z.so.1\n", "end"},
        {"7,F certs/host.pem\n", "7 F certs/host.pem|end"},
        {"D x\n", "0 D x|end"},
        {"F a\n", "0 F a|end"},
        {"3Fxa\n", "3 F a|end"},
        {"\n12\n1\nF b\n", "0 F b|end"},
        {"99999999999,F c\n", "9999999999 9 F c|end"},
        {std::string(4098, 'x') + "\nF d\n", "long"},
        {std::string(4097, 'F') + "\n", "0 F " + std::string(4095, 'F') + "|end"},
    };
    for (const Case& c : cases) EXPECT_EQ(entries(c.manifest), c.expected) << c.manifest.substr(0, 40);
}

TEST(Manifest, PathsStayBelowTheStagingDirectory) {
    for (const char* path : {"../x", "/etc/x", "a/../../x", "a\\..\\x", "", "..", "a/.."}) {
        EXPECT_TRUE(CloudUnsafeManifestPath(path)) << path;
    }
    // Dots are harmless unless a component is exactly "..", so "..b" and "..." pass.
    for (const char* path : {"x", "a/b", "a/..b/c", "...", "a\\b"}) EXPECT_FALSE(CloudUnsafeManifestPath(path)) << path;

    std::string offending;
    EXPECT_EQ(CloudCheckManifest(CloudDescriptionText("F ok\n5,F ../../x\n"), &offending),
              unsigned(CLOUD_MSG_STAGING_FAILED));
    // The reported text lacks the size and comma but keeps the type.
    EXPECT_EQ(offending, "F ../../x");
    EXPECT_EQ(CloudCheckManifest(CloudDescriptionText("F ok\n" + std::string(5000, 'x')), &offending),
              unsigned(CLOUD_MSG_DESCRIPTION_LINE));
    EXPECT_EQ(CloudCheckManifest(CloudDescriptionText("F ok\nD d\n"), &offending), 0u);
}

}  // namespace
