#include "probe_version.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#include "probe_text_table.h"
#include "utils/etc/ut_bounded.h"
#include "utils/ut_syscall.h"

namespace {

// Pieces read at a time while looking for the marker.
const uint32_t piece_size = 65536;

// The detail text of collected bytes that do not form a block, or
// PT_COUNT when they do; the same rules as a_version_block::parse.
probe_text_id check_entries(const a_version_block* block)
{
    enum { between, in_key, in_value } state = between;
    uint32_t keys = 0;
    const char* key = nullptr;
    for (uint32_t i = 0; i < block->collected; ++i) {
        char c = block->data[i];
        if (state == between) {
            if (c == '\0')
                return PT_COUNT;
            if (c == '=')
                return PT_DETAIL_MISPLACED;
            if (keys == UT_VERSION_MAX_KEYS)
                return PT_DETAIL_TOO_MANY;
            ++keys;
            key = &block->data[i];
            state = in_key;
        } else if (c == '=') {
            if (state == in_value)
                return PT_DETAIL_MISPLACED;
            state = in_value;
        } else if (c == '\0') {
            if (state == in_key && key[0] != '\x01')
                return PT_DETAIL_NO_EQUALS;
            state = between;
        }
    }
    return state == between ? PT_COUNT : PT_DETAIL_UNENDED;
}

void system_error(a_probe_sink* err, const char* path, int error)
{
    probe_printf(err, probe_text(PT_SYSTEM_ERROR), path, strerror(error));
}

// Finds the marker and collects the data after it; 1 found, 0 not found,
// -1 read error (errno set).
int collect(int fd, a_version_block* block)
{
    static char buffer[UT_VERSION_MARKER_LENGTH + piece_size];
    uint32_t kept = 0;
    int64_t start = 0;  // file offset of buffer[0]
    for (;;) {
        ssize_t n = ut_read(fd, buffer + kept, piece_size);
        if (n < 0)
            return -1;
        if (n == 0)
            return 0;
        uint32_t length = kept + (uint32_t)n;
        int after = ut_find_version_marker(buffer, length, block);
        if (after >= 0) {
            block->file_offset = (int32_t)(start + after);
            break;
        }
        kept = length < (uint32_t)UT_VERSION_MARKER_LENGTH ? length : (uint32_t)UT_VERSION_MARKER_LENGTH;
        memmove(buffer, buffer + length - kept, kept);
        start += length - kept;
    }
    while (block->collected < UT_VERSION_DATA_SIZE) {
        ssize_t n = ut_read(fd, block->data + block->collected, UT_VERSION_DATA_SIZE - block->collected);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        block->collected += (uint32_t)n;
    }
    return 1;
}

}  // namespace

bool probe_read_version_block(a_probe_sink* err, const char* path, a_version_block* block)
{
    memset(block, 0, sizeof *block);
    // Non-blocking, so that opening a FIFO cannot hang; only regular files
    // are read (a device such as /dev/zero never ends).
    int fd = ut_open(path, O_RDONLY | O_NONBLOCK, 0);
    if (fd < 0) {
        system_error(err, path, errno);
        return false;
    }
    a_file_stat status;
    if (ut_fstat(fd, &status) != 0) {
        int error = errno;
        ut_close(fd);
        system_error(err, path, error);
        return false;
    }
    int found = S_ISREG(status.mode) ? collect(fd, block) : 0;
    int error = errno;
    ut_close(fd);
    if (found < 0) {
        system_error(err, path, error);
        return false;
    }
    if (found == 0) {
        probe_printf(err, probe_text(PT_NO_BLOCK), path);
        return false;
    }
    if (block->collected < 2) {
        char detail[64];
        ut_snprintf(detail, sizeof detail, probe_text(PT_DETAIL_SHORT), block->collected);
        probe_printf(err, probe_text(PT_MALFORMED), path, detail);
        return false;
    }
    probe_text_id problem = check_entries(block);
    if (problem != PT_COUNT) {
        probe_printf(err, probe_text(PT_MALFORMED), path, probe_text(problem));
        return false;
    }
    return block->parse() == 1;
}
