// ticpack: writes a tic from a list file and the paths of its files.
#include <getopt.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "unixdist/setupkit/tic/file_set.h"
#include "unixdist/setupkit/tic/tic.h"
#include "unixdist/setupkit/tic/tic_key.h"
#include "utils/ut_syscall.h"

namespace {

// Returns 2, so main can end with this call and a bad command line differs from the 1 returned
// when the work itself fails.
int usage()
{
    fputs("usage: ticpack -o <tic> -t <list> [-C <dir>] [-m <module>] [-c <class>] [-a] [-v] "
          "[-K <hex> | -n] <path> [<path> ...]\n",
          stderr);
    return 2;
}

// Turns each pair of hex digits into one byte, the first digit being the high half: "0aff" gives
// 0x0a, 0xff and a length of 2. The limit of 128 digits means at most 64 bytes are written to key.
bool parse_hex_key(const char* text, uint8_t* key, size_t* length)
{
    size_t digits = strlen(text);
    if (digits == 0 || digits % 2 != 0 || digits > 128)
        return false;
    // The whole text is checked before the first byte is stored, so a rejected text leaves key and
    // length unchanged.
    for (size_t i = 0; i < digits; i++)
        if (!isxdigit((unsigned char)text[i]))
            return false;
    for (size_t i = 0; i < digits / 2; i++) {
        char pair[3] = {text[2 * i], text[2 * i + 1], '\0'};
        key[i] = (uint8_t)strtoul(pair, nullptr, 16);
    }
    *length = digits / 2;
    return true;
}

std::string absolute(const std::string& start, const std::string& path)
{
    return path[0] == '/' ? path : start + "/" + path;
}

// Both names one file: the same text, or the same existing file.
bool same_file(const std::string& a, const std::string& b)
{
    struct stat sa, sb;
    if (a == b)
        return true;
    // Device and inode together identify a file, so links and different spellings of one path are
    // found. A path that does not exist fails stat and counts as a different file.
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Wipes the key on every return from main after its declaration. explicit_bzero is used because a
// plain memset of a dying object may be optimised away.
struct KeyBuffer {
    uint8_t bytes[TIC_KEY_BUFFER] = {};
    ~KeyBuffer() { explicit_bzero(bytes, sizeof bytes); }
};

}  // namespace

int main(int argc, char** argv)
{
    const char* output = nullptr;
    const char* list = nullptr;
    const char* directory = nullptr;
    const char* module = "veltrix";
    const char* version_class = nullptr;
    const char* hex_key = nullptr;
    bool include_all = false, verbose = false, no_key = false;
    std::string seen;
    opterr = 0;
    int option;
    // The leading + stops parsing at the first path, so options must come before the paths. An
    // option given twice is refused through seen.
    while ((option = getopt(argc, argv, "+o:t:C:m:c:avK:n")) != -1) {
        if (option == '?' || option == ':' || seen.find((char)option) != std::string::npos)
            return usage();
        seen += (char)option;
        switch (option) {
        case 'o': output = optarg; break;
        case 't': list = optarg; break;
        case 'C': directory = optarg; break;
        case 'm': module = optarg; break;
        case 'c': version_class = optarg; break;
        case 'a': include_all = true; break;
        case 'v': verbose = true; break;
        case 'K': hex_key = optarg; break;
        case 'n': no_key = true; break;
        }
    }
    KeyBuffer key;
    size_t key_length = 0;
    if (!output || !list || optind >= argc || !*output || !*list ||
        (version_class && strlen(version_class) != 2) || (hex_key && no_key) ||
        (hex_key && !parse_hex_key(hex_key, key.bytes, &key_length)))
        return usage();
    char start[4096];
    if (!getcwd(start, sizeof start))
        return 1;
    // Both names are made absolute before the change to the -C directory, so they stay relative to
    // the starting directory, while the paths to pack are taken relative to -C.
    std::string tic_path = absolute(start, output);
    std::string list_path = absolute(start, list);
    // Keeps the output from replacing the list it is built from.
    if (same_file(tic_path, list_path))
        return usage();

    Tic tic(nullptr, verbose, nullptr, 0);
    if (!TicToc::load_list(tic.toc(), list_path.c_str()))
        return 1;
    if (directory && ut_chdir(directory) != 0) {
        fprintf(stderr, "ticpack: cannot change to %s\n", directory);
        return 1;
    }
    FileSet files;
    for (int i = optind; i < argc; i++)
        if (files.add_path(argv[i]) == -1) {
            fprintf(stderr, "ticpack: cannot read %s\n", argv[i]);
            return 1;
        }
    tic.set_path(tic_path.c_str());
    tic.set_module(module);
    if (version_class)
        tic.set_version_class(version_class);
    // With neither -K nor -n, tic_build_key fills the buffer and gives the key's length.
    if (!hex_key && !no_key)
        key_length = tic_build_key(key.bytes);
    tic.set_key(no_key ? nullptr : key.bytes, no_key ? 0 : key_length);
    if (tic.create(files, include_all)) {
        fprintf(stderr, "ticpack: failed, code 0x%llx\n", (unsigned long long)setupkit_failure_code);
        return 1;
    }
    return 0;
}
