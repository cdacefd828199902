/*
 * Builds a cached list of the host's network interfaces from two /proc files and per-interface
 * ioctl queries, and answers questions about local addresses, host names and the DNS domain from
 * it. TcpUtil::init takes a reference that probes the address families through NI; when the last
 * one goes, the list is dropped. get_interface_list builds the list on first use and the lookups
 * go through it, while RefreshInterfaceList updates it in place. The entries that lookups return
 * still belong to the list, so a refresh or unload can end their life. System queries and resolver
 * calls sit in replaceable function tables.
 */
#include "net/net_interface.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "builtin_keys.h"
#include "net/net_seams.h"
#include "net/net_socket.h"
#include "utils/etc/ut_bounded.h"
#include "utils/etc/ut_memory.h"
#include "utils/ut_stream.h"
#include "utils/ut_syscall.h"

// Start-up objects, in construction order.
NetInterface NI;
NetworkInterface_list TcpUtil::NIList;
// Also the cache flag: 0 means the list has not been built, so it must change together with
// NIList.
uint32_t TcpUtil::NICount = 0;
// Counts successful init() calls that no fini() has matched yet.
int TcpUtil::SingletonNeedsFini = 0;

namespace {

// Defined after NI and NIList, and therefore destroyed before them at exit.
TcpUtil::TcpUtilSingleton g_singleton;

const size_t kLineSize = 1024;

// ---- the real interface sources ---------------------------------------------

int query_ifreq(const char* name, unsigned long request, ifreq* request_data)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Zeroing leaves no stack bytes in the fields that the request does not fill.
    memset(request_data, 0, sizeof *request_data);
    ut_strcpy_bounded(request_data->ifr_name, IFNAMSIZ, name, nullptr, nullptr);
    int result = IoctlRetry(fd, request, request_data);
    CloseRetry(fd);
    return result < 0 ? -1 : 0;
}

int real_flags(const char* name, int* flags)
{
    // ifr_flags is a signed short, and the mask undoes its sign extension: 0x9043 would widen to
    // -28605 but is stored as 36931, so tests on the int see only the 16 real bits.
    ifreq r;
    if (query_ifreq(name, SIOCGIFFLAGS, &r) != 0)
        return -1;
    *flags = r.ifr_flags & 0xffff;
    return 0;
}

unsigned real_index(const char* name)
{
    return if_nametoindex(name);
}

// Address, netmask and broadcast share one union in ifreq, so reading ifr_addr is right for all
// three requests.
int real_sockaddr_query(const char* name, unsigned long request, sockaddr_in* out)
{
    ifreq r;
    if (query_ifreq(name, request, &r) != 0)
        return -1;
    memcpy(out, &r.ifr_addr, sizeof *out);
    return 0;
}

int real_address(const char* name, sockaddr_in* out) { return real_sockaddr_query(name, SIOCGIFADDR, out); }
int real_netmask(const char* name, sockaddr_in* out) { return real_sockaddr_query(name, SIOCGIFNETMASK, out); }
int real_broadcast(const char* name, sockaddr_in* out) { return real_sockaddr_query(name, SIOCGIFBRDADDR, out); }

// The untouched copy from which net_reset_seams restores the table in use.
const NetInterfaceSeam kRealInterfaceSeam = {
    "/proc/net/dev", "/proc/net/if_inet6", real_flags, real_index, real_address, real_netmask, real_broadcast,
};
NetInterfaceSeam g_interface_seam = kRealInterfaceSeam;

const NetLookupSeam kRealLookupSeam = {getaddrinfo, freeaddrinfo, gethostbyname, gethostbyaddr};
NetLookupSeam g_lookup_seam = kRealLookupSeam;

// ---- building the list ------------------------------------------------------

bool is_blank(char c) { return c == ' ' || c == '\t'; }

IPAddress ipv4_of(const sockaddr_in& in)
{
    return IPAddress(&in, sizeof in);
}

// The IPv4 entry of a /proc/net/dev line, or NULL.
NetworkInterface* ipv4_entry(const char* line)
{
    const char* colon = strchr(line, ':');
    if (colon == nullptr)
        return nullptr;
    const char* start = line;
    while (is_blank(*start))
        start++;
    // Nothing but blanks before the colon gives no name. A line such as "  eth0: 12 0" yields
    // "eth0", and the heading lines of the file drop out earlier because they have no colon.
    if (start >= colon)
        return nullptr;
    char name[256];
    ut_strncpy_bounded(name, sizeof name, start, size_t(colon - start), nullptr, nullptr);
    // The kernel takes names of at most IFNAMSIZ - 1 characters, so queries use this shortened
    // copy while the entry is given the longer one.
    char query_name[IFNAMSIZ];
    ut_strcpy_bounded(query_name, sizeof query_name, name, nullptr, nullptr);

    const NetInterfaceSeam& seam = g_interface_seam;
    sockaddr_in address;
    // An interface without an IPv4 address gets no entry here. The test comes before the
    // allocation, so there is nothing to free.
    if (seam.query_address(query_name, &address) != 0)
        return nullptr;
    address.sin_family = AF_INET;
    NetworkInterface* entry = new NetworkInterface();
    ut_strcpy_bounded(entry->name, sizeof entry->name, name, nullptr, nullptr);
    // Flags of 0 count as unknown: is_loopback() then judges by the address.
    if (seam.query_flags(query_name, &entry->flags) != 0)
        entry->flags = 0;
    entry->index = seam.query_index(query_name);
    entry->address = ipv4_of(address);

    sockaddr_in mask;
    if (seam.query_netmask(query_name, &mask) == 0) {
        if (mask.sin_family == 0)
            mask.sin_family = AF_INET;
        entry->netmask = ipv4_of(mask);
    }
    sockaddr_in broadcast;
    // has_broadcast() needs the flags, so they have to be queried before this point.
    if (entry->has_broadcast() && seam.query_broadcast(query_name, &broadcast) == 0) {
        broadcast.sin_family = AF_INET;
        entry->broadcast = ipv4_of(broadcast);
    } else {
        uint32_t m = entry->netmask.valid ? entry->netmask.ipv4_value() : 0;
        entry->broadcast = IPAddress((entry->address.ipv4_value() & m) | ~m);
    }
    entry->ipv4 = 1;
    return entry;
}

// The IPv6 entry of a /proc/net/if_inet6 line, or NULL when it does not scan.
NetworkInterface* ipv6_entry(const char* line)
{
    char groups[8][5];
    unsigned index, prefix, scope, address_flags;
    char name[IFNAMSIZ];
    int used = 0;
    // The address is 32 hex digits without separators, which eight %4s fields cut into groups. %n
    // is not counted in the result, so a full line gives 13.
    int fields = sscanf(line, "%4s%4s%4s%4s%4s%4s%4s%4s %x %x %x %x %15s%n", groups[0], groups[1], groups[2],
                        groups[3], groups[4], groups[5], groups[6], groups[7], &index, &prefix, &scope,
                        &address_flags, name, &used);
    // %15s stops after 15 characters. If the next one is neither a blank nor the end of the line,
    // the name was longer than the buffer and the line is refused.
    if (fields != 13 || (line[used] != '\0' && line[used] != '\n' && !is_blank(line[used])))
        return nullptr;
    char text[48];
    // Joins the groups into text for inet_pton. Eight groups of four, seven colons and the
    // terminator need 40 bytes.
    ut_snprintf(text, sizeof text, "%s:%s:%s:%s:%s:%s:%s:%s", groups[0], groups[1], groups[2], groups[3],
                groups[4], groups[5], groups[6], groups[7]);
    sockaddr_in6 address;
    memset(&address, 0, sizeof address);
    address.sin6_family = AF_INET6;
    if (inet_pton(AF_INET6, text, &address.sin6_addr) != 1)
        return nullptr;
    // The scope id is the interface index; the scanned scope field serves only to reach the name.
    address.sin6_scope_id = index;

    NetworkInterface* entry = new NetworkInterface();
    ut_strcpy_bounded(entry->name, sizeof entry->name, name, nullptr, nullptr);
    entry->index = index;
    // Fills in the default broadcast too, so the loopback case below has to come after it.
    entry->set_address(&address, sizeof address);
    if (entry->address.is_loopback())
        entry->broadcast = entry->address;
    if (g_interface_seam.query_flags(name, &entry->flags) != 0)
        entry->flags = 0;
    entry->ipv4 = 0;
    entry->ipv6 = 1;
    return entry;
}

typedef NetworkInterface* (*LineParser)(const char* line);

// Appends the entry of every line that parses; false when the file cannot be
// opened.
bool read_entries(const char* path, LineParser parse, NetworkInterface_list* list, uint32_t* count)
{
    FILE* file = ut_fopen(path, "r");
    if (file == nullptr)
        return false;
    char line[kLineSize];
    while (fgets(line, sizeof line, file) != nullptr) {
        NetworkInterface* entry = parse(line);
        if (entry != nullptr) {
            // The list takes over the entry, and the count rises with each append to stay in step.
            list->append(entry);
            ++*count;
        }
    }
    fclose(file);
    return true;
}

bool has_loopback(NetworkInterface_list* list)
{
    NetworkInterface_iter it(list);
    while (NetworkInterface* entry = it.next()) {
        if (entry->is_loopback())
            return true;
    }
    return false;
}

void add_synthetic_loopback(NetworkInterface_list* list, uint32_t* count)
{
    NetworkInterface* v4 = new NetworkInterface();
    ut_strcpy_bounded(v4->name, sizeof v4->name, "lo0", nullptr, nullptr);
    v4->address = IPAddress(uint32_t(INADDR_LOOPBACK));
    v4->netmask = IPAddress(uint32_t(0xFF000000u));
    v4->broadcast = IPAddress(uint32_t(0x7FFFFFFFu));
    v4->ipv4 = 1;
    list->append(v4);
    ++*count;
    if (!NI.ipv6_available)
        return;
    NetworkInterface* v6 = new NetworkInterface();
    ut_strcpy_bounded(v6->name, sizeof v6->name, "lo0", nullptr, nullptr);
    v6->address = LoopbackAddress(1);
    v6->broadcast = v6->address;
    v6->ipv6 = 1;
    list->append(v6);
    ++*count;
}

NetworkInterface* find_equal(NetworkInterface_list* list, const IPAddress& address)
{
    NetworkInterface_iter it(list);
    while (NetworkInterface* entry = it.next()) {
        if (entry->address.equals(address))
            return entry;
    }
    return nullptr;
}

// The colon test skips the heading lines of /proc/net/dev; if_inet6 has no headings, so there each
// line counts.
uint32_t count_lines(FILE* file, bool with_colon_only)
{
    uint32_t lines = 0;
    char line[kLineSize];
    while (fgets(line, sizeof line, file) != nullptr) {
        if (!with_colon_only || strchr(line, ':') != nullptr)
            lines++;
    }
    return lines;
}

bool is_end_of_word(char c)
{
    return c == '\0' || is_blank(c) || c == '\n' || c == '\r';
}

}  // namespace

NetLookupSeam* net_lookup_seam() { return &g_lookup_seam; }
NetInterfaceSeam* net_interface_seam() { return &g_interface_seam; }

void net_reset_seams()
{
    g_lookup_seam = kRealLookupSeam;
    g_interface_seam = kRealInterfaceSeam;
    net_socket_seam()->connect = ::connect;
}

// ---- start-up ---------------------------------------------------------------

int NetInterface::load()
{
    // The sockets are opened only to learn whether the kernel supports the family. Lack of both is
    // not an error: the result is 1 either way.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd >= 0) {
        ipv4_available = 1;
        CloseRetry(fd);
    }
    fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd >= 0) {
        ipv6_available = 1;
        CloseRetry(fd);
    }
    return 1;
}

TcpUtil::TcpUtilSingleton::~TcpUtilSingleton()
{
    // Makes a fini() that runs after this object's destruction return at once instead of releasing
    // it.
    TcpUtil::SingletonNeedsFini = 0;
}

int TcpUtil::TcpUtilSingleton::load()
{
    return NI.acquire();
}

void TcpUtil::TcpUtilSingleton::before_unload()
{
    // The count goes back to 0 along with the entries, so that a later use builds the list anew.
    // NI is released last, mirroring load().
    DeleteInterfaceList(&TcpUtil::NIList);
    TcpUtil::NICount = 0;
    NI.release();
}

int TcpUtil::init()
{
    int usable = g_singleton.acquire();
    if (usable)
        SingletonNeedsFini++;
    return usable;
}

void TcpUtil::fini()
{
    // A surplus fini() is ignored, so it can't release a reference that it does not hold.
    if (SingletonNeedsFini <= 0)
        return;
    SingletonNeedsFini--;
    g_singleton.release();
}

NetworkInterface_list* TcpUtil::get_interface_list(uint32_t* count)
{
    // A finished build holds at least one loopback entry, so its count is above 0 and later calls
    // reuse the list. The count is stored only after the build has succeeded.
    if (NICount == 0) {
        DeleteInterfaceList(&NIList);
        uint32_t built = 0;
        if (!BuildInterfaceList(&NIList, &built)) {
            DeleteInterfaceList(&NIList);
            return nullptr;
        }
        NICount = built;
    }
    if (count != nullptr)
        *count = NICount;
    return &NIList;
}

// ---- NetworkInterface -------------------------------------------------------

NetworkInterface::NetworkInterface() : index(0), flags(0), ipv4(0), ipv6(0), seen(0)
{
    memset(mac, 0, sizeof mac);
    memset(name, 0, sizeof name);
}

NetworkInterface::~NetworkInterface() = default;

bool NetworkInterface::is_loopback() const
{
    // Known flags decide alone, even against the address; the address counts only when the flags
    // are 0.
    if (flags != 0)
        return (flags & IFF_LOOPBACK) != 0;
    return address.is_loopback();
}

bool NetworkInterface::same_subnet(const IPAddress& other) const
{
    if (!ipv4 || !address.valid || !netmask.valid || !other.valid || other.family() != AF_INET)
        return false;
    uint32_t m = netmask.ipv4_value();
    return (address.ipv4_value() & m) == (other.ipv4_value() & m);
}

void NetworkInterface::set_netmask(const IPAddress& mask)
{
    if (ipv4)
        netmask = mask;
}

void NetworkInterface::set_address(const void* sockaddr_bytes, uint32_t sockaddr_length)
{
    set_address(IPAddress(sockaddr_bytes, sockaddr_length));
}

void NetworkInterface::set_address(const IPAddress& value)
{
    // Overwrites broadcast and netmask with defaults for the address, so a call to set_netmask has
    // to follow this one. The ipv4 mark also depends on NI having found IPv4 available.
    address = value;
    ipv6 = value.ipv6;
    ipv4 = !ipv6 && NI.ipv4_available;
    broadcast = DefaultBroadcast(value);
    netmask = ipv6 ? IPAddress() : ClassfulNetmask(value);
}

void NetworkInterface::copy_to(NetworkInterface& other) const
{
    // The seen mark is left out, as it belongs to the refresh of the list that holds the entry.
    other.address = address;
    other.netmask = netmask;
    other.broadcast = broadcast;
    memcpy(other.mac, mac, sizeof mac);
    other.index = index;
    memcpy(other.name, name, sizeof name);
    other.flags = flags;
    other.ipv4 = ipv4;
    other.ipv6 = ipv6;
}

// For n bytes the buffer needs 3n characters with a separator and 2n + 1 without, terminator
// included. If it is too small the result is 0, and the buffer may hold part of the text.
int NetworkInterface::mac_text(char* buffer, size_t size, char separator) const
{
    if (size == 0)
        return 0;
    buffer[0] = '\0';
    char piece[4];
    for (size_t i = 0; i < sizeof mac; i++) {
        if (i > 0 && separator != '\0') {
            const char sep[2] = {separator, '\0'};
            if (!ut_strcat_bounded(buffer, size, sep, nullptr, nullptr))
                return 0;
        }
        ut_snprintf(piece, sizeof piece, "%02x", unsigned(mac[i]));
        if (!ut_strcat_bounded(buffer, size, piece, nullptr, nullptr))
            return 0;
    }
    return 1;
}

int NetworkInterface::mac_text_reversed(char* buffer, size_t size) const
{
    NetworkInterface reversed;
    for (size_t i = 0; i < sizeof mac; i++)
        reversed.mac[i] = mac[sizeof mac - 1 - i];
    return reversed.mac_text(buffer, size, ':');
}

// ---- list functions ---------------------------------------------------------

void DeleteInterfaceList(NetworkInterface_list* list)
{
    while (NetworkInterface* entry = list->take_first())
        delete entry;
}

// Appends to the list without emptying it, so callers pass an empty one. An unreadable file adds
// nothing and is no failure; the loopback test runs after both files, so such a host still gets
// loopback entries.
int BuildInterfaceList(NetworkInterface_list* list, uint32_t* count)
{
    uint32_t built = 0;
    read_entries(g_interface_seam.dev_path, ipv4_entry, list, &built);
    if (NI.ipv6_available)
        read_entries(g_interface_seam.inet6_path, ipv6_entry, list, &built);
    if (!has_loopback(list))
        add_synthetic_loopback(list, &built);
    if (count != nullptr)
        *count = built;
    return 1;
}

int RefreshInterfaceList()
{
    // With nothing cached there is nothing to compare; 1 reports a change, and the next
    // get_interface_list() builds the list.
    if (TcpUtil::NICount == 0)
        return 1;
    NetworkInterface_list fresh;
    uint32_t built = 0;
    BuildInterfaceList(&fresh, &built);
    NetworkInterface_list& current = TcpUtil::NIList;
    {
        NetworkInterface_iter it(&current);
        while (NetworkInterface* entry = it.next())
            entry->seen = 0;
    }
    int changed = 0;
    while (NetworkInterface* entry = fresh.take_first()) {
        // Entries are matched by address alone. A known one stays in place with its old name and
        // flags, so pointers to it remain valid. With A and B cached and B and C found, C is
        // appended, A is deleted and the result is 1.
        NetworkInterface* known = find_equal(&current, entry->address);
        if (known != nullptr) {
            known->seen = 1;
            delete entry;
            continue;
        }
        // Without this mark the sweep below would delete the new entry again.
        entry->seen = 1;
        current.append(entry);
        TcpUtil::NICount++;
        changed = 1;
    }
    NetworkInterface_iter it(&current);
    while (NetworkInterface* entry = it.next()) {
        // The entry is deleted without being taken out first, so the loop relies on its
        // destruction to unlink it and on the iterator having already moved past it.
        if (!entry->seen) {
            delete entry;
            TcpUtil::NICount--;
            changed = 1;
        }
    }
    return changed;
}

NetworkInterface* FindInterfaceByAddress(const IPAddress& address)
{
    NetworkInterface_list* list = TcpUtil::get_interface_list(nullptr);
    return list ? find_equal(list, address) : nullptr;
}

bool IsInterfaceAddress(const IPAddress& address)
{
    return FindInterfaceByAddress(address) != nullptr;
}

bool IsInterfaceAddress(const void* sockaddr_bytes, uint32_t sockaddr_length)
{
    return IsInterfaceAddress(IPAddress(sockaddr_bytes, sockaddr_length));
}

NetworkInterface* FindInterfaceByName(const char* name)
{
    if (name == nullptr || name[0] == '\0')
        return nullptr;
    NetworkInterface_list* list = TcpUtil::get_interface_list(nullptr);
    if (list == nullptr)
        return nullptr;
    NetworkInterface_iter it(list);
    while (NetworkInterface* entry = it.next()) {
        if (strcmp(entry->name, name) == 0)
            return entry;
    }
    return nullptr;
}

bool IsLocalAddressText(const char* text)
{
    if (text == nullptr || text[0] == '\0')
        return false;
    char numeric[59];
    NumericAddressText(text, numeric, sizeof numeric);
    // The two usual loopback addresses are settled without the interface list. After that only
    // text that passes as an address goes on to ResolveAddress.
    if (strcmp(numeric, "127.0.0.1") == 0 || strcmp(numeric, "::1") == 0)
        return true;
    if (!IsAddressText(text, 1))
        return false;
    IPAddress address;
    return ResolveAddress(text, address, 2) && IsInterfaceAddress(address);
}

// The caller sets *first to nonzero once and passes it to each call, so that ";" goes between
// addresses and not before the first: "a;b;c".
void WriteAddress(UTOStream* out, int* first, const IPAddress& address)
{
    char text[65];
    address.to_string(text, sizeof text, 1, 0, 0);
    if (!*first)
        ut_stream_write(out, ";", 1);
    ut_stream_write(out, text, uint32_t(strlen(text)));
    *first = 0;
}

void WriteLocalAddresses(UTOStream* out, int* first, const IPAddress& address)
{
    // A specific address is written as it is. A wildcard stands for the addresses of all
    // interfaces except loopback, each with the wildcard's port.
    if (!address.is_any_ipv4() && !address.is_any()) {
        WriteAddress(out, first, address);
        return;
    }
    NetworkInterface_list* list = TcpUtil::get_interface_list(nullptr);
    if (list == nullptr)
        return;
    NetworkInterface_iter it(list);
    while (NetworkInterface* entry = it.next()) {
        if (entry->address.is_loopback())
            continue;
        // The port is set on a copy, since the entry belongs to the shared list.
        IPAddress with_port(entry->address);
        with_port.set_port(address.port());
        WriteAddress(out, first, with_port);
    }
}

// On 1 the caller owns a NULL-terminated array and the strings in it; on 0 *names is NULL. Names
// that several interfaces share appear once.
int InterfaceHostNames(char*** names)
{
    *names = nullptr;
    NetworkInterface_list* list = TcpUtil::get_interface_list(nullptr);
    if (list == nullptr)
        return 0;
    size_t used = 0;
    size_t room = 8;
    char** found = static_cast<char**>(ut_malloc_zero(room * sizeof(char*)));
    if (found == nullptr)
        return 0;
    NetworkInterface_iter it(list);
    while (NetworkInterface* entry = it.next()) {
        char** looked_up = nullptr;
        if (entry->is_loopback() || !entry->address.reverse_lookup(&looked_up))
            continue;
        for (char** n = looked_up; *n != nullptr; n++) {
            bool known = false;
            for (size_t i = 0; i < used && !known; i++)
                known = strcmp(found[i], *n) == 0;
            if (known)
                continue;
            // One slot stays free for the terminating NULL. With room for 8, seven names fit and
            // the eighth first doubles the array to 16; the new half is cleared because realloc
            // leaves it undefined.
            if (used + 1 == room) {
                found = static_cast<char**>(ut_realloc_or_die(found, 2 * room * sizeof(char*)));
                memset(found + room, 0, room * sizeof(char*));
                room *= 2;
            }
            // Copied because the looked-up list is freed right after this loop.
            found[used++] = ut_strdup(*n);
        }
        FreeNameList(looked_up);
    }
    if (used == 0) {
        ut_free(found);
        return 0;
    }
    *names = found;
    return 1;
}

// Counts lines, not entries: interfaces without an IPv4 address are included, so the result can
// differ from NICount. -1 means the first file could not be opened; a missing IPv6 file just adds
// nothing.
int CountInterfaceLines()
{
    FILE* dev = ut_fopen(g_interface_seam.dev_path, "r");
    if (dev == nullptr)
        return -1;
    uint32_t lines = count_lines(dev, true);
    fclose(dev);
    FILE* inet6 = ut_fopen(g_interface_seam.inet6_path, "r");
    if (inet6 != nullptr) {
        lines += count_lines(inet6, false);
        fclose(inet6);
    }
    return int(lines);
}

int net_domain_in_resolv_conf(const char* domain, const char* path)
{
    size_t domain_length = domain ? strlen(domain) : 0;
    if (domain_length == 0)
        return 0;
    int fd = ut_open(path, O_RDONLY, 0);
    if (fd < 0)
        return 0;
    // Room for the 4096 bytes read and a terminator; text beyond them is not searched.
    char text[4097];
    ssize_t n = ut_read(fd, text, 4096);
    ut_close(fd);
    // Covers a failed read (-1) as well as a file no longer than the domain itself.
    if (n <= ssize_t(domain_length))
        return 0;
    text[n] = '\0';
    // A match must begin the file or follow a blank, and end at a word end or at one trailing dot.
    // For example.com, "search Example.com." matches because case is ignored, while
    // "notexample.com" and "example.com.au" do not.
    for (ssize_t i = 0; i + ssize_t(domain_length) <= n; i++) {
        if (i > 0 && !is_blank(text[i - 1]))
            continue;
        if (strncasecmp(text + i, domain, domain_length) != 0)
            continue;
        const char* after = text + i + domain_length;
        if (is_end_of_word(*after) || (*after == '.' && is_end_of_word(after[1])))
            return 1;
    }
    return 0;
}

int IsOrgDomainInResolvConf()
{
    return net_domain_in_resolv_conf(NET_ORG_DOMAIN, "/etc/resolv.conf");
}

int IsHostOnOrgNetwork()
{
    // Without a private address on some interface, or without a list at all, resolv.conf decides.
    // Otherwise the answer is whether the probe host resolves, and an empty probe name gives 0
    // without a lookup.
    NetworkInterface_list* list = TcpUtil::get_interface_list(nullptr);
    bool any_private = false;
    if (list != nullptr) {
        NetworkInterface_iter it(list);
        while (NetworkInterface* entry = it.next())
            any_private = any_private || entry->address.is_private();
    }
    if (!any_private)
        return IsOrgDomainInResolvConf();
    const char* probe_host = NET_ORG_PROBE_HOST;
    if (probe_host[0] == '\0')
        return 0;
    IPAddress address;
    return ResolveAddress(probe_host, address, 2);
}
