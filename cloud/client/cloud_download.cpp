#include "cloud/client/cloud_download.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

#include "cloud/client/cloud_error.h"
#include "utils/ut_stream.h"
#include "utils/ut_syscall.h"

namespace {

// Bytes of one read of the body into the file's block.
constexpr uint32_t BLOCK_SIZE = 128 * 1024;

// The block starts on a page: received data and the file's pages then lie at
// the same offsets within a page, which copies into and out of it run
// fastest at (a destination a few bytes past a page boundary, as a large
// plain allocation gets, slows receiving by a third).
struct alignas(4096) a_body_block {
    uint8_t bytes[BLOCK_SIZE];
};
const char SEPARATORS[] = "/\\";

// The last segment of a request path, after trailing separators are dropped.
std::string last_segment(const std::string& requestPath) {
    size_t last = requestPath.find_last_not_of(SEPARATORS);
    if (last == std::string::npos) {
        return std::string();
    }
    size_t separator = requestPath.find_last_of(SEPARATORS, last);
    size_t start = separator == std::string::npos ? 0 : separator + 1;
    return requestPath.substr(start, last + 1 - start);
}

std::string file_path(const std::string& requestPath, const std::string& target) {
    std::string directory = ".";
    if (!target.empty()) {
        a_file_stat status;
        if (ut_stat(target.c_str(), &status) != 0 || !S_ISDIR(status.mode)) {
            return target;
        }
        directory = target;
    }
    if (directory.back() != '/') {
        directory += '/';
    }
    return directory + last_segment(requestPath);
}

CloudValue file_error(const std::string& path, int errnum) {
    return CloudValue(new CloudError(CLOUD_PHASE_WRITE_FILE, CLOUD_ERR_FILE, path, strerror(errnum)));
}

// A body that ended with an error code of the HTTP library.
CloudValue cut_body_error(const std::string& path, int code) {
    int32_t category = CloudTransportCategory(code);
    if (category == CLOUD_ERR_NONE) {
        category = CLOUD_ERR_BAD_MESSAGE;
    }
    return CloudValue(new CloudError(CLOUD_PHASE_WRITE_FILE, category, path, "response body ended early"));
}

// 0 when all n bytes went out, else the errno of the failure.
int write_all(int fd, const uint8_t* data, uint32_t n) {
    ssize_t written = ut_write(fd, data, n);
    if (written == ssize_t(n)) {
        return 0;
    }
    // A write that made no progress leaves no errno behind.
    return written < 0 && errno != 0 ? errno : EIO;
}

// Copies the body to its end: the window it holds, then pieces read into a
// block; 0, or the errno of a failed write.
int copy_body(UTBufferedIStream* body, int fd) {
    std::unique_ptr<a_body_block> block;
    for (;;) {
        const uint8_t* data = body->cur;
        uint32_t n = uint32_t(body->end - body->cur);
        if (n != 0) {
            body->cur = body->end;
        } else {
            if (!block) {
                block.reset(new a_body_block);
            }
            n = body->read_some(block->bytes, BLOCK_SIZE);
            if (n == 0) {
                return 0;
            }
            data = block->bytes;
        }
        int failure = write_all(fd, data, n);
        if (failure != 0) {
            return failure;
        }
    }
}

}  // namespace

CloudValue CloudSaveBodyToFile(CloudConnection* /*connection*/, UTBufferedIStream* body,
                               const std::string& /*contentType*/, const std::string& requestPath,
                               const std::string& target) {
    std::string path = file_path(requestPath, target);
    int fd = ut_open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) {
        return file_error(path, errno);
    }
    int failure = copy_body(body, fd);
    if (failure != 0) {
        ut_close(fd);
        return file_error(path, failure);
    }
    int code = body->error();
    if (code != 0) {
        ut_close(fd);
        return cut_body_error(path, code);
    }
    if (ut_close(fd) != 0) {
        return file_error(path, errno);
    }
    return CloudValue(path);
}
