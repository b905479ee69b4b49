#pragma once

// Parsing of one Set-Cookie header (RFC 6265 with the 6265bis limits: a
// 400-day cap on lifetimes, the Partitioned attribute, 1,024-byte attribute
// values) and of the cookie-date format of Expires, and the split of a header
// value in which several Set-Cookie headers were folded with commas.
//
// Parsing never looks at the request: default paths, domain checks and
// secure origins are decided by the cookie jar. Times are signed 64-bit
// milliseconds since 1970-01-01T00:00:00 UTC.

#include "core/Array.h"
#include "core/Optional.h"
#include "core/String.h"

#include <cstdint>

namespace browser::cookies
{
    // The SameSite attribute as parsed and stored.
    enum class SameSite : uint8_t
    {
        Unspecified = 0, // absent, or a value that is none of the three words
        None = 1,
        Lax = 2,
        Strict = 3,
    };

    // 1601-01-01T00:00:00 UTC: the earliest time a cookie can carry, given to
    // cookies that a Max-Age of 0 or below expires at once.
    inline constexpr int64_t EarliestCookieTime = -11644473600000;
    // 400 days: the longest lifetime an attribute can give.
    inline constexpr int64_t MaxCookieLifetimeMs = 34560000000;
    // Name and value together may not exceed this many bytes.
    inline constexpr uint64_t MaxNameValueBytes = 4096;
    // An attribute whose value is longer than this is skipped.
    inline constexpr uint64_t MaxAttributeValueBytes = 1024;

    struct ParsedSetCookie
    {
        core::String name;
        core::String value;
        // From Expires, already capped at now + 400 days.
        core::Optional<int64_t> expires;
        // From Max-Age, as an absolute time; takes precedence over expires.
        core::Optional<int64_t> maxAgeExpiry;
        // Lower-cased, one leading "." removed; may be present and empty.
        core::Optional<core::String> domain;
        // Absent when Path was missing or did not begin with "/".
        core::Optional<core::String> path;
        // Set by any Path attribute, whatever its value.
        bool hasPathAttribute = false;
        bool secure = false;
        bool httpOnly = false;
        bool partitioned = false;
        // Present whenever a SameSite attribute appeared.
        core::Optional<SameSite> sameSite;

        void Reset();
    };

    // The bytes that make a Set-Cookie header be ignored: controls other than tab.
    constexpr bool IsRefusedCookieByte(unsigned char byte) noexcept
    {
        return byte <= 0x08 || (byte >= 0x0A && byte <= 0x1F) || byte == 0x7F;
    }

    // Whether a name and value are ones a Set-Cookie header can give: not both empty, together
    // at most MaxNameValueBytes, no refused byte and no tab, no ";" (nor "=" in the name), and no
    // space at either end of either.
    bool IsCookieNameAndValue(core::StringView name, core::StringView value) noexcept;

    // Fills the record from the header text; false when the header must be
    // ignored entirely. The record is reset first in every case.
    bool ParseSetCookie(core::StringView header, int64_t now, ParsedSetCookie& out);

    // A cookie date (RFC 6265 section 5.1.1), taken as UTC; empty when the
    // text is no valid date.
    core::Optional<int64_t> ParseCookieDate(core::StringView text);

    // The Set-Cookie strings of a folded header value, each trimmed of spaces
    // and tabs; never an empty array (an empty value gives one empty string).
    core::Array<core::String> SplitSetCookieHeader(core::StringView value);

    // Days from 1970-01-01 to the proleptic Gregorian date (month 1 to 12).
    int64_t DaysFromCivil(int64_t year, uint32_t month, uint32_t day) noexcept;
}
