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

// Unbuffered input from a descriptor the caller opened and closes: reads
// with ut_read, and marks itself closed at the end or on a failure, whose
// errno it records.
class UTDescriptorIStream : public UTIStream {
public:
    explicit UTDescriptorIStream(int fd) : fd(fd) {}
    ~UTDescriptorIStream() override;
    uint32_t read(void* buf, uint32_t n) override;

    const a_file_stream_error& last_error() const { return error_record; }

private:
    int fd;
    a_file_stream_error error_record = {UT_FILE_ERROR_SYSTEM, 0};
};

#endif
