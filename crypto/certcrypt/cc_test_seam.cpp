/*
 * Builds an ordinary environment with cl_environment_new, then sets its fips field directly, and
 * hands a null result back unchanged.
 */
#include "crypto/certcrypt/cc_test_seam.h"

#include "crypto/cipherlink/cl_internal.h"

ZQCIEnvironment* cc_test_flagged_environment(const ZQCIHostCallbacks* callbacks, void* host_user,
                                             ZQCIError* error)
{
    ZQCIEnvironment* environment = cl_environment_new(callbacks, host_user, "test", error);
    if (environment != nullptr) {
        environment->fips = 1;
    }
    return environment;
}
