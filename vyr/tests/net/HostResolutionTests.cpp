#include "vyr/net/HostResolution.h"

#include "core/Exception.h"

#include "core/Windows.h"

#include <windns.h>

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace host_resolution_tests
{
using namespace vyr;

// A resolver of the test's own: answers from a table, records every query.
struct FakeResolver
{
    struct Answer
    {
        long status = 0;
        std::vector<DNS_RECORDA> records;
    };
    std::map<std::pair<std::string, uint16_t>, Answer> answers;
    std::vector<std::string> queries;  // "name type options"
    int releases = 0;
    std::deque<std::string> names;  // storage for CNAME targets

    static FakeResolver* current;

    static long Query(const char* name, uint16_t type, uint32_t options, void** records)
    {
        current->queries.push_back(std::string(name) + " " + std::to_string(type) + " " + std::to_string(options));
        *records = nullptr;
        auto found = current->answers.find({name, type});
        if (found == current->answers.end())
            return DNS_ERROR_RCODE_NAME_ERROR;
        Answer& answer = found->second;
        for (size_t i = 0; i + 1 < answer.records.size(); ++i)
            answer.records[i].pNext = &answer.records[i + 1];
        if (!answer.records.empty())
            *records = answer.records.data();
        return answer.status;
    }
    static void Release(void* records)
    {
        if (records != nullptr)
            ++current->releases;
    }

    DNS_RECORDA Aaaa(std::vector<uint8_t> bytes)
    {
        DNS_RECORDA record;
        memset(&record, 0, sizeof record);
        record.wType = DNS_TYPE_AAAA;
        memcpy(record.Data.AAAA.Ip6Address.IP6Byte, bytes.data(), 16);
        return record;
    }
    DNS_RECORDA Mapped(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
    {
        return Aaaa({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, a, b, c, d});
    }
    DNS_RECORDA V6(uint8_t last)
    {
        return Aaaa({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, last});
    }
    DNS_RECORDA A(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
    {
        DNS_RECORDA record;
        memset(&record, 0, sizeof record);
        record.wType = DNS_TYPE_A;
        const uint8_t bytes[4] = {a, b, c, d};
        memcpy(&record.Data.A.IpAddress, bytes, 4);
        return record;
    }
    DNS_RECORDA Cname(const std::string& target)
    {
        names.push_back(target);
        DNS_RECORDA record;
        memset(&record, 0, sizeof record);
        record.wType = DNS_TYPE_CNAME;
        record.Data.CNAME.pNameHost = names.back().data();
        return record;
    }
};
FakeResolver* FakeResolver::current = nullptr;

class ResolveHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FakeResolver::current = &dns;
        net::detail::SetDnsFunctionsForTesting(&functions);
    }
    void TearDown() override { net::detail::SetDnsFunctionsForTesting(nullptr); }

    std::string Resolve(const char* host)
    {
        const core::Optional<net::SocketAddress> address = net::ResolveHost(host);
        if (!address.HasValue())
            return "(none)";
        EXPECT_EQ(0, address->Port());
        if (address->IsIPv6())
        {
            const auto* raw = static_cast<const core::IPAddress::Raw*>(address->SocketAddress());
            EXPECT_EQ(0u, raw->v6.flowInformation);
            EXPECT_EQ(0u, raw->v6.scopeIdentifier);
        }
        const core::String text = address->ToString();
        return std::string(text.Data(), text.Length());
    }

    FakeResolver dns;
    const net::detail::DnsFunctions functions{&FakeResolver::Query, &FakeResolver::Release};
};

const std::string AAAA = " 28 16384";
const std::string A = " 1 0";

TEST_F(ResolveHostTest, LiteralsNeedNoQuery)
{
    EXPECT_EQ("127.0.0.1:0", Resolve("127.0.0.1"));
    EXPECT_EQ("::1:0", Resolve("::1"));
    EXPECT_EQ("10.0.1.0:0", Resolve("167772416"));
    EXPECT_EQ("2001:db8::7:0", Resolve("2001:db8:0:0:0:0:0:7"));
    EXPECT_TRUE(dns.queries.empty());
}

TEST_F(ResolveHostTest, TheFirstIPv4AddressIsPreferred)
{
    dns.answers[{"dual.test", DNS_TYPE_AAAA}].records = {dns.V6(1), dns.Mapped(192, 0, 2, 7), dns.Mapped(192, 0, 2, 8)};
    EXPECT_EQ("192.0.2.7:0", Resolve("dual.test"));
    EXPECT_EQ(std::vector<std::string>{"dual.test" + AAAA}, dns.queries);
    EXPECT_EQ(1, dns.releases);
}

TEST_F(ResolveHostTest, WithoutIPv4TheFirstIPv6AddressIsTaken)
{
    dns.answers[{"six.test", DNS_TYPE_AAAA}].records = {dns.V6(1), dns.V6(2)};
    dns.answers[{"six.test", DNS_TYPE_A}].status = DNS_INFO_NO_RECORDS;
    EXPECT_EQ("2001:db8::1:0", Resolve("six.test"));
    // The A query covers resolvers that ignore the dual-address option.
    EXPECT_EQ((std::vector<std::string>{"six.test" + AAAA, "six.test" + A}), dns.queries);
}

TEST_F(ResolveHostTest, ResolversThatIgnoreTheDualOptionStillGiveIPv4)
{
    // Wine answers an IPv4-only name's AAAA query with "no records".
    dns.answers[{"four.test", DNS_TYPE_AAAA}].status = DNS_INFO_NO_RECORDS;
    dns.answers[{"four.test", DNS_TYPE_A}].records = {dns.A(192, 0, 2, 9)};
    EXPECT_EQ("192.0.2.9:0", Resolve("four.test"));
    // And a name with both kinds answers its AAAA query with IPv6 only.
    dns.answers[{"both.test", DNS_TYPE_AAAA}].records = {dns.V6(5)};
    dns.answers[{"both.test", DNS_TYPE_A}].records = {dns.A(192, 0, 2, 10)};
    EXPECT_EQ("192.0.2.10:0", Resolve("both.test"));
}

TEST_F(ResolveHostTest, CnameAnswersAreFollowed)
{
    dns.answers[{"alias.test", DNS_TYPE_AAAA}].records = {dns.Cname("middle.test")};
    dns.answers[{"middle.test", DNS_TYPE_AAAA}].records = {dns.Cname("real.test")};
    dns.answers[{"real.test", DNS_TYPE_AAAA}].records = {dns.Mapped(10, 0, 0, 1)};
    EXPECT_EQ("10.0.0.1:0", Resolve("alias.test"));
    EXPECT_EQ((std::vector<std::string>{"alias.test" + AAAA, "middle.test" + AAAA, "real.test" + AAAA}), dns.queries);
    EXPECT_EQ(3, dns.releases);
}

TEST_F(ResolveHostTest, ResolverErrorsGiveNothingAndEmptyAnswersRaise)
{
    EXPECT_EQ("(none)", Resolve("unknown.test"));
    EXPECT_EQ(std::vector<std::string>{"unknown.test" + AAAA}, dns.queries);

    DNS_RECORDA text;
    memset(&text, 0, sizeof text);
    text.wType = DNS_TYPE_TEXT;
    dns.answers[{"odd.test", DNS_TYPE_AAAA}].records = {text};
    dns.answers[{"odd.test", DNS_TYPE_A}].status = DNS_INFO_NO_RECORDS;
    try
    {
        net::ResolveHost("odd.test");
        ADD_FAILURE() << "no exception";
    }
    catch (const core::Exception& exception)
    {
        EXPECT_EQ(std::string("Exception: no A/AAAA record found"), std::string(exception.Text().Data()));
    }
    EXPECT_EQ(1, dns.releases);
}

TEST(ResolveHostSystemTest, ANameTheResolverDoesNotKnowGivesNothing)
{
    // ".invalid" never resolves (RFC 6761); without a network the resolver fails too.
    EXPECT_FALSE(net::ResolveHost("no-such-host.invalid").HasValue());
}
}
