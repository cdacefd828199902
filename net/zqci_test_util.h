/*
 * Converts between bytes and lowercase hex text, two digits per byte, so tests can write and
 * compare binary values as strings.
 */
#ifndef NET_ZQCI_TEST_UTIL_H
#define NET_ZQCI_TEST_UTIL_H
// Hex helpers of the crypto tests.
#include <cstdint>
#include <string>
#include <vector>

inline std::vector<uint8_t> from_hex(const std::string& hex) {
    std::vector<uint8_t> bytes;
    // The bound skips an unpaired last digit: "abc" gives the single byte 0xab, and empty text
    // gives no bytes.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

inline std::string to_hex(const uint8_t* data, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < size; ++i) {
        hex += digits[data[i] >> 4];
        hex += digits[data[i] & 15];
    }
    return hex;
}

inline std::string to_hex(const std::vector<uint8_t>& bytes) { return to_hex(bytes.data(), bytes.size()); }

#endif
