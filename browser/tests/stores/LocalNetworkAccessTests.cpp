/*
 * Sorts addresses and URLs into the Loopback, Local and Public spaces, then checks whether a
 * policy lets a page in one space reach a target in another. The two check functions return an
 * optional message: a value means the request is blocked and says why, no value means it may go
 * on. One of them is given the target's space, the other works it out from a socket address. Each
 * test builds its own policy, so the tests share no state and can run in any order.
 */
#include "browser/net/LocalNetworkAccess.h"

#include "core/IPAddress.h"
#include "vyr/net/SocketAddress.h"

#include <gtest/gtest.h>

#include <string>

namespace local_network_access_tests
{
using namespace browser;

namespace
{
    // Copies by the view's two ends, so the text needs no terminating zero, and gives gtest a type
    // it can compare, print and search.
    std::string Std(core::StringView text) { return std::string(text.Begin(), text.End()); }

    // Both permissions default to not granted, so a test names just the grants it is about. No
    // target space is declared here; a test that wants one sets those two fields itself.
    LocalNetworkAccessPolicy Policy(AddressSpace initiator, bool secure, bool local = false, bool loopback = false)
    {
        LocalNetworkAccessPolicy policy;
        // Set outright because a policy with 0 here blocks nothing, and the tests that expect a
        // message would then fail.
        policy.enabled = 1;
        policy.initiatorSpace = initiator;
        policy.secureContext = secure ? 1 : 0;
        policy.localNetworkGranted = local ? 1 : 0;
        policy.loopbackNetworkGranted = loopback ? 1 : 0;
        return policy;
    }

    // Takes the bare form of an address, "fe80::1" and not "[fe80::1]". The parse check is an
    // EXPECT because gtest's ASSERT macros return without a value and so cannot be used in a
    // function that returns one.
    vyr::net::SocketAddress Address(const char* text)
    {
        const core::Optional<core::IPAddress> address = core::IPAddress::Parse(text);
        EXPECT_TRUE(address.HasValue()) << text;
        // After a failed parse the default address keeps the test running. It counts as Public, so
        // later expectations may fail too; the parse failure is the one to look at first.
        return address.HasValue() ? *address : core::IPAddress();
    }

    const char* const PublicOrigin = "https://public.example";
}

TEST(LocalNetworkAccess, ClassifiesAddresses)
{
    struct Case
    {
        // Written as in a URL, with IPv6 addresses in brackets.
        const char* host;
        AddressSpace space;
    };
    const Case cases[] = {
        {"0.0.0.0", AddressSpace::Loopback},        {"127.0.0.1", AddressSpace::Loopback},
        {"127.255.0.9", AddressSpace::Loopback},    {"198.18.0.1", AddressSpace::Loopback},
        {"198.19.255.255", AddressSpace::Loopback}, {"[::]", AddressSpace::Loopback},
        {"[::1]", AddressSpace::Loopback},          {"[::ffff:7f00:1]", AddressSpace::Loopback},
        {"0.1.2.3", AddressSpace::Local},           {"10.0.0.1", AddressSpace::Local},
        {"100.64.0.1", AddressSpace::Local},        {"100.127.255.255", AddressSpace::Local},
        {"172.16.0.1", AddressSpace::Local},        {"172.31.255.255", AddressSpace::Local},
        {"192.168.1.10", AddressSpace::Local},      {"169.254.1.1", AddressSpace::Local},
        {"[fd00::1]", AddressSpace::Local},         {"[fc00::1]", AddressSpace::Local},
        {"[fe80::1]", AddressSpace::Local},         {"[fec0::1]", AddressSpace::Local},
        {"[2001:db8::1]", AddressSpace::Local},     {"[3fff:fff::1]", AddressSpace::Local},
        {"[::ffff:c0a8:10a]", AddressSpace::Local}, {"[3fff:1000::1]", AddressSpace::Public},
        {"[2001:db9::1]", AddressSpace::Public},    {"203.0.113.9", AddressSpace::Public},
        {"100.128.0.1", AddressSpace::Public},      {"172.32.0.1", AddressSpace::Public},
        {"198.20.0.1", AddressSpace::Public},       {"[2606:4700::1]", AddressSpace::Public},
        {"[::2]", AddressSpace::Public},            {"8.8.8.8", AddressSpace::Public},
    };
    for (const Case& c : cases)
    {
        const core::Optional<AddressSpace> space = AddressSpaceOfHostAddress(c.host);
        // Must stop the test on failure, since the next line reads the value.
        ASSERT_TRUE(space.HasValue()) << c.host;
        EXPECT_EQ(*space, c.space) << c.host;

        // The same answer for the socket address of a connection.
        std::string bare = c.host;
        // The address parser gets the text without brackets: "[::1]" has 5 characters, so the 3
        // from index 1 are kept, giving "::1".
        if (bare.front() == '[')
            bare = bare.substr(1, bare.size() - 2);
        const core::Optional<core::IPAddress> address = core::IPAddress::Parse(bare.c_str());
        ASSERT_TRUE(address.HasValue()) << bare;
        EXPECT_EQ(AddressSpaceOfSocketAddress(*address), c.space) << c.host;
    }
    // An address that was never filled in gets no special treatment as a private one.
    EXPECT_EQ(AddressSpaceOfSocketAddress(core::IPAddress()), AddressSpace::Public);
    // Names and malformed literals give no value instead of a guessed space. That includes
    // "localhost", which this function does not know as a name; the URL function in the next test
    // does.
    for (const char* host : {"example.com", "[zz::1]", "[]", "1.2.3", "localhost", ""})
        EXPECT_FALSE(AddressSpaceOfHostAddress(host).HasValue()) << host;
}

TEST(LocalNetworkAccess, SpacesKnownFromUrls)
{
    struct Case
    {
        const char* url;
        // Whether the URL alone settles the space. When false, the space column is only filler and
        // is not compared.
        bool known;
        AddressSpace space;
        // Whether a target space is implied by the URL; the loop expects that space to be Local,
        // so a flag is enough.
        bool implied;
    };
    const Case cases[] = {
        {"http://localhost/", true, AddressSpace::Loopback, false},
        {"http://localhost./", true, AddressSpace::Loopback, false},
        {"http://app.localhost:8080/", true, AddressSpace::Loopback, false},
        {"http://127.0.0.1/", true, AddressSpace::Loopback, false},
        {"http://192.168.0.1/", true, AddressSpace::Local, true},
        {"http://[fd00::5]/", true, AddressSpace::Local, true},
        {"http://8.8.8.8/", true, AddressSpace::Public, false},
        {"http://printer.local/", false, AddressSpace::Public, true},
        {"http://local./", false, AddressSpace::Public, true},
        {"http://notlocal/", false, AddressSpace::Public, false},
        {"https://example.com/", false, AddressSpace::Public, false},
        {"mailto:x@y", false, AddressSpace::Public, false},
        {"not a url", false, AddressSpace::Public, false},
    };
    for (const Case& c : cases)
    {
        const core::Optional<AddressSpace> known = KnownAddressSpaceOfURL(c.url);
        // Also guards the read of the value below, which happens only when the row says there is
        // one.
        ASSERT_EQ(known.HasValue(), c.known) << c.url;
        if (c.known)
        {
            EXPECT_EQ(*known, c.space) << c.url;
        }
        const core::Optional<AddressSpace> implied = ImpliedTargetSpaceOfURL(c.url);
        ASSERT_EQ(implied.HasValue(), c.implied) << c.url;
        if (c.implied)
        {
            EXPECT_EQ(*implied, AddressSpace::Local) << c.url;
        }
    }
    // The host comes back in lower case and without its port, so hosts can be compared as text.
    EXPECT_EQ(Std(*HostOfURLText("http://Example.COM:81/x")), "example.com");
    // Nothing stands between the second and third slash, so there is no host to return.
    EXPECT_FALSE(HostOfURLText("file:///C:/x").HasValue());
}

TEST(LocalNetworkAccess, PublicPageNeedsPermissions)
{
    // Secure but with neither permission, so a missing grant is the only reason left for a block.
    const LocalNetworkAccessPolicy policy = Policy(AddressSpace::Public, true);
    core::Optional<core::String> message =
        CheckLocalNetworkAccessForAddress(policy, PublicOrigin, "http://192.168.1.10/", Address("192.168.1.10"));
    ASSERT_TRUE(message.HasValue());
    // The full text is compared, so any change of wording must be made here too. It names the URL,
    // the target's space, the permission that is missing and the space the request came from.
    EXPECT_EQ(Std(*message), "Local Network Access blocked the request for http://192.168.1.10/: its address is in "
                             "the local address space, which the local-network permission has not been granted to "
                             "reach from the public one");
    message = CheckLocalNetworkAccessForAddress(policy, PublicOrigin, "http://127.0.0.1/", Address("127.0.0.1"));
    ASSERT_TRUE(message.HasValue());
    EXPECT_EQ(Std(*message), "Local Network Access blocked the request for http://127.0.0.1/: its address is in the "
                             "loopback address space, which the loopback-network permission has not been granted to "
                             "reach from the public one");

    // The last two arguments are the local and the loopback grant, in that order; here only the
    // local one is given.
    EXPECT_FALSE(CheckLocalNetworkAccess(Policy(AddressSpace::Public, true, true, false), PublicOrigin,
                                         "http://192.168.1.10/", AddressSpace::Local)
                     .HasValue());
    // The same grant does not carry over to loopback: each space has its own permission.
    EXPECT_TRUE(CheckLocalNetworkAccess(Policy(AddressSpace::Public, true, true, false), PublicOrigin,
                                        "http://127.0.0.1/", AddressSpace::Loopback)
                    .HasValue());
    EXPECT_FALSE(CheckLocalNetworkAccess(Policy(AddressSpace::Public, true, false, true), PublicOrigin,
                                         "http://127.0.0.1/", AddressSpace::Loopback)
                     .HasValue());
    // The policy without grants is used on purpose: going from public to public needs none.
    EXPECT_FALSE(
        CheckLocalNetworkAccess(policy, PublicOrigin, "https://other.example/", AddressSpace::Public).HasValue());
}

TEST(LocalNetworkAccess, InsecurePublicPageIsAlwaysBlocked)
{
    // The second round grants both permissions, to show that a grant does not make up for an
    // insecure context.
    for (const bool granted : {false, true})
    {
        const LocalNetworkAccessPolicy policy = Policy(AddressSpace::Public, false, granted, granted);
        const core::Optional<core::String> local =
            CheckLocalNetworkAccess(policy, "http://public.example", "http://10.0.0.2/", AddressSpace::Local);
        ASSERT_TRUE(local.HasValue());
        // The same message is expected in both rounds. In the first one the permission is missing
        // as well, so the insecure context has to be the reason that is reported.
        EXPECT_EQ(Std(*local), "Local Network Access blocked the request for http://10.0.0.2/: its address is in the "
                               "local address space, which a context that is not secure cannot reach from the public "
                               "one");
        EXPECT_TRUE(CheckLocalNetworkAccess(policy, "http://public.example", "http://127.0.0.1/",
                                            AddressSpace::Loopback)
                        .HasValue());
    }
}

TEST(LocalNetworkAccess, LocalPageReachingLoopback)
{
    // From a local page only loopback is more private than the page itself. Requests to its own
    // space or to the public one pass without any grant.
    const LocalNetworkAccessPolicy policy = Policy(AddressSpace::Local, true);
    const core::Optional<core::String> message =
        CheckLocalNetworkAccess(policy, "https://nas.lan", "http://127.0.0.1:9000/", AddressSpace::Loopback);
    ASSERT_TRUE(message.HasValue());
    // Looks only for the parts that differ from the public case: the permission asked for and the
    // space of the page.
    EXPECT_NE(Std(*message).find("loopback-network"), std::string::npos);
    EXPECT_NE(Std(*message).find("from the local one"), std::string::npos);
    EXPECT_FALSE(
        CheckLocalNetworkAccess(policy, "https://nas.lan", "http://10.0.0.9/", AddressSpace::Local).HasValue());
    EXPECT_FALSE(
        CheckLocalNetworkAccess(policy, "https://nas.lan", "https://example.com/", AddressSpace::Public).HasValue());
}

TEST(LocalNetworkAccess, DeclaredTargetMustBeWhereTheConnectionLands)
{
    // Both permissions are granted and the page is secure, so the only thing left that can block
    // is the mismatch with the declared space.
    LocalNetworkAccessPolicy policy = Policy(AddressSpace::Local, true, true, true);
    policy.targetSpaceDeclared = 1;
    policy.targetSpace = AddressSpace::Local;
    // A ".local" name that the resolver turned into a public address.
    const core::Optional<core::String> message =
        CheckLocalNetworkAccessForAddress(policy, "https://nas.lan", "http://printer.local/", Address("203.0.113.9"));
    ASSERT_TRUE(message.HasValue());
    // This message names the declared space and the one reached, and no permission, since a grant
    // would not help.
    EXPECT_EQ(Std(*message), "Local Network Access blocked the request for http://printer.local/: it was to reach "
                             "the local address space, and its address is in the public one");
    EXPECT_FALSE(
        CheckLocalNetworkAccessForAddress(policy, "https://nas.lan", "http://printer.local/", Address("192.168.7.7"))
            .HasValue());
}

// What counts is the address the connection went to: a name that a first
// lookup placed on the public internet but that connected to the machine
// itself is judged by the loopback address.
TEST(LocalNetworkAccess, CheckFollowsTheConnectedAddress)
{
    const LocalNetworkAccessPolicy policy = Policy(AddressSpace::Public, true);
    // One URL for all four checks, so a different result can come only from the address.
    const char* url = "http://rebinding.example/";
    EXPECT_FALSE(CheckLocalNetworkAccessForAddress(policy, PublicOrigin, url, Address("93.184.216.34")).HasValue());
    EXPECT_TRUE(CheckLocalNetworkAccessForAddress(policy, PublicOrigin, url, Address("127.0.0.1")).HasValue());
    EXPECT_TRUE(CheckLocalNetworkAccessForAddress(policy, PublicOrigin, url, Address("::ffff:7f00:1")).HasValue());
    EXPECT_TRUE(CheckLocalNetworkAccessForAddress(policy, PublicOrigin, url, Address("fe80::1")).HasValue());
}

TEST(LocalNetworkAccess, SameTrustworthyOriginIsExempt)
{
    const LocalNetworkAccessPolicy policy = Policy(AddressSpace::Public, true);
    // No loopback permission is granted, so without the exemption this would be blocked. Scheme,
    // host and port all agree.
    EXPECT_FALSE(CheckLocalNetworkAccess(policy, "https://app.example:8443", "https://app.example:8443/api",
                                         AddressSpace::Loopback)
                     .HasValue());
    // An https origin without a port matches a URL without one; port 444 makes it another origin.
    // "null" and the empty text match nothing, and plain http on a name fails even when both sides
    // are equal, because it is not trustworthy.
    EXPECT_TRUE(IsSameTrustworthyOrigin("https://app.example", "https://app.example/x"));
    EXPECT_FALSE(IsSameTrustworthyOrigin("https://app.example", "https://app.example:444/x"));
    EXPECT_FALSE(IsSameTrustworthyOrigin("null", "https://app.example/"));
    EXPECT_FALSE(IsSameTrustworthyOrigin("", "https://app.example/"));
    EXPECT_FALSE(IsSameTrustworthyOrigin("http://app.example", "http://app.example/"));
    // Equal http origins are therefore still blocked.
    EXPECT_TRUE(CheckLocalNetworkAccess(Policy(AddressSpace::Public, false), "http://app.example",
                                        "http://app.example/", AddressSpace::Loopback)
                    .HasValue());
    EXPECT_TRUE(
        CheckLocalNetworkAccess(policy, "null", "http://127.0.0.1/", AddressSpace::Loopback).HasValue());
}

TEST(LocalNetworkAccess, DisabledPolicyAllowsEverything)
{
    // Each other field is set against the request: an insecure public page, no grants, and a
    // declared Local target while the request reaches Loopback. Only the enabled flag can let it
    // through.
    LocalNetworkAccessPolicy policy = Policy(AddressSpace::Public, false);
    policy.enabled = 0;
    policy.targetSpaceDeclared = 1;
    policy.targetSpace = AddressSpace::Local;
    EXPECT_FALSE(CheckLocalNetworkAccess(policy, "", "http://127.0.0.1/", AddressSpace::Loopback).HasValue());
    // A number outside the named spaces still yields a name, "public", instead of reading past the
    // known ones.
    EXPECT_EQ(Std(AddressSpaceName(static_cast<AddressSpace>(7))), "public");
}
}
