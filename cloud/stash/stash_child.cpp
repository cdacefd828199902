/*
 * Starts one program as a child and follows it to its end. The start joins the base arguments with
 * the added ones, spawns the program and notes its process id and time. Polling and waiting both
 * collect the end through waitpid and store the exit code, so later calls answer from the object.
 * Killing sends signals but does not collect the child, so a poll or wait has to follow. Arguments
 * and time-out can be changed just before the start. The shell variant supplies a ready argument
 * vector, which skips the splitting of the text.
 */
#include "cloud/stash/stash_child.h"

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cloud/stash/stash_split.h"
#include "utils/etc/ut_memory.h"
#include "utils/ut_process.h"
#include "utils/ut_string_vector.h"
#include "utils/ut_syscall.h"

namespace {

// A wait sleeps in whole steps of 100 ms, so it can overrun its limit by about one step.
constexpr useconds_t kWaitStepUs = 100000;
constexpr unsigned kHangUpGraceMs = 1000;

uint64_t now_ms()
{
    a_timer_tick now;
    now.set_now();
    return now.milliseconds();
}

// waitpid without hanging, repeated while interrupted.
pid_t reap(pid_t pid, int* status)
{
    pid_t result;
    do {
        result = waitpid(pid, status, WNOHANG);
    } while (result < 0 && errno == EINTR);
    return result;
}

}  // namespace

ChildProcess::ChildProcess(const char* program, const char* arguments, int32_t timeout_ms,
                           bool wait_for_start)
    : program_(ut_strdup(program)),
      arguments_(ut_strdup(arguments)),
      timeout_ms_(timeout_ms),
      wait_for_start_(wait_for_start)
{
}

ChildProcess::~ChildProcess()
{
    ut_free(program_);
    ut_free(arguments_);
    ut_free_string_vector(argument_vector_);
    ut_free_string_vector(added_);
}

// Copies the pointers, not the strings, so the caller frees the array alone. With two base entries
// and two added ones it has 2 + 2 + 1 = 5 slots, the last for the null.
char** ChildProcess::spawn_vector(char** base) const
{
    int count = 0;
    while (base[count] != nullptr)
        ++count;
    char** vector = static_cast<char**>(ut_malloc_or_die((count + added_count_ + 1) * sizeof(char*)));
    memcpy(vector, base, count * sizeof(char*));
    if (added_count_ > 0)
        memcpy(vector + count, added_, added_count_ * sizeof(char*));
    vector[count + added_count_] = nullptr;
    return vector;
}

bool ChildProcess::start()
{
    last_error_ = 0;
    // A kill before the start also blocks it for good.
    if (started_ || killed_)
        return false;
    if (program_ == nullptr) {
        last_error_ = EINVAL;
        return false;
    }
    char** built = nullptr;
    if (argument_vector_ == nullptr)
        build_argv(arguments_, program_, &built, true);
    char** vector = spawn_vector(argument_vector_ != nullptr ? argument_vector_ : built);
    int status = 0;
    pid_t pid = 0;
    int error = ut_spawn(&pid, &status, program_, wait_for_start_ ? UT_SPAWN_EXECED : 0, vector);
    ut_free(vector);
    ut_free_string_vector(built);
    if (error != 0 || status != 0) {
        last_error_ = error;
        return false;
    }
    // Set after a successful spawn alone, so a failed start can be tried again.
    process_id_ = pid;
    start_time_.set_now();
    started_ = true;
    return true;
}

bool ChildProcess::take_status(int status, unsigned char* code)
{
    if (WIFEXITED(status)) {
        exit_code_ = static_cast<unsigned char>(WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
        // The signal number is not kept; a program that exits with 255 by itself looks the same.
        exit_code_ = 255;
    } else {
        last_error_ = errno;
        return false;
    }
    // From here on neither waitpid nor a signal is used, as the system may give the collected
    // process id to another process.
    exited_ = true;
    if (code != nullptr)
        *code = exit_code_;
    return true;
}

bool ChildProcess::poll(unsigned char* code)
{
    last_error_ = 0;
    if (!started_)
        return false;
    if (exited_) {
        if (code != nullptr)
            *code = exit_code_;
        return true;
    }
    // To waitpid, 0 or a negative id would mean a group of children or any child.
    if (process_id_ <= 0) {
        last_error_ = EINVAL;
        return false;
    }
    int status = 0;
    pid_t result = reap(process_id_, &status);
    // A running child also yields false but leaves the last error at 0, which tells the two apart.
    if (result < 0)
        last_error_ = errno;
    if (result <= 0)
        return false;
    return take_status(status, code);
}

bool ChildProcess::wait(uint32_t timeout_ms, unsigned char* code)
{
    last_error_ = 0;
    if (!started_)
        return false;
    if (exited_)
        return poll(code);
    if (process_id_ <= 0) {
        last_error_ = EINVAL;
        return false;
    }
    const uint64_t begin = now_ms();
    for (;;) {
        int status = 0;
        pid_t result = reap(process_id_, &status);
        if (result < 0) {
            last_error_ = errno;
            return false;
        }
        if (result == process_id_)
            return take_status(status, code);
        // Tested after the child has been looked at once, so a limit of 0 is a single check
        // without sleeping. A limit of 300 looks at about 0, 100, 200 and 300 ms.
        if (result != 0 || now_ms() - begin >= timeout_ms) {
            last_error_ = EAGAIN;
            return false;
        }
        usleep(kWaitStepUs);
    }
}

uint64_t ChildProcess::elapsed() const
{
    // Counts up to now, not to the child's end, so timed_out can turn true for a child that
    // finished in time.
    return started_ ? now_ms() - start_time_.milliseconds() : 0;
}

bool ChildProcess::timed_out() const
{
    return started_ && timeout_ms_ >= 0 && elapsed() > static_cast<uint64_t>(timeout_ms_);
}

bool ChildProcess::set_timeout(int32_t timeout_ms)
{
    last_error_ = 0;
    if (started_)
        return false;
    timeout_ms_ = timeout_ms;
    return true;
}

bool ChildProcess::kill(bool hang_up)
{
    last_error_ = 0;
    killed_ = true;
    if (!started_)
        return false;
    if (process_id_ <= 0) {
        last_error_ = EINVAL;
        return false;
    }
    if (hang_up && !exited_) {
        ::kill(process_id_, SIGHUP);
        // The full second passes even if the child ends at once. SIGKILL still follows, because
        // exited_ changes in poll and wait alone.
        ut_sleep_ms(kHangUpGraceMs);
    }
    if (!exited_)
        ::kill(process_id_, SIGKILL);
    return true;
}

bool ChildProcess::add_arguments(int count, const char* const* args)
{
    last_error_ = 0;
    if (started_ || killed_ || count < 0)
        return false;
    added_ = static_cast<char**>(ut_realloc_or_die(added_, (added_count_ + count + 1) * sizeof(char*)));
    // A null argument becomes an empty string, since a null pointer would end the vector early.
    for (int i = 0; i < count; ++i)
        added_[added_count_++] = ut_strdup(args[i] != nullptr ? args[i] : "");
    added_[added_count_] = nullptr;
    return true;
}

CmdShellChildProcess::CmdShellChildProcess(const char* command, int32_t timeout_ms, bool wait_for_start)
    : ChildProcess("/bin/sh", nullptr, timeout_ms, wait_for_start)
{
    if (command == nullptr)
        return;
    // Each element is its own copy because the base destructor frees the vector with its strings.
    // Arguments added later land behind the command, where sh takes them as $0, $1 and so on.
    argument_vector_ = static_cast<char**>(ut_malloc_or_die(4 * sizeof(char*)));
    argument_vector_[0] = ut_strdup("/bin/sh");
    argument_vector_[1] = ut_strdup("-c");
    argument_vector_[2] = ut_strdup(command);
    argument_vector_[3] = nullptr;
}
