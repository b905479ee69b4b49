#pragma once

// core::IPAddress: the socket address of the whole program, byte for byte the
// layout of the system's SOCKADDR_INET (28 bytes), so that it can be handed to
// the socket functions unchanged: 16 bytes for IPv4, 28 for IPv6. Also the
// text forms: parsing IPv4 and IPv6 literals and writing an address with its
// port.

#include "core/Optional.h"
#include "core/String.h"

#include <cstdint>

namespace core
{
    class IPAddress
    {
    public:
        // The socket interface's family numbers (AF_INET, AF_INET6).
        static constexpr uint16_t FamilyIPv4 = 2;
        static constexpr uint16_t FamilyIPv6 = 23;

        // Four octets in network order (first octet first).
        struct IPv4Bytes
        {
            uint8_t octets[4];

            friend bool operator==(const IPv4Bytes&, const IPv4Bytes&) = default;
        };

        // Eight 16-bit groups, first group first, each in network (big-endian)
        // byte order as the socket address holds them.
        struct IPv6Groups
        {
            uint16_t groups[8];

            // Group i in host order.
            uint16_t Group(int i) const noexcept { return static_cast<uint16_t>(__builtin_bswap16(groups[i])); }
            // Groups given in host order.
            static IPv6Groups FromHostOrder(const uint16_t (&values)[8]) noexcept
            {
                IPv6Groups result;
                for (int i = 0; i < 8; ++i)
                    result.groups[i] = __builtin_bswap16(values[i]);
                return result;
            }

            friend bool operator==(const IPv6Groups&, const IPv6Groups&) = default;
        };

        // The empty address: every byte zero (family 0).
        constexpr IPAddress() noexcept : m_raw{.v6 = {}} {}

        static IPAddress FromIPv4(const IPv4Bytes& address, uint16_t port = 0) noexcept;
        static IPAddress FromIPv6(const IPv6Groups& address, uint16_t port = 0) noexcept;

        // The dotted form (four decimal octets, 0 to 255, no leading zeros) or
        // a single decimal number up to 4294967295 (256 gives 0.0.1.0).
        // Nothing else: no white space, no octal, hexadecimal or short forms.
        static Optional<IPv4Bytes> ParseIPv4(TStringView<UTF8> text) noexcept;
        // The bare address (no brackets, no zone, no embedded IPv4), at most
        // 39 bytes; "::" at most once, standing for one or more zero groups.
        static Optional<IPv6Groups> ParseIPv6(TStringView<UTF8> text) noexcept;
        // IPv4 first, then IPv6; the port is 0 (callers set theirs).
        static Optional<IPAddress> Parse(TStringView<UTF8> text) noexcept;

        // The IPv6 text: lower-case groups without leading zeros, the first
        // longest run of zero groups (even a single one) as "::".
        static TString<UTF8> IPv6ToString(const IPv6Groups& address);
        // The address text, ':' and the decimal port: 10.0.0.1:80, ::1:443
        // (no brackets), "(empty):0" for an address of another family.
        TString<UTF8> ToString() const;

        uint16_t Family() const noexcept { return m_raw.v4.family; }
        bool IsIPv4() const noexcept { return m_raw.v4.family == FamilyIPv4; }
        bool IsIPv6() const noexcept { return m_raw.v4.family == FamilyIPv6; }
        bool IsEmpty() const noexcept { return !IsIPv4() && !IsIPv6(); }

        // The port in host order.
        uint16_t Port() const noexcept { return static_cast<uint16_t>(__builtin_bswap16(m_raw.v4.port)); }
        void SetPort(uint16_t port) noexcept { m_raw.v4.port = __builtin_bswap16(port); }

        // Meaningful only for the matching family.
        IPv4Bytes IPv4Address() const noexcept { return m_raw.v4.address; }
        IPv6Groups IPv6Address() const noexcept { return m_raw.v6.address; }

        // The socket address and its length for the socket functions: 16 for
        // IPv4, 28 for IPv6 (and for an empty address).
        const void* SocketAddress() const noexcept { return &m_raw; }
        void* SocketAddress() noexcept { return &m_raw; }
        int SocketAddressLength() const noexcept { return IsIPv4() ? 16 : 28; }

        friend bool operator==(const IPAddress& a, const IPAddress& b) noexcept
        {
            return __builtin_memcmp(&a.m_raw, &b.m_raw, sizeof a.m_raw) == 0;
        }

        // The two forms of the union, field for field as the system declares
        // them (checked against the real type where the system headers are in
        // reach). Family and port, their common start, are read through v4.
        struct IPv4Form
        {
            uint16_t family;
            uint16_t port;  // network order
            IPv4Bytes address;
            uint8_t zero[8];
        };
        struct IPv6Form
        {
            uint16_t family;
            uint16_t port;  // network order
            uint32_t flowInformation;
            IPv6Groups address;
            uint32_t scopeIdentifier;
        };
        union Raw
        {
            IPv4Form v4;
            IPv6Form v6;
        };

    private:
        Raw m_raw;
    };

    static_assert(sizeof(IPAddress) == 28 && alignof(IPAddress) == 4, "IPAddress has the layout of SOCKADDR_INET");
}
