// The install engine: selected streams extracted in stream order, each
// authenticated first, with what they replace saved in a backup tree.
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "unixdist/setupkit/tic/tic.h"
#include "utils/ut_file_utils.h"
#include "utils/ut_syscall.h"

namespace {

// backup_path refuses a path whose last component has this name, so a saved file can never clash
// with a marker being written.
const char kMarkerTemp[] = ".setupkit-marker.tmp";

// Closes a descriptor on every path.
struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ut_close(fd);
    }
    // Closes the held descriptor before taking the next, so anything opened relative to the old
    // one must be open by then.
    void reset(int next)
    {
        if (fd >= 0)
            ut_close(fd);
        fd = next;
    }
};

struct ReaderGuard {
    struct archive* archive;
    ~ReaderGuard()
    {
        if (archive)
            archive_read_free(archive);
    }
};

// ARCHIVE_WARN counts as success because the entry is still usable. ARCHIVE_EOF does not, so a
// stream without an entry fails at its first header.
bool archive_ok(int result)
{
    return result == ARCHIVE_OK || result == ARCHIVE_WARN;
}

// Sets errno before calling tic_fail, which packs it into the failure code. Returns -1 so that
// callers can return the call itself.
int fail(int code, int error)
{
    errno = error;
    tic_fail(code);
    return -1;
}

// Empty pieces and "." are dropped, so "/usr//lib/./x" gives usr, lib, x and an absolute path
// becomes relative to the backup directory. A ".." is kept for has_dot_dot to find.
std::vector<std::string> components(const std::string& path)
{
    std::vector<std::string> pieces, kept;
    split(path, "/", pieces);
    for (const std::string& piece : pieces)
        if (!piece.empty() && piece != ".")
            kept.push_back(piece);
    return kept;
}

bool has_dot_dot(const std::string& path)
{
    std::vector<std::string> pieces = components(path);
    return std::find(pieces.begin(), pieces.end(), "..") != pieces.end();
}

// A name below the opened directory, resolved through the descriptor.
std::string below(int directory, const std::string& name)
{
    return "/proc/self/fd/" + std::to_string(directory) + "/" + name;
}

// Moves from to name below directory, never replacing what is there.
int move_below(const std::string& from, int directory, const std::string& name)
{
    return ut_rename_no_replace(from.c_str(), below(directory, name).c_str());
}

// Opens (making it where missing) each directory of `pieces` but the last
// below `directory`, never through a link. The last opened stays in *out.
int open_parents(int directory, const std::vector<std::string>& pieces, Descriptor& out)
{
    // The holder owns `directory` from here on, so the caller must not close it, even when a later
    // step fails.
    out.reset(directory);
    for (size_t i = 0; i + 1 < pieces.size(); i++) {
        int next = openat(out.fd, pieces[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT) {
            // EEXIST is accepted because another process may have made the name since the first
            // openat; the second openat then decides whether it is a directory.
            if (mkdirat(out.fd, pieces[i].c_str(), 0777) != 0 && errno != EEXIST)
                return -1;
            next = openat(out.fd, pieces[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0)
            return -1;
        out.reset(next);
    }
    return 0;
}

// A marker for a path the install creates: written whole under a reserved
// name, then moved into place.
int write_marker(int directory, const std::string& name, const std::string& path)
{
    int fd = openat(directory, kMarkerTemp, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    std::string text = "created as " + path + "\n";
    if (text.size() > 4096)
        text.resize(4096);
    bool written = ut_write(fd, text.data(), text.size()) == (ssize_t)text.size();
    // The close comes first in the condition so that the descriptor is released even after a short
    // write. The marker gets its final name only if both write and close succeeded.
    if (ut_close(fd) != 0 || !written || move_below(below(directory, kMarkerTemp), directory, name) != 0) {
        int saved = errno;
        unlinkat(directory, kMarkerTemp, 0);
        errno = saved;
        return -1;
    }
    return 0;
}

// Saves the state of path before it is replaced: the file moved to
// backup/path, or a marker there for a path that did not exist. A name
// already in the backup tree is kept: it holds the state before the first
// install into that tree.
int backup_path(const std::string& backup, const std::string& path)
{
    struct stat status;
    // lstat makes a symbolic link count as itself, so a dangling link still exists and is saved as
    // a link.
    bool exists = lstat(path.c_str(), &status) == 0;
    // ENOTDIR means that a parent of the path is not a directory, so the path cannot exist and is
    // treated like a missing one.
    if (!exists && errno != ENOENT && errno != ENOTDIR)
        return fail(1385, errno);
    int code = exists ? 1385 : 1390;
    std::vector<std::string> pieces = components(path);
    if (pieces.empty() || has_dot_dot(path))
        return fail(code, EINVAL);
    if (pieces.back() == kMarkerTemp)
        return fail(1390, EINVAL);
    // Keeps backup, slash, path and the closing NUL within 4096 bytes: a backup name of 10 bytes
    // allows a path of at most 4084.
    if (backup.size() + 1 + path.size() >= 4096)
        return fail(code, ENAMETOOLONG);
    if (make_dirs(backup.c_str()) != 0)
        return fail(code, errno);
    int top = ut_open(backup.c_str(), O_RDONLY | O_DIRECTORY, 0);
    if (top < 0)
        return fail(code, errno);
    Descriptor parent;
    if (open_parents(top, pieces, parent) != 0)
        return fail(code, errno);
    const std::string& name = pieces.back();
    struct stat saved;
    if (fstatat(parent.fd, name.c_str(), &saved, AT_SYMLINK_NOFOLLOW) == 0)
        return S_ISDIR(saved.st_mode) ? fail(1385, EISDIR) : 0;
    if (errno != ENOENT)
        return fail(code, errno);
    // An existing file is gone from its path after this move, until the extraction writes the new
    // one.
    int moved = exists ? move_below(path, parent.fd, name) : write_marker(parent.fd, name, path);
    return moved == 0 ? 0 : fail(code, errno);
}

}  // namespace

// Works upward by recursion: with only /a present, mkdir of /a/b/c fails with ENOENT, the call for
// /a/b makes that directory, and the last mkdir then succeeds.
int make_dirs(const char* path)
{
    struct stat status;
    if (stat(path, &status) == 0) {
        if (S_ISDIR(status.st_mode))
            return 0;
        errno = ENOTDIR;
        return -1;
    }
    if (mkdir(path, 0777) == 0)
        return 0;
    if (errno == EEXIST && stat(path, &status) == 0 && S_ISDIR(status.st_mode))
        return 0;
    if (errno != ENOENT)
        return -1;
    std::string copy = path;
    size_t slash = copy.find_last_of('/');
    if (slash == std::string::npos)
        return -1;
    std::string parent = slash == 0 ? "/" : copy.substr(0, slash);
    if (make_dirs(parent.c_str()) != 0)
        return -1;
    return mkdir(path, 0777);
}

// Takes the entries that have a stream and share a bit with the option mask. An empty option
// string gives mask 0, installs nothing and returns 0. The first failure ends the run, and entries
// extracted before it stay in place.
int MultiTic::install(const std::string& options, const std::string& backup)
{
    if (load_toc(false) != 0) {
        tic_fail(1319);
        return -1;
    }
    uint64_t mask = TicOptions::mask_of(toc_.options, options);
    std::vector<std::pair<uint64_t, const std::string*>> list;
    uint64_t total = 0;
    for (const auto& [entry_path, entry] : toc_.entries) {
        if (entry.offset == 0 || (entry.select_mask & mask) == 0)
            continue;
        total += entry.size;
        list.emplace_back(entry.offset, &entry_path);
    }
    // Streams of different containers can have equal offsets, since each container counts from its
    // own start; the stable sort keeps those in table order.
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    uint64_t done = 0;
    for (const auto& item : list) {
        const TicTocEntry& entry = toc_.entries.at(*item.second);
        // The global code is checked too, so a failure recorded without an error return also stops
        // the run. Nothing in this loop clears it: a code left from earlier ends the run after one
        // entry.
        if (install_one(*item.second, entry, backup, done, total) != 0 || setupkit_failure_code != 0)
            return -1;
        done += entry.size;
    }
    return 0;
}

int MultiTic::install_one(const std::string& entry_path, const TicTocEntry& entry,
                          const std::string& backup, uint64_t done, uint64_t total)
{
    int fd = open_entry(entry_path);
    if (fd < 0) {
        // Keeps a more exact code that open_entry has already recorded.
        if (setupkit_failure_code == 0)
            tic_fail(1372);
        return -1;
    }
    // Authenticated before anything is written for it.
    if (!tic_stream_authentic(fd, entry, key, key_length))
        return fail(1407, EBADMSG);
    if (has_dot_dot(entry_path))
        return fail(1393, EINVAL);

    TicStream stream;
    stream.fd = fd;
    stream.count = entry.stored_length;
    // The mode must be set before init_cipher, which passes it on, or replaces it with
    // TIC_CBC_PASS when there is no key.
    stream.cipher.mode = TIC_CBC_DECIPHER;
    init_cipher(stream);
    // Declared after the stream, so it is destroyed first: freeing an open reader can still call
    // the close callback on that stream.
    ReaderGuard guard{archive_read_new()};
    struct archive* a = guard.archive;
    if (!a)
        return fail(1368, errno);
    if (archive_read_support_filter_bzip2(a) != ARCHIVE_OK)
        return fail(1369, archive_errno(a));
    if (archive_read_support_format_tar(a) != ARCHIVE_OK)
        return fail(1370, archive_errno(a));
    if (archive_read_open(a, &stream, tic_open_cb, tic_read_cb, tic_close_cb) != ARCHIVE_OK)
        return fail(1372, archive_errno(a));
    struct archive_entry* e;
    if (!archive_ok(archive_read_next_header(a, &e)))
        return fail(1374, archive_errno(a));
    // Only what the writer makes: the entry's own path, a file or a link.
    const char* stored = archive_entry_pathname(e);
    mode_t type = archive_entry_filetype(e);
    // Because the stored name must equal entry_path, the earlier ".." check and the backup below
    // both apply to the file that libarchive will write.
    if (!stored || entry_path != stored || archive_entry_hardlink(e) ||
        (type != AE_IFREG && type != AE_IFLNK))
        return fail(1393, EINVAL);

    on_extract(entry_path.c_str(), (uint32_t)entry.size, archive_entry_mode(e), done, total);
    // Runs only after the header has been accepted, so a refused stream leaves the installed file
    // where it is.
    if (!backup.empty() && backup_path(backup, entry_path) != 0)
        return -1;
    if (!archive_ok(archive_read_extract(a, e, 0)))
        return fail(1393, archive_errno(a));
    // libarchive can stop at the end of the archive with stored bytes still unread. One more read
    // brings them into the MAC; if more than a block is left, the count check below fails.
    if (stream.count > 0 && stream.count <= TIC_STREAM_BLOCK) {
        const void* rest;
        if (tic_read_cb(a, &stream, &rest) < 0)
            return fail(1401, archive_errno(a));
    }
    // The close callback completes stream.mac, so the comparison has to come after it.
    if (archive_read_close(a) != ARCHIVE_OK)
        return fail(1404, archive_errno(a));
    if (stream.count > 0)
        return fail(1406, 0);
    if (memcmp(stream.mac, entry.mac, sizeof stream.mac) != 0)
        return fail(1407, EBADMSG);
    return 0;
}
