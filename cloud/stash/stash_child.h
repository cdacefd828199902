#ifndef STASH_CHILD_H
#define STASH_CHILD_H
// A program started as a child process with an argument text, polled and
// waited for with a time-out, and killed on request. Every operation clears
// the last error first and leaves the errno value of a failure in it
// (EINVAL: no process; EAGAIN: the time-out passed).
#include <stdint.h>
#include <sys/types.h>

#include "utils/locale/ut_tick.h"

class ChildProcess {
public:
    // Copies the texts (NULL stays NULL). timeout_ms -1 means none; with
    // wait_for_start, start returns once the child has run exec.
    ChildProcess(const char* program, const char* arguments, int32_t timeout_ms, bool wait_for_start);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Frees what the object owns; the child is neither waited for nor killed.
    virtual ~ChildProcess();

    // Starts the program once: with the object's argument vector, or with the
    // argument text split with escapes on, then the added arguments as they
    // are. A program that cannot be run still starts; its child exits with
    // the errno value of the failed exec (2 when it was not found).
    bool start();
    // True when the child has ended, with its code (255 after a signal).
    bool poll(unsigned char* code);
    // Waits up to timeout_ms (unsigned: -1 waits about 49.7 days) for the end.
    bool wait(uint32_t timeout_ms, unsigned char* code);
    // Milliseconds since the start; 0 before it.
    uint64_t elapsed() const;
    bool timed_out() const;
    // Stores the object's time-out; false once started.
    bool set_timeout(int32_t timeout_ms);
    // Marks the object killed; once started, sends SIGHUP first when asked
    // (then waits a second) and SIGKILL unless the end was already seen.
    bool kill(bool hang_up);
    // Keeps owned copies of args, passed after the split argument text
    // without further splitting; false once started or killed.
    bool add_arguments(int count, const char* const* args);

    int last_error() const { return last_error_; }
    unsigned char exit_code() const { return exit_code_; }
    pid_t process_id() const { return process_id_; }

protected:
    char* program_;
    char* arguments_;
    char** argument_vector_ = nullptr;
    int32_t timeout_ms_;
    a_timer_tick start_time_;
    bool started_ = false;
    bool exited_ = false;
    bool killed_ = false;
    pid_t process_id_ = 0;
    bool wait_for_start_;
    int last_error_ = 0;
    unsigned char exit_code_ = 0;

private:
    // Interprets a waitpid status; true when the child has ended.
    bool take_status(int status, unsigned char* code);
    // The vector start hands to the spawn: base entries, then the added ones.
    char** spawn_vector(char** base) const;

    char** added_ = nullptr;
    int added_count_ = 0;
};

// /bin/sh -c with a command text.
class CmdShellChildProcess : public ChildProcess {
public:
    CmdShellChildProcess(const char* command, int32_t timeout_ms, bool wait_for_start);
};

#endif
