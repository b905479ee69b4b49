/*
 * Drives one fetch through its rules without doing any networking: FetchJob hands its caller
 * requests to send, is given their responses, and answers each step with Send, Done or Fail.
 * CheckMode judges the current URL, sets the tainting and fills in either the request or a
 * preflight for it. CheckResponse takes what came back, and a redirect leads through
 * FollowRedirect into CheckMode again with the next URL. The steps share urlList, tainting, the
 * preflight flags and taintedOrigin, so the order of calls matters. FilterResponse trims a
 * finished response to what its type lets the initiator see.
 */
#include "browser/net/Fetch.h"

#include "browser/net/Cors.h"
#include "browser/net/FetchText.h"
#include "browser/net/PreflightCache.h"
#include "browser/net/URL.h"
#include "core/Format.h"
#include "core/Platform.h"

namespace browser
{
    using namespace fetchtext;
    using namespace core::literals;

    namespace
    {
        // Methods are compared by exact case, so "get" does not count as simple and leads to a
        // preflight in CORS mode.
        bool IsSimpleMethod(core::StringView method) noexcept
        {
            return method.Equals("GET"_sv) || method.Equals("HEAD"_sv) || method.Equals("POST"_sv);
        }

        bool IsRedirectStatus(uint32_t status) noexcept
        {
            // Other 3xx statuses, such as 300 and 304, are not redirects here, and their responses
            // are handed on as they are.
            return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        }

        // Gives "null" for text that does not parse, so callers need no separate error path.
        core::String OriginOrNull(core::StringView url)
        {
            URL parsed;
            if (!URL::Parse(url, nullptr, &parsed))
                return core::String("null");
            return parsed.SerializeOrigin();
        }

        // An absent list and a present but empty one both contain nothing. Methods and the "*"
        // wildcard go through this exact comparison; header names go through the one that ignores
        // case.
        bool ContainsExactly(const core::Optional<core::Array<core::String>>& list, core::StringView value) noexcept
        {
            if (list.IsEmpty())
                return false;
            for (const core::String& entry : list.Value())
                if (entry.View().Equals(value))
                    return true;
            return false;
        }

        bool ContainsIgnoringCase(const core::Optional<core::Array<core::String>>& list,
                                  core::StringView value) noexcept
        {
            if (list.IsEmpty())
                return false;
            for (const core::String& entry : list.Value())
                if (EqualsIgnoringAsciiCase(entry, value))
                    return true;
            return false;
        }

        void RemoveHeaders(core::StringPairArray& headers, core::StringView name)
        {
            // Walks from the end so that removing an entry does not shift those still to be looked
            // at, and so that every duplicate of the name goes.
            for (uint64_t i = headers.Count(); i-- > 0;)
                if (EqualsIgnoringAsciiCase(headers[i].first, name))
                    headers.RemoveAt(i);
        }

        void AppendHeader(core::StringPairArray& headers, core::StringView name, core::StringView value)
        {
            headers.PushBack(core::StringPair{core::String(name), core::String(value)});
        }
    }

    core::String SchemeOfURLString(core::StringView url)
    {
        URL parsed;
        if (!URL::Parse(url, nullptr, &parsed))
            return core::String();
        // The scheme is moved out of the local URL, which is not used again. An unparsable URL
        // gives an empty string, which equals no scheme the callers compare with.
        return static_cast<core::String&&>(parsed.scheme);
    }

    bool IsHTTPURL(core::StringView url)
    {
        const core::String scheme = SchemeOfURLString(url);
        return scheme.View().Equals("http"_sv) || scheme.View().Equals("https"_sv);
    }

    bool AreSameOriginURLs(core::StringView a, core::StringView b)
    {
        const core::String first = OriginOrNull(a);
        // Two "null" origins would compare equal as text although they are not the same origin, so
        // "null" on the first side settles it. If only the second is "null", the comparison below
        // fails by itself.
        if (first.View().Equals("null"_sv))
            return false;
        return first.Equals(OriginOrNull(b));
    }

    bool EqualURLsExcludingFragments(core::StringView a, core::StringView b)
    {
        URL first;
        URL second;
        // Both sides are compared in serialized form, so spellings that parse to the same URL are
        // equal. If either does not parse, the raw texts are compared, again without their
        // fragments.
        if (URL::Parse(a, nullptr, &first) && URL::Parse(b, nullptr, &second))
            return first.Serialize(true).Equals(second.Serialize(true));
        return WithoutFragment(a).Equals(WithoutFragment(b));
    }

    // Tells three outcomes apart: true with out empty when the header is absent, true with a list
    // when it is well formed, and false when an entry is not a token. Callers must check both the
    // result and out. "GET, ,PUT" gives the two values GET and PUT, while "GET, P UT" gives false.
    bool ExtractHeaderListValues(const ResourceResponse& response, core::StringView name,
                                 core::Optional<core::Array<core::String>>& out)
    {
        out.Reset();
        const core::Optional<core::String> combined = GetCombinedHeader(response, name);
        if (combined.IsEmpty())
            return true;
        core::Array<core::String> values;
        for (core::StringView piece : combined.Value().View().Split(','))
        {
            const core::StringView trimmed = TrimHTTPWhitespace(piece);
            // Empty pieces are skipped rather than refused, so a header with nothing but commas
            // gives a present list with no values.
            if (trimmed.IsEmpty())
                continue;
            if (!IsToken(trimmed))
                return false;
            values.PushBack(core::String(trimmed));
        }
        // Set only once every piece has passed, so a false result leaves out empty rather than
        // partly filled.
        out = static_cast<core::Array<core::String>&&>(values);
        return true;
    }

    FetchJob::FetchJob(ResourceRequest request_, FetchOptions options_, PreflightCache* cache, int64_t now_)
        : request(static_cast<ResourceRequest&&>(request_)), options(static_cast<FetchOptions&&>(options_)),
          preflightCache(cache), now(now_)
    {
        // The list starts with the request's own URL and each redirect appends to it.
        // FilterResponse relies on this when it reads two or more entries as "redirected".
        urlList.PushBack(request.url);
    }

    // The origin to present to servers, "null" once taintedOrigin is set. The view may point into
    // request.initiatorOrigin, so it must not outlive that string.
    core::StringView FetchJob::SentOrigin() const noexcept
    {
        return taintedOrigin ? "null"_sv : request.initiatorOrigin.View();
    }

    bool FetchJob::WithCredentials() const noexcept { return request.credentials == CredentialsMode::Include; }

    // Records the reason and returns Fail, so that a caller can refuse in one return statement. It
    // leaves the preflight cache alone; that is the work of Fail().
    FetchStep FetchJob::Refuse(core::String sentence)
    {
        error = static_cast<core::String&&>(sentence);
        return FetchStep::Fail;
    }

    FetchStep FetchJob::Fail()
    {
        // needsPreflight stays true even when the cache let the request skip its preflight. A
        // failure therefore drops the cached permissions for this origin and URL, and the next
        // attempt has to ask the server again.
        if (needsPreflight && preflightCache != nullptr)
        {
            const core::StringView origin = SentOrigin();
            const core::StringView url = WithoutFragment(CurrentURL());
            // Counts down because RemoveAt shifts the entries behind the removed one.
            for (uint64_t i = preflightCache->Count(); i-- > 0;)
            {
                const PreflightCache::Entry& entry = preflightCache->At(i);
                if (entry.origin.View().Equals(origin) && entry.url.View().Equals(url))
                    preflightCache->RemoveAt(i);
            }
        }
        return FetchStep::Fail;
    }

    bool FetchJob::HasLocalScheme(core::StringView url) const
    {
        // A text that does not parse is no URL at all, so it is nobody's own.
        URL parsed;
        if (!URL::Parse(url, nullptr, &parsed))
            return false;
        const core::StringView scheme = parsed.scheme;
        // The option cannot widen access to the web schemes: even if localScheme were set to
        // "https", the exclusions make this false.
        return !options.localScheme.IsEmpty() && options.localScheme.View().Equals(scheme) &&
               !scheme.Equals("http"_sv) && !scheme.Equals("https"_sv) && !scheme.Equals("blob"_sv) &&
               !scheme.Equals("data"_sv);
    }

    // Decides how the current URL may be fetched, once for the first URL and again after each
    // redirect that is followed. It returns Send with out filled in, or Fail with the reason
    // recorded.
    FetchStep FetchJob::CheckMode(ResourceRequest* out)
    {
        // Cleared for each URL, since an earlier hop may have needed a preflight where this one
        // does not.
        needsPreflight = false;
        const core::String u = CurrentURL();
        const core::StringView shown = WithoutFragment(u);

        // Checked first: an address that does not parse must never pass as
        // the client's own.
        URL parsed;
        if (!URL::Parse(u, nullptr, &parsed))
            return Refuse(core::FormatToString("Fetch blocked the request for {0}: it is no URL", shown));

        // The tainting must still be Basic. A request that went to another origin and is
        // redirected back to its own stays CORS or Opaque, so the shortcut is closed to it.
        if ((IsSameOrigin(u, request.initiatorOrigin) || HasLocalScheme(u)) && tainting == ResponseType::Basic)
        {
            PrepareRequest(out);
            return FetchStep::Send;
        }
        if (u.Length() > 4 && StartsWithIgnoringAsciiCase(u, "data:"_sv))
        {
            tainting = ResponseType::Basic;
            PrepareRequest(out);
            return FetchStep::Send;
        }
        switch (options.mode)
        {
        case RequestMode::SameOrigin:
            return Refuse(core::FormatToString(
                "Fetch blocked the request for {0}: it is of another origin, which its mode, same-origin, keeps it from",
                shown));
        case RequestMode::NoCORS:
            // The response will be opaque, and the initiator may not learn of redirects either, so
            // a mode that would expose them is refused.
            if (options.redirect == RedirectMode::Follow)
            {
                tainting = ResponseType::Opaque;
                PrepareRequest(out);
                return FetchStep::Send;
            }
            return Refuse(core::FormatToString(
                "Fetch blocked the request for {0}: it is of another origin, which without CORS it may only reach "
                "following its redirects, and its redirect mode is {1}",
                shown, options.redirect == RedirectMode::Error ? "error"_sv : "manual"_sv));
        case RequestMode::CORS:
        default:
            break;
        }
        if (!IsHTTPURL(u))
            return Refuse(core::FormatToString(
                "CORS blocked the request for {0}: it is of another origin, and not an HTTP URL", shown));
        // Must be set before the request is prepared, because PrepareRequest and
        // AppendOriginHeader both read the tainting.
        tainting = ResponseType::CORS;
        // This says whether the request is of the kind that needs permission: a forced preflight,
        // a method such as PUT, or a header that is not safelisted. NeedsPreflight() then asks
        // whether the cache already holds that permission.
        needsPreflight = options.usePreflight || !IsSimpleMethod(request.method) ||
                         !CORSUnsafeRequestHeaderNames(request.headers).IsEmpty();
        if (needsPreflight && NeedsPreflight())
        {
            // Tells CheckResponse that the next response answers the OPTIONS request and not the
            // real one.
            preflightPending = true;
            PreparePreflight(out);
        }
        else
            PrepareRequest(out);
        return FetchStep::Send;
    }

    // Builds the real request for the current URL from the job's own copy. The job's request is
    // left unchanged, so the headers added for one hop do not pile up over redirects.
    void FetchJob::PrepareRequest(ResourceRequest* out)
    {
        *out = ResourceRequest();
        out->method = request.method;
        out->url = CurrentURL();
        out->headers = request.headers;
        out->body = request.body;
        out->credentials = request.credentials;
        // "Same origin" credentials are resolved here: they are kept while the tainting is Basic
        // and left out otherwise, including after a redirect back to the initiator's origin.
        if (out->credentials == CredentialsMode::SameOrigin && tainting != ResponseType::Basic)
            out->credentials = CredentialsMode::Omit;
        out->initiatorOrigin = request.initiatorOrigin;
        out->localNetworkAccess = request.localNetworkAccess;
        // Each redirect has to come back to CheckResponse, where the mode, the origin and the
        // headers are judged anew before the next hop.
        out->followRedirects = false;
        AppendOriginHeader(out);
    }

    // Adds the Origin header where one is due. CORS requests carry it whatever their method;
    // others carry it only when the method is neither GET nor HEAD, and there the referrer policy
    // may reduce it to "null".
    void FetchJob::AppendOriginHeader(ResourceRequest* out)
    {
        if (request.initiatorOrigin.IsEmpty())
            return;
        core::StringView sent = SentOrigin();
        if (tainting == ResponseType::CORS)
        {
            AppendHeader(out->headers, "Origin"_sv, sent);
            return;
        }
        if (out->method.View().Equals("GET"_sv) || out->method.View().Equals("HEAD"_sv))
            return;
        if (options.mode != RequestMode::CORS)
        {
            // The policy applies only outside CORS mode. In CORS mode a request that is still
            // Basic sends its origin unreduced.
            switch (static_cast<uint8_t>(options.referrerPolicy))
            {
            case 0: // no-referrer
                sent = "null"_sv;
                break;
            case 2: // same-origin
                if (!IsSameOrigin(out->url, request.initiatorOrigin))
                    sent = "null"_sv;
                break;
            case 3: // origin
            case 5: // origin-when-cross-origin
            case 7: // unsafe-url
                break;
            default: // the downgrading policies: no-referrer-when-downgrade, strict-origin(-when-cross-origin)
                // Withholds the origin on a downgrade: with an "https:" initiator, a POST to an
                // http URL sends "null", while one to an https URL sends the real origin.
                if (request.initiatorOrigin.Length() >= 6 &&
                    core::StringView(request.initiatorOrigin.Data(), request.initiatorOrigin.Data() + 6)
                        .Equals("https:"_sv) &&
                    !SchemeOfURLString(out->url).View().Equals("https"_sv))
                    sent = "null"_sv;
                break;
            }
        }
        AppendHeader(out->headers, "Origin"_sv, sent);
    }

    // True when the cache does not cover the method or one of the headers that need permission.
    // Without a cache, anything that needs permission gives true.
    bool FetchJob::NeedsPreflight()
    {
        const core::StringView origin = SentOrigin();
        const core::StringView url = WithoutFragment(CurrentURL());
        const bool credentials = WithCredentials();
        // A simple method needs no cache entry unless a preflight is forced; then even GET must be
        // found in the cache.
        if (!(IsSimpleMethod(request.method) && !options.usePreflight))
            if (preflightCache == nullptr || !preflightCache->MatchMethod(origin, url, credentials, request.method, now))
                return true;
        for (const core::String& name : CORSUnsafeRequestHeaderNames(request.headers))
            if (preflightCache == nullptr || !preflightCache->MatchHeader(origin, url, credentials, name, now))
                return true;
        return false;
    }

    // Builds the OPTIONS request that asks for permission. It names the real method and headers
    // but carries neither their values nor the body.
    void FetchJob::PreparePreflight(ResourceRequest* out)
    {
        *out = ResourceRequest();
        out->method = core::String("OPTIONS");
        out->url = CurrentURL();
        AppendHeader(out->headers, "Accept"_sv, "*/*"_sv);
        AppendHeader(out->headers, "Access-Control-Request-Method"_sv, request.method);
        const core::Array<core::String> names = CORSUnsafeRequestHeaderNames(request.headers);
        if (!names.IsEmpty())
        {
            core::String joined;
            for (const core::String& name : names)
            {
                // The names are joined by a bare comma without a space, as in
                // "content-type,x-test".
                if (!joined.IsEmpty())
                    joined += ","_sv;
                joined += name.View();
            }
            AppendHeader(out->headers, "Access-Control-Request-Headers"_sv, joined);
        }
        // The preflight itself goes without credentials even when the real request will include
        // them. CheckPreflightResponse still demands permission for credentials by passing
        // WithCredentials() to CheckCORS.
        out->credentials = CredentialsMode::Omit;
        out->initiatorOrigin = request.initiatorOrigin;
        out->localNetworkAccess = request.localNetworkAccess;
        out->followRedirects = false;
        AppendHeader(out->headers, "Origin"_sv, SentOrigin());
    }

    // Checks the answer to the preflight in full before anything is cached, so a refused preflight
    // leaves no new permission behind. On false the reason is already recorded and CheckResponse
    // finishes with Fail().
    bool FetchJob::CheckPreflightResponse(const ResourceResponse& response)
    {
        const core::String origin(SentOrigin());
        const core::String url(WithoutFragment(CurrentURL()));
        const bool credentials = WithCredentials();

        const core::String reason = CheckCORS(response, origin, credentials);
        if (!reason.IsEmpty())
        {
            Refuse(core::FormatToString("CORS blocked the request for {0} at its preflight: {1}", url, reason));
            return false;
        }
        // A preflight is not redirected: a 301 or 307 fails here like any other status outside 200
        // to 299.
        if (response.status < 200 || response.status > 299)
        {
            Refuse(core::FormatToString("CORS blocked the request for {0} at its preflight: its status, {1}, is no ok status",
                                        url, response.status));
            return false;
        }
        core::Optional<core::Array<core::String>> methods;
        core::Optional<core::Array<core::String>> names;
        if (!ExtractHeaderListValues(response, "Access-Control-Allow-Methods"_sv, methods) ||
            !ExtractHeaderListValues(response, "Access-Control-Allow-Headers"_sv, names))
        {
            Refuse(core::FormatToString("CORS blocked the request for {0} at its preflight: its "
                                        "Access-Control-Allow-Methods or its Access-Control-Allow-Headers is no list "
                                        "of names",
                                        url));
            return false;
        }
        // A forced preflight for a server that lists no methods counts the request's own method as
        // allowed. Adding it to the list also puts it in the cache below, where NeedsPreflight()
        // looks for it.
        if (methods.IsEmpty() && options.usePreflight)
            methods.Emplace().PushBack(request.method);

        // The "*" counts as a wildcard only without credentials. With them it is just a method
        // named "*".
        const bool methodAllowed = ContainsExactly(methods, request.method) || IsSimpleMethod(request.method) ||
                                   (!credentials && ContainsExactly(methods, "*"_sv));
        if (!methodAllowed)
        {
            Refuse(core::FormatToString("CORS blocked the request for {0} at its preflight: it does not allow the method {1}",
                                        url, request.method));
            return false;
        }
        // A wildcard never lets Authorization through: it must be named.
        for (const core::StringPair& header : request.headers)
        {
            if (EqualsIgnoringAsciiCase(header.first, "authorization"_sv) &&
                !ContainsIgnoringCase(names, "authorization"_sv))
            {
                Refuse(core::FormatToString("CORS blocked the request for {0} at its preflight: it does not allow the "
                                            "header {1}, which only its name lets through",
                                            url, "authorization"_sv));
                return false;
            }
        }
        for (const core::String& name : CORSUnsafeRequestHeaderNames(request.headers))
        {
            if (ContainsIgnoringCase(names, name) || (!credentials && ContainsExactly(names, "*"_sv)))
                continue;
            Refuse(core::FormatToString("CORS blocked the request for {0} at its preflight: it does not allow the header {1}",
                                        url, name));
            return false;
        }

        if (preflightCache != nullptr)
        {
            // The lifetime is 5 seconds when the header is missing, empty or not made of digits
            // alone, so "-1" and "60s" both give 5.
            int64_t seconds = 5;
            const core::Optional<core::String> maxAge = GetCombinedHeader(response, "Access-Control-Max-Age"_sv);
            if (maxAge.HasValue() && !maxAge.Value().IsEmpty())
            {
                int64_t value = 0;
                bool digits = true;
                for (char c : maxAge.Value())
                {
                    if (c < '0' || c > '9')
                    {
                        digits = false;
                        break;
                    }
                    value = value * 10 + (c - '0');
                    // Capping at 7200 inside the loop keeps the next multiplication from
                    // overflowing however long the number is: "86400" reaches 8640 at its fourth
                    // digit, is cut to 7200, and ends at 7200 again.
                    if (value > 7200)
                        value = 7200;
                }
                if (digits)
                    seconds = value;
            }
            // now and the expiry are counted in clock ticks, so the seconds are scaled by the
            // clock's frequency.
            const float ticks = static_cast<float>(seconds) * static_cast<float>(core::Clock::Frequency);
            const int64_t expiry = now + static_cast<int64_t>(ticks);
            if (methods.HasValue())
                for (const core::String& method : methods.Value())
                    if (!(credentials && method.View().Equals("*"_sv)))
                        preflightCache->AddMethod(origin, url, credentials, method, expiry);
            if (names.HasValue())
                for (const core::String& name : names.Value())
                    if (!(credentials && name.View().Equals("*"_sv)))
                        preflightCache->AddHeader(origin, url, credentials, name, expiry);
        }
        return true;
    }

    // Takes the outcome of the last request sent. Send means out holds another request to make,
    // Done that the response is accepted, and Fail that the fetch is over. Failures leave through
    // Fail() so that the cached permissions are dropped.
    FetchStep FetchJob::CheckResponse(bool ok, ResourceResponse* response, ResourceRequest* out)
    {
        if (!ok || response == nullptr)
            return Fail();
        if (preflightPending)
        {
            // Cleared before the check, so that the response to the real request sent next is not
            // taken for another preflight.
            preflightPending = false;
            if (CheckPreflightResponse(*response))
            {
                PrepareRequest(out);
                return FetchStep::Send;
            }
            return Fail();
        }

        FetchStep step = FetchStep::Done;
        {
            const core::String current = CurrentURL();
            const core::String effective = EffectiveResponseURL(current, response);
            // The response may come from a URL other than the one asked for, with redirects
            // already followed below this code. That URL has to be judged before the CORS check,
            // because it can change the tainting and the origin.
            if (response->redirected && !EqualURLsExcludingFragments(current, effective))
            {
                step = TakeResponseURL(effective);
                if (step == FetchStep::Fail)
                    return Fail();
            }
        }
        // Runs before the redirect is looked at, so a redirect response must itself pass the CORS
        // check before its Location is followed.
        if (tainting == ResponseType::CORS)
        {
            const core::String reason = CheckCORS(*response, SentOrigin(), WithCredentials());
            if (!reason.IsEmpty())
            {
                Refuse(core::FormatToString("CORS blocked the response from {0}: {1}", WithoutFragment(CurrentURL()),
                                            reason));
                return Fail();
            }
        }
        if (IsRedirectStatus(response->status))
        {
            switch (options.redirect)
            {
            case RedirectMode::Error:
                Refuse(core::FormatToString("Fetch blocked the request for {0}: it was redirected, which its redirect "
                                            "mode, error, does not let it be",
                                            WithoutFragment(CurrentURL())));
                return Fail();
            case RedirectMode::Manual:
                // The step stays Done: the redirect response is accepted without following it, and
                // opaqueRedirect records that it must not be shown in full.
                opaqueRedirect = true;
                break;
            case RedirectMode::Follow:
            default:
                step = FollowRedirect(*response, out);
                break;
            }
        }
        if (step != FetchStep::Fail)
            return step;
        return Fail();
    }

    // Moves the job to the redirect's target: checks the URL, adapts the method, headers and
    // origin, then lets CheckMode decide. The changes to request are lasting, so they carry over
    // to all later hops.
    FetchStep FetchJob::FollowRedirect(const ResourceResponse& response, ResourceRequest* out)
    {
        const core::Optional<core::String> location = GetCombinedHeader(response, "Location"_sv);
        // A redirect status without a Location has nowhere to go and is delivered as an ordinary
        // response.
        if (location.IsEmpty())
            return FetchStep::Done;
        const core::String current = CurrentURL();
        const core::StringView shown = WithoutFragment(current);

        URL currentUrl;
        URL next;
        // The Location is resolved against the current URL, so a relative one such as "/login"
        // works.
        if (!URL::Parse(current, nullptr, &currentUrl) || !URL::Parse(location.Value(), &currentUrl, &next))
            return Refuse(core::FormatToString("Fetch blocked the request for {0}: it was redirected to {1}, which is no URL",
                                               shown, location.Value()));
        if (!next.scheme.View().Equals("http"_sv) && !next.scheme.View().Equals("https"_sv))
            return Refuse(core::FormatToString(
                "Fetch blocked the request for {0}: it was redirected to {1}, which is no HTTP URL", shown,
                next.Serialize(true)));
        // Compared before counting, so exactly RedirectLimit redirects are followed and the next
        // one is refused.
        if (redirectCount == RedirectLimit)
            return Refuse(core::FormatToString("Fetch blocked the request for {0}: it was redirected more than {1} times",
                                               WithoutFragment(urlList[0]), RedirectLimit));
        ++redirectCount;
        // A target without a fragment inherits the current one: "/a#top" redirected to "/b"
        // becomes "/b#top", while a target of "/b#end" keeps its own.
        if (next.fragment.IsEmpty() && currentUrl.fragment.HasValue())
            next.fragment = currentUrl.fragment;
        const core::String target = next.Serialize();

        // Credentials written into the URL are refused once CORS is involved, either because this
        // hop leaves the initiator's origin in CORS mode or because an earlier one already made
        // the tainting CORS.
        if ((!next.username.IsEmpty() || !next.password.IsEmpty()) &&
            ((options.mode == RequestMode::CORS && !IsSameOrigin(target, request.initiatorOrigin)) ||
             tainting == ResponseType::CORS))
            return Refuse(core::FormatToString(
                "CORS blocked the request for {0}: it was redirected to a URL with a user name or a password", shown));

        const uint32_t status = response.status;
        // A view into request.method, which must not be read after the assignment below replaces
        // that string.
        const core::StringView method = request.method;
        // A POST answered with 301 or 302, or anything but GET and HEAD answered with 303, goes on
        // as GET. A PUT keeps its method and body on 302, and 307 and 308 change nothing.
        if (((status == 301 || status == 302) && method.Equals("POST"_sv)) ||
            (status == 303 && !method.Equals("GET"_sv) && !method.Equals("HEAD"_sv)))
        {
            request.method = core::String("GET");
            request.body.Clear();
            // These headers describe the body that was just dropped, so they must go with it.
            RemoveHeaders(request.headers, "Content-Encoding"_sv);
            RemoveHeaders(request.headers, "Content-Language"_sv);
            RemoveHeaders(request.headers, "Content-Location"_sv);
            RemoveHeaders(request.headers, "Content-Type"_sv);
        }
        if (!AreSameOriginURLs(current, target))
        {
            // A secret meant for one origin must not follow the redirect to another. It is not put
            // back if a later hop returns.
            RemoveHeaders(request.headers, "authorization"_sv);
            // The origin is tainted only when a foreign origin redirects to yet another one. From
            // A to B the real origin is still sent; from B on to C it becomes "null" and stays so.
            if (!IsSameOrigin(current, request.initiatorOrigin))
                taintedOrigin = true;
        }
        // Appended before CheckMode, which judges the current URL and has to see the target.
        urlList.PushBack(target);
        return CheckMode(out);
    }

    // Applies the mode rules to a redirect that has already happened, so there is no request to
    // prepare: the answer is Done or Fail. The tainting comes out as CheckMode would set it for a
    // foreign URL.
    FetchStep FetchJob::TakeResponseURL(core::StringView url)
    {
        {
            const core::String current = CurrentURL();
            // Must run before the new URL is appended, since it compares the URL asked for with
            // the one that answered.
            if (!AreSameOriginURLs(current, url) && !IsSameOrigin(current, request.initiatorOrigin))
                taintedOrigin = true;
        }
        urlList.PushBack(core::String(url));
        const core::StringView shown = WithoutFragment(url);
        if ((IsSameOrigin(url, request.initiatorOrigin) || HasLocalScheme(url)) && tainting == ResponseType::Basic)
            return FetchStep::Done;
        switch (options.mode)
        {
        case RequestMode::NoCORS:
            tainting = ResponseType::Opaque;
            return FetchStep::Done;
        case RequestMode::CORS:
            if (IsHTTPURL(url))
            {
                tainting = ResponseType::CORS;
                return FetchStep::Done;
            }
            return Refuse(core::FormatToString(
                "CORS blocked the request for {0}: it is of another origin, and not an HTTP URL", shown));
        case RequestMode::SameOrigin:
        default:
            return Refuse(core::FormatToString(
                "Fetch blocked the request for {0}: it is of another origin, which its mode, same-origin, keeps it from",
                shown));
        }
    }

    // Cuts an accepted response down in place to what its type may reveal. It relies on the final
    // urlList and tainting, so it belongs after the last CheckResponse.
    void FetchJob::FilterResponse(ResourceResponse* response)
    {
        const ResponseType type = Type();
        if (type == ResponseType::Opaque)
        {
            // An opaque response must not even reveal where it came from, whereas an opaque
            // redirect keeps its URL.
            response->url.Clear();
            response->redirected = false;
        }
        else
        {
            response->url = WithoutFragment(CurrentURL());
            response->redirected = urlList.Count() >= 2;
        }
        // Both opaque types look the same apart from the URL: status 0 with no status text,
        // headers or body.
        if (type == ResponseType::Opaque || type == ResponseType::OpaqueRedirect)
        {
            response->status = 0;
            response->statusText.Clear();
            response->headers.Clear();
            response->body.Clear();
            return;
        }

        core::Array<core::String> exposed;
        bool keepAllButForbidden = type == ResponseType::Basic;
        if (type == ResponseType::CORS)
        {
            core::Optional<core::Array<core::String>> list;
            // A malformed list exposes nothing extra, which leaves the safelisted headers.
            if (ExtractHeaderListValues(*response, "Access-Control-Expose-Headers"_sv, list) && list.HasValue())
                exposed = static_cast<core::Array<core::String>&&>(list.Value());
            // With credentials "*" is no wildcard, only a header of that name.
            if (!WithCredentials())
                for (const core::String& name : exposed)
                    if (name.View().Equals("*"_sv))
                        keepAllButForbidden = true;
        }
        core::StringPairArray kept;
        for (core::StringPair& header : response->headers)
        {
            // Basic responses and the wildcard drop just the forbidden names. Otherwise a header
            // must be safelisted or named in exposed to stay.
            const bool keep = keepAllButForbidden ? !IsForbiddenResponseHeaderName(header.first)
                                                  : IsCORSSafelistedResponseHeaderName(header.first, exposed);
            if (keep)
                kept.PushBack(static_cast<core::StringPair&&>(header));
        }
        // The kept entries were moved out of the old array, so it is replaced as a whole; the
        // order of the headers is preserved.
        response->headers = static_cast<core::StringPairArray&&>(kept);
    }
}
