#include <link.h>

#include <cstring>

#include <gtest/gtest.h>

namespace {

int find_workcore(dl_phdr_info* info, size_t, void* found)
{
    const char* name = info->dlpi_name;
    const char* slash = strrchr(name, '/');
    if (strcmp(slash != nullptr ? slash + 1 : name, "libworkcore.so") == 0)
        *static_cast<bool*>(found) = true;
    return 0;
}

// This program links libworkcore and calls nothing in it; the library must
// still be loaded for its load-time behaviour.
TEST(LinkTest, WorkcoreIsLoadedWithoutImports)
{
    bool found = false;
    dl_iterate_phdr(find_workcore, &found);
    EXPECT_TRUE(found);
}

}  // namespace
