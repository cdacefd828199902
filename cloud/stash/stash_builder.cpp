// The command line, building archives, and the listings.
#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "cloud/stash/stash_log.h"
#include "cloud/stash/stash_run.h"
#include "utils/etc/ut_memory.h"
#include "utils/ut_install_search.h"
#include "utils/ut_syscall.h"

// Passed to write_archive as the stub when the command line names none with -x.
const char kStashOwnFile[] = "/proc/self/exe";

// The path is fetched once and kept in the static buffer, whose empty first byte means not fetched
// yet. A failed fetch gives null and is tried again on the next call while the buffer is still
// empty.
const char* stash_own_path()
{
    static char path[STASH_PATH_MAX];
    if (path[0] == '\0' && ut_get_exe_path(path, sizeof path) == 0)
        return nullptr;
    return path;
}

namespace {

// Directories on the way down a walk, to see a link back to one of them.
struct WalkFrame {
    uint64_t device;
    uint64_t inode;
    const WalkFrame* parent;
};

// Turns an add_path mode back into its option for messages, so it must stay in step with the
// OPT_PATH rows of kOptions. Mode 0 falls to the default, "-a".
const char* option_of(int mode)
{
    switch (mode) {
    case 'r':
        return "-ar";
    case 'f':
        return "-af";
    case 'p':
        return "-ap";
    default:
        return "-a";
    }
}

// In modes 'r' and 'f' a failure inside a tree is logged here and the walk
// goes on; in the others it ends the walk and the caller reports it.
bool logs_itself(int mode)
{
    return mode == 'r' || mode == 'f';
}

// Builds a record and enters it in the file list. When no record can be made it returns null, and
// names the path here just for the modes whose callers stay silent. A null status means the file
// was not found and records size 0.
FileContent* add_file(const char* path, const char* destination, int mode, const a_file_stat* status)
{
    uint8_t type = mode == 'p' ? STASH_RECORD_OPTIONAL : STASH_RECORD_FILE;
    uint8_t mode_byte = mode == 'p' ? 0 : static_cast<uint8_t>(mode);
    uint64_t size = status != nullptr ? static_cast<uint64_t>(status->size) : 0;
    uint8_t* record = make_file_record(type, mode_byte, path, destination, size);
    if (record == nullptr) {
        if (logs_itself(mode))
            log_message_pair(STASH_MSG_BAD_VALUE, path, option_of(mode));
        return nullptr;
    }
    // Both types chosen above make enter_record create a FileContent, so the downcast holds.
    return static_cast<FileContent*>(enter_record(record, type));
}

// Climbs from the current directory to the start of the walk, comparing device and inode because a
// link gives the same directory another path. Siblings are not on this chain, so a directory
// reached twice side by side is added twice.
bool on_walk(const WalkFrame* frame, const a_file_stat& status)
{
    for (; frame != nullptr; frame = frame->parent) {
        if (frame->device == status.device && frame->inode == status.inode)
            return true;
    }
    return false;
}

// Declared ahead because add_found and walk_directory call each other.
bool walk_directory(const char* path, const char* destination, int mode, const a_file_stat& status,
                    const WalkFrame* parent, FileContent** last);

// One entry found in a directory; false ends the walk.
bool add_found(const char* path, const char* destination, int mode, const WalkFrame* frame, FileContent** last)
{
    if (strlen(path) >= STASH_PATH_MAX) {
        if (!logs_itself(mode))
            return false;
        log_message_pair(STASH_MSG_BAD_VALUE, path, option_of(mode));
        return true;
    }
    a_file_stat status;
    // An entry that cannot be examined is skipped without a message, whatever the mode.
    if (ut_stat(path, &status) != 0)
        return true;
    // Mode 0 takes the files of the named directory alone and steps over its subdirectories; the
    // other modes descend.
    if (S_ISDIR(status.mode))
        return mode == 0 || walk_directory(path, destination, mode, status, frame, last);
    if (!S_ISREG(status.mode))
        return true;
    // A failed add leaves *last at the file before it, so the walk still hands back the latest
    // file that was entered.
    FileContent* entry = add_file(path, destination, mode, &status);
    if (entry != nullptr)
        *last = entry;
    return entry != nullptr || logs_itself(mode);
}

// Adds the files of a directory in the order it lists them; false when a
// failure ends the walk.
bool walk_directory(const char* path, const char* destination, int mode, const a_file_stat& status,
                    const WalkFrame* parent, FileContent** last)
{
    // A link back to a directory above is logged and passed over with true, so the walk goes on
    // with its siblings in every mode.
    if (on_walk(parent, status)) {
        log_errno(STASH_MSG_OPEN_DIR, path, ELOOP);
        return true;
    }
    // Joining with an empty name adds just a missing slash: "a" becomes "a/", while "a/" stays as
    // it is.
    char* name = stash_join_path(path, "");
    DIR* directory = opendir(name);
    if (directory == nullptr) {
        log_errno(STASH_MSG_OPEN_DIR, name, errno);
        ut_free(name);
        return logs_itself(mode);
    }
    // The frame lives on this call's stack and points at the caller's frame; both outlast the
    // deeper calls that read them.
    const WalkFrame frame = {status.device, status.inode, parent};
    bool going = true;
    while (going) {
        const struct dirent* found = readdir(directory);
        if (found == nullptr)
            break;
        // "." would be reported as a loop, and ".." of the first directory would lead the walk out
        // of the tree.
        if (strcmp(found->d_name, ".") == 0 || strcmp(found->d_name, "..") == 0)
            continue;
        char* child = stash_join_path(path, found->d_name);
        // The destination is handed down unchanged, so the files of a whole tree carry the same
        // destination text.
        going = add_found(child, destination, mode, &frame, last);
        ut_free(child);
    }
    closedir(directory);
    ut_free(name);
    return going;
}

bool listing()
{
    return stash_settings.verbose || stash_settings.list;
}


// True when a listing with this header flag is due now (NULL: a listing
// without a flag); a flagged one is never due again.
bool listing_due(bool* done)
{
    // Worked out before the flag is raised below, which happens even when listing is off.
    bool due = listing() && (done == nullptr || !*done);
    if (done != nullptr)
        *done = true;
    return due;
}

// Lists (when due) and deletes the elements of T's list. An empty list is
// listed only when it has a text of its own.
template <class T, class Print>
void release_list(bool* done, const char* header, const char* empty_text, Print print)
{
    c_utils_list<T>& list = T::entries();
    // listing_due stands first so that its flag is raised for an empty list too; behind the other
    // test it could be skipped.
    if (listing_due(done) && (!list.is_empty() || empty_text != nullptr)) {
        printf("%s\n", list.is_empty() ? empty_text : header);
        c_utils_iter<T> elements(&list);
        for (T* element = elements.next(); element != nullptr; element = elements.next())
            print(element);
        fflush(stdout);
    }
    // The elements go even when nothing was printed, so no pointer to one may be used after this.
    delete_all(list);
}

void print_created(const CreateList* object)
{
    printf("    %s\n", object->path());
}

void print_file(const FileContent* entry)
{
    printf(" [%ld] %s\n", static_cast<long>(static_cast<int32_t>(entry->size())), entry->name());
    if (entry->destination() != nullptr)
        printf("  ==> %s\n", entry->destination());
}

void print_variable(const EnvVar* entry)
{
    // An appending variable shows a colon behind its value, such as "[PATH]=[/opt/bin:]"; a
    // missing value shows as empty brackets.
    printf("    [%s]=[%s%s]\n", entry->name(), entry->value() != nullptr ? entry->value() : "",
           entry->flag() == STASH_ENV_APPEND ? ":" : "");
}

void print_command(const Command* entry)
{
    printf("    %s %s\n", entry->program(), entry->arguments() != nullptr ? entry->arguments() : "");
}

// Build mode, after the last argument.
int build()
{
    // An empty file list ends the build before -b is checked, so a missing archive name goes
    // unreported in that case.
    if (FileContent::entries().is_empty()) {
        if (listing()) {
            printf("Nothing to archive\n");
            fflush(stdout);
        }
        return exit_code();
    }
    if (stash_settings.archive_path == nullptr) {
        log_message_text(STASH_MSG_MISSING_OPTION, "-b");
        return -1;
    }
    // Without -x the running program becomes the stub, named by its /proc link, with the path from
    // stash_own_path recorded beside it.
    if (stash_settings.stub_path == nullptr) {
        stash_settings.stub_path = kStashOwnFile;
        stash_settings.stub_recorded_path = stash_own_path();
    }
    write_archive(stash_settings.archive_path);
    // Prints the listing when one is due and deletes the entries, so it has to come after the
    // archive is written.
    release_entries();
    return exit_code();
}

// List or extract mode: the archive named by -b (or -x).
int list_or_extract()
{
    // -b wins when both options were given.
    const char* archive = stash_settings.archive_path != nullptr ? stash_settings.archive_path
                                                                 : stash_settings.stub_path;
    if (archive == nullptr) {
        log_message_text(STASH_MSG_MISSING_OPTION, "-b");
        return -1;
    }
    load_table_of_contents(archive, false);
    // Releasing the entries is what prints them: the list setting makes listing() true.
    if (stash_settings.list) {
        release_entries();
    } else {
        // Its result is not tested, because extract_all stops at the first failure and what was
        // created up to then still goes through remove_created.
        extract_all();
        remove_created();
    }
    return exit_code();
}

// The last three kinds are plain switches; the other five need a value.
enum OptionKind { OPT_PATH, OPT_ENV, OPT_COMMAND, OPT_ARCHIVE, OPT_STUB, OPT_VERBOSE, OPT_LIST, OPT_KEEP };

struct OptionSpec {
    const char* name;
    OptionKind kind;
    int mode;  // the add_path mode, or the environment flag
};

const OptionSpec kOptions[] = {
    {"-ar", OPT_PATH, 'r'},     {"-af", OPT_PATH, 'f'},  {"-a", OPT_PATH, 0},
    {"-ap", OPT_PATH, 'p'},     {"-es", OPT_ENV, 's'},   {"-ea", OPT_ENV, 'a'},
    {"-c", OPT_COMMAND, 0},     {"-b", OPT_ARCHIVE, 0},  {"-x", OPT_STUB, 0},
    {"-v", OPT_VERBOSE, 0},     {"-t", OPT_LIST, 0},     {"-s", OPT_KEEP, 0},
};

// Compares the whole argument, so "-arx" is not taken for "-ar".
const OptionSpec* find_option(const char* argument)
{
    for (const OptionSpec& spec : kOptions) {
        if (strcmp(spec.name, argument) == 0)
            return &spec;
    }
    return nullptr;
}

// PARSE_STOP leaves the rest of the line unread but still runs the chosen mode; PARSE_REJECT gives
// up with -1.
enum ParseStep { PARSE_ON, PARSE_STOP, PARSE_REJECT };

// Applies one option with its values; message 10 and PARSE_REJECT when
// the named thing cannot be added.
ParseStep apply_option(const OptionSpec& spec, const char* first, const char* second)
{
    switch (spec.kind) {
    case OPT_PATH:
        // These modes count before the path is tried and whatever comes of it, so one unreadable
        // -ar path still selects build mode.
        if (logs_itself(spec.mode)) {
            ++stash_settings.file_options;
            add_path(first, second, spec.mode);
            return PARSE_ON;
        }
        // Null also comes back for a directory with no file to add, so -a on an empty directory
        // rejects the line.
        if (add_path(first, second, spec.mode) == nullptr)
            break;
        ++stash_settings.file_options;
        return PARSE_ON;
    case OPT_ENV:
        if (add_environment(first, second, static_cast<uint8_t>(spec.mode)) == nullptr)
            break;
        return PARSE_ON;
    case OPT_COMMAND:
        if (add_command(first, second) == nullptr)
            break;
        return PARSE_ON;
    case OPT_ARCHIVE:
    case OPT_STUB: {
        // A second -b ends the parsing; a second -x rejects the line.
        bool archive = spec.kind == OPT_ARCHIVE;
        // The slot keeps the argv pointer itself, not a copy, so argv must last as long as the
        // settings are used. With "-b one -b two -v" the archive stays "one" and -v is never read.
        const char** slot = archive ? &stash_settings.archive_path : &stash_settings.stub_path;
        if (*slot != nullptr) {
            log_message_text(STASH_MSG_ALREADY_DEFINED, spec.name);
            return archive ? PARSE_STOP : PARSE_REJECT;
        }
        *slot = first;
        return PARSE_ON;
    }
    default:
        return PARSE_ON;
    }
    // Reached by the breaks above, for a path, variable or command that was refused.
    log_message_pair(STASH_MSG_BAD_VALUE, first, spec.name);
    return PARSE_REJECT;
}

// Options with a second, optional value.
bool takes_second(OptionKind kind)
{
    return kind == OPT_PATH || kind == OPT_ENV || kind == OPT_COMMAND;
}

}  // namespace

// Returns the last file entered, or null. A null result from a directory does not mean nothing was
// added: entries made before a failure stay in the list.
FileContent* add_path(const char* path, const char* destination, int mode)
{
    if (path == nullptr || *path == '\0')
        return nullptr;
    a_file_stat status;
    if (ut_stat(path, &status) != 0) {
        // Mode 'p' accepts a file that does not exist yet; it gets an optional record of size 0.
        if (mode == 'p')
            return add_file(path, destination, mode, nullptr);
        log_errno(STASH_MSG_OPEN_FILE, path, errno);
        return nullptr;
    }
    // A path named directly is added even when it is not a regular file, unlike one met during a
    // walk.
    if (!S_ISDIR(status.mode))
        return add_file(path, destination, mode, &status);
    FileContent* last = nullptr;
    if (!walk_directory(path, destination, mode, status, nullptr, &last))
        return nullptr;
    return last;
}

EnvVar* add_environment(const char* name, const char* value, uint8_t flag)
{
    // In an environment string the first '=' ends the name, so a name holding one could not be
    // told from its value.
    if (name == nullptr || *name == '\0' || strchr(name, '=') != nullptr)
        return nullptr;
    uint8_t* record = make_env_record(flag, name, value);
    return record != nullptr ? static_cast<EnvVar*>(enter_record(record, STASH_RECORD_ENV)) : nullptr;
}

Command* add_command(const char* program, const char* arguments)
{
    // A null or empty program needs no test here: new_record refuses an empty first text.
    uint8_t* record = make_command_record(program, arguments);
    return record != nullptr ? static_cast<Command*>(enter_record(record, STASH_RECORD_COMMAND)) : nullptr;
}

// Deletes the objects, not the files and directories they name; those go through remove(). The two
// created lists pass no flag and can be listed on each call, the other three once per run.
void release_entries()
{
    release_list<CreateXFile>(nullptr, "Created Files:", nullptr, print_created);
    release_list<CreateDir>(nullptr, "Created Directories:", nullptr, print_created);
    release_list<FileContent>(&stash_settings.files_header_done, "Archived Files:", "No archived files", print_file);
    release_list<EnvVar>(&stash_settings.environment_header_done, "Environment:", nullptr, print_variable);
    release_list<Command>(&stash_settings.commands_header_done, "Commands:", nullptr, print_command);
}

// Returns 1 when all entries were extracted and 0 at the first that fails, leaving the later ones
// untouched. An empty list is logged as an error.
int extract_all()
{
    if (FileContent::entries().is_empty())
        return log_message(STASH_MSG_NO_CONTENT);
    c_utils_iter<FileContent> entries(&FileContent::entries());
    for (FileContent* entry = entries.next(); entry != nullptr; entry = entries.next()) {
        if (!entry->extract())
            return 0;
    }
    return 1;
}

int parse_build_arguments(int argc, char** argv)
{
    // The step depends on the option: "-a dir dest -v" moves i from 1 to 4, while a switch moves
    // it by one.
    for (int i = 1; i < argc;) {
        const OptionSpec* spec = find_option(argv[i]);
        if (spec == nullptr) {
            log_message_text(STASH_MSG_UNKNOWN_ARGUMENT, argv[i]);
            return -1;
        }
        if (spec->kind == OPT_VERBOSE || spec->kind == OPT_LIST || spec->kind == OPT_KEEP) {
            stash_settings.verbose |= spec->kind == OPT_VERBOSE;
            stash_settings.list |= spec->kind == OPT_LIST;
            stash_settings.keep |= spec->kind == OPT_KEEP;
            ++i;
            continue;
        }
        if (i + 1 >= argc) {
            log_message_text(STASH_MSG_MISSING_VALUE, spec->name);
            return -1;
        }
        // The first value is taken as it stands, even with a leading dash: "-b -v" names the
        // archive "-v".
        const char* first = argv[i + 1];
        const char* second = nullptr;
        i += 2;
        // A leading dash marks the next option, so in "-c prog -l" the "-l" is looked up as an
        // option and ends the parsing as unknown.
        if (takes_second(spec->kind) && i < argc && argv[i][0] != '-')
            second = argv[i++];
        ParseStep step = apply_option(*spec, first, second);
        if (step == PARSE_REJECT)
            return -1;
        if (step == PARSE_STOP)
            break;
    }
    // The mode follows from the counted file options alone; -t with files still builds and just
    // turns the listing on.
    if (stash_settings.file_options > 0)
        return build();
    return list_or_extract();
}
