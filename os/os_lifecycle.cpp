// Load and unload of the library. The constructor and destructor drive the
// module hook; only the first load and the last unload act, and an unload in
// a forked child leaves the parent's resources alone.
#include "os/os_internal.h"
#include "os/workcore.h"

namespace {

int32_t load_count = 0;
os_lifecycle_counters counters = {0, 0};

void load_library()
{
    UnixForkProtection_Init();
    ++counters.loads;
}

void unload_library()
{
    if (UnixForkProtection_IsChild())
        return;
    ++counters.unloads;
}

__attribute__((constructor)) void on_load()
{
    os_module_hook(1, kOsModuleId);
}

__attribute__((destructor)) void on_unload()
{
    os_module_hook(0, kOsModuleId);
}

}  // namespace

void os_module_hook(int32_t reason, int32_t module)
{
    if (module != kOsModuleId)
        return;
    if (reason == 1) {
        if (load_count++ == 0)
            load_library();
    } else if (reason == 0 && load_count > 0) {
        if (--load_count == 0)
            unload_library();
    }
}

os_lifecycle_counters os_lifecycle_stats()
{
    return counters;
}
