// Process-wide values kept for the host: the root process id and the engine
// name. Plain values without a lock; the host sets them before it starts
// threads.
#include <cstring>
#include <unistd.h>

#include "os/workcore.h"
#include "utils/etc/ut_bounded.h"

namespace {

const pid_t kNoRootPid = -1;
const size_t kEngineNameMax = 255;

pid_t root_pid = kNoRootPid;
size_t engine_name_length = 0;
char engine_name[kEngineNameMax + 1];

}  // namespace

void OS_SetRootPid(pid_t pid)
{
    if (root_pid == kNoRootPid)
        root_pid = pid;
}

void OS_ResetRootPid(void)
{
    root_pid = kNoRootPid;
}

pid_t OS_GetRootPid(void)
{
    return root_pid == kNoRootPid ? getpid() : root_pid;
}

// A longer name is kept cut to its first 255 bytes.
void OS_SetEngineName(const char* name)
{
    if (name == nullptr || name[0] == '\0') {
        engine_name_length = 0;
        return;
    }
    ut_strcpy_bounded(engine_name, sizeof engine_name, name, nullptr, nullptr);
    engine_name_length = strlen(engine_name);
}

int32_t OS_IsEngineName(const char* name)
{
    if (name == nullptr || engine_name_length == 0)
        return 0;
    return strcmp(engine_name, name) == 0 ? 1 : 0;
}
