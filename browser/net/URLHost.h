#pragma once

// The host parser of browser::URL and its pieces: IPv4 and IPv6 addresses,
// domain to ASCII with its reduced internationalised-domain processing, the
// Bidi Rule and Punycode. Code points come as a pointer and a count.
//
// The domain processing is UTS #46 with CheckBidi and CheckJoiners on,
// CheckHyphens and UseSTD3ASCIIRules off, non-transitional, but without the
// normalisation step and with a mapping of its own (IDNAMapCodePoint).

#include "core/Array.h"
#include "core/String.h"

#include <cstdint>

namespace browser
{
    // The serialised host of the code points: "[...]" for an IPv6 address,
    // the opaque host percent-encoded when opaque (the URL is not special),
    // else an ASCII domain or a dotted IPv4 address. False for an invalid host.
    bool ParseHost(const uint32_t* codePoints, uint64_t count, bool opaque, core::String& out);
    inline bool ParseHost(const core::Array<uint32_t>& codePoints, bool opaque, core::String& out)
    {
        return ParseHost(codePoints.Data(), codePoints.Count(), opaque, out);
    }

    // The ASCII form of a domain: ASCII input only lower-cased, other input
    // through IDNAToASCII; false for the empty result or a forbidden domain
    // code point.
    bool DomainToASCII(const uint32_t* codePoints, uint64_t count, core::String& out);
    inline bool DomainToASCII(const core::Array<uint32_t>& codePoints, core::String& out)
    {
        return DomainToASCII(codePoints.Data(), codePoints.Count(), out);
    }

    // One part of an IPv4 address: "0x"/"0X" hexadecimal, a leading "0"
    // octal, else decimal; an empty remainder is 0. The value stops growing
    // at 2^32 so that an overlong number cannot wrap. False for the empty
    // text or a character that is no digit of the radix.
    bool ParseIPv4Number(core::StringView text, uint64_t& value) noexcept;

    // The pieces between "." characters, empty ones kept.
    core::Array<core::StringView> SplitOnDots(core::StringView text);

    // A code point a domain may not hold (after percent-decoding and IDNA): C0 controls, space,
    // DEL, "%" and the forbidden host code points.
    bool IsForbiddenDomainCodePoint(uint32_t codePoint) noexcept;

    // Appends an ASCII domain (every unit below 0x80) lowercased to out; false at the first
    // forbidden domain code point, out then holding part of it. Unit: code points or bytes.
    template <typename Unit>
    bool AppendLowercaseAsciiDomain(const Unit* input, uint64_t count, core::String& out)
    {
        char chunk[64];
        uint64_t i = 0;
        while (i < count)
        {
            uint64_t n = 0;
            for (; i < count && n < sizeof chunk; ++i)
            {
                const uint32_t c = static_cast<uint32_t>(input[i]);
                if (IsForbiddenDomainCodePoint(c))
                    return false;
                chunk[n++] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
            }
            out.AppendView(core::StringView(chunk, chunk + n));
        }
        return true;
    }

    // Whether an ASCII domain ends in a number, and so must be an IPv4 address.
    bool EndsInANumber(core::StringView domain);

    // The IPv4 address of an ASCII domain that ends in a number, in host order.
    bool ParseIPv4(core::StringView domain, uint32_t& address);

    // The eight 16-bit pieces of an IPv6 address (without brackets).
    bool ParseIPv6(const uint32_t* codePoints, uint64_t count, uint16_t (&pieces)[8]) noexcept;
    // Lower-case hexadecimal pieces joined by ":", the first longest run of
    // two or more zero pieces written "::".
    core::String SerializeIPv6(const uint16_t (&pieces)[8]);

    // UTS #46 ToASCII in the reduced form above.
    bool IDNAToASCII(const uint32_t* codePoints, uint64_t count, core::String& out);
    // Appends the mapping of one code point (nothing, or one code point);
    // false when the code point is disallowed.
    bool IDNAMapCodePoint(uint32_t codePoint, core::Array<uint32_t>& out);
    // RFC 5893's Bidi Rule over one label.
    bool CheckBidiRule(const uint32_t* codePoints, uint64_t count) noexcept;
    // Whether the code point has canonical combining class 9 (Virama).
    bool IsViramaCodePoint(uint32_t codePoint) noexcept;

    namespace Punycode
    {
        // RFC 3492 encoding of one label's code points (basic code points,
        // "-" when there were any, then the digits); false on overflow.
        bool Encode(const uint32_t* codePoints, uint64_t count, core::String& out);
        // RFC 3492 decoding (the text after "xn--"); false for malformed
        // input, overflow, or a surrogate or value above U+10FFFF.
        bool Decode(const uint32_t* codePoints, uint64_t count, core::Array<uint32_t>& out);
    }
}
