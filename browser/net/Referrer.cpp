/*
 * Maps policy tokens to ReferrerPolicy values and works out the referrer text for a request.
 * DetermineReferrer parses both addresses, refuses local schemes and targets on another site, and
 * reduces the pair to two flags, same origin and downgrade. ReferrerByPolicy then picks the full
 * text, the origin or nothing from those flags. DetermineBlankReferrer enters at that last step
 * with fixed flags, and StripURLForReferrer makes every text that is handed out.
 */
#include "browser/net/Referrer.h"

#include "browser/net/FetchText.h"
#include "browser/net/PublicSuffix.h"
#include "browser/net/URL.h"

using namespace core::literals;

namespace browser
{
    namespace
    {
        struct PolicyToken
        {
            core::StringView token;
            ReferrerPolicy policy;
        };

        // The tokens must be in lower case, because ParseReferrerPolicy folds only its input.
        constexpr PolicyToken PolicyTokens[] = {
            {"no-referrer"_sv, ReferrerPolicy::NoReferrer},
            {"no-referrer-when-downgrade"_sv, ReferrerPolicy::NoReferrerWhenDowngrade},
            {"same-origin"_sv, ReferrerPolicy::SameOrigin},
            {"origin"_sv, ReferrerPolicy::Origin},
            {"strict-origin"_sv, ReferrerPolicy::StrictOrigin},
            {"origin-when-cross-origin"_sv, ReferrerPolicy::OriginWhenCrossOrigin},
            {"strict-origin-when-cross-origin"_sv, ReferrerPolicy::StrictOriginWhenCrossOrigin},
            {"unsafe-url"_sv, ReferrerPolicy::UnsafeURL},
            // The legacy keywords of the meta referrer element.
            {"never"_sv, ReferrerPolicy::NoReferrer},
            {"default"_sv, ReferrerPolicy::StrictOriginWhenCrossOrigin},
            {"always"_sv, ReferrerPolicy::UnsafeURL},
            {"origin-when-crossorigin"_sv, ReferrerPolicy::OriginWhenCrossOrigin},
        };

        // A referrer longer than this is cut to its origin.
        constexpr uint64_t LongestReferrer = 4096;

        bool IsLocalScheme(core::StringView scheme) noexcept
        {
            return scheme == "about"_sv || scheme == "blob"_sv || scheme == "data"_sv;
        }

        // A narrower test than the secure-context one: about: and blob: are never trustworthy here.
        bool IsTrustworthy(const URL& url) noexcept
        {
            const core::StringView scheme = url.scheme;
            if (scheme == "https"_sv || scheme == "wss"_sv || scheme == "file"_sv)
                return true;
            // Covers URLs without a host and guards the dereference below.
            if (!url.host.HasValue())
                return false;
            const core::StringView host = *url.host;
            return host == "localhost"_sv || fetchtext::EndsWith(host, ".localhost"_sv) || host == "[::1]"_sv ||
                   (host.Length() >= 4 && core::StringView(host.Begin(), host.Begin() + 4) == "127."_sv);
        }

        // The referrer text under the policy, once the site rule let it go to the target.
        core::String ReferrerByPolicy(URL&& referrer, bool sameOrigin, bool downgrade, ReferrerPolicy policy)
        {
            // Stripping clears fields of the record it is given, so the first call works on a copy
            // and the second may use up the original.
            core::String full = StripURLForReferrer(URL(referrer), false);
            core::String origin = StripURLForReferrer(static_cast<URL&&>(referrer), true);
            // Done ahead of the switch so that it binds every policy, unsafe-url included: a
            // length of 4096 stays whole, 4097 becomes the origin.
            if (full.Length() > LongestReferrer)
                full = origin;

            switch (policy)
            {
            case ReferrerPolicy::NoReferrerWhenDowngrade: return downgrade ? core::String() : full;
            case ReferrerPolicy::SameOrigin: return sameOrigin ? full : core::String();
            case ReferrerPolicy::Origin: return origin;
            case ReferrerPolicy::StrictOrigin: return downgrade ? core::String() : origin;
            case ReferrerPolicy::OriginWhenCrossOrigin: return sameOrigin ? full : origin;
            case ReferrerPolicy::UnsafeURL: return full;
            default:
                // strict-origin-when-cross-origin, and any value that names no policy.
                if (sameOrigin)
                    return full;
                return downgrade ? core::String() : origin;
            }
        }
    }

    bool ParseReferrerPolicy(core::StringView token, ReferrerPolicy& policy) noexcept
    {
        for (const PolicyToken& row : PolicyTokens)
        {
            // Equal lengths keep row.token[i] in range and stop "origin" from matching the start
            // of "origin-when-cross-origin".
            if (row.token.Length() != token.Length())
                continue;
            bool equal = true;
            for (uint64_t i = 0; i < token.Length() && equal; ++i)
            {
                const char c = token[i];
                equal = ((c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c) == row.token[i];
            }
            if (equal)
            {
                policy = row.policy;
                return true;
            }
        }
        return false;
    }

    core::String StripURLForReferrer(URL&& url, bool originOnly)
    {
        if (IsLocalScheme(url.scheme))
            return core::String();
        url.username = core::String();
        url.password = core::String();
        url.fragment = core::Optional<core::String>();
        if (!originOnly)
            return url.Serialize(true);
        core::String origin = url.SerializeOrigin();
        if (origin.View() == "null"_sv)
            return core::String();
        origin.AppendView("/"_sv);
        return origin;
    }

    core::String ReferrerURLText(core::StringView text)
    {
        URL url;
        if (!URL::Parse(text, nullptr, &url))
            return core::String();
        return StripURLForReferrer(static_cast<URL&&>(url), false);
    }

    core::String DetermineReferrer(core::StringView referrerText, core::StringView targetText, ReferrerPolicy policy)
    {
        if (policy == ReferrerPolicy::NoReferrer)
            return core::String();
        URL referrer;
        URL target;
        if (!URL::Parse(referrerText, nullptr, &referrer) || !URL::Parse(targetText, nullptr, &target))
            return core::String();
        if (IsLocalScheme(referrer.scheme))
            return core::String();
        // Nothing crosses to another site, whatever the policy allows (the same test as
        // IsSameSite, on the records already parsed).
        const core::String site = SiteOfURL(referrer);
        // The empty test comes first because two URLs without a site, such as two file: URLs,
        // would otherwise compare as equal.
        if (site.IsEmpty() || !site.Equals(SiteOfURL(target)))
            return core::String();

        const core::String referrerOrigin = referrer.SerializeOrigin();
        // Two opaque origins both read "null" yet are not the same origin, so that text is ruled
        // out before the comparison.
        const bool sameOrigin = referrerOrigin.View() != "null"_sv && referrerOrigin.Equals(target.SerializeOrigin());
        // True from https to plain http on an ordinary host; false from http to http, since there
        // is nothing to lose.
        const bool downgrade = IsTrustworthy(referrer) && !IsTrustworthy(target);
        return ReferrerByPolicy(static_cast<URL&&>(referrer), sameOrigin, downgrade, policy);
    }

    core::String DetermineBlankReferrer(core::StringView referrerText, ReferrerPolicy policy)
    {
        URL referrer;
        if (policy == ReferrerPolicy::NoReferrer || !URL::Parse(referrerText, nullptr, &referrer) ||
            IsLocalScheme(referrer.scheme))
            return core::String();
        // "about:blank" is of no origin, so never the referrer's, and leaves no secure context.
        return ReferrerByPolicy(static_cast<URL&&>(referrer), false, false, policy);
    }
}
