// The retry runner, the host roll-back and the local address list.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "cloud/client/cloud_connection.h"
#include "cloud/fetch/fetch_test_dir.h"
#include "cloud/fetch/cloud_main.h"
#include "cloud/fetch/cloud_retry.h"
#include "cloud/fetch/cloud_settings.h"
#include "cloud/fetch/fetch_test_support.h"
#include "net/net_interface.h"
#include "net/net_seams.h"

namespace {

using fetchtest::OutputTest;

// Filled by recordPause in place of real sleeping; a test that checks several runs clears it in
// between.
std::vector<unsigned> pauses;
time_t fixed_seconds = 1700000000;

void recordPause(unsigned ms) { pauses.push_back(ms); }
time_t fixedSeconds() { return fixed_seconds; }

class RetryTest : public OutputTest {
protected:
    // The seam is copied to saved before it is changed, because TearDown writes that copy back;
    // otherwise the recording functions would stay installed for later tests.
    void SetUp() override {
        OutputTest::SetUp();
        CloudLoadMessages();
        pauses.clear();
        saved = *cloud_retry_seam();
        cloud_retry_seam()->sleep_ms = recordPause;
        cloud_retry_seam()->seconds = fixedSeconds;
        connection.reset(new CloudNullConnection);
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { *cloud_retry_seam() = saved; }
    // Clears the arguments as well, so nothing left in settings by an earlier call reaches the
    // command.
    bool retry(const std::string& command, const char* path, uint64_t size) {
        settings.command = command;
        settings.arguments.clear();
        return CloudRunCommandWithRetry(connection, &settings, output.get(), &result, path, size);
    }

    CloudRetrySeam saved;
    CloudConnectionHolder connection;
    CloudSettings settings;
    CloudValue result;
    fetchtest::ScratchDir scratch;
    // Members are initialised in declaration order, so scratch has to stay above dir.
    std::string dir = scratch.path;
};

TEST_F(RetryTest, PausesGrowAfterEachFailedAttempt) {
    EXPECT_FALSE(retry("nosuch", nullptr, 0));
    ASSERT_EQ(pauses.size(), 8u);
    unsigned p0 = pauses[0];
    EXPECT_GE(p0, 500u);
    EXPECT_LE(p0, 999u);
    // Running sums of the steps 150, 200, 266, 354, 472, 629 and 838, each four thirds of the one
    // before, rounded down. The first entry is 0 because the first pause has no step added yet.
    const unsigned growth[] = {0, 150, 350, 616, 970, 1442, 2071, 2909};
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(pauses[i], p0 + growth[i]) << i;

    // The seed is the time in seconds: the same second, the same start.
    pauses.clear();
    EXPECT_FALSE(retry("nosuch", nullptr, 0));
    EXPECT_EQ(pauses[0], p0);
}

// The file holds 3 bytes, so an expected 5 fails every attempt even though the command succeeds.
// An expected 0 turns the check off, which is why a missing file passes with 0 and fails with 3.
TEST_F(RetryTest, SizeCheckOfTheLocalFile) {
    std::string path = dir + "/file";
    std::ofstream(path) << "abc";
    EXPECT_FALSE(retry("help", path.c_str(), 5));
    EXPECT_EQ(pauses.size(), 8u);
    pauses.clear();
    EXPECT_TRUE(retry("help", path.c_str(), 3));
    EXPECT_TRUE(retry("help", path.c_str(), 0));
    EXPECT_TRUE(retry("help", (dir + "/missing").c_str(), 0));
    EXPECT_FALSE(retry("help", (dir + "/missing").c_str(), 3));
    // Still 8 after four calls: the three successful ones returned without a pause, and the count
    // comes from the last one alone.
    EXPECT_EQ(pauses.size(), 8u);
}

// The runner works on the caller's settings, so the command and arguments of the roll-back are
// still there afterwards.
TEST_F(RetryTest, RollBackReportsOnlyAfterEveryAttemptFailed) {
    CloudForgetHost(connection, &settings, "host-a", output.get());
    EXPECT_EQ(pauses.size(), 8u);
    EXPECT_EQ(settings.command, "run");
    EXPECT_EQ(settings.arguments, (std::vector<std::string>{"ForgetHost", "host-a", "1"}));
    std::string err = errText.str();
    EXPECT_NE(err.find("M26402"), std::string::npos);
    // First and last position agree only if the message was printed exactly once, not once per
    // attempt.
    EXPECT_EQ(err.find("M26402"), err.rfind("M26402"));
}

// Interfaces as the per-name queries see them.
struct FakeInterface {
    int flags;
    // nullptr makes fakeAddress fail, which models an interface without an IPv4 address.
    const char* address;
};
std::map<std::string, FakeInterface> fake_interfaces;

int fakeFlags(const char* name, int* flags) {
    auto it = fake_interfaces.find(name);
    if (it == fake_interfaces.end()) return -1;
    *flags = it->second.flags;
    return 0;
}
// Every known name shares index 2; 0 stands for an unknown name, as with if_nametoindex.
unsigned fakeIndex(const char* name) { return fake_interfaces.count(name) != 0 ? 2 : 0; }
int fakeAddress(const char* name, sockaddr_in* out) {
    auto it = fake_interfaces.find(name);
    if (it == fake_interfaces.end() || it->second.address == nullptr) return -1;
    memset(out, 0, sizeof *out);
    out->sin_family = AF_INET;
    inet_pton(AF_INET, it->second.address, &out->sin_addr);
    return 0;
}
// Serves as both the netmask and the broadcast query, so neither gives a value in these tests.
int noAddress(const char*, sockaddr_in*) { return -1; }

class LocalAddressTest : public testing::Test {
protected:
    // The seam is pointed at the scratch files and fakes first; forget() comes last so that the
    // next lookup builds its list from them.
    void SetUp() override {
        ASSERT_FALSE(dir.empty());
        ASSERT_TRUE(TcpUtil::init());
        fake_interfaces.clear();
        NetInterfaceSeam* seam = net_interface_seam();
        seam->dev_path = dev.c_str();
        seam->inet6_path = inet6.c_str();
        seam->query_flags = fakeFlags;
        seam->query_index = fakeIndex;
        seam->query_address = fakeAddress;
        seam->query_netmask = noAddress;
        seam->query_broadcast = noAddress;
        forget();
    }
    // Drops the list built from the fakes before the real queries are put back, so a later test
    // does not inherit it.
    void TearDown() override {
        forget();
        net_reset_seams();
        TcpUtil::fini();
    }
    // Resets the list and its count together. A test that rewrites the dev file calls this before
    // looking again.
    static void forget() {
        DeleteInterfaceList(&TcpUtil::NIList);
        TcpUtil::NICount = 0;
    }
    // Replaces the whole file, including the two heading lines, so a second call must name the
    // earlier interfaces again.
    void writeDev(const std::string& lines) {
        std::ofstream(dev) << "Inter-|   Receive\n face |bytes\n" << lines;
    }
    fetchtest::ScratchDir scratch;
    std::string dir = scratch.path;
    std::string dev = dir + "/dev";
    std::string inet6 = dir + "/if_inet6";
};

TEST_F(LocalAddressTest, LoopbackOnlyWhenItIsAlone) {
    writeDev("    lo: 1 2 3\n");
    fake_interfaces["lo"] = {IFF_UP | IFF_LOOPBACK, "127.0.0.1"};
    EXPECT_EQ(CloudLocalAddresses(), "127.0.0.1");
    forget();
    writeDev("    lo: 1 2 3\n  eth0: 4 5 6\n");
    fake_interfaces["eth0"] = {IFF_UP | IFF_BROADCAST, "192.0.2.7"};
    EXPECT_EQ(CloudLocalAddresses(), "192.0.2.7");
}

TEST_F(LocalAddressTest, IPv6WithoutScope) {
    if (!NI.ipv6_available) GTEST_SKIP() << "the machine has no IPv6";
    writeDev("    lo: 1 2 3\n");
    fake_interfaces["lo"] = {IFF_UP | IFF_LOOPBACK, "127.0.0.1"};
    fake_interfaces["eth0"] = {IFF_UP, nullptr};
    // eth0 appears only in this file and has no IPv4 address. Its entry makes lo one of several,
    // so lo is dropped, and the expected text has no "%eth0" suffix.
    std::ofstream(inet6) << "fd000000000000000000000000000002 04 40 00 00     eth0\n";
    EXPECT_EQ(CloudLocalAddresses(), "fd00::2");
}

TEST_F(LocalAddressTest, OnlySyntheticLoopbacksGiveNothing) {
    uint32_t count = 0;
    ASSERT_NE(TcpUtil::get_interface_list(&count), nullptr);  // no /proc files: loopbacks made up
    // A single made-up loopback is returned as the only interface; with more than one, each is
    // skipped and the text stays empty.
    EXPECT_EQ(CloudLocalAddresses(), count == 1 ? "127.0.0.1" : "");
}

}  // namespace
