// codecbench FILE [CODEC...]: throughput of the library's codecs and of a
// buffered stream copy over one file, one "NAME MB/s" line per codec.

#include "utils/ut_base64.h"
#include "utils/ut_crc32.h"
#include "utils/ut_file_stream.h"
#include "utils/ut_md5.h"
#include "utils/ut_sha256.h"
#include "utils/ut_stream.h"
#include "utils/ut_syscall.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

namespace {

using Clock = std::chrono::steady_clock;

class DescriptorOStream : public UTOStream {
public:
    explicit DescriptorOStream(int fd) : fd(fd) {}
    int32_t write(const void* data, uint32_t n) override {
        if (closed || n == 0) {
            return 0;
        }
        ssize_t done = ut_write(fd, data, n);
        if (done <= 0) {
            close();
            return 0;
        }
        return int32_t(done);
    }
    int fd;
};

// A multiple of 3, so that chunks encode to one base64 text.
constexpr uint32_t chunk_size = 3 * 64 * 1024;
constexpr uint32_t encoded_size = chunk_size / 3 * 4;

uint8_t in_buffer[chunk_size];
uint8_t out_buffer[chunk_size];
char text_buffer[encoded_size];
char decoded_buffer[chunk_size];

class Stopwatch {
public:
    void start() { started = Clock::now(); }
    void stop() { spent += Clock::now() - started; }
    double seconds() const { return std::chrono::duration<double>(spent).count(); }

private:
    Clock::time_point started;
    Clock::duration spent = Clock::duration::zero();
};

// Hands each chunk of the file to chunk(data, n, watch); the callee starts
// and stops the watch around what it measures. Returns false when the file
// cannot be read or a chunk fails.
template <typename Chunk>
bool for_each_chunk(const char* path, Stopwatch& watch, Chunk chunk) {
    int fd = ut_open(path, O_RDONLY, 0);
    if (fd < 0) {
        return false;
    }
    UTDescriptorIStream file(fd);
    UTIStreamBuffer in(&file, in_buffer, sizeof in_buffer);
    bool ok = true;
    for (;;) {
        watch.start();
        in.fill();
        watch.stop();
        if (in.closed) {
            break;
        }
        if (!chunk(in.cur, uint32_t(in.end - in.cur), watch)) {
            ok = false;
            break;
        }
        in.cur = in.end;
    }
    ut_close(fd);
    return ok;
}

// A codec over whole chunks, timed with the read of each chunk.
template <typename Step>
bool time_codec(const char* path, Stopwatch& watch, Step step) {
    return for_each_chunk(path, watch, [&](const uint8_t* data, uint32_t n, Stopwatch& w) {
        w.start();
        step(data, n);
        w.stop();
        return true;
    });
}

bool bench_sha256(const char* path, Stopwatch& watch) {
    a_sha256_context ctx;
    ut_sha256_init(&ctx);
    bool ok = time_codec(path, watch, [&](const uint8_t* data, uint32_t n) { ut_sha256_update(&ctx, data, n); });
    uint8_t digest[32];
    ut_sha256_final(&ctx, digest);
    return ok;
}

bool bench_md5(const char* path, Stopwatch& watch) {
    a_md5_context ctx;
    ut_md5_init(&ctx);
    bool ok = time_codec(path, watch, [&](const uint8_t* data, uint32_t n) { ut_md5_update(&ctx, data, int32_t(n)); });
    uint8_t digest[16];
    ut_md5_final(&ctx, digest);
    return ok;
}

bool bench_crc32(const char* path, Stopwatch& watch) {
    uint32_t crc = 0xFFFFFFFFu;
    return time_codec(path, watch, [&](const uint8_t* data, uint32_t n) { crc = ut_crc32_update(crc, data, int32_t(n)); });
}

bool bench_b64enc(const char* path, Stopwatch& watch) {
    return time_codec(path, watch, [](const uint8_t* data, uint32_t n) { ut_base64_encode(text_buffer, data, n, 0); });
}

// Decoding is timed alone: each chunk is encoded first, untimed, and the
// decoded bytes are checked against the chunk.
bool bench_b64dec(const char* path, Stopwatch& watch) {
    Stopwatch untimed;
    return for_each_chunk(path, untimed, [&](const uint8_t* data, uint32_t n, Stopwatch&) {
        int length = ut_base64_encode(text_buffer, data, n, 0);
        watch.start();
        int decoded = ut_base64_decode(decoded_buffer, text_buffer, length);
        watch.stop();
        return decoded == int(n) && memcmp(decoded_buffer, data, n) == 0;
    });
}

bool bench_copy(const char* path, Stopwatch& watch) {
    int in_fd = ut_open(path, O_RDONLY, 0);
    int out_fd = ut_open("/dev/null", O_WRONLY, 0);
    if (in_fd < 0 || out_fd < 0) {
        ut_close(in_fd);
        ut_close(out_fd);
        return false;
    }
    watch.start();
    {
        UTDescriptorIStream file(in_fd);
        UTIStreamBuffer in(&file, in_buffer, sizeof in_buffer);
        DescriptorOStream sink(out_fd);
        UTOStreamBuffer out(&sink, out_buffer, sizeof out_buffer);
        in.copy_all_to(&out);
        out.close();
    }
    watch.stop();
    ut_close(in_fd);
    ut_close(out_fd);
    return true;
}

struct Codec {
    const char* name;
    bool (*run)(const char* path, Stopwatch& watch);
};

const Codec codecs[] = {
    {"sha256", bench_sha256}, {"md5", bench_md5},     {"b64enc", bench_b64enc},
    {"b64dec", bench_b64dec}, {"crc32", bench_crc32}, {"copy", bench_copy},
};

bool selected(const char* name, int argc, char** argv) {
    if (argc <= 2) {
        return true;
    }
    for (int i = 2; i < argc; ++i) {
        if (strcmp(argv[i], name) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "Use: %s FILE [sha256|md5|b64enc|b64dec|crc32|copy ...]\n", argv[0]);
        return 2;
    }
    const char* path = argv[1];
    a_file_stat status;
    if (ut_stat(path, &status) != 0) {
        fprintf(stderr, "%s: cannot read '%s'\n", argv[0], path);
        return 1;
    }
    const double megabytes = double(status.size) / 1e6;
    for (const Codec& codec : codecs) {
        if (!selected(codec.name, argc, argv)) {
            continue;
        }
        Stopwatch watch;
        if (!codec.run(path, watch)) {
            fprintf(stderr, "%s: %s failed on '%s'\n", argv[0], codec.name, path);
            return 1;
        }
        double seconds = watch.seconds();
        printf("%s %.1f MB/s\n", codec.name, seconds > 0 ? megabytes / seconds : 0.0);
        fflush(stdout);
    }
    return 0;
}
