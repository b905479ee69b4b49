#pragma once

// browser::FetchJob: the fetch algorithm behind script fetches (fetch() and
// XMLHttpRequest). The job does no input or output itself: for every hop it
// prepares the request the caller sends through the page's resource loader
// (the request, a CORS preflight, or the request after a redirect) and then
// judges the response the caller hands back: the request mode, the CORS
// check, the preflight answer, the redirect rules (at most 20 redirects) and
// the response tainting. It finally removes from the response what the
// script must not see. A refusal keeps one sentence saying why.
//
// Calling order:
//   FetchJob job(request, options, cache, now);
//   step = job.CheckMode(&out);                  // Send or Fail
//   while (step == Send) { send out; step = job.CheckResponse(ok, response, &out); }
//   Done: job.FilterResponse(response), deliver with job.Type(); Fail: network error.
//
// A job and its preflight cache live on the thread of their script engine.

#include "browser/net/ReferrerPolicy.h"
#include "browser/net/ResourceLoader.h"
#include "core/Array.h"
#include "core/Optional.h"
#include "core/String.h"

#include <cstdint>

namespace browser
{
    class PreflightCache;

    enum class RequestMode : uint8_t
    {
        SameOrigin = 0,
        NoCORS = 1,
        CORS = 2,
    };

    enum class RedirectMode : uint8_t
    {
        Follow = 0,
        Error = 1,
        Manual = 2,
    };

    enum class ResponseType : uint8_t
    {
        Basic = 0,
        CORS = 1,
        Opaque = 2,
        OpaqueRedirect = 3,
    };

    enum class FetchStep : uint8_t
    {
        Send = 0,  // send the prepared request and pass its outcome to CheckResponse
        Done = 1,  // the response just given is final
        Fail = 2,  // refused; error says why unless the network failed
    };

    struct FetchOptions
    {
        RequestMode mode = RequestMode::CORS;
        RedirectMode redirect = RedirectMode::Follow;
        // The use-CORS-preflight flag: a cors request needs a preflight
        // whatever its method and headers (a cache entry can still spare it).
        bool usePreflight = false;
        ReferrerPolicy referrerPolicy = ReferrerPolicy::StrictOriginWhenCrossOrigin;
        // A scheme that counts as the client's own (same-origin); empty for none.
        core::String localScheme;
    };

    class FetchJob
    {
    public:
        static constexpr uint32_t RedirectLimit = 20;

        FetchJob(ResourceRequest request, FetchOptions options, PreflightCache* cache, int64_t now);

        // Once after construction (and again for every followed redirect).
        FetchStep CheckMode(ResourceRequest* out);
        // The outcome of the last sent request; ok false (and the response
        // possibly null) when the network fetch failed.
        FetchStep CheckResponse(bool ok, ResourceResponse* response, ResourceRequest* out);
        // Turns the final response into what the script may see, in place.
        void FilterResponse(ResourceResponse* response);

        ResponseType Type() const noexcept
        {
            return opaqueRedirect ? ResponseType::OpaqueRedirect : tainting;
        }
        const core::String& CurrentURL() const noexcept { return urlList[urlList.Count() - 1]; }
        // "null" once the origin is tainted, else the request's initiator origin.
        core::StringView SentOrigin() const noexcept;

        // The caller's request; redirects change its method, headers and body.
        ResourceRequest request;
        FetchOptions options;
        // Not owned; may be null.
        PreflightCache* preflightCache;
        // Performance-counter ticks when the job was made; every cache
        // expiry of the job is computed from and compared with it.
        int64_t now;
        // The request URL, then one entry per redirect; the last is current.
        core::Array<core::String> urlList;
        // Basic, CORS or Opaque.
        ResponseType tainting = ResponseType::Basic;
        bool taintedOrigin = false;
        uint32_t redirectCount = 0;
        // The last prepared request is a preflight.
        bool preflightPending = false;
        // The current cors hop needs a preflight in principle.
        bool needsPreflight = false;
        // A redirect met the manual redirect mode.
        bool opaqueRedirect = false;
        // The sentence of the last refusal; empty when only the network failed.
        core::String error;

    private:
        void PrepareRequest(ResourceRequest* out);
        void AppendOriginHeader(ResourceRequest* out);
        bool NeedsPreflight();
        void PreparePreflight(ResourceRequest* out);
        bool CheckPreflightResponse(const ResourceResponse& response);
        FetchStep TakeResponseURL(core::StringView url);
        FetchStep FollowRedirect(const ResourceResponse& response, ResourceRequest* out);
        bool HasLocalScheme(core::StringView url) const;

        bool WithCredentials() const noexcept;
        FetchStep Refuse(core::String sentence);
        // Clears the cache entries of the current origin and URL when the hop
        // needed a preflight; returns Fail.
        FetchStep Fail();
    };

    // The scheme of the URL parsed with no base; empty when it does not parse.
    core::String SchemeOfURLString(core::StringView url);
    // The scheme is exactly "http" or "https".
    bool IsHTTPURL(core::StringView url);
    // False when a's origin is opaque or a does not parse.
    bool AreSameOriginURLs(core::StringView a, core::StringView b);
    bool EqualURLsExcludingFragments(core::StringView a, core::StringView b);
    // The comma-separated tokens of a response header. An absent header gives
    // true and no list; a blank one an empty list; a piece that is no HTTP
    // token gives false and no list.
    bool ExtractHeaderListValues(const ResourceResponse& response, core::StringView name,
                                 core::Optional<core::Array<core::String>>& out);
}
