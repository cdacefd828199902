#ifndef CLOUD_FETCH_CLOUD_RETRY_H
#define CLOUD_FETCH_CLOUD_RETRY_H
// Commands repeated with growing, randomised pauses; the roll-back of a
// created host; the host's addresses.

#include <cstdint>
#include <ctime>
#include <string>

#include "cloud/client/cloud_value.h"
#include "cloud/fetch/cloud_setup.h"

enum : unsigned { CLOUD_MSG_ROLLBACK_FAILED = 26402 };
enum { CLOUD_RETRY_ATTEMPTS = 8 };

// Up to 8 attempts of CloudRunCommand; with localPath and a non-zero size,
// an attempt also needs the file to have that size.
bool CloudRunCommandWithRetry(CloudConnectionHolder connection, CloudSettings* settings, CloudOutput* output,
                              CloudValue* result, const char* localPath, uint64_t expectedSize);
// Runs ForgetHost for the host; prints 26402 when that fails.
void CloudForgetHost(CloudConnectionHolder connection, CloudSettings* settings, const std::string& hostText,
                     CloudOutput* output);
// The addresses of the non-loopback interfaces (or of the only one),
// joined by ","; empty without an interface list.
std::string CloudLocalAddresses();

// Test seam: the pause after a failed attempt and the seed's clock.
struct CloudRetrySeam {
    void (*sleep_ms)(unsigned ms);
    time_t (*seconds)();
};
CloudRetrySeam* cloud_retry_seam();

#endif
