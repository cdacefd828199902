// Copies 1 GiB from an in-memory body with an 8192-byte window to /dev/shm
// through CloudSaveBodyToFile and sets its rate beside dd's on the same disk.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "cloud/client/cloud_download.h"
#include "cloud/client/cloud_error.h"
#include "utils/ut_process.h"
#include "utils/ut_stream.h"

namespace {

constexpr uint64_t TOTAL = uint64_t(1) << 30;
constexpr uint32_t WINDOW = 8192;
const char TARGET[] = "/dev/shm/savebody-bench.out";
const char DD_TARGET[] = "/dev/shm/dd.out";

// Serves the same window again and again until TOTAL bytes went out, like
// a response that reads 8192-byte blocks.
class RepeatedBody : public UTBufferedIStream {
public:
    RepeatedBody() { memset(m_block, 'v', sizeof m_block); }
    void fill() override {
        if (m_left == 0) {
            close();
            return;
        }
        uint32_t n = m_left < WINDOW ? uint32_t(m_left) : WINDOW;
        cur = m_block;
        end = m_block + n;
        m_left -= n;
    }

private:
    uint8_t m_block[WINDOW];
    uint64_t m_left = TOTAL;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double rate(double seconds) {
    return double(TOTAL) / (1024.0 * 1024.0) / seconds;
}

// Seconds taken by dd for the same amount, or a negative value on failure.
double time_dd() {
    const std::string output = std::string("of=") + DD_TARGET;
    const char* const args[] = {"if=/dev/zero", output.c_str(), "bs=4096", "count=262144", "status=none", nullptr};
    auto start = std::chrono::steady_clock::now();
    int code = ut_run_program("/bin/dd", args, 1, nullptr);
    double seconds = seconds_since(start);
    unlink(DD_TARGET);
    return code == 0 ? seconds : -1.0;
}

}  // namespace

int main() {
    RepeatedBody body;
    auto start = std::chrono::steady_clock::now();
    CloudValue result = CloudSaveBodyToFile(nullptr, &body, "application/octet-stream", "/nimbra/files/bench", TARGET);
    double seconds = seconds_since(start);
    unlink(TARGET);
    if (!result.isString()) {
        const CloudError& error = *boost::get<boost::shared_ptr<CloudError>>(result);
        fprintf(stderr, "savebody-bench: %s: %s\n", error.request().c_str(), error.message().c_str());
        return 1;
    }
    printf("CloudSaveBodyToFile: %.0f MB/s\n", rate(seconds));

    double dd_seconds = time_dd();
    if (dd_seconds < 0) {
        fprintf(stderr, "savebody-bench: dd failed\n");
        return 1;
    }
    printf("dd bs=4096:          %.0f MB/s\n", rate(dd_seconds));
    printf("ratio:               %.0f %%\n", 100.0 * dd_seconds / seconds);
    return 0;
}
