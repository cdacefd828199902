// zqcitool: runs the crypto interface from the command line, through a
// crypto-interface environment with a counting host: the built-in provider,
// provider libraries, routing and encryption-level selection.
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
#include "net/zqci_environment.h"
#include "net/zqci_message_format.h"
#include "utils/etc/ut_convert.h"
#include "utils/locale/ut_locale.h"
#include "utils/locale/ut_message_catalog.h"
#include "utils/ut_connstr.h"

namespace {

const char usage_text[] =
    "usage: zqcitool [--fips] [--no-fips-allowed] [--dll-name NAME] COMMAND ...\n"
    "commands:\n"
    "       zqcitool hash NAME [FILE]\n"
    "       zqcitool passhash [FILE]\n"
    "       zqcitool encrypt|decrypt NAME (--key-hex H | --key-text T) [--raw]\n"
    "                (--iv-word 0xNNNNNNNN | --iv-hex H) [--in-hex H | FILE]\n"
    "       zqcitool cbc encrypt|decrypt NAME KEYHEX IVHEX [FILE]\n"
    "       zqcitool aes-block|aes-block-dec BITS KEYHEX BLOCKHEX\n"
    "       zqcitool sha1-file PATH [--value 0xNNNNNNNN]\n"
    "       zqcitool bench aes|aes-dec|sha1 MIB\n"
    "       zqcitool which hasher|encrypter|stream NAME\n"
    "       zqcitool select TYPE [OPTIONS]\n";

// Exit status 2 marks wrong usage; failures of a command give 1.
int usage() {
    fputs(usage_text, stderr);
    return 2;
}

// Both overloads and cannot_read return 1, so a command can report and set its result in one
// statement. This one serves places that have only a code and no error object.
int failed(int32_t code) {
    fprintf(stderr, "zqcitool: error %d\n", code);
    return 1;
}

// The code and the error's English message, from res/ of the installation;
// the message number and its values when the text cannot be found.
int failed(const DBZQCIError& error) {
    // The bare code is printed first, so it appears even if no text can be produced.
    fprintf(stderr, "zqcitool: error %d\n", error.code());
    UTLocale locale;
    UTMessageCatalog catalog(&locale);
    catalog.load_language("en", nullptr);
    char text[512];
    zqci_format_catalog_message(&catalog, error.message_values(nullptr), text, sizeof text);
    if (text[0] != '\0') {
        fprintf(stderr, "zqcitool: %s\n", text);
    }
    return 1;
}

int cannot_read(const char* path) {
    fprintf(stderr, "zqcitool: cannot read %s\n", path == nullptr ? "standard input" : path);
    return 1;
}

// The host: heap blocks, counted; print lines go to stderr.
long live_blocks = 0;

// A request for 0 bytes asks for 1, since malloc(0) may return NULL and NULL has to mean failure.
// The comparison adds 1 for each block really obtained.
void* host_alloc(void*, size_t size) {
    void* block = malloc(size == 0 ? 1 : size);
    live_blocks += block != nullptr;
    return block;
}

// Resizing an existing block leaves the count alone; only growth from NULL makes a new one. Size 0
// becomes 1 here as well, because realloc to 0 could free the block behind the counter's back.
void* host_realloc(void*, void* block, size_t size) {
    void* resized = realloc(block, size == 0 ? 1 : size);
    live_blocks += block == nullptr && resized != nullptr;
    return resized;
}

// Freeing NULL does not count, so alloc, realloc and free of one block add up to 0, which main
// checks at the end.
void host_free(void*, void* block) {
    live_blocks -= block != nullptr;
    free(block);
}

void host_print(void*, uint32_t, const char* text, uintptr_t, uintptr_t) { fputs(text, stderr); }

const ZQCIHostCallbacks host_callbacks = {host_alloc, host_realloc, host_free, host_print,
                                          nullptr,    nullptr,      nullptr,   nullptr,
                                          nullptr,    nullptr};

// Two digits per byte, without a prefix: "0a1F" gives 0x0a and 0x1f. The empty string succeeds
// with no bytes. After a failure the vector may hold the bytes read so far.
bool parse_hex(const char* text, std::vector<uint8_t>* bytes) {
    size_t length = strlen(text);
    if (length % 2 != 0) {
        return false;
    }
    bytes->clear();
    for (size_t i = 0; i < length; i += 2) {
        char pair[3] = {text[i], text[i + 1], '\0'};
        char* end = nullptr;
        // Checked by hand because strtoul would also take a space or a sign, as in "+5". The cast
        // keeps isxdigit defined for negative char values.
        if (!isxdigit(static_cast<unsigned char>(pair[0])) ||
            !isxdigit(static_cast<unsigned char>(pair[1]))) {
            return false;
        }
        bytes->push_back(static_cast<uint8_t>(strtoul(pair, &end, 16)));
    }
    return true;
}

// The whole text must be a number. errno is cleared first, so that an old error does not reject a
// good value. *word is written even on failure, so callers must look at the result. The 0xNNNNNNNN
// form of the usage text relies on base 0.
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
    // fread fills the piece unless the input ends or fails, so every piece but the last has 65536
    // bytes, a multiple of the 16-byte AES block; cbc_command depends on that. The buffer is
    // reused, so a sink may change the bytes in place but must not keep the pointer.
    std::vector<uint8_t> piece(1 << 16);
    size_t got;
    while ((got = fread(piece.data(), 1, piece.size(), in)) > 0) {
        sink(piece.data(), got);
    }
    // A loop that ended may mean end of file or a read error; only ferror tells them apart.
    // Standard input is left open.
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

// Feeds the input to the hasher piece by piece, so the file size is not bound by memory.
int hash_command(DBZQCIEnvironment* env, const char* name, const char* path) {
    DBZQCIError error(env);
    DBZQCIBlockHasher* hasher = env->create_block_hasher(name, &error);
    if (hasher == nullptr) {
        return failed(error);
    }
    hasher->begin_hash();
    bool read = read_pieces(path, [hasher](const uint8_t* bytes, size_t size) {
        hasher->add_data(bytes, static_cast<uint32_t>(size));
    });
    std::vector<uint8_t> digest(hasher->get_max_hash_size());
    int result = 0;
    // A read error is reported ahead of anything else, since a digest of partial input would
    // mislead. The last error belongs to the hasher, so it is printed before the delete.
    if (!read) {
        result = cannot_read(path);
    } else if (hasher->end_hash(digest.data(), static_cast<uint32_t>(digest.size())) != 0) {
        result = failed(*hasher->get_last_error());
    } else {
        print_hex(digest.data(), digest.size());
    }
    delete hasher;
    return result;
}

// Collects the whole input first, because the password hasher takes it in one call. Nothing is
// stripped: a trailing newline, as echo adds, is hashed too.
int passhash_command(DBZQCIEnvironment* env, const char* path) {
    std::vector<uint8_t> data;
    if (!read_all(path, &data)) {
        return cannot_read(path);
    }
    DBZQCIError error(env);
    DBZQCIPasswordHasher* hasher = env->create_password_hasher(&error);
    if (hasher == nullptr) {
        return failed(error);
    }
    uint8_t digest[32];
    int result = 0;
    if (hasher->hash(data.data(), static_cast<uint32_t>(data.size()), digest, sizeof digest) != 0) {
        result = failed(*hasher->get_last_error());
    } else {
        print_hex(digest, sizeof digest);
    }
    delete hasher;
    return result;
}

// Filled by parse_cipher_request and used by cipher_command, which reads the input into it and
// transforms it there.
struct cipher_request {
    bool decrypt = false;
    const char* name = nullptr;
    std::vector<uint8_t> key;
    // Separate from key.empty(), because an empty --key-text is a key that was given.
    bool have_key = false;
    bool raw = false;
    uint32_t iv_word = 0;
    // Either empty or exactly 16 bytes; empty means that iv_word applies.
    std::vector<uint8_t> iv;
    bool have_iv = false;
    std::vector<uint8_t> input;
    bool have_input = false;
    const char* path = nullptr;
};

// Expects "encrypt" or "decrypt" in argv[1], which run() has checked. Options and FILE may come in
// any order after the name.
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
            // Allows one FILE, and none after --in-hex; the opposite order is caught where
            // --in-hex is handled.
            if (arg[0] == '-' || r->path != nullptr || r->have_input) {
                return false;
            }
            r->path = arg;
            continue;
        }
        ++i;
        bool ok = true;
        if (strcmp(arg, "--key-hex") == 0 || strcmp(arg, "--key-text") == 0) {
            // Key, IV and inline input may each be given once, in one of their forms. The
            // character at index 6 tells "--key-hex" from "--key-text"; index 5 does so for the
            // two IV options.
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
    // Key and IV are required. The input is not: without --in-hex and FILE it comes from standard
    // input.
    return r->have_key && r->have_iv;
}

int cipher_command(DBZQCIEnvironment* env, cipher_request* r) {
    if (!r->have_input && !read_all(r->path, &r->input)) {
        return cannot_read(r->path);
    }
    ZQCIOption raw{"format", "raw", 0, nullptr};
    DBZQCIError error(env);
    // A key of length 0 still needs an address.
    const uint8_t no_key = 0;
    DBZQCIBlockEncrypter* encrypter = env->create_block_encrypter(
        r->name, r->key.empty() ? &no_key : r->key.data(), static_cast<uint32_t>(r->key.size()),
        r->raw ? &raw : nullptr, &error);
    // The key is wiped before the result is checked, so that the error path is covered too.
    // Nothing below may use r->key.
    explicit_bzero(r->key.data(), r->key.size());
    if (encrypter == nullptr) {
        return failed(error);
    }
    uint8_t* data = r->input.data();
    const uint32_t length = static_cast<uint32_t>(r->input.size());
    int32_t status;
    // An IV given in hex uses the calls with a full IV, a word the shorter ones. Both work in
    // place and keep the length, so the output has as many bytes as the input.
    if (r->iv.empty()) {
        status = r->decrypt ? encrypter->decrypt(data, length, r->iv_word)
                            : encrypter->encrypt(data, length, r->iv_word);
    } else {
        status = r->decrypt ? encrypter->decrypt_with_iv(data, length, r->iv.data(), 16)
                            : encrypter->encrypt_with_iv(data, length, r->iv.data(), 16);
    }
    int result = 0;
    if (status != 0) {
        result = failed(*encrypter->get_last_error());
    } else {
        print_hex(data, length);
    }
    delete encrypter;
    return result;
}

// Streams FILE (or standard input) through the encrypter with a raw key,
// chaining the IV from piece to piece, and writes the bytes out.
int cbc_command(DBZQCIEnvironment* env, int argc, char** argv) {
    // argv[2] is the direction, then come name, key, IV and the optional file; run() guarantees 6
    // or 7 arguments.
    const bool decrypt = strcmp(argv[2], "decrypt") == 0;
    std::vector<uint8_t> key, iv;
    if ((!decrypt && strcmp(argv[2], "encrypt") != 0) || !parse_hex(argv[4], &key) || !parse_hex(argv[5], &iv) ||
        iv.size() != 16) {
        return usage();
    }
    ZQCIOption raw{"format", "raw", 0, nullptr};
    DBZQCIError error(env);
    DBZQCIBlockEncrypter* encrypter =
        env->create_block_encrypter(argv[3], key.data(), static_cast<uint32_t>(key.size()), &raw, &error);
    explicit_bzero(key.data(), key.size());
    if (encrypter == nullptr) {
        return failed(error);
    }
    const char* path = argc == 7 ? argv[6] : nullptr;
    int32_t status = 0;
    bool written = true;
    uint8_t next_iv[16];
    bool read = read_pieces(path, [&](uint8_t* bytes, size_t size) {
        // The reader cannot be stopped from here, so after a failure the remaining pieces are read
        // and ignored.
        if (status != 0 || !written) {
            return;
        }
        const uint32_t length = static_cast<uint32_t>(size);
        // Decryption overwrites the ciphertext in place, so its last block is saved first.
        if (decrypt && size >= 16) {
            memcpy(next_iv, bytes + size - 16, 16);
        }
        status = decrypt ? encrypter->decrypt_with_iv(bytes, length, iv.data(), 16)
                         : encrypter->encrypt_with_iv(bytes, length, iv.data(), 16);
        // In CBC the next IV is the last ciphertext block: the output when encrypting, the saved
        // input when decrypting. For 65552 bytes the second piece of 16 is chained to bytes 65520
        // to 65535 of the first. Without this step each piece would start again from the IV of the
        // command line.
        if (status == 0 && size >= 16) {
            memcpy(iv.data(), decrypt ? next_iv : bytes + size - 16, 16);
        }
        // A piece that failed is not written, and written stays true, so the cipher's error is the
        // one reported.
        written = status != 0 || fwrite(bytes, 1, size, stdout) == size;
    });
    int result = 0;
    if (!read) {
        result = cannot_read(path);
    } else if (status != 0) {
        result = failed(*encrypter->get_last_error());
    } else if (!written || fflush(stdout) != 0) {
        fputs("zqcitool: cannot write the output\n", stderr);
        result = 1;
    }
    delete encrypter;
    return result;
}

int aes_block_command(bool decrypt, const char* bits_text, const char* key_hex, const char* block_hex) {
    uint32_t bits = 0;
    std::vector<uint8_t> key, block;
    // The key length must agree with BITS: 128 needs 16 bytes, that is 32 hex digits. The block is
    // always 16 bytes.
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
    // The context holds the round keys derived from the key, so it is wiped like the key itself.
    explicit_bzero(&ctx, sizeof ctx);
    print_hex(block.data(), block.size());
    return 0;
}

int sha1_file_command(int argc, char** argv) {
    uint32_t value = 0;
    // Only the form "PATH --value N" sets this. Any count other than 3 without it is a usage
    // error, and so is a bad number.
    bool with_value = argc == 5 && strcmp(argv[3], "--value") == 0 && parse_word(argv[4], &value);
    if (argc != 3 && !with_value) {
        return usage();
    }
    uint32_t digest[5];
    int status = with_value ? ut_sha1_file_with_value(argv[2], value, digest) : ut_sha1_file(argv[2], digest);
    if (status != 0) {
        return cannot_read(argv[2]);
    }
    // Prints each word by value, high digits first, so the text does not depend on the machine's
    // byte order.
    for (uint32_t word : digest) {
        printf("%08x", word);
    }
    printf("\n");
    return 0;
}

// The monotonic clock is not moved by changes of the system time, so differences are usable as
// durations.
double seconds_now() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

int bench_command(DBZQCIEnvironment* env, const char* what, const char* mib_text) {
    uint32_t mib = 0;
    const bool decrypt = strcmp(what, "aes-dec") == 0;
    const bool aes = decrypt || strcmp(what, "aes") == 0;
    // The limit keeps the byte count within 32 bits: 4095 MiB is 4293918720 bytes, while 4096 MiB
    // would be 2^32 and become 0 in length.
    if ((!aes && strcmp(what, "sha1") != 0) || !parse_word(mib_text, &mib) || mib == 0 || mib > 4095) {
        return usage();
    }
    std::vector<uint8_t> data(size_t{mib} << 20);
    // Writing the pattern also touches every page before the clock starts, so page faults of first
    // use are not measured.
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i * 131);
    }
    const uint32_t length = static_cast<uint32_t>(data.size());
    DBZQCIError error(env);
    double start = 0, end = 0;
    if (aes) {
        const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        ZQCIOption raw{"format", "raw", 0, nullptr};
        DBZQCIBlockEncrypter* e = env->create_block_encrypter("AES", key, 16, &raw, &error);
        if (e == nullptr) {
            return failed(error);
        }
        // Only the cipher call is timed; creating and deleting the object stay outside.
        start = seconds_now();
        int32_t status = decrypt ? e->decrypt(data.data(), length, 0) : e->encrypt(data.data(), length, 0);
        end = seconds_now();
        int result = status != 0 ? failed(*e->get_last_error()) : 0;
        delete e;
        if (result != 0) {
            return result;
        }
    } else {
        DBZQCIBlockHasher* h = env->create_block_hasher("SHA1", &error);
        if (h == nullptr) {
            return failed(error);
        }
        uint8_t digest[20];
        start = seconds_now();
        h->begin_hash();
        h->add_data(data.data(), length);
        h->end_hash(digest, sizeof digest);
        end = seconds_now();
        delete h;
    }
    // The lower bound avoids a division by zero when the clock does not advance between the
    // readings.
    const double elapsed = end - start > 1e-9 ? end - start : 1e-9;
    // The size is in MiB but the rate in units of 10^6 bytes: 64 MiB in 0.1 s prints 671.1 MB/s.
    printf("%s %u MiB: %.1f MB/s\n", decrypt ? "aes-128-cbc-dec" : aes ? "aes-128-cbc" : "sha1", mib,
           static_cast<double>(length) / 1e6 / elapsed);
    return 0;
}

// Which slot, provider version and library serve an object.
int print_origin(DBZQCIObject* object) {
    // Takes over the object and deletes it, but only after slot and version have been printed.
    const DBZQCIInterface* slot = object->provider();
    const ZQCIVersion v = object->get_provider_version();
    printf("slot %d version %u.%u.%u.%u %s\n", slot->index, v.major, v.minor, v.revision, v.build,
           slot->library_path != nullptr ? slot->library_path : "built-in");
    delete object;
    return 0;
}

int which_command(DBZQCIEnvironment* env, const char* kind, const char* name) {
    DBZQCIError error(env);
    DBZQCIObject* object = nullptr;
    if (strcmp(kind, "hasher") == 0) {
        object = env->create_block_hasher(name, &error);
    } else if (strcmp(kind, "encrypter") == 0) {
        // The key is there only because creating the object takes one; no data goes through it.
        const uint8_t zero_key[16] = {};
        object = env->create_block_encrypter(name, zero_key, sizeof zero_key, nullptr, &error);
    } else if (strcmp(kind, "stream") == 0) {
        static ZQCIStreamCallbacks callbacks = {host_print};
        object = env->create_stream(&callbacks, nullptr, name, &error);
    } else {
        return usage();
    }
    // An object goes to print_origin, which frees it; with NULL the error filled in by the create
    // call is printed.
    return object != nullptr ? print_origin(object) : failed(error);
}

// The level object is passed by address to the selection and its number is printed only after that
// succeeded. options is NULL when the argument was left out.
int select_command(DBZQCIEnvironment* env, const char* type, const char* options) {
    c_encrypt_level level(type, options);
    DBZQCIError error(env);
    if (!env->SelectProviderForEncryption(&level, &error)) {
        return failed(error);
    }
    printf("level %d\n", level.level);
    return 0;
}

// argv[1] is the command.
int run(DBZQCIEnvironment* env, int argc, char** argv) {
    // A known command with a wrong number of arguments matches no branch and falls through to the
    // usage text at the end.
    const char* command = argv[1];
    if (strcmp(command, "hash") == 0 && (argc == 3 || argc == 4)) {
        return hash_command(env, argv[2], argc == 4 ? argv[3] : nullptr);
    }
    if (strcmp(command, "passhash") == 0 && argc <= 3) {
        return passhash_command(env, argc == 3 ? argv[2] : nullptr);
    }
    // No count is checked here, as parse_cipher_request does it.
    if (strcmp(command, "encrypt") == 0 || strcmp(command, "decrypt") == 0) {
        cipher_request request;
        return parse_cipher_request(argc, argv, &request) ? cipher_command(env, &request) : usage();
    }
    if (strcmp(command, "cbc") == 0 && (argc == 6 || argc == 7)) {
        return cbc_command(env, argc, argv);
    }
    if ((strcmp(command, "aes-block") == 0 || strcmp(command, "aes-block-dec") == 0) && argc == 5) {
        // "aes-block" ends at index 9, where "aes-block-dec" has its second dash; that selects
        // decryption.
        return aes_block_command(command[9] == '-', argv[2], argv[3], argv[4]);
    }
    if (strcmp(command, "sha1-file") == 0 && argc >= 3) {
        return sha1_file_command(argc, argv);
    }
    if (strcmp(command, "bench") == 0 && argc == 4) {
        return bench_command(env, argv[2], argv[3]);
    }
    if (strcmp(command, "which") == 0 && argc == 4) {
        return which_command(env, argv[2], argv[3]);
    }
    if (strcmp(command, "select") == 0 && (argc == 3 || argc == 4)) {
        return select_command(env, argv[2], argc == 4 ? argv[3] : nullptr);
    }
    return usage();
}

// Options before the command.
struct global_options {
    int fips = 0;
    bool no_fips = false;
    // A NULL value means that --dll-name was not given, and main then passes no option at all.
    ZQCIOption dll_name{"dll_name", nullptr, 0, nullptr};
    int used = 0;  // arguments taken
};

// Stops at the first argument that does not begin with "--", the command, so the command's own
// options are not touched. An unknown option, --dll-name without a value and a missing command all
// give false.
bool parse_global_options(int argc, char** argv, global_options* g) {
    int i = 1;
    for (; i < argc && strncmp(argv[i], "--", 2) == 0; ++i) {
        if (strcmp(argv[i], "--fips") == 0) {
            g->fips = 1;
        } else if (strcmp(argv[i], "--no-fips-allowed") == 0) {
            g->no_fips = true;
        } else if (strcmp(argv[i], "--dll-name") == 0 && i + 1 < argc) {
            g->dll_name.value = argv[++i];
        } else {
            return false;
        }
    }
    g->used = i;
    return i < argc;
}

}  // namespace

int main(int argc, char** argv) {
    global_options options;
    if (!parse_global_options(argc, argv, &options)) {
        return usage();
    }
    int result;
    {
        DBZQCIEnvironment env(&host_callbacks, nullptr);
        // Has to come before init(), which receives the FIPS choice.
        if (options.no_fips) {
            env.disallow_fips();
        }
        DBZQCIError error;
        if (env.init(options.fips, "zqcitool", options.dll_name.value != nullptr ? &options.dll_name : nullptr,
                     &error) != 0) {
            return failed(error);
        }
        // The last option (or the program name) stands in front of the command.
        result = run(&env, argc - options.used + 1, argv + options.used - 1);
        // run() has deleted its objects by now. The closing brace then destroys the environment,
        // so the blocks it frees are off the count before the test below.
        env.fini();
    }
    // Blocks still counted turn even a successful command into exit status 1.
    if (live_blocks != 0) {
        fprintf(stderr, "zqcitool: %ld host blocks not freed\n", live_blocks);
        return 1;
    }
    return result;
}
