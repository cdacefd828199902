// setupkit: lists, sizes, validates and installs tics.
#include <cstdlib>

#include "net/zqci_client.h"
#include "net/zqci_environment.h"
#include "unixdist/setupkit/setupkit_commands.h"
#include "utils/etc/ut_memory.h"
#include "utils/locale/ls_char_functions.h"

namespace {

void* host_alloc(void*, size_t size)
{
    return ut_malloc_or_die(size);
}

void* host_realloc(void*, void* block, size_t size)
{
    return ut_realloc_or_die(block, size);
}

void host_free(void*, void* block)
{
    ut_free(block);
}

void host_print(void*, uint32_t, const char*, uintptr_t, uintptr_t) {}

const ZQCIHostCallbacks kCallbacks = {host_alloc, host_realloc, host_free, host_print,
                                      nullptr,    nullptr,      nullptr,   nullptr,
                                      nullptr,    nullptr};

// The process-wide crypto environment; the program has no threads.
DBZQCIEnvironment environment(&kCallbacks, nullptr);

}  // namespace

int main(int argc, char** argv)
{
    {
        DBZQCIError error;
        environment.init(0, "ZQ Client", nullptr, &error);
    }
    LSInitCharFunctions(&LSCharFunctions);
    int status = setupkit_dispatch(argc, argv);
    environment.fini();
    exit(status);
}
