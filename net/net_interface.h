#ifndef NET_INTERFACE_H
#define NET_INTERFACE_H

// Network start-up (which families the machine can use) and the list of the
// machine's network interfaces.

#include <cstddef>
#include <cstdint>

#include "net/net_address.h"
#include "utils/etc/ut_export.h"
#include "utils/etc/ut_list.h"
#include "utils/ut_dll.h"

class UTOStream;

// Whether IPv4 and IPv6 sockets can be created; probed on the first acquire.
class NetInterface : public DLLLoadingMonitor {
public:
    int ipv4_available = 0;
    int ipv6_available = 0;

protected:
    int load() override;
};

UT_EXPORT extern NetInterface NI;

class NetworkInterface : public c_utils_link {
public:
    NetworkInterface();
    ~NetworkInterface() override;

    bool is_up() const { return (flags & 1) != 0; }
    bool has_broadcast() const { return (flags & 2) != 0; }
    // The loopback flag when flags are known, else the address decides.
    bool is_loopback() const;
    // IPv4 only: both sides agree under the netmask.
    bool same_subnet(const IPAddress& other) const;
    void set_netmask(const IPAddress& mask);
    void set_address(const void* sockaddr_bytes, uint32_t sockaddr_length);
    void set_address(const IPAddress& value);
    // Every field but the seen mark.
    void copy_to(NetworkInterface& other) const;
    // "%02x" per byte in order, joined by separator (none when it is 0).
    int mac_text(char* buffer, size_t size, char separator) const;
    // Last byte first, joined by ':'.
    int mac_text_reversed(char* buffer, size_t size) const;

    IPAddress address;
    IPAddress netmask;
    IPAddress broadcast;
    uint8_t mac[6];
    uint32_t index;
    char name[256];
    int flags;
    int ipv4;
    int ipv6;
    int seen;
};

class NetworkInterface_list : public c_utils_list<NetworkInterface> {};
class NetworkInterface_iter : public c_utils_iter<NetworkInterface> {
public:
    explicit NetworkInterface_iter(NetworkInterface_list* list) : c_utils_iter<NetworkInterface>(list) {}
};

class TcpUtil {
public:
    class TcpUtilSingleton : public DLLLoadingMonitor {
    public:
        ~TcpUtilSingleton() override;

    protected:
        int load() override;
        void before_unload() override;
    };

    // 1 when the network layer is usable; counts one pending fini.
    static int init();
    // Takes one pending fini and releases the singleton; else nothing.
    static void fini();
    // The interface list, built on first use; NULL when it cannot be built.
    static NetworkInterface_list* get_interface_list(uint32_t* count);

    UT_EXPORT static NetworkInterface_list NIList;
    UT_EXPORT static uint32_t NICount;
    UT_EXPORT static int SingletonNeedsFini;
};

// Appends the machine's interfaces to list and counts them; 1 on success.
int BuildInterfaceList(NetworkInterface_list* list, uint32_t* count);
// Brings the interface list up to date; 1 when it changed or was never built.
int RefreshInterfaceList();
void DeleteInterfaceList(NetworkInterface_list* list);

NetworkInterface* FindInterfaceByAddress(const IPAddress& address);
bool IsInterfaceAddress(const IPAddress& address);
bool IsInterfaceAddress(const void* sockaddr_bytes, uint32_t sockaddr_length);
NetworkInterface* FindInterfaceByName(const char* name);

bool IsLocalAddressText(const char* text);
// Numeric text with port, preceded by ';' unless *first; clears *first.
void WriteAddress(UTOStream* out, int* first, const IPAddress& address);
// The address, or for a wildcard every non-loopback interface address, each
// with the address's port.
void WriteLocalAddresses(UTOStream* out, int* first, const IPAddress& address);
// Host names of the non-loopback interface addresses, each once; free the
// array with FreeNameList. 1 when any was found.
int InterfaceHostNames(char*** names);
int CountInterfaceLines();

int IsOrgDomainInResolvConf();
int IsHostOnOrgNetwork();

#endif
