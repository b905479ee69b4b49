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

    // The hosts file and the system's name lookup, when a test gives them.
    std::string hosts;
    bool hasHosts = false;
    std::map<std::string, net::SocketAddress> lookups;
    std::vector<std::string> lookedUp;

    static bool HostsFile(core::String& text)
    {
        if (!current->hasHosts)
            return false;
        text = core::String(core::StringView(current->hosts.data(), current->hosts.data() + current->hosts.size()));
        return true;
    }
    static core::Optional<net::SocketAddress> Lookup(const char* name)
    {
        current->lookedUp.push_back(name);
        auto found = current->lookups.find(name);
        if (found == current->lookups.end())
            return {};
        return found->second;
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
    const net::detail::DnsFunctions functions{&FakeResolver::Query, &FakeResolver::Release, &FakeResolver::HostsFile,
                                              &FakeResolver::Lookup};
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

TEST_F(ResolveHostTest, LocalhostNamesAreTheLoopbackWithoutAsking)
{
    // Even where the hosts file or DNS would say otherwise.
    dns.hasHosts = true;
    dns.hosts = "192.0.2.1 localhost\n";
    dns.answers[{"localhost", DNS_TYPE_AAAA}].records = {dns.Mapped(192, 0, 2, 2)};
    for (const char* name : {"localhost", "LocalHost", "localhost.", "a.localhost", "a.b.localhost", "x.LOCALHOST."})
        EXPECT_EQ("127.0.0.1:0", Resolve(name)) << name;
    EXPECT_TRUE(dns.queries.empty());
    EXPECT_TRUE(dns.lookedUp.empty());

    // Names that only look like it are asked as any other.
    for (const char* name : {"notlocalhost", "localhost.example", "localhostx", ".localhost."})
        EXPECT_EQ("(none)", Resolve(name)) << name;
    EXPECT_EQ(4u, dns.queries.size());
}

TEST(HostsFileTest, TheLinesThatNameANameGiveItsAddress)
{
    const std::string file = "# A comment line: 192.0.2.9 commented\r\n"
                             "\r\n"
                             "192.0.2.1\tfirst.test  Alias.Test # 192.0.2.2 commented\r\n"
                             "2001:db8::1 six.test both.test\n"
                             "   192.0.2.3 both.test\n"
                             "192.0.2.4 both.test\n"
                             "not-an-address broken.test\n"
                             "fe80::1%3 scoped.test\n"
                             "192.0.2.5\n"
                             "192.0.2.6 last.test";
    struct Case
    {
        const char* name;
        const char* address;
    };
    const Case cases[] = {
        {"first.test", "192.0.2.1:0"},
        {"alias.test", "192.0.2.1:0"},   // without case
        {"FIRST.TEST.", "192.0.2.1:0"},  // one trailing dot
        {"six.test", "2001:db8::1:0"},
        {"both.test", "192.0.2.3:0"},  // the first IPv4 address before an earlier IPv6 one
        {"last.test", "192.0.2.6:0"},  // no line break at the end
        {"commented", "(none)"},
        {"broken.test", "(none)"},
        {"scoped.test", "(none)"},
        {"192.0.2.5", "(none)"},
        {"first", "(none)"},
        {"test", "(none)"},
        {"", "(none)"},
    };
    for (const Case& c : cases)
    {
        const core::Optional<net::SocketAddress> found =
            net::detail::FindInHostsFile(core::StringView(file.data(), file.data() + file.size()), c.name);
        const std::string text = found.HasValue() ? std::string(found->ToString().Data()) : "(none)";
        EXPECT_EQ(c.address, text) << c.name;
    }
    EXPECT_FALSE(net::detail::FindInHostsFile("", "first.test").HasValue());
    EXPECT_FALSE(net::detail::FindInHostsFile("\n\n#\n   \t\n", "first.test").HasValue());
}

TEST_F(ResolveHostTest, TheHostsFileComesFirstAndTheSystemLookupAfterDns)
{
    dns.hasHosts = true;
    dns.hosts = "192.0.2.20 listed.test\n";
    dns.answers[{"listed.test", DNS_TYPE_AAAA}].records = {dns.Mapped(192, 0, 2, 21)};
    EXPECT_EQ("192.0.2.20:0", Resolve("listed.test"));
    EXPECT_TRUE(dns.queries.empty());

    // A name DNS does not know is asked of the system's lookup, under the name the page gave.
    dns.lookups["other.test"] = net::SocketAddress::FromIPv4({{192, 0, 2, 22}}, 0);
    EXPECT_EQ("192.0.2.22:0", Resolve("other.test"));
    EXPECT_EQ(std::vector<std::string>{"other.test" + AAAA}, dns.queries);
    dns.answers[{"alias.test", DNS_TYPE_AAAA}].records = {dns.Cname("gone.test")};
    dns.lookups["alias.test"] = net::SocketAddress::FromIPv4({{192, 0, 2, 23}}, 0);
    EXPECT_EQ("192.0.2.23:0", Resolve("alias.test"));
    EXPECT_EQ((std::vector<std::string>{"other.test", "alias.test"}), dns.lookedUp);

    // One DNS knows is never asked of it; one nobody knows gives nothing.
    dns.lookedUp.clear();
    dns.answers[{"dns.test", DNS_TYPE_AAAA}].records = {dns.Mapped(192, 0, 2, 24)};
    dns.lookups["dns.test"] = net::SocketAddress::FromIPv4({{192, 0, 2, 25}}, 0);
    EXPECT_EQ("192.0.2.24:0", Resolve("dns.test"));
    EXPECT_TRUE(dns.lookedUp.empty());
    EXPECT_EQ("(none)", Resolve("nobody.test"));
    EXPECT_EQ(std::vector<std::string>{"nobody.test"}, dns.lookedUp);
    // An empty name, or one holding a NUL, is never asked of it.
    dns.lookups[""] = net::SocketAddress::FromIPv4({{192, 0, 2, 26}}, 0);
    dns.lookups["cut"] = net::SocketAddress::FromIPv4({{192, 0, 2, 27}}, 0);
    EXPECT_FALSE(net::ResolveHost(core::StringView("")).HasValue());
    const char withNul[] = "cut\0.test";
    EXPECT_FALSE(net::ResolveHost(core::StringView(withNul, withNul + sizeof withNul - 1)).HasValue());
    EXPECT_EQ(std::vector<std::string>{"nobody.test"}, dns.lookedUp);

    // Without a hosts file DNS is asked at once.
    dns.hasHosts = false;
    dns.queries.clear();
    EXPECT_EQ("192.0.2.21:0", Resolve("listed.test"));
    EXPECT_EQ(std::vector<std::string>{"listed.test" + AAAA}, dns.queries);
}

namespace
{
    bool UnderWine()
    {
        const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }

    std::wstring HostsFilePath()
    {
        wchar_t folder[MAX_PATH];
        const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
        return std::wstring(folder, length) + L"\\drivers\\etc\\hosts";
    }

    bool ReadWhole(const std::wstring& path, std::string& bytes, bool& exists)
    {
        exists = false;
        const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND;
        exists = true;
        char chunk[4096];
        DWORD got = 0;
        bool ok = true;
        while ((ok = ReadFile(file, chunk, sizeof chunk, &got, nullptr) != 0) && got != 0)
            bytes.append(chunk, got);
        CloseHandle(file);
        return ok;
    }

    bool WriteWhole(const std::wstring& path, const std::string& bytes)
    {
        const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return false;
        DWORD written = 0;
        const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != 0 &&
                        written == bytes.size();
        CloseHandle(file);
        return ok;
    }
}

TEST(ResolveHostSystemTest, ANameTheHostsFileGivesResolves)
{
    // The test's own Wine prefix only: on Windows this would be the machine's own file.
    if (!UnderWine())
        GTEST_SKIP() << "the hosts file is changed only in a Wine prefix of the test's";
    const std::wstring path = HostsFilePath();
    std::string original;
    bool existed = false;
    ASSERT_TRUE(ReadWhole(path, original, existed));
    struct Restore
    {
        std::wstring path;
        std::string bytes;
        bool existed;
        ~Restore()
        {
            if (existed)
                EXPECT_TRUE(WriteWhole(path, bytes));
            else
                DeleteFileW(path.c_str());
        }
    } restore{path, original, existed};
    ASSERT_TRUE(WriteWhole(path, original + "\r\n127.0.0.1 veskarind-hosts-test.example\r\n"
                                            "::1 veskarind-hosts-six.example\r\n"));

    const core::Optional<net::SocketAddress> four = net::ResolveHost("veskarind-hosts-test.example");
    ASSERT_TRUE(four.HasValue());
    EXPECT_EQ(std::string("127.0.0.1:0"), std::string(four->ToString().Data()));
    const core::Optional<net::SocketAddress> six = net::ResolveHost("Veskarind-Hosts-Six.Example.");
    ASSERT_TRUE(six.HasValue());
    EXPECT_EQ(std::string("::1:0"), std::string(six->ToString().Data()));
    EXPECT_FALSE(net::ResolveHost("veskarind-hosts-none.example").HasValue());
    // And localhost, which the resolver there does not know.
    const core::Optional<net::SocketAddress> local = net::ResolveHost("a.b.localhost");
    ASSERT_TRUE(local.HasValue());
    EXPECT_EQ(std::string("127.0.0.1:0"), std::string(local->ToString().Data()));
}

TEST(ResolveHostSystemTest, ANameTheResolverDoesNotKnowGivesNothing)
{
    // ".invalid" never resolves (RFC 6761); without a network the resolver fails too.
    EXPECT_FALSE(net::ResolveHost("no-such-host.invalid").HasValue());
}
}
