// Exposes the network layer on the command line: resolution, the interface
// list and the local-address tests.

#include <cstdio>
#include <cstring>

#include "net/net_address.h"
#include "net/net_interface.h"
#include "utils/ut_stream.h"

namespace {

const char kUsage[] =
    "usage: netprobe resolve [--family 4|6|any] [--all] TEXT\n"
    "       netprobe interfaces\n"
    "       netprobe local TEXT\n"
    "       netprobe local-addresses TEXT\n";

// Exit status 2 is kept for wrong usage, apart from 1 for a failed lookup or start.
int usage()
{
    fputs(kUsage, stderr);
    return 2;
}

// The family choice of a --family value, or -1.
int family_choice(const char* value)
{
    if (strcmp(value, "4") == 0)
        return 0;
    if (strcmp(value, "6") == 0)
        return 1;
    if (strcmp(value, "any") == 0)
        return 2;
    return -1;
}

// argv begins after the word "resolve" and must hold at least one argument, which run() ensures.
int resolve(int argc, char** argv)
{
    int choice = 2;
    int all = 0;
    int i = 0;
    // Stops before the last argument, so that one is always the text to resolve, even if it looks
    // like an option. In "--family 6 host" the option takes index 1 as its value and index 2
    // remains; in "--family 6" no value is left before the text, which is a usage error.
    for (; i < argc - 1; i++) {
        if (strcmp(argv[i], "--all") == 0) {
            all = 1;
        } else if (strcmp(argv[i], "--family") == 0 && i + 1 < argc - 1) {
            choice = family_choice(argv[++i]);
            if (choice < 0)
                return usage();
        } else {
            return usage();
        }
    }
    if (i != argc - 1)
        return usage();
    const char* text = argv[i];
    IPAddress_list found;
    int ok = ResolveHostName(text, &found, choice, all);
    // The port is printed only when the text named a nonzero one.
    int with_port = PortOfText(text) != 0;
    IPAddress_iter it(&found);
    // Whatever was found is printed first; the exit status comes from the resolver's result, not
    // from the number of lines.
    while (IPAddress* address = it.next()) {
        char line[128];
        address->to_string(line, sizeof line, with_port, 0, 1);
        printf("%s\n", line);
    }
    DeleteAddressList(&found);
    return ok ? 0 : 1;
}

// Writes "-" for an invalid address or one that does not fit, so that each interface line keeps
// its eight columns.
void address_text(const IPAddress& address, char* text, size_t size)
{
    if (!address.valid || !address.to_string(text, size, 0, 0, 0))
        snprintf(text, size, "-");
}

// One line per interface: name, index, family, address, netmask, broadcast, flags in hex, and 1
// for loopback or 0.
int interfaces()
{
    uint32_t count = 0;
    NetworkInterface_list* list = TcpUtil::get_interface_list(&count);
    if (list == nullptr)
        return 1;
    NetworkInterface_iter it(list);
    while (NetworkInterface* entry = it.next()) {
        char address[80], netmask[80], broadcast[80];
        address_text(entry->address, address, sizeof address);
        address_text(entry->netmask, netmask, sizeof netmask);
        address_text(entry->broadcast, broadcast, sizeof broadcast);
        printf("%s %u %s %s %s %s 0x%x %d\n", entry->name, unsigned(entry->index), entry->ipv6 ? "v6" : "v4",
               address, netmask, broadcast, unsigned(entry->flags), entry->is_loopback() ? 1 : 0);
    }
    return 0;
}

int local_addresses(const char* text)
{
    IPAddress address;
    if (!ResolveAddress(text, address, 2))
        return 1;
    // Not initialised here, so the terminator that printf needs has to come from what runs in the
    // block below.
    char line[4096];
    {
        UTStrOStream out(line, sizeof line);
        int first = 1;
        WriteLocalAddresses(&out, &first, address);
    }
    printf("%s\n", line);
    return 0;
}

// Returns the exit status. Argument counts are exact except for resolve, which takes options.
int run(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    const char* command = argv[1];
    if (strcmp(command, "resolve") == 0 && argc >= 3)
        return resolve(argc - 2, argv + 2);
    if (strcmp(command, "interfaces") == 0 && argc == 2)
        return interfaces();
    if (strcmp(command, "local") == 0 && argc == 3) {
        // The answer is the printed 1 or 0; the exit status is 0 in both cases.
        printf("%d\n", IsLocalAddressText(argv[2]) ? 1 : 0);
        return 0;
    }
    if (strcmp(command, "local-addresses") == 0 && argc == 3)
        return local_addresses(argv[2]);
    return usage();
}

}  // namespace

int main(int argc, char** argv)
{
    // Started before the arguments are looked at, and stopped after run() on every path, so the
    // commands can return early without cleaning up.
    if (!TcpUtil::init()) {
        fputs("netprobe: the network layer could not be started\n", stderr);
        return 1;
    }
    int status = run(argc, argv);
    TcpUtil::fini();
    return status;
}
