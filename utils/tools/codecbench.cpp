// codecbench CODEC FILE: runs one of the library's codecs over FILE and
// writes what the standard tool would: the digest of sha256, md5 and crc32
// in hex, the base64 text of b64enc (one line, no breaks), the bytes that
// b64dec decodes from a one-line base64 text, or the file itself for copy
// (a buffered stream copy).

#include "utils/ut_base64.h"
#include "utils/ut_crc32.h"
#include "utils/ut_file_stream.h"
#include "utils/ut_md5.h"
#include "utils/ut_sha256.h"
#include "utils/ut_stream.h"
#include "utils/ut_syscall.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>

namespace {

class DescriptorOStream : public UTOStream {
public:
    explicit DescriptorOStream(int fd) : fd(fd) {}
    int32_t write(const void* data, uint32_t n) override {
        if (closed || n == 0) {
            return 0;
        }
        ssize_t done = ut_write(fd, data, n);
        if (done <= 0) {
            failed = true;
            close();
            return 0;
        }
        return int32_t(done);
    }
    int fd;
    bool failed = false;
};

// A multiple of 3, so that chunks encode to one base64 text.
constexpr uint32_t chunk_size = 3 * 64 * 1024;
constexpr uint32_t encoded_size = chunk_size / 3 * 4;

uint8_t in_buffer[encoded_size];
uint8_t out_buffer[encoded_size];

// Hands each chunk of up to size bytes of the file to chunk(data, n), every
// chunk but the last full. false when the file cannot be read or a chunk
// fails.
template <typename Chunk>
bool for_each_chunk(int fd, uint32_t size, Chunk chunk) {
    for (;;) {
        ssize_t got = ut_read(fd, in_buffer, size);
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        if (!chunk(in_buffer, uint32_t(got))) {
            return false;
        }
        if (uint32_t(got) < size) {
            return true;
        }
    }
}

bool write_all(const void* data, size_t n) { return ut_write(1, data, n) == ssize_t(n); }

bool print_hex(const uint8_t* digest, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        printf("%02x", digest[i]);
    }
    printf("\n");
    return fflush(stdout) == 0;
}

bool run_sha256(int fd) {
    a_sha256_context ctx;
    ut_sha256_init(&ctx);
    bool ok = for_each_chunk(fd, chunk_size, [&](const uint8_t* data, uint32_t n) {
        ut_sha256_update(&ctx, data, n);
        return true;
    });
    uint8_t digest[32];
    ut_sha256_final(&ctx, digest);
    return ok && print_hex(digest, sizeof digest);
}

bool run_md5(int fd) {
    a_md5_context ctx;
    ut_md5_init(&ctx);
    bool ok = for_each_chunk(fd, chunk_size, [&](const uint8_t* data, uint32_t n) {
        ut_md5_update(&ctx, data, int32_t(n));
        return true;
    });
    uint8_t digest[16];
    ut_md5_final(&ctx, digest);
    return ok && print_hex(digest, sizeof digest);
}

bool run_crc32(int fd) {
    uint32_t crc = 0xFFFFFFFFu;
    bool ok = for_each_chunk(fd, chunk_size, [&](const uint8_t* data, uint32_t n) {
        crc = ut_crc32_update(crc, data, int32_t(n));
        return true;
    });
    if (!ok) {
        return false;
    }
    printf("%08x\n", ~crc);
    return fflush(stdout) == 0;
}

bool run_b64enc(int fd) {
    return for_each_chunk(fd, chunk_size, [](const uint8_t* data, uint32_t n) {
        int length = ut_base64_encode(reinterpret_cast<char*>(out_buffer), data, n, 0);
        return length >= 0 && write_all(out_buffer, size_t(length));
    });
}

// Whole chunks of a one-line text are whole groups, so that they decode alone.
bool run_b64dec(int fd) {
    return for_each_chunk(fd, encoded_size, [](const uint8_t* text, uint32_t n) {
        int length = ut_base64_decode(reinterpret_cast<char*>(out_buffer), reinterpret_cast<const char*>(text),
                                      int(n));
        return length >= 0 && write_all(out_buffer, size_t(length));
    });
}

bool run_copy(int fd) {
    UTDescriptorIStream file(fd);
    UTIStreamBuffer in(&file, in_buffer, chunk_size);
    DescriptorOStream sink(1);
    UTOStreamBuffer out(&sink, out_buffer, chunk_size);
    in.copy_all_to(&out);
    out.close();
    return !sink.failed;
}

struct Codec {
    const char* name;
    bool (*run)(int fd);
};

const Codec codecs[] = {
    {"sha256", run_sha256}, {"md5", run_md5},       {"crc32", run_crc32},
    {"b64enc", run_b64enc}, {"b64dec", run_b64dec}, {"copy", run_copy},
};

}  // namespace

int main(int argc, char** argv) {
    const Codec* codec = nullptr;
    for (const Codec& candidate : codecs) {
        if (argc == 3 && strcmp(argv[1], candidate.name) == 0) {
            codec = &candidate;
        }
    }
    if (codec == nullptr) {
        fprintf(stderr, "Use: %s sha256|md5|crc32|b64enc|b64dec|copy FILE\n", argv[0]);
        return 2;
    }
    int fd = ut_open(argv[2], O_RDONLY, 0);
    if (fd < 0) {
        fprintf(stderr, "%s: cannot read '%s'\n", argv[0], argv[2]);
        return 1;
    }
    bool ok = codec->run(fd);
    ut_close(fd);
    if (!ok) {
        fprintf(stderr, "%s: %s failed on '%s'\n", argv[0], codec->name, argv[2]);
        return 1;
    }
    return 0;
}
