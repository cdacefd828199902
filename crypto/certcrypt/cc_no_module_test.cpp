// Both real libraries where no FIPS module can be loaded: environment
// creation gives code 37, frees what it took and leaves OpenSSL as it was.
#include <dlfcn.h>
#include <openssl/evp.h>

#include <sstream>
#include <string>

#include "net/zqci_test_host.h"

namespace {

TEST(FipsWithoutModule, EnvironmentCreationGivesCode37)
{
    std::istringstream paths(CC_PROVIDER_PATHS);
    std::string path;
    while (std::getline(paths, path, ':')) {
        SCOPED_TRACE(path);
        void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        auto get_env = reinterpret_cast<ZQCIGetEnvIfaceFn>(dlsym(library, "ZQCIGetEnvIface"));
        ASSERT_NE(get_env, nullptr);
        ZQCIEnvIface table{};
        ASSERT_EQ(get_env(&table), 0);
        test_host host;
        ZQCIError error{};
        EXPECT_EQ(table.create(&host.callbacks, &host, nullptr, "test", &error), nullptr);
        EXPECT_EQ(error.code, ZQCI_ERR_FIPS_MODE);
        EXPECT_EQ(host.allocations, 1);
        EXPECT_TRUE(host.live.empty());
        EXPECT_EQ(EVP_default_properties_is_fips_enabled(nullptr), 0);
        dlclose(library);
    }
}

}  // namespace
