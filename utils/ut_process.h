#ifndef UT_PROCESS_H
#define UT_PROCESS_H

#include <sys/types.h>

// ut_spawn flags.
enum {
    UT_SPAWN_WAIT = 1,      // wait and report the exit status
    UT_SPAWN_EXECED = 2,    // return once the program has been started by exec
    UT_SPAWN_DETACHED = 4   // double fork; the program is not waited for
};

// Starts program with argv (execvp). 0 when started (and waited for, with
// UT_SPAWN_WAIT: *status is the exit code, -1 after a signal); else an errno
// value, or with UT_SPAWN_DETACHED the intermediate process's exit result.
// WAIT with DETACHED gives EINVAL. pid and status may be NULL.
int ut_spawn(pid_t *pid, int *status, const char *program, int flags, char *const argv[]);

// Runs path with {path, args..., NULL} (args NULL-terminated, or NULL). With
// wait: the exit code (-1 after a signal); without: 0 once detached. -1 when
// it could not be started.
int ut_run_program(const char *path, const char *const *args, int wait, pid_t *pid);

// waitpid without options: 1 and the exit code (255 after a signal); 0 when
// the child did not end.
int ut_wait_child(pid_t pid, unsigned char *code);

// True when the process runs with POSIX threads (cached).
int ut_is_threaded_process();

// putenv of a new "name=value" kept for the process's life. With overwrite 0
// a variable set to a non-empty value is left alone and -1 returned.
int ut_setenv(const char *name, const char *value, int overwrite);

#endif
