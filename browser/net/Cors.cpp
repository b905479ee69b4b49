/*
 * Decides what a fetch may send and what of its response may be read, by origin and CORS.
 * Responses go through CheckResourceAccess, which tests the URL and its redirects with
 * IsSameOrigin and falls back on CheckCORS only for a cross-origin response fetched with a
 * crossorigin setting. CheckCORS and HasNoSniff both read headers through GetCombinedHeader, so
 * repeated headers are judged as one joined value. On the request side, ApplyCORSSetting prepares
 * a request, and CORSUnsafeRequestHeaderNames picks out the headers that fall outside the
 * safelist, whose "range" rule rests on ParseSingleRangeHeaderValue. No state is kept between
 * calls.
 */
#include "browser/net/Cors.h"

#include "browser/net/FetchText.h"
#include "browser/net/MimeType.h"
#include "browser/net/ResourceLoader.h"
#include "browser/net/URL.h"
#include "core/Format.h"

namespace browser
{
    using namespace fetchtext;
    using namespace core::literals;

    bool IsSameOrigin(core::StringView url, core::StringView origin)
    {
        URL parsed;
        if (!URL::Parse(url, nullptr, &parsed))
            return false;
        const core::String serialized = parsed.SerializeOrigin();
        // An opaque origin serialises to "null", so comparing the texts alone would make any two
        // opaque origins equal. That is why "null" leaves the plain comparison here and is handled
        // below.
        if (!serialized.View().Equals("null"_sv))
            return serialized.View().Equals(origin);
        // Only a blob: URL carries its creator's opaque origin; every other
        // opaque origin is unique.
        return parsed.scheme.View().Equals("blob"_sv) && origin.Equals("null"_sv);
    }

    core::Optional<core::String> GetCombinedHeader(const ResourceResponse& response, core::StringView name)
    {
        core::Optional<core::String> combined;
        for (const core::StringPair& header : response.headers)
        {
            if (!EqualsIgnoringAsciiCase(header.first, name))
                continue;
            // Trimming comes before joining, so two headers " a " and "b" give "a, b". A header
            // that is present but empty still fills the Optional, which keeps it distinct from a
            // missing one.
            const core::StringView value = TrimHTTPWhitespace(header.second);
            if (combined.IsEmpty())
                combined.Emplace(value);
            else
            {
                combined.Value() += ", "_sv;
                combined.Value() += value;
            }
        }
        return combined;
    }

    bool HasNoSniff(const ResourceResponse& response)
    {
        const core::Optional<core::String> options = GetCombinedHeader(response, "X-Content-Type-Options"_sv);
        if (options.IsEmpty())
            return false;
        const core::StringView value = options.Value().View();
        // Only the part before the first comma counts: "nosniff, x" passes and "x, nosniff" does
        // not. Without a comma the scan stops at the end and takes the whole value.
        const char* end = value.Begin();
        while (end != value.End() && *end != ',')
            ++end;
        return EqualsIgnoringAsciiCase(TrimHTTPWhitespace(core::StringView(value.Begin(), end)), "nosniff"_sv);
    }

    core::String CheckCORS(const ResourceResponse& response, core::StringView origin, bool withCredentials)
    {
        // The combined value is compared whole, so a repeated header fails: two headers of "*"
        // become "*, *", which is neither the wildcard nor an origin.
        const core::Optional<core::String> allowOrigin = GetCombinedHeader(response, "Access-Control-Allow-Origin"_sv);
        if (allowOrigin.IsEmpty())
            return core::String("it has no Access-Control-Allow-Origin");
        const core::String& value = allowOrigin.Value();
        if (value.View().Equals("*"_sv))
        {
            // The wildcard is settled before the origin comparison, since its outcome depends only
            // on whether credentials are sent.
            if (withCredentials)
                return core::String("its Access-Control-Allow-Origin is *, which lets no request with credentials through");
            return core::String();
        }
        if (!value.View().Equals(origin))
            return core::FormatToString("its Access-Control-Allow-Origin is {0}, not {1}", value, origin);
        if (!withCredentials)
            return core::String();
        const core::Optional<core::String> allowCredentials =
            GetCombinedHeader(response, "Access-Control-Allow-Credentials"_sv);
        // The match is exact, so "True" or a repeated "true, true" is refused as well.
        if (allowCredentials.IsEmpty() || !allowCredentials.Value().View().Equals("true"_sv))
            return core::String(
                "its Access-Control-Allow-Credentials is not true, as a request with credentials needs it to be");
        return core::String();
    }

    core::String EffectiveResponseURL(core::StringView requestUrl, const ResourceResponse* response)
    {
        if (response != nullptr && !response->url.IsEmpty())
        {
            // The parse serves only as a test; the URL text is returned as the response holds it,
            // not reserialised.
            URL parsed;
            if (URL::Parse(response->url, nullptr, &parsed))
                return response->url;
        }
        return core::String(requestUrl);
    }

    // The tests run from the most to the least access, and the first that holds decides. A null
    // response can still come out as SameOrigin or Opaque, because only the CORS check needs its
    // headers.
    ResourceAccess CheckResourceAccess(core::StringView url, const ResourceResponse* response,
                                       core::StringView origin, CORSSetting setting)
    {
        // A data: URL has an opaque origin and would fail IsSameOrigin, so it has to be accepted
        // before that test.
        if (StartsWithIgnoringAsciiCase(url, "data:"_sv))
            return ResourceAccess::SameOrigin;
        // A same-origin request that was redirected elsewhere, on the way or at the end, is not
        // same-origin.
        const core::String finalUrl = EffectiveResponseURL(url, response);
        bool sameOrigin = IsSameOrigin(url, origin) && IsSameOrigin(finalUrl, origin);
        // One foreign hop is enough: a request that starts and ends on the page's origin but
        // passes through another one goes on to the CORS rules.
        if (response != nullptr)
            for (const core::String& hop : response->redirectedFrom)
                sameOrigin = sameOrigin && IsSameOrigin(hop, origin);
        if (sameOrigin)
            return ResourceAccess::SameOrigin;
        if (setting == CORSSetting::None)
            return ResourceAccess::Opaque;
        if (response == nullptr)
            return ResourceAccess::Refused;
        // The reason text is dropped here; a caller that wants to report it calls CheckCORS
        // itself.
        return CheckCORS(*response, origin, setting == CORSSetting::UseCredentials).IsEmpty() ? ResourceAccess::CORS
                                                                                              : ResourceAccess::Refused;
    }

    void ResourceRequest::ApplyCORSSetting(core::StringView requestUrl, CORSSetting setting, core::StringView origin)
    {
        if (setting == CORSSetting::None)
            return;
        initiatorOrigin = origin;
        // The credentials mode is set before the same-origin return below, so it also governs a
        // request that starts same-origin. The Origin header is added for a cross-origin URL only.
        credentials = setting == CORSSetting::Anonymous ? CredentialsMode::SameOrigin : CredentialsMode::Include;
        if (IsSameOrigin(requestUrl, origin))
            return;
        // This appends without looking for an earlier Origin header, so call the method once per
        // request.
        headers.PushBack(core::StringPair{core::String("Origin"), core::String(origin)});
    }

    namespace
    {
        bool IsCORSUnsafeByte(char byte) noexcept
        {
            // Where char is signed, a byte such as 0xE9 would be negative and fall under the
            // control range below. The cast keeps bytes from 0x80 up out of it, and they count as
            // allowed.
            const uint8_t c = static_cast<uint8_t>(byte);
            if (c < 0x20)
                return c != 0x09;
            switch (c)
            {
            case 0x22: case 0x28: case 0x29: case 0x3A: case 0x3C: case 0x3E: case 0x3F: case 0x40:
            case 0x5B: case 0x5C: case 0x5D: case 0x7B: case 0x7D: case 0x7F:
                return true;
            default:
                return false;
            }
        }

        bool HasCORSUnsafeByte(core::StringView value) noexcept
        {
            for (char c : value)
                if (IsCORSUnsafeByte(c))
                    return true;
            return false;
        }

        bool IsLanguageValue(core::StringView value) noexcept
        {
            for (char c : value)
            {
                const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                c == ' ' || c == '*' || c == ',' || c == '-' || c == '.' || c == ';' || c == '=';
                if (!ok)
                    return false;
            }
            return true;
        }
    }

    bool IsCORSSafelistedRequestHeader(core::StringView name, core::StringView value)
    {
        // The limit holds for each safelisted name and counts the value only: 128 bytes pass, 129
        // do not.
        if (value.Length() > 128)
            return false;
        if (EqualsIgnoringAsciiCase(name, "accept"_sv))
            return !HasCORSUnsafeByte(value);
        if (EqualsIgnoringAsciiCase(name, "accept-language"_sv) || EqualsIgnoringAsciiCase(name, "content-language"_sv))
            return IsLanguageValue(value);
        if (EqualsIgnoringAsciiCase(name, "content-type"_sv))
        {
            if (HasCORSUnsafeByte(value))
                return false;
            // Parameters do not affect the choice, since only the essence is compared, but the
            // byte test above has already covered the whole value, parameters included.
            const core::String essence = MimeType::ParseEssence(value);
            if (!MimeType::IsValidEssence(essence))
                return false;
            return essence.View().Equals("application/x-www-form-urlencoded"_sv) ||
                   essence.View().Equals("multipart/form-data"_sv) || essence.View().Equals("text/plain"_sv);
        }
        if (EqualsIgnoringAsciiCase(name, "range"_sv))
        {
            core::Optional<double> start;
            core::Optional<double> end;
            // A suffix range such as "bytes=-500" parses but has no start, so it is not
            // safelisted.
            return ParseSingleRangeHeaderValue(value, false, start, end) && start.HasValue();
        }
        return false;
    }

    core::Array<core::String> CORSUnsafeRequestHeaderNames(const core::StringPairArray& headers)
    {
        core::Array<core::String> unsafe;
        core::Array<core::String> potentiallyUnsafe;
        // Values that are harmless singly can still be too much together. Eight safelisted values
        // of 128 bytes make 1024 and stay safe; one more byte turns all of their names unsafe.
        // Repeated headers each add to the total.
        uint64_t total = 0;
        for (const core::StringPair& header : headers)
        {
            core::String name = ToLowerAscii(header.first);
            if (IsCORSSafelistedRequestHeader(header.first, header.second))
            {
                potentiallyUnsafe.PushBack(static_cast<core::String&&>(name));
                total += header.second.Length();
            }
            else
                unsafe.PushBack(static_cast<core::String&&>(name));
        }
        if (total > 1024)
            for (core::String& name : potentiallyUnsafe)
                unsafe.PushBack(static_cast<core::String&&>(name));
        core::HeapSort(unsafe, [](const core::String& a, const core::String& b) {
            return core::StringView::Compare(a, b) < 0;
        });
        core::Array<core::String> result;
        // Sorting has put equal names side by side, so comparing with the last one kept removes
        // every repeat. Names were lower-cased on the way in, which lets an exact comparison do.
        for (core::String& name : unsafe)
            if (result.IsEmpty() || !result[result.Count() - 1].Equals(name))
                result.PushBack(static_cast<core::String&&>(name));
        return result;
    }

    bool IsNoCORSSafelistedRequestHeaderName(core::StringView name) noexcept
    {
        return EqualsIgnoringAsciiCase(name, "accept"_sv) || EqualsIgnoringAsciiCase(name, "accept-language"_sv) ||
               EqualsIgnoringAsciiCase(name, "content-language"_sv) || EqualsIgnoringAsciiCase(name, "content-type"_sv);
    }

    bool IsForbiddenResponseHeaderName(core::StringView name) noexcept
    {
        return EqualsIgnoringAsciiCase(name, "set-cookie"_sv) || EqualsIgnoringAsciiCase(name, "set-cookie2"_sv);
    }

    bool IsCORSSafelistedResponseHeaderName(core::StringView name, const core::Array<core::String>& exposed) noexcept
    {
        static constexpr core::StringView Safelisted[] = {"cache-control"_sv, "content-language"_sv,
                                                          "content-length"_sv, "content-type"_sv,
                                                          "expires"_sv,        "last-modified"_sv,
                                                          "pragma"_sv};
        for (core::StringView safe : Safelisted)
            if (EqualsIgnoringAsciiCase(name, safe))
                return true;
        // This stands before the exposed list so that a server naming set-cookie there cannot make
        // it readable.
        if (IsForbiddenResponseHeaderName(name))
            return false;
        // Entries are compared as plain names; a "*" in the list gets no special meaning here.
        for (const core::String& entry : exposed)
            if (EqualsIgnoringAsciiCase(name, entry))
                return true;
        return false;
    }

    bool ParseSingleRangeHeaderValue(core::StringView value, bool allowWhitespace, core::Optional<double>& start,
                                     core::Optional<double>& end)
    {
        if (!StartsWithIgnoringAsciiCase(value, "bytes"_sv))
            return false;
        const uint64_t length = value.Length();
        // Starts just past "bytes". For "bytes=0-499", '=' is at 5, the start 0 at 6, '-' at 7,
        // and reading 499 leaves p at 11, the length.
        uint64_t p = 5;
        auto skipWhitespace = [&] {
            if (allowWhitespace)
                while (p < length && (value[p] == ' ' || value[p] == '\t'))
                    ++p;
        };
        // Digits accumulate in double precision: very long numbers lose
        // precision instead of overflowing.
        auto collectNumber = [&](core::Optional<double>& out) {
            const uint64_t first = p;
            double number = 0.0;
            while (p < length && value[p] >= '0' && value[p] <= '9')
            {
                number = number * 10.0 + static_cast<double>(value[p] - '0');
                ++p;
            }
            // An unmoved p means no digits, which is how a missing bound is told from a bound of
            // 0. The reset also clears whatever the caller's Optional held before.
            if (p != first)
                out = number;
            else
                out.Reset();
        };

        skipWhitespace();
        if (p >= length || value[p] != '=')
            return false;
        ++p;
        skipWhitespace();
        collectNumber(start);
        skipWhitespace();
        if (p >= length || value[p] != '-')
            return false;
        ++p;
        skipWhitespace();
        collectNumber(end);
        // Anything after the last digit fails, including trailing whitespace even when
        // allowWhitespace is set, and a second range as in "bytes=0-1,5-6".
        if (p != length)
            return false;
        if (start.IsEmpty() && end.IsEmpty())
            return false;
        // Both bounds are inclusive, so "bytes=5-5" is a valid range of one byte, while
        // "bytes=5-4" is rejected.
        if (start.HasValue() && end.HasValue() && end.Value() < start.Value())
            return false;
        return true;
    }
}
