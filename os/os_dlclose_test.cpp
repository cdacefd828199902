#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// After the threaded library is unloaded, no fork handler of it may be left
// for a forked child to run.
TEST(UnloadTest, ForkAfterDlcloseRunsTheChild)
{
    void* library = dlopen(WORKCORE_R_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, library) << dlerror();
    auto is_child = reinterpret_cast<int32_t (*)()>(dlsym(library, "UnixForkProtection_IsChild"));
    ASSERT_NE(nullptr, is_child);
    EXPECT_EQ(0, is_child());
    ASSERT_EQ(0, dlclose(library));
    // The library has no unique symbols and is not marked nodelete, so the
    // loader must unload it at its last dlclose: staying loaded would hide
    // exactly the fork handler this test is about.
    void* still_loaded = dlopen(WORKCORE_R_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (still_loaded != nullptr)
        dlclose(still_loaded);
    ASSERT_EQ(nullptr, still_loaded) << "the library stayed loaded after its last dlclose";

    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(0, WEXITSTATUS(status));
}

}  // namespace
