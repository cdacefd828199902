// savebody-bench SOURCE TARGET: saves SOURCE, read as a body through a
// buffered stream with an 8192-byte window, into the file TARGET with
// CloudSaveBodyToFile; the project side of savebody-bench.sh.

#include <cstdint>
#include <cstdio>
#include <fcntl.h>

#include "cloud/client/cloud_download.h"
#include "cloud/client/cloud_error.h"
#include "utils/ut_file_stream.h"
#include "utils/ut_stream.h"
#include "utils/ut_syscall.h"

namespace {

constexpr uint32_t WINDOW = 8192;
uint8_t window[WINDOW];

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fputs("usage: savebody-bench SOURCE TARGET\n", stderr);
        return 2;
    }
    int fd = ut_open(argv[1], O_RDONLY, 0);
    if (fd < 0) {
        fprintf(stderr, "savebody-bench: cannot read '%s'\n", argv[1]);
        return 1;
    }
    CloudValue result;
    {
        UTDescriptorIStream file(fd);
        UTIStreamBuffer body(&file, window, sizeof window);
        result = CloudSaveBodyToFile(nullptr, &body, "application/octet-stream", "/nimbra/files/bench", argv[2]);
    }
    ut_close(fd);
    if (!result.isString()) {
        const CloudError& error = *boost::get<boost::shared_ptr<CloudError>>(result);
        fprintf(stderr, "savebody-bench: %s: %s\n", error.request().c_str(), error.message().c_str());
        return 1;
    }
    return 0;
}
