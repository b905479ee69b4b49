/*
 * Keeps cookies in memory, grouped in buckets by registrable domain, and decides which of them a
 * request may send and which a response may set. Free functions turn URLs, initiator and method
 * into a CookieRequest; StoreFromResponse checks a Set-Cookie line against it and inserts the
 * cookie, and CookieHeaderFor picks and sorts the matching cookies for SerializeCookieHeader. The
 * jar's public methods that touch the cookies or counters take m_lock themselves, while the
 * private helpers expect it to be held already. Changes to persistent cookies raise m_changes,
 * which is compared with m_saved to tell whether saving is due, and are logged through LogCookie.
 */
#include "browser/cookies/CookieJar.h"
#include "browser/net/FetchText.h"

#include "browser/net/PublicSuffix.h"
#include "browser/net/URL.h"
#include "browser/net/URLHost.h"
#include "core/Exception.h"
#include "core/Windows.h"

#include <atomic>
#include <utility>

namespace browser::cookies
{
    using namespace core::literals;

    namespace
    {
        // The length test must come first: it keeps the view built from the prefix length inside
        // the text.
        bool StartsWith(core::StringView text, core::StringView prefix) noexcept
        {
            return text.Length() >= prefix.Length() &&
                   core::StringView(text.Begin(), text.Begin() + prefix.Length()).Equals(prefix);
        }

        bool EndsWith(core::StringView text, core::StringView suffix) noexcept
        {
            return text.Length() >= suffix.Length() &&
                   core::StringView(text.End() - suffix.Length(), text.End()).Equals(suffix);
        }

        // The prefix compared with A-Z folded; lowerPrefix is lower case.
        bool StartsWithIgnoringCase(core::StringView text, core::StringView lowerPrefix) noexcept
        {
            if (text.Length() < lowerPrefix.Length())
                return false;
            for (uint64_t i = 0; i < lowerPrefix.Length(); ++i)
                if (fetchtext::LowerAscii(text[i]) != lowerPrefix[i])
                    return false;
            return true;
        }

        // Non-empty and made of ASCII digits only.
        bool IsAllDigits(core::StringView text) noexcept
        {
            if (text.IsEmpty())
                return false;
            for (const char c : text)
                if (c < '0' || c > '9')
                    return false;
            return true;
        }

        // The part of a host after its last "." (all of it without one).
        core::StringView LastLabel(core::StringView host) noexcept
        {
            const char* p = host.End();
            while (p != host.Begin() && p[-1] != '.')
                --p;
            return core::StringView(p, host.End());
        }

        bool IsHttpLikeScheme(core::StringView scheme) noexcept
        {
            return scheme == "http"_sv || scheme == "https"_sv || scheme == "ws"_sv || scheme == "wss"_sv;
        }

        // The request URL when cookies apply to it: it parses, its scheme is
        // one of the four and it has a non-empty host.
        bool ParseRequestUrl(core::StringView text, URL& url)
        {
            if (!URL::Parse(text, nullptr, &url))
                return false;
            return IsHttpLikeScheme(url.scheme) && url.host.HasValue() && !url.host->IsEmpty();
        }

        // Expects a URL accepted by ParseRequestUrl, since the host is dereferenced without a
        // check. Besides https and wss, loopback hosts count as secure whatever the scheme, so
        // Secure cookies work on a local http server.
        bool IsSecureRequest(const URL& url) noexcept
        {
            if (url.scheme == "https"_sv || url.scheme == "wss"_sv)
                return true;
            const core::StringView host = *url.host;
            if (host == "localhost"_sv || EndsWith(host, ".localhost"_sv) || host == "[::1]"_sv)
                return true;
            return host.Length() >= 4 && StartsWith(host, "127."_sv) && IsAllDigits(LastLabel(host));
        }

        // A host as the URL parser gives it is an IP address when it is bracketed (IPv6) or its
        // last label is a number (which the parser would have read as IPv4).
        bool IsIPAddressHost(core::StringView host) noexcept
        {
            return !host.IsEmpty() && (host[0] == '[' || IsAllDigits(LastLabel(host)));
        }

        // True when the host equals the domain or lies below it. The order of the arguments
        // matters: the first is the longer, more specific name.
        bool DomainMatches(core::StringView host, core::StringView domain) noexcept
        {
            if (host == domain)
                return true;
            if (domain.IsEmpty() || host.Length() <= domain.Length() || !EndsWith(host, domain))
                return false;
            // The match must start at a label boundary. For domain "example.com" (11 characters),
            // host "a.example.com" (13) has its dot at index 13 - 11 - 1 = 1 and passes, while
            // "badexample.com" (14) has "d" at index 2 and fails.
            if (host[host.Length() - domain.Length() - 1] != '.')
                return false;
            // An IP address matches only itself.
            return !IsIPAddressHost(host);
        }

        // A cookie path covers itself and whatever lies below it: "/docs" matches "/docs/x" but
        // not "/docsx", and "/docs/" matches "/docs/x" but not "/docs".
        bool PathMatches(core::StringView requestPath, core::StringView cookiePath) noexcept
        {
            if (requestPath == cookiePath)
                return true;
            if (!StartsWith(requestPath, cookiePath))
                return false;
            // Indexing at the cookie path's length stays in range, because a request path that
            // starts with the cookie path and differs from it must be longer.
            return (!cookiePath.IsEmpty() && cookiePath[cookiePath.Length() - 1] == '/') ||
                   requestPath[cookiePath.Length()] == '/';
        }

        // A domain that cannot be split into labels counts as not being a public suffix.
        bool IsPublicSuffix(core::StringView domain)
        {
            core::Array<uint64_t> labels;
            return PublicSuffix::SplitLabels(domain, labels) && PublicSuffix::Find(domain, labels) == 0;
        }

        // A cookie without a recognised SameSite value behaves as Lax or None by the setting.
        SameSite EffectiveSameSite(const Cookie& cookie, uint8_t laxByDefault) noexcept
        {
            if (cookie.sameSite != SameSite::Unspecified)
                return cookie.sameSite;
            return laxByDefault != 0 ? SameSite::Lax : SameSite::None;
        }

        // Two cookies with equal results here replace one another. The hostOnly flag and the
        // partition key take part, so a host-only and a domain cookie of the same name can
        // coexist, as can copies in different partitions. Value, expiry, Secure and HttpOnly do
        // not.
        bool SameIdentity(const Cookie& a, const Cookie& b) noexcept
        {
            return a.name.Equals(b.name) && a.domain.Equals(b.domain) && a.hostOnly == b.hostOnly &&
                   a.path.Equals(b.path) && a.partitionKey.Equals(b.partitionKey);
        }

        // The directory of the request path, used when the response names no path: "/a/b/c" gives
        // "/a/b", "/a/" gives "/a", and "/a" gives "/".
        core::String DefaultPath(const URL& url)
        {
            core::String path = RequestPathOf(url);
            const char* slash = path.end();
            while (slash != path.begin() && slash[-1] != '/')
                --slash;
            // slash is just past the last "/"; every request path begins with one.
            if (slash - path.begin() <= 1)
                return core::String("/");
            // The extra 1 taken off drops the trailing slash itself. The test above has handled
            // the root, where that would leave an empty path.
            return core::String(path.begin(), static_cast<uint64_t>(slash - 1 - path.begin()));
        }

        // Stable by descending path length, earlier creation first among equals.
        void SortForHeader(core::Array<Cookie>& cookies)
        {
            // Insertion sort: cookies before i are already in order, and each later one moves left
            // past those it precedes. The comparisons are strict, so full ties keep their order. A
            // cookie with path "/a/b" (length 4) goes before one with "/" (length 1), however old
            // the latter is.
            for (uint64_t i = 1; i < cookies.Count(); ++i)
            {
                Cookie moving = std::move(cookies[i]);
                uint64_t j = i;
                while (j > 0)
                {
                    const Cookie& before = cookies[j - 1];
                    const bool goesFirst =
                        moving.path.Length() > before.path.Length() ||
                        (moving.path.Length() == before.path.Length() && moving.creation < before.creation);
                    if (!goesFirst)
                        break;
                    cookies[j] = std::move(cookies[j - 1]);
                    --j;
                }
                cookies[j] = std::move(moving);
            }
        }

        // Gives DomainToASCII the code points it takes as input. The loop ends because NextBounded
        // moves the cursor forward and is told where the text ends.
        core::Array<uint32_t> DecodeCodePoints(core::StringView text)
        {
            core::Array<uint32_t> codePoints;
            const char* cursor = text.Begin();
            while (cursor != text.End())
                codePoints.PushBack(core::Utf8::NextBounded(cursor, text.End()));
            return codePoints;
        }

        // Midnight on 1 January 1970 as a FILETIME count, the amount CookieClockNow subtracts. The
        // two 32-bit halves are joined by shifting the high one; the cast to 64 bits has to come
        // before the shift or the high half would be lost.
        int64_t UnixEpochFileTime()
        {
            SYSTEMTIME epoch = {};
            epoch.wYear = 1970;
            epoch.wMonth = 1;
            epoch.wDay = 1;
            FILETIME fileTime;
            if (!SystemTimeToFileTime(&epoch, &fileTime))
                throw core::InvalidArgument();
            return static_cast<int64_t>((static_cast<uint64_t>(fileTime.dwHighDateTime) << 32) |
                                        fileTime.dwLowDateTime);
        }
    }

    // What the request's relation to the top-level site and the cross-site mode mean for
    // partitions. Reading and storing both build one from the same inputs, so a cookie put in a
    // partition is looked up under the same key later.
    struct StandardCookieJar::PartitionContext
    {
        // Never empty: a request without a site uses "null". An empty partitionKey on a cookie
        // means unpartitioned, so an empty key here would mix the two kinds.
        core::String key;
        bool unpartitionedAllowed = true;
        // Whether cookies placed in a partition without having asked for it through the
        // Partitioned attribute may be sent.
        bool automaticVisible = false;
        bool partitionedOnly = false;

        PartitionContext(const CookieRequest& request, uint8_t mode)
            : key(request.site.IsEmpty() ? core::String("null") : request.site)
        {
            // Only embedded cross-site requests are restricted, and only when the mode is not
            // Unrestricted. In the other cases the defaults stand: unpartitioned cookies are
            // usable, and of the partitioned ones just those with the attribute.
            if (request.siteRelation != SiteRelation::CrossSiteEmbedded || mode == CrossSiteCookieMode::Unrestricted)
                return;
            unpartitionedAllowed = false;
            if (mode == CrossSiteCookieMode::PartitionedOnly)
                partitionedOnly = true;
            else
                automaticVisible = true;
        }
    };

    // Milliseconds since 1970, the unit of creation, lastAccess and expiry. FILETIME counts
    // 100-nanosecond ticks, so 10,000,000 ticks past the epoch divided by 10,000 give 1000 ms. The
    // epoch is worked out once, on the first call.
    int64_t CookieClockNow()
    {
        static const int64_t epoch = UnixEpochFileTime();
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        const int64_t ticks =
            static_cast<int64_t>((static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
        return (ticks - epoch) / 10000;
    }

    StandardCookieJar::StandardCookieJar(CookieJarSettings settings) : m_settings(settings)
    {
        m_journal.ReportTo(&m_writeHealth);
    }

    StandardCookieJar::~StandardCookieJar() = default;

    int64_t StandardCookieJar::Now() const { return CookieClockNow(); }

    bool StandardCookieJar::IsEnabled()
    {
        core::SRWLockGuard guard(m_lock);
        return m_settings.enabled != 0;
    }

    // Last say on a cookie after the jar's own rules; this version accepts every one. The flag is
    // false when a cookie is about to be sent and true when one is about to be stored.
    bool StandardCookieJar::AllowsCookie(const Cookie&, const CookieRequest&, bool) { return true; }

    // Takes a cookie out and keeps m_count in step. Only persistent cookies count as a change or
    // reach the log, where 0 marks a removal. With logged false the change is still counted, but
    // the caller must see to it that a later record covers the removal. An emptied bucket is left
    // for the caller to deal with.
    void StandardCookieJar::RemoveAt(core::Array<Cookie>& bucket, uint64_t index, bool logged)
    {
        if (bucket[index].IsPersistent())
        {
            // Must happen before the removal below, because LogCookie still reads the cookie from
            // the bucket.
            ++m_changes;
            if (logged)
                LogCookie(0, bucket[index]);
        }
        bucket.RemoveAt(index);
        --m_count;
    }

    // Stops at the first match: storing replaces a cookie of the same identity, so a bucket is
    // expected to hold one at most.
    void StandardCookieJar::RemoveNamesake(const core::String& key, const Cookie& cookie)
    {
        core::Array<Cookie>* bucket = m_cookies.Find(key);
        if (bucket == nullptr)
            return;
        for (uint64_t i = 0; i < bucket->Count(); ++i)
            if (SameIdentity((*bucket)[i], cookie))
            {
                RemoveAt(*bucket, i);
                return;
            }
    }

    // The index advances only when nothing was removed, since after a removal another cookie sits
    // at i. An expiry equal to now already counts as expired; cookies without one are left alone.
    void StandardCookieJar::RemoveExpired(core::Array<Cookie>& bucket, int64_t now)
    {
        for (uint64_t i = 0; i < bucket.Count();)
        {
            if (bucket[i].expiry.HasValue() && *bucket[i].expiry <= now)
                RemoveAt(bucket, i);
            else
                ++i;
        }
    }

    // Run after an insertion, first for the bucket that grew, then for the whole jar. A bucket
    // within its limit is not touched, so its expired cookies stay until it is next read or
    // overflows.
    void StandardCookieJar::EnforceLimits(core::StringView key, int64_t now)
    {
        if (core::Array<Cookie>* bucket = m_cookies.Find(key);
            bucket != nullptr && bucket->Count() > m_settings.maxCookiesPerDomain)
        {
            RemoveExpired(*bucket, now);
            while (bucket->Count() > m_settings.maxCookiesPerDomain)
            {
                // The least recently used non-secure cookie, or the least
                // recently used one when all are secure; the earlier on ties.
                uint64_t victim = UINT64_MAX;
                // UINT64_MAX stands for "none found yet" in both indexes. With a limit of 2 and
                // last accesses of 10 (secure), 30 and 20 (both non-secure), the cookie at 20
                // goes, although the secure one has been idle longer.
                uint64_t oldest = UINT64_MAX;
                for (uint64_t i = 0; i < bucket->Count(); ++i)
                {
                    const Cookie& cookie = (*bucket)[i];
                    if (oldest == UINT64_MAX || cookie.lastAccess < (*bucket)[oldest].lastAccess)
                        oldest = i;
                    if (!cookie.secure && (victim == UINT64_MAX || cookie.lastAccess < (*bucket)[victim].lastAccess))
                        victim = i;
                }
                RemoveAt(*bucket, victim != UINT64_MAX ? victim : oldest);
            }
            if (bucket->IsEmpty())
                m_cookies.Remove(key);
        }
        while (m_count > m_settings.maxCookies)
        {
            // The least recently used cookie of the whole jar; the first met on ties.
            auto victimBucket = m_cookies.end();
            uint64_t victim = 0;
            for (auto it = m_cookies.begin(); it != m_cookies.end(); ++it)
                for (uint64_t i = 0; i < it->value.Count(); ++i)
                    if (victimBucket == m_cookies.end() || it->value[i].lastAccess < victimBucket->value[victim].lastAccess)
                    {
                        victimBucket = it;
                        victim = i;
                    }
            // No cookie was found to evict, so the loop has to stop here: the end iterator must
            // not be dereferenced, and m_count would not fall.
            if (victimBucket == m_cookies.end())
                break;
            RemoveAt(victimBucket->value, victim);
            // Dropping the emptied bucket invalidates nothing still in use, because every round
            // searches from the start again.
            if (victimBucket->value.IsEmpty())
                m_cookies.RemoveAt(victimBucket);
        }
    }

    // Parses the request URL, or reuses the last result when the text is the same, a refusal
    // included. The pointer refers to a member that the next different URL overwrites, so it may
    // be used only while m_lock is held. Null means that cookies do not apply to the URL.
    const URL* StandardCookieJar::RequestUrlOf(const CookieRequest& request)
    {
        if (m_lastRequestUrlText.IsEmpty() || !m_lastRequestUrlText.Equals(request.url))
        {
            m_lastRequestUrlApplies = ParseRequestUrl(request.url, m_lastRequestUrl);
            m_lastRequestUrlText = request.url;
        }
        return m_lastRequestUrlApplies ? &m_lastRequestUrl : nullptr;
    }

    // Returns copies, so the caller can use them after the lock is released. A disabled jar, an
    // unsuitable URL or an unknown domain gives an empty array.
    core::Array<Cookie> StandardCookieJar::CookieHeaderFor(const CookieRequest& request)
    {
        core::SRWLockGuard guard(m_lock);
        core::Array<Cookie> result;
        const URL* requestUrl = m_settings.enabled == 0 ? nullptr : RequestUrlOf(request);
        if (requestUrl == nullptr)
            return result;
        const URL& url = *requestUrl;
        const core::StringView host = *url.host;
        const int64_t now = Now();
        const core::String key = CookieKey(host);
        core::Array<Cookie>* bucket = m_cookies.Find(key);
        if (bucket == nullptr)
            return result;
        // Done before the loop so that the filters below see only live cookies. It may empty the
        // bucket, which is why the bucket is checked again after the loop.
        RemoveExpired(*bucket, now);

        const core::String requestPath = RequestPathOf(url);
        const bool secure = IsSecureRequest(url);
        const PartitionContext context(request, m_settings.crossSiteCookieMode);

        for (Cookie& cookie : *bucket)
        {
            // The bucket is shared by the hosts of one registrable domain, so finding it is not
            // enough. A host-only cookie needs the exact host; a domain cookie also matches hosts
            // below its domain.
            if (cookie.hostOnly ? !(host == cookie.domain.View()) : !DomainMatches(host, cookie.domain))
                continue;
            if (!PathMatches(requestPath, cookie.path))
                continue;
            if (cookie.secure && !secure)
                continue;
            if (cookie.httpOnly && !request.httpApi)
                continue;
            // The continue statements inside this switch go on to the next cookie, while break
            // leaves the switch and lets the remaining checks run.
            const SameSite effective = EffectiveSameSite(cookie, m_settings.laxByDefault);
            switch (request.siteRelation)
            {
            case SiteRelation::SameSite:
                break;
            case SiteRelation::CrossSiteSafeNavigation:
                if (effective == SameSite::Strict)
                    continue;
                break;
            case SiteRelation::CrossSiteUnsafeNavigation:
                // A cookie that is Lax only by default still rides along on an
                // unsafe cross-site navigation during its first two minutes.
                if (effective != SameSite::None &&
                    !(cookie.sameSite == SameSite::Unspecified && now - cookie.creation < 120000))
                    continue;
                break;
            // Covers embedded cross-site requests, where Lax and Strict cookies are both withheld
            // and the two-minute allowance does not apply.
            default:
                if (effective != SameSite::None)
                    continue;
                break;
            }
            if (cookie.partitionKey.IsEmpty())
            {
                if (!context.unpartitionedAllowed)
                    continue;
            }
            else
            {
                // A partitioned cookie is seen only under the top-level site it was stored for.
                // One that was partitioned automatically also needs a context that shows such
                // cookies, so it disappears when the embedded host is visited directly.
                if (!cookie.partitionKey.Equals(context.key))
                    continue;
                if (!cookie.partitioned && !context.automaticVisible)
                    continue;
            }
            if (!AllowsCookie(cookie, request, false))
                continue;
            // Set only for cookies that passed every check, since this time decides what
            // EnforceLimits evicts. It is not counted in m_changes, so reading alone never makes
            // the jar need saving.
            cookie.lastAccess = now;
            result.PushBack(cookie);
        }
        if (bucket->IsEmpty())
            m_cookies.Remove(key);
        SortForHeader(result);
        return result;
    }

    // Validates first and changes the jar last, so a refused cookie leaves the stored ones as they
    // were. True means the line was accepted, which includes one that only deletes a cookie.
    bool StandardCookieJar::StoreFromResponse(const CookieRequest& request, core::StringView setCookie)
    {
        core::SRWLockGuard guard(m_lock);
        const URL* requestUrl = m_settings.enabled == 0 ? nullptr : RequestUrlOf(request);
        if (requestUrl == nullptr)
            return false;
        const URL& url = *requestUrl;
        const core::String host = *url.host;
        const int64_t now = Now();
        ParsedSetCookie parsed;
        if (!ParseSetCookie(setCookie, now, parsed))
            return false;

        // Starts out host-only; only an accepted Domain attribute below clears the flag.
        Cookie cookie;
        cookie.name = std::move(parsed.name);
        cookie.value = std::move(parsed.value);
        cookie.hostOnly = true;
        cookie.creation = now;
        cookie.lastAccess = now;
        // Max-Age wins over Expires when both are given. With neither, the cookie has no expiry.
        if (parsed.maxAgeExpiry.HasValue())
            cookie.expiry = *parsed.maxAgeExpiry;
        else if (parsed.expires.HasValue())
            cookie.expiry = *parsed.expires;

        if (parsed.domain.HasValue() && !parsed.domain->IsEmpty() && IsIPAddressHost(host))
        {
            // An IP address has no domain to widen to: a Domain attribute written as the host's own
            // text keeps the cookie host-only, and any other, another spelling of the same address
            // included ("127.1", "[0:0:0:0:0:0:0:1]"), ignores it.
            if (!parsed.domain->Equals(host))
                return false;
        }
        else if (parsed.domain.HasValue() && !parsed.domain->IsEmpty())
        {
            // The attribute is brought to the ASCII form that the URL's host has, because the
            // comparisons below are exact.
            core::String domain;
            if (!DomainToASCII(DecodeCodePoints(*parsed.domain), domain))
                return false;
            bool useDomain = true;
            if (IsPublicSuffix(domain))
            {
                // A public suffix is accepted only as the request's own host,
                // and then gives a host-only cookie.
                if (!domain.Equals(host))
                    return false;
                useDomain = false;
            }
            if (useDomain)
            {
                // A response can widen a cookie to its own host or a parent domain, not to a
                // sibling: "a.example.com" may set "example.com" but not "b.example.com".
                if (!DomainMatches(host, domain))
                    return false;
                cookie.domain = std::move(domain);
                cookie.hostOnly = false;
            }
        }
        if (cookie.hostOnly)
            cookie.domain = host;

        cookie.path = parsed.path.HasValue() ? *parsed.path : DefaultPath(url);

        const bool secureRequest = IsSecureRequest(url);
        cookie.secure = parsed.secure;
        cookie.httpOnly = parsed.httpOnly;
        if (cookie.secure && !secureRequest)
            return false;
        if (cookie.httpOnly && !request.httpApi)
            return false;

        cookie.sameSite = parsed.sameSite.ValueOr(SameSite::Unspecified);
        // A cookie that would not be sent on an embedded cross-site request may not be set by one
        // either. Navigations from another site may set it over HTTP, but other interfaces need a
        // same-site request.
        if (EffectiveSameSite(cookie, m_settings.laxByDefault) != SameSite::None)
        {
            if (request.siteRelation == SiteRelation::CrossSiteEmbedded)
                return false;
            if (!request.httpApi && request.siteRelation != SiteRelation::SameSite)
                return false;
        }
        if (cookie.sameSite == SameSite::None && !cookie.secure)
            return false;

        // The Path attribute is checked here because the finished cookie no longer shows it: a
        // response to "/" without the attribute also gets the path "/" by default and would pass
        // CookiePrefixesHold.
        if (!CookiePrefixesHold(cookie) ||
            (StartsWithIgnoringCase(cookie.name, "__host-"_sv) && !parsed.hasPathAttribute))
            return false;

        cookie.partitioned = parsed.partitioned;
        if (cookie.partitioned && !cookie.secure)
            return false;

        // In partitioned-only contexts the attribute is required. Otherwise a cookie gets the key
        // if it carries the attribute or if the embedded context does not allow unpartitioned
        // cookies; the rest keep an empty key.
        const PartitionContext context(request, m_settings.crossSiteCookieMode);
        if (context.partitionedOnly)
        {
            if (!cookie.partitioned)
                return false;
            cookie.partitionKey = context.key;
        }
        else if (cookie.partitioned ||
                 (request.siteRelation == SiteRelation::CrossSiteEmbedded && !context.unpartitionedAllowed))
        {
            cookie.partitionKey = context.key;
        }

        if (!AllowsCookie(cookie, request, true))
            return false;

        // The key comes from the cookie's domain, while reading uses the request's host. Both lead
        // to the same bucket because a domain cookie cannot be set on a public suffix.
        const core::String key = CookieKey(cookie.domain);
        core::Array<Cookie>* bucket = m_cookies.Find(key);
        if (bucket != nullptr)
        {
            if (!cookie.secure && !secureRequest)
            {
                // An insecure response may not shadow a secure cookie of the
                // same name that the request could see.
                const core::String requestPath = RequestPathOf(url);
                for (const Cookie& existing : *bucket)
                    if (existing.secure && existing.name.Equals(cookie.name) &&
                        existing.partitionKey.Equals(cookie.partitionKey) &&
                        (DomainMatches(existing.domain, cookie.domain) ||
                         DomainMatches(cookie.domain, existing.domain)) &&
                        PathMatches(requestPath, existing.path))
                        return false;
            }
            for (uint64_t i = 0; i < bucket->Count(); ++i)
            {
                const Cookie& existing = (*bucket)[i];
                if (!SameIdentity(existing, cookie))
                    continue;
                // Without this, a caller outside HTTP could overwrite or delete a cookie it is not
                // allowed to read.
                if (existing.httpOnly && !request.httpApi)
                    return false;
                // The replacement keeps the first creation time, so its place among equal paths
                // stays and the two-minute allowance does not start again. It has to be copied
                // before the removal, as existing refers into the bucket.
                cookie.creation = existing.creation;
                // A persistent successor's one logged record replaces it: a delete logged apart
                // would, with a kill between the two, lose the cookie the page last saw stored.
                RemoveAt(*bucket, i, !(cookie.IsPersistent() && *cookie.expiry > now));
                break;
            }
        }

        // A cookie that has already expired is not stored, but its namesake was removed above;
        // this is how a response deletes a cookie.
        if (!cookie.IsPersistent() || *cookie.expiry > now)
        {
            Insert(std::move(cookie));
            EnforceLimits(key, now);
        }
        else if (bucket != nullptr && bucket->IsEmpty())
        {
            m_cookies.Remove(key);
        }
        return true;
    }

    // Adds without looking for a cookie of the same identity, so the caller must have removed that
    // one first. Replacing one persistent cookie with another raises m_changes by two, once in
    // RemoveAt and once here.
    void StandardCookieJar::Insert(Cookie&& cookie)
    {
        const bool persistent = cookie.IsPersistent();
        const core::String key = CookieKey(cookie.domain);
        core::Array<Cookie>* bucket = m_cookies.Find(key);
        if (bucket == nullptr)
            bucket = &m_cookies.Insert(key, core::Array<Cookie>())->value;
        if (persistent)
        {
            ++m_changes;
            // Logged before the move below, which leaves the cookie's contents unusable. The 1
            // marks an addition, as opposed to the 0 in RemoveAt.
            LogCookie(1, cookie);
        }
        bucket->PushBack(std::move(cookie));
        ++m_count;
    }

    // Compares for inequality only. Cookies that are not persistent leave m_changes alone, so a
    // jar that gained just those has nothing to save.
    bool StandardCookieJar::NeedsSaving()
    {
        core::SRWLockGuard guard(m_lock);
        return m_changes != m_saved;
    }

    uint64_t StandardCookieJar::ChangeCounter()
    {
        core::SRWLockGuard guard(m_lock);
        return m_changes;
    }

    uint64_t StandardCookieJar::SavedCounter()
    {
        core::SRWLockGuard guard(m_lock);
        return m_saved;
    }

    // Looks at persistent cookies only and ignores path, Secure, partition and expiry, so true
    // does not mean that a request to the host would send something.
    bool StandardCookieJar::HoldsCookiesOf(core::StringView host)
    {
        core::SRWLockGuard guard(m_lock);
        const core::Array<Cookie>* bucket = m_cookies.Find(CookieKey(host));
        if (bucket == nullptr)
            return false;
        for (const Cookie& cookie : *bucket)
            if (cookie.IsPersistent() &&
                (cookie.hostOnly ? host == cookie.domain.View() : DomainMatches(host, cookie.domain)))
                return true;
        return false;
    }

    uint64_t StandardCookieJar::CookieCount()
    {
        core::SRWLockGuard guard(m_lock);
        return m_count;
    }

    // A snapshot in the map's own order, not header order. Nothing is purged first, so cookies
    // past their expiry can be included.
    core::Array<Cookie> StandardCookieJar::AllCookies()
    {
        core::SRWLockGuard guard(m_lock);
        core::Array<Cookie> result;
        result.Reserve(m_count);
        for (const auto& node : m_cookies)
            for (const Cookie& cookie : node.value)
                result.PushBack(cookie);
        return result;
    }

    namespace
    {
        // Not owned: a jar registered here must live as long as callers may still use it.
        std::atomic<StandardCookieJar*> g_processJar{nullptr};
    }

    // The registered jar is preferred, and the built-in one is created on the first call that
    // finds none. The acquire load pairs with the release store in UseProcessCookieJar, so a
    // thread that sees the pointer also sees the constructed jar. Registering null brings the
    // built-in jar back.
    StandardCookieJar& DefaultCookieJar()
    {
        if (StandardCookieJar* named = g_processJar.load(std::memory_order_acquire))
            return *named;
        static StandardCookieJar jar;
        return jar;
    }

    void UseProcessCookieJar(StandardCookieJar* jar) noexcept { g_processJar.store(jar, std::memory_order_release); }

    // For top-level navigations, with the request's own site as the partition site. An empty
    // initiator counts as same-site.
    CookieRequest MakeCookieRequest(core::StringView requestUrl, core::StringView initiatorUrl,
                                    core::StringView method)
    {
        CookieRequest request;
        request.url = requestUrl;
        request.site = SiteOfURLString(requestUrl);
        request.httpApi = true;
        // The request's site must be non-empty, otherwise two URLs without a site would compare
        // equal and pass as same-site.
        const bool sameSite =
            initiatorUrl.IsEmpty() || (!request.site.IsEmpty() && request.site.Equals(SiteOfURLString(initiatorUrl)));
        // Methods are compared with case, so "get" falls into the unsafe group; an empty method is
        // treated as safe.
        if (sameSite)
            request.siteRelation = SiteRelation::SameSite;
        else if (method.IsEmpty() || method == "GET"_sv || method == "HEAD"_sv || method == "OPTIONS"_sv ||
                 method == "TRACE"_sv)
            request.siteRelation = SiteRelation::CrossSiteSafeNavigation;
        else
            request.siteRelation = SiteRelation::CrossSiteUnsafeNavigation;
        return request;
    }

    // For requests made within a page. The partition site is the top-level one, not the request's.
    // Same-site needs both a first-party request and, if an initiator is given, one from the same
    // site; failing either makes it embedded cross-site.
    CookieRequest MakeDocumentCookieRequest(core::StringView requestUrl, const SiteForCookies& site,
                                            core::StringView initiator, bool httpApi)
    {
        CookieRequest request;
        request.url = requestUrl;
        request.site = site.topLevelSite;
        request.httpApi = httpApi;
        const core::String requestSite = SiteOfURLString(requestUrl);
        bool sameSite = site.IsFirstParty(requestSite.View());
        if (sameSite && !initiator.IsEmpty())
        {
            const core::String initiatorSite = SiteOfURLString(initiator);
            sameSite = !initiatorSite.IsEmpty() && initiatorSite.Equals(requestSite);
        }
        request.siteRelation = sameSite ? SiteRelation::SameSite : SiteRelation::CrossSiteEmbedded;
        return request;
    }

    CookieRequest MakeEmbeddedCookieRequest(core::StringView requestUrl, core::StringView topLevelUrl,
                                            core::StringView initiatorUrl)
    {
        return MakeDocumentCookieRequest(requestUrl, SiteForCookies{SiteOfURLString(topLevelUrl), true}, initiatorUrl,
                                         true);
    }

    // Clears httpApi, so a script neither sees nor sets HttpOnly cookies. No initiator is passed,
    // which leaves the first-party test as the only one.
    CookieRequest MakeScriptCookieRequest(core::StringView documentUrl, core::StringView topLevelUrl)
    {
        return MakeDocumentCookieRequest(documentUrl, SiteForCookies{SiteOfURLString(topLevelUrl), true}, {}, false);
    }

    bool IsStorableCookieDomain(core::StringView domain, bool hostOnly)
    {
        // A host-only cookie's domain is its request's host, a domain cookie's one that the host
        // domain-matches; either way the URL parser gives it back unchanged.
        core::String text("http://");
        text.AppendView(domain);
        text.AppendView("/"_sv);
        URL url;
        // Requiring the same text back rejects whatever the parser splits or rewrites: "a/b" comes
        // back as host "a", and upper-case letters come back lowered.
        if (domain.IsEmpty() || !ParseRequestUrl(text, url) || !url.host->View().Equals(domain))
            return false;
        return hostOnly || !IsPublicSuffix(domain);
    }

    bool CookiePrefixesHold(const Cookie& cookie) noexcept
    {
        // SerializeCookieHeader writes a nameless cookie as its bare value, so the value
        // "__Host-a=1" would look to the server like a cookie with that prefixed name.
        if (cookie.name.IsEmpty())
            return !StartsWithIgnoringCase(cookie.value, "__secure-"_sv) &&
                   !StartsWithIgnoringCase(cookie.value, "__host-"_sv);
        if (StartsWithIgnoringCase(cookie.name, "__secure-"_sv) && !cookie.secure)
            return false;
        return !StartsWithIgnoringCase(cookie.name, "__host-"_sv) ||
               (cookie.secure && cookie.hostOnly && cookie.path == "/"_sv);
    }

    // Keeps the given order, so the caller sorts first. A cookie a with value 1 followed by a
    // nameless one with value x gives "a=1; x".
    core::String SerializeCookieHeader(const core::Array<Cookie>& cookies)
    {
        core::String header;
        for (uint64_t i = 0; i < cookies.Count(); ++i)
        {
            if (i != 0)
                header.AppendView("; "_sv);
            const Cookie& cookie = cookies[i];
            if (!cookie.name.IsEmpty())
            {
                header.Append(cookie.name);
                header.AppendView("="_sv);
            }
            header.Append(cookie.value);
        }
        return header;
    }

    // The bucket key. Hosts without a registrable domain, for which RegistrableDomain gives an
    // empty string, are keyed by their own text, so they do not all share one bucket.
    core::String CookieKey(core::StringView domainOrHost)
    {
        core::String key = RegistrableDomain(domainOrHost);
        if (key.IsEmpty())
            key = domainOrHost;
        return key;
    }

    // Joins the segments with a slash before each one: "a" and "b" give "/a/b", and a last empty
    // segment gives a trailing slash. The result always begins with "/", which DefaultPath relies
    // on.
    core::String RequestPathOf(const URL& url)
    {
        if (url.hasOpaquePath || url.path.IsEmpty())
            return core::String("/");
        core::String path;
        for (const core::String& segment : url.path)
        {
            path.AppendView("/"_sv);
            path.Append(segment);
        }
        return path;
    }
}
