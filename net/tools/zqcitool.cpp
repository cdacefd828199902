// zqcitool: runs the built-in crypto provider from the command line, through
// the provider tables a host fills for its slot 0 and a counting host.
#include <time.h>

#include <cctype>
#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/ut_aes.h"
#include "net/ut_sha1.h"
#include "net/zqci_builtin.h"
#include "utils/etc/ut_convert.h"

namespace {

const char usage_text[] =
    "usage: zqcitool hash NAME [FILE]\n"
    "       zqcitool passhash [FILE]\n"
    "       zqcitool encrypt|decrypt NAME (--key-hex H | --key-text T) [--raw]\n"
    "                (--iv-word 0xNNNNNNNN | --iv-hex H) [--in-hex H | FILE]\n"
    "       zqcitool aes-block|aes-block-dec BITS KEYHEX BLOCKHEX\n"
    "       zqcitool sha1-file PATH [--value 0xNNNNNNNN]\n"
    "       zqcitool bench aes|sha1 MIB\n";

int usage() {
    fputs(usage_text, stderr);
    return 2;
}

int failed(int32_t code) {
    fprintf(stderr, "zqcitool: error %d\n", code);
    return 1;
}

int cannot_read(const char* path) {
    fprintf(stderr, "zqcitool: cannot read %s\n", path == nullptr ? "standard input" : path);
    return 1;
}

// The host: heap blocks, counted; print lines go to stderr.
long live_blocks = 0;

void* host_alloc(void*, size_t size) {
    void* block = malloc(size == 0 ? 1 : size);
    live_blocks += block != nullptr;
    return block;
}

void* host_realloc(void*, void* block, size_t size) {
    void* resized = realloc(block, size == 0 ? 1 : size);
    live_blocks += block == nullptr && resized != nullptr;
    return resized;
}

void host_free(void*, void* block) {
    live_blocks -= block != nullptr;
    free(block);
}

void host_print(void*, uint32_t, const char* text, uintptr_t, uintptr_t) { fputs(text, stderr); }

const ZQCIHostCallbacks host_callbacks = {host_alloc, host_realloc, host_free, host_print,
                                          nullptr,    nullptr,      nullptr,   nullptr,
                                          nullptr,    nullptr};

// The built-in provider as a host's slot 0 sees it.
struct provider {
    ZQCIEnvIface env;
    ZQCIErrorIface error;
    ZQCIPasswordHasherIface password_hasher;
    ZQCIBlockHasherIface block_hasher;
    ZQCIBlockEncrypterIface block_encrypter;
    ZQCIEnvironment* environment;
};

void fill_tables(provider* p) {
    zqci_builtin_env_iface(&p->env);
    zqci_builtin_error_iface(&p->error);
    zqci_builtin_password_hasher_iface(&p->password_hasher);
    zqci_builtin_block_hasher_iface(&p->block_hasher);
    zqci_builtin_block_encrypter_iface(&p->block_encrypter);
}

bool parse_hex(const char* text, std::vector<uint8_t>* bytes) {
    size_t length = strlen(text);
    if (length % 2 != 0) {
        return false;
    }
    bytes->clear();
    for (size_t i = 0; i < length; i += 2) {
        char pair[3] = {text[i], text[i + 1], '\0'};
        char* end = nullptr;
        if (!isxdigit(static_cast<unsigned char>(pair[0])) ||
            !isxdigit(static_cast<unsigned char>(pair[1]))) {
            return false;
        }
        bytes->push_back(static_cast<uint8_t>(strtoul(pair, &end, 16)));
    }
    return true;
}

bool parse_word(const char* text, uint32_t* word) {
    const char* end = nullptr;
    errno = 0;
    *word = ut_strtoul(text, &end, 0);
    return *text != '\0' && *end == '\0' && errno == 0;
}

void print_hex(const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        printf("%02x", data[i]);
    }
    printf("\n");
}

// Reads a file, or standard input for NULL, in pieces.
template <typename Sink>
bool read_pieces(const char* path, Sink sink) {
    FILE* in = path == nullptr ? stdin : fopen(path, "rbe");
    if (in == nullptr) {
        return false;
    }
    std::vector<uint8_t> piece(1 << 16);
    size_t got;
    while ((got = fread(piece.data(), 1, piece.size(), in)) > 0) {
        sink(piece.data(), got);
    }
    bool ok = ferror(in) == 0;
    if (in != stdin) {
        fclose(in);
    }
    return ok;
}

bool read_all(const char* path, std::vector<uint8_t>* data) {
    return read_pieces(path, [data](const uint8_t* bytes, size_t size) {
        data->insert(data->end(), bytes, bytes + size);
    });
}

int hash_command(provider* p, const char* name, const char* path) {
    ZQCIError error;
    ZQCIBlockHasher* hasher = p->block_hasher.create(p->environment, name, &error);
    if (hasher == nullptr) {
        return failed(error.code);
    }
    p->block_hasher.begin_hash(hasher);
    bool read = read_pieces(path, [p, hasher](const uint8_t* bytes, size_t size) {
        p->block_hasher.add_data(hasher, bytes, static_cast<uint32_t>(size));
    });
    std::vector<uint8_t> digest(p->block_hasher.get_max_hash_size(hasher));
    int result = 0;
    if (!read) {
        result = cannot_read(path);
    } else if (p->block_hasher.end_hash(hasher, digest.data(), static_cast<uint32_t>(digest.size())) != 0) {
        result = failed(p->block_hasher.get_last_error(hasher)->code);
    } else {
        print_hex(digest.data(), digest.size());
    }
    p->block_hasher.destroy(hasher);
    return result;
}

int passhash_command(provider* p, const char* path) {
    std::vector<uint8_t> data;
    if (!read_all(path, &data)) {
        return cannot_read(path);
    }
    ZQCIError error;
    ZQCIPasswordHasher* hasher = p->password_hasher.create(p->environment, &error);
    if (hasher == nullptr) {
        return failed(error.code);
    }
    uint8_t digest[32];
    int result = 0;
    if (p->password_hasher.hash(hasher, data.data(), static_cast<uint32_t>(data.size()), digest,
                                sizeof digest) != 0) {
        result = failed(p->password_hasher.get_last_error(hasher)->code);
    } else {
        print_hex(digest, sizeof digest);
    }
    p->password_hasher.destroy(hasher);
    return result;
}

struct cipher_request {
    bool decrypt = false;
    const char* name = nullptr;
    std::vector<uint8_t> key;
    bool have_key = false;
    bool raw = false;
    uint32_t iv_word = 0;
    std::vector<uint8_t> iv;
    bool have_iv = false;
    std::vector<uint8_t> input;
    bool have_input = false;
    const char* path = nullptr;
};

bool parse_cipher_request(int argc, char** argv, cipher_request* r) {
    if (argc < 3) {
        return false;
    }
    r->decrypt = strcmp(argv[1], "decrypt") == 0;
    r->name = argv[2];
    for (int i = 3; i < argc; ++i) {
        const char* arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        bool takes_value = strcmp(arg, "--key-hex") == 0 || strcmp(arg, "--key-text") == 0 ||
                           strcmp(arg, "--iv-word") == 0 || strcmp(arg, "--iv-hex") == 0 ||
                           strcmp(arg, "--in-hex") == 0;
        if (takes_value && value == nullptr) {
            return false;
        }
        if (strcmp(arg, "--raw") == 0) {
            r->raw = true;
            continue;
        }
        if (!takes_value) {
            if (arg[0] == '-' || r->path != nullptr || r->have_input) {
                return false;
            }
            r->path = arg;
            continue;
        }
        ++i;
        bool ok = true;
        if (strcmp(arg, "--key-hex") == 0 || strcmp(arg, "--key-text") == 0) {
            ok = !r->have_key;
            if (arg[6] == 'h') {
                ok = ok && parse_hex(value, &r->key);
            } else {
                r->key.assign(value, value + strlen(value));
            }
            r->have_key = true;
        } else if (strcmp(arg, "--iv-word") == 0 || strcmp(arg, "--iv-hex") == 0) {
            ok = !r->have_iv;
            if (arg[5] == 'w') {
                ok = ok && parse_word(value, &r->iv_word);
            } else {
                ok = ok && parse_hex(value, &r->iv) && r->iv.size() == 16;
            }
            r->have_iv = true;
        } else {
            ok = !r->have_input && r->path == nullptr && parse_hex(value, &r->input);
            r->have_input = true;
        }
        if (!ok) {
            return false;
        }
    }
    return r->have_key && r->have_iv;
}

int cipher_command(provider* p, cipher_request* r) {
    if (!r->have_input && !read_all(r->path, &r->input)) {
        return cannot_read(r->path);
    }
    ZQCIOption raw{"format", "raw", 0, nullptr};
    ZQCIError error;
    // A key of length 0 still needs an address.
    const uint8_t no_key = 0;
    ZQCIBlockEncrypter* encrypter = p->block_encrypter.create(
        p->environment, r->name, r->key.empty() ? &no_key : r->key.data(),
        static_cast<uint32_t>(r->key.size()), r->raw ? &raw : nullptr, &error);
    explicit_bzero(r->key.data(), r->key.size());
    if (encrypter == nullptr) {
        int result = failed(error.code);
        p->error.destroy(p->environment, &error);
        return result;
    }
    uint8_t* data = r->input.data();
    const uint32_t length = static_cast<uint32_t>(r->input.size());
    int32_t status;
    if (r->iv.empty()) {
        status = (r->decrypt ? p->block_encrypter.decrypt : p->block_encrypter.encrypt)(
            encrypter, data, length, r->iv_word);
    } else {
        status = (r->decrypt ? p->block_encrypter.decrypt_with_iv : p->block_encrypter.encrypt_with_iv)(
            encrypter, data, length, r->iv.data(), 16);
    }
    int result = 0;
    if (status != 0) {
        result = failed(p->block_encrypter.get_last_error(encrypter)->code);
    } else {
        print_hex(data, length);
    }
    p->block_encrypter.destroy(encrypter);
    return result;
}

int aes_block_command(bool decrypt, const char* bits_text, const char* key_hex, const char* block_hex) {
    uint32_t bits = 0;
    std::vector<uint8_t> key, block;
    if (!parse_word(bits_text, &bits) || !parse_hex(key_hex, &key) || !parse_hex(block_hex, &block) ||
        block.size() != 16 || key.size() * 8 != bits) {
        return usage();
    }
    a_aes_context ctx;
    int ok = ut_aes_set_key(&ctx, key.data(), static_cast<int>(bits));
    explicit_bzero(key.data(), key.size());
    if (ok != 1) {
        return failed(ZQCI_ERR_KEY_SCHEDULE);
    }
    if (decrypt) {
        ut_aes_decrypt_block(&ctx, block.data(), block.data());
    } else {
        ut_aes_encrypt_block(&ctx, block.data(), block.data());
    }
    explicit_bzero(&ctx, sizeof ctx);
    print_hex(block.data(), block.size());
    return 0;
}

int sha1_file_command(int argc, char** argv) {
    uint32_t value = 0;
    bool with_value = argc == 5 && strcmp(argv[3], "--value") == 0 && parse_word(argv[4], &value);
    if (argc != 3 && !with_value) {
        return usage();
    }
    uint32_t digest[5];
    int status = with_value ? ut_sha1_file_with_value(argv[2], value, digest) : ut_sha1_file(argv[2], digest);
    if (status != 0) {
        return cannot_read(argv[2]);
    }
    for (uint32_t word : digest) {
        printf("%08x", word);
    }
    printf("\n");
    return 0;
}

double seconds_now() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

int bench_command(provider* p, const char* what, const char* mib_text) {
    uint32_t mib = 0;
    const bool aes = strcmp(what, "aes") == 0;
    if ((!aes && strcmp(what, "sha1") != 0) || !parse_word(mib_text, &mib) || mib == 0 || mib > 4095) {
        return usage();
    }
    std::vector<uint8_t> data(size_t{mib} << 20);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i * 131);
    }
    const uint32_t length = static_cast<uint32_t>(data.size());
    ZQCIError error;
    double start = 0, end = 0;
    if (aes) {
        const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        ZQCIOption raw{"format", "raw", 0, nullptr};
        ZQCIBlockEncrypter* e = p->block_encrypter.create(p->environment, "AES", key, 16, &raw, &error);
        if (e == nullptr) {
            return failed(error.code);
        }
        start = seconds_now();
        int32_t status = p->block_encrypter.encrypt(e, data.data(), length, 0);
        end = seconds_now();
        p->block_encrypter.destroy(e);
        if (status != 0) {
            return failed(ZQCI_ERR_NO_OPERATION);
        }
    } else {
        ZQCIBlockHasher* h = p->block_hasher.create(p->environment, "SHA1", &error);
        if (h == nullptr) {
            return failed(error.code);
        }
        uint8_t digest[20];
        start = seconds_now();
        p->block_hasher.begin_hash(h);
        p->block_hasher.add_data(h, data.data(), length);
        p->block_hasher.end_hash(h, digest, sizeof digest);
        end = seconds_now();
        p->block_hasher.destroy(h);
    }
    const double elapsed = end - start > 1e-9 ? end - start : 1e-9;
    printf("%s %u MiB: %.1f MB/s\n", aes ? "aes-128-cbc" : "sha1", mib,
           static_cast<double>(length) / 1e6 / elapsed);
    return 0;
}

int run(provider* p, int argc, char** argv) {
    const char* command = argv[1];
    if (strcmp(command, "hash") == 0 && (argc == 3 || argc == 4)) {
        return hash_command(p, argv[2], argc == 4 ? argv[3] : nullptr);
    }
    if (strcmp(command, "passhash") == 0 && argc <= 3) {
        return passhash_command(p, argc == 3 ? argv[2] : nullptr);
    }
    if (strcmp(command, "encrypt") == 0 || strcmp(command, "decrypt") == 0) {
        cipher_request request;
        return parse_cipher_request(argc, argv, &request) ? cipher_command(p, &request) : usage();
    }
    if ((strcmp(command, "aes-block") == 0 || strcmp(command, "aes-block-dec") == 0) && argc == 5) {
        return aes_block_command(command[9] == '-', argv[2], argv[3], argv[4]);
    }
    if (strcmp(command, "sha1-file") == 0 && argc >= 3) {
        return sha1_file_command(argc, argv);
    }
    if (strcmp(command, "bench") == 0 && argc == 4) {
        return bench_command(p, argv[2], argv[3]);
    }
    return usage();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return usage();
    }
    provider p;
    fill_tables(&p);
    ZQCIError error;
    p.environment = p.env.create(&host_callbacks, nullptr, nullptr, "zqcitool", &error);
    if (p.environment == nullptr) {
        return failed(error.code);
    }
    int result = run(&p, argc, argv);
    p.env.destroy(p.environment);
    if (live_blocks != 0) {
        fprintf(stderr, "zqcitool: %ld host blocks not freed\n", live_blocks);
        return 1;
    }
    return result;
}
