// The cloud installation's ini files and the agent wait.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cloud/fetch/fetch_test_dir.h"
#include "cloud/fetch/cloud_ini.h"
#include "utils/ut_hidden.h"
#include "utils/ut_syscall.h"

namespace {

class IniTest : public testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test writes below an empty
    // path.
    void SetUp() override { ASSERT_FALSE(dir.empty()); }
    // The environment belongs to the whole process; a value left behind would reach the tests that
    // follow.
    void TearDown() override { unsetenv("CLOUDINSTALL_DIR"); }
    // Creates missing parent directories and replaces an existing file. The text is wrapped first
    // when hidden is set.
    void write(const std::string& name, const std::string& text, bool hidden = false) {
        std::string path = dir + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::string bytes = text;
        if (hidden) {
            // Goes in as the room available, 16 bytes more than the text, and comes back as the
            // wrapped length that is used below.
            uint32_t size = uint32_t(text.size()) + 16;
            std::vector<char> wrapped(size);
            ASSERT_EQ(ut_wrap_hidden_buffer(text.data(), uint32_t(text.size()), wrapped.data(), &size, UT_HIDDEN_WRAP), 1);
            bytes.assign(wrapped.data(), size);
        }
        std::ofstream(path, std::ios::binary) << bytes;
    }
    std::string dataRoot() {
        // Prefilled so that an empty answer proves the function cleared the buffer and did not
        // merely leave it alone.
        char root[4096] = "unchanged";
        cloudDataRoot(root, sizeof root, dir.c_str());
        return root;
    }
    fetchtest::ScratchDir scratch;
    // Initialised from scratch, which must therefore stay declared before it.
    std::string dir = scratch.path;
};

TEST_F(IniTest, DataRoot) {
    // Section and key names match in any case, a hidden file reads like a plain one, and a missing
    // section or key gives an empty value.
    struct Case {
        const char* text;
        bool hidden;
        const char* expected;
    } cases[] = {
        {"[dirs]\ndataroot=/var/cloud\n", false, "/var/cloud"},
        {"[DIRS]\nDataRoot=/var/hidden\n", true, "/var/hidden"},
        {"[other]\ndataroot=/x\n", false, ""},
        {"[dirs]\nother=/x\n", false, ""},
    };
    for (const Case& c : cases) {
        write("cloudinstall.ini", c.text, c.hidden);
        EXPECT_EQ(dataRoot(), c.expected) << c.text;
    }
    unlink((dir + "/cloudinstall.ini").c_str());
    EXPECT_EQ(dataRoot(), "");
    // A null key returns before the destination is cleared, unlike the missing file just above.
    char untouched[8] = "keep";
    readIniValue(untouched, sizeof untouched, (dir + "/cloudinstall.ini").c_str(), "dirs", nullptr);
    EXPECT_STREQ(untouched, "keep");
}

TEST_F(IniTest, InstallDirectory) {
    char found[4096];
    // Set but empty still counts as set and must give an empty directory.
    setenv("CLOUDINSTALL_DIR", "", 1);
    cloudInstallDir(found, sizeof found);
    EXPECT_STREQ(found, "");
    setenv("CLOUDINSTALL_DIR", "/opt/cloud", 1);
    cloudInstallDir(found, sizeof found);
    EXPECT_STREQ(found, "/opt/cloud");
    unsetenv("CLOUDINSTALL_DIR");
    cloudInstallDir(found, sizeof found);
    std::string text = found;
    // Keeps the subtraction below from wrapping round, which would make substr throw.
    ASSERT_GE(text.size(), 6u);
    EXPECT_EQ(text.substr(text.size() - 6), "/../..");
    EXPECT_EQ(text[0], '/');
}

TEST_F(IniTest, PartnersAndServers) {
    write("cloudinstall.ini", "[dirs]\ndataroot=" + dir + "/data\n");
    write("data/server-1/address.ini", "[server]\nhost=one\n");
    write("data/server-25/address.ini", "[server]\nhost=last\n");
    // One past the last directory number that is looked at, so its host must not appear.
    write("data/server-26/address.ini", "[server]\nhost=beyond\n");
    write("data/cloudpartners.ini", "[partners]\ncert=p.pem\npcount=2\nprimary.1=a\nprimary.2=b\n");
    char cert[4096];
    cloudPartnerCertificatePath(cert, sizeof cert, dir.c_str());
    EXPECT_EQ(std::string(cert), dir + "/data/zqccertificate/p.pem");
    std::vector<std::string> addresses;
    cloudServerAddresses(addresses, dir.c_str());
    EXPECT_EQ(addresses, (std::vector<std::string>{"one", "last", "a", "b"}));
    // These counts read as 0, -1 and 0, so the partner entry is ignored while the server hosts
    // still come back.
    for (const char* count : {"0", "-1", "x"}) {
        write("data/cloudpartners.ini", std::string("[partners]\npcount=") + count + "\nprimary.1=a\n");
        // The function appends to the vector, so the previous round has to be removed first.
        addresses.clear();
        cloudServerAddresses(addresses, dir.c_str());
        EXPECT_EQ(addresses, (std::vector<std::string>{"one", "last"})) << count;
    }
}

TEST_F(IniTest, PartnerCountBeyondTheFile) {
    write("cloudinstall.ini", "[dirs]\ndataroot=" + dir + "/data\n");
    write("data/cloudpartners.ini",
          "[partners]\npcount=999999999999999\nprimary.2000000000=last\nprimary.02=padded\n"
          "PRIMARY.2=upper\nprimary.1=first\nprimary.2=again\nprimary.1000000000000000=beyond\n");
    std::vector<std::string> addresses;
    uint64_t start = ut_monotonic_ms();
    cloudServerAddresses(addresses, dir.c_str());
    // Trying every number up to the count of about 10^15 could never finish within this limit.
    EXPECT_LT(ut_monotonic_ms() - start, 5000u);
    // Results follow the numbers and not the order in the file. "PRIMARY.2" comes before
    // "primary.2" and wins, "02" is refused, and 10^15 is one above the count.
    EXPECT_EQ(addresses, (std::vector<std::string>{"first", "upper", "last"}));
}

TEST_F(IniTest, AgentVersionAndState) {
    struct Case {
        const char* text;
        bool matches;
    } cases[] = {
        {"[agent]\nsoftware-version=17.1.0.5\nstate=4\n", true},
        {"[agent]\nsoftware-version=17.1\nstate=4\n", false},
        {"[agent]\nsoftware-version=17.1.0\nstate=40\n", true},
        {"[agent]\nsoftware-version=17.1.0\nstate=3\n", false},
        {"[agent]\nstate=4\n", false},
    };
    for (const Case& c : cases) {
        write("agent/cloudagent.ini", c.text);
        // A mismatch is polled until the limit expires, so those cases get only 200 ms. A match
        // returns at once, and its 5000 ms are just headroom.
        EXPECT_EQ(cloudAgentSoftwareVersion(dir.c_str(), "17.1.0", c.matches ? 5000 : 200), c.matches) << c.text;
    }
    EXPECT_FALSE(cloudAgentSoftwareVersion(dir.c_str(), "17.1.0", 0));
}

TEST_F(IniTest, AgentWaitIsBoundedByElapsedTime) {
    uint64_t start = ut_monotonic_ms();
    // No agent file exists yet, so this also covers an open that keeps failing. 300 ms left allows
    // a single try.
    EXPECT_FALSE(cloudAgentSoftwareVersion(dir.c_str(), "1.0", 300));
    EXPECT_LT(ut_monotonic_ms() - start, 1500u);

    // The file appears only after the wait has begun, so the wait has to look again. A
    // half-written file simply fails to match and is read again on the next round.
    std::thread writer([this] {
        ut_sleep_ms(200);
        write("agent/cloudagent.ini", "[agent]\nsoftware-version=1.0\nstate=4\n");
    });
    EXPECT_TRUE(cloudAgentSoftwareVersion(dir.c_str(), "1.0", 5000));
    // The thread uses the fixture through this, so it must end before the test does.
    writer.join();
}

}  // namespace
