#ifndef STASH_TEST_UTIL_H
#define STASH_TEST_UTIL_H
// Shared pieces of the archiver's unit tests.
#include <fcntl.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "cloud/stash/stash_seam.h"
#include "utils/ut_test_dir.h"

inline std::string read_whole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool exists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

// Runs each test in a fresh temporary current directory with the archiver's
// state reset before and after.
class StashDirTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.ok());
        old_cwd = getcwd(nullptr, 0);
        ASSERT_EQ(chdir(dir.path("").c_str()), 0);
        stash_reset_state();
    }
    void TearDown() override
    {
        stash_reset_state();
        if (old_cwd != nullptr && chdir(old_cwd) != 0)
            ADD_FAILURE() << "cannot return to " << old_cwd;
        free(old_cwd);
    }

    // The log's text, "" when there is none.
    std::string log_text() const { return read_whole("nimbrastash.log"); }

    TestDir dir;
    char* old_cwd = nullptr;
};

// What body wrote to standard error.
inline std::string capture_stderr(const std::function<void()>& body)
{
    fflush(stderr);
    char name[] = "/tmp/stash-stderr.XXXXXX";
    int fd = mkstemp(name);
    int saved = dup(2);
    dup2(fd, 2);
    body();
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    close(fd);
    std::string text = read_whole(name);
    unlink(name);
    return text;
}

// Runs body in a child process; its exit status (0 when body returned).
inline int in_child(const std::function<int()>& body)
{
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

#endif
