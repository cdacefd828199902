/*
 * Implements file streams over POSIX descriptors, with opening and closing shared by input and
 * output through one template. A failed call stores its errno in the stream's error record, and a
 * read or write that moves no data closes the stream.
 */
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

template <typename FileStream>
bool UTPosixDescriptor<FileStream>::take(int descriptor) {
    fd = descriptor < 0 ? -1 : descriptor;
    if (fd == -1) {
        // errno is read before any further call can change it.
        this->record_errno(errno);
    }
    return fd != -1;
}

template <typename FileStream>
bool UTPosixDescriptor<FileStream>::open(const char* path, int flags, int mode) {
    close_fd();
    return take(ut_open(path, flags, mode_t(mode)));
}

template <typename FileStream>
bool UTPosixDescriptor<FileStream>::open_shared(const char* path, int flags, int share, int mode) {
    close_fd();
    return take(ut_sopen(path, flags, share, mode_t(mode)));
}

template <typename FileStream>
void UTPosixDescriptor<FileStream>::close_fd() {
    if (fd != -1) {
        if (ut_close(fd) != 0) {
            this->record_errno(errno);
        }
        // Cleared even after a failed close, so the same number is never closed twice.
        fd = -1;
    }
}

// The member bodies are defined here, so both versions are instantiated for use by other sources.
template class UTPosixDescriptor<UTFileIStream>;
template class UTPosixDescriptor<UTFileOStream>;

PosixIStream::~PosixIStream() {
    close_fd();
}

uint32_t PosixIStream::read(void* buf, uint32_t n) {
    if (closed) {
        return 0;
    }
    ssize_t got = ut_read(fd, buf, n);
    if (got > 0) {
        return uint32_t(got);
    }
    if (got < 0) {
        record_errno(errno);
    }
    // End of input closes the stream too, but leaves the error record as it was.
    close();
    return 0;
}

PosixOStream::~PosixOStream() {
    // Ownership matters only here; close_fd and a new open close the descriptor regardless.
    if (owns_fd) {
        close_fd();
    }
}

int32_t PosixOStream::write(const void* data, uint32_t n) {
    // Returns early for n == 0 because a zero result further down would close the stream.
    if (closed || n == 0) {
        return 0;
    }
    ssize_t done = ut_write(fd, data, n);
    if (done > 0) {
        // May be less than n; the caller has to write the rest.
        return int32_t(done);
    }
    if (done < 0) {
        record_errno(errno);
    }
    close();
    return 0;
}

UTDescriptorIStream::~UTDescriptorIStream() {
    // The base destructor runs next and would close fd; -1 makes its close_fd do nothing.
    fd = -1;
}
