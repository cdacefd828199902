// nimbrastash: builds self-extracting archives, lists and extracts them, and
// runs the archive it was started as.
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include "cloud/stash/stash_log.h"
#include "cloud/stash/stash_run.h"
#include "utils/locale/ls_char_functions.h"
#include "utils/ut_args.h"
#include "utils/ut_string_vector.h"
#include "utils/ut_syscall.h"

namespace {

// Each run's log holds only that run's messages.
struct OldLogRemoval {
    OldLogRemoval() { remove_old_log(); }
};
OldLogRemoval old_log_removal;

// Reads the table at the end of the program's own file, quietly: the file
// itself, never a name looked up again (another file of that name may be
// in the current directory or along PATH).
bool load_own_table(const char* argv0)
{
    if (ut_access(kStashOwnFile, R_OK) == 0)
        return load_table_of_contents(kStashOwnFile, true, stash_own_path()) != 0;
    return argv0 != nullptr && load_table_of_contents(argv0, true) != 0;
}

const char* tool_name(const char* argv0)
{
    const char* colon = strrchr(argv0, ':');
    return colon != nullptr ? colon + 1 : argv0;
}

}  // namespace

int main(int argc, char** argv)
{
    // An inherited "ignore" would let the kernel reap the commands.
    signal(SIGCHLD, SIG_DFL);
    LSInitCharFunctions(&LSCharFunctions);
    if (load_own_table(argv[0])) {
        run_archive(argc - 1, argv + 1);
        return exit_code();
    }
    char message[STASH_PATH_MAX] = "";
    int count = 0;
    char** expanded = nullptr;
    if (ut_expand_arguments(argv, &count, &expanded, message, sizeof message,
                            tool_name(argv[0] != nullptr ? argv[0] : "")) == 0) {
        log_message_text(STASH_MSG_UNKNOWN_ARGUMENT, message);
        return -1;
    }
    int result = parse_build_arguments(count, expanded);
    ut_free_string_vector(expanded);
    return result;
}
