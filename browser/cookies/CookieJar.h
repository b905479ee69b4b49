#pragma once

// The cookie jar: stores what Set-Cookie headers set and hands back the
// cookies a request must carry, with the matching, SameSite, partitioning,
// prefix, replacement, expiry and eviction rules of RFC 6265 and its 6265bis
// revision. CookieJar is the interface the program sees; StandardCookieJar
// is its implementation, which also reads and writes the cookie file
// ("Cookies.json", see CookieFile.cpp).
//
// Every operation holds the jar's slim reader/writer lock (always exclusive)
// from start to end, so any thread may call it. Times are signed 64-bit
// milliseconds since 1970-01-01T00:00:00 UTC.

#include "browser/cookies/SetCookie.h"
#include "browser/net/PublicSuffix.h"
#include "browser/net/StoreJournal.h"
#include "browser/net/URL.h"
#include "core/Array.h"
#include "core/HashMap.h"
#include "core/Lock.h"
#include "core/Optional.h"
#include "core/String.h"

#include <cstdint>

namespace core
{
    class PathName;
}

namespace browser::cookies
{
    struct CookieJarSettings
    {
        // 0 or 1; a disabled jar stores nothing and returns nothing.
        uint8_t enabled = 1;
        // What cross-site embedded requests see (CrossSiteCookieMode).
        uint8_t crossSiteCookieMode = 0;
        // A cookie without a recognised SameSite value behaves as Lax.
        uint8_t laxByDefault = 1;
        uint64_t maxCookiesPerDomain = 180;
        uint64_t maxCookies = 3300;
    };

    namespace CrossSiteCookieMode
    {
        // Cookies of cross-site embedded requests are partitioned under the
        // top-level site automatically.
        inline constexpr uint8_t AutoPartition = 0;
        // They are treated like any other cookies.
        inline constexpr uint8_t Unrestricted = 1;
        // Only cookies with the Partitioned attribute are accepted and sent there.
        inline constexpr uint8_t PartitionedOnly = 2;
    }

    // How a request relates to the site of its top-level context.
    namespace SiteRelation
    {
        inline constexpr uint8_t SameSite = 0;
        // A cross-site top-level navigation with GET, HEAD, OPTIONS or TRACE.
        inline constexpr uint8_t CrossSiteSafeNavigation = 1;
        // A cross-site top-level navigation with any other method.
        inline constexpr uint8_t CrossSiteUnsafeNavigation = 2;
        // A subresource, frame or script access whose top-level site differs.
        inline constexpr uint8_t CrossSiteEmbedded = 3;
    }

    struct Cookie
    {
        core::String name;
        core::String value;
        core::String domain;
        bool hostOnly = false;
        core::String path;
        // Absent for a session cookie.
        core::Optional<int64_t> expiry;
        int64_t creation = 0;
        int64_t lastAccess = 0;
        bool secure = false;
        bool httpOnly = false;
        SameSite sameSite = SameSite::Unspecified;
        // The Partitioned attribute was given.
        bool partitioned = false;
        // Empty for an unpartitioned cookie, else the top-level site (or
        // "null"). A key without the attribute marks an automatically
        // partitioned cookie.
        core::String partitionKey;

        bool IsPersistent() const noexcept { return expiry.HasValue(); }
    };

    struct CookieRequest
    {
        // The request URL as text.
        core::String url;
        // The site of the top-level context the request is made for; for a
        // top-level navigation the site of the URL itself.
        core::String site;
        // A SiteRelation value.
        uint8_t siteRelation = SiteRelation::SameSite;
        // True for the HTTP stack, false for script access.
        bool httpApi = true;
    };

    class CookieJar
    {
    public:
        virtual ~CookieJar() = default;

        // Copies of the cookies the request must send, in Cookie-header
        // order; updates their last-access time.
        virtual core::Array<Cookie> CookieHeaderFor(const CookieRequest& request) = 0;
        // True when the cookie was stored, or when it deleted an existing
        // cookie by arriving already expired; false when it was ignored.
        virtual bool StoreFromResponse(const CookieRequest& request, core::StringView setCookie) = 0;
        virtual bool IsEnabled() = 0;
        // Consulted with the lock held for every cookie about to be sent
        // (storing false) or stored (storing true); must not call the jar.
        virtual bool AllowsCookie(const Cookie& cookie, const CookieRequest& request, bool storing) = 0;

    protected:
        CookieJar() = default;
        CookieJar(const CookieJar&) = delete;
        CookieJar& operator=(const CookieJar&) = delete;
    };

    class StandardCookieJar : public CookieJar
    {
    public:
        explicit StandardCookieJar(CookieJarSettings settings = {});
        ~StandardCookieJar() override;

        core::Array<Cookie> CookieHeaderFor(const CookieRequest& request) override;
        bool StoreFromResponse(const CookieRequest& request, core::StringView setCookie) override;
        bool IsEnabled() override;
        bool AllowsCookie(const Cookie& cookie, const CookieRequest& request, bool storing) override;

        // The cookie file. Save writes the persistent, unexpired cookies and
        // records the change counter it saved; false when the file could not
        // be written (the counter stays, so the next save tries again). Load
        // merges the file into the jar; a missing file is a first run (true).
        // A file that cannot be parsed whole gives the cookies of its lines
        // that still read as one, is set aside under another name and the
        // jar starts a new one (true); false only when such a file could
        // neither be read nor set aside, and must then not be overwritten.
        bool Save(const core::PathName& path);
        bool Load(const core::PathName& path);
        // After Load: replays the change log beside the file and from then on logs every change of
        // a persistent cookie before the call that made it returns (session cookies never reach
        // it); Save then empties the log. False when the log could not be opened: the jar then
        // reaches the disk only with its full saves.
        bool OpenJournal(const core::PathName& path);
        // Applies one logged change; false for a record it cannot read (nothing changed).
        bool ApplyJournalRecord(const uint8_t* bytes, uint64_t count);

        // Whether changes to persistent cookies have not reached the file yet.
        bool NeedsSaving();
        uint64_t ChangeCounter();
        uint64_t SavedCounter();
        uint64_t CookieCount();
        // Copies of every stored cookie, in the map's order.
        core::Array<Cookie> AllCookies();
        // What the last Load found damaged: the lines of the file it could not read (none when
        // it read whole), and the name the file was set aside under; the damaged records the
        // change log passed over.
        uint64_t DamagedOnLoad() const noexcept { return m_damagedOnLoad; }
        const core::Optional<core::PathName>& DamagedCopy() const noexcept { return m_damagedCopy; }
        const StoreJournal& Journal() const noexcept { return m_journal; }
        uint64_t LogDamagedOnOpen() const noexcept { return m_journal.DamagedOnOpen(); }
        const core::Array<core::PathName>& LogDamagedCopies() const noexcept { return m_journal.DamagedCopies(); }
        // Whether the last Load left the file alone as one of a newer version of the jar's (Load
        // then answered false).
        bool NewerOnLoad() const noexcept { return m_newerOnLoad; }
        // The failed writes of the file and its log, for the application to tell.
        StoreWriteHealth& WriteHealth() noexcept { return m_writeHealth; }
        // Whether the jar keeps a persistent cookie that a page of the host would be sent or could
        // read (its data that a failed save leaves unsaved).
        bool HoldsCookiesOf(core::StringView host);

    protected:
        // The current time; the system clock unless a test says otherwise.
        virtual int64_t Now() const;

    private:
        struct PartitionContext;

        void RemoveExpired(core::Array<Cookie>& bucket, int64_t now);
        // Unlogged only where the record logged next replaces the cookie anyway.
        void RemoveAt(core::Array<Cookie>& bucket, uint64_t index, bool logged = true);
        void EnforceLimits(core::StringView key, int64_t now);
        void Insert(Cookie&& cookie);
        void LogCookie(uint8_t kind, const Cookie& cookie);
        // Removes the stored cookie of the same name, domain, host-only flag, path and partition
        // from the bucket of that key, if there is one.
        void RemoveNamesake(const core::String& key, const Cookie& cookie);
        // The request's URL when cookies apply to it, else null; the last request's parse is
        // kept, as a response stores its Set-Cookie headers one call each for one URL.
        const URL* RequestUrlOf(const CookieRequest& request);

        CookieJarSettings m_settings;
        core::SRWLock m_lock;
        core::HashMap<core::String, core::Array<Cookie>> m_cookies;
        uint64_t m_count = 0;
        uint64_t m_changes = 0;
        uint64_t m_saved = 0;
        StoreWriteHealth m_writeHealth{"cookies"};
        StoreJournal m_journal;
        uint64_t m_damagedOnLoad = 0;
        core::Optional<core::PathName> m_damagedCopy;
        bool m_newerOnLoad = false;
        // While the log is read back its own changes are not logged again.
        bool m_replaying = false;
        core::String m_lastRequestUrlText;
        URL m_lastRequestUrl;
        bool m_lastRequestUrlApplies = false;
    };

    // The current time from the system clock.
    int64_t CookieClockNow();

    // The process-wide jar for code that was handed none (script access through document.cookie,
    // WebSockets, navigator.cookieEnabled): the jar named by UseProcessCookieJar, else one of its
    // own that is never loaded or saved.
    StandardCookieJar& DefaultCookieJar();
    // Names the jar DefaultCookieJar answers from now on (null for its own again). The program names
    // its profile's jar, so that cookies a script sets are those HTTP sends and the profile keeps;
    // it names null again before that jar goes.
    void UseProcessCookieJar(StandardCookieJar* jar) noexcept;

    // The request of a top-level navigation by the HTTP stack: the site is
    // that of the request URL, and the relation follows from the initiator
    // (empty for none) and the method.
    CookieRequest MakeCookieRequest(core::StringView requestUrl, core::StringView initiatorUrl,
                                    core::StringView method);
    // The request of a document's subresource, of a frame's own document
    // (for its parent's site), or a script's access (httpApi false): the
    // site is the top-level site; the request is same-site only when the
    // document and its ancestors are (site.firstParty), the request URL has
    // the top-level site, and the initiator (an origin or URL; empty for
    // none) has it too.
    CookieRequest MakeDocumentCookieRequest(core::StringView requestUrl, const SiteForCookies& site,
                                            core::StringView initiator, bool httpApi);
    // The request of a subresource or a frame's document, made by the
    // HTTP stack for a page whose top-level document has topLevelUrl; the
    // initiator is the document that asks (empty for none). Cookies are
    // chosen by the top-level site: a request that is not same-site with it,
    // or whose initiator is not, is a cross-site embedded one.
    CookieRequest MakeEmbeddedCookieRequest(core::StringView requestUrl, core::StringView topLevelUrl,
                                            core::StringView initiatorUrl);
    // A script's access (document.cookie and the like) from a document under
    // the top-level document topLevelUrl.
    CookieRequest MakeScriptCookieRequest(core::StringView documentUrl, core::StringView topLevelUrl);

    // Rules every stored cookie meets, which a cookie read back from the file must meet too. A
    // domain as the jar keeps it: a host exactly as a request URL has it, and for a domain cookie
    // (hostOnly false) not a public suffix.
    bool IsStorableCookieDomain(core::StringView domain, bool hostOnly);
    // The "__Secure-" and "__Host-" prefixes (any case) of a cookie as stored: a name with either
    // needs Secure, "__Host-" also host-only and the path "/"; a nameless cookie's value may have
    // neither.
    bool CookiePrefixesHold(const Cookie& cookie) noexcept;

    // The Cookie header value: "name=value" (or the value alone for an empty
    // name), joined with "; ".
    core::String SerializeCookieHeader(const core::Array<Cookie>& cookies);
    // The bucket key of a domain or host: its registrable domain, or the
    // text itself when it has none.
    core::String CookieKey(core::StringView domainOrHost);
    // "/" for an opaque path or no segments, else every segment after a "/".
    core::String RequestPathOf(const URL& url);
}
