/*
 * Checks the process-wide root pid and engine name through their setters and getters; both outlive
 * a test, so each test first sets the state it relies on.
 */
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "os/workcore.h"

namespace {

TEST(ProcessValues, RootPidIsSetOnce)
{
    OS_ResetRootPid();
    EXPECT_EQ(getpid(), OS_GetRootPid());
    OS_SetRootPid(100);
    // Ignored, because a root pid is already set; a reset must come first.
    OS_SetRootPid(200);
    EXPECT_EQ(100, OS_GetRootPid());
    OS_ResetRootPid();
    EXPECT_EQ(getpid(), OS_GetRootPid());
}

TEST(ProcessValues, EngineName)
{
    OS_SetEngineName("Engine");
    EXPECT_EQ(1, OS_IsEngineName("Engine"));
    EXPECT_EQ(0, OS_IsEngineName("engine"));
    EXPECT_EQ(0, OS_IsEngineName("Engine2"));
    EXPECT_EQ(0, OS_IsEngineName(nullptr));

    OS_SetEngineName("");
    EXPECT_EQ(0, OS_IsEngineName("Engine"));
    EXPECT_EQ(0, OS_IsEngineName(""));

    // Kept as its first 255 bytes, so the full 300 no longer match but the cut name does.
    const std::string long_name(300, 'n');
    OS_SetEngineName(long_name.c_str());
    EXPECT_EQ(0, OS_IsEngineName(long_name.c_str()));
    EXPECT_EQ(1, OS_IsEngineName(long_name.substr(0, 255).c_str()));

    OS_SetEngineName(nullptr);
    EXPECT_EQ(0, OS_IsEngineName(long_name.substr(0, 255).c_str()));
}

}  // namespace
