// A file in memory, made once and rewritten for every input, that readers
// open by name like any regular file.
#ifndef VX_FUZZ_MEMFILE_H
#define VX_FUZZ_MEMFILE_H

#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "fuzz/fuzz_check.h"

class FuzzMemFile {
public:
    explicit FuzzMemFile(const char* name) : fd_(memfd_create(name, 0)) {
        FUZZ_CHECK(fd_ >= 0);
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    FuzzMemFile(const FuzzMemFile&) = delete;
    FuzzMemFile& operator=(const FuzzMemFile&) = delete;
    ~FuzzMemFile() { close(fd_); }

    // The file becomes `gap` zero bytes followed by bytes; returns its name.
    const std::string& write(const std::string& bytes, size_t gap = 0) {
        FUZZ_CHECK(ftruncate(fd_, 0) == 0 && ftruncate(fd_, off_t(gap)) == 0);
        FUZZ_CHECK(pwrite(fd_, bytes.data(), bytes.size(), off_t(gap)) == ssize_t(bytes.size()));
        return path_;
    }
    const std::string& path() const { return path_; }
    int fd() const { return fd_; }

private:
    int fd_;
    std::string path_;
};

#endif
