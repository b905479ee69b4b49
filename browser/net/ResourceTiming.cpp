/*
 * Builds the timing record of one fetch, starting with the response's details hidden and filling
 * them in only as tests pass. Name, initiator type and times are set first, so a failed fetch
 * still gives a usable record. A same-origin fetch opens both status and type and the sizes;
 * otherwise each group depends on a response header of its own, so one may be open while the other
 * stays closed.
 */
#include "browser/net/ResourceTiming.h"

#include "browser/net/FetchText.h"
#include "browser/net/MimeType.h"
#include "browser/net/ResourceLoader.h"
#include "browser/net/URL.h"
#include "browser/net/URLResolution.h"
#include "core/Platform.h"

namespace browser
{
    using namespace fetchtext;
    using namespace core::literals;

    namespace
    {
        // Text that does not parse gives "null", which is also how an opaque document origin is
        // written, so the caller has to rule that origin out before comparing.
        core::String OriginOfURLText(core::StringView text)
        {
            URL parsed;
            if (!URL::Parse(text, nullptr, &parsed))
                return core::String("null");
            return parsed.SerializeOrigin();
        }

        // The first header of that name; later ones are ignored.
        const core::String* FirstHeader(const ResourceResponse& response, core::StringView name) noexcept
        {
            for (const core::StringPair& header : response.headers)
                if (EqualsIgnoringAsciiCase(header.first, name))
                    return &header.second;
            return nullptr;
        }
    }

    ResourceTiming MakeResourceTiming(core::StringView url, core::StringView initiatorType, uint64_t startTime,
                                      bool succeeded, const ResourceResponse* response, core::StringView origin)
    {
        ResourceTiming timing;
        timing.name = url;
        timing.initiatorType = initiatorType;
        timing.startTime = startTime;
        // Work done between the end of the fetch and this call counts as fetch time.
        timing.endTime = core::Clock::Now();
        if (!succeeded || response == nullptr)
            return timing;

        core::String finalUrl;
        if (!response->url.IsEmpty())
        {
            finalUrl = ResolveURL(url, response->url);
            URL parsed;
            if (URL::Parse(finalUrl, nullptr, &parsed))
                finalUrl = parsed.Serialize();
        }
        else
            finalUrl = url;

        // An opaque document origin is same-origin with nothing.
        const bool sameOrigin = !origin.Equals("null"_sv) && OriginOfURLText(url).View().Equals(origin) &&
                                OriginOfURLText(finalUrl).View().Equals(origin);

        // An absent header or an empty piece never matches, not even an empty origin text.
        core::StringView allowOrigin;
        if (const core::String* header = FirstHeader(*response, "Access-Control-Allow-Origin"_sv))
            allowOrigin = TrimHTTPWhitespace(*header);
        // The header is compared as one value, so a list of origins matches none of them.
        timing.readable =
            sameOrigin || (!allowOrigin.IsEmpty() && (allowOrigin.Equals("*"_sv) || allowOrigin.Equals(origin)));

        timing.timingAllowed = sameOrigin;
        if (!sameOrigin)
            if (const core::String* header = FirstHeader(*response, "Timing-Allow-Origin"_sv))
                for (core::StringView piece : header->View().Split(','))
                {
                    const core::StringView trimmed = TrimHTTPWhitespace(piece);
                    if (!trimmed.IsEmpty() && (trimmed.Equals("*"_sv) || trimmed.Equals(origin)))
                    {
                        timing.timingAllowed = true;
                        break;
                    }
                }

        if (timing.readable)
        {
            timing.status = static_cast<int32_t>(response->status);
            if (const core::String* header = FirstHeader(*response, "Content-Type"_sv))
                timing.contentType = MimeType::ParseEssence(*header);
        }
        if (timing.timingAllowed)
        {
            // The response carries only the decoded body, so both sizes get its length.
            timing.encodedBodySize = response->body.Count();
            timing.decodedBodySize = response->body.Count();
        }
        return timing;
    }
}
