/*
 * Checks the interface list against made-up machines. The fixture points the interface seam at two
 * files in a temporary directory and at fake per-name queries that answer from one shared map. A
 * test writes the files, fills the map, builds or refreshes the list through the real entry points
 * and compares the result as text. The built list and its count are static, so the fixture empties
 * them before and after each of its tests. The resolv.conf test stands apart and scans a temporary
 * file of its own.
 */
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <net/if.h>
#include <string>
#include <unistd.h>

#include "net/net_interface.h"
#include "net/net_seams.h"
#include "utils/ut_stream.h"

namespace {

// One fixture interface as the per-name queries see it.
struct FakeInterface {
    // Holds IFF_ bits; IFF_UP and IFF_BROADCAST are the bits 1 and 2 that is_up and has_broadcast
    // test.
    int flags;
    unsigned index;
    const char* address;  // NULL: no IPv4 address
    const char* netmask;
    const char* broadcast;
};

// Global because the seam takes plain function pointers, which cannot carry a fixture object.
// Names are matched exactly.
std::map<std::string, FakeInterface> g_interfaces;

const FakeInterface* lookup(const char* name)
{
    // find rather than the index operator, which would insert an empty entry for a name the test
    // never defined.
    auto it = g_interfaces.find(name);
    return it == g_interfaces.end() ? nullptr : &it->second;
}

int fake_flags(const char* name, int* flags)
{
    const FakeInterface* f = lookup(name);
    if (f == nullptr)
        return -1;
    *flags = f->flags;
    return 0;
}

// An unknown name gives 0, as if_nametoindex does, since no real interface has that index.
unsigned fake_index(const char* name)
{
    const FakeInterface* f = lookup(name);
    return f ? f->index : 0;
}

// A NULL text plays an interface that lacks this address: the query then fails and leaves out
// untouched. Other texts must be dotted IPv4 numbers, because the result of inet_pton is not
// looked at.
int fill(const char* text, sockaddr_in* out)
{
    if (text == nullptr)
        return -1;
    memset(out, 0, sizeof *out);
    out->sin_family = AF_INET;
    inet_pton(AF_INET, text, &out->sin_addr);
    return 0;
}

int fake_address(const char* name, sockaddr_in* out)
{
    const FakeInterface* f = lookup(name);
    return f ? fill(f->address, out) : -1;
}

int fake_netmask(const char* name, sockaddr_in* out)
{
    const FakeInterface* f = lookup(name);
    return f ? fill(f->netmask, out) : -1;
}

int fake_broadcast(const char* name, sockaddr_in* out)
{
    const FakeInterface* f = lookup(name);
    return f ? fill(f->broadcast, out) : -1;
}

// Two heading lines as in /proc/net/dev. The interface rows follow them, and CountInterfaceLines
// is expected to leave the headings out.
const char kDevHeader[] =
    "Inter-|   Receive                            |  Transmit\n"
    " face |bytes    packets errs drop fifo frame |bytes    packets\n";

class InterfaceList : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/net_if_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        dev_ = dir_ + "/dev";
        inet6_ = dir_ + "/if_inet6";
        g_interfaces.clear();
        NetInterfaceSeam* seam = net_interface_seam();
        // The seam keeps bare pointers into dev_ and inet6_, so neither string may change until
        // net_reset_seams has run.
        seam->dev_path = dev_.c_str();
        seam->inet6_path = inet6_.c_str();
        seam->query_flags = fake_flags;
        seam->query_index = fake_index;
        seam->query_address = fake_address;
        seam->query_netmask = fake_netmask;
        seam->query_broadcast = fake_broadcast;
        forget_list();
    }
    void TearDown() override
    {
        forget_list();
        net_reset_seams();
        // The files go before the directory because rmdir refuses one that is not empty. A test
        // that wrote no file just makes unlink fail, which is ignored.
        unlink(dev_.c_str());
        unlink(inet6_.c_str());
        rmdir(dir_.c_str());
    }
    static void forget_list()
    {
        // List and count are separate variables and must be reset together, or the next test would
        // start with a count that does not match its list.
        DeleteInterfaceList(&TcpUtil::NIList);
        TcpUtil::NICount = 0;
    }
    static void write_file(const std::string& path, const std::string& text)
    {
        // Mode "w" truncates, so a second call replaces the earlier rows; the refresh test depends
        // on that.
        FILE* f = fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(text.c_str(), f);
        fclose(f);
    }
    void write_dev(const std::string& lines) { write_file(dev_, kDevHeader + lines); }
    // One line per entry in list order: name, index, family, address, netmask, broadcast, then
    // "loop" for a loopback. A single string comparison thus checks content and order together.
    static std::string describe(NetworkInterface_list* list)
    {
        std::string text;
        NetworkInterface_iter it(list);
        while (NetworkInterface* e = it.next()) {
            char address[64], mask[64], broadcast[64];
            e->address.to_string(address, sizeof address, 0, 0, 1);
            // IPv6 entries have no valid netmask and show "-". The casts give both branches the
            // type void, which the conditional operator needs here.
            e->netmask.valid ? (void)e->netmask.to_string(mask, sizeof mask, 0, 0, 0) : (void)strcpy(mask, "-");
            e->broadcast.to_string(broadcast, sizeof broadcast, 0, 0, 1);
            text += std::string(e->name) + " " + std::to_string(e->index) + " " + (e->ipv6 ? "v6 " : "v4 ") +
                    address + " " + mask + " " + broadcast + (e->is_loopback() ? " loop" : "") + "\n";
        }
        return text;
    }

    std::string dir_, dev_, inet6_;
};

TEST_F(InterfaceList, InterfacesWithoutIPv4AreDroppedAndLoopbackIsKept)
{
    write_dev("    lo: 1 2 3\n  eth0: 4 5 6\n  eth1: 7 8 9\n");
    g_interfaces["lo"] = {IFF_UP | IFF_LOOPBACK, 1, "127.0.0.1", "255.0.0.0", nullptr};
    g_interfaces["eth0"] = {IFF_UP | IFF_BROADCAST, 2, "192.0.2.7", "255.255.255.0", "192.0.2.255"};
    // eth1 has a row in the file but its address query fails, so three rows yield two entries
    // while CountInterfaceLines still says 3.
    g_interfaces["eth1"] = {IFF_UP | IFF_BROADCAST, 3, nullptr, nullptr, nullptr};
    uint32_t count = 0;
    NetworkInterface_list* list = TcpUtil::get_interface_list(&count);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(describe(list), "lo 1 v4 127.0.0.1 255.0.0.0 127.255.255.255 loop\n"
                              "eth0 2 v4 192.0.2.7 255.255.255.0 192.0.2.255\n");
    EXPECT_EQ(FindInterfaceByName("eth0"), list->first()->next);
    EXPECT_EQ(FindInterfaceByName(""), nullptr);
    EXPECT_EQ(CountInterfaceLines(), 3);
}

// Neither file is written here, so both paths lead nowhere. How many entries come back depends on
// whether the real machine has IPv6.
TEST_F(InterfaceList, MissingProcGivesTheSyntheticLoopback)
{
    uint32_t count = 0;
    NetworkInterface_list* list = TcpUtil::get_interface_list(&count);
    ASSERT_NE(list, nullptr);
    if (NI.ipv6_available) {
        EXPECT_EQ(count, 2u);
        EXPECT_EQ(describe(list), "lo0 0 v4 127.0.0.1 255.0.0.0 127.255.255.255 loop\n"
                                  "lo0 0 v6 ::1 - ::1 loop\n");
    } else {
        EXPECT_EQ(count, 1u);
    }
    EXPECT_EQ(CountInterfaceLines(), -1);
}

TEST_F(InterfaceList, IPv6LinesAreReadWholeAndTakeInterfaceFlags)
{
    if (!NI.ipv6_available)
        GTEST_SKIP() << "IPv6 entries are read only when the machine has IPv6";
    // Headings without rows differ from a missing file: no lo0 is made up, and the entries come
    // from the IPv6 table alone.
    write_dev("");
    // Two of the five lines must vanish: the one with a 19-character name and the one that is no
    // table row. The 15-character name is kept whole. The second column is the index in
    // hexadecimal, so eth0 gets 4 although the map has no eth0.
    write_file(inet6_, "fe800000000000000000000000000001 05 40 20 80 abcdefghijklmno\n"
                       "00000000000000000000000000000001 01 80 10 80       lo\n"
                       "20010db8000000000000000000000001 02 40 00 80 abcdefghijklmnopqrs\n"
                       "garbage\n"
                       "fd000000000000000000000000000002 04 40 00 00     eth0\n");
    g_interfaces["lo"] = {IFF_UP | IFF_LOOPBACK, 1, nullptr, nullptr, nullptr};
    uint32_t count = 0;
    NetworkInterface_list* list = TcpUtil::get_interface_list(&count);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(describe(list), "abcdefghijklmno 5 v6 fe80::1%5 - ff02::1%5\n"
                              "lo 1 v6 ::1%1 - ::1%1 loop\n"
                              "eth0 4 v6 fd00::2%4 - ff02::1%4\n");
}

TEST_F(InterfaceList, RefreshAddsAndDrops)
{
    write_dev("    lo: 1\n  eth0: 2\n");
    g_interfaces["lo"] = {IFF_UP | IFF_LOOPBACK, 1, "127.0.0.1", "255.0.0.0", nullptr};
    g_interfaces["eth0"] = {IFF_UP, 2, "192.0.2.7", "255.255.255.0", nullptr};
    // eth2 can be queried from the start but stays out of the list until the file names it.
    g_interfaces["eth2"] = {IFF_UP, 4, "198.51.100.2", "255.255.255.0", nullptr};
    EXPECT_EQ(RefreshInterfaceList(), 1);  // never built
    ASSERT_NE(TcpUtil::get_interface_list(nullptr), nullptr);
    EXPECT_EQ(RefreshInterfaceList(), 0);
    // One name goes and one comes, so the count stays 2 and only a comparison of the entries
    // themselves can notice the change.
    write_dev("    lo: 1\n  eth2: 2\n");
    EXPECT_EQ(RefreshInterfaceList(), 1);
    EXPECT_EQ(TcpUtil::NICount, 2u);
    EXPECT_EQ(describe(&TcpUtil::NIList), "lo 1 v4 127.0.0.1 255.0.0.0 127.255.255.255 loop\n"
                                          "eth2 4 v4 198.51.100.2 255.255.255.0 198.51.100.255\n");
}

TEST_F(InterfaceList, LocalAddresses)
{
    write_dev("    lo: 1\n  eth0: 2\n  eth1: 3\n");
    g_interfaces["lo"] = {IFF_UP | IFF_LOOPBACK, 1, "127.0.0.1", "255.0.0.0", nullptr};
    g_interfaces["eth0"] = {IFF_UP, 2, "192.0.2.7", "255.255.255.0", nullptr};
    g_interfaces["eth1"] = {IFF_UP, 3, "198.51.100.2", "255.255.255.0", nullptr};
    char line[256];
    {
        UTStrOStream out(line, sizeof line);
        int first = 1;
        IPAddress any;
        ASSERT_EQ(ResolveAddress("0.0.0.0:80", any, 2), 1);
        WriteLocalAddresses(&out, &first, any);
        EXPECT_EQ(first, 0);
    }
    // The wildcard became both non-loopback addresses, each with port 80, and lo was left out. The
    // stream's block has ended before line is read.
    EXPECT_STREQ(line, "192.0.2.7:80;198.51.100.2:80");
    {
        UTStrOStream out(line, sizeof line);
        // With first already 0 the separator comes before the very first address. This address
        // belongs to no interface and is still written, since only a wildcard is expanded.
        int first = 0;
        WriteLocalAddresses(&out, &first, IPAddress("203.0.113.1:21"));
    }
    EXPECT_STREQ(line, ";203.0.113.1:21");

    EXPECT_TRUE(IsLocalAddressText("127.0.0.1"));
    EXPECT_TRUE(IsLocalAddressText("localhost"));
    EXPECT_TRUE(IsLocalAddressText("198.51.100.2"));
    EXPECT_FALSE(IsLocalAddressText("203.0.113.1"));
    EXPECT_FALSE(IsLocalAddressText("x..y"));
    EXPECT_FALSE(IsLocalAddressText(""));
    EXPECT_FALSE(IsLocalAddressText(nullptr));
    // The port takes no part in the comparison.
    EXPECT_TRUE(IsInterfaceAddress(IPAddress("192.0.2.7:99")));
}

TEST_F(InterfaceList, NetworkInterfaceOperations)
{
    NetworkInterface e;
    e.set_address(IPAddress("192.0.2.7"));
    EXPECT_EQ(e.ipv4, 1);
    char text[64];
    e.netmask.to_string(text, sizeof text, 0, 0, 0);
    EXPECT_STREQ(text, "255.255.255.0");
    EXPECT_TRUE(e.same_subnet(IPAddress("192.0.2.200")));
    EXPECT_FALSE(e.same_subnet(IPAddress("192.0.3.1")));
    EXPECT_FALSE(e.is_loopback());
    e.flags = IFF_UP | IFF_LOOPBACK;
    EXPECT_TRUE(e.is_loopback());
    EXPECT_TRUE(e.is_up());
    EXPECT_FALSE(e.has_broadcast());
    const uint8_t mac[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0xfe};
    memcpy(e.mac, mac, sizeof mac);
    ASSERT_EQ(e.mac_text(text, sizeof text, '-'), 1);
    EXPECT_STREQ(text, "00-1a-2b-3c-4d-fe");
    ASSERT_EQ(e.mac_text_reversed(text, sizeof text), 1);
    EXPECT_STREQ(text, "fe:4d:3c:2b:1a:00");
    EXPECT_EQ(e.mac_text(text, 5, ':'), 0);
    // Five bytes hold four characters and the terminator, so a short buffer gets a cut but
    // terminated text along with the result 0.
    EXPECT_STREQ(text, "00:1");
    NetworkInterface copy;
    e.seen = 1;
    e.copy_to(copy);
    EXPECT_EQ(copy.seen, 0);
    EXPECT_TRUE(copy.address.equals(e.address));
    EXPECT_EQ(copy.flags, e.flags);
}

TEST(ResolvConf, DomainMatchesAtWordStarts)
{
    char path[] = "/tmp/net_resolv_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Only the name is needed; each case reopens the file by path and truncates it.
    close(fd);
    // A match ignores case, may follow a tab and may end in a dot, but must not start inside a
    // word or run on into a further label.
    const struct {
        const char* text;
        int found;
    } cases[] = {
        {"search corp.example\n", 1},
        {"search other.org\tCORP.EXAMPLE.\r\n", 1},
        {"search corp.example.net\n", 0},
        {"search xcorp.example\n", 0},
        {"corp.example", 0},  // no longer than the name
        {"corp.example x", 1},
    };
    for (const auto& c : cases) {
        FILE* f = fopen(path, "w");
        ASSERT_NE(f, nullptr);
        fputs(c.text, f);
        fclose(f);
        EXPECT_EQ(net_domain_in_resolv_conf("corp.example", path), c.found) << c.text;
    }
    EXPECT_EQ(net_domain_in_resolv_conf("", path), 0);
    unlink(path);
    EXPECT_EQ(net_domain_in_resolv_conf("corp.example", path), 0);
    // The shipped settings are empty, so nothing is read.
    EXPECT_EQ(IsOrgDomainInResolvConf(), 0);
}

}  // namespace
