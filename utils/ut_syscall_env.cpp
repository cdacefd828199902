/*
 * Copies environment values into caller buffers and finds files through them. ut_search_env_path
 * guards errno around find_on_path, which tries the path itself before search_list splits the
 * variable at each ':'. Candidates are built directly in the caller's buffer, so a hit needs no
 * further copy.
 */
#include "utils/ut_syscall.h"

#include "utils/etc/ut_bounded.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

const size_t kPathBufferSize = 4096;

// Values this long or longer are cut by the temporary-directory copy.
const size_t kTempValueLimit = 150;

// Tests existence alone, so a directory counts as a hit too.
bool path_exists(const char* path)
{
    return ut_access(path, F_OK) == 0;
}

// path made absolute against the current directory, cut to fit the buffer.
void absolute_path(const char* path, char* buffer)
{
    // With no usable current directory the path is passed on as given, still relative.
    if (getcwd(buffer, kPathBufferSize) == nullptr) {
        ut_strcpy_bounded(buffer, kPathBufferSize, path, nullptr, nullptr);
        return;
    }
    size_t len = strlen(buffer);
    // The root directory already ends in '/'. A length of 4094 is the last that leaves room for
    // the slash and the NUL.
    if (len > 0 && buffer[len - 1] != '/' && len <= kPathBufferSize - 2)
        ut_strcat_bounded(buffer, kPathBufferSize, "/", nullptr, nullptr);
    ut_strcat_bounded(buffer, kPathBufferSize, path, nullptr, nullptr);
}

// Builds directory entry [begin, stop) without quotes, '/', path into
// candidate; false when the entry is empty or the whole does not fit.
bool join_entry(const char* begin, const char* stop, const char* path, char* candidate)
{
    size_t len = 0;
    for (const char* p = begin; p < stop && len < kPathBufferSize - 1; ++p) {
        if (*p != '"')
            candidate[len++] = *p;
    }
    if (len == 0)
        return false;
    // len is at most 4095 here, so the slash stays inside the buffer; the length check below then
    // rejects that full case.
    if (candidate[len - 1] != '/')
        candidate[len++] = '/';
    size_t path_len = strlen(path);
    if (len + path_len > kPathBufferSize - 1)
        return false;
    // The extra byte is the NUL. An entry "/opt" in quotes with path "f" gives /opt/f.
    memcpy(candidate + len, path, path_len + 1);
    return true;
}

// The first directory of list that holds path, into buffer.
bool search_list(const char* list, const char* path, char* buffer)
{
    const char* begin = list;
    for (;;) {
        const char* stop = strchr(begin, ':');
        if (stop == nullptr)
            stop = begin + strlen(begin);
        // An empty entry, as in "a::b", is skipped and does not mean the current directory.
        if (join_entry(begin, stop, path, buffer) && path_exists(buffer))
            return true;
        if (*stop == '\0')
            return false;
        begin = stop + 1;
    }
}

size_t find_on_path(const char* path, const char* variable, char* buffer)
{
    if (path_exists(path)) {
        if (path[0] == '/' || path[0] == '.')
            ut_strcpy_bounded(buffer, kPathBufferSize, path, nullptr, nullptr);
        else
            absolute_path(path, buffer);
        return strlen(buffer);
    }
    // A null variable limits the search to the path itself.
    const char* list = variable != nullptr ? getenv(variable) : nullptr;
    if (list != nullptr && search_list(list, path, buffer))
        return strlen(buffer);
    // Failed candidates may have left text in the buffer.
    buffer[0] = '\0';
    return 0;
}

}  // namespace

char* ut_getenv_copy(const char* name, char* buffer, size_t size)
{
    const char* value = getenv(name);
    if (value == nullptr || size == 0)
        return nullptr;
    ut_strcpy_bounded(buffer, size, value, nullptr, nullptr);
    return buffer;
}

size_t ut_temp_dir_from_env(char* buffer, size_t size)
{
    static const char* const names[] = {"ZQTMP", "TMP", "TMPDIR", "TEMP"};
    if (size == 0)
        return 0;
    buffer[0] = '\0';
    for (const char* name : names) {
        char value[kTempValueLimit + 1];
        // A value of 149 bytes passes; at 150 the array is full, the value is skipped and the next
        // name tried.
        if (ut_getenv_copy(name, value, sizeof value) == nullptr || strlen(value) >= kTempValueLimit)
            continue;
        ut_strcpy_bounded(buffer, size, value, nullptr, nullptr);
        // A variable that is set but empty also ends the search here, with 0.
        return strlen(buffer);
    }
    return 0;
}

size_t ut_search_env_path(const char* path, const char* variable, char* buffer)
{
    // Each existence test goes through ut_access, which changes errno even when the file is found.
    int saved = errno;
    size_t len = find_on_path(path, variable, buffer);
    errno = saved;
    return len;
}
