// Tic: one container file, its authenticated table of contents and streams.
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "unixdist/setupkit/tic/tic.h"
#include "utils/ut_syscall.h"

// Keeps only the pointer to the key, so the bytes must outlive this object. A failed open shows
// only as a negative descriptor.
Tic::Tic(const char* path_, bool verbose_, const uint8_t* key_, size_t key_length_)
    : verbose(verbose_), key(key_), key_length(key_length_), log(stderr)
{
    if (path_)
        open(path_);
}

Tic::~Tic()
{
    close_fd();
}

void Tic::close_fd()
{
    if (fd >= 0)
        ut_close(fd);
    fd = -1;
}

void Tic::set_path(const char* path_)
{
    path = path_ ? path_ : "";
    has_path = path_ != nullptr;
}

int Tic::open(const char* path_)
{
    close_fd();
    set_path(path_);
    fd = ut_open(path_, O_RDONLY, 0);
    if (fd < 0)
        return -1;
    if (load_toc(false) != 0) {
        close_fd();
        return -1;
    }
    return 0;
}

void Tic::set_key(const uint8_t* key_bytes_, size_t length)
{
    key = key_bytes_;
    key_length = length;
}

void Tic::set_version_class(const char value[2])
{
    version_class[0] = value[0];
    version_class[1] = value[1];
}

// Parses into a local table and swaps it in at the end, so a failure leaves the old entries
// untouched. The raw bytes go to tables_, from which validate computes its MAC.
int Tic::load_toc(bool force)
{
    if (fd < 0)
        return -1;
    if (!force && (loaded_ || !toc_.entries.empty()))
        return 0;
    loaded_ = false;
    tables_.clear();
    uint8_t raw[TIC_HEADER_SIZE];
    if (ut_pread(fd, raw, sizeof raw, 0) != (ssize_t)sizeof raw)
        return -1;
    TicHeader header;
    header.decode(raw);
    int64_t size = ut_file_size(fd);
    // The offset is compared with the file size before the subtraction, which therefore cannot
    // wrap. TIC_TABLES_MAX then bounds the allocation below.
    if (header.entries_offset == 0 || header.entries_offset >= TIC_OFFSET_LIMIT || size < 0 ||
        header.entries_offset > (uint64_t)size ||
        (uint64_t)size - header.entries_offset > TIC_TABLES_MAX)
        return -1;
    // The tables run from the entries to the end of the file, so the entries table has to come
    // first among them.
    std::vector<uint8_t> tables((size_t)((uint64_t)size - header.entries_offset));
    if (ut_pread(fd, tables.data(), tables.size(), (int64_t)header.entries_offset) !=
        (ssize_t)tables.size())
        return -1;
    TicToc parsed;
    if (!TicToc::read(parsed, tables.data(), tables.size(), header))
        return -1;
    toc_.entries.swap(parsed.entries);
    toc_.options.options.swap(parsed.options.options);
    toc_.options.anchors.swap(parsed.options.anchors);
    header_ = header;
    tables_.swap(tables);
    loaded_ = true;
    return 0;
}

// Hashes the bytes kept by load_toc and does not read the file again, so the result holds for the
// entries in use even if the file has changed since. Streams are not covered, but their MACs lie
// in the entries and so are. Returns 0 on a match; otherwise the sign comes from the first
// differing byte, and -1 also stands for a failure.
int Tic::validate()
{
    // After a failed forced load, old entries can remain and load_toc(false) succeeds, but loaded_
    // is false and tables_ is empty.
    if (load_toc(false) != 0 || !loaded_)
        return -1;
    a_sha256_context hash;
    uint8_t mac[TIC_MAC_LENGTH];
    if (!tic_hmac_begin(&hash, key, key_length))
        return -1;
    // The tables are at most TIC_TABLES_MAX bytes, so one update takes them.
    ut_sha256_update(&hash, tables_.data(), (uint32_t)tables_.size());
    if (!tic_hmac_end(&hash, key, key_length, mac))
        return -1;
    for (int i = 0; i < TIC_MAC_LENGTH; i++)
        if (header_.mac[i] != mac[i])
            return header_.mac[i] < mac[i] ? -1 : 1;
    return 0;
}

// Returns the container's own descriptor, placed at the start of the stream. The caller must not
// close it, and the next open_entry moves it.
int Tic::open_entry(const std::string& entry_path)
{
    if (load_toc(false) != 0) {
        tic_fail(1437);
        return -1;
    }
    const TicTocEntry* entry = find_entry(entry_path);
    // No failure code is recorded here; install_one adds its own when it finds none.
    if (!entry || entry->offset == 0)
        return -1;
    if (ut_lseek(fd, (int64_t)entry->offset, SEEK_SET) != (int64_t)entry->offset) {
        tic_fail(1445);
        return -1;
    }
    return fd;
}

void Tic::on_compress(const char* entry_path, uint32_t, uint32_t, uint64_t, uint64_t)
{
    if (verbose) {
        printf("Compressing %s\n", entry_path);
        fflush(stdout);
    }
}

void Tic::on_extract(const char* entry_path, uint32_t, uint32_t, uint64_t, uint64_t)
{
    if (verbose) {
        printf("Extracting %s\n", entry_path);
        fflush(stdout);
    }
}

// Compares resolved paths, so symbolic links to one file match but two hard links do not. If
// either path cannot be resolved the answer is false.
bool Tic::is_same_file(const char* other) const
{
    char mine[PATH_MAX];
    char theirs[PATH_MAX];
    if (!has_path || !realpath(path.c_str(), mine) || !realpath(other, theirs))
        return false;
    return strncmp(mine, theirs, 4096) == 0;
}

// The caller sets cipher.mode first; without a key that mode is ignored and bytes pass unchanged.
void Tic::init_cipher(TicStream& stream) const
{
    if (key)
        stream.cipher.init(stream.cipher.mode, key, key_length);
    else
        stream.cipher.init(TIC_CBC_PASS, nullptr, 0);
}

TicTocEntry* Tic::find_entry(const std::string& entry_path)
{
    auto found = toc_.entries.find(entry_path);
    return found == toc_.entries.end() ? nullptr : &found->second;
}

int Tic::list_streams()
{
    if (load_toc(false) != 0) {
        tic_fail(1459);
        return -1;
    }
    for (const auto& [entry_path, entry] : toc_.entries)
        if (entry.offset != 0)
            puts(entry_path.c_str());
    fflush(stdout);
    return 0;
}

int Tic::compute_mac(uint64_t offset, uint8_t* out, size_t out_length)
{
    // Checked before the file is opened, so a short buffer fails at once even where opening would
    // block.
    if (out_length < TIC_MAC_LENGTH)
        return -1;
    // Bytes of `out` beyond the MAC stay zero.
    memset(out, 0, out_length);
    int source = fd;
    if (source < 0) {
        if (!has_path)
            return -1;
        source = ut_open(path.c_str(), O_RDONLY, 0);
        if (source < 0)
            return -1;
    }
    bool ok = tic_hmac_fd(source, offset, UINT64_MAX, key, key_length, out);
    // Closes only a descriptor opened here, never the container's own.
    if (source != fd)
        ut_close(source);
    return ok ? 0 : -1;
}

bool tic_stream_authentic(int fd, const TicTocEntry& entry, const uint8_t* key, size_t key_length)
{
    uint8_t mac[TIC_MAC_LENGTH];
    return tic_hmac_fd(fd, entry.offset, entry.stored_length, key, key_length, mac) &&
           memcmp(mac, entry.mac, sizeof mac) == 0;
}
