// signtool: plays a host program of libsigncraft_r.
//   signtool LIB genkey STEP PUB PRIV
//   signtool LIB sign PRIV FILE SIG
//   signtool LIB verify PUB FILE SIG
//   signtool LIB encrypt PUB IN OUT
//   signtool LIB decrypt PRIV IN OUT
// Exit 0 on success, 1 when the outcome is a failure (nothing is written),
// 2 on a usage, load or file error.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/signcraft/signcraft.h"
#include "utils/ut_sha256.h"
#include "utils/ut_syscall.h"

namespace {

const int32_t kKeyBuffer = 4096;
// Room for the signature of a key of up to 4096 bits.
const int32_t kSignatureBuffer = 512;
// 300 bytes are 2400 bits, the largest key that Encrypt takes.
const int32_t kCipherBuffer = 300;
const size_t kMaxInput = 16 * 1024 * 1024;

// The pointer types are taken from the header's declarations, so a changed signature there shows
// up at the calls below when compiling.
struct library_calls {
    decltype(&GenerateKeyPair) generate;
    decltype(&Sign) sign;
    decltype(&Verify) verify;
    decltype(&Encrypt) encrypt;
    decltype(&Decrypt) decrypt;
};
// Filled by load() before main hands over to a command; the command functions call through it
// without a null check.
library_calls calls;

int usage()
{
    fprintf(stderr,
            "usage: signtool LIB genkey STEP PUB PRIV\n"
            "       signtool LIB sign PRIV FILE SIG\n"
            "       signtool LIB verify PUB FILE SIG\n"
            "       signtool LIB encrypt PUB IN OUT\n"
            "       signtool LIB decrypt PRIV IN OUT\n");
    return 2;
}

// Always returns false so that callers can return it directly. It reads errno, so call it before
// anything else can change that.
bool file_error(const char* action, const std::string& path)
{
    fprintf(stderr, "signtool: cannot %s %s: %s\n", action, path.c_str(), strerror(errno));
    return false;
}

// Reads a whole file of at most kMaxInput bytes.
bool read_file(const std::string& path, std::vector<unsigned char>* bytes)
{
    int fd = ut_open(path.c_str(), O_RDONLY, 0);
    if (fd < 0)
        return file_error("open", path);
    bytes->clear();
    unsigned char block[65536];
    ssize_t n = 0;
    // The size is tested before each append, so an oversized file is given up at most one block
    // past the limit instead of being read to its end. A file of exactly 16 MiB still passes.
    while ((n = ut_read(fd, block, sizeof block)) > 0 && bytes->size() <= kMaxInput)
        bytes->insert(bytes->end(), block, block + n);
    ut_close(fd);
    if (n < 0)
        return file_error("read", path);
    if (bytes->size() > kMaxInput) {
        fprintf(stderr, "signtool: %s is larger than %zu bytes\n", path.c_str(), kMaxInput);
        return false;
    }
    return true;
}

// Writes through a temporary file renamed into place.
bool write_file(const std::string& path, const void* data, size_t length)
{
    // The temporary file sits beside the target so that the rename stays within one file system,
    // and the process id keeps two running signtools from sharing a name.
    const std::string temporary = path + ".tmp" + std::to_string(getpid());
    // Mode 0600 because the same function writes private keys and decrypted data; the rename
    // carries the mode over to the final file.
    int fd = ut_open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return file_error("create", temporary);
    const bool written = ut_write(fd, data, length) == static_cast<ssize_t>(length);
    // The result of closing counts as well, since some file systems report a failed write only
    // then.
    const bool closed = ut_close(fd) == 0;
    if (!written || !closed || ut_rename(temporary.c_str(), path.c_str()) != 0) {
        // Reported before the unlink, which could overwrite errno.
        file_error("write", path);
        ut_unlink(temporary.c_str());
        return false;
    }
    return true;
}

// The limit equals the buffers genkey fills, so a key text it wrote can be read back; exactly 4096
// bytes is accepted.
bool read_key(const std::string& path, std::vector<unsigned char>* key)
{
    if (!read_file(path, key))
        return false;
    if (key->size() > static_cast<size_t>(kKeyBuffer)) {
        fprintf(stderr, "signtool: %s is longer than %d bytes\n", path.c_str(), kKeyBuffer);
        return false;
    }
    return true;
}

// Hashes the file in one update. The cast to 32 bits loses nothing because read_file refuses more
// than 16 MiB.
bool digest_of(const std::string& path, uint8_t digest[32])
{
    std::vector<unsigned char> bytes;
    if (!read_file(path, &bytes))
        return false;
    a_sha256_context context;
    ut_sha256_init(&context);
    ut_sha256_update(&context, bytes.data(), static_cast<uint32_t>(bytes.size()));
    ut_sha256_final(&context, digest);
    return true;
}

// The text has no terminating NUL, so it must be passed together with key_length.
const char* key_text(const std::vector<unsigned char>& key)
{
    return reinterpret_cast<const char*>(key.data());
}

int32_t key_length(const std::vector<unsigned char>& key)
{
    return static_cast<int32_t>(key.size());
}

int genkey(const std::string& step_text, const std::string& pub_path, const std::string& priv_path)
{
    char* end = nullptr;
    errno = 0;
    long step = strtol(step_text.c_str(), &end, 10);
    // Each test catches a different input: empty text leaves end on the NUL and needs its own
    // check, "48x" stops at the x, and a number beyond long sets errno. The range test then guards
    // the cast to int32_t.
    if (step_text.empty() || *end != '\0' || errno != 0 || step < INT32_MIN || step > INT32_MAX)
        return usage();
    std::vector<char> pub(kKeyBuffer);
    std::vector<char> priv(kKeyBuffer);
    int32_t pub_len = 0;
    int32_t priv_len = 0;
    calls.generate(pub.data(), kKeyBuffer, &pub_len, priv.data(), kKeyBuffer, &priv_len, static_cast<int32_t>(step));
    printf("genkey public=%d private=%d\n", pub_len, priv_len);
    // The library can return a public key without a private one when the latter does not fit, so
    // both lengths are needed before a file is written.
    if (pub_len <= 0 || priv_len <= 0)
        return 1;
    return write_file(pub_path, pub.data(), static_cast<size_t>(pub_len)) &&
                   write_file(priv_path, priv.data(), static_cast<size_t>(priv_len))
               ? 0
               : 2;
}

int sign(const std::string& priv_path, const std::string& file, const std::string& sig_path)
{
    std::vector<unsigned char> key;
    uint8_t digest[32];
    if (!read_key(priv_path, &key) || !digest_of(file, digest))
        return 2;
    unsigned char signature[kSignatureBuffer];
    int32_t length = 0;
    calls.sign(digest, sizeof digest, key_text(key), key_length(key), signature, kSignatureBuffer, &length);
    printf("sign length=%d\n", length);
    // The length decides, not the return value, because Sign also returns 1 when it made no
    // signature.
    if (length <= 0)
        return 1;
    return write_file(sig_path, signature, static_cast<size_t>(length)) ? 0 : 2;
}

int verify(const std::string& pub_path, const std::string& file, const std::string& sig_path)
{
    std::vector<unsigned char> key;
    std::vector<unsigned char> signature;
    uint8_t digest[32];
    if (!read_key(pub_path, &key) || !digest_of(file, digest) || !read_file(sig_path, &signature))
        return 2;
    int32_t result = 0;
    calls.verify(digest, sizeof digest, key_text(key), key_length(key), signature.data(),
                 static_cast<int32_t>(signature.size()), &result);
    printf("verify result=%d\n", result);
    // Exit 1 means the library did not accept the signature; files that could not be read have
    // already ended in 2.
    return result == 1 ? 0 : 1;
}

// Encrypt (decrypt false) or decrypt a file.
int cipher(bool decrypt, const std::string& key_path, const std::string& in, const std::string& out)
{
    std::vector<unsigned char> key;
    std::vector<unsigned char> data;
    if (!read_key(key_path, &key) || !read_file(in, &data))
        return 2;
    if (data.size() > static_cast<size_t>(INT32_MAX))
        return 2;
    unsigned char result[kCipherBuffer];
    int32_t length = 0;
    (decrypt ? calls.decrypt : calls.encrypt)(key_text(key), key_length(key), data.data(),
                                              static_cast<int32_t>(data.size()), result, &length, kCipherBuffer);
    printf("%s length=%d\n", decrypt ? "decrypt" : "encrypt", length);
    // Decryption may yield an empty text, so length 0 is a success there and only -1 a failure. An
    // encrypted result is never empty, so 0 fails.
    if (decrypt ? length < 0 : length <= 0)
        return 1;
    return write_file(out, result, static_cast<size_t>(length)) ? 0 : 2;
}

// Call is deduced from the field passed in, so the cast follows the field's type.
template <class Call>
bool bind(void* library, Call* call, const char* name)
{
    *call = reinterpret_cast<Call>(dlsym(library, name));
    if (*call == nullptr)
        fprintf(stderr, "signtool: no %s in the library\n", name);
    return *call != nullptr;
}

// RTLD_NOW makes unresolved symbols fail here instead of in the middle of a command. The handle is
// not closed, since calls points into the library until the process ends.
bool load(const char* path)
{
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        fprintf(stderr, "signtool: %s\n", dlerror());
        return false;
    }
    return bind(library, &calls.generate, "GenerateKeyPair") && bind(library, &calls.sign, "Sign") &&
           bind(library, &calls.verify, "Verify") && bind(library, &calls.encrypt, "Encrypt") &&
           bind(library, &calls.decrypt, "Decrypt");
}

}  // namespace

int main(int argc, char** argv)
{
    // Program, LIB, command and three operands: every command takes the same number.
    if (argc != 6)
        return usage();
    const std::string command = argv[2];
    const char* const known[] = {"genkey", "sign", "verify", "encrypt", "decrypt"};
    bool is_known = false;
    for (const char* name : known)
        is_known = is_known || command == name;
    // Checked before loading, so a mistyped command prints the usage without running the library's
    // load-time code.
    if (!is_known)
        return usage();
    if (!load(argv[1]))
        return 2;
    // Line buffering sends the result line out at once even into a pipe; it has to be set before
    // the first printf.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (command == "genkey")
        return genkey(argv[3], argv[4], argv[5]);
    if (command == "sign")
        return sign(argv[3], argv[4], argv[5]);
    if (command == "verify")
        return verify(argv[3], argv[4], argv[5]);
    // Only encrypt and decrypt are left at this point, so one comparison tells them apart.
    return cipher(command == "decrypt", argv[3], argv[4], argv[5]);
}
