/*
 * Walks an installation tree and writes one report about it. probe_run_scan sets up a main sink
 * that forwards to the output and three buffered sections on top of it, then starts
 * probe_scan_directory at the root. That function and examine_entry call each other for
 * subdirectories, one level deep. Each entry is listed, and those recognised as programs or
 * libraries go on to report_file, which keeps a table of files by device and inode so that a
 * second name for the same file is only cross-referenced. Section text reaches the main sink when
 * the sections are closed, so they must be closed before it.
 */
#include "probe_scan.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <initializer_list>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "probe_digest.h"
#include "probe_report.h"
#include "probe_text_table.h"
#include "probe_version.h"
#include "utils/etc/ut_bounded.h"
#include "unixdist/setupkit/tic/mode_string.h"

namespace {

const char* const same_file_lead = "\t\t\t...";

bool starts_with(const char* text, probe_text_id prefix)
{
    const char* p = probe_text(prefix);
    return strncmp(text, p, strlen(p)) == 0;
}

bool is_one_of(const char* text, probe_text_id first, probe_text_id last)
{
    // Both ends are included, and the texts between them must have consecutive ids.
    for (int i = first; i <= last; ++i) {
        if (strcmp(text, probe_text((probe_text_id)i)) == 0)
            return true;
    }
    return false;
}

// Device and inode together identify a file, so hard links and followed symbolic links compare
// equal whatever their paths.
bool same_file(const a_file_stat* a, uint64_t device, uint64_t inode)
{
    return a->device == device && a->inode == inode;
}

void print_listing(a_probe_sink* sink, const a_file_stat* status, const char* display, const char* target)
{
    // Device and inode are cut to 32 bits for display only; same_file compares the full values.
    probe_printf(sink, "%s %8lld %s\t[%d:%d]\n", mode_string(status->mode), (long long)status->size, display,
                 (int)(uint32_t)status->device, (int)(uint32_t)status->inode);
    if (target != nullptr)
        probe_printf(sink, "\t-> %s\n", target);
}

// Reads and reports the block of a regular file into block; "missing info"
// when there is none.
bool report_block(a_probe_scan* scan, a_probe_sink* sink, const char* path, const a_file_stat* status,
                  a_version_block* block)
{
    // The type test comes first, so that nothing but a regular file is handed to the block reader.
    if (S_ISREG(status->mode) && probe_read_version_block(scan->main, path, block)) {
        probe_print_file_report(sink, nullptr, block, nullptr, scan->list, scan->list_all, scan->dump);
        return true;
    }
    probe_printf(sink, "%6s %8s\n", same_file_lead, probe_text(PT_MISSING_INFO));
    return false;
}

// Reports a file without remembering it: the block lives only for this call. If it cannot be
// allocated, the file is passed over silently.
void report_candidate(a_probe_scan* scan, a_probe_sink* sink, const char* path, const a_file_stat* status)
{
    a_version_block* block = (a_version_block*)malloc(sizeof(a_version_block));
    if (block == nullptr)
        return;
    report_block(scan, sink, path, status, block);
    free(block);
}

// Where the search path finds a file of this name.
void report_search_path(a_probe_scan* scan, a_probe_sink* sink, const char* name, const a_file_stat* status,
                        const char* search, bool special)
{
    bool found = false;
    const char* element = search;
    while (*element != '\0') {
        size_t length = strcspn(element, ":");
        size_t name_length = strlen(name);
        // Empty elements are skipped, as are those whose joined path would not fit; the limit
        // leaves one more byte in candidate for the terminating null.
        if (length > 0 && length + 1 + name_length <= probe_max_path) {
            char candidate[probe_max_path + 1];
            memcpy(candidate, element, length);
            size_t n = length;
            // Adds a slash only where the element lacks one: "/a:/b/" and the name "x" give "/a/x"
            // and "/b/x".
            if (candidate[n - 1] != '/')
                candidate[n++] = '/';
            memcpy(candidate + n, name, name_length + 1);
            a_file_stat other;
            if (ut_stat(candidate, &other) == 0) {
                probe_printf(sink, "\t>> %s %8lld %s\n", mode_string(other.mode), (long long)other.size, candidate);
                // Only the first hit matters here, since a search would stop there. If it is
                // another file than the one being reported, that one is shadowed; later hits are
                // merely listed.
                if (!found && !same_file(&other, status->device, status->inode)) {
                    // A section is buffered until the end of the scan, so the notice also goes to
                    // main, where it appears next to the progress lines. The test avoids a double
                    // notice when the sink is main itself.
                    if (sink != scan->main)
                        probe_printf(scan->main, probe_text(PT_SHADOWED), candidate);
                    sink->put_text(sink, probe_text(PT_SHADOWED_DETAIL));
                    if (special)
                        report_candidate(scan, sink, candidate, &other);
                }
                found = true;
            }
        }
        element += length;
        if (*element == ':')
            ++element;
    }
    if (!found)
        sink->put_text(sink, probe_text(PT_NOT_ON_PATH));
    sink->put_char(sink, '\n');
}

// A linear search, bounded by probe_max_records. The status must come from following links, as it
// does in examine_entry, or a link would not match its target.
const a_probe_file_record* find_record(const a_probe_scan* scan, const a_file_stat* status)
{
    for (int i = 0; i < scan->count; ++i) {
        if (same_file(status, scan->records[i].device, scan->records[i].inode))
            return &scan->records[i];
    }
    return nullptr;
}

void report_file(a_probe_scan* scan, a_probe_sink* sink, const char* path, const char* display, const char* name,
                 const a_file_stat* status, const char* search, bool special)
{
    const a_probe_file_record* known = find_record(scan, status);
    if (known != nullptr) {
        probe_printf(sink, "%6s %8s %s\n", same_file_lead, probe_text(PT_SAME_AS), known->path);
    } else if (scan->count < probe_max_records) {
        // The slot is filled in place but counted only once both allocations have succeeded, so
        // neither find_record nor the clean-up meets a half-built record.
        a_probe_file_record* record = &scan->records[scan->count];
        record->path = strdup(display);
        record->version = (a_version_block*)malloc(sizeof(a_version_block));
        if (record->path == nullptr || record->version == nullptr) {
            // Either pointer may be null here, which free accepts. The slot is cleared for the
            // next file, and the search-path report is skipped too.
            free(record->path);
            free(record->version);
            *record = {};
            return;
        }
        ++scan->count;
        record->size = status->size;
        record->device = status->device;
        record->inode = status->inode;
        // The record stays in the table even without a block, so another name for this file is
        // still recognised; the null version marks the absence.
        if (!report_block(scan, sink, path, status, record->version)) {
            free(record->version);
            record->version = nullptr;
        }
    } else {
        // With the table full the file is still reported, but not remembered: another name for it
        // gets a full report again.
        report_candidate(scan, sink, path, status);
    }
    if (search != nullptr)
        report_search_path(scan, sink, name, status, search, special);
}

// The walk of a directory met at depth 0.
void enter_directory(a_probe_scan* scan, a_probe_sink* sink, const char* path, const char* display, const char* name,
                     bool link)
{
    // Room for the longest display path, the slash and the terminating null.
    char prefix[probe_max_path + 2];
    ut_snprintf(prefix, sizeof prefix, "%s/", display);
    // Program and library directories are entered even through a symbolic link, and go to their
    // own section with every file in them reported. Other directories are entered only when they
    // are real, and stay in the current sink. Passing depth 1 means that directories inside are
    // listed but not entered. An unset path variable gives a null search, which turns the
    // search-path report off.
    if ((starts_with(name, PT_PROGRAM_DIR_PREFIX) && strlen(name) == 5) ||
        is_one_of(name, PT_PROGRAM_DIR_1, PT_PROGRAM_DIR_2))
        probe_scan_directory(scan, scan->programs, path, prefix, 1, true, getenv(probe_text(PT_PROGRAM_PATH_VAR)));
    else if (starts_with(name, PT_LIBRARY_DIR_PREFIX))
        probe_scan_directory(scan, scan->libraries, path, prefix, 1, true, getenv(probe_text(PT_LIBRARY_PATH_VAR)));
    else if (!link)
        probe_scan_directory(scan, sink, path, prefix, 1, false, nullptr);
}

void examine_entry(a_probe_scan* scan, a_probe_sink* sink, const char* path, const char* prefix, const char* name,
                   int depth, bool special, const char* search)
{
    char full[probe_max_path + 1];
    // Checked before joining, so that full holds the whole path; a cut path could name a different
    // file.
    if (strlen(path) + 1 + strlen(name) > probe_max_path) {
        probe_printf(scan->main, probe_text(PT_CANNOT_EXAMINE), prefix, name, ENAMETOOLONG);
        return;
    }
    ut_snprintf(full, sizeof full, "%s/%s", path, name);
    a_file_stat status;
    // Looks at the entry itself first, because following it at once would hide that it is a link.
    if (ut_lstat(full, &status) != 0) {
        probe_printf(scan->main, probe_text(PT_CANNOT_EXAMINE), prefix, name, errno);
        return;
    }
    char target[probe_max_path];
    bool link = S_ISLNK(status.mode);
    if (link) {
        ssize_t n = readlink(full, target, sizeof target);
        // readlink neither adds a null nor reports truncation. A result that fills the buffer may
        // be cut short and leaves no room for the null, so 2048 bytes count as too long and 2047
        // are accepted.
        if (n < 0 || (size_t)n >= sizeof target) {
            probe_printf(scan->main, probe_text(PT_CANNOT_EXAMINE), prefix, name, n < 0 ? errno : ENAMETOOLONG);
            return;
        }
        target[n] = '\0';
        // From here on status describes the link's target, so type, size and identity are those of
        // the real file.
        if (ut_stat(full, &status) != 0) {
            probe_printf(scan->main, probe_text(PT_DANGLING), prefix, name);
            return;
        }
    }
    char display[probe_max_path + 1];
    ut_snprintf(display, sizeof display, "%s%s", prefix, name);
    const char* shown_target = link ? target : nullptr;
    if (S_ISDIR(status.mode)) {
        print_listing(sink, &status, display, shown_target);
        // The listing may sit in a buffered section, but this line goes straight to main and shows
        // the walk's progress.
        probe_printf(scan->main, "> %s/\n", display);
        if (depth == 0)
            enter_directory(scan, sink, full, display, name, link);
        return;
    }
    // Files of a special directory are reported to the sink and search path already chosen.
    // Elsewhere the display path, prefix included, decides: a known program or library moves to
    // its section, and any other file is only listed. Changing sink and search here affects this
    // entry alone, as both are local copies.
    bool reported = special;
    if (!special) {
        reported = true;
        if (is_one_of(display, PT_KNOWN_PROGRAM_1, PT_KNOWN_PROGRAM_6) || starts_with(display, PT_PROGRAM_FILE_PREFIX)) {
            sink = scan->programs;
            search = getenv(probe_text(PT_PROGRAM_PATH_VAR));
        } else if (is_one_of(display, PT_KNOWN_LIBRARY_1, PT_KNOWN_LIBRARY_8) ||
                   starts_with(display, PT_LIBRARY_FILE_PREFIX)) {
            sink = scan->libraries;
            search = getenv(probe_text(PT_LIBRARY_PATH_VAR));
        } else {
            reported = false;
        }
    }
    print_listing(sink, &status, display, shown_target);
    if (reported)
        report_file(scan, sink, full, display, name, &status, search, special);
}

void print_value(a_probe_sink* sink, const char* label, const char* value)
{
    probe_printf(sink, "  %15s = %s\n", label, value);
}

void print_system(a_probe_sink* main, const char* root)
{
    main->put_text(main, probe_text(PT_SYSTEM_HEADING));
    struct utsname names;
    if (uname(&names) == 0) {
        print_value(main, probe_text(PT_LABEL_SYSTEM), names.sysname);
        print_value(main, probe_text(PT_LABEL_NODE), names.nodename);
        print_value(main, probe_text(PT_LABEL_RELEASE), names.release);
        print_value(main, probe_text(PT_LABEL_VERSION), names.version);
        print_value(main, probe_text(PT_LABEL_MACHINE), names.machine);
    }
    main->put_text(main, probe_text(PT_PROCESS_HEADING));
    // Given a null buffer, getcwd allocates one, which is released below; after a failure that is
    // a free of null, which does nothing.
    char* directory = getcwd(nullptr, 1024);
    if (directory != nullptr)
        print_value(main, probe_text(PT_LABEL_DIRECTORY), directory);
    free(directory);
    print_value(main, probe_text(PT_LABEL_ROOT), root != nullptr ? root : "");
}

// The environment groups: an optional heading, then the variables shown
// when set. None of them can hold a password.
struct a_env_group {
    int heading;  // a text, or -1
    probe_text_id first;
    probe_text_id last;
};

// Each range runs over consecutive text ids, both ends included, so a variable added to a group
// must have its id inside the range.
const a_env_group env_groups[] = {
    {-1, PT_ENV_1_1, PT_ENV_1_3},
    {PT_ENV_2_HEADING, PT_ENV_2_1, PT_ENV_2_4},
    {PT_ENV_3_HEADING, PT_ENV_3_1, PT_ENV_3_3},
    {PT_ENV_4_HEADING, PT_ENV_4_1, PT_ENV_4_10},
    {PT_ENV_5_HEADING, PT_ENV_5_1, PT_ENV_5_3},
    {PT_ENV_6_HEADING, PT_ENV_6_1, PT_ENV_6_7},
    {PT_ENV_7_HEADING, PT_ENV_7_1, PT_ENV_7_2},
    {PT_ENV_8_HEADING, PT_ENV_8_1, PT_ENV_8_7},
};

void print_environment(a_probe_sink* main)
{
    for (const a_env_group& group : env_groups) {
        // A heading is written even when none of its variables is set.
        if (group.heading >= 0)
            main->put_text(main, probe_text((probe_text_id)group.heading));
        for (int i = group.first; i <= group.last; ++i) {
            const char* name = probe_text((probe_text_id)i);
            const char* value = getenv(name);
            if (value != nullptr)
                print_value(main, name, value);
        }
    }
}

// Starts a section with its heading already buffered. Null when the sink cannot be allocated; the
// caller checks all three sections together.
a_probe_sink* section_new(a_probe_sink* main, probe_text_id heading)
{
    a_probe_sink* sink = probe_buffer_sink_new(main);
    if (sink != nullptr)
        sink->put_text(sink, probe_text(heading));
    return sink;
}

}  // namespace

void probe_scan_directory(a_probe_scan* scan, a_probe_sink* sink, const char* path, const char* prefix, int depth,
                          bool special, const char* search)
{
    // A directory that cannot be opened adds nothing beyond the listing its parent may have
    // written.
    DIR* directory = opendir(path);
    if (directory == nullptr)
        return;
    // Entries come in the order readdir gives them, unsorted. That order also decides which name
    // of a file gets the full report and which are cross-referenced.
    while (struct dirent* entry = readdir(directory)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;
        examine_entry(scan, sink, path, prefix, entry->d_name, depth, special, search);
    }
    closedir(directory);
}

void probe_scan_free_records(a_probe_scan* scan)
{
    for (int i = 0; i < scan->count; ++i) {
        free(scan->records[i].path);
        free(scan->records[i].version);
        // Clearing the slots and the count makes a second call harmless.
        scan->records[i] = {};
    }
    scan->count = 0;
}

int probe_run_scan(a_probe_sink* out, const char* banner, const char* root, bool list, bool list_all, bool dump)
{
    // Zeroed memory gives an empty record table and null section pointers, and keeps the large
    // table off the stack.
    a_probe_scan* scan = (a_probe_scan*)calloc(1, sizeof(a_probe_scan));
    if (scan == nullptr)
        return 255;
    // Written to out directly, before the digest sink exists, so the banner is not part of what is
    // digested.
    if (banner != nullptr) {
        out->put_text(out, banner);
        out->put_char(out, '\n');
    }
    scan->list = list;
    scan->list_all = list_all;
    scan->dump = dump;
    scan->main = probe_digest_sink_new(out, out);
    if (scan->main == nullptr) {
        free(scan);
        return 255;
    }
    scan->programs = section_new(scan->main, PT_PROGRAMS_HEADING);
    scan->libraries = section_new(scan->main, PT_LIBRARIES_HEADING);
    scan->others = section_new(scan->main, PT_OTHERS_HEADING);
    // A missing section skips the walk but not the clean-up: the sections that do exist are still
    // closed and the end line is written before 255 is returned.
    bool ok = scan->programs != nullptr && scan->libraries != nullptr &&
              scan->others != nullptr;
    if (ok) {
        scan->main->put_text(scan->main, probe_text(PT_START_LINE));
        print_system(scan->main, root);
        print_environment(scan->main);
        scan->main->put_text(scan->main, probe_text(PT_SECTIONS_HEADING));
        if (root != nullptr)
            probe_scan_directory(scan, scan->others, root, "", 0, false, nullptr);
    }
    // Closing a section sends its text to main, so this order is the order in the report, and main
    // must still be open.
    for (a_probe_sink* section : {scan->programs, scan->libraries, scan->others}) {
        if (section != nullptr)
            probe_sink_close(section);
    }
    probe_scan_free_records(scan);
    scan->main->put_text(scan->main, probe_text(PT_END_LINE));
    probe_sink_close(scan->main);
    free(scan);
    return ok ? 0 : 255;
}
