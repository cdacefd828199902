#include "crypto/cipherlink/cl_version.h"

#include <gtest/gtest.h>

namespace {

TEST(OpenSslVersionTest, SameMajorAndAtLeastTheBuildsMinor)
{
    const char build[] = "OpenSSL 3.0.22 25 Aug 2026";
    const struct {
        const char* runtime;
        bool compatible;
    } cases[] = {
        {"OpenSSL 3.0.22 25 Aug 2026", true},
        {"OpenSSL 3.0.2 15 Mar 2022", true},
        {"OpenSSL 3.1.0 14 Mar 2023", true},
        {"OpenSSL 3.0.22-fips 25 Aug 2026", true},
        {"OpenSSL 4.0.0 1 Apr 2026", false},
        {"OpenSSL 2.9.9", false},
        {"LibreSSL 3.8.2", false},
        {"OpenSSL ", false},
        {"OpenSSL 3", false},
        {"", false},
        {nullptr, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cl_openssl_version_compatible(build, c.runtime), c.compatible)
            << (c.runtime ? c.runtime : "(null)");
    }
    EXPECT_FALSE(cl_openssl_version_compatible("OpenSSL 3.2.1 30 Jan 2024", "OpenSSL 3.1.9"));
    EXPECT_FALSE(cl_openssl_version_compatible("garbage", "OpenSSL 3.0.22"));
}

}  // namespace
