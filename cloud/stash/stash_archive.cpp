// Opening, reading and writing archive files.
#include "cloud/stash/stash_archive.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>

#include "cloud/stash/stash_log.h"
#include "cloud/stash/stash_run.h"
#include "cloud/stash/stash_seam.h"
#include "utils/etc/ut_memory.h"
#include "utils/ut_syscall.h"

namespace {

// Reading compares only the first 8 bytes, although the full array is written.
const char kMagic[STASH_MAGIC_SIZE] = {'V', 'T', 'R', 'X', '_', 'T', 'O', 'C', '\0'};

// Made on first use by stash_table_of_contents() and deleted by stash_reset_state(); the functions
// here share this one table.
TableOfContents* the_table = nullptr;

// errno of a failure that set none of its own (a mismatch, a seek to 0).
int failure_errno()
{
    return errno != 0 ? errno : EINVAL;
}

}  // namespace

TableOfContents::~TableOfContents()
{
    close();
}

// Opens name as given or, failing that, as found along PATH. recorded changes only the path kept
// and shown in messages, not which file is read. Failures return the log call's result, so callers
// rely on that being 0.
int TableOfContents::open(const char* name, const char* recorded)
{
    // An open table must be closed before it is opened again, or its descriptor would be lost.
    if (fd >= 0)
        return log_message(STASH_MSG_UNEXPECTED);
    char found[STASH_PATH_MAX] = "";
    const char* opened = name;
    fd = ut_open(name, O_RDONLY, 0777);
    if (fd < 0) {
        // Saved because the PATH search may change errno; the message should tell why the given
        // name failed.
        int error = errno;
        if (ut_search_env_path(name, "PATH", found) == 0)
            return log_errno(STASH_MSG_OPEN_FILE, name, error);
        opened = found;
        fd = ut_open(found, O_RDONLY, 0777);
        if (fd < 0)
            return log_errno(STASH_MSG_OPEN_FILE, found, errno);
    }
    size = ut_file_size(fd);
    if (size < 0) {
        // Saved before ut_close, which may set errno itself.
        int error = errno;
        ut_close(fd);
        fd = -1;
        return log_errno(STASH_MSG_SEEK_FILE, recorded != nullptr ? recorded : opened, error);
    }
    ut_free(path);
    path = ut_strdup(recorded != nullptr ? recorded : opened);
    return 1;
}

// Leaves fd at -1 and path null, so the destructor can run it again after an explicit close.
void TableOfContents::close()
{
    if (fd >= 0)
        ut_close(fd);
    fd = -1;
    ut_free(path);
    path = nullptr;
}

TableOfContents* stash_table_of_contents()
{
    if (the_table == nullptr)
        the_table = new TableOfContents();
    return the_table;
}

TableOfContents* stash_existing_table_of_contents()
{
    return the_table;
}

// Logs errors only. A short count or 0 at the end of the file is returned without a message, and
// callers must test for it.
ssize_t stash_read(int fd, const char* path, void* buffer, size_t n)
{
    ssize_t count = ut_read(fd, buffer, n);
    if (count < 0)
        log_errno(STASH_MSG_READ_FILE, path, errno);
    return count;
}

namespace {

// How reading a table went; each failure but a read error (already logged)
// and a record length out of range has its message.
enum TableFailure {
    TABLE_OK,
    TABLE_READ,
    TABLE_TRAILER,
    TABLE_OFFSET,
    TABLE_RECORD,
    TABLE_TYPE,
    TABLE_NO_MEMORY,
    TABLE_SILENT
};

// True when a record read from a table is sound: its head fits, its first
// text is not empty, and every text lies inside it and ends in NUL.
bool record_is_sound(const uint8_t* record, size_t length, unsigned head)
{
    // Must come first: the two lengths are read from the last four bytes of the head.
    if (length < head)
        return false;
    size_t first = stash_get_u16(record + head - 4);
    size_t second = stash_get_u16(record + head - 2);
    // Both lengths include the closing NUL, so 2 is the shortest text that is not empty. With
    // first 4 and second 3, the NULs must be at text[3] and text[6].
    if (first < 2 || head + first + second > length)
        return false;
    const uint8_t* text = record + head;
    if (text[0] == '\0' || text[first - 1] != '\0')
        return false;
    return second == 0 || text[first + second - 1] == '\0';
}

unsigned head_of(uint8_t type)
{
    switch (type) {
    case STASH_RECORD_FILE:
    case STASH_RECORD_OPTIONAL:
        return STASH_FILE_HEAD;
    case STASH_RECORD_ENV:
    case STASH_RECORD_COMMAND:
        return STASH_ENTRY_HEAD;
    // 0 marks an unknown type, which read_record turns into TABLE_TYPE.
    default:
        return 0;
    }
}

// Reads one record into a new block; NULL with the cause in *failure, or
// NULL and *table_end at the end marker.
uint8_t* read_record(const TableOfContents* table, TableFailure* failure, bool* table_end)
{
    uint8_t length_bytes[2];
    ssize_t got = stash_read(table->fd, table->path, length_bytes, 2);
    // A file that ends before the end marker counts as a bad record.
    if (got < 0 || got < 2) {
        *failure = got < 0 ? TABLE_READ : TABLE_RECORD;
        return nullptr;
    }
    uint16_t length = stash_get_u16(length_bytes);
    if (length == 0) {
        *table_end = true;
        return nullptr;
    }
    // The length includes its own two bytes. At least 4 ensures that the type byte at record[2] is
    // there.
    if (length < 4 || length > STASH_MAX_RECORD) {
        *failure = TABLE_SILENT;
        return nullptr;
    }
    uint8_t* record = static_cast<uint8_t*>(ut_malloc(length));
    if (record == nullptr) {
        *failure = TABLE_NO_MEMORY;
        return nullptr;
    }
    // The length bytes are put back so that the block holds the record just as it is stored.
    memcpy(record, length_bytes, 2);
    got = stash_read(table->fd, table->path, record + 2, length - 2);
    if (got == length - 2) {
        unsigned head = head_of(record[2]);
        if (head == 0)
            *failure = TABLE_TYPE;
        else if (record_is_sound(record, length, head))
            return record;
        else
            *failure = TABLE_RECORD;
    } else {
        *failure = got < 0 ? TABLE_READ : TABLE_RECORD;
    }
    // Only a sound record leaves this function, and then the caller owns it.
    ut_free(record);
    return nullptr;
}

// Finds the table through the trailer and seeks to its first record.
TableFailure seek_to_table(const TableOfContents* table)
{
    // Cleared so that report() can tell a system error from a seek that succeeded but landed at 0.
    // A file no longer than the trailer does that, and is then logged with EINVAL.
    errno = 0;
    int64_t position = ut_lseek(table->fd, table->size - STASH_TRAILER_SIZE, SEEK_SET);
    if (position <= 0)
        return TABLE_TRAILER;
    char magic[STASH_MAGIC_SIZE];
    ssize_t got = stash_read(table->fd, table->path, magic, sizeof magic);
    if (got < 0)
        return TABLE_READ;
    if (got < STASH_MAGIC_SIZE || memcmp(magic, kMagic, 8) != 0) {
        // A mismatch is no system error, so an old errno must not appear in the message.
        errno = 0;
        return TABLE_TRAILER;
    }
    position = ut_lseek(table->fd, position + STASH_MAGIC_SIZE, SEEK_SET);
    if (position <= 0)
        return TABLE_TRAILER;
    uint8_t offset_bytes[8];
    got = stash_read(table->fd, table->path, offset_bytes, sizeof offset_bytes);
    if (got < 0)
        return TABLE_READ;
    int64_t offset = static_cast<int64_t>(stash_get_u64(offset_bytes));
    // position is now that of the offset field, and the table must not start beyond it. Stored
    // values of 2^63 or more turn negative in the cast and are refused too.
    if (got < 8 || offset < 0 || offset > position)
        return TABLE_OFFSET;
    errno = 0;
    // An offset of 0 passes the test above but is refused here, so a table cannot start at the
    // beginning of the file.
    if (ut_lseek(table->fd, offset, SEEK_SET) <= 0)
        return TABLE_TRAILER;
    return TABLE_OK;
}

// The last element of a list, or its head when it is empty.
c_utils_link* last_of(c_utils_list_base& list)
{
    return list.head.prev;
}

// Deletes the elements after mark (entries of a table that failed).
void drop_after(c_utils_list_base& list, c_utils_link* mark)
{
    // Ends only because deleting an element unlinks it, which moves the end of the list back by
    // one.
    while (last_of(list) != mark)
        delete static_cast<Content*>(last_of(list));
}

void report(TableFailure failure, const TableOfContents* table, bool quiet)
{
    // Quiet covers only the messages below; stash_read and open() have already logged theirs.
    if (quiet)
        return;
    switch (failure) {
    case TABLE_TRAILER:
        log_errno(STASH_MSG_SEEK_FILE, table->path, failure_errno());
        break;
    case TABLE_OFFSET:
    case TABLE_RECORD:
        log_message(STASH_MSG_BAD_OFFSET);
        break;
    case TABLE_TYPE:
    case TABLE_NO_MEMORY:
        log_message(STASH_MSG_NO_MEMORY);
        break;
    default:
        break;
    }
}

}  // namespace

// Adds the table's entries to the three global lists, or none of them if a record is bad. The file
// stays open either way; load_table_of_contents closes it after a failure.
int read_table_of_contents(const char* path, bool quiet, const char* recorded)
{
    TableOfContents* table = stash_table_of_contents();
    if (!table->open(path, recorded))
        return 0;
    TableFailure failure = seek_to_table(table);
    // The current ends are remembered so that a failure drops only this table's entries. If two
    // files were listed and three more were read before a bad record, the two remain.
    c_utils_link* files = last_of(FileContent::entries());
    c_utils_link* environment = last_of(EnvVar::entries());
    c_utils_link* commands = last_of(Command::entries());
    bool table_end = false;
    while (failure == TABLE_OK && !table_end) {
        uint8_t* record = read_record(table, &failure, &table_end);
        if (record != nullptr)
            enter_record(record, record[2]);
    }
    if (table_end)
        return 1;
    report(failure, table, quiet);
    drop_after(FileContent::entries(), files);
    drop_after(EnvVar::entries(), environment);
    drop_after(Command::entries(), commands);
    return 0;
}

int load_table_of_contents(const char* path, bool quiet, const char* recorded)
{
    if (read_table_of_contents(path, quiet, recorded))
        return 1;
    stash_table_of_contents()->close();
    return 0;
}

namespace {

// Writes to the archive are gathered here and go out in large pieces.
struct PendingWrites {
    // There is one buffer for all writes, so only one archive can be written at a time.
    int fd = -1;
    size_t used = 0;
    uint8_t data[4 * STASH_COPY_CHUNK];
};

PendingWrites pending;

int flush_writes(const char* path)
{
    size_t used = pending.used;
    // Reset before the write, so bytes that fail are dropped and a later flush would report
    // success. Callers must stop at the first failure.
    pending.used = 0;
    if (used == 0)
        return 1;
    ssize_t written = ut_write(pending.fd, pending.data, used);
    // A short write sets no errno, so EIO takes its place.
    if (written < 0 || static_cast<size_t>(written) != used)
        return log_errno(STASH_MSG_WRITE_FILE, path, written < 0 ? errno : EIO);
    return 1;
}

// The one write routine: all of the bytes, or message 20 for path.
int write_bytes(int fd, const char* path, const void* data, size_t n)
{
    // Bytes still held for another descriptor are discarded here, so each archive must be flushed
    // before the next begins.
    if (pending.fd != fd) {
        pending.used = 0;
        pending.fd = fd;
    }
    // Flushing first keeps the bytes in order. Four full chunks fill the buffer exactly, and the
    // fifth forces them out.
    if (pending.used + n > sizeof pending.data && !flush_writes(path))
        return 0;
    // The buffer is empty by now: had it held anything, a piece this large would have caused the
    // flush above.
    if (n >= sizeof pending.data) {
        ssize_t written = ut_write(fd, data, n);
        if (written < 0 || static_cast<size_t>(written) != n)
            return log_errno(STASH_MSG_WRITE_FILE, path, written < 0 ? errno : EIO);
        return 1;
    }
    memcpy(pending.data + pending.used, data, n);
    pending.used += n;
    return 1;
}

// Copies the rest of in to the archive; *offset counts the bytes written.
int copy_file_bytes(int in, const char* in_path, int out, const char* out_path, int64_t* offset)
{
    uint8_t chunk[STASH_COPY_CHUNK];
    for (;;) {
        ssize_t got = stash_read(in, in_path, chunk, sizeof chunk);
        if (got < 0)
            return 0;
        if (got == 0)
            return 1;
        if (!write_bytes(out, out_path, chunk, static_cast<size_t>(got)))
            return 0;
        *offset += got;
        // ut_read stops short only at the end of the file.
        if (static_cast<size_t>(got) < sizeof chunk)
            return 1;
    }
}

// Stores one file entry's bytes; its record gets their offset and count.
int copy_entry_data(FileContent* entry, int fd, const char* archive_path, int64_t* offset)
{
    int in = ut_open(entry->name(), O_RDONLY, 0);
    if (in < 0) {
        // An optional file that cannot be opened is stored with offset 0 and size 0, and the
        // archive goes on.
        if (entry->type() != STASH_RECORD_OPTIONAL)
            return log_errno(STASH_MSG_OPEN_FILE, entry->name(), errno);
        entry->set_data_offset(0);
        entry->set_size(0);
        return 1;
    }
    // offset also counts bytes still in the buffer, so it is the position in the archive. After a
    // stub of 5000 bytes, a 300-byte file gets offset 5000 and size 300, and the next starts at
    // 5300.
    int64_t start = *offset;
    int copied = copy_file_bytes(in, entry->name(), fd, archive_path, offset);
    ut_close(in);
    entry->set_data_offset(static_cast<uint64_t>(start));
    entry->set_size(static_cast<uint64_t>(*offset - start));
    return copied;
}

// The end marker and the trailer.
int write_trailer(int fd, const char* archive_path, int64_t table_offset)
{
    // The four leading zeros form the end marker. read_record takes the first two as a length of 0
    // and stops there.
    uint8_t tail[4 + STASH_TRAILER_SIZE] = {0};
    memcpy(tail + 4, kMagic, STASH_MAGIC_SIZE);
    stash_put_u64(tail + 4 + STASH_MAGIC_SIZE, static_cast<uint64_t>(table_offset));
    // Without this flush the last bytes would stay in the buffer, which write_archive then
    // empties.
    return write_bytes(fd, archive_path, tail, sizeof tail) && flush_writes(archive_path);
}

}  // namespace

int write_entry_records(c_utils_list_base* list, int fd, const char* archive_path)
{
    c_utils_iter_base entries(list);
    for (c_utils_link* link = entries.next(); link != nullptr; link = entries.next()) {
        const Content* entry = static_cast<const Content*>(link);
        if (!write_bytes(fd, archive_path, entry->record(), entry->record_length()))
            return 0;
    }
    return flush_writes(archive_path);
}

int copy_archive_data(int fd, const char* archive_path)
{
    TableOfContents* table = stash_table_of_contents();
    int64_t offset = 0;
    // Copies from the current position of the stub's descriptor, so moving it after open() would
    // cut off the start.
    if (!copy_file_bytes(table->fd, table->path, fd, archive_path, &offset))
        return 0;
    c_utils_iter<FileContent> files(&FileContent::entries());
    for (FileContent* entry = files.next(); entry != nullptr; entry = files.next()) {
        if (!copy_entry_data(entry, fd, archive_path, &offset))
            return 0;
    }
    // The table begins where the data ends. Its records must follow the data, because
    // copy_entry_data fills in their offsets and sizes.
    table->table_offset = offset;
    return write_entry_records(&FileContent::entries(), fd, archive_path);
}

int write_archive(const char* archive_path)
{
    if (stash_settings.stub_path == nullptr)
        return log_message(STASH_MSG_UNEXPECTED);
    TableOfContents* table = stash_table_of_contents();
    if (!table->open(stash_settings.stub_path, stash_settings.stub_recorded_path))
        return 0;
    // O_EXCL makes an existing file an error instead of overwriting it.
    int fd = ut_open(archive_path, O_WRONLY | O_CREAT | O_EXCL, 0777);
    if (fd < 0) {
        log_errno(STASH_MSG_OPEN_FILE, archive_path, errno);
        table->close();
        return 0;
    }
    // The order is fixed: the table offset points at the file records, and the other two lists
    // must follow without a gap until the end marker.
    int written = copy_archive_data(fd, archive_path) &&
                  write_entry_records(&EnvVar::entries(), fd, archive_path) &&
                  write_entry_records(&Command::entries(), fd, archive_path);
    // An empty stub with no file data gives offset 0, which seek_to_table would refuse.
    if (written && table->table_offset <= 0)
        written = log_message(STASH_MSG_NO_OFFSET);
    if (written)
        written = write_trailer(fd, archive_path, table->table_offset);
    // A failure may leave bytes behind, and the next archive may get the same descriptor number,
    // so write_bytes could not tell them apart.
    pending.used = 0;
    pending.fd = -1;
    // A failed close is logged only if all else worked, so an earlier failure is not reported
    // twice.
    if (ut_close(fd) != 0 && written)
        written = log_errno(STASH_MSG_WRITE_FILE, archive_path, errno);
    table->close();
    return written;
}


void stash_reset_state()
{
    delete_all(FileContent::entries());
    delete_all(EnvVar::entries());
    delete_all(Command::entries());
    delete_all(CreateXFile::entries());
    delete_all(CreateDir::entries());
    CreateXFile::forget_made();
    stash_entry_counts = StashEntryCounts{};
    stash_settings = StashSettings{};
    // The destructor closes a file that is still open; the null pointer below makes the next use
    // start a new table.
    delete the_table;
    the_table = nullptr;
    set_command_exit_code(0);
    stash_reset_log();
}
