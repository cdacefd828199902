// Start-up counting, in an executable of its own: nothing else starts the
// network layer here.

#include <gtest/gtest.h>

#include "net/net_interface.h"

namespace {

TEST(Startup, InitAndFiniAreCounted)
{
    EXPECT_EQ(NI.ipv4_available, 0);
    TcpUtil::fini();  // without init: nothing
    EXPECT_EQ(TcpUtil::SingletonNeedsFini, 0);

    ASSERT_EQ(TcpUtil::init(), 1);
    EXPECT_EQ(TcpUtil::SingletonNeedsFini, 1);
    EXPECT_EQ(NI.ipv4_available, 1);
    uint32_t count = 0;
    ASSERT_NE(TcpUtil::get_interface_list(&count), nullptr);
    EXPECT_GT(count, 0u);
    EXPECT_EQ(TcpUtil::NICount, count);

    TcpUtil::fini();
    EXPECT_EQ(TcpUtil::SingletonNeedsFini, 0);
    EXPECT_EQ(TcpUtil::NICount, 0u);
    EXPECT_TRUE(TcpUtil::NIList.is_empty());
    TcpUtil::fini();  // a second fini releases nothing more
    EXPECT_EQ(TcpUtil::SingletonNeedsFini, 0);
    EXPECT_EQ(NI.ipv4_available, 1);  // the probe's answer stays

    // The list is built again on the next use.
    ASSERT_EQ(TcpUtil::init(), 1);
    ASSERT_EQ(TcpUtil::init(), 1);
    ASSERT_NE(TcpUtil::get_interface_list(&count), nullptr);
    EXPECT_EQ(TcpUtil::NICount, count);
    TcpUtil::fini();
    EXPECT_EQ(TcpUtil::NICount, count);  // one user left
    TcpUtil::fini();
    EXPECT_EQ(TcpUtil::NICount, 0u);
}

}  // namespace
