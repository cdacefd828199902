#include "crypto/cipherlink/cl_version.h"

#include <cstring>

namespace {

const char openssl_prefix[] = "OpenSSL ";

// Reads the decimal number at *text; false when there is no digit or it
// grows beyond what a version number needs.
bool read_number(const char** text, unsigned* value)
{
    const char* p = *text;
    unsigned n = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
        if (++digits > 6) {
            return false;
        }
        n = n * 10 + static_cast<unsigned>(*p - '0');
        ++p;
    }
    if (digits == 0) {
        return false;
    }
    *text = p;
    *value = n;
    return true;
}

// "OpenSSL <major>.<minor>..." into major and minor.
bool parse_version(const char* text, unsigned* major, unsigned* minor)
{
    if (text == nullptr || strncmp(text, openssl_prefix, sizeof openssl_prefix - 1) != 0) {
        return false;
    }
    const char* p = text + sizeof openssl_prefix - 1;
    if (!read_number(&p, major) || *p != '.') {
        return false;
    }
    ++p;
    return read_number(&p, minor);
}

}  // namespace

bool cl_openssl_version_compatible(const char* build_text, const char* runtime_text)
{
    unsigned build_major = 0, build_minor = 0, run_major = 0, run_minor = 0;
    if (!parse_version(build_text, &build_major, &build_minor) ||
        !parse_version(runtime_text, &run_major, &run_minor)) {
        return false;
    }
    return build_major == run_major && run_minor >= build_minor;
}
