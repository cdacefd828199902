#ifndef NET_ZQCI_ROUTING_H
#define NET_ZQCI_ROUTING_H
// Routing tables of the crypto-interface client: which provider slot serves
// an algorithm, by name (ignoring case) or id. Each table ends with id 255.
#include <cstdint>

struct zqci_route {
    uint8_t id;
    const char* const* names;
    int slot;
};

const uint8_t zqci_route_end = 255;

extern const zqci_route zqci_stream_routes[];
extern const zqci_route zqci_encrypter_routes[];
extern const zqci_route zqci_hasher_routes[];

// The slot of the first row naming the algorithm, or -1.
int zqci_route_by_name(const zqci_route* table, const char* name);
int zqci_route_by_id(const zqci_route* table, uint8_t id);

// The CRC-32 hasher stays built-in under FIPS.
bool zqci_is_crc32_name(const char* name);
const uint8_t zqci_crc32_id = 6;

#endif
