#ifndef UT_TEST_ENV_H
#define UT_TEST_ENV_H
// Runs a function in a child process under an environment of exactly the
// given variables and returns the text it produced.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

using EnvList = std::vector<std::pair<const char*, const char*>>;

inline std::string run_in_env(const EnvList& vars, const std::function<std::string()>& body) {
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        clearenv();
        for (const auto& var : vars) setenv(var.first, var.second, 1);
        std::string text = body();
        ssize_t ignored = write(fds[1], text.data(), text.size());
        (void)ignored;
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : "child failed";
}

#endif
