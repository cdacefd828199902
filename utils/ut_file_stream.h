#ifndef UT_FILE_STREAM_H
#define UT_FILE_STREAM_H

// Bases of the streams over files. A subclass supplies the descriptor work;
// the base keeps the record of the last failure.

#include <cstdint>

#include "utils/ut_stream.h"

// Kinds of a file stream's error record.
constexpr int32_t UT_FILE_ERROR_SYSTEM = 0;  // error_number is an errno value

struct a_file_stream_error {
    int32_t kind;
    int32_t error_number;  // 0: no error
};

class UTFileIStream : public UTIStream {
public:
    ~UTFileIStream() override;
    uint32_t read(void* buf, uint32_t n) override = 0;
    // Each open closes a descriptor still open first; true when one opened.
    virtual bool open(const char* path, int flags, int mode) = 0;
    virtual bool open_shared(const char* path, int flags, int share, int mode) = 0;
    virtual void close_fd() = 0;

    const a_file_stream_error& last_error() const { return error_record; }
    int32_t error_kind() const { return error_record.kind; }
    int32_t error_number() const { return error_record.error_number; }

protected:
    void record_errno(int error_number);

    a_file_stream_error error_record = {UT_FILE_ERROR_SYSTEM, 0};
};

class UTFileOStream : public UTOStream {
public:
    ~UTFileOStream() override;
    int32_t write(const void* data, uint32_t n) override = 0;
    virtual bool open(const char* path, int flags, int mode) = 0;
    virtual bool open_shared(const char* path, int flags, int share, int mode) = 0;
    virtual void close_fd() = 0;

    const a_file_stream_error& last_error() const { return error_record; }
    int32_t error_kind() const { return error_record.kind; }
    int32_t error_number() const { return error_record.error_number; }

protected:
    void record_errno(int error_number);

    a_file_stream_error error_record = {UT_FILE_ERROR_SYSTEM, 0};
};

// The descriptor half of the POSIX streams: each open closes a descriptor
// still open first; failures record their errno.
template <typename FileStream>
class UTPosixDescriptor : public FileStream {
public:
    explicit UTPosixDescriptor(int descriptor) : fd(descriptor) {}
    bool open(const char* path, int flags, int mode) override;
    bool open_shared(const char* path, int flags, int share, int mode) override;
    void close_fd() override;

    int fd;  // -1 when closed

protected:
    // Keeps a descriptor just opened; false (errno recorded) for a failure.
    bool take(int descriptor);
};

// Streams over plain descriptors through the ut_ system-call wrappers; a
// failed read or write records its errno and closes the stream.
class PosixIStream : public UTPosixDescriptor<UTFileIStream> {
public:
    explicit PosixIStream(int descriptor = -1) : UTPosixDescriptor(descriptor) {}
    // Always closes the descriptor.
    ~PosixIStream() override;
    uint32_t read(void* buf, uint32_t n) override;
};

class PosixOStream : public UTPosixDescriptor<UTFileOStream> {
public:
    explicit PosixOStream(int descriptor = -1, bool owns = true) : UTPosixDescriptor(descriptor), owns_fd(owns) {}
    // Closes the descriptor when it owns it.
    ~PosixOStream() override;
    int32_t write(const void* data, uint32_t n) override;

    bool owns_fd;
};

// Input from a descriptor the caller opened and closes.
class UTDescriptorIStream : public PosixIStream {
public:
    explicit UTDescriptorIStream(int descriptor) : PosixIStream(descriptor) {}
    // Leaves the descriptor open.
    ~UTDescriptorIStream() override;
};

#endif
