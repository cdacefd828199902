#include "utils/ut_file_stream.h"

#include <cerrno>

#include "utils/ut_syscall.h"

UTFileIStream::~UTFileIStream() = default;

void UTFileIStream::record_errno(int error_number) {
    error_record.kind = UT_FILE_ERROR_SYSTEM;
    error_record.error_number = error_number;
}

UTFileOStream::~UTFileOStream() = default;

void UTFileOStream::record_errno(int error_number) {
    error_record.kind = UT_FILE_ERROR_SYSTEM;
    error_record.error_number = error_number;
}

UTDescriptorIStream::~UTDescriptorIStream() = default;

uint32_t UTDescriptorIStream::read(void* buf, uint32_t n) {
    if (closed || n == 0) {
        return 0;
    }
    ssize_t count = ut_read(fd, buf, n);
    if (count <= 0) {
        if (count < 0) {
            error_record.error_number = errno;
        }
        close();
        return 0;
    }
    return uint32_t(count);
}
