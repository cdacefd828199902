// setupkit: lists, sizes, validates and installs tics.
#include <cstdlib>

#include "net/net_tls.h"
#include "net/zqci_client.h"
#include "net/zqci_environment.h"
#include "unixdist/setupkit/setupkit_commands.h"
#include "utils/locale/ls_char_functions.h"

namespace {

// Discards whatever is printed through the host callbacks, so it does not mix with the commands'
// own output.
void host_print(void*, uint32_t, const char*, uintptr_t, uintptr_t) {}

const ZQCIHostCallbacks kCallbacks = {tls_host_alloc, tls_host_realloc, tls_host_free, host_print,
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
    // The environment is a static object, and exit runs static destructors, so it is shut down
    // explicitly first. The status is saved beforehand because the command must finish while the
    // environment is still up.
    environment.fini();
    exit(status);
}
