// Test driver of the archiver's library: splitting, child processes,
// archive writing and reading, the log, and helper commands to be run from
// archives.
//
//   stashprobe split [-n] TEXT
//   stashprobe spawn [-w] [-t MS] [-k hup|kill MS] [-a ARG]... PROGRAM [TEXT]
//   stashprobe shell [-t MS] [-k hup|kill MS] TEXT
//   stashprobe write STUB ARCHIVE ITEM...
//       file 0|f|r NAME DEST | optional NAME DEST | env s|a NAME VALUE | cmd PROGRAM ARGS
//       ('-' stands for none)
//   stashprobe read [-q] ARCHIVE
//   stashprobe log INDEX [ARG...]
//   stashprobe dump [-x CODE] FILE [ARG...]
//   stashprobe env FILE NAME...
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cloud/stash/stash_archive.h"
#include "cloud/stash/stash_child.h"
#include "cloud/stash/stash_log.h"
#include "cloud/stash/stash_split.h"
#include "utils/etc/ut_memory.h"
#include "utils/locale/ls_char_functions.h"
#include "utils/ut_syscall.h"

namespace {

// Returns 2, so a wrong call can be told from the 1 that the subcommands return when an operation
// fails.
int usage()
{
    fputs("usage: stashprobe split|spawn|shell|write|read|log|dump|env ...\n", stderr);
    return 2;
}

// Only a lone "-" becomes null; an empty string stays an empty string.
const char* none_for_dash(const char* text)
{
    return strcmp(text, "-") == 0 ? nullptr : text;
}

int run_split(int argc, char** argv)
{
    bool escape = true;
    int i = 0;
    if (i < argc && strcmp(argv[i], "-n") == 0) {
        escape = false;
        ++i;
    }
    if (i + 1 != argc)
        return usage();
    // The splitter wants writable text, so it gets a copy, which stays alive until the entries are
    // printed.
    std::string text = argv[i];
    char** vector = nullptr;
    int count = split_command_line(&text[0], &vector, 0, escape);
    for (int n = 0; n < count; ++n)
        printf("[%s]\n", vector[n]);
    printf("count=%d\n", count);
    ut_free(vector);
    return 0;
}

// Options shared by spawn and shell.
struct SpawnOptions {
    bool wait_for_start = false;
    // The largest 32-bit value, 4294967295, is handed to wait when no -t is given; "-t -1" yields
    // the same number.
    uint32_t timeout = static_cast<uint32_t>(-1);
    bool kill = false;
    bool hang_up = false;
    unsigned kill_after_ms = 0;
    // Holds pointers into argv, not copies.
    std::vector<const char*> added;
};

// Parses the options before the operands; the index of the first operand,
// or -1 on a bad option.
int parse_spawn_options(int argc, char** argv, bool shell, SpawnOptions* options)
{
    int i = 0;
    // Any argument with a leading dash is taken as an option, so the first operand cannot start
    // with one. An option that lacks its values falls through to the last branch and is refused.
    while (i < argc && argv[i][0] == '-') {
        const char* option = argv[i];
        if (!shell && strcmp(option, "-w") == 0) {
            options->wait_for_start = true;
            i += 1;
        } else if (strcmp(option, "-t") == 0 && i + 1 < argc) {
            options->timeout = static_cast<uint32_t>(strtol(argv[i + 1], nullptr, 10));
            i += 2;
        } else if (strcmp(option, "-k") == 0 && i + 2 < argc) {
            // With "-k hup 500", hang_up becomes true, kill_after_ms becomes 500, and the index
            // moves on by three.
            options->kill = true;
            options->hang_up = strcmp(argv[i + 1], "hup") == 0;
            if (!options->hang_up && strcmp(argv[i + 1], "kill") != 0)
                return -1;
            options->kill_after_ms = static_cast<unsigned>(strtoul(argv[i + 2], nullptr, 10));
            i += 3;
        } else if (!shell && strcmp(option, "-a") == 0 && i + 1 < argc) {
            options->added.push_back(argv[i + 1]);
            i += 2;
        } else {
            return -1;
        }
    }
    return i;
}

int drive_child(ChildProcess* child, const SpawnOptions& options)
{
    // Extra arguments have to be in place before start, which launches the program.
    if (!options.added.empty())
        child->add_arguments(static_cast<int>(options.added.size()), options.added.data());
    bool started = child->start();
    // Taken right after start, because it is the error to report when no child was started;
    // otherwise the value after the wait is printed.
    int start_error = child->last_error();
    bool waited = false;
    unsigned char code = 0;
    uint64_t begin = ut_monotonic_ms();
    if (started) {
        if (options.kill) {
            ut_sleep_ms(options.kill_after_ms);
            // The clock starts again after the delay, so the printed time runs from the kill to
            // the end of the wait and leaves out the sleep.
            begin = ut_monotonic_ms();
            child->kill(options.hang_up);
        }
        waited = child->wait(options.timeout, &code);
    }
    uint64_t spent = ut_monotonic_ms() - begin;
    int error = started ? child->last_error() : start_error;
    printf("start=%d wait=%d code=%u errno=%d\n", started, waited, code, error);
    // The time differs from run to run, so it goes to standard error and the result line on
    // standard output stays comparable.
    fprintf(stderr, "ms=%llu\n", static_cast<unsigned long long>(spent));
    // A child whose wait did not succeed may still be running. It is killed and reaped here, so
    // that neither a stray process nor a zombie is left behind.
    if (started && !waited) {
        ::kill(child->process_id(), SIGKILL);
        waitpid(child->process_id(), nullptr, 0);
    }
    return 0;
}

int run_spawn(int argc, char** argv, bool shell)
{
    SpawnOptions options;
    int i = parse_spawn_options(argc, argv, shell, &options);
    // The shell form takes exactly one operand, the spawn form a program and at most one text.
    if (i < 0 || i >= argc || argc - i > (shell ? 1 : 2))
        return usage();
    ChildProcess* child;
    if (shell)
        child = new CmdShellChildProcess(argv[i], -1, false);
    else
        child = new ChildProcess(argv[i], i + 1 < argc ? argv[i + 1] : nullptr, -1, options.wait_for_start);
    int result = drive_child(child, options);
    delete child;
    return result;
}

// The text "0" stands for the zero byte, not the digit; any other text gives its first character,
// so "f" becomes 0x66.
uint8_t mode_byte(const char* text)
{
    return strcmp(text, "0") == 0 ? 0 : static_cast<uint8_t>(text[0]);
}

// A file that cannot be examined gives 0, just as an empty one does.
uint64_t size_of(const char* path)
{
    a_file_stat status;
    return ut_stat(path, &status) == 0 ? static_cast<uint64_t>(status.size) : 0;
}

// Makes the record of the item at argv[*i] and moves past it; NULL and a
// message when the builder refused it, or for a malformed item.
uint8_t* item_record(int argc, char** argv, int* i)
{
    const char* kind = argv[*i];
    // Unknown kinds also count as having two operands, so one near the end of the line is reported
    // as a missing value rather than as unknown.
    int operands = strcmp(kind, "file") == 0 || strcmp(kind, "env") == 0 ? 3 : 2;
    // The last operand sits at *i + operands and must lie below argc. For "cmd PROGRAM ARGS" at
    // index 2 with argc 5, 2 + 2 = 4 passes and the index then moves to 5, which ends the caller's
    // loop.
    if (*i + operands >= argc) {
        log_message_text(STASH_MSG_MISSING_VALUE, kind);
        return nullptr;
    }
    // Must be set before *i moves, since it points just behind the kind.
    char** op = argv + *i + 1;
    *i += operands + 1;
    uint8_t* record = nullptr;
    if (strcmp(kind, "file") == 0)
        record = make_file_record(STASH_RECORD_FILE, mode_byte(op[0]), op[1], none_for_dash(op[2]), size_of(op[1]));
    else if (strcmp(kind, "optional") == 0)
        record = make_file_record(STASH_RECORD_OPTIONAL, 0, op[0], none_for_dash(op[1]), size_of(op[0]));
    else if (strcmp(kind, "env") == 0)
        record = make_env_record(static_cast<uint8_t>(op[0][0]), op[1], none_for_dash(op[2]));
    else if (strcmp(kind, "cmd") == 0)
        record = make_command_record(op[0], none_for_dash(op[1]));
    else {
        log_message_text(STASH_MSG_UNKNOWN_ARGUMENT, kind);
        return nullptr;
    }
    // Names the item in the message: for file and env the name follows a mode or flag and is
    // op[1], for the other two kinds it is op[0]. The first letter is enough, as unknown kinds
    // have already returned.
    if (record == nullptr)
        log_message_pair(STASH_MSG_BAD_VALUE, op[kind[0] == 'f' || kind[0] == 'e' ? 1 : 0], kind);
    return record;
}

int run_write(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    stash_settings.stub_path = argv[0];
    // There is no increment here because item_record moves i past each item. The first failing
    // item ends the run before any archive is written.
    for (int i = 2; i < argc;) {
        uint8_t* record = item_record(argc, argv, &i);
        if (record == nullptr || !make_entry_from_record(record, record[2]))
            return 1;
    }
    return write_archive(argv[1]) ? 0 : 1;
}

// Visible ASCII prints as itself; a blank, control or high byte prints in hex, so 0x20 becomes
// \x20.
void print_byte(const char* label, uint8_t byte)
{
    if (byte == 0)
        printf(" %s=0", label);
    else if (byte >= 0x21 && byte < 0x7F)
        printf(" %s=%c", label, byte);
    else
        printf(" %s=\\x%02X", label, byte);
}

// Null prints as a bare dash, which keeps it apart from an empty text, "[]", and from a real dash,
// "[-]".
void print_text(const char* label, const char* text)
{
    if (text == nullptr)
        printf(" %s=-", label);
    else
        printf(" %s=[%s]", label, text);
}

int run_read(int argc, char** argv)
{
    // The flag counts only when an archive follows; a lone "-q" is taken as the archive's name.
    bool quiet = argc == 2 && strcmp(argv[0], "-q") == 0;
    if (argc != (quiet ? 2 : 1))
        return usage();
    if (!load_table_of_contents(argv[argc - 1], quiet))
        return 1;
    // Files, variables and commands are kept in separate lists and printed one list after another,
    // so the output does not show how the kinds were mixed in the archive.
    c_utils_iter<FileContent> files(&FileContent::entries());
    for (FileContent* entry = files.next(); entry != nullptr; entry = files.next()) {
        printf("%c", entry->type());
        print_byte("mode", entry->mode());
        printf(" offset=%llu size=%llu", static_cast<unsigned long long>(entry->data_offset()),
               static_cast<unsigned long long>(entry->size()));
        print_text("name", entry->name());
        print_text("dest", entry->destination());
        printf("\n");
    }
    c_utils_iter<EnvVar> variables(&EnvVar::entries());
    for (EnvVar* entry = variables.next(); entry != nullptr; entry = variables.next()) {
        printf("E");
        print_byte("flag", entry->flag());
        print_text("name", entry->name());
        print_text("value", entry->value());
        printf("\n");
    }
    c_utils_iter<Command> commands(&Command::entries());
    for (Command* entry = commands.next(); entry != nullptr; entry = commands.next()) {
        printf("C");
        print_text("program", entry->program());
        print_text("args", entry->arguments());
        printf("\n");
    }
    return 0;
}

int run_log(int argc, char** argv)
{
    if (argc < 1 || argc > 4)
        return usage();
    int index = atoi(argv[0]);
    // The argument count picks the logging function. With four, the third is an error number: "5 a
    // 2 b" calls log_message_errno(5, "a", 2, "b").
    switch (argc) {
    case 1:
        log_message(index);
        break;
    case 2:
        log_message_text(index, argv[1]);
        break;
    case 3:
        log_message_pair(index, argv[1], argv[2]);
        break;
    default:
        log_message_errno(index, argv[1], atoi(argv[2]), argv[3]);
        break;
    }
    return 0;
}

// Replaces an existing file. On failure the reason is already printed and null returned; otherwise
// the caller closes the stream.
FILE* create_output(const char* path)
{
    FILE* out = fopen(path, "wb");
    if (out == nullptr)
        perror(path);
    return out;
}

int run_dump(int argc, char** argv)
{
    int code = 0;
    int i = 0;
    if (i + 1 < argc && strcmp(argv[i], "-x") == 0) {
        code = atoi(argv[i + 1]);
        i += 2;
    }
    // Also reached by "-x 3" without a file, since the option has then used up all arguments.
    if (i >= argc)
        return usage();
    FILE* out = create_output(argv[i]);
    if (out == nullptr)
        return 1;
    // Each argument is written with its terminating null, so blanks and line breaks inside one
    // stay distinguishable: "a b" and "c" make six bytes.
    for (int n = i + 1; n < argc; ++n)
        fwrite(argv[n], 1, strlen(argv[n]) + 1, out);
    fclose(out);
    // Becomes the exit status, of which a waiting parent normally sees only the low eight bits.
    return code;
}

int run_env(int argc, char** argv)
{
    if (argc < 1)
        return usage();
    FILE* out = create_output(argv[0]);
    if (out == nullptr)
        return 1;
    for (int n = 1; n < argc; ++n) {
        // A variable set to nothing prints "NAME=", one that does not exist prints "NAME unset".
        const char* value = getenv(argv[n]);
        if (value != nullptr)
            fprintf(out, "%s=%s\n", argv[n], value);
        else
            fprintf(out, "%s unset\n", argv[n]);
    }
    fclose(out);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // Has to come before any subcommand, as splitting relies on these functions.
    LSInitCharFunctions(&LSCharFunctions);
    if (argc < 2)
        return usage();
    const char* command = argv[1];
    // The program and subcommand names are dropped, so index 0 in each run function is its first
    // operand.
    int count = argc - 2;
    char** rest = argv + 2;
    if (strcmp(command, "split") == 0)
        return run_split(count, rest);
    if (strcmp(command, "spawn") == 0)
        return run_spawn(count, rest, false);
    if (strcmp(command, "shell") == 0)
        return run_spawn(count, rest, true);
    if (strcmp(command, "write") == 0)
        return run_write(count, rest);
    if (strcmp(command, "read") == 0)
        return run_read(count, rest);
    if (strcmp(command, "log") == 0)
        return run_log(count, rest);
    if (strcmp(command, "dump") == 0)
        return run_dump(count, rest);
    if (strcmp(command, "env") == 0)
        return run_env(count, rest);
    return usage();
}
