#ifndef NET_ADDRESS_H
#define NET_ADDRESS_H

// Socket addresses (IPv4 or IPv6, with port and scope) and the conversions
// between address text and addresses.

#include <cstddef>
#include <cstdint>
#include <sys/socket.h>

#include "utils/etc/ut_list.h"

class Socket;

class IPAddress : public c_utils_link {
public:
    // Empty: length 128, not valid.
    IPAddress();
    // Resolves the text (both families); valid when it resolved.
    explicit IPAddress(const char* text);
    IPAddress(const void* sockaddr_bytes, uint32_t sockaddr_length);
    // A valid IPv4 address from a host-order value, port 0.
    explicit IPAddress(uint32_t ipv4_host_order);
    // The socket's local address.
    explicit IPAddress(const Socket& socket);
    // Copies storage, length, valid and ipv6; never the list links.
    IPAddress(const IPAddress& other);
    IPAddress& operator=(const IPAddress& other);
    ~IPAddress() override;

    void assign(const IPAddress& other);
    void set_sockaddr(const void* sockaddr_bytes, uint32_t sockaddr_length);
    int set_text(const char* text);
    void set_port(uint16_t port);
    uint16_t port() const;
    void set_scope(uint32_t id);
    uint32_t scope() const;
    void mark_valid(int flag);

    // Host order; all bits set for IPv6 or invalid addresses.
    uint32_t ipv4_value() const;
    void set_ipv4(uint32_t host_order);
    bool operator==(uint32_t host_order) const;
    bool operator!=(uint32_t host_order) const;

    void set_any(int want_ipv6);
    bool is_loopback() const;
    bool equals(const IPAddress& other) const;
    bool is_any() const;
    bool is_any_ipv4() const;

    // 0 for IPv4 or invalid addresses, else the IPv6 kind 1..8.
    int classify_ipv6() const;
    // The embedded IPv4 address of kinds 7 and 8; an invalid 0.0.0.0 otherwise.
    IPAddress to_ipv4() const;
    bool is_private() const;
    // How well this local address suits the peer (higher is better).
    int match_score(const IPAddress& peer) const;

    // Numeric text (or the host name when asked and found); 1 when it fitted.
    int to_string(char* buffer, size_t size, int with_port, int use_host_name, int with_scope) const;
    // Heap array of the official name and aliases, NULL-terminated; free it
    // with FreeNameList. 1 when found.
    int reverse_lookup(char*** names) const;
    int host_name(char* buffer, size_t size) const;

    const struct sockaddr* sockaddr_ptr() const { return reinterpret_cast<const struct sockaddr*>(&storage); }
    struct sockaddr* sockaddr_ptr() { return reinterpret_cast<struct sockaddr*>(&storage); }
    int family() const { return storage.ss_family; }

    struct sockaddr_storage storage;
    uint32_t length;
    int valid;
    int ipv6;
};

class IPAddress_list : public c_utils_list<IPAddress> {};
class IPAddress_iter : public c_utils_iter<IPAddress> {
public:
    explicit IPAddress_iter(IPAddress_list* list) : c_utils_iter<IPAddress>(list) {}
};

// Deletes every element of the list.
void DeleteAddressList(IPAddress_list* list);

void FreeNameList(char** names);

bool IsIPv4Text(const char* text, int allow_port);
bool IsIPv6Text(const char* text, int allow_port);
bool IsAddressText(const char* text, int allow_port);
// The port written after the host, 0 when none.
uint32_t PortOfText(const char* text);

// Family choice: 0 IPv4 only, 1 IPv6 only, anything else both.
int ResolveHostName(const char* text, IPAddress_list* out, int family_choice, int all);
int ResolveHostNameAll(const char* text, IPAddress_list* out, int family_choice);
int ResolveAddress(const char* text, IPAddress& out, int family_choice);
int ResolveAddressWithPort(const char* text, uint16_t port, IPAddress& out, int family_choice);

int SockAddrToString(const void* sockaddr_bytes, uint32_t sockaddr_length, char* buffer, size_t size,
                     int with_port, int with_scope);

IPAddress LoopbackAddress(int want_ipv6);
int HostPortText(const char* host, uint16_t port, char* buffer, size_t size);
int NumericAddressText(const char* host, char* buffer, size_t size);

// "A", "B", "C", or "" for IPv6 and addresses starting with bits 111.
const char* AddressClassLetter(const void* sockaddr_bytes, uint32_t sockaddr_length);
IPAddress ClassfulNetmask(const IPAddress& address);
IPAddress DefaultBroadcast(const IPAddress& address);
int AddressFamilyOf(int want_ipv6);

#endif
