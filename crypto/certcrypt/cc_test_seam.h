#ifndef CC_TEST_SEAM_H
#define CC_TEST_SEAM_H
// Only in the static test form: an environment with the FIPS flag set whose
// crypto library was not switched, so that the tables, the key fold and the
// hashers can be tried where no FIPS module is installed.
#include "net/zqci.h"

ZQCIEnvironment* cc_test_flagged_environment(const ZQCIHostCallbacks* callbacks, void* host_user,
                                             ZQCIError* error);

#endif
