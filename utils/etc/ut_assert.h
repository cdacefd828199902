#ifndef UT_ASSERT_H
#define UT_ASSERT_H

// Assertion failures and the fatal stop.

// Shows an assertion text. With ask set, asks the user and stores 1 (yes) or
// 0 (no) in *answer; without it, *answer is 1.
typedef void (*ut_assertion_display_fn)(const char* text, const char* title, int ask, int* answer);

// Composes the assertion text from format (may be NULL or empty) and its
// arguments, the file name and the line. Returns 1 after trapping into an
// attached debugger; otherwise shows the text and aborts.
int ut_assertion_failed(const char* format, const char* file, int line, ...)
    __attribute__((format(printf, 1, 4)));

// Replaces the display hook; returns the new hook.
ut_assertion_display_fn ut_set_assertion_display_fn(ut_assertion_display_fn fn);

// Calls the current display hook.
void ut_show_assertion(const char* text, const char* title, int ask, int* answer);

// The default display hook: writes to standard error, asks on standard input.
void ut_console_prompt(const char* text, const char* title, int ask, int* answer);

// 1 when the process counts as traced by a debugger, else 0: only a
// readable status file whose TracerPid is 0 counts as untraced.
int ut_debugger_attached();
// The same test on the status file at path.
int ut_status_file_traced(const char* path);

// Executes a breakpoint trap and returns 1 when a debugger is attached, else 0.
int ut_break_if_debugged();

// Logs message (when given) and prints it on standard output, then ends the
// process with status 1 without running exit handlers.
[[noreturn]] void ut_fatal_exit(const char* message);

// Writes text to the system log at error priority under identity.
void ut_syslog_error(const char* text, const char* identity);

#endif
