// Load and unload of the library. The constructor and destructor drive the
// module hook; only the first load and the last unload act, and an unload in
// a forked child leaves the parent's resources alone.
#include "os/os_internal.h"
#include "os/workcore.h"

namespace {

int32_t load_count = 0;
os_lifecycle_counters counters = {0, 0};

// The threaded build installs no signal handlers: its host asks for them.
void load_library()
{
    UnixForkProtection_Init();
#if UT_THREADED
    os_onsig_probe_kernel();
#else
    os_onsig_set_initialised();
    ut_onsig_install_signal_handlers(1);
#endif
    os_sysv_load();
    ++counters.loads;
}

// A forked child removes only the semaphore sets it made; the rest is the
// parent's.
void unload_library()
{
    os_sysv_unload();
    if (UnixForkProtection_IsChild())
        return;
    os_onsig_restore_handlers();
    ++counters.unloads;
}

__attribute__((constructor)) void on_load()
{
    os_module_hook(1, kOsModuleId);
#if UT_THREADED
    os_thread_module_hook(1, kOsModuleId);
#endif
}

__attribute__((destructor)) void on_unload()
{
#if UT_THREADED
    os_thread_module_hook(0, kOsModuleId);
#endif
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
