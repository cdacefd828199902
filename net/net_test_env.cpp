// Starts the network layer once for every test of this executable.

#include <gtest/gtest.h>

#include "net/net_interface.h"
#include "net/net_seams.h"

namespace {

class NetworkEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(TcpUtil::init(), 1); }
    void TearDown() override
    {
        net_reset_seams();
        TcpUtil::fini();
    }
};

const ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new NetworkEnvironment);

}  // namespace
