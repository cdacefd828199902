// oshost: plays a host program of the OS layer library.
//   oshost [--pre SIG]... LIB STEP...
// It loads LIB, binds its names under the version named like LIB's file,
// and runs the steps in order, each writing one line to standard output.
#include <dlfcn.h>
#include <signal.h>
#include <sys/sem.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "os/workcore.h"

namespace {

const int kMaxHandles = 256;

// Each pointer takes its type from the declaration in workcore.h, so a changed signature there
// changes the call here too.
struct library_calls {
    decltype(&ut_onsig_call_add) call_add;
    decltype(&ut_onsig_install_signal_handlers) install;
    decltype(&sysv_open_semaphore) open;
    decltype(&sysv_close_semaphore) close;
    decltype(&sysv_list_is_empty) is_empty;
};

void* library = nullptr;
library_calls calls;
a_sysv_semaphore handles[kMaxHandles];
int handle_count = 0;

// Formats "text" lines with decimal numbers without stdio, so that signal
// handlers can use it.
class line {
public:
    line& text(const char* part)
    {
        // Stops at 255 bytes, which keeps one byte for the newline of write_out(). Longer text is
        // cut without notice.
        while (*part != '\0' && m_length < sizeof m_buffer - 1)
            m_buffer[m_length++] = *part++;
        return *this;
    }

    line& number(long long value)
    {
        char digits[24];
        int count = 0;
        // The negation is done in unsigned arithmetic, because negating the smallest long long as
        // a signed value would overflow.
        unsigned long long magnitude = value < 0 ? 0ull - static_cast<unsigned long long>(value) : value;
        // Digits come out lowest first, and the loop runs at least once so that 0 prints as "0".
        // For -42 the array holds '2', '4'; the sign is written next and the digits are then
        // copied backwards, giving "-42".
        do {
            digits[count++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (value < 0)
            text("-");
        while (count > 0 && m_length < sizeof m_buffer - 1)
            m_buffer[m_length++] = digits[--count];
        return *this;
    }

    void write_out()
    {
        // There is room for this byte because text() and number() both stop one short of the
        // buffer's end. The length is not reset, so a line object is meant to be written once.
        m_buffer[m_length++] = '\n';
        // write() is async-signal-safe and unbuffered, so a line printed just before a signal ends
        // the process is not lost.
        ssize_t rc = write(1, m_buffer, m_length);
        (void)rc;
    }

private:
    char m_buffer[256];
    size_t m_length = 0;
};

void host_handler(int sig, siginfo_t*, void*)
{
    line().text("host ").number(sig).write_out();
}

// The "add" step passes its argument both as priority and as user, so the number printed first
// shows the order in which the clean-ups ran.
void cleanup_callback(int sig, int32_t user, int replaced, int chained, int terminating, siginfo_t*, void*)
{
    line().text("cleanup ").number(user).text(" sig=").number(sig).text(" replaced=").number(replaced)
        .text(" chained=").number(chained).text(" terminating=").number(terminating).write_out();
}

int usage(const char* why)
{
    fprintf(stderr, "oshost: %s\nusage: oshost [--pre SIG]... LIB STEP...\n", why);
    return 2;
}

struct signal_name {
    const char* name;
    int number;
};
const signal_name kSignalNames[] = {
    {"HUP", SIGHUP},   {"INT", SIGINT},   {"QUIT", SIGQUIT}, {"ILL", SIGILL},   {"ABRT", SIGABRT},
    {"BUS", SIGBUS},   {"FPE", SIGFPE},   {"SEGV", SIGSEGV}, {"TERM", SIGTERM}, {"USR1", SIGUSR1},
    {"USR2", SIGUSR2}, {"PIPE", SIGPIPE}, {"ALRM", SIGALRM}, {"CHLD", SIGCHLD},
};

// A decimal number filling the whole text; false otherwise.
bool parse_number(const char* text, long* value)
{
    // Without this test an empty text would pass, since strtol would leave end on the terminating
    // zero.
    if (text[0] == '\0')
        return false;
    char* end = nullptr;
    *value = strtol(text, &end, 10);
    return *end == '\0';
}

// Takes a number or a name without the SIG prefix, such as "15" or "TERM". Callers test for a
// result above 0, as -1 means unknown or out of range.
int parse_signal(const char* text)
{
    long number = 0;
    if (parse_number(text, &number))
        return number > 0 && number < NSIG ? static_cast<int>(number) : -1;
    for (const signal_name& entry : kSignalNames)
        if (strcmp(entry.name, text) == 0)
            return entry.number;
    return -1;
}

void install_host_handler(int sig)
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = host_handler;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
}

template <class Call>
bool bind(Call* call, const char* name, const char* version)
{
    *call = reinterpret_cast<Call>(dlvsym(library, name, version));
    if (*call == nullptr)
        fprintf(stderr, "oshost: no %s@%s\n", name, version);
    return *call != nullptr;
}

bool load(const char* path)
{
    // RTLD_NOW makes unresolved symbols fail here rather than in the middle of a step. RTLD_LOCAL
    // keeps the library's names out of the global scope, so they are reached through dlvsym.
    library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        fprintf(stderr, "oshost: %s\n", dlerror());
        return false;
    }
    // The version is the last path component: "out/libx.so" gives "libx.so". A path without a
    // slash is used whole.
    const char* slash = strrchr(path, '/');
    const char* version = slash != nullptr ? slash + 1 : path;
    return bind(&calls.call_add, "ut_onsig_call_add", version) &&
           bind(&calls.install, "ut_onsig_install_signal_handlers", version) &&
           bind(&calls.open, "sysv_open_semaphore", version) &&
           bind(&calls.close, "sysv_close_semaphore", version) &&
           bind(&calls.is_empty, "sysv_list_is_empty", version);
}

// Tells who owns the handler of a signal. The null new action makes sigaction only report, so
// asking changes nothing.
const char* disposition(int sig)
{
    struct sigaction action;
    if (sigaction(sig, nullptr, &action) != 0)
        return "other";
    // SA_SIGINFO decides which of the two handler members is the valid one.
    void* handler = (action.sa_flags & SA_SIGINFO) != 0 ? reinterpret_cast<void*>(action.sa_sigaction)
                                                        : reinterpret_cast<void*>(action.sa_handler);
    if ((action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_DFL)
        return "default";
    if ((action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN)
        return "ignore";
    if (handler == reinterpret_cast<void*>(host_handler))
        return "host";
    Dl_info found;
    Dl_info mine;
    // Two addresses with the same load base lie in the same shared object, so a handler sharing
    // its base with sysv_open_semaphore belongs to the library. The addresses are only looked up,
    // not called.
    if (dladdr(handler, &found) != 0 && dladdr(reinterpret_cast<void*>(calls.open), &mine) != 0 &&
        found.dli_fbase == mine.dli_fbase)
        return "library";
    return "other";
}

// Runs one step "name" or "name:argument"; false on a usage error.
bool run_step(const std::string& step)
{
    // "add:5" splits into "add" and "5". Without a colon, substr takes the whole step as the name
    // and the argument stays empty, which also makes numeric false.
    const size_t colon = step.find(':');
    const std::string name = step.substr(0, colon);
    const std::string argument = colon == std::string::npos ? "" : step.substr(colon + 1);
    long value = 0;
    const bool numeric = parse_number(argument.c_str(), &value);

    if (name == "open" && numeric && handle_count < kMaxHandles) {
        // The slot is used up even when the open fails, so the number given to "close" counts the
        // open steps from 0, whatever their results.
        a_sysv_semaphore& handle = handles[handle_count++];
        int rc = calls.open(&handle, static_cast<int32_t>(value));
        line().text("open ").number(rc).text(" semid=").number(handle.semid).text(" semnum=")
            .number(handle.semnum).write_out();
    } else if (name == "close" && numeric && value >= 0 && value < handle_count) {
        calls.close(&handles[value]);
        line().text("close ").number(value).write_out();
    } else if (name == "probe" && numeric) {
        struct semid_ds status;
        // IPC_STAT fails once the set has left the kernel, so 0 here shows that it was removed.
        int alive = semctl(static_cast<int>(value), 0, IPC_STAT, &status) >= 0 ? 1 : 0;
        line().text("probe ").number(value).text(" ").number(alive).write_out();
    } else if (name == "empty" && argument.empty()) {
        line().text("empty ").number(calls.is_empty()).write_out();
    } else if (name == "install" && numeric) {
        calls.install(static_cast<int>(value));
        line().text("install ").number(value).write_out();
    } else if (name == "add" && numeric) {
        ut_onsig_handle handle = calls.call_add(static_cast<int32_t>(value), cleanup_callback,
                                                static_cast<int32_t>(value));
        line().text("add ").number(value).text(handle != nullptr ? " ok" : " null").write_out();
    } else if (name == "disp" && parse_signal(argument.c_str()) > 0) {
        const int sig = parse_signal(argument.c_str());
        line().text("disp ").number(sig).text(" ").text(disposition(sig)).write_out();
    } else if (name == "kill" && parse_signal(argument.c_str()) > 0) {
        const int sig = parse_signal(argument.c_str());
        // The line after this appears only if the signal was ignored or its handler returned;
        // otherwise the process ends first.
        kill(getpid(), sig);
        line().text("survived ").number(sig).write_out();
    } else if (name == "unload" && argument.empty()) {
        dlclose(library);
        line().text("unloaded").write_out();
    } else {
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    int arg = 1;
    std::vector<int> pre;
    while (arg < argc && strcmp(argv[arg], "--pre") == 0) {
        if (arg + 1 >= argc || parse_signal(argv[arg + 1]) <= 0)
            return usage("--pre needs a signal");
        pre.push_back(parse_signal(argv[arg + 1]));
        arg += 2;
    }
    if (arg >= argc)
        return usage("no library");
    // Only the names are checked in this loop. A wrong argument, as in "close:9" with no such
    // handle, is found when run_step reaches it, after the earlier steps have run.
    for (int i = arg + 1; i < argc; ++i) {
        // Checked before anything runs: a bad step changes nothing.
        const std::string step = argv[i];
        const std::string name = step.substr(0, step.find(':'));
        static const char* const kSteps[] = {"open", "close", "probe", "empty", "install",
                                             "add",  "disp",  "kill",  "unload"};
        bool known = false;
        for (const char* candidate : kSteps)
            known = known || name == candidate;
        if (!known)
            return usage(("unknown step " + step).c_str());
    }
    // The host's handlers go in before the library is loaded, so that they are already in place
    // for whatever it saves or installs, and chaining to them can be seen.
    for (int sig : pre)
        install_host_handler(sig);
    if (!load(argv[arg]))
        return 2;
    for (int i = arg + 1; i < argc; ++i)
        if (!run_step(argv[i]))
            return usage((std::string("bad step ") + argv[i]).c_str());
    return 0;
}
