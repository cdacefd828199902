#include <stdlib.h>
#include <string.h>

#include "utils/ut_syscall.h"
#include "utils/ut_version_block.h"

namespace {

// The text that counts `index` NUL-terminated texts from the block's start
// (the marker with the first entry is text 1); NULL when the block is shorter.
const char *nth_text(const char *block, size_t size, int index, size_t *length)
{
    const char *p = block;
    const char *end = block + size;
    for (int i = 1; i < index; ++i) {
        const char *nul = (const char *)memchr(p, '\0', (size_t)(end - p));
        if (nul == NULL)
            return NULL;
        p = nul + 1;
    }
    const char *nul = (const char *)memchr(p, '\0', (size_t)(end - p));
    if (nul == NULL)
        return NULL;
    *length = (size_t)(nul - p);
    return p;
}

}  // namespace

buildprobe_info::buildprobe_info(const char *block, size_t size)
{
    if (getenv("QORVA_VERSION_INFO") == NULL)
        return;
    size_t length = 0;
    const char *uname = nth_text(block, size, 15, &length);
    if (uname == NULL)
        return;
    char line[UT_VERSION_DATA_SIZE + 1];
    if (length > UT_VERSION_DATA_SIZE - 1)
        length = UT_VERSION_DATA_SIZE - 1;
    memcpy(line, uname, length);
    line[length] = '\n';
    ut_write(1, line, length + 1);
}
