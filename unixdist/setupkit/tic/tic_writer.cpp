// Writing a tic: one protected bzip2 pax stream per file, the version
// block, the tables and finally the header with the MAC over the tables.
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "unixdist/setupkit/tic/file_set.h"
#include "unixdist/setupkit/tic/tic.h"
#include "unixdist/setupkit/tic/version_stamper.h"
#include "utils/ut_machine.h"
#include "utils/ut_syscall.h"
#include "utils/ut_version_block.h"

// The ceiling for the whole file. Being a variable, it can be changed at run time; write_stream
// and finish read it at each use.
uint64_t tic_size_limit = TIC_OFFSET_LIMIT;

namespace {

// Frees the archive writer and its entry on every path.
struct WriterGuard {
    struct archive* archive = nullptr;
    struct archive_entry* entry = nullptr;
    // Runs on every return from write_stream, including the early failures, so no path there frees
    // anything by hand.
    ~WriterGuard()
    {
        if (entry)
            archive_entry_free(entry);
        if (archive)
            archive_write_free(archive);
    }
};

// A warning means libarchive completed the operation with a non-fatal problem, so it is accepted.
bool archive_ok(int result)
{
    return result == ARCHIVE_OK || result == ARCHIVE_WARN;
}

}  // namespace

// Returns true on failure, the reverse of write_stream. The result comes from
// setupkit_failure_code, so a value left nonzero by earlier work also skips finish and reports
// failure.
bool Tic::create(const FileSet& files, bool include_all)
{
    close_fd();
    fd = ut_open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        tic_fail(1001);
        return true;
    }
    // Leaves room for the header, whose contents are known only after everything else is written;
    // finish fills it in at offset 0.
    if (ut_lseek(fd, TIC_HEADER_SIZE, SEEK_SET) != TIC_HEADER_SIZE) {
        tic_fail(1004);
    } else {
        uint64_t done = 0;
        for (const auto& file : files.files) {
            const std::string& file_path = file.first;
            if (is_same_file(file_path.c_str()))
                continue;
            const TicTocEntry* entry = find_entry(file_path);
            if (!entry) {
                fprintf(stderr, "File not in toc: %s\n", file_path.c_str());
                setupkit_failure_code = -1;
                break;
            }
            if (!write_stream(file_path, done))
                break;
            // Added only after write_stream has stored the file's size in its entry. The sum gives
            // the next file's progress report its starting point.
            done += entry->size;
        }
        if (setupkit_failure_code == 0 && finish(include_all) != 0)
            tic_fail(1098);
    }
    close_fd();
    return setupkit_failure_code != 0;
}

// Archives one file as its own complete pax stream at the current end of the output and records
// where it lies in the file's TOC entry. Returns false on failure, after the error has been
// reported.
bool Tic::write_stream(const std::string& file_path, uint64_t done)
{
    // Dereferenced without a test because create has already looked up this path and stops when it
    // is absent.
    TicTocEntry& toc_entry = *find_entry(file_path);
    TicStream stream;
    stream.fd = fd;
    stream.cipher.mode = TIC_CBC_ENCIPHER;
    init_cipher(stream);
    int64_t offset = ut_file_position(fd);
    // Room is the distance to the limit: limit 1000 and offset 900 leave 100. A failed position
    // query or an offset at or past the limit gives 0 instead of a wrapped, huge value.
    stream.room = offset >= 0 && (uint64_t)offset < tic_size_limit ? tic_size_limit - (uint64_t)offset : 0;

    // Declared after stream so that it is destroyed first. Freeing an archive that is still open
    // closes it, which can call the callbacks with &stream.
    WriterGuard guard;
    struct archive* a = guard.archive = archive_write_new();
    if (!a)
        return tic_fail(1042), false;
    if (archive_write_add_filter_bzip2(a) != ARCHIVE_OK)
        return tic_fail(1043), false;
    if (archive_write_set_format_pax(a) != ARCHIVE_OK)
        return tic_fail(1044), false;
    if (archive_write_set_bytes_per_block(a, TIC_STREAM_BLOCK) != ARCHIVE_OK)
        return tic_fail(1046), false;
    // A last block size of 1 turns off padding, so the stream ends where its data ends and is not
    // rounded up to a full block.
    if (archive_write_set_bytes_in_last_block(a, 1) != ARCHIVE_OK)
        return tic_fail(1048), false;
    if (archive_write_open(a, &stream, tic_open_cb, tic_write_cb, tic_close_cb) != ARCHIVE_OK)
        return tic_fail(1050), false;
    toc_entry.offset = (uint64_t)offset;

    struct stat status;
    // lstat, not stat, so that a symlink is archived as a link and not as the file it points to.
    if (lstat(file_path.c_str(), &status) != 0 || !(guard.entry = archive_entry_new()))
        return tic_fail(1055), false;
    archive_entry_copy_stat(guard.entry, &status);
    archive_entry_copy_pathname(guard.entry, file_path.c_str());
    if (S_ISLNK(status.st_mode)) {
        char target[8192];
        // readlink adds no terminator, so one byte is held back for it.
        ssize_t length = readlink(file_path.c_str(), target, sizeof target - 1);
        if (length <= 0) {
            // An empty result is not a system error and leaves errno unset, so a value is supplied
            // for the report.
            if (length == 0)
                errno = EINVAL;
            return tic_fail(1061), false;
        }
        target[length] = '\0';
        archive_entry_copy_symlink(guard.entry, target);
    }
    if (!archive_ok(archive_write_header(a, guard.entry)))
        return tic_fail(1065), false;
    on_compress(file_path.c_str(), (uint32_t)status.st_size, archive_entry_mode(guard.entry), done, 0);
    if (!S_ISLNK(status.st_mode)) {
        // Only regular files are opened: a FIFO or device would block.
        if (!S_ISREG(status.st_mode)) {
            // No system call has failed at this point, so errno is set by hand to give the report
            // a reason.
            errno = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
            return tic_fail(1072), false;
        }
        if (copy_stamped(file_path.c_str(), a) != 0)
            return false;
    }
    // Closing flushes the data still held by the compressor and runs the close callback. The MAC
    // and byte count copied below are final only after it, and the callback's own status is
    // checked as well.
    int closed = archive_write_close(a);
    if (!archive_ok(closed) || stream.close_status != ARCHIVE_OK)
        return tic_fail(1075), false;
    memcpy(toc_entry.mac, stream.mac, sizeof toc_entry.mac);
    toc_entry.size = (uint64_t)status.st_size;
    toc_entry.stored_length = stream.count;
    return true;
}

int Tic::copy_stamped(const char* file_path, struct archive* archive)
{
    // The caller saw a regular file with lstat; O_NOFOLLOW makes the open fail if a symlink has
    // since taken its place.
    int source = ut_open(file_path, O_RDONLY | O_NOFOLLOW, 0);
    if (source < 0) {
        tic_fail(1117);
        return -1;
    }
    a_version_class_stamper stamper(version_class);
    bool stamped = false;
    uint8_t chunk[TIC_STREAM_BLOCK];
    for (;;) {
        ssize_t got = ut_read(source, chunk, sizeof chunk);
        if (got < 0) {
            tic_fail(1125);
            break;
        }
        if (got == 0)
            break;
        // Stamping comes before the write so that changes made in chunk reach the archive. Once
        // the stamper reports success, later chunks are passed on untouched.
        if (!stamped)
            stamped = stamper(chunk, (size_t)got);
        // libarchive accepts no more data than the size given in the entry header. If the file
        // grew from 100 to 120 bytes after lstat, only 100 are taken and the mismatch is reported
        // here.
        if (archive_write_data(archive, chunk, (size_t)got) != got) {
            tic_fail(1129);
            break;
        }
    }
    ut_close(source);
    // Both error branches break out of the loop instead of returning, so source is closed on every
    // path before the shared failure code is turned into a result.
    return setupkit_failure_code != 0 ? -1 : 0;
}

namespace {

// The version block being built: every piece cut to the room left.
struct BlockBuilder {
    char data[UT_VERSION_DATA_SIZE] = {};
    size_t used = 0;

    void bytes(const char* text, size_t length)
    {
        // used never exceeds the size of data, so room cannot wrap. With 10 bytes left, a 25-byte
        // piece keeps its first 10, and later pieces add nothing.
        size_t room = sizeof data - used;
        if (length > room)
            length = room;
        memcpy(data + used, text, length);
        used += length;
    }
    void text(const std::string& value) { bytes(value.data(), value.size()); }
    void nul() { bytes("", 1); }
    // Appends KEY=value and a NUL, the separator between entries.
    void entry(const char* key, const std::string& value)
    {
        text(std::string(key) + "=" + value);
        nul();
    }
};

std::string time_text(const char* format, const struct tm& local)
{
    char text[128];
    // strftime returns 0 when the text does not fit, which yields an empty string here.
    size_t length = strftime(text, sizeof text, format, &local);
    return std::string(text, length);
}

}  // namespace

// Writes the block at the current position and returns the bytes written, 0 meaning failure. The
// version numbers must already be set in header; its version offset and length are filled in here.
size_t Tic::write_version_block(TicHeader& header)
{
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char host[256], cpu[64], os_release[512], os_arch[64];
    ut_get_host_name(host, sizeof host);
    ut_get_cpu_arch_name(cpu, sizeof cpu);
    ut_get_os_release(os_release, sizeof os_release);
    ut_get_os_arch_name(os_arch, sizeof os_arch);
    const char* platform = getenv("PLATFORM");
    std::string version_text = std::to_string(header.version_major) + "." +
                               std::to_string(header.version_minor) + "." +
                               std::to_string(header.version_patch);
    std::string class_text;
    // Keeps at most two characters, so "abc" becomes "ab". The second is looked at only if the
    // first is not the terminator.
    if (version_class[0] != '\0')
        class_text.assign(version_class, version_class[1] != '\0' ? 2 : 1);

    BlockBuilder block;
    block.bytes(ut_version_marker(), UT_VERSION_MARKER_LENGTH);
    block.entry("MODULE", module);
    block.entry("VERSION_CLASS", class_text);
    block.entry("VERSION_MAJOR", std::to_string(header.version_major));
    block.entry("VERSION_MINOR", std::to_string(header.version_minor));
    block.entry("VERSION_PATCH", std::to_string(header.version_patch));
    block.entry("BUILD_NUMBER", std::to_string(header.build_number));
    // getenv returns null for an unset variable, which must not reach std::string.
    block.entry("PLATFORM", platform ? platform : "");
    block.entry("DATE", time_text("%Y/%m/%d", local));
    block.entry("TIME", time_text("%H:%M:%S%z", local));
    block.entry("HOST", host);
    block.entry("THREADS", "nothr");
    block.entry("POINTERSIZE", "0");
    block.entry("MACHINE", cpu);
    block.entry("PRODUCTION", "production");
    block.entry("UNAME", std::string(os_release) + " " + os_arch);
    block.entry("IDENT", module + "/" + version_text + "/P/" + cpu + "/" + os_release + "/" +
                             std::to_string(header.build_number) + "/OPT/" +
                             time_text("%a %b %d %T %Z %Y", local));
    block.nul();  // the list's closing NUL

    // Taken before the write, which moves the position past the block.
    int64_t offset = ut_file_position(fd);
    ssize_t written = ut_write(fd, block.data, block.used);
    header.version_offset = offset < 0 ? 0 : (uint64_t)offset;
    header.version_length = written < 0 ? 0 : (uint64_t)written;
    return header.version_length;
}

// The steps depend on each other: the version block precedes the tables, the MAC needs the entries
// offset set by TicToc::write, and the header needs all of these. Returns 0 on success and -1 on
// failure.
int Tic::finish(bool include_all)
{
    TicHeader header;
    if (module == "nimbra") {
        header.version_major = 1;
        header.version_minor = 0;
        header.version_patch = 0;
    }
    int64_t position = ut_file_position(fd);
    // Reserves the largest size the block can have, since BlockBuilder cuts its content to
    // UT_VERSION_DATA_SIZE. The tables are measured separately by TicToc::write.
    if (position < 0 || (uint64_t)position + UT_VERSION_DATA_SIZE >= tic_size_limit) {
        errno = EFBIG;
        return -1;
    }
    if (write_version_block(header) == 0 ||
        !TicToc::write(toc_, fd, header, include_all, tic_size_limit))
        return -1;
    if (ut_fsync(fd) != 0)
        return -1;
    if (compute_mac(header.entries_offset, header.mac, sizeof header.mac) != 0)
        return -1;
    uint8_t raw[TIC_HEADER_SIZE];
    header.encode(raw);
    // The header goes in last, into the space create skipped, so a run that fails earlier leaves
    // no header describing unfinished tables.
    return ut_pwrite(fd, raw, sizeof raw, 0) == (ssize_t)sizeof raw ? 0 : -1;
}
