#include "vyr/net/HostResolution.h"

#include "vyr/net/Socket.h"
#include "vyr/net/WinsockPrivate.h"
#include "vyr/net/http/Message.h"

#include <windns.h>

#include "core/Exception.h"
#include "core/WideString.h"

#include <cstring>
#include <string>

namespace vyr::net
{
    namespace
    {
        long SystemQuery(const char* name, uint16_t type, uint32_t options, void** records)
        {
            PDNS_RECORDA list = nullptr;
            const DNS_STATUS status = DnsQuery_UTF8(name, type, options, nullptr, &list, nullptr);
            *records = list;
            return status;
        }

        void SystemRelease(void* records) { DnsFree(records, DnsFreeRecordList); }

        // A hosts file longer than this is not read: no real one comes near it.
        constexpr uint64_t LongestHostsFile = 64ull << 20;

        // The hosts file where the system's resolver reads it: "drivers\etc\hosts" in the system
        // folder. Windows' DnsQuery answers from it too, Wine's does not (nor does Wine's
        // GetAddrInfoW, which reads the host system's file instead), so it is read here.
        bool SystemHostsFile(core::String& text)
        {
            wchar_t folder[MAX_PATH];
            const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
            if (length == 0 || length >= MAX_PATH)
                return false;
            std::wstring path(folder, length);
            path += L"\\drivers\\etc\\hosts";
            const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file == INVALID_HANDLE_VALUE)
                return false;
            bool read = true;
            char chunk[16384];
            DWORD got = 0;
            while (read && (read = ReadFile(file, chunk, sizeof chunk, &got, nullptr) != 0) && got != 0)
            {
                read = text.Length() + got <= LongestHostsFile;
                if (read)
                    text.AppendView(core::StringView(chunk, chunk + got));
            }
            CloseHandle(file);
            return read;
        }

        // The system's name lookup, as every other program on the machine asks it.
        core::Optional<SocketAddress> SystemLookup(const char* name)
        {
            StartWinsock();
            const core::WideString wide = core::Utf8ToWide(core::StringView(name));
            ADDRINFOW hints;
            memset(&hints, 0, sizeof hints);
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            ADDRINFOW* list = nullptr;
            if (GetAddrInfoW(wide.Data(), nullptr, &hints, &list) != 0)
                return {};
            core::Optional<SocketAddress> v4;
            core::Optional<SocketAddress> v6;
            for (const ADDRINFOW* entry = list; entry != nullptr && !v4.HasValue(); entry = entry->ai_next)
            {
                if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in))
                {
                    SocketAddress::IPv4Bytes bytes;
                    memcpy(bytes.octets, &reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr, 4);
                    v4 = SocketAddress::FromIPv4(bytes, 0);
                }
                else if (entry->ai_family == AF_INET6 && entry->ai_addrlen >= sizeof(sockaddr_in6) && !v6.HasValue())
                {
                    SocketAddress::IPv6Groups groups;
                    memcpy(groups.groups, &reinterpret_cast<const sockaddr_in6*>(entry->ai_addr)->sin6_addr, 16);
                    v6 = SocketAddress::FromIPv6(groups, 0);
                }
            }
            FreeAddrInfoW(list);
            return v4.HasValue() ? v4 : v6;
        }

        const detail::DnsFunctions s_system = {&SystemQuery, &SystemRelease, &SystemHostsFile, &SystemLookup};
        const detail::DnsFunctions* s_dns = &s_system;

        // Frees a record list when the scope ends.
        struct RecordList
        {
            PDNS_RECORDA head = nullptr;
            ~RecordList()
            {
                if (head != nullptr)
                    s_dns->release(head);
            }
        };

        bool IsMapped(const IP6_ADDRESS& address) noexcept
        {
            static const uint8_t prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
            return memcmp(address.IP6Byte, prefix, sizeof prefix) == 0;
        }

        SocketAddress FromIPv6Bytes(const uint8_t* bytes) noexcept
        {
            SocketAddress::IPv6Groups groups;
            memcpy(groups.groups, bytes, 16);
            return SocketAddress::FromIPv6(groups, 0);
        }

        // Some resolvers (Wine's) ignore DNS_QUERY_DUAL_ADDR and answer an AAAA
        // query with IPv6 addresses only. Where the answer holds no IPv4
        // address, the name's A records are asked for as well: where the flag
        // works the name has none, so the result is the same there.
        core::Optional<SocketAddress> QueryIPv4(const char* name)
        {
            RecordList answer;
            void* records = nullptr;
            const long status = s_dns->query(name, DNS_TYPE_A, DNS_QUERY_STANDARD, &records);
            answer.head = static_cast<PDNS_RECORDA>(records);
            if (status != 0)
                return {};
            for (PDNS_RECORDA record = answer.head; record != nullptr; record = record->pNext)
                if (record->wType == DNS_TYPE_A)
                {
                    SocketAddress::IPv4Bytes bytes;
                    memcpy(bytes.octets, &record->Data.A.IpAddress, 4);
                    return SocketAddress::FromIPv4(bytes, 0);
                }
            return {};
        }

        core::StringView WithoutTrailingDot(core::StringView name) noexcept
        {
            return name.Length() > 1 && name[name.Length() - 1] == '.' ? core::StringView(name.Begin(), name.End() - 1)
                                                                        : name;
        }

        constexpr bool IsHostsBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }
    }

    // "localhost" and every name under it are this machine's loopback, whoever would answer for
    // them otherwise.
    bool IsLocalhostName(core::StringView name) noexcept
    {
        constexpr core::StringView local = "localhost";
        name = WithoutTrailingDot(name);
        if (http::EqualsIgnoringAsciiCase(name, local))
            return true;
        return name.Length() > local.Length() + 1 && name[name.Length() - local.Length() - 1] == '.' &&
               http::EqualsIgnoringAsciiCase(core::StringView(name.End() - local.Length(), name.End()), local);
    }

    core::Optional<SocketAddress> detail::FindInHostsFile(core::StringView text, core::StringView name)
    {
        name = WithoutTrailingDot(name);
        core::Optional<SocketAddress> v6;
        const char* at = text.Begin();
        while (at < text.End())
        {
            const char* end = at;
            while (end < text.End() && *end != '\n' && *end != '#')
                ++end;
            const char* lineEnd = end;
            while (lineEnd < text.End() && *lineEnd != '\n')
                ++lineEnd;
            // The fields of the line: the address, then the names it gives.
            core::StringView address;
            bool named = false;
            for (const char* field = at; field < end;)
            {
                while (field < end && IsHostsBlank(*field))
                    ++field;
                const char* fieldEnd = field;
                while (fieldEnd < end && !IsHostsBlank(*fieldEnd))
                    ++fieldEnd;
                if (field == fieldEnd)
                    break;
                const core::StringView word(field, fieldEnd);
                if (address.IsEmpty())
                    address = word;
                else if (http::EqualsIgnoringAsciiCase(WithoutTrailingDot(word), name))
                {
                    named = true;
                    break;
                }
                field = fieldEnd;
            }
            at = lineEnd < text.End() ? lineEnd + 1 : lineEnd;
            if (!named)
                continue;
            if (const core::Optional<SocketAddress::IPv4Bytes> v4 = SocketAddress::ParseIPv4(address); v4.HasValue())
                return SocketAddress::FromIPv4(*v4, 0);
            if (const core::Optional<SocketAddress::IPv6Groups> groups = SocketAddress::ParseIPv6(address);
                groups.HasValue() && !v6.HasValue())
                v6 = SocketAddress::FromIPv6(*groups, 0);
        }
        return v6;
    }

    void detail::SetDnsFunctionsForTesting(const DnsFunctions* functions) noexcept
    {
        s_dns = functions != nullptr ? functions : &s_system;
    }

    core::Optional<SocketAddress> ResolveHost(core::StringView host)
    {
        if (const core::Optional<SocketAddress::IPv4Bytes> v4 = SocketAddress::ParseIPv4(host); v4.HasValue())
            return SocketAddress::FromIPv4(*v4, 0);
        if (const core::Optional<SocketAddress::IPv6Groups> v6 = SocketAddress::ParseIPv6(host); v6.HasValue())
            return SocketAddress::FromIPv6(*v6, 0);

        if (IsLocalhostName(host))
            return SocketAddress::FromIPv4({{127, 0, 0, 1}}, 0);
        if (s_dns->hostsFile != nullptr)
        {
            core::String hosts;
            if (s_dns->hostsFile(hosts))
                if (core::Optional<SocketAddress> listed = detail::FindInHostsFile(hosts.View(), host); listed.HasValue())
                    return listed;
        }

        core::String name(host);
        for (;;)
        {
            RecordList answer;
            void* records = nullptr;
            const long status = s_dns->query(name.Data(), DNS_TYPE_AAAA, DNS_QUERY_DUAL_ADDR, &records);
            answer.head = static_cast<PDNS_RECORDA>(records);
            if (status != 0)
            {
                core::Optional<SocketAddress> v4;
                if (status == DNS_INFO_NO_RECORDS)
                    v4 = QueryIPv4(name.Data());
                // A name DNS does not know may still be one the system's other name services
                // know (and Wine's DnsQuery answers nothing without a DNS server).
                // (Never for an empty name, which the system's lookup answers with this machine's own
                // addresses, nor for one holding a NUL, which it would read cut.)
                if (!v4.HasValue() && s_dns->lookup != nullptr && !host.IsEmpty() &&
                    std::memchr(host.Data(), 0, host.Length()) == nullptr)
                {
                    const core::String original(host);
                    v4 = s_dns->lookup(original.Data());
                }
                return v4;
            }

            if (answer.head != nullptr && answer.head->wType == DNS_TYPE_CNAME)
            {
                name = core::String(answer.head->Data.CNAME.pNameHost);
                continue;
            }

            const IP6_ADDRESS* candidate = nullptr;
            for (PDNS_RECORDA record = answer.head; record != nullptr; record = record->pNext)
            {
                if (record->wType != DNS_TYPE_AAAA)
                    continue;
                const IP6_ADDRESS& address = record->Data.AAAA.Ip6Address;
                if (candidate == nullptr || (IsMapped(address) && !IsMapped(*candidate)))
                    candidate = &address;
            }
            if (candidate == nullptr || !IsMapped(*candidate))
            {
                core::Optional<SocketAddress> v4 = QueryIPv4(name.Data());
                if (v4.HasValue())
                    return v4;
            }
            if (candidate == nullptr)
                throw core::Exception(core::StringView("no A/AAAA record found"));
            if (IsMapped(*candidate))
                return SocketAddress::FromIPv4({{candidate->IP6Byte[12], candidate->IP6Byte[13], candidate->IP6Byte[14],
                                                 candidate->IP6Byte[15]}},
                                               0);
            return FromIPv6Bytes(candidate->IP6Byte);
        }
    }
}
