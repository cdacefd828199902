/*
 * Turns host text into socket addresses, and addresses back into text, and compares, classifies
 * and scores them. Text is first tested for numeric IPv4 or IPv6 form, then split into host and
 * port, then looked up through getaddrinfo when IPv6 is available, with an IPv4-only lookup behind
 * it. Results are heap-allocated IPAddress objects appended to the caller's list, which
 * DeleteAddressList releases; ResolveAddress wraps this for a single address. An IPAddress keeps
 * its raw sockaddr together with length, valid and ipv6, and these must change together. The
 * availability flags in NI and the lookup seam are shared state that decides which road a lookup
 * takes.
 */
#include "net/net_address.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>

#include "net/net_interface.h"
#include "net/net_seams.h"
#include "net/net_socket.h"
#include "utils/etc/ut_bounded.h"
#include "utils/etc/ut_memory.h"

namespace {

const uint32_t kEmptyLength = sizeof(sockaddr_storage);
const size_t kHostBufferSize = 256;

sockaddr_in* as_v4(sockaddr_storage* s) { return reinterpret_cast<sockaddr_in*>(s); }
const sockaddr_in* as_v4(const sockaddr_storage* s) { return reinterpret_cast<const sockaddr_in*>(s); }
sockaddr_in6* as_v6(sockaddr_storage* s) { return reinterpret_cast<sockaddr_in6*>(s); }
const sockaddr_in6* as_v6(const sockaddr_storage* s) { return reinterpret_cast<const sockaddr_in6*>(s); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads a decimal number of at least one digit at *p; the value saturates
// above `limit` so that long digit runs cannot wrap.
bool read_number(const char** p, uint32_t limit, uint32_t* value)
{
    const char* s = *p;
    if (!is_digit(*s))
        return false;
    uint32_t v = 0;
    for (; is_digit(*s); s++) {
        if (v <= limit)
            v = v * 10 + uint32_t(*s - '0');
    }
    *p = s;
    *value = v;
    return v <= limit;
}

// A port: 1 to 5 digits, not above 65535, then the end of the text.
bool is_port_text(const char* p)
{
    const char* start = p;
    uint32_t port = 0;
    // The digit count is tested apart from the value, since leading zeros do not raise it: "00080"
    // passes, "000080" does not.
    return read_number(&p, 65535, &port) && *p == '\0' && p - start <= 5;
}

// NUL doubles as "no opening bracket", which callers test before skipping a character.
char closing_of(char open) { return open == '[' ? ']' : open == '(' ? ')' : '\0'; }

void fill_ipv4(sockaddr_storage* s, uint32_t host_order)
{
    // Clearing the whole storage sets port and padding to zero, which matters because equals()
    // compares raw bytes.
    memset(s, 0, sizeof *s);
    sockaddr_in* v4 = as_v4(s);
    v4->sin_family = AF_INET;
    v4->sin_addr.s_addr = htonl(host_order);
}

void fill_ipv6(sockaddr_storage* s, const uint8_t bytes[16], uint32_t scope)
{
    memset(s, 0, sizeof *s);
    sockaddr_in6* v6 = as_v6(s);
    v6->sin6_family = AF_INET6;
    memcpy(&v6->sin6_addr, bytes, 16);
    v6->sin6_scope_id = scope;
}

// The list holds the new object by pointer, so whoever owns the list must delete its elements. The
// port is written afterwards and replaces the one in the sockaddr.
IPAddress* append_new(IPAddress_list* out, const void* sa, uint32_t length, uint32_t port)
{
    IPAddress* address = new IPAddress(sa, length);
    address->set_port(uint16_t(port));
    out->append(address);
    return address;
}

void append_ipv4(IPAddress_list* out, uint32_t host_order, uint32_t port)
{
    sockaddr_storage s;
    fill_ipv4(&s, host_order);
    append_new(out, &s, sizeof(sockaddr_in), port);
}

// Host and port of an address text.
struct HostPort {
    char host[kHostBufferSize];
    uint32_t port;
    bool has_port;
};

// Takes bracketed hosts and bare IPv6 text alike. "[::1]:80" gives host "::1" and port 80; "::1"
// runs to the end of the text and leaves the port at 0.
bool split_bracketed(const char* text, HostPort* hp)
{
    const char* p = text;
    char close = closing_of(*p);
    if (close != '\0')
        p++;
    size_t n = 0;
    while (*p != '\0' && *p != ')' && *p != ']') {
        if (*p == '(' || *p == '[')
            return false;
        // The index stops at 255 to leave room for the NUL, while p goes on to find the bracket.
        if (n < kHostBufferSize - 1)
            hp->host[n++] = *p;
        p++;
    }
    hp->host[n] = '\0';
    // The bracket found must pair with the one that opened: "[::1)" fails, and so does "::1]",
    // which never opened one.
    if (close != *p && !(close == '\0' && *p == '\0'))
        return false;
    if (*p != '\0')
        p++;
    if (*p == '\0')
        return true;
    if (*p != ':' || !is_port_text(p + 1))
        return false;
    hp->has_port = true;
    // is_port_text has already limited the digits to 65535, so strtoul can neither fail nor
    // overflow here.
    hp->port = uint32_t(strtoul(p + 1, nullptr, 10));
    return true;
}

// The first colon ends the host, so "a:b:80" fails because "b:80" is not a port.
bool split_plain(const char* text, HostPort* hp)
{
    const char* colon = strchr(text, ':');
    size_t n = colon ? size_t(colon - text) : strlen(text);
    ut_strncpy_bounded(hp->host, sizeof hp->host, text, n, nullptr, nullptr);
    if (colon == nullptr)
        return true;
    if (!is_port_text(colon + 1))
        return false;
    hp->has_port = true;
    hp->port = uint32_t(strtoul(colon + 1, nullptr, 10));
    return true;
}

bool split_host_port(const char* text, HostPort* hp)
{
    // The defaults must be set before splitting, because both splitters leave the port fields
    // alone when the text has no port.
    hp->host[0] = '\0';
    hp->port = 0;
    hp->has_port = false;
    // Bare IPv6 text has to be recognised first; otherwise split_plain would take its first colon
    // for the port separator.
    if (text[0] == '[' || text[0] == '(' || IsIPv6Text(text, 1))
        return split_bracketed(text, hp);
    return split_plain(text, hp);
}

// Choice 0 shuts out IPv6 and 1 shuts out IPv4; any other value admits both. IPv6 also needs to be
// available on this host, whatever the choice.
bool accepts(int family, int choice)
{
    if (family == AF_INET)
        return choice != 1;
    if (family == AF_INET6)
        return NI.ipv6_available && choice != 0;
    return false;
}

// The interface index of a scope suffix, 0 when it names none.
uint32_t scope_index(const char* scope)
{
    // The suffix is tried as an interface name first, so "eth0" works directly. A number such as
    // "2" counts only when an interface with that index exists; 0 is refused because it stands for
    // no scope.
    unsigned index = if_nametoindex(scope);
    if (index != 0)
        return index;
    const char* p = scope;
    uint32_t number = 0;
    char name[IF_NAMESIZE];
    if (read_number(&p, 0xFFFFFFFFu / 10, &number) && *p == '\0' && number != 0 &&
        if_indextoname(number, name) != nullptr)
        return number;
    return 0;
}

// getaddrinfo road; -1 on a lookup error, else the number appended.
int resolve_with_getaddrinfo(const HostPort& hp, bool numeric, IPAddress_list* out, int choice, int all)
{
    char host[kHostBufferSize];
    // Works on a copy, as the scope suffix may be cut off below and hp is still needed unchanged
    // by the IPv4 fallback.
    ut_strcpy_bounded(host, sizeof host, hp.host, nullptr, nullptr);
    uint32_t scope = 0;
    char* percent = strchr(host, '%');
    if (percent != nullptr) {
        scope = scope_index(percent + 1);
        // An unknown scope stays in the text, leaving getaddrinfo to accept or refuse it.
        if (scope != 0)
            *percent = '\0';
    }
    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type keeps getaddrinfo from listing the same address once per type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // For numeric text this flag rules out a name server query.
    if (numeric)
        hints.ai_flags = AI_NUMERICHOST;
    NetLookupSeam* seam = net_lookup_seam();
    addrinfo* results = nullptr;
    if (seam->get_addr_info(host, nullptr, &hints, &results) != 0)
        return -1;
    int appended = 0;
    for (addrinfo* ai = results; ai != nullptr; ai = ai->ai_next) {
        if (ai->ai_addr == nullptr || !accepts(ai->ai_family, choice))
            continue;
        // No service name was passed to the lookup, so the port has to come from the split text.
        IPAddress* address = append_new(out, ai->ai_addr, uint32_t(ai->ai_addrlen), hp.port);
        if (ai == results && scope != 0 && address->ipv6)
            address->set_scope(scope);
        appended++;
        if (!all)
            break;
    }
    // The sockaddrs were copied into the new IPAddress objects, so the result chain can go now.
    seam->free_addr_info(results);
    return appended;
}

// Yields IPv4 addresses alone, hence the immediate 0 for IPv6 text. Unlike the getaddrinfo road it
// returns 1 or 0, not a count.
int resolve_ipv4_fallback(const HostPort& hp, bool numeric_v4, bool numeric_v6, IPAddress_list* out, int all)
{
    if (numeric_v6)
        return 0;
    if (numeric_v4) {
        in_addr_t value = inet_addr(hp.host);
        if (value == INADDR_NONE)
            return 0;
        append_ipv4(out, ntohl(value), hp.port);
        return 1;
    }
    hostent* entry = net_lookup_seam()->get_host_by_name(hp.host);
    // The length must be 4, because the loop copies four bytes from each entry.
    if (entry == nullptr || entry->h_addrtype != AF_INET || entry->h_length != 4 || entry->h_addr_list == nullptr)
        return 0;
    int appended = 0;
    for (char** a = entry->h_addr_list; *a != nullptr; a++) {
        uint32_t network_order;
        // Copied bytewise, since a char pointer gives no promise of uint32_t alignment.
        memcpy(&network_order, *a, 4);
        append_ipv4(out, ntohl(network_order), hp.port);
        appended++;
        if (!all)
            break;
    }
    return appended > 0;
}

// The text of a sockaddr without decoration into text (60 bytes).
bool numeric_text(const void* sa, uint32_t length, char* text, size_t size)
{
    const sockaddr* base = static_cast<const sockaddr*>(sa);
    if (base->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
        if (inet_ntop(AF_INET6, &static_cast<const sockaddr_in6*>(sa)->sin6_addr, text, socklen_t(size)))
            return true;
    } else if (base->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
        if (inet_ntop(AF_INET, &static_cast<const sockaddr_in*>(sa)->sin_addr, text, socklen_t(size)))
            return true;
    }
    // Reached when the family is another one, the length is too short for its family, or inet_ntop
    // failed. NI_NUMERICHOST keeps this from turning into a name lookup.
    if (getnameinfo(base, socklen_t(length), text, socklen_t(size), nullptr, 0, NI_NUMERICHOST) == 0)
        return true;
    if (base->sa_family != AF_INET)
        return false;
    return ut_strcpy_bounded(text, size, inet_ntoa(static_cast<const sockaddr_in*>(sa)->sin_addr), nullptr,
                             nullptr) == 1;
}

// Bytes 2 and 3 hold the port in both sockaddr_in and sockaddr_in6, so the family need not be
// known. set_port and equals() rely on the same layout.
uint16_t port_of_sockaddr(const void* sa)
{
    uint16_t network_order;
    memcpy(&network_order, static_cast<const uint8_t*>(sa) + 2, 2);
    return ntohs(network_order);
}

int leading_equal_bits(uint32_t a, uint32_t b)
{
    uint32_t diff = a ^ b;
    return diff == 0 ? 32 : __builtin_clz(diff);
}

IPAddress ipv4_address(uint32_t host_order)
{
    return IPAddress(host_order);
}

}  // namespace

// ---- IPAddress --------------------------------------------------------------

IPAddress::IPAddress() : length(kEmptyLength), valid(0), ipv6(0)
{
    memset(&storage, 0, sizeof storage);
}

IPAddress::IPAddress(const char* text) : IPAddress()
{
    // Set ahead of the lookup, so a text that does not resolve leaves a zeroed, invalid address
    // with the IPv4 length.
    length = sizeof(sockaddr_in);
    set_text(text);
}

IPAddress::IPAddress(const void* sockaddr_bytes, uint32_t sockaddr_length) : IPAddress()
{
    set_sockaddr(sockaddr_bytes, sockaddr_length);
}

IPAddress::IPAddress(uint32_t ipv4_host_order) : IPAddress()
{
    fill_ipv4(&storage, ipv4_host_order);
    length = sizeof(sockaddr_in);
    valid = 1;
}

IPAddress::IPAddress(const Socket& socket) : IPAddress()
{
    socklen_t n = sizeof storage;
    // With a closed socket or a failed getsockname the address stays as the default constructor
    // made it: zeroed and invalid.
    if (socket.fd >= 0 && getsockname(socket.fd, sockaddr_ptr(), &n) == 0) {
        length = n;
        mark_valid(1);
    }
}

IPAddress::IPAddress(const IPAddress& other) : c_utils_link()
{
    assign(other);
}

IPAddress& IPAddress::operator=(const IPAddress& other)
{
    if (this != &other)
        assign(other);
    return *this;
}

IPAddress::~IPAddress() = default;

void IPAddress::assign(const IPAddress& other)
{
    memcpy(&storage, &other.storage, sizeof storage);
    length = other.length;
    valid = other.valid;
    ipv6 = other.ipv6;
}

// A length beyond the storage is cut to fit. A null pointer leaves zeros, whose family is neither
// IPv4 nor IPv6, so the address becomes invalid. The bytes must not lie in this object's own
// storage, which is cleared before the copy.
void IPAddress::set_sockaddr(const void* sockaddr_bytes, uint32_t sockaddr_length)
{
    memset(&storage, 0, sizeof storage);
    if (sockaddr_length > sizeof storage)
        sockaddr_length = sizeof storage;
    if (sockaddr_bytes != nullptr)
        memcpy(&storage, sockaddr_bytes, sockaddr_length);
    length = sockaddr_length;
    valid = family() == AF_INET || family() == AF_INET6;
    ipv6 = family() == AF_INET6;
}

// On failure only valid changes; the former storage, length and port remain, since ResolveAddress
// writes its output on success alone.
int IPAddress::set_text(const char* text)
{
    if (!ResolveAddress(text, *this, 2))
        valid = 0;
    return valid;
}

// Does not look at valid, so a port can be stored before the address is, and set_ipv4 will keep
// it.
void IPAddress::set_port(uint16_t port)
{
    uint16_t network_order = htons(port);
    memcpy(reinterpret_cast<uint8_t*>(&storage) + 2, &network_order, 2);
}

uint16_t IPAddress::port() const
{
    return valid ? port_of_sockaddr(&storage) : 0;
}

void IPAddress::set_scope(uint32_t id)
{
    if (family() == AF_INET6)
        as_v6(&storage)->sin6_scope_id = id;
}

uint32_t IPAddress::scope() const
{
    return valid && family() == AF_INET6 ? as_v6(&storage)->sin6_scope_id : 0;
}

// Setting the flag refreshes ipv6 from the stored family; clearing it leaves ipv6 as it was. Call
// it after the storage has been filled.
void IPAddress::mark_valid(int flag)
{
    valid = flag;
    if (flag)
        ipv6 = family() == AF_INET6;
}

uint32_t IPAddress::ipv4_value() const
{
    if (!valid || family() != AF_INET)
        return 0xFFFFFFFFu;
    return ntohl(as_v4(&storage)->sin_addr.s_addr);
}

void IPAddress::set_ipv4(uint32_t host_order)
{
    // Read before fill_ipv4 wipes the storage, and straight from the bytes because port() would
    // answer 0 for an address that is not valid yet.
    uint16_t port_kept = port_of_sockaddr(&storage);
    fill_ipv4(&storage, host_order);
    length = sizeof(sockaddr_in);
    valid = 1;
    ipv6 = 0;
    set_port(port_kept);
}

bool IPAddress::operator==(uint32_t host_order) const
{
    // The valid and family tests keep 0xFFFFFFFF from matching an invalid or IPv6 address, for
    // which ipv4_value() returns just that.
    return valid && family() == AF_INET && ipv4_value() == host_order;
}

bool IPAddress::operator!=(uint32_t host_order) const
{
    return !(*this == host_order);
}

// Rebuilds the address from nothing, so a port or scope set earlier is lost; set the port
// afterwards.
void IPAddress::set_any(int want_ipv6)
{
    if (want_ipv6) {
        static const uint8_t zero[16] = {};
        fill_ipv6(&storage, zero, 0);
        length = sizeof(sockaddr_in6);
    } else {
        fill_ipv4(&storage, 0);
        length = sizeof(sockaddr_in);
    }
    mark_valid(1);
}

bool IPAddress::is_loopback() const
{
    if (!valid)
        return false;
    if (family() == AF_INET6)
        return IN6_IS_ADDR_LOOPBACK(&as_v6(&storage)->sin6_addr);
    return family() == AF_INET && ipv4_value() == INADDR_LOOPBACK;
}

// Compares hosts and ignores ports. An invalid address equals nothing, itself included.
bool IPAddress::equals(const IPAddress& other) const
{
    if (!valid || !other.valid)
        return false;
    if (family() != other.family()) {
        const IPAddress& v6 = family() == AF_INET6 ? *this : other;
        const IPAddress& v4 = family() == AF_INET6 ? other : *this;
        int kind = v6.classify_ipv6();
        if (kind != 7 && kind != 8)
            return false;
        return v6.to_ipv4().equals(v4);
    }
    // Copies are needed because port, flow label and perhaps scope are blanked before the byte
    // comparison.
    sockaddr_storage a = storage;
    sockaddr_storage b = other.storage;
    memset(reinterpret_cast<uint8_t*>(&a) + 2, 0, 2);
    memset(reinterpret_cast<uint8_t*>(&b) + 2, 0, 2);
    if (family() == AF_INET6) {
        as_v6(&a)->sin6_flowinfo = 0;
        as_v6(&b)->sin6_flowinfo = 0;
        // A missing scope matches any: fe80::1 equals both fe80::1%2 and fe80::1%3, though those
        // two differ. Equality is therefore not transitive and does not suit sorting or hashing.
        if (as_v6(&a)->sin6_scope_id == 0 || as_v6(&b)->sin6_scope_id == 0) {
            as_v6(&a)->sin6_scope_id = 0;
            as_v6(&b)->sin6_scope_id = 0;
        }
    }
    uint32_t n = length < other.length ? length : other.length;
    if (n > sizeof a)
        n = sizeof a;
    return memcmp(&a, &b, n) == 0;
}

bool IPAddress::is_any() const
{
    IPAddress any;
    any.set_any(1);
    return equals(any);
}

bool IPAddress::is_any_ipv4() const
{
    IPAddress any;
    any.set_any(0);
    return equals(any);
}

int IPAddress::classify_ipv6() const
{
    if (!valid || family() != AF_INET6)
        return 0;
    const uint8_t* a = as_v6(&storage)->sin6_addr.s6_addr;
    static const uint8_t zero[16] = {};
    // The tests run from narrow to wide: "::" would also pass the twelve-zero-bytes test below,
    // and so must be answered first. That later test takes in ::1 as kind 8.
    if (memcmp(a, zero, 16) == 0)
        return 1;
    if (memcmp(a, zero, 10) == 0 && a[10] == 0xff && a[11] == 0xff)
        return 7;
    if (memcmp(a, zero, 12) == 0)
        return 8;
    // The rest is decided by the leading byte: 2001:db8::1 starts with 32 and gives 3, fd00::1
    // with 253 gives 2, ff02::1 with 255 gives 6.
    uint8_t first = a[0];
    if (first <= 5)
        return first == 1 ? 2 : 1;
    if (first <= 31 || (first >= 64 && first <= 253))
        return 2;
    if (first <= 63)
        return 3;
    if (first == 255)
        return 6;
    // Only 254 is left here, and the top two bits of the second byte split it: fe80::1 gives 4,
    // fec0::1 gives 5.
    if ((a[1] & 0xc0) == 0x80)
        return 4;
    if ((a[1] & 0xc0) == 0xc0)
        return 5;
    return 2;
}

IPAddress IPAddress::to_ipv4() const
{
    int kind = classify_ipv6();
    if (kind != 7 && kind != 8) {
        IPAddress none(uint32_t(0));
        none.valid = 0;
        return none;
    }
    const uint8_t* a = as_v6(&storage)->sin6_addr.s6_addr;
    return ipv4_address((uint32_t(a[12]) << 24) | (uint32_t(a[13]) << 16) | (uint32_t(a[14]) << 8) | a[15]);
}

bool IPAddress::is_private() const
{
    if (!valid)
        return false;
    if (family() == AF_INET) {
        uint32_t v = ipv4_value();
        return (v >> 24) == 10 || (v >> 20) == 0xAC1 || (v >> 16) == 0xC0A8;
    }
    int kind = classify_ipv6();
    if (kind == 7 || kind == 8)
        return to_ipv4().is_private();
    // Masking the lowest bit lets both fc and fd pass, the fc00::/7 range.
    return kind != 0 && (as_v6(&storage)->sin6_addr.s6_addr[0] & 0xfe) == 0xfc;
}

// Fixed scores from 0 to 5 cover the general cases; two private IPv4 addresses with the same first
// byte score their shared leading bits, 8 to 32, and so outrank those. The early returns depend on
// their order: an invalid local address scores 1 even when the peer is invalid too.
int IPAddress::match_score(const IPAddress& peer) const
{
    if (!valid)
        return 1;
    if (!peer.valid)
        return 5;
    if (peer.is_loopback())
        return 0;
    if (peer.family() == AF_INET6) {
        const uint8_t* p = as_v6(&peer.storage)->sin6_addr.s6_addr;
        if (p[0] == 0xfe && p[1] == 0x80)
            return 0;
    }
    IPAddress self(*this);
    int kind = classify_ipv6();
    if (kind == 7 || kind == 8) {
        IPAddress embedded = to_ipv4();
        // Unwrapping lets a local address that embeds IPv4 be scored against an IPv4 peer instead
        // of failing the family test.
        if (embedded.valid)
            self = embedded;
    }
    if (self.family() != peer.family())
        return 1;
    bool self_private = self.is_private();
    bool peer_private = peer.is_private();
    // Reached unless both are private: 2 when just the peer is, 3 when just the local address is,
    // 4 when neither is.
    if (!self_private || !peer_private)
        return peer_private ? 2 : self_private ? 3 : 4;
    if (self.family() == AF_INET6) {
        const uint8_t* a = as_v6(&self.storage)->sin6_addr.s6_addr;
        const uint8_t* b = as_v6(&peer.storage)->sin6_addr.s6_addr;
        // Six equal bytes are 48 shared bits, hence the score.
        return (a[0] == 0xfc || a[0] == 0xfd) && memcmp(a, b, 6) == 0 ? 48 : 2;
    }
    uint32_t a = self.ipv4_value();
    uint32_t b = peer.ipv4_value();
    if ((a >> 24) != (b >> 24))
        return 2;
    return leading_equal_bits(a, b);
}

int IPAddress::to_string(char* buffer, size_t size, int with_port, int use_host_name, int with_scope) const
{
    if (size > 0)
        buffer[0] = '\0';
    if (!valid || size == 0)
        return 0;
    // A name that is not found or does not fit is no failure: the numeric text below overwrites
    // whatever the attempt left in the buffer.
    if (use_host_name && host_name(buffer, size)) {
        if (!with_port)
            return 1;
        char port_text[8];
        ut_snprintf(port_text, sizeof port_text, ":%u", unsigned(port()));
        return ut_strcat_bounded(buffer, size, port_text, nullptr, nullptr);
    }
    return SockAddrToString(&storage, length, buffer, size, with_port, with_scope);
}

int IPAddress::reverse_lookup(char*** names) const
{
    *names = nullptr;
    if (!valid)
        return 0;
    uint32_t network_order = htonl(ipv4_value());
    hostent* entry = net_lookup_seam()->get_host_by_addr(&network_order, 4, family());
    if (entry == nullptr || entry->h_name == nullptr)
        return 0;
    size_t aliases = 0;
    while (entry->h_aliases != nullptr && entry->h_aliases[aliases] != nullptr)
        aliases++;
    // Two slots more than the aliases: one for the official name, one for the terminator, which
    // the zeroed memory supplies. Three aliases take five slots.
    char** list = static_cast<char**>(ut_malloc_zero((aliases + 2) * sizeof(char*)));
    if (list == nullptr)
        return 0;
    list[0] = ut_strdup(entry->h_name);
    for (size_t i = 0; i < aliases; i++)
        list[i + 1] = ut_strdup(entry->h_aliases[i]);
    *names = list;
    return 1;
}

int IPAddress::host_name(char* buffer, size_t size) const
{
    char** names = nullptr;
    if (!reverse_lookup(&names))
        return 0;
    // Uses the official name and drops the aliases; the whole list is freed whether or not the
    // name fitted.
    int fitted = names[0] != nullptr && ut_strcpy_bounded(buffer, size, names[0], nullptr, nullptr);
    FreeNameList(names);
    return fitted;
}

// ---- free functions ---------------------------------------------------------

void DeleteAddressList(IPAddress_list* list)
{
    // Each element leaves the list before it is deleted, so the list ends up empty and can be used
    // again.
    while (IPAddress* address = list->take_first())
        delete address;
}

void FreeNameList(char** names)
{
    if (names == nullptr)
        return;
    // The first NULL ends the walk, so the array must have no gaps before its last name.
    for (char** n = names; *n != nullptr; n++)
        ut_free(*n);
    ut_free(names);
}

bool IsIPv4Text(const char* text, int allow_port)
{
    if (text == nullptr)
        return false;
    const char* p = text;
    for (int group = 0; group < 4; group++) {
        uint32_t value;
        if (!read_number(&p, 255, &value))
            return false;
        // A dot is demanded after the first three groups, so "1.2.3" fails; what follows the
        // fourth is judged below.
        if (group < 3 && *p++ != '.')
            return false;
    }
    if (*p == '\0')
        return true;
    return allow_port && *p == ':' && is_port_text(p + 1);
}

namespace {

// The embedded IPv4 tail that starts at group_start, cut at a closing
// bracket or a scope; advances *p to its last character.
bool ipv4_tail(const char* group_start, const char** p)
{
    char tail[16];
    size_t n = strcspn(group_start, ")]%");
    if (n >= sizeof tail)
        return false;
    memcpy(tail, group_start, n);
    tail[n] = '\0';
    if (!IsIPv4Text(tail, 0))
        return false;
    *p = group_start + n - 1;
    return true;
}

}  // namespace

// Scans once, counting colons and digits per group, and decides by the counts at the end. Brackets
// must pair, and a port is accepted only behind a closing bracket, because a bare ":80" could be
// one more group.
bool IsIPv6Text(const char* text, int allow_port)
{
    if (text == nullptr || strchr(text, ':') == nullptr)
        return false;
    const char* p = text;
    char close = closing_of(*p);
    if (close != '\0')
        p++;
    int colons = 0;
    bool double_colon = false;
    bool tail = false;
    bool closed = false;
    int digits = 0;
    const char* group_start = p;
    for (; *p != '\0'; p++) {
        char c = *p;
        if (isxdigit(static_cast<unsigned char>(c)) && !tail) {
            // Digits ahead of a dot are counted here too, before the dot shows that the group
            // began an IPv4 tail.
            if (++digits > 4)
                return false;
        } else if (c == ':' && !tail) {
            if (++colons > 7)
                return false;
            if (p[1] == ':') {
                // Each colon of "::" is visited by itself, so ":::" is caught as a second double
                // colon.
                if (double_colon)
                    return false;
                double_colon = true;
            }
            digits = 0;
            group_start = p + 1;
        } else if (c == '.' && !tail) {
            // Leaves p on the last character of the tail, so the loop's own step lands on whatever
            // follows it. Once tail is set, another digit, colon or dot ends in refusal.
            if (!ipv4_tail(group_start, &p))
                return false;
            tail = true;
        } else if (c == '%') {
            p++;
            if (!isalnum(static_cast<unsigned char>(*p)))
                return false;
            while (isalnum(static_cast<unsigned char>(p[1])))
                p++;
            // A scope must be the last part: only the end of the text or the matching bracket may
            // follow its letters and digits.
            if (p[1] != '\0' && (close == '\0' || p[1] != close))
                return false;
        } else if (close != '\0' && c == close) {
            if (colons < 2)
                return false;
            closed = true;
            // Steps past the bracket by hand, since break skips the loop's step and the port check
            // below starts at p.
            p++;
            break;
        } else {
            return false;
        }
    }
    if (close != '\0' && !closed)
        return false;
    if (closed && *p != '\0' && !(allow_port && *p == ':' && is_port_text(p + 1)))
        return false;
    // Seven colons separate eight full groups, "::" stands for missing ones, and an IPv4 tail
    // takes the place of two, so six colons suffice, as in 0:0:0:0:0:ffff:1.2.3.4. "fe:80" fails
    // with its single colon and is thus left to be read as host and port.
    return colons == 7 || (double_colon && colons <= 6) || (tail && (double_colon || colons == 6));
}

bool IsAddressText(const char* text, int allow_port)
{
    return IsIPv4Text(text, allow_port) || IsIPv6Text(text, allow_port);
}

uint32_t PortOfText(const char* text)
{
    if (text == nullptr)
        return 0;
    const char* after = nullptr;
    char close = closing_of(text[0]);
    if (close != '\0') {
        const char* end = strchr(text, close);
        after = end ? end + 1 : nullptr;
    } else if (IsIPv6Text(text, 0)) {
        // Without brackets the last group cannot be told from a port, so none is reported.
        return 0;
    } else {
        after = strchr(text, ':');
    }
    if (after == nullptr || *after != ':')
        return 0;
    after++;
    uint32_t port = 0;
    // Text after the digits is ignored: "host:80/x" gives 80, where the resolving functions would
    // refuse it.
    return read_number(&after, 0xFFFFFFFFu / 10, &port) ? port : 0;
}

// Appends to out without emptying it and returns 1 or 0, not a count. With all set to 0 the search
// stops at the first usable address.
int ResolveHostName(const char* text, IPAddress_list* out, int family_choice, int all)
{
    if (text == nullptr)
        return 0;
    bool numeric_v4 = IsIPv4Text(text, 1);
    bool numeric_v6 = !numeric_v4 && IsIPv6Text(text, 1);
    // Numeric text of a family this host lacks fails here, before any lookup.
    if ((numeric_v4 && !NI.ipv4_available) || (numeric_v6 && !NI.ipv6_available))
        return 0;
    HostPort hp;
    if (!split_host_port(text, &hp))
        return 0;
    // Answered by hand, because inet_addr in the fallback cannot tell this address from an error.
    if (strcmp(hp.host, "255.255.255.255") == 0) {
        if (family_choice == 1)
            return 0;
        append_ipv4(out, INADDR_BROADCAST, hp.port);
        return 1;
    }
    if (NI.ipv6_available) {
        int appended = resolve_with_getaddrinfo(hp, numeric_v4 || numeric_v6, out, family_choice, all);
        // A lookup error ends the search; a lookup that succeeds but offers no address of the
        // wanted family goes on to the IPv4 fallback.
        if (appended < 0)
            return 0;
        if (appended > 0)
            return 1;
    }
    if (family_choice == 1)
        return 0;
    return resolve_ipv4_fallback(hp, numeric_v4, numeric_v6, out, all);
}

int ResolveHostNameAll(const char* text, IPAddress_list* out, int family_choice)
{
    return ResolveHostName(text, out, family_choice, 1);
}

int ResolveAddress(const char* text, IPAddress& out, int family_choice)
{
    IPAddress_list found;
    int ok = ResolveHostName(text, &found, family_choice, 0);
    // out is written on success only, so a caller keeps its former address when the lookup fails.
    if (ok && found.first() != nullptr)
        out.assign(*found.first());
    else
        ok = 0;
    DeleteAddressList(&found);
    return ok;
}

int ResolveAddressWithPort(const char* text, uint16_t port, IPAddress& out, int family_choice)
{
    if (!ResolveAddress(text, out, family_choice))
        return 0;
    // Replaces a port given in the text: "host:80" with port 443 ends up with 443.
    out.set_port(port);
    return 1;
}

// With a port, IPv6 is written in parentheses, such as "(::1):80", a form split_host_port reads
// back. A buffer that is too small gives 0 and may hold part of the text.
int SockAddrToString(const void* sockaddr_bytes, uint32_t sockaddr_length, char* buffer, size_t size,
                     int with_port, int with_scope)
{
    if (size == 0)
        return 0;
    buffer[0] = '\0';
    if (sockaddr_bytes == nullptr)
        return 0;
    char text[60];
    if (!numeric_text(sockaddr_bytes, sockaddr_length, text, sizeof text))
        return 0;
    const sockaddr* base = static_cast<const sockaddr*>(sockaddr_bytes);
    bool v6 = base->sa_family == AF_INET6 || strchr(text, ':') != nullptr;
    if (v6) {
        char* percent = strchr(text, '%');
        uint32_t scope = 0;
        if (base->sa_family == AF_INET6 && sockaddr_length >= sizeof(sockaddr_in6))
            scope = static_cast<const sockaddr_in6*>(sockaddr_bytes)->sin6_scope_id;
        if (!with_scope && percent != nullptr)
            *percent = '\0';
        else if (with_scope && percent == nullptr && scope >= 1 && scope <= 999)
            ut_snprintf(text + strlen(text), sizeof text - strlen(text), "%%%u", unsigned(scope));
    }
    if (!ut_strcpy_bounded(buffer, size, v6 && with_port ? "(" : "", nullptr, nullptr) ||
        !ut_strcat_bounded(buffer, size, text, nullptr, nullptr))
        return 0;
    if (!with_port)
        return 1;
    // The longest text, "):65535", takes 7 characters and a NUL.
    char port_text[10];
    ut_snprintf(port_text, sizeof port_text, "%s:%u", v6 ? ")" : "", unsigned(port_of_sockaddr(sockaddr_bytes)));
    return ut_strcat_bounded(buffer, size, port_text, nullptr, nullptr);
}

IPAddress LoopbackAddress(int want_ipv6)
{
    if (want_ipv6 && NI.ipv6_available) {
        IPAddress loopback;
        sockaddr_storage s;
        fill_ipv6(&s, in6addr_loopback.s6_addr, 0);
        loopback.set_sockaddr(&s, sizeof(sockaddr_in6));
        return loopback;
    }
    return IPAddress(uint32_t(INADDR_LOOPBACK));
}

int HostPortText(const char* host, uint16_t port, char* buffer, size_t size)
{
    IPAddress address;
    if (size > 0)
        buffer[0] = '\0';
    // The lookup admits both families and takes the first address found; on failure the buffer
    // already holds an empty string.
    if (!ResolveAddressWithPort(host, port, address, 2))
        return 0;
    return address.to_string(buffer, size, 1, 0, 1);
}

int NumericAddressText(const char* host, char* buffer, size_t size)
{
    IPAddress address;
    if (size > 0)
        buffer[0] = '\0';
    if (!ResolveAddress(host, address, 2))
        return 0;
    return address.to_string(buffer, size, 0, 0, 1);
}

// The leading bits of the first byte decide: 10 starts with 0 and is A, 172 with 10 is B, 192 with
// 110 is C.
const char* AddressClassLetter(const void* sockaddr_bytes, uint32_t sockaddr_length)
{
    if (sockaddr_bytes == nullptr || sockaddr_length < sizeof(sockaddr_in) ||
        static_cast<const sockaddr*>(sockaddr_bytes)->sa_family != AF_INET)
        return "";
    uint32_t first = ntohl(static_cast<const sockaddr_in*>(sockaddr_bytes)->sin_addr.s_addr) >> 24;
    if ((first & 0x80) == 0)
        return "A";
    if ((first & 0xc0) == 0x80)
        return "B";
    if ((first & 0xe0) == 0xc0)
        return "C";
    return "";
}

IPAddress ClassfulNetmask(const IPAddress& address)
{
    const char* letter = address.valid ? AddressClassLetter(&address.storage, address.length) : "";
    // The empty string's first character is NUL, which selects the default, a mask covering the
    // single host.
    switch (letter[0]) {
    case 'A':
        return ipv4_address(0xFF000000u);
    case 'B':
        return ipv4_address(0xFFFF0000u);
    case 'C':
        return ipv4_address(0xFFFFFF00u);
    default:
        return ipv4_address(0xFFFFFFFFu);
    }
}

IPAddress DefaultBroadcast(const IPAddress& address)
{
    if (address.family() == AF_INET6) {
        static const uint8_t all_nodes[16] = {0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        sockaddr_storage s;
        // IPv6 has no broadcast, so the link-local all-nodes group ff02::1 stands in, with the
        // scope kept so that it stays on the same link.
        fill_ipv6(&s, all_nodes, address.scope());
        return IPAddress(&s, sizeof(sockaddr_in6));
    }
    uint32_t value = address.valid ? address.ipv4_value() : 0;
    if (value == 0)
        return ipv4_address(0xFFFFFFFFu);
    uint32_t mask = ClassfulNetmask(address).ipv4_value();
    return ipv4_address((value & mask) | ~mask);
}

int AddressFamilyOf(int want_ipv6)
{
    return want_ipv6 ? AF_INET6 : AF_INET;
}
