#ifndef NET_SEAMS_H
#define NET_SEAMS_H

// Internal replacement points for the system's name and interface sources.
// They default to the real calls; only tests change them.

#include <netdb.h>
#include <netinet/in.h>

struct NetLookupSeam {
    int (*get_addr_info)(const char* node, const char* service, const struct addrinfo* hints,
                         struct addrinfo** result);
    void (*free_addr_info)(struct addrinfo* result);
    struct hostent* (*get_host_by_name)(const char* name);
    struct hostent* (*get_host_by_addr)(const void* address, socklen_t length, int family);
};

// Each query answers 0 and fills its output, or -1.
struct NetInterfaceSeam {
    const char* dev_path;
    const char* inet6_path;
    int (*query_flags)(const char* name, int* flags);
    unsigned (*query_index)(const char* name);
    int (*query_address)(const char* name, struct sockaddr_in* out);
    int (*query_netmask)(const char* name, struct sockaddr_in* out);
    int (*query_broadcast)(const char* name, struct sockaddr_in* out);
};

// The connect call of ConnectWithTimeout.
struct NetSocketSeam {
    int (*connect)(int fd, const struct sockaddr* address, socklen_t length);
};

NetLookupSeam* net_lookup_seam();
NetSocketSeam* net_socket_seam();
NetInterfaceSeam* net_interface_seam();
// Restores the real sources.
void net_reset_seams();

// The resolv.conf scan behind IsOrgDomainInResolvConf.
int net_domain_in_resolv_conf(const char* domain, const char* path);

#endif
