#ifndef NET_ZQCI_CLIENT_TEST_UTIL_H
#define NET_ZQCI_CLIENT_TEST_UTIL_H
// Environment set-up of the crypto-interface client tests: the search
// variables under the test's control, a counting host, and the fixture
// directories of the build tree.
#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

#include "net/zqci_environment.h"
#include "net/zqci_test_host.h"

inline std::string fixture_dir(const std::string& sub = "") {
    return sub.empty() ? std::string(ZQCI_FIXTURE_DIR) : std::string(ZQCI_FIXTURE_DIR) + "/" + sub;
}

// LD_LIBRARY_PATH for the FIPS provider fixture with the stand-in system
// libraries.
inline std::string fips_library_path() { return fixture_dir("named") + ":" + fixture_dir("system"); }

class ClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("ZQDIR");
        unsetenv("VELTRIX12");
        setenv("LD_LIBRARY_PATH", fixture_dir().c_str(), 1);
    }
    void TearDown() override {
        env.fini();
        EXPECT_EQ(0, env.live_objects());
        EXPECT_TRUE(host.live.empty()) << host.live.size() << " host blocks left";
    }

    // The build tree as installation root: lib64/ or lib32/ holds the
    // stand-in providers.
    static void use_build_tree() { setenv("ZQDIR", ZQCI_BUILD_DIR, 1); }

    int init(int fips = 0, ZQCIOption* options = nullptr) {
        return env.init(fips, "test", options, &err);
    }

    test_host host;
    DBZQCIEnvironment env{&host.callbacks, &host};
    DBZQCIError err{&env};
};

#endif
