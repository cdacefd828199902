/*
 * Repeats a cloud command until it succeeds or the attempts run out, and sends the ForgetHost
 * command through the same loop. Sleeping and the clock go through retry_seam, one shared object
 * whose function pointers can be swapped via cloud_retry_seam. The address listing stands apart:
 * it reads the interface list of TcpUtil and uses neither the seam nor a connection.
 */
#include "cloud/fetch/cloud_retry.h"

#include <cstdlib>

#include "cloud/fetch/cloud_main.h"
#include "cloud/fetch/cloud_settings.h"
#include "net/net_interface.h"
#include "utils/ut_syscall.h"

namespace {

enum : unsigned { FIRST_PAUSE_MS = 500, PAUSE_SPREAD_MS = 500, FIRST_STEP_MS = 150 };
enum : size_t { ADDRESS_SIZE = 256 };

time_t secondsNow() { return time(nullptr); }

CloudRetrySeam retry_seam = {ut_sleep_ms, secondsNow};

bool hasSize(const char* path, uint64_t expected) {
    // A failed ut_stat counts as a mismatch. The sign is tested before the cast, which would turn
    // -1 into a huge value.
    a_file_stat status;
    return ut_stat(path, &status) == 0 && status.size >= 0 && uint64_t(status.size) == expected;
}

}  // namespace

CloudRetrySeam* cloud_retry_seam() { return &retry_seam; }

bool CloudRunCommandWithRetry(CloudConnectionHolder connection, CloudSettings* settings, CloudOutput* output,
                              CloudValue* result, const char* localPath, uint64_t expectedSize) {
    srand(unsigned(retry_seam.seconds()));
    // The remainder is 0 to 499, so the first pause lies between 500 and 999 ms.
    unsigned pause = FIRST_PAUSE_MS + unsigned(rand()) % PAUSE_SPREAD_MS;
    unsigned step = FIRST_STEP_MS;
    const bool checkSize = localPath != nullptr && expectedSize != 0;
    for (int attempt = 1;; ++attempt) {
        bool succeeded = CloudRunCommand(connection, settings, output, result, nullptr);
        if (succeeded && (!checkSize || hasSize(localPath, expectedSize))) return true;
        // The pause comes before the attempt count is tested, so the last failure also waits
        // before false is returned.
        retry_seam.sleep_ms(pause);
        if (attempt == CLOUD_RETRY_ATTEMPTS) return false;
        pause += step;
        // Integer division rounds down: 150, 200, 266, 354 and so on.
        step = step * 4 / 3;
    }
}

void CloudForgetHost(CloudConnectionHolder connection, CloudSettings* settings, const std::string& hostText,
                     CloudOutput* output) {
    CloudValue result;
    settings->command = "run";
    settings->arguments = {"ForgetHost", hostText, "1"};
    if (!CloudRunCommandWithRetry(connection, settings, output, &result, nullptr, 0)) {
        CloudPrintError(output, CLOUD_MSG_ROLLBACK_FAILED, nullptr);
    }
}

std::string CloudLocalAddresses() {
    std::string addresses;
    uint32_t count = 0;
    NetworkInterface_list* list = TcpUtil::get_interface_list(&count);
    if (list == nullptr || count == 0) return addresses;
    NetworkInterface_iter it(list);
    while (NetworkInterface* entry = it.next()) {
        // count covers the whole list, so a loopback is kept only when it is the sole entry.
        if (entry->is_loopback() && count != 1) continue;
        char text[ADDRESS_SIZE];
        if (!entry->address.to_string(text, sizeof text, 0, 0, 0)) continue;
        if (!addresses.empty()) addresses += ',';
        addresses += text;
    }
    return addresses;
}
