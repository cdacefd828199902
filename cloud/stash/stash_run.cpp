// Running an archive: recreating its files, setting its environment,
// running its commands and removing what it made.
#include "cloud/stash/stash_run.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cloud/stash/stash_child.h"
#include "cloud/stash/stash_log.h"
#include "utils/etc/ut_memory.h"
#include "utils/locale/ls_char_functions.h"
#include "utils/ut_process.h"
#include "utils/ut_syscall.h"

namespace {

unsigned char last_command_code = 0;

// How many names are tried when moving an existing file aside.
constexpr int kAsideTries = 1000;

// '\' becomes '/' wherever it is a whole character.
void to_forward_slashes(char* text)
{
    if (text == nullptr)
        return;
    while (*text != '\0') {
        int length = ls_char_length(&LSCharFunctions, static_cast<uint8_t>(*text));
        if (*text == '\\')
            *text = '/';
        for (int i = 0; i < (length > 1 ? length : 1) && *text != '\0'; ++i)
            ++text;
    }
}

// The part of the name to recreate: in mode 'r' what follows the rightmost
// "./", else the base name ('/' at index 0 does not count). It never
// starts at the root.
const char* layout_part(const char* name, uint8_t mode)
{
    const char* part = name;
    for (size_t i = strlen(name); i-- > 1;) {
        if (name[i] == '/' && (mode != 'r' || name[i - 1] == '.')) {
            part = name + i + 1;
            break;
        }
    }
    while (*part == '/')
        ++part;
    return part;
}

bool is_directory(const char* path)
{
    a_file_stat status;
    return ut_stat(path, &status) == 0 && S_ISDIR(status.mode);
}

// The name beside path under which an existing file waits: its directory
// plus ".nimbrastash-<pid>-<n>". NULL when that would be too long.
char* aside_name(const char* path, int n)
{
    const char* slash = strrchr(path, '/');
    size_t directory = slash != nullptr ? static_cast<size_t>(slash - path + 1) : 0;
    char name[64];
    snprintf(name, sizeof name, ".nimbrastash-%ld-%d", static_cast<long>(getpid()), n);
    size_t size = directory + strlen(name) + 1;
    if (size > STASH_PATH_MAX)
        return nullptr;
    char* aside = static_cast<char*>(ut_malloc_or_die(size));
    memcpy(aside, path, directory);
    strcpy(aside + directory, name);
    return aside;
}

// Moves path to aside without replacing anything there: renameat2, or a
// link and an unlink where the file system has no such rename.
int move_without_replacing(const char* path, const char* aside)
{
    if (renameat2(AT_FDCWD, path, AT_FDCWD, aside, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    if (link(path, aside) != 0)
        return -1;
    if (ut_unlink(path) == 0)
        return 0;
    int error = errno;
    ut_unlink(aside);
    errno = error;
    return -1;
}

// Makes room for a new file at path. A file this run made is replaced; any
// other non-directory is moved aside as itself (*aside: its new name).
int clear_path(const char* path, char** aside)
{
    *aside = nullptr;
    if (CreateXFile::made(path)) {
        ut_unlink(path);
        return 1;
    }
    a_file_stat status;
    if (ut_lstat(path, &status) != 0 || S_ISDIR(status.mode))
        return 1;
    for (int n = 1; n <= kAsideTries; ++n) {
        char* name = aside_name(path, n);
        if (name == nullptr)
            return log_errno(STASH_MSG_OPEN_FILE, path, ENAMETOOLONG);
        if (move_without_replacing(path, name) == 0) {
            *aside = name;
            return 1;
        }
        int error = errno;
        ut_free(name);
        if (error != EEXIST)
            return log_errno(STASH_MSG_OPEN_FILE, path, error);
    }
    return log_errno(STASH_MSG_OPEN_FILE, path, EEXIST);
}

// Creates the file exclusively and records it; -1 on failure, with a saved
// original put back.
int create_file(const char* path)
{
    char* aside = nullptr;
    if (!clear_path(path, &aside))
        return -1;
    int fd = ut_open(path, O_WRONLY | O_CREAT | O_EXCL | O_TRUNC, 0777);
    if (fd < 0) {
        int error = errno;
        if (aside != nullptr && ut_rename(aside, path) != 0)
            log_errno(STASH_MSG_WRITE_FILE, aside, errno);
        ut_free(aside);
        log_errno(STASH_MSG_OPEN_FILE, path, error);
        return -1;
    }
    if (stash_settings.verbose) {
        if (aside != nullptr)
            printf("save File: %s -> %s\n", path, aside);
        printf("create File: %s\n", path);
    }
    CreateXFile* made = new CreateXFile(path, aside);
    made->set_created_list(made->created_list());
    ut_free(aside);
    return fd;
}

// Copies size bytes at offset of the archive into fd.
int copy_data(const TableOfContents* table, uint64_t offset, uint64_t size, int fd, const char* path)
{
    if (ut_lseek(table->fd, static_cast<int64_t>(offset), SEEK_SET) < 0)
        return log_errno(STASH_MSG_SEEK_FILE, table->path, errno);
    uint8_t chunk[STASH_COPY_CHUNK];
    for (uint64_t due = size; due > 0;) {
        size_t want = due < sizeof chunk ? static_cast<size_t>(due) : sizeof chunk;
        ssize_t got = stash_read(table->fd, table->path, chunk, want);
        if (got < 0)
            return 0;
        if (got == 0)
            return log_errno(STASH_MSG_READ_FILE, table->path, ENODATA);
        ssize_t written = ut_write(fd, chunk, static_cast<size_t>(got));
        if (written != got)
            return log_errno(STASH_MSG_WRITE_FILE, path, written < 0 ? errno : EIO);
        due -= static_cast<uint64_t>(got);
    }
    return 1;
}

// The path of an entry: destination, '/' and the part, or the part alone.
// NULL (and message 16) when it is too long to name the file.
char* extraction_path(const char* destination, const char* part)
{
    char* path = stash_join_path(destination, part);
    if (strlen(path) >= STASH_PATH_MAX) {
        log_errno(STASH_MSG_OPEN_FILE, path, ENAMETOOLONG);
        ut_free(path);
        return nullptr;
    }
    return path;
}

// Makes the directories before path's last '/' (one at index 0 is the root).
int make_parents(char* path)
{
    char* slash = strrchr(path, '/');
    if (slash == nullptr || slash == path)
        return 1;
    *slash = '\0';
    int made = make_directories(path);
    *slash = '/';
    return made;
}

// Makes each directory of buffer from component start on.
int make_components(char* buffer, char* start)
{
    for (char* p = start; *p != '\0'; ++p) {
        if (*p != '/')
            continue;
        *p = '\0';
        int made = make_directory(buffer);
        *p = '/';
        if (!made)
            return 0;
    }
    return make_directory(buffer);
}

// A "//server/share" prefix must exist; the components after it are made.
int make_network_path(char* buffer)
{
    char* server_end = strchr(buffer + 2, '/');
    if (server_end == nullptr)
        return log_message_text(STASH_MSG_BAD_UNC_PATH, buffer);
    char* share_end = strchr(server_end + 1, '/');
    if (share_end != nullptr)
        *share_end = '\0';
    bool mounted = share_end != server_end + 1 && server_end[1] != '\0' && is_directory(buffer);
    if (!mounted)
        return log_message_text(STASH_MSG_BAD_UNC_MOUNT, buffer);
    if (share_end == nullptr)
        return 1;
    *share_end = '/';
    return make_components(buffer, share_end + 1);
}

// Runs one command to its end; false when it could not be started.
bool run_command(const Command* command, int argc, char** argv, unsigned char* code)
{
    ChildProcess child(command->program(), command->arguments(), -1, false);
    child.add_arguments(argc, argv);
    if (!child.start())
        return false;
    // As system() does: an interrupt from the terminal ends the command,
    // and this process goes on to clean up.
    struct sigaction ignore;
    memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction old_int;
    struct sigaction old_quit;
    sigaction(SIGINT, &ignore, &old_int);
    sigaction(SIGQUIT, &ignore, &old_quit);
    *code = 0;
    if (!child.wait(static_cast<uint32_t>(-1), code)) {
        log_message_text(STASH_MSG_CANNOT_EXECUTE, command->program());
        *code = 0;
    }
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    return true;
}

template <class T>
void remove_all(c_utils_list<T>& list, const char* header)
{
    if (list.is_empty())
        return;
    bool listing = stash_settings.verbose || stash_settings.list;
    if (listing)
        printf("%s\n", header);
    while (T* object = list.take_first()) {
        if (listing)
            printf("    %s\n", object->path());
        object->remove();
        delete object;
    }
    if (listing)
        fflush(stdout);
}

}  // namespace

int FileContent::extract()
{
    const TableOfContents* table = stash_existing_table_of_contents();
    if (table == nullptr || table->fd < 0)
        return log_message(STASH_MSG_UNEXPECTED);
    char* name = const_cast<char*>(this->name());
    char* destination = const_cast<char*>(this->destination());
    to_forward_slashes(name);
    to_forward_slashes(destination);
    char* path = extraction_path(destination, layout_part(name, mode()));
    if (path == nullptr)
        return 0;
    int done = 0;
    if (make_parents(path)) {
        int fd = create_file(path);
        if (fd >= 0) {
            done = size() == 0 || copy_data(table, data_offset(), size(), fd, path);
            if (ut_close(fd) != 0 && done)
                done = log_errno(STASH_MSG_WRITE_FILE, path, errno);
        }
    }
    ut_free(path);
    return done;
}

int make_directory(const char* path)
{
    if (is_directory(path))
        return 1;
    if (ut_mkdir(path, 0777) != 0)
        return log_errno(STASH_MSG_CREATE_DIR, path, errno);
    if (stash_settings.verbose)
        printf("create Dir: %s\n", path);
    CreateDir* made = new CreateDir(path);
    made->set_created_list(made->created_list());
    return 1;
}

int make_directories(const char* path)
{
    char buffer[STASH_PATH_MAX];
    size_t length = strlen(path);
    if (length >= sizeof buffer)
        return log_errno(STASH_MSG_CREATE_DIR, path, ENAMETOOLONG);
    memcpy(buffer, path, length + 1);
    if (length > 1 && buffer[length - 1] == '/')
        buffer[length - 1] = '\0';
    if (is_directory(buffer))
        return 1;
    if (buffer[0] == '/' && buffer[1] == '/')
        return make_network_path(buffer);
    return make_components(buffer, buffer[0] == '/' ? buffer + 1 : buffer);
}

int apply_environment()
{
    c_utils_iter<EnvVar> entries(&EnvVar::entries());
    for (EnvVar* entry = entries.next(); entry != nullptr; entry = entries.next()) {
        if (strchr(entry->name(), '=') != nullptr) {
            log_errno(STASH_MSG_SET_VARIABLE, entry->name(), EINVAL);
            break;
        }
        const char* current = getenv(entry->name());
        entry->previous = current != nullptr ? ut_strdup(current) : nullptr;
        const char* value = entry->value() != nullptr ? entry->value() : "";
        // An empty previous value is not kept: "value:" would add the
        // current directory to a list of directories.
        bool stop = false;
        if (entry->flag() == STASH_ENV_APPEND && entry->value() != nullptr && entry->previous != nullptr &&
            entry->previous[0] != '\0') {
            size_t size = strlen(value) + 1 + strlen(entry->previous) + 1;
            entry->combined = static_cast<char*>(ut_malloc(size));
            if (entry->combined != nullptr) {
                snprintf(entry->combined, size, "%s:%s", value, entry->previous);
                value = entry->combined;
            } else {
                log_message(STASH_MSG_NO_MEMORY);
                stop = true;
            }
        }
        errno = 0;
        if (ut_setenv(entry->name(), value, 1) != 0) {
            log_errno(STASH_MSG_SET_VARIABLE, entry->name(), errno != 0 ? errno : ENOMEM);
            break;
        }
        if (stop)
            break;
    }
    return 1;
}

int run_commands(int argc, char** argv)
{
    c_utils_iter<Command> entries(&Command::entries());
    for (Command* entry = entries.next(); entry != nullptr; entry = entries.next()) {
        unsigned char code = 0;
        if (!run_command(entry, argc, argv, &code)) {
            log_message_text(STASH_MSG_CANNOT_EXECUTE, entry->program());
            break;
        }
        if (!set_command_exit_code(code)) {
            log_message_text(STASH_MSG_CANNOT_EXECUTE, entry->program());
            break;
        }
    }
    return 1;
}

int remove_created()
{
    if (!stash_settings.keep) {
        if (!CreateXFile::entries().is_empty())
            stash_settings.files_header_done = true;
        remove_all(CreateXFile::entries(), "Unlinking Files:");
        remove_all(CreateDir::entries(), "Unlinking Directories:");
    }
    release_entries();
    return 1;
}

int set_command_exit_code(unsigned char code)
{
    last_command_code = code;
    return code == 0;
}

int exit_code()
{
    if (last_command_code != 0)
        return last_command_code;
    return stash_message_logged() ? 1 : 0;
}

int run_archive(int argc, char** argv)
{
    int done = 0;
    if (FileContent::entries().is_empty()) {
        log_message(STASH_MSG_NO_CONTENT);
    } else if (extract_all()) {
        apply_environment();
        run_commands(argc, argv);
        done = 1;
    }
    remove_created();
    return done;
}
