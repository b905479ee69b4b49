#include "core/IPAddress.h"

#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace ip_address_tests
{
namespace
{
    using core::IPAddress;
    using namespace core::literals;

    using core::test::Std;
    using core::test::View;

    // Dotted text of a parsed IPv4 address, or "-" when it does not parse.
    std::string ParseIPv4(const std::string& text)
    {
        const core::Optional<IPAddress::IPv4Bytes> result = IPAddress::ParseIPv4(View(text));
        if (!result)
            return "-";
        const uint8_t* o = result->octets;
        return std::to_string(o[0]) + "." + std::to_string(o[1]) + "." + std::to_string(o[2]) + "." + std::to_string(o[3]);
    }

    // Written-back text of a parsed IPv6 address, or "-".
    std::string ParseIPv6(const std::string& text)
    {
        const core::Optional<IPAddress::IPv6Groups> result = IPAddress::ParseIPv6(View(text));
        return result ? Std(IPAddress::IPv6ToString(*result)) : "-";
    }

    TEST(IPAddressTests, ParsesIPv4)
    {
        const std::pair<const char*, const char*> cases[] = {
            {"0.0.0.0", "0.0.0.0"},
            {"255.255.255.255", "255.255.255.255"},
            {"1.2.3.4", "1.2.3.4"},
            {"10.0.100.1", "10.0.100.1"},
            {"0", "0.0.0.0"},
            {"256", "0.0.1.0"},
            {"4294967295", "255.255.255.255"},
            {"1234", "0.0.4.210"},
            {"256.1.1.1", "-"},
            {"1.2.3.04", "-"},
            {"01.2.3.4", "-"},
            {"1.2.3.0004", "-"},
            {"1.2.3", "-"},
            {"1.2.3.4.5", "-"},
            {"1.2.3.4x", "-"},
            {"1..3.4", "-"},
            {"", "-"},
            {" 1.2.3.4", "-"},
            {"1.2.3.4 ", "-"},
            {"4294967296", "-"},
            {"9999999999", "-"},  // only the tenth digit carries it over
            {"00", "-"},
            {"012", "-"},
            {"12345678901", "-"},
            {"0x7f.0.0.1", "-"},
            {"1\xc2\xb2.2.3.4", "-"},
        };
        for (const auto& [text, expected] : cases)
            EXPECT_EQ(expected, ParseIPv4(text)) << text;
    }

    TEST(IPAddressTests, ParsesIPv6)
    {
        const std::pair<const char*, const char*> cases[] = {
            {"::", "::"},
            {"::1", "::1"},
            {"1::", "1::"},
            {"1:2:3:4:5:6:7::", "1:2:3:4:5:6:7::"},
            {"::2:3:4:5:6:7:8", "::2:3:4:5:6:7:8"},
            {"1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8"},
            {"ABCD::ef01", "abcd::ef01"},
            {"abcd::EF01", "abcd::ef01"},
            {"2001:0db8:0000:0000:0000:0000:0000:000a", "2001:db8::a"},
            {"1:2::7:8", "1:2::7:8"},
            {"1:2::0007:8", "1:2::7:8"},
            {"fe80::1234", "fe80::1234"},
            {"1:2:3:4:5:6:7:8:9", "-"},
            {"1::2::3", "-"},
            {":1:2:3:4:5:6:7", "-"},
            {":1::", "-"},
            {"1:2:3:4:5:6:7:", "-"},
            {"1::2:", "-"},
            {":::", "-"},
            {"1:::2", "-"},
            {"1::2:3:4:5:6:7:8", "-"},
            {"1:2:3:4:5:6:7::8", "-"},
            {"12345::", "-"},
            {"::ffff:1.2.3.4", "-"},
            {"fe80::1%1", "-"},
            {"[::1]", "-"},
            {"cafe", "-"},
            {"caf", "-"},
            {"1234:5678", "-"},
            {"1:2:3:4:5:6:7:8:", "-"},  // a trailing colon after a short eighth group
            {"1:2:3:4:5:6:7:abcd:", "-"},
            {"g::1", "-"},
            {"", "-"},
            {":", "-"},
        };
        for (const auto& [text, expected] : cases)
            EXPECT_EQ(expected, ParseIPv6(text)) << text;
    }

    TEST(IPAddressTests, IPv6LengthLimitIsThirtyNineBytes)
    {
        const std::string longest = "1234:5678:9abc:def0:1234:5678:9abc:def0";
        ASSERT_EQ(39u, longest.size());
        EXPECT_EQ(longest, ParseIPv6(longest));
        // 40 bytes of otherwise good text: a leading zero too many.
        EXPECT_EQ("-", ParseIPv6("0:0:0:0:0:0:0:0000000000000000000000000"));
        EXPECT_EQ("-", ParseIPv6("::" + std::string(38, '0')));
    }

    TEST(IPAddressTests, GroupsAreInNetworkOrder)
    {
        const core::Optional<IPAddress::IPv6Groups> parsed = IPAddress::ParseIPv6("2001:db8::a"_sv);
        ASSERT_TRUE(parsed);
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(parsed->groups);
        const uint8_t expected[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0a};
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(expected[i], bytes[i]) << i;
        EXPECT_EQ(0x2001, parsed->Group(0));
    }

    TEST(IPAddressTests, WritesIPv6WithTheFirstLongestZeroRun)
    {
        struct Case
        {
            uint16_t groups[8];
            const char* text;
        } cases[] = {
            {{0, 0, 0, 0, 0, 0, 0, 0}, "::"},
            {{1, 0, 0, 1, 0, 0, 0, 1}, "1:0:0:1::1"},
            {{1, 0, 0, 1, 0, 0, 1, 1}, "1::1:0:0:1:1"},
            {{1, 0, 1, 1, 1, 1, 1, 1}, "1::1:1:1:1:1:1"},
            {{0x2001, 0xdb8, 0, 0, 0, 0, 0, 0xa}, "2001:db8::a"},
            {{0, 0, 0, 0, 0, 0xffff, 0x102, 0x304}, "::ffff:102:304"},
            {{1, 2, 3, 4, 5, 6, 7, 8}, "1:2:3:4:5:6:7:8"},
            {{0xffff, 0xabcd, 0x10, 0x100, 0x1000, 0, 0, 0}, "ffff:abcd:10:100:1000::"},
            {{0, 1, 2, 3, 4, 5, 6, 7}, "::1:2:3:4:5:6:7"},
        };
        for (const Case& c : cases)
            EXPECT_EQ(c.text, Std(IPAddress::IPv6ToString(IPAddress::IPv6Groups::FromHostOrder(c.groups)))) << c.text;
    }

    TEST(IPAddressTests, ParseFillsTheSocketAddress)
    {
        const core::Optional<IPAddress> v4 = IPAddress::Parse("10.0.0.1"_sv);
        ASSERT_TRUE(v4);
        EXPECT_EQ(2, v4->Family());
        EXPECT_EQ(0, v4->Port());
        EXPECT_EQ(16, v4->SocketAddressLength());
        const uint8_t* raw = static_cast<const uint8_t*>(v4->SocketAddress());
        const uint8_t expected4[28] = {2, 0, 0, 0, 10, 0, 0, 1};
        for (int i = 0; i < 28; ++i)
            EXPECT_EQ(expected4[i], raw[i]) << i;

        core::Optional<IPAddress> v6 = IPAddress::Parse("::1"_sv);
        ASSERT_TRUE(v6);
        EXPECT_EQ(23, v6->Family());
        EXPECT_EQ(28, v6->SocketAddressLength());
        v6->SetPort(443);
        raw = static_cast<const uint8_t*>(v6->SocketAddress());
        const uint8_t expected6[28] = {23, 0, 0x01, 0xbb, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        for (int i = 0; i < 28; ++i)
            EXPECT_EQ(expected6[i], raw[i]) << i;

        // A number that is also a hexadecimal group is taken as IPv4.
        const core::Optional<IPAddress> both = IPAddress::Parse("1234"_sv);
        ASSERT_TRUE(both);
        EXPECT_TRUE(both->IsIPv4());
        EXPECT_EQ("0.0.4.210:0", Std(both->ToString()));

        EXPECT_FALSE(IPAddress::Parse("1.2.3"_sv));
        EXPECT_FALSE(IPAddress::Parse("[::1]"_sv));
    }

    TEST(IPAddressTests, ToStringAddsThePort)
    {
        IPAddress a = *IPAddress::Parse("10.0.0.1"_sv);
        a.SetPort(80);
        EXPECT_EQ("10.0.0.1:80", Std(a.ToString()));
        IPAddress b = *IPAddress::Parse("::1"_sv);
        b.SetPort(443);
        EXPECT_EQ("::1:443", Std(b.ToString()));
        EXPECT_EQ("(empty):0", Std(IPAddress().ToString()));
        const IPAddress longest = IPAddress::FromIPv6(*IPAddress::ParseIPv6("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"_sv), 65535);
        EXPECT_EQ("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff:65535", Std(longest.ToString()));
        EXPECT_EQ("255.255.255.255:65535", Std(IPAddress::FromIPv4({{255, 255, 255, 255}}, 65535).ToString()));
    }
}
}
