#include "core/IPAddress.h"

#include "core/Digits.h"
#include "core/NumberText.h"

#include "core/Windows.h"
#include <winsock2.h>
#include <ws2ipdef.h>

#include <cstddef>

namespace core
{
    // The header's own copy of the layout must match the system's.
    static_assert(sizeof(IPAddress) == sizeof(SOCKADDR_INET));
    static_assert(alignof(IPAddress) == alignof(SOCKADDR_INET));
    static_assert(sizeof(IPAddress::IPv4Form) == sizeof(sockaddr_in));
    static_assert(sizeof(IPAddress::IPv6Form) == sizeof(sockaddr_in6));
    static_assert(offsetof(IPAddress::IPv4Form, family) == offsetof(sockaddr_in, sin_family));
    static_assert(offsetof(IPAddress::IPv4Form, port) == offsetof(sockaddr_in, sin_port));
    static_assert(offsetof(IPAddress::IPv4Form, address) == offsetof(sockaddr_in, sin_addr));
    static_assert(offsetof(IPAddress::IPv4Form, zero) == offsetof(sockaddr_in, sin_zero));
    static_assert(offsetof(IPAddress::IPv6Form, family) == offsetof(sockaddr_in6, sin6_family));
    static_assert(offsetof(IPAddress::IPv6Form, port) == offsetof(sockaddr_in6, sin6_port));
    static_assert(offsetof(IPAddress::IPv6Form, flowInformation) == offsetof(sockaddr_in6, sin6_flowinfo));
    static_assert(offsetof(IPAddress::IPv6Form, address) == offsetof(sockaddr_in6, sin6_addr));
    static_assert(offsetof(IPAddress::IPv6Form, scopeIdentifier) == offsetof(sockaddr_in6, sin6_scope_id));
    static_assert(IPAddress::FamilyIPv4 == AF_INET && IPAddress::FamilyIPv6 == AF_INET6);

    namespace
    {
        inline bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

        // Only ASCII characters ever match, so the text is read byte by byte:
        // a byte of a multi-byte character fails wherever a code point would.
        bool ParseDotted(const char* p, const char* end, uint8_t (&octets)[4]) noexcept
        {
            for (int k = 0; k < 4; ++k)
            {
                if (k != 0)
                {
                    if (p == end || *p != '.')
                        return false;
                    ++p;
                }
                if (p == end || !IsDigit(*p))
                    return false;
                uint32_t value = 0;
                int digits = 0;
                while (p != end && IsDigit(*p))
                {
                    if (digits == 3 || (digits == 1 && value == 0))
                        return false;  // a fourth digit, or a digit after a leading zero
                    value = value * 10 + static_cast<uint32_t>(*p - '0');
                    ++digits;
                    ++p;
                }
                if (value > 255)
                    return false;
                octets[k] = static_cast<uint8_t>(value);
            }
            return p == end;
        }

        bool ParseSingleNumber(const char* p, const char* end, uint8_t (&octets)[4]) noexcept
        {
            const uint64_t length = static_cast<uint64_t>(end - p);
            if (length == 0 || length > 10 || (length > 1 && *p == '0'))
                return false;
            uint64_t value = 0;
            for (; p != end; ++p)
            {
                if (!IsDigit(*p))
                    return false;
                value = value * 10 + static_cast<uint64_t>(*p - '0');
            }
            if (value > 0xFFFFFFFFull)
                return false;
            for (int k = 0; k < 4; ++k)
                octets[k] = static_cast<uint8_t>(value >> (24 - 8 * k));
            return true;
        }

        // Writes a decimal number; returns the position after it.
        char* WriteDecimal(char* out, uint32_t value) noexcept { return out + UInt32ToChars(value, out); }

        char* WriteHex(char* out, uint32_t value) noexcept
        {
            static constexpr char Hex[] = "0123456789abcdef";
            char digits[8];
            int n = 0;
            do
            {
                digits[n++] = Hex[value & 15];
                value >>= 4;
            } while (value != 0);
            while (n > 0)
                *out++ = digits[--n];
            return out;
        }

        // At most 39 bytes (eight groups of four digits and seven colons).
        char* WriteIPv6(char* out, const IPAddress::IPv6Groups& address) noexcept
        {
            // The first of the longest runs of zero groups; a single zero
            // group is a run too.
            int runStart = -1, runLength = 0;
            for (int i = 0; i < 8;)
            {
                if (address.groups[i] != 0)
                {
                    ++i;
                    continue;
                }
                int j = i;
                while (j < 8 && address.groups[j] == 0)
                    ++j;
                if (j - i > runLength)
                {
                    runStart = i;
                    runLength = j - i;
                }
                i = j;
            }
            const int before = runStart < 0 ? 8 : runStart;
            for (int i = 0; i < before; ++i)
            {
                if (i != 0)
                    *out++ = ':';
                out = WriteHex(out, address.Group(i));
            }
            if (runStart >= 0)
            {
                *out++ = ':';
                *out++ = ':';
                for (int i = runStart + runLength; i < 8; ++i)
                {
                    if (i != runStart + runLength)
                        *out++ = ':';
                    out = WriteHex(out, address.Group(i));
                }
            }
            return out;
        }
    }

    IPAddress IPAddress::FromIPv4(const IPv4Bytes& address, uint16_t port) noexcept
    {
        IPAddress result;
        result.m_raw.v4.family = FamilyIPv4;
        result.m_raw.v4.address = address;
        result.SetPort(port);
        return result;
    }

    IPAddress IPAddress::FromIPv6(const IPv6Groups& address, uint16_t port) noexcept
    {
        IPAddress result;
        result.m_raw.v6.family = FamilyIPv6;
        result.m_raw.v6.address = address;
        result.SetPort(port);
        return result;
    }

    Optional<IPAddress::IPv4Bytes> IPAddress::ParseIPv4(TStringView<UTF8> text) noexcept
    {
        IPv4Bytes result;
        if (ParseDotted(text.Begin(), text.End(), result.octets) || ParseSingleNumber(text.Begin(), text.End(), result.octets))
            return result;
        return {};
    }

    Optional<IPAddress::IPv6Groups> IPAddress::ParseIPv6(TStringView<UTF8> text) noexcept
    {
        const uint64_t length = text.Length();
        if (length == 0 || length > 39)
            return {};

        uint16_t groups[8] = {};
        int stored = 0;  // groups stored so far
        int gap = 0;     // groups stored when "::" was read
        uint32_t value = 0;
        int digits = 0;
        int state = 0;

        for (const char* p = text.Begin(); p != text.End(); ++p)
        {
            const char c = *p;
            const int hex = detail::HexDigitValue(static_cast<unsigned char>(c));
            const bool colon = c == ':';
            if (!colon && hex < 0)
                return {};
            switch (state)
            {
            case 0:  // start
                if (colon)
                    state = 3;
                else
                {
                    value = static_cast<uint32_t>(hex);
                    digits = 1;
                    state = 1;
                }
                break;
            case 1:  // in a group, before "::"
                if (colon)
                {
                    // A colon after the eighth group would end the text with a
                    // single ':' or lead to a ninth group.
                    if (stored == 7)
                        return {};
                    groups[stored++] = static_cast<uint16_t>(value);
                    state = 4;
                }
                else
                {
                    value = value * 16 + static_cast<uint32_t>(hex);
                    if (++digits == 4)
                    {
                        groups[stored++] = static_cast<uint16_t>(value);
                        state = stored == 8 ? 9 : 2;
                    }
                }
                break;
            case 2:  // after four digits, before "::"
                if (!colon)
                    return {};
                state = 4;
                break;
            case 3:  // after a leading ':'
                if (!colon)
                    return {};
                gap = 0;
                state = 5;
                break;
            case 4:  // after ':'
                if (colon)
                {
                    gap = stored;
                    state = 5;
                }
                else
                {
                    value = static_cast<uint32_t>(hex);
                    digits = 1;
                    state = 1;
                }
                break;
            case 5:  // after "::"
            case 8:  // after ':', after "::"
                // The gap stands for at least one group, so seven stored
                // groups leave no room for another.
                if (colon || stored == 7)
                    return {};
                value = static_cast<uint32_t>(hex);
                digits = 1;
                state = 6;
                break;
            case 6:  // in a group, after "::"
                if (colon)
                {
                    groups[stored++] = static_cast<uint16_t>(value);
                    state = 8;
                }
                else
                {
                    value = value * 16 + static_cast<uint32_t>(hex);
                    if (++digits == 4)
                    {
                        groups[stored++] = static_cast<uint16_t>(value);
                        state = 7;
                    }
                }
                break;
            case 7:  // after four digits, after "::"
                if (!colon)
                    return {};
                state = 8;
                break;
            default:  // 9: eight groups complete
                return {};
            }
        }

        switch (state)
        {
        case 1:
            groups[stored++] = static_cast<uint16_t>(value);
            if (stored != 8)
                return {};
            break;
        case 9:
        case 5:
            break;
        case 6:
        case 7:
        {
            if (state == 6)
                groups[stored++] = static_cast<uint16_t>(value);
            // The groups after the gap go to the end; the gap becomes zeros.
            const int after = stored - gap;
            for (int k = after - 1; k >= 0; --k)
                groups[8 - after + k] = groups[gap + k];
            for (int k = gap; k < 8 - after; ++k)
                groups[k] = 0;
            break;
        }
        default:
            return {};
        }

        IPv6Groups result;
        for (int k = 0; k < 8; ++k)
            result.groups[k] = __builtin_bswap16(groups[k]);
        return result;
    }

    Optional<IPAddress> IPAddress::Parse(TStringView<UTF8> text) noexcept
    {
        if (const Optional<IPv4Bytes> v4 = ParseIPv4(text))
            return FromIPv4(*v4);
        if (const Optional<IPv6Groups> v6 = ParseIPv6(text))
            return FromIPv6(*v6);
        return {};
    }

    TString<UTF8> IPAddress::IPv6ToString(const IPv6Groups& address)
    {
        char text[40];
        char* end = WriteIPv6(text, address);
        return TString<UTF8>(text, static_cast<uint64_t>(end - text));
    }

    TString<UTF8> IPAddress::ToString() const
    {
        // Longest: 39 bytes of IPv6, ':' and five digits.
        char text[48];
        char* out = text;
        if (IsIPv4())
        {
            for (int k = 0; k < 4; ++k)
            {
                if (k != 0)
                    *out++ = '.';
                out = WriteDecimal(out, m_raw.v4.address.octets[k]);
            }
        }
        else if (IsIPv6())
        {
            out = WriteIPv6(out, m_raw.v6.address);
        }
        else
        {
            static constexpr char Empty[] = "(empty)";
            __builtin_memcpy(out, Empty, sizeof Empty - 1);
            out += sizeof Empty - 1;
        }
        *out++ = ':';
        out = WriteDecimal(out, Port());
        return TString<UTF8>(text, static_cast<uint64_t>(out - text));
    }
}
