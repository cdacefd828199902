#include "utils/ut_file_stream.h"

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
