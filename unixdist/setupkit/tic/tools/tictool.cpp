// tictool: inspects tics and drives the cipher and MAC code.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include <archive.h>
#include <archive_entry.h>

#include "unixdist/setupkit/tic/tic.h"
#include "unixdist/setupkit/tic/tic_key.h"
#include "utils/ut_syscall.h"

namespace {

// Returns 2, so a command can end with return usage(), and a wrong command line differs from the 1
// that stands for a failed operation.
int usage()
{
    fputs("usage: tictool toc TIC\n"
          "       tictool validate TIC KEY\n"
          "       tictool mac FILE OFFSET KEY\n"
          "       tictool select -o OPTS [-a] TIC...\n"
          "       tictool space -o OPTS TIC...\n"
          "       tictool cbc enc|dec KEY\n"
          "       tictool bench MIB KEY\n"
          "       tictool cat TIC PATH KEY\n"
          "KEY: 1 to 128 bytes of hex, - for none, or builtin\n",
          stderr);
    return 2;
}

// The key bytes, zeroed when the program ends.
struct Key {
    std::vector<uint8_t> bytes;
    bool present = false;
    ~Key() { explicit_bzero(bytes.data(), bytes.size()); }
    // A key given as - is passed on as null with length 0, whatever bytes holds. A caller that
    // needs to know tests present.
    const uint8_t* data() const { return present ? bytes.data() : nullptr; }
    size_t size() const { return present ? bytes.size() : 0; }
};

// Gives 0 to 15, or -1 for any other character; 'b' and 'B' both give 11. parse_key tests the sign
// before it combines two digits.
int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool parse_key(const char* text, Key& key)
{
    // The key stays absent here, yet the text is valid, so the result is still true.
    if (strcmp(text, "-") == 0)
        return true;
    if (strcmp(text, "builtin") == 0) {
        uint8_t buffer[TIC_KEY_BUFFER];
        size_t length = tic_build_key(buffer);
        key.bytes.assign(buffer, buffer + length);
        // The local copy is wiped as well. A plain memset of an array that is not read again may
        // be dropped by the optimizer.
        explicit_bzero(buffer, sizeof buffer);
        key.present = true;
        return true;
    }
    size_t length = strlen(text);
    // Two digits make one byte, so 256 characters is the limit of 128 bytes that usage() names. An
    // odd count would leave half a byte.
    if (length == 0 || length % 2 != 0 || length > 256)
        return false;
    for (size_t i = 0; i < length; i += 2) {
        int high = hex_digit(text[i]);
        int low = hex_digit(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        // "3f" gives 3 << 4 | 15 = 63. If a later pair is bad, the earlier bytes stay here, but
        // present is still false, so data() and size() report no key.
        key.bytes.push_back((uint8_t)(high << 4 | low));
    }
    key.present = true;
    return true;
}

void print_hex(const uint8_t* bytes, size_t length)
{
    for (size_t i = 0; i < length; i++)
        printf("%02x", bytes[i]);
}

int command_toc(const char* path)
{
    // The constructor returns no result, so a failed open shows as a negative descriptor. No key
    // is passed, since nothing is checked or deciphered here.
    Tic tic(path, false, nullptr, 0);
    if (tic.descriptor() < 0)
        return 1;
    const TicHeader& h = tic.header();
    printf("mac ");
    print_hex(h.mac, sizeof h.mac);
    // The casts make each argument match %llu, whatever integer type the header field has.
    printf("\nentries %llu %llu\noptions %llu %llu\nstrings %llu %llu\nversion %llu %llu\n"
           "build %u %u.%u.%u reserved %u\n",
           (unsigned long long)h.entries_offset, (unsigned long long)h.entries_count,
           (unsigned long long)h.options_offset, (unsigned long long)h.options_count,
           (unsigned long long)h.strings_offset, (unsigned long long)h.strings_count,
           (unsigned long long)h.version_offset, (unsigned long long)h.version_length,
           h.build_number, h.version_major, h.version_minor, h.version_patch, h.reserved);
    for (const auto& [entry_path, e] : tic.toc().entries) {
        printf("entry %s offset %llu size %llu stored %llu any1 %#llx any2 %#llx select %#llx "
               "anchor %#llx all %#llx index %llu mac ",
               entry_path.c_str(), (unsigned long long)e.offset, (unsigned long long)e.size,
               (unsigned long long)e.stored_length, (unsigned long long)e.any_bits_1,
               (unsigned long long)e.any_bits_2, (unsigned long long)e.select_mask,
               (unsigned long long)e.anchor_mask, (unsigned long long)e.all_bits,
               (unsigned long long)e.path_index);
        print_hex(e.mac, sizeof e.mac);
        putchar('\n');
    }
    const TicOptions& options = tic.toc().options;
    for (const auto& [name, option] : options.options) {
        // Anchors are looked up by option name. find() is used because operator[] cannot work on a
        // const map; an option without an anchor prints nothing after the word.
        auto anchor = options.anchors.find(name);
        printf("option %s bit %llu anchor %s\n", name.c_str(), (unsigned long long)option.bit,
               anchor == options.anchors.end() ? "" : anchor->second.c_str());
    }
    return 0;
}

int command_validate(const char* path, const Key& key)
{
    Tic tic(nullptr, false, key.data(), key.size());
    // The path goes to open() and not to the constructor, so its result is at hand. A failed open
    // prints -1 and validate() is skipped; otherwise its own value is printed.
    int result = tic.open(path) != 0 ? -1 : tic.validate();
    printf("%d\n", result);
    return result == 0 ? 0 : 1;
}

int command_mac(const char* path, const char* offset_text, const Key& key)
{
    char* end;
    // strtoull sets errno on overflow but does not clear it, so an older error would otherwise
    // look like a bad offset.
    errno = 0;
    // Base 0 takes decimal, hex and octal: 112, 0x70 and 0160 are the same offset.
    unsigned long long offset = strtoull(offset_text, &end, 0);
    // Empty text needs its own test: strtoull then leaves end at the terminator and returns 0,
    // which would pass for a valid offset.
    if (*offset_text == '\0' || *end != '\0' || errno != 0)
        return usage();
    Tic tic(nullptr, false, key.data(), key.size());
    tic.set_path(path);
    uint8_t mac[TIC_MAC_LENGTH];
    if (tic.compute_mac(offset, mac, sizeof mac) != 0)
        return 1;
    print_hex(mac, sizeof mac);
    putchar('\n');
    return 0;
}

// select and space: -o OPTS [-a] then the tics.
int command_selection(bool select, int argc, char** argv)
{
    std::string options;
    bool all = false;
    // Kept apart from the string, so that -o with an empty argument counts as given.
    bool have_options = false;
    int at = 0;
    while (at < argc) {
        // A repeated -o replaces the one before. An -o with nothing after it falls through to the
        // break and is taken as a tic name, as is -a under space.
        if (strcmp(argv[at], "-o") == 0 && at + 1 < argc) {
            options = argv[at + 1];
            have_options = true;
            at += 2;
        } else if (select && strcmp(argv[at], "-a") == 0) {
            all = true;
            at++;
        } else {
            break;
        }
    }
    if (!have_options || at == argc)
        return usage();
    // For "-o x -a one.tic two.tic" the loop stops with at = 3, and the two paths left become the
    // vector.
    MultiTic tics(std::vector<std::string>(argv + at, argv + argc), false, nullptr, 0);
    if (!select) {
        printf("%llu\n", (unsigned long long)tics.space(options));
        return 0;
    }
    TicToc out;
    tics.select(out, options, all);
    for (const auto& entry : out.entries)
        puts(entry.first.c_str());
    return 0;
}

bool read_all(int fd, std::vector<uint8_t>& data)
{
    uint8_t piece[65536];
    for (;;) {
        ssize_t got = ut_read(fd, piece, sizeof piece);
        if (got < 0)
            return false;
        // Zero bytes is the end of the input and the one way to succeed; on an error the caller
        // drops what was gathered.
        if (got == 0)
            return true;
        data.insert(data.end(), piece, piece + got);
    }
}

int command_cbc(const char* direction, const Key& key)
{
    int mode;
    if (strcmp(direction, "enc") == 0)
        mode = TIC_CBC_ENCIPHER;
    else if (strcmp(direction, "dec") == 0)
        mode = TIC_CBC_DECIPHER;
    else
        return usage();
    CastCbc cipher;
    // With no key both directions pass the data through, but a wrong direction word has already
    // been refused above.
    cipher.init(key.present ? mode : TIC_CBC_PASS, key.data(), key.size());
    struct stat status;
    // Only a regular file tells its length beforehand. A pipe is read whole further down, so
    // nothing is written unless process() accepts all of it.
    bool regular = fstat(0, &status) == 0 && S_ISREG(status.st_mode);
    std::vector<uint8_t> data;
    if (regular) {
        // Checked up front, so that the data can be streamed.
        if (status.st_size % 8 != 0)
            return 1;
        // 1 MiB is 131072 whole blocks, so a full buffer does not split one. The same cipher
        // object serves every piece, as CBC chains each block to the one before.
        data.resize(1 << 20);
        for (;;) {
            ssize_t got = ut_read(0, data.data(), data.size());
            if (got < 0 || !cipher.process(data.data(), (size_t)got))
                return 1;
            if (got == 0)
                break;
            // A short write counts as a failure, as going on would leave a gap in the output.
            if (ut_write(1, data.data(), (size_t)got) != got)
                return 1;
        }
        return 0;
    }
    if (!read_all(0, data) || !cipher.process(data.data(), data.size()))
        return 1;
    return ut_write(1, data.data(), data.size()) == (ssize_t)data.size() ? 0 : 1;
}

double seconds_since(uint64_t start_ms)
{
    uint64_t elapsed = ut_monotonic_ms() - start_ms;
    // A run shorter than the clock's step counts as 1 ms, so the caller does not divide by zero.
    return elapsed == 0 ? 0.001 : (double)elapsed / 1000.0;
}

int command_bench(const char* mib_text, const Key& key)
{
    int mib = atoi(mib_text);
    // atoi gives 0 for text that is not a number, so this refuses that too.
    if (mib <= 0 || mib > 4096)
        return usage();
    // Widened before the shift: 4096 << 20 is 2^32, which does not fit an int.
    std::vector<uint8_t> data((size_t)mib << 20);
    // i * 131 alone repeats every 256 bytes. The shifted term changes that: byte 0 is 0, byte 512
    // is 1.
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (uint8_t)(i * 131 + (i >> 9));
    CastCbc cipher;
    cipher.init(key.present ? TIC_CBC_DECIPHER : TIC_CBC_PASS, key.data(), key.size());
    uint64_t start = ut_monotonic_ms();
    cipher.process(data.data(), data.size());
    double cbc = seconds_since(start);
    a_sha256_context hash;
    uint8_t mac[TIC_MAC_LENGTH];
    start = ut_monotonic_ms();
    tic_hmac_begin(&hash, key.data(), key.size());
    // The size is a multiple of 1 MiB, so the last piece is full and the fixed length does not run
    // past the end.
    for (size_t at = 0; at < data.size(); at += 1 << 20)
        ut_sha256_update(&hash, data.data() + at, 1u << 20);
    tic_hmac_end(&hash, key.data(), key.size(), mac);
    double hmac = seconds_since(start);
    // 1.048576 turns MiB into MB: 100 MiB in 0.5 s prints 209.7.
    printf("cbc-decipher %.1f MB/s\nhmac %.1f MB/s\n", (double)mib * 1.048576 / cbc,
           (double)mib * 1.048576 / hmac);
    return 0;
}

// One entry's data (a link: its target) on standard output, after its MAC
// is checked.
int command_cat(const char* tic_path, const char* entry_path, const Key& key)
{
    Tic tic(tic_path, false, key.data(), key.size());
    const TicTocEntry* entry = tic.find_entry(entry_path);
    int fd = entry ? tic.open_entry(entry_path) : -1;
    // The order of the tests matters: fd is not negative only if entry was found, so *entry is not
    // reached with a null pointer.
    if (fd < 0 || !tic_stream_authentic(fd, *entry, key.data(), key.size()))
        return 1;
    TicStream stream;
    stream.fd = fd;
    // The streams lie one after another in the tic, so the reader is held to this entry's stored
    // bytes; size is the unpacked length.
    stream.count = entry->stored_length;
    stream.cipher.mode = TIC_CBC_DECIPHER;
    tic.init_cipher(stream);
    struct archive* a = archive_read_new();
    archive_read_support_filter_bzip2(a);
    archive_read_support_format_tar(a);
    int status = 1;
    struct archive_entry* e;
    // Each stream is a bzip2 tar of its own, and its first header describes the entry. If either
    // call fails, status keeps its 1.
    if (archive_read_open(a, &stream, tic_open_cb, tic_read_cb, tic_close_cb) == ARCHIVE_OK &&
        archive_read_next_header(a, &e) == ARCHIVE_OK) {
        status = 0;
        // A link has no data in a tar; its target is in the header.
        if (archive_entry_filetype(e) == AE_IFLNK) {
            const char* target = archive_entry_symlink(e);
            fputs(target ? target : "", stdout);
        } else {
            uint8_t piece[65536];
            la_ssize_t got;
            while ((got = archive_read_data(a, piece, sizeof piece)) > 0)
                fwrite(piece, 1, (size_t)got, stdout);
            // A negative count is a read error. What was written before it stays on standard
            // output, so the exit code has to tell.
            if (got < 0)
                status = 1;
        }
    }
    archive_read_free(a);
    // stdout is buffered, so a full disk may show only at this flush.
    return fflush(stdout) == 0 ? status : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    std::string command = argv[1];
    Key key;
    auto key_at = [&](int index) {
        // The key has to be the last argument: for index 4, argc must be 5. A lambda cannot return
        // from main, so a bad key ends the program here.
        if (argc != index + 1 || !parse_key(argv[index], key)) {
            usage();
            exit(2);
        }
    };
    if (command == "toc" && argc == 3)
        return command_toc(argv[2]);
    if (command == "validate") {
        key_at(3);
        return command_validate(argv[2], key);
    }
    if (command == "mac") {
        key_at(4);
        return command_mac(argv[2], argv[3], key);
    }
    // Drops the program and command names. With nothing after them the count is 0 and
    // command_selection shows the usage.
    if (command == "select" || command == "space")
        return command_selection(command == "select", argc - 2, argv + 2);
    if (command == "cbc") {
        key_at(3);
        return command_cbc(argv[2], key);
    }
    if (command == "bench") {
        key_at(3);
        return command_bench(argv[2], key);
    }
    if (command == "cat") {
        key_at(4);
        return command_cat(argv[2], argv[3], key);
    }
    return usage();
}
