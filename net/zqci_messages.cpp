/*
 * Maps an error code to its message number and placeholder kind by indexing a fixed table, with
 * one generic answer for codes outside it.
 */
#include "net/zqci_messages.h"

#include "net/zqci.h"

namespace {

const int32_t generic_message = 17587;

#define N ZQCI_PLACEHOLDER_NONE
#define T ZQCI_PLACEHOLDER_TEXT
#define V ZQCI_PLACEHOLDER_NATIVE
// Indexed by code, 0 to 40.
const zqci_error_message messages[] = {
    {0, N},     {17590, N}, {9845, T},  {13974, V}, {13975, N}, {9118, T},  {14824, T},
    {11242, V}, {11237, V}, {13976, V}, {11237, V}, {17587, V}, {13977, N}, {13345, T},
    {13346, T}, {13347, T}, {17587, V}, {14003, N}, {14215, N}, {14216, N}, {9123, N},
    {17440, N}, {17441, N}, {17446, T}, {17591, V}, {14554, T}, {13972, T}, {17589, T},
    {17921, T}, {17932, N}, {17993, N}, {18541, N}, {14909, N}, {14530, N}, {25988, N},
    {26617, N}, {26618, N}, {14915, N}, {17587, V}, {29152, T}, {26871, T},
};
#undef V
#undef T
#undef N

// The lookup trusts the last code as its upper bound, so a code added without a row must stop the
// build.
static_assert(sizeof messages / sizeof messages[0] == ZQCI_ERR_RAW_KEY_TOO_LONG + 1,
              "one message per code up to 40");

}  // namespace

zqci_error_message zqci_error_message_of(int32_t code) {
    // Code 41, for example, is past the table and gives 17587 with the native code.
    if (code < 0 || code > ZQCI_ERR_RAW_KEY_TOO_LONG) {
        return {generic_message, ZQCI_PLACEHOLDER_NATIVE};
    }
    return messages[code];
}
