/*
 * Wraps the dynamic loader calls and reports opened libraries through a settable print function.
 * ut_dlopen hands a good handle to log_load, which finds the file the loader used and adds its
 * version or a fallback text. The print function is a global shared by the whole process.
 */
#include "utils/ut_dll.h"

#include <dlfcn.h>
#include <link.h>
#include <string.h>

#include "utils/etc/ut_bounded.h"
#include "utils/ut_version_block.h"

extern "C" {
UT_EXPORT ut_dll_print_fn g_DLL_print_fn = NULL;
}

namespace {

const size_t log_size = 4178;

// The file the loader opened for handle: path itself when it holds a '/',
// else the name in the link map.
const char *loaded_file(void *handle, const char *path)
{
    if (strchr(path, '/') != NULL)
        return path;
    struct link_map *map = NULL;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == NULL)
        return path;
    return map->l_name;
}

void log_load(void *handle, const char *path)
{
    char text[log_size];
    ut_snprintf(text, sizeof text, "Loading DLL \"%s\", ", path);
    a_version_number version;
    if (version.read_from_file(loaded_file(handle, path)))
        ut_strcat_bounded(text, sizeof text, version.to_string(), NULL, NULL);
    else
        ut_strcat_bounded(text, sizeof text, "(Version info not available)", NULL, NULL);
    g_DLL_print_fn(text);
}

}  // namespace

ut_dll_print_fn *ut_set_dll_print_fn(ut_dll_print_fn fn)
{
    g_DLL_print_fn = fn;
    return &g_DLL_print_fn;
}

void *ut_dlopen(const char *path)
{
    void *handle = dlopen(path, RTLD_NOW);
    // A NULL path yields a handle for the main program, which has no file name to log.
    if (handle != NULL && path != NULL && g_DLL_print_fn != NULL)
        log_load(handle, path);
    return handle;
}

void *ut_dlsym(void *handle, const char *name)
{
    return dlsym(handle != NULL ? handle : RTLD_DEFAULT, name);
}

int ut_dlclose(void *handle)
{
    return handle != NULL ? dlclose(handle) : 0;
}

int ut_dlerror(char *buffer, size_t size)
{
    // dlerror clears the pending error as it returns it, so a second call in a row gives 0 and an
    // empty buffer.
    const char *text = dlerror();
    if (size > 0)
        buffer[0] = '\0';
    if (text == NULL)
        return 0;
    ut_strcpy_bounded(buffer, size, text, NULL, NULL);
    return 1;
}
