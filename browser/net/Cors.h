#pragma once

// The small rules that every fetching path shares: the crossorigin states
// (browser/dom/CrossOriginAttribute.h reads an element's), the same-origin
// test of a URL, the combined value of a response header, the CORS check of a
// response with its reason in words, the nosniff test of a response, the
// classification of a resource an element fetched, the safelisted and
// forbidden header names, and the parsing of one byte range.
//
// Every operation is a pure function of its arguments; any thread may call
// them. Nothing throws on bad input (only core::OutOfMemory). Origins are
// serialised origins ("null" for an opaque one); URLs are texts, parsed here
// with no base where needed. Header names compare ASCII case-insensitively.

#include "core/Array.h"
#include "core/Optional.h"
#include "core/String.h"

#include <cstdint>

namespace browser
{
    class ResourceResponse;

    enum class CORSSetting : uint8_t
    {
        None = 0,  // no crossorigin attribute
        Anonymous = 1,
        UseCredentials = 2,
    };

    enum class ResourceAccess : uint8_t
    {
        SameOrigin = 0,
        CORS = 1,     // cross-origin, and the CORS check passed
        Opaque = 2,   // cross-origin, fetched without CORS
        Refused = 3,  // the CORS check failed, or there was no response
    };

    // False for a URL that does not parse; a URL with an opaque origin is
    // same-origin with nothing, except a blob: URL with the origin "null".
    bool IsSameOrigin(core::StringView url, core::StringView origin);

    // The values of every header of that name, trimmed and joined by ", ";
    // empty when there is none.
    core::Optional<core::String> GetCombinedHeader(const ResourceResponse& response, core::StringView name);

    // Whether the response's X-Content-Type-Options says "nosniff" (its first value, in any case).
    bool HasNoSniff(const ResourceResponse& response);

    // Why the response fails the CORS check, or the empty string when it passes.
    core::String CheckCORS(const ResourceResponse& response, core::StringView origin, bool withCredentials);

    // The response's URL when it has one that parses, else the request URL.
    core::String EffectiveResponseURL(core::StringView requestUrl, const ResourceResponse* response);

    ResourceAccess CheckResourceAccess(core::StringView url, const ResourceResponse* response,
                                       core::StringView origin, CORSSetting setting);

    bool IsCORSSafelistedRequestHeader(core::StringView name, core::StringView value);

    // Lower-cased names, sorted, without repeats.
    core::Array<core::String> CORSUnsafeRequestHeaderNames(const core::StringPairArray& headers);

    bool IsNoCORSSafelistedRequestHeaderName(core::StringView name) noexcept;
    bool IsForbiddenResponseHeaderName(core::StringView name) noexcept;
    bool IsCORSSafelistedResponseHeaderName(core::StringView name, const core::Array<core::String>& exposed) noexcept;

    // A value such as "bytes=0-499". Each out value holds the number given,
    // or nothing; each is written as soon as its digits are read, also when
    // the parse fails later.
    bool ParseSingleRangeHeaderValue(core::StringView value, bool allowWhitespace, core::Optional<double>& start,
                                     core::Optional<double>& end);
}
