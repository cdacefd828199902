/*
 * Starts programs by fork and exec, collects their exit results and sets environment variables.
 * ut_spawn is the core: the child goes into exec_child, while the parent may wait for the exec,
 * for the end of the program, or for the intermediate process of a double fork. ut_run_program
 * builds an argument array and calls it. A child started without WAIT or DETACHED has to be reaped
 * by the caller, for example with ut_wait_child.
 */
#include "utils/ut_process.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "utils/etc/ut_bounded.h"
#include "utils/etc/ut_memory.h"
#include "utils/ut_syscall.h"

namespace {

// Runs in the child: never returns.
[[noreturn]] void exec_child(const char *program, int flags, char *const argv[])
{
    // The first child exits at once, so the program is no child of the caller and needs no reaping
    // by it. _exit leaves the stdio buffers copied from the parent unflushed; flushing them would
    // print their text twice.
    if (flags & UT_SPAWN_DETACHED) {
        pid_t grandchild = fork();
        if (grandchild < 0)
            _exit(errno);
        if (grandchild > 0)
            _exit(0);
    }
    if (flags & UT_SPAWN_EXECED) {
        // A signal mask survives exec, so the program would otherwise start with the caller's
        // blocked signals.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, NULL);
    }
    // execvp returns only on failure; errno then becomes the exit code, such as 2 for ENOENT.
    execvp(program, argv);
    _exit(errno);
}

// Blocks until exec closed the child's end of the pipe or the child ended.
void wait_for_exec(int pipe_ends[2])
{
    // While the parent held its own write end open, read could never see the end of the pipe.
    ut_close(pipe_ends[1]);
    char byte;
    while (read(pipe_ends[0], &byte, 1) < 0 && (errno == EAGAIN || errno == EINTR)) {
    }
    ut_close(pipe_ends[0]);
}

// Every text handed to putenv stays listed here, so it stays reachable
// after the environment drops it for a newer one.
void *environment_texts = NULL;

int exit_result(int wait_status)
{
    return WIFSIGNALED(wait_status) ? -1 : WEXITSTATUS(wait_status);
}

}  // namespace

int ut_spawn(pid_t *pid, int *status, const char *program, int flags, char *const argv[])
{
    if ((flags & UT_SPAWN_WAIT) && (flags & UT_SPAWN_DETACHED))
        return EINVAL;
    int pipe_ends[2] = {-1, -1};
    // O_CLOEXEC makes a successful exec close the write end. The end of the child closes it as
    // well, so a failed exec also wakes the parent.
    if ((flags & UT_SPAWN_EXECED) && pipe2(pipe_ends, O_CLOEXEC) != 0)
        return errno;
    pid_t child = fork();
    if (child < 0) {
        // Saved first, because the closes may change errno.
        int error = errno;
        if (flags & UT_SPAWN_EXECED) {
            ut_close(pipe_ends[0]);
            ut_close(pipe_ends[1]);
        }
        return error;
    }
    if (child == 0)
        exec_child(program, flags, argv);
    if (flags & UT_SPAWN_EXECED)
        wait_for_exec(pipe_ends);
    // With DETACHED this is the intermediate process, which is already reaped when the call
    // returns successfully.
    if (pid != NULL)
        *pid = child;
    if (!(flags & (UT_SPAWN_WAIT | UT_SPAWN_DETACHED)))
        return 0;
    int wait_status = 0;
    while (waitpid(child, &wait_status, 0) < 0) {
        if (errno != EINTR)
            return errno;
    }
    // 0 when the second fork worked; a later exec failure in the grandchild does not show here.
    if (flags & UT_SPAWN_DETACHED)
        return exit_result(wait_status);
    if (status != NULL)
        *status = exit_result(wait_status);
    return 0;
}

int ut_run_program(const char *path, const char *const *args, int wait, pid_t *pid)
{
    size_t count = 0;
    while (args != NULL && args[count] != NULL)
        ++count;
    // Two extra slots hold the program path in front and the NULL at the end. Only this array is
    // freed below, not the texts it points to.
    char **argv = (char **)ut_malloc_or_die((count + 2) * sizeof(char *));
    argv[0] = (char *)path;
    for (size_t i = 0; i < count; ++i)
        argv[i + 1] = (char *)args[i];
    argv[count + 1] = NULL;
    int status = 0;
    int result = ut_spawn(pid, &status, path, wait ? UT_SPAWN_WAIT : UT_SPAWN_DETACHED, argv);
    ut_free(argv);
    if (result != 0)
        return -1;
    return wait ? status : 0;
}

int ut_wait_child(pid_t pid, unsigned char *code)
{
    int wait_status = 0;
    if (waitpid(pid, &wait_status, 0) != pid)
        return 0;
    unsigned char value;
    if (WIFEXITED(wait_status))
        value = (unsigned char)WEXITSTATUS(wait_status);
    else if (WIFSIGNALED(wait_status))
        value = 255;
    else
        return 0;
    if (code != NULL)
        *code = value;
    return 1;
}

int ut_is_threaded_process()
{
    static int answer = -1;
    if (answer < 0) {
        typedef pthread_t (*self_fn)();
        self_fn self = (self_fn)dlsym(RTLD_DEFAULT, "pthread_self");
        answer = self != NULL && self() != 0;
    }
    return answer;
}

int ut_setenv(const char *name, const char *value, int overwrite)
{
    if (!overwrite) {
        // An empty value counts as unset and is replaced even without overwrite.
        const char *current = getenv(name);
        if (current != NULL && *current != '\0')
            return -1;
    }
    size_t size = strlen(name) + strlen(value) + 2;
    // Each block is a link to the previous block followed by the text. putenv stores the text's
    // own address, not a copy, so a block must not be freed.
    void **block = (void **)ut_malloc(sizeof(void *) + size);
    if (block == NULL)
        return -1;
    *block = environment_texts;
    environment_texts = block;
    char *text = (char *)(block + 1);
    ut_snprintf(text, size, "%s=%s", name, value);
    return putenv(text);
}
