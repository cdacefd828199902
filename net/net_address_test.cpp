/*
 * Checks how address text is recognised, resolved and written back, and how the resulting
 * addresses are classified, compared and copied. resolve_all turns host text into a list and back
 * into strings, while address_of yields one address for the classification tests. The FakeLookup
 * fixture swaps the lookup functions for fakes that serve one fixed IPv6 and IPv4 pair, so its
 * tests do not depend on a DNS server. Tests that resolve IPv6 text skip themselves on a machine
 * without IPv6, and the scope tests expect the interface lo to have index 1.
 */
#include <arpa/inet.h>
#include <cstring>
#include <gtest/gtest.h>
#include <net/if.h>
#include <string>
#include <vector>

#include "net/net_address.h"
#include "net/net_interface.h"
#include "net/net_seams.h"

namespace {

// Returns the written addresses in list order, or nothing when the text does not resolve, in which
// case the list must have stayed empty. A choice of 0 keeps IPv4, 1 keeps IPv6 and 2 keeps both;
// with all at 0 the first address is enough.
std::vector<std::string> resolve_all(const char* text, int choice, int all, int with_port = 1)
{
    IPAddress_list found;
    std::vector<std::string> texts;
    if (ResolveHostName(text, &found, choice, all)) {
        IPAddress_iter it(&found);
        while (IPAddress* a = it.next()) {
            char buffer[128];
            EXPECT_EQ(a->to_string(buffer, sizeof buffer, with_port, 0, 1), 1);
            texts.push_back(buffer);
        }
    } else {
        EXPECT_TRUE(found.is_empty()) << text;
    }
    // Runs after success and failure alike; the strings in texts are copies and outlive the
    // addresses.
    DeleteAddressList(&found);
    return texts;
}

// Resolves with choice 2, so either family will do. EXPECT_EQ does not leave the function, so
// after a failure the caller's checks still run on whatever a holds.
IPAddress address_of(const char* text)
{
    IPAddress a;
    EXPECT_EQ(ResolveAddress(text, a, 2), 1) << text;
    return a;
}

// Skips the test that uses it, in the test body itself.
#define SKIP_WITHOUT_IPV6()                            \
    do {                                               \
        if (!NI.ipv6_available)                        \
            GTEST_SKIP() << "the machine has no IPv6"; \
    } while (0)

struct TextCase {
    const char* text;
    bool ipv4;
    bool ipv6;
    uint32_t port;
    const char* resolved;  // NULL: does not resolve
};

// A name the resolver would send to DNS: not resolved here.
const char kNoLookup[] = "-";

TEST(AddressText, RecognisesResolvesAndWritesBack)
{
    SKIP_WITHOUT_IPV6();
    const TextCase cases[] = {
        {"192.0.2.7", true, false, 0, "192.0.2.7"},
        {"192.0.2.7:8080", true, false, 8080, "192.0.2.7:8080"},
        {"192.0.2.7:65535", true, false, 65535, "192.0.2.7:65535"},
        {"192.0.2.7:65536", false, false, 65536, nullptr},
        {"192.0.2.7:99999", false, false, 99999, nullptr},
        {"192.0.2.7:x", false, false, 0, nullptr},
        {"192.0.2.7:80x", false, false, 80, nullptr},
        {"192.0.2", false, false, 0, "192.0.0.2"},
        {"192.0.2.256", false, false, 0, kNoLookup},
        {"255.255.255.255", true, false, 0, "255.255.255.255"},
        {"::1", false, true, 0, "::1"},
        {"[::1]", false, true, 0, "::1"},
        {"[::1]:443", false, true, 443, "(::1):443"},
        {"(::1)", false, true, 0, "::1"},
        {"(::1):443", false, true, 443, "(::1):443"},
        {"(2001:db8::1):8080", false, true, 8080, "(2001:db8::1):8080"},
        {"[::1]:65536", false, false, 65536, nullptr},
        {"[::1", false, false, 0, nullptr},
        {"::1]", false, false, 0, nullptr},
        {"(::1]:80", false, false, 0, nullptr},
        {"1:2:3:4:5:6:7:8", false, true, 0, "1:2:3:4:5:6:7:8"},
        {"1:2:3:4:5:6:7:8:9", false, false, 2, nullptr},
        {"1::2::3", false, false, 0, nullptr},
        {"12345::1", false, false, 0, nullptr},
        {"::ffff:192.0.2.7", false, true, 0, "::ffff:192.0.2.7"},
        {"1:2:3:4:5:6:192.0.2.7", false, true, 0, "1:2:3:4:5:6:c000:207"},
        {"::ffff:192.0.2.256", false, false, 0, nullptr},
        {"fe80::1%lo", false, true, 0, "fe80::1%1"},
        {"fe80::1%1", false, true, 0, "fe80::1%1"},
        {"[fe80::1%1]:80", false, true, 80, "(fe80::1%1):80"},
        {"x..y", false, false, 0, nullptr},
        {"localhost:80", false, false, 80, "127.0.0.1:80"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsIPv4Text(c.text, 1), c.ipv4);
        EXPECT_EQ(IsIPv6Text(c.text, 1), c.ipv6);
        EXPECT_EQ(PortOfText(c.text), c.port);
        // Compares pointers, not characters: such a case stores the address of kNoLookup itself.
        if (c.resolved == kNoLookup)
            continue;
        // With all at 0 one address at most is expected. The port is written only for cases that
        // have one, so "[::1]" comes back as plain "::1".
        std::vector<std::string> found = resolve_all(c.text, 2, 0, c.port != 0);
        if (c.resolved == nullptr) {
            EXPECT_TRUE(found.empty());
        } else {
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found[0], c.resolved);
        }
    }
}

// The second argument permits a port. Brackets alone do not count as one, so "[::1]" passes with 0
// while "[::1]:80" does not. Null text is refused and has port 0.
TEST(AddressText, PortsAreOnlyAllowedWhenAsked)
{
    EXPECT_FALSE(IsIPv4Text("192.0.2.7:80", 0));
    EXPECT_FALSE(IsIPv6Text("[::1]:80", 0));
    EXPECT_TRUE(IsIPv6Text("[::1]", 0));
    EXPECT_FALSE(IsIPv4Text(nullptr, 1));
    EXPECT_FALSE(IsIPv6Text(nullptr, 1));
    EXPECT_EQ(PortOfText(nullptr), 0u);
    EXPECT_TRUE(IsAddressText("::1", 0));
    EXPECT_FALSE(IsAddressText("localhost", 1));
}

// The scope can be given by name or by number, but it is written as a number, and only when the
// last argument of to_string is 1.
TEST(AddressText, ScopeIsWrittenOnlyWithScope)
{
    SKIP_WITHOUT_IPV6();
    IPAddress a = address_of("fe80::1%lo");
    EXPECT_EQ(a.scope(), if_nametoindex("lo"));
    char text[64];
    ASSERT_EQ(a.to_string(text, sizeof text, 0, 0, 1), 1);
    EXPECT_STREQ(text, "fe80::1%1");
    ASSERT_EQ(a.to_string(text, sizeof text, 0, 0, 0), 1);
    EXPECT_STREQ(text, "fe80::1");
    // A scope that names no interface is refused.
    EXPECT_TRUE(resolve_all("fe80::1%nosuchif0", 2, 0).empty());
}

TEST(AddressText, NullAndOverlongHostsResolveToNothing)
{
    IPAddress_list found;
    EXPECT_EQ(ResolveHostName(nullptr, &found, 2, 1), 0);
    // The host is cut at 255 bytes; the cut text must still be an address.
    std::string long_host = "192.0.2.7" + std::string(300, '0');
    EXPECT_EQ(ResolveHostName(long_host.c_str(), &found, 2, 1), 0);
    EXPECT_TRUE(found.is_empty());
}

// ---- the lookup seam --------------------------------------------------------

addrinfo* g_fake_results = nullptr;
// Counts calls of the fake, so a test can tell how often, or whether, the resolver was asked.
int g_lookups = 0;

// Ignores the name and the hints and hands out both families each time, so choosing a family is
// left to the code under test. The 0 it returns means success to callers of getaddrinfo.
int fake_getaddrinfo(const char*, const char*, const addrinfo*, addrinfo** result)
{
    g_lookups++;
    *result = g_fake_results;
    return 0;
}

// The results are members of the fixture, not heap memory, so the real freeaddrinfo must not get
// them.
void fake_freeaddrinfo(addrinfo*) {}

// Installs the fake lookup for one test. The addrinfo list and both socket addresses live in the
// fixture object, so the fake's results are valid only as long as that object.
class FakeLookup : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!NI.ipv6_available)
            GTEST_SKIP() << "resolution takes the getaddrinfo road only with IPv6";
        memset(&v6_, 0, sizeof v6_);
        v6_.sin6_family = AF_INET6;
        inet_pton(AF_INET6, "2001:db8::5", &v6_.sin6_addr);
        memset(&v4_, 0, sizeof v4_);
        v4_.sin_family = AF_INET;
        inet_pton(AF_INET, "192.0.2.5", &v4_.sin_addr);
        // Zeroing also leaves ai_next of the second entry null, which ends the list there.
        memset(results_, 0, sizeof results_);
        results_[0].ai_family = AF_INET6;
        results_[0].ai_addr = reinterpret_cast<sockaddr*>(&v6_);
        results_[0].ai_addrlen = sizeof v6_;
        results_[0].ai_next = &results_[1];
        results_[1].ai_family = AF_INET;
        results_[1].ai_addr = reinterpret_cast<sockaddr*>(&v4_);
        results_[1].ai_addrlen = sizeof v4_;
        g_fake_results = results_;
        g_lookups = 0;
        net_lookup_seam()->get_addr_info = fake_getaddrinfo;
        net_lookup_seam()->free_addr_info = fake_freeaddrinfo;
    }
    // GoogleTest calls this even when SetUp skipped the test. The fakes must not outlast the
    // fixture, as g_fake_results would then point into a dead object.
    void TearDown() override { net_reset_seams(); }

    sockaddr_in6 v6_;
    sockaddr_in v4_;
    addrinfo results_[2];
};

// The list keeps the resolver's order, IPv6 first here. The port 80 comes from the text, since the
// fake socket addresses hold port 0. Four calls make four lookups, so no answer is reused.
TEST_F(FakeLookup, FamilyChoiceAndAll)
{
    EXPECT_EQ(resolve_all("twofamilies:80", 0, 1), std::vector<std::string>({"192.0.2.5:80"}));
    EXPECT_EQ(resolve_all("twofamilies:80", 1, 1), std::vector<std::string>({"(2001:db8::5):80"}));
    EXPECT_EQ(resolve_all("twofamilies:80", 2, 1), std::vector<std::string>({"(2001:db8::5):80", "192.0.2.5:80"}));
    EXPECT_EQ(resolve_all("twofamilies:80", 2, 0), std::vector<std::string>({"(2001:db8::5):80"}));
    EXPECT_EQ(g_lookups, 4);
}

// The scope from the text goes to the IPv6 result, although 2001:db8::5 is not link-local, and the
// IPv4 result is left as it was.
TEST_F(FakeLookup, FirstIPv6ResultTakesTheScope)
{
    EXPECT_EQ(resolve_all("twofamilies%lo", 2, 1, 0), std::vector<std::string>({"2001:db8::5%1", "192.0.2.5"}));
}

// The fake would return two other addresses, so the result and the count of 0 both show that the
// text was converted directly.
TEST_F(FakeLookup, BroadcastTextNeedsNoLookup)
{
    EXPECT_EQ(resolve_all("255.255.255.255:9", 2, 1), std::vector<std::string>({"255.255.255.255:9"}));
    EXPECT_EQ(g_lookups, 0);
}

// ---- text forms -------------------------------------------------------------

TEST(SockAddrToString, ShortBuffersAreCutAndTerminated)
{
    sockaddr_in6 v6;
    memset(&v6, 0, sizeof v6);
    v6.sin6_family = AF_INET6;
    inet_pton(AF_INET6, "2001:db8::1", &v6.sin6_addr);
    v6.sin6_port = htons(80);
    char buffer[32];
    EXPECT_EQ(SockAddrToString(&v6, sizeof v6, buffer, 10, 1, 1), 0);
    EXPECT_LT(strlen(buffer), 10u);
    EXPECT_EQ(SockAddrToString(&v6, sizeof v6, buffer, 0, 1, 1), 0);

    const std::string full = "(2001:db8::1):80";
    // The full text has 16 characters and needs 17 bytes with its terminator. Sizes 14 to 18
    // therefore cover both sides of the limit: 16 still fails and 17 is the first to fit.
    for (size_t size = full.size() - 2; size <= full.size() + 2; size++) {
        SCOPED_TRACE(size);
        memset(buffer, 'Z', sizeof buffer);
        int fitted = SockAddrToString(&v6, sizeof v6, buffer, size, 1, 1);
        EXPECT_EQ(fitted, size > full.size() ? 1 : 0);
        EXPECT_LT(strlen(buffer), size);
        // The byte just past the permitted size must still hold the filler, or the function wrote
        // beyond its limit.
        EXPECT_EQ(buffer[size], 'Z');
        if (fitted) {
            EXPECT_EQ(buffer, full);
        }
    }
    sockaddr_in v4;
    memset(&v4, 0, sizeof v4);
    v4.sin_family = AF_INET;
    inet_pton(AF_INET, "192.0.2.7", &v4.sin_addr);
    v4.sin_port = htons(8080);
    EXPECT_EQ(SockAddrToString(&v4, sizeof v4, buffer, sizeof buffer, 1, 0), 1);
    EXPECT_STREQ(buffer, "192.0.2.7:8080");
    EXPECT_EQ(SockAddrToString(&v4, sizeof v4, buffer, sizeof buffer, 0, 0), 1);
    EXPECT_STREQ(buffer, "192.0.2.7");
}

// Both functions resolve the host first, so "localhost" comes back as numbers. A failed lookup
// leaves an empty string rather than the previous text, and a short buffer of 5 bytes keeps "192."
// and the terminator.
TEST(TextFunctions, HostPortAndNumericText)
{
    char buffer[64];
    EXPECT_EQ(HostPortText("localhost", 8080, buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "127.0.0.1:8080");
    EXPECT_EQ(NumericAddressText("localhost", buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "127.0.0.1");
    EXPECT_EQ(NumericAddressText("x..y", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(NumericAddressText("192.0.2.7", buffer, 5), 0);
    EXPECT_STREQ(buffer, "192.");
}

// ---- classification ---------------------------------------------------------

TEST(Classification, IPv6Kinds)
{
    SKIP_WITHOUT_IPV6();
    const struct {
        const char* text;
        int kind;
    } cases[] = {
        {"::", 1}, {"200::1", 1}, {"100::1", 2}, {"fc00::1", 2}, {"fe00::1", 2}, {"2001:db8::1", 3},
        {"fe80::1", 4}, {"fec0::1", 5}, {"ff02::1", 6}, {"::ffff:192.0.2.7", 7}, {"::192.0.2.7", 8},
        {"::1", 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(address_of(c.text).classify_ipv6(), c.kind);
    }
    // Zero is the answer for an address that is not IPv6, whether it is IPv4 or not set at all.
    EXPECT_EQ(address_of("192.0.2.7").classify_ipv6(), 0);
    EXPECT_EQ(IPAddress().classify_ipv6(), 0);
}

// Ports play no part in equality. Two unset addresses are not equal, so equals cannot be used to
// test for an unset one.
TEST(Classification, EqualsAcrossPortsAndFamilies)
{
    EXPECT_TRUE(address_of("192.0.2.7:80").equals(address_of("192.0.2.7:443")));
    EXPECT_FALSE(address_of("192.0.2.7").equals(address_of("192.0.2.8")));
    EXPECT_FALSE(IPAddress().equals(IPAddress()));
}

// An IPv4-mapped address equals its plain IPv4 form in both directions. A scope on one side alone
// does not make two addresses differ.
TEST(Classification, EqualsAndKindsOfIPv6)
{
    SKIP_WITHOUT_IPV6();
    EXPECT_TRUE(address_of("::ffff:192.0.2.7").equals(address_of("192.0.2.7:443")));
    EXPECT_TRUE(address_of("192.0.2.7").equals(address_of("::ffff:192.0.2.7")));
    EXPECT_FALSE(address_of("2001:db8::1").equals(address_of("192.0.2.7")));
    EXPECT_TRUE(address_of("fe80::1%1").equals(address_of("fe80::1")));
    EXPECT_TRUE(address_of("::1").is_loopback());
    EXPECT_TRUE(address_of("::").is_any());
}

// The values are in host byte order: 192, 0, 2 and 7 are C0, 00, 02 and 07 in hex. The second
// private range runs from 172.16 to 172.31, so both its ends and 172.32 are tried.
TEST(Classification, LoopbackPrivateAndIPv4Value)
{
    EXPECT_TRUE(address_of("127.0.0.1").is_loopback());
    EXPECT_FALSE(address_of("127.0.0.2").is_loopback());
    for (const char* text : {"10.1.2.3", "172.16.0.1", "172.31.255.255", "192.168.1.1"})
        EXPECT_TRUE(address_of(text).is_private()) << text;
    for (const char* text : {"172.32.0.1", "192.0.2.7", "11.0.0.1"})
        EXPECT_FALSE(address_of(text).is_private()) << text;
    IPAddress a = address_of("192.0.2.7");
    EXPECT_EQ(a.ipv4_value(), 0xC0000207u);
    EXPECT_TRUE(a == 0xC0000207u);
    EXPECT_TRUE(a != 0xC0000208u);
    EXPECT_EQ(IPAddress().ipv4_value(), 0xFFFFFFFFu);
}

// Mapped addresses are judged by the IPv4 address inside them. For "::1" ipv4_value gives
// 0xFFFFFFFF, but comparing with that number is still false.
TEST(Classification, PrivateAndIPv4ValueOfIPv6)
{
    SKIP_WITHOUT_IPV6();
    EXPECT_TRUE(address_of("fd00::5").is_private());
    EXPECT_TRUE(address_of("::ffff:10.0.0.1").is_private());
    EXPECT_FALSE(address_of("2001:db8::1").is_private());
    EXPECT_EQ(address_of("::1").ipv4_value(), 0xFFFFFFFFu);
    EXPECT_FALSE(address_of("::1") == 0xFFFFFFFFu);
}

TEST(Classification, MatchScore)
{
    IPAddress invalid;
    const struct {
        const char* self;
        const char* peer;
        int score;
    } cases[] = {
        {"192.0.2.7", "127.0.0.1", 0},   {"10.0.0.1", "192.0.2.7", 3},  {"192.0.2.7", "10.0.0.1", 2},
        {"192.0.2.7", "198.51.100.1", 4}, {"10.0.0.1", "192.168.0.1", 2}, {"10.1.2.3", "10.1.2.3", 32},
        {"10.1.2.3", "10.1.3.3", 23},    {"192.168.1.1", "192.168.1.2", 30},
    };
    for (const auto& c : cases)
        EXPECT_EQ(address_of(c.self).match_score(address_of(c.peer)), c.score) << c.self << " " << c.peer;
    EXPECT_EQ(invalid.match_score(address_of("10.0.0.1")), 1);
    EXPECT_EQ(address_of("10.0.0.1").match_score(invalid), 5);
}

// A mapped address is scored as IPv4: the last bytes 3 and 4 share five bits, so 24 + 5 gives 29.
// For the fd00 pair the score stops at 48 though more bits agree, and a difference in the third
// group drops it to 2.
TEST(Classification, MatchScoreWithIPv6)
{
    SKIP_WITHOUT_IPV6();
    EXPECT_EQ(address_of("10.0.0.1").match_score(address_of("fe80::1")), 0);
    EXPECT_EQ(address_of("10.0.0.1").match_score(address_of("2001:db8::1")), 1);
    EXPECT_EQ(address_of("::ffff:10.1.2.3").match_score(address_of("10.1.2.4")), 29);
    EXPECT_EQ(address_of("fd00:1:2::1").match_score(address_of("fd00:1:2::9")), 48);
    EXPECT_EQ(address_of("fd00:1:2::1").match_score(address_of("fd00:1:3::9")), 2);
}

TEST(Classification, ClassLettersMasksAndBroadcasts)
{
    const struct {
        const char* text;
        const char* letter;
        const char* mask;
        const char* broadcast;
    } cases[] = {
        {"10.1.2.3", "A", "255.0.0.0", "10.255.255.255"},
        {"172.16.0.1", "B", "255.255.0.0", "172.16.255.255"},
        {"192.0.2.1", "C", "255.255.255.0", "192.0.2.255"},
        {"224.0.0.1", "", "255.255.255.255", "224.0.0.1"},
        {"0.0.0.0", "A", "255.0.0.0", "255.255.255.255"},
    };
    char text[64];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        IPAddress a = address_of(c.text);
        EXPECT_STREQ(AddressClassLetter(&a.storage, a.length), c.letter);
        ASSERT_EQ(ClassfulNetmask(a).to_string(text, sizeof text, 0, 0, 0), 1);
        EXPECT_STREQ(text, c.mask);
        ASSERT_EQ(DefaultBroadcast(a).to_string(text, sizeof text, 0, 0, 0), 1);
        EXPECT_STREQ(text, c.broadcast);
    }
}

// IPv6 has no broadcast, so the all-nodes multicast address ff02::1 stands in, and it keeps the
// scope of the address it was made from.
TEST(Classification, ClassLetterAndBroadcastOfIPv6)
{
    SKIP_WITHOUT_IPV6();
    char text[64];
    IPAddress v6 = address_of("fe80::1%1");
    EXPECT_STREQ(AddressClassLetter(&v6.storage, v6.length), "");
    ASSERT_EQ(DefaultBroadcast(v6).to_string(text, sizeof text, 0, 0, 1), 1);
    EXPECT_STREQ(text, "ff02::1%1");
}

// An address carries its own list links. Copying and assigning take the address, port and length
// but not the links, or a copy would seem to sit in a list that does not know it.
TEST(Addresses, CopiesKeepTheirOwnLinks)
{
    IPAddress_list list;
    IPAddress* a = new IPAddress(address_of("192.0.2.7:80"));
    list.append(a);
    IPAddress copy(*a);
    EXPECT_FALSE(copy.is_linked());
    EXPECT_TRUE(copy.equals(*a));
    EXPECT_EQ(copy.port(), 80);
    IPAddress assigned;
    assigned.assign(*a);
    EXPECT_FALSE(assigned.is_linked());
    EXPECT_EQ(assigned.length, a->length);
    EXPECT_EQ(list.first(), a);
    // Ends the life of a, which was made with new and handed to the list, so a is not used after
    // this.
    DeleteAddressList(&list);
    EXPECT_EQ(LoopbackAddress(0).ipv4_value(), 0x7F000001u);
    EXPECT_EQ(AddressFamilyOf(1), AF_INET6);
    EXPECT_EQ(AddressFamilyOf(0), AF_INET);
}

}  // namespace
