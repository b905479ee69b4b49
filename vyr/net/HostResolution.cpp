#include "vyr/net/HostResolution.h"

#include "vyr/net/WinsockPrivate.h"

#include <windns.h>

#include "core/Exception.h"

#include <cstring>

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

        const detail::DnsFunctions s_system = {&SystemQuery, &SystemRelease};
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

        core::String name(host);
        for (;;)
        {
            RecordList answer;
            void* records = nullptr;
            const long status = s_dns->query(name.Data(), DNS_TYPE_AAAA, DNS_QUERY_DUAL_ADDR, &records);
            answer.head = static_cast<PDNS_RECORDA>(records);
            if (status != 0)
                return status == DNS_INFO_NO_RECORDS ? QueryIPv4(name.Data()) : core::Optional<SocketAddress>();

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
