/*
 * Carries out one fetch from request to finished FetchResult. Fetch picks the way by the URL's
 * scheme: FetchFile reads a local file whole, data: and about:blank are answered on the spot, and
 * http or https goes to FetchHTTP, which loops once per redirect hop. Each hop resolves the host,
 * judges the address, builds headers and cookies afresh and hands two callbacks to SendRequest,
 * which takes a kept connection or opens one and may send a second time. The callbacks decode the
 * body into memory up to a limit, or pass it to a StreamedFetch as it arrives, and leave their
 * findings in a per-hop record that FetchHTTP reads afterwards to choose the error. The connection
 * pool, its settings and the document URL are shared state behind m_lock, which is not held while
 * a request is on the network.
 */
#include "veskarind/Fetcher.h"

#include "browser/cookies/CookieJar.h"
#include "browser/cookies/SetCookie.h"
#include "browser/net/ContentDecoder.h"
#include "browser/net/DataURL.h"
#include "browser/net/FetchText.h"
#include "browser/net/LocalNetworkAccess.h"
#include "browser/net/MimeType.h"
#include "browser/net/RequestScheduler.h"
#include "browser/net/PublicSuffix.h"
#include "browser/net/URL.h"
#include "core/Exception.h"
#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/Format.h"
#include "core/PathName.h"
#include "core/Platform.h"
#include "core/Uri.h"
#include "veskarind/StreamedFetch.h"
#include "veskarind/URLText.h"
#include "veskarind/UserAgent.h"
#include "vyr/net/HostResolution.h"

namespace veskarind
{
    using namespace core::literals;

    namespace
    {
        // The clock's ticks as a signed number, the type of FetchTiming's fields, where 0 stands
        // for a phase that was not measured.
        int64_t FetcherNow() noexcept
        {
            return static_cast<int64_t>(core::Clock::Now());
        }

        // Only the five statuses that name a new address count; 300 and 304 do not, so a 304
        // reaches the caller as an ordinary answer.
        bool FetcherIsRedirectStatus(uint32_t status) noexcept
        {
            return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        }

        // Tells a blank Location from a usable one; empty text gives false because the loop has
        // nothing to look at.
        bool FetcherHasNonWhitespace(core::StringView text) noexcept
        {
            for (char c : text)
                if (!browser::fetchtext::IsHTTPWhitespace(c))
                    return true;
            return false;
        }

        // The Location of a redirect the request follows; null otherwise.
        const core::String* FetcherRedirectLocation(const browser::ResourceRequest& request,
                                                    const vyr::net::http::Response& response)
        {
            // A redirect that is not to be followed, or whose Location is missing or blank, is
            // treated as the final response, with its own body. The head callback and the loop in
            // FetchHTTP both ask this function, so they agree on which bodies to drop. The pointer
            // returned points into response.headerList and lasts no longer than that list.
            if (!request.followRedirects || !FetcherIsRedirectStatus(response.status))
                return nullptr;
            const core::String* location = FindFirstHeader(response.headerList, "Location"_sv);
            if (location == nullptr || !FetcherHasNonWhitespace(*location))
                return nullptr;
            return location;
        }

        // Sets a header, replacing one already set under any spelling.
        void FetcherSetClientHeader(vyr::net::http::Request& request, core::StringView name, core::StringView value)
        {
            // The matching keys are copied first and removed in a second loop, because removing
            // entries while walking the map would disturb the walk, and a removed node takes its
            // key with it. With "accept" set and "Accept" coming in, the old entry goes and one
            // canonical entry remains. The last call for a name therefore wins, which FetchHTTP
            // relies on for the order in which it sets headers.
            core::Array<core::String> spellings;
            for (const auto& node : request.headers)
                if (browser::fetchtext::EqualsIgnoringAsciiCase(node.key, name))
                    spellings.PushBack(node.key);
            for (const core::String& spelling : spellings)
                request.headers.Remove(spelling.View());
            core::String canonical(name);
            vyr::net::http::CanonicalizeHeaderName(canonical);
            request.headers.InsertOrAssign(static_cast<core::String&&>(canonical), core::String(value));
        }

        // One file name ending, dot included, and the content type reported for it.
        struct FetcherFileTypeRow
        {
            core::StringView extension;
            core::StringView type;
        };

        // The order of the rows does not matter: each extension begins with its dot, so a name can
        // end in only one of them. "a.xhtml" ends in "xhtml" where ".html" would need a dot, and
        // so matches only its own row. A new row must keep the dot.
        constexpr FetcherFileTypeRow FetcherFileTypes[] = {
            {".html"_sv, "text/html"_sv},
            {".htm"_sv, "text/html"_sv},
            {".xhtml"_sv, "application/xhtml+xml"_sv},
            {".xht"_sv, "application/xhtml+xml"_sv},
            {".xml"_sv, "application/xml"_sv},
            {".css"_sv, "text/css"_sv},
            {".js"_sv, "text/javascript"_sv},
            {".json"_sv, "application/json"_sv},
            {".png"_sv, "image/png"_sv},
            {".gif"_sv, "image/gif"_sv},
            {".jpg"_sv, "image/jpeg"_sv},
            {".jpeg"_sv, "image/jpeg"_sv},
            {".webp"_sv, "image/webp"_sv},
            {".svg"_sv, "image/svg+xml"_sv},
            {".txt"_sv, "text/plain"_sv},
        };

        // Compares the end of the path with each extension, ignoring ASCII case, so "PHOTO.JPG"
        // gives "image/jpeg". The length test comes first because the view is built by stepping
        // back from the path's end, which would leave the text if the path were shorter. An
        // unknown ending gives an empty type.
        core::StringView FetcherFileType(core::StringView path) noexcept
        {
            for (const FetcherFileTypeRow& row : FetcherFileTypes)
                if (path.Length() >= row.extension.Length() &&
                    browser::fetchtext::EqualsIgnoringAsciiCase(
                        core::StringView(path.End() - row.extension.Length(), path.End()), row.extension))
                    return row.type;
            return {};
        }

        // The cookie context of one hop (see CredentialsAllowed for whether
        // there is one at all): by the site for cookies the request carries, else by the document
        // loaded, else as a top-level navigation.
        browser::cookies::CookieRequest FetcherCookieRequest(core::StringView url, const browser::ResourceRequest& asked,
                                                             core::StringView documentURL,
                                                             core::StringView navigationContext,
                                                             core::StringView method)
        {
            // The order decides: a site for cookies on the request wins even when a document URL
            // is set, and the navigation context is used only when neither is there.
            if (asked.siteForCookies)
                return browser::cookies::MakeDocumentCookieRequest(url, *asked.siteForCookies, asked.initiatorOrigin,
                                                                   true);
            if (!documentURL.IsEmpty())
                return browser::cookies::MakeEmbeddedCookieRequest(url, documentURL, {});
            browser::cookies::CookieRequest request =
                browser::cookies::MakeCookieRequest(url, navigationContext, method);
            // Set by hand in the navigation case only; the other two contexts are returned just as
            // their makers built them.
            request.httpApi = true;
            return request;
        }

        // Walks the received header list, where repeated Set-Cookie lines stay separate pairs, and
        // splits each value as well, since one line may hold several cookies. The context must be
        // that of the hop that answered, not of the first URL.
        void FetcherStoreCookies(browser::cookies::CookieJar& jar, const browser::cookies::CookieRequest& context,
                                 const vyr::net::http::Response& response)
        {
            for (const core::StringPair& header : response.headerList)
                if (browser::fetchtext::EqualsIgnoringAsciiCase(header.first, "Set-Cookie"_sv))
                    for (const core::String& one : browser::cookies::SplitSetCookieHeader(header.second))
                        jar.StoreFromResponse(context, one);
        }

        // What the head and body callbacks of one streamed hop share.
        struct FetcherStreamedHop
        {
            // The pointers refer to the caller's request and result and to locals of the current
            // hop in FetchHTTP, so this record must not outlive that turn of the loop. A null
            // stream means the body is collected here.
            StreamedFetch* stream = nullptr;
            const browser::ResourceRequest* request = nullptr;
            FetchResult* result = nullptr;
            browser::cookies::CookieJar* jar = nullptr;
            const browser::cookies::CookieRequest* cookies = nullptr;
            // Set once the head of the final response has been accepted for reading. It stays
            // false through a redirect's response, which is how the body callback knows to drop
            // those bytes.
            bool started = false;
            // SendRequest reads this to decide against a second sending: once a head has been
            // handled, a repeat would deliver another one.
            bool headDelivered = false;
            // A callback refused: the client's answer is no response.
            bool stopped = false;
            // The bytes go through the decoder; false means they are used as they come.
            bool coded = false;
            bool damaged = false;
            // The body read whole went past the limit.
            bool tooLarge = false;
            // The final response's Content-Encoding, and the coding named that cannot be undone
            // (empty when there is none).
            core::String coding;
            core::String unknownCoding;
            core::Ptr<browser::ContentDecoder> decoder;
            // Body bytes as they arrived and after decoding. For a gzip body of 1,000 bytes that
            // unpacks to 4,000, received ends at 1000 and decoded at 4000. The bodies of redirects
            // are in neither.
            uint64_t received = 0;
            uint64_t decoded = 0;
            // Without a stream: the body, decoded as it arrives, up to the limit.
            core::Array<uint8_t> body;
            uint64_t limit = 0;
            bool headRequest = false;
        };

        // The sentence of a body read whole past its limit.
        core::String FetcherTooLargeText(core::StringView url, uint64_t limit)
        {
            // The shift turns bytes into whole mebibytes for the sentence: a limit of 67108864 is
            // shown as 64.
            return core::FormatToString(browser::WholeBodyLimitText,
                                        core::FormatToString("The response from {0}", URLForDisplay(url)),
                                        limit >> 20);
        }

        // The sentence of a response the HTTP client could not read, naming the limit it passed.
        core::String FetcherMalformedText(core::StringView authority, const vyr::net::http::Client::Outcome& outcome)
        {
            // FetchHTTP uses the same exceededLimit to choose between TooLarge and BadResponse, so
            // a limit added here changes the sentence and the kind together. None falls out of the
            // switch to the general sentence.
            switch (outcome.exceededLimit)
            {
            case vyr::net::http::HeadLimit::HeadSize:
                // Only the section size is shown one lower than the limit value, so 65536 would
                // read as 65535; the other limits are shown as they are.
                return core::FormatToString("The response from {0} has a header section longer than {1} bytes, the "
                                            "most Veskarind reads.",
                                            authority, outcome.limitValue - 1);
            case vyr::net::http::HeadLimit::Reason:
                return core::FormatToString("The response from {0} has a status line whose reason is longer than {1} "
                                            "bytes, the most Veskarind reads.",
                                            authority, outcome.limitValue);
            case vyr::net::http::HeadLimit::HeaderName:
                return core::FormatToString("The response from {0} has a header line whose name is longer than {1} "
                                            "bytes, the most Veskarind reads.",
                                            authority, outcome.limitValue);
            case vyr::net::http::HeadLimit::HeaderValue:
                return core::FormatToString("The response from {0} has a header line longer than {1} bytes, the most "
                                            "Veskarind reads.",
                                            authority, outcome.limitValue);
            case vyr::net::http::HeadLimit::None:
                break;
            }
            return core::FormatToString("The response from {0} is not a well-formed HTTP response.", authority);
        }
    }

    // A null jar is allowed: CredentialsAllowed then answers false, so cookies are neither sent
    // nor stored. The jar is held as a plain pointer and used on later fetches, so it has to
    // outlive them.
    Fetcher::Fetcher(browser::cookies::CookieJar* cookieJar, core::StringView navigationContext)
        : m_cookieJar(cookieJar), m_navigationContext(navigationContext)
    {
    }

    Fetcher::~Fetcher() = default;

    // Takes effect from the next hop on: FetchHTTP copies the URL under the lock before it builds
    // each hop's cookie context.
    void Fetcher::SetDocumentURL(core::StringView url)
    {
        core::SRWLockGuard guard(m_lock);
        m_documentURL = core::String(url);
    }

    uint64_t Fetcher::KeptConnectionCount() const
    {
        // Counts what lies in the pool now, entries past their lifetime included, because those
        // are cleared out only when TakeConnection looks for a kept connection.
        core::SRWLockGuard guard(m_lock);
        return m_pool.Count();
    }

    void Fetcher::DropConnections()
    {
        // Declared outside the inner block so that it is destroyed after the guard has let go of
        // the lock.
        core::Array<PoolEntry> dropped;
        {
            core::SRWLockGuard guard(m_lock);
            // Besides emptying the pool this turns pooling off, so a connection in use at this
            // moment is closed by ReturnConnection instead of being kept. Later fetches still
            // work, each on a new connection.
            m_pooling = false;
            dropped = static_cast<core::Array<PoolEntry>&&>(m_pool);
            m_pool = core::Array<PoolEntry>();
        }
        // The clients close their connections outside the lock.
    }

    void Fetcher::SetIdleLifetime(uint32_t milliseconds)
    {
        // Nothing is closed here; the new lifetime is applied to entries already in the pool the
        // next time TakeConnection searches it.
        core::SRWLockGuard guard(m_lock);
        m_idleLifetime = milliseconds;
    }

    // Hands out a client for the key, moved out of the pool so that no two requests share one. The
    // caller owns it and gives it back through ReturnConnection, or lets it go, which closes it. A
    // forced call skips the pool altogether, the clearing of expired entries too.
    core::Ptr<vyr::net::http::Client> Fetcher::TakeConnection(core::StringView key, bool forceNew, bool* reused)
    {
        *reused = false;
        if (!forceNew)
        {
            // Declared before the guard: expired clients close their connections outside the lock.
            core::Array<PoolEntry> expired;
            core::SRWLockGuard guard(m_lock);
            const uint64_t now = core::Clock::Now();
            // Milliseconds become clock ticks, multiplying before dividing so that fractions of a
            // second survive: at 10,000,000 ticks a second, 1500 ms is 15,000,000 ticks, where
            // dividing first would give 10,000,000.
            const uint64_t lifetime = core::Clock::Frequency * m_idleLifetime / 1000;
            // The entries stand in the order they were returned, so the expired ones come first.
            while (m_pool.Count() != 0 && now - m_pool[0].returned > lifetime)
            {
                expired.PushBack(static_cast<PoolEntry&&>(m_pool[0]));
                m_pool.RemoveAt(0);
            }
            // Searches from the newest end, since the connection returned last is the least likely
            // to have been closed by the server meanwhile. Counting i down to 1 and using i - 1
            // keeps the unsigned index from wrapping below zero.
            for (uint64_t i = m_pool.Count(); i > 0; --i)
                if (m_pool[i - 1].key.View().Equals(key))
                {
                    core::Ptr<vyr::net::http::Client> client =
                        static_cast<core::Ptr<vyr::net::http::Client>&&>(m_pool[i - 1].client);
                    m_pool.RemoveAt(i - 1);
                    *reused = true;
                    return client;
                }
        }
        return core::MakePtr<vyr::net::http::Client>();
    }

    // Keeps a client for later use if there is room. When it is not kept, the early returns leave
    // it in the parameter, which is destroyed after the guard, so that connection closes outside
    // the lock too.
    void Fetcher::ReturnConnection(core::StringView key, core::Ptr<vyr::net::http::Client> client)
    {
        // Declared before the guard: an evicted client closes its connection outside the lock.
        core::Ptr<vyr::net::http::Client> evicted;
        core::SRWLockGuard guard(m_lock);
        if (!m_pooling)
            return;
        // The limit per key turns the newcomer away, while the limit on the whole pool pushes out
        // the oldest entry of any key. One busy server thus cannot fill the pool, and a server
        // used just now still gets a place.
        uint32_t same = 0;
        for (const PoolEntry& entry : m_pool)
            if (entry.key.View().Equals(key))
                ++same;
        if (same >= IdleConnectionsPerKey)
            return;
        if (m_pool.Count() >= IdleConnectionLimit)
        {
            evicted = static_cast<core::Ptr<vyr::net::http::Client>&&>(m_pool[0].client);
            m_pool.RemoveAt(0);
        }
        // Entries are added at the end with the present time, which keeps the pool ordered by age.
        // TakeConnection stops clearing at the first entry that is still fresh and would miss
        // expired ones if this order were broken.
        m_pool.PushBack(PoolEntry{core::String(key), static_cast<core::Ptr<vyr::net::http::Client>&&>(client),
                                  core::Clock::Now()});
    }

    // Decides whether cookies are sent and stored for this URL. FetchHTTP asks again on each hop,
    // so a redirect can change the answer.
    bool Fetcher::CredentialsAllowed(const browser::ResourceRequest& request, core::StringView url) const
    {
        if (m_cookieJar == nullptr)
            return false;
        switch (request.credentials)
        {
        case browser::CredentialsMode::Omit:
            return false;
        case browser::CredentialsMode::SameOrigin:
        {
            if (request.initiatorOrigin.IsEmpty())
                return true;
            browser::URL parsed;
            if (!browser::URL::Parse(url, nullptr, &parsed))
                return false;
            return parsed.SerializeOrigin().View().Equals(request.initiatorOrigin);
        }
        default:
            return true;
        }
    }

    bool Fetcher::Fetch(const browser::ResourceRequest& request, FetchResult* result)
    {
        result->timing.fetchStart = FetcherNow();
        const core::StringView url = request.url;
        // Comes before the method test below, which applies only to the schemes answered without a
        // server; a POST over http must not be caught by it.
        if (URLHasScheme(url, "http"_sv) || URLHasScheme(url, "https"_sv))
            return FetchHTTP(request, result, nullptr);
        if (!request.method.View().Equals("GET"_sv) && !request.method.View().Equals("HEAD"_sv))
            return result->Fail(FetchErrorKind::CannotLoad,
                                core::FormatToString("A {0} request cannot be made of {1}", request.method,
                                                     URLForDisplay(URLWithoutFragment(url))));
        if (URLHasScheme(url, "file"_sv))
        {
            // The answer is held back until the timing is filled in, so a file that failed has its
            // end time as well. The body was read as it is, so both sizes are its length.
            const bool ok = FetchFile(url, result);
            result->timing.responseEnd = FetcherNow();
            result->timing.transferSize = result->body.Count();
            result->timing.decodedSize = result->body.Count();
            result->timing.contentType = browser::MimeType::ParseEssence(result->contentType);
            return ok;
        }
        if (url.Length() > 4 && browser::fetchtext::StartsWithIgnoringAsciiCase(url, "data:"_sv))
        {
            // The whole text is kept, fragment included, unlike the results for file: and
            // about:blank, which carry no fragment.
            result->url = core::String(url);
            if (!browser::ParseDataURL(url, result->body, &result->contentType))
                return result->Fail(FetchErrorKind::CannotLoad, core::String("The data URL could not be decoded"));
            return true;
        }
        // With the fragment cut off, "about:blank#top" still counts as the blank page, while
        // "about:blank?x" is longer than 11 characters and is refused. The blank page is a success
        // with an empty body.
        const core::StringView plain = URLWithoutFragment(url);
        if (plain.Length() == 11 && browser::fetchtext::EqualsIgnoringAsciiCase(plain, "about:blank"_sv))
        {
            result->url = core::String("about:blank");
            result->contentType = core::String("text/html");
            return true;
        }
        return result->Fail(FetchErrorKind::CannotLoad,
                            core::FormatToString("{0} is not an address Veskarind can load", URLForDisplay(url)));
    }

    bool Fetcher::FetchFile(core::StringView url, FetchResult* result)
    {
        result->url = core::String(URLWithoutFragment(url));
        core::String path;
        // The URL as given goes to the path conversion, while the sentence uses the form without
        // the fragment.
        if (!LocalPathOfFileURL(url, &path))
            return result->Fail(FetchErrorKind::CannotLoad,
                                core::FormatToString("{0} does not name a file on this machine", result->url));
        try
        {
            // Asked before opening so that a folder gets its own error kind. It stands inside the
            // try block because looking at the path may throw just as reading it may.
            if (core::FileSystem::IsDirectory(core::PathName(path.View())))
                return result->Fail(FetchErrorKind::Folder, core::FormatToString("{0} is a folder", path));
            // Read a piece at a time up to the limit: a file's announced length can be wrong (a device
            // reads without end), so the count of bytes read is what is checked.
            core::FileStream file(core::PathName(path.View()), core::FileMode::Read);
            constexpr uint64_t PieceBytes = uint64_t(1) << 20;
            core::Array<uint8_t> body;
            // Room for the announced length (and the end's check) at once; growth doubles past it.
            body.Reserve(std::min(file.Length(), m_bodyLimit) + 1);
            for (;;)
            {
                // The limit is tested before each further read. A file of exactly the limit
                // passes: had equals the limit, the next read gives 0 and the loop ends. One byte
                // more makes had larger than the limit and the fetch fails. At most one piece
                // beyond the limit is ever held.
                const uint64_t had = body.Count();
                if (had > m_bodyLimit)
                    return result->Fail(FetchErrorKind::TooLarge,
                                        core::FormatToString(browser::WholeBodyLimitText,
                                                             core::FormatToString("The file {0}", path),
                                                             m_bodyLimit >> 20));
                body.ReserveMore(PieceBytes);
                // The array is lengthened by a full piece to give the read somewhere to write,
                // then cut back to what arrived. If 300 bytes come, the count becomes had + 300,
                // and the next piece follows on without a gap.
                body.Resize(had + PieceBytes);
                const uint64_t read = file.ReadSome(body.Data() + had, PieceBytes);
                body.Resize(had + read);
                if (read == 0)
                    break;
            }
            // Moved over only after the last read, so a failure part way leaves no partial file in
            // the result.
            result->body = static_cast<core::Array<uint8_t>&&>(body);
        }
        catch (const core::Exception&)
        {
            return result->Fail(FetchErrorKind::FileNotReadable, core::FormatToString("Could not read {0}", path));
        }
        result->contentType = core::String(FetcherFileType(path));
        return true;
    }

    // Runs the request hop by hop until a final answer or a failure. With a null stream the body
    // ends up in the result; with a stream the owner gets head and body through OnHead and OnBody,
    // and the result's body stays empty. Method, URL and the use of the request body may change
    // between hops, so they are kept in locals while the request stays as it was.
    bool Fetcher::FetchHTTP(const browser::ResourceRequest& request, FetchResult* result, StreamedFetch* stream)
    {
        core::String currentURL = request.url;
        core::String currentMethod = request.method;
        bool bodyApplies = true;
        uint32_t redirects = 0;
        result->redirectedFrom.Clear();
        FetchTiming& timing = result->timing;
        // Fetch has set this already; the test covers a caller that comes here directly.
        if (timing.fetchStart == 0)
            timing.fetchStart = FetcherNow();
        // A range counts bytes of the coded form, and a piece from the middle of a gzip stream
        // could not be decoded alone. Requests with a Range therefore ask for identity further
        // down.
        const bool hasRange = FindFirstHeader(request.headers, "Range"_sv) != nullptr;

        for (;;)
        {
            // The first hop counts from the fetch's own start and later ones from now, so at the
            // end fetchStart belongs to the last hop, and redirectStart keeps the start of the
            // first.
            const int64_t hopStart = redirects != 0 ? FetcherNow() : timing.fetchStart;
            timing.fetchStart = hopStart;

            core::Uri client;
            if (!ToClientURL(currentURL, &client))
                return result->Fail(FetchErrorKind::CannotLoad,
                                    core::FormatToString("{0} is not an address the HTTP client can take",
                                                         URLForDisplay(URLWithoutFragment(currentURL))));
            result->url = client.text;
            const core::StringView authority = client.View(client.authority);

            // Resolve once: the connection goes to the address judged below.
            core::StringView host = client.View(client.host);
            // The brackets of an IPv6 literal belong to the URL, not to the address: "[::1]" is
            // looked up as "::1". The length test keeps an empty host from being indexed.
            if (host.Length() > 1 && host[0] == '[' && host[host.Length() - 1] == ']')
                host = core::StringView(host.Begin() + 1, host.End() - 1);
            timing.nameLookupStart = FetcherNow();
            core::Optional<vyr::net::SocketAddress> address;
            try
            {
                address = vyr::net::ResolveHost(host);
            }
            catch (const core::Exception&)
            {
                // A resolver that throws and one that finds nothing end the same way, as
                // HostNotFound.
                address.Reset();
            }
            timing.nameLookupEnd = FetcherNow();
            if (!address)
                return result->Fail(FetchErrorKind::HostNotFound,
                                    core::FormatToString("Could not find the server {0}", host));
            const bool https = client.View(client.scheme).Equals("https"_sv);
            address->SetPort(client.port.HasValue() ? *client.port : (https ? 443 : 80));

            const browser::AddressSpace space = browser::AddressSpaceOfSocketAddress(*address);
            // Placed inside the loop and before any connection is made, so a public server that
            // redirects to a local address has that hop judged as well.
            if (request.localNetworkAccess.enabled != 0)
            {
                if (core::Optional<core::String> refusal = browser::CheckLocalNetworkAccess(
                        request.localNetworkAccess, request.initiatorOrigin, result->url, space))
                {
                    result->blockedByLocalNetworkAccess = true;
                    return result->Fail(FetchErrorKind::Other, static_cast<core::String&&>(*refusal));
                }
            }
            result->addressSpace = space;

            // The method is parsed on each hop because a redirect may have changed it to GET.
            const core::Optional<vyr::net::http::Method> method = vyr::net::http::ParseMethod(currentMethod);
            if (!method)
                return result->Fail(FetchErrorKind::Other,
                                    core::FormatToString("The HTTP client cannot make a {0} request", currentMethod));

            vyr::net::http::Request clientRequest;
            clientRequest.method = *method;
            clientRequest.uri = client;
            // The order settles who wins. The defaults come first, so the request's own User-Agent
            // or Accept replaces them; Accept-Encoding comes after the request's headers and
            // replaces theirs, since the answer must be in a coding that the decoder here can
            // undo.
            FetcherSetClientHeader(clientRequest, "User-Agent"_sv, UserAgent());
            FetcherSetClientHeader(clientRequest, "Accept"_sv, "*/*"_sv);
            for (const core::StringPair& header : request.headers)
            {
                // Once a redirect has dropped the body, the headers that described it are left out
                // too; otherwise a GET without a body would still announce a Content-Type.
                if (!bodyApplies &&
                    (browser::fetchtext::EqualsIgnoringAsciiCase(header.first, "Content-Encoding"_sv) ||
                     browser::fetchtext::EqualsIgnoringAsciiCase(header.first, "Content-Language"_sv) ||
                     browser::fetchtext::EqualsIgnoringAsciiCase(header.first, "Content-Location"_sv) ||
                     browser::fetchtext::EqualsIgnoringAsciiCase(header.first, "Content-Type"_sv)))
                    continue;
                FetcherSetClientHeader(clientRequest, header.first, header.second);
            }
            FetcherSetClientHeader(clientRequest, "Accept-Encoding"_sv,
                                   hasRange ? "identity"_sv : "gzip, deflate, br"_sv);

            core::String documentURL;
            {
                // The lock is held only for the copy, so other threads are not kept waiting while
                // this hop is on the network.
                core::SRWLockGuard guard(m_lock);
                documentURL = m_documentURL;
            }
            const bool withCookies = CredentialsAllowed(request, currentURL);
            browser::cookies::CookieRequest cookieContext;
            if (withCookies)
            {
                // Built from the hop's own URL and method, so the jar picks the cookies for the
                // server being asked now, including those that an earlier hop's response has just
                // set.
                cookieContext = FetcherCookieRequest(result->url, request, documentURL, m_navigationContext, currentMethod);
                const core::String cookie =
                    browser::cookies::SerializeCookieHeader(m_cookieJar->CookieHeaderFor(cookieContext));
                if (!cookie.IsEmpty())
                    FetcherSetClientHeader(clientRequest, "Cookie"_sv, cookie);
            }
            if (bodyApplies)
            {
                // A 307 or 308 sends the same body to the new address. A POST or PUT without a
                // body states a length of zero, so the server does not have to guess whether one
                // follows.
                if (!request.body.IsEmpty())
                    clientRequest.body = request.body;
                else if (currentMethod.View().Equals("POST"_sv) || currentMethod.View().Equals("PUT"_sv))
                    FetcherSetClientHeader(clientRequest, "Content-Length"_sv, "0"_sv);
            }

            timing.requestStart = FetcherNow();
            timing.secureConnectionStart = https ? timing.requestStart : 0;

            FetcherStreamedHop hop;
            hop.stream = stream;
            hop.request = &request;
            hop.result = result;
            // Without a stream the cookies are stored once the response is complete.
            hop.jar = withCookies && stream != nullptr ? m_cookieJar : nullptr;
            hop.cookies = &cookieContext;
            hop.limit = m_bodyLimit;
            hop.headRequest = currentMethod.View().Equals("HEAD"_sv);
            // The callbacks capture this pointer by value and write through it; hop lives until
            // the end of this turn of the loop, past the last call SendRequest can make to them.
            FetcherStreamedHop* state = &hop;
            const uint32_t hopRedirects = redirects;
            vyr::net::http::HeaderCallback headCallback =
                [state, hopRedirects](const vyr::net::http::Response* response) -> bool {
                // Comes before the redirect test, so a streamed fetch keeps the cookies of
                // redirects too, and before OnHead, so the owner learns of the response with its
                // cookies already stored.
                if (state->jar != nullptr)
                    FetcherStoreCookies(*state->jar, *state->cookies, *response);
                // Answering true lets the client read the redirect's response to its end;
                // SendRequest can keep the connection only for a response that completed.
                if (FetcherRedirectLocation(*state->request, *response) != nullptr)
                    return true;
                state->coded = false;
                if (const core::Optional<core::StringView> coding = response->GetHeader("Content-Encoding"_sv))
                {
                    state->coding = core::String(*coding);
                    state->decoder = core::MakePtr<browser::ContentDecoder>();
                    // A coding that cannot be undone is refused at the head, before its body is
                    // read. unknownCoding is what leads FetchHTTP to the matching sentence
                    // afterwards.
                    if (!state->decoder->Start(*coding))
                    {
                        state->unknownCoding = core::String(*coding);
                        state->stopped = true;
                        return false;
                    }
                    state->coded = true;
                    // A streamed body has no limit here, because its owner can stop it through
                    // OnBody.
                    if (state->stream == nullptr)
                        state->decoder->SetOutputLimit(state->limit);
                }
                state->started = true;
                state->headDelivered = true;
                const uint32_t status = response->status;
                // These answers never carry a body, whatever length they announce, so they must
                // fail neither the length test nor hold a place for a long transfer.
                const bool bodiless = state->headRequest || status == 204 || status == 304;
                // From its head on the response counts against its origin's connections alone,
                // however long its body takes: the tab's and the program's limits are for the
                // connections being opened and the requests waiting for a head.
                if (!bodiless)
                    browser::RequestScheduler::CurrentJob().Hold();
                if (state->stream == nullptr)
                {
                    // A length announced past the limit is refused before its bytes come (a
                    // response that has no body announces the length it would have had).
                    const core::Optional<uint64_t> length = PlainContentLength(response->headerList);
                    if (!bodiless && length && *length > state->limit)
                    {
                        state->tooLarge = true;
                        state->stopped = true;
                        return false;
                    }
                    return true;
                }
                // A separate record for the owner, made of copies: the real result is filled only
                // when the whole response has arrived, and it takes the reason and the headers out
                // of the response by moving them.
                FetchResult head;
                head.url = state->result->url;
                head.status = response->status;
                head.statusText = response->reason;
                head.redirected = hopRedirects != 0;
                head.redirectedFrom = state->result->redirectedFrom;
                head.addressSpace = state->result->addressSpace;
                head.timing = state->result->timing;
                head.timing.responseStart = FetcherNow();
                head.headers = response->headerList;
                if (const core::String* type = FindLastHeader(response->headerList, "Content-Type"_sv))
                    head.contentType = *type;
                if (!state->stream->OnHead(head))
                    state->stopped = true;
                return !state->stopped;
            };
            vyr::net::http::BodySink bodyCallback = [state](const vyr::net::http::Response*, const unsigned char* bytes,
                                                            uint64_t length) -> bool {
                // The bytes of a redirect's body are accepted and dropped, uncounted.
                if (!state->started)
                    return true;
                state->received += length;
                if (!state->coded)
                {
                    if (state->stream == nullptr)
                    {
                        // Compares with the room left instead of adding up, so a huge length
                        // cannot wrap around. With a limit of 100 and 90 bytes held, 10 more fit
                        // and 11 stop the transfer. The body never exceeds the limit, so the
                        // subtraction cannot go below zero.
                        if (length > state->limit - state->body.Count())
                        {
                            state->tooLarge = true;
                            state->stopped = true;
                            return false;
                        }
                        state->body.InsertRange(state->body.end(), bytes, bytes + length);
                        state->decoded += length;
                        return true;
                    }
                    state->decoded += length;
                    if (!state->stream->OnBody(bytes, length))
                        state->stopped = true;
                    return !state->stopped;
                }
                // Decoded as it comes, a window at a time: a body that inflates without end
                // stops at the limit (or where the stream's owner stops it), never held whole.
                bool decodedOk;
                if (state->stream == nullptr)
                    decodedOk = state->decoder->Decode(bytes, length, state->body);
                else
                {
                    // Counts each decoded piece before passing it on; the owner's answer goes back
                    // to the decoder, where false ends the decoding.
                    const browser::ContentDecoder::Sink sink = [state](const uint8_t* piece, uint64_t count) {
                        state->decoded += count;
                        return state->stream->OnBody(piece, count);
                    };
                    decodedOk = state->decoder->Decode(bytes, length, sink);
                }
                if (!decodedOk)
                {
                    // The decoder gives false for three reasons, told apart here: the output
                    // limit, an owner who stopped the stream, and, when it is neither, bytes that
                    // do not decode. Only the last is called damage.
                    if (state->decoder->LimitExceeded())
                        state->tooLarge = true;
                    else if (!state->decoder->Stopped())
                        state->damaged = true;
                    state->stopped = true;
                    return false;
                }
                // Without a sink nothing has counted the pieces, so the number is read from the
                // body.
                if (state->stream == nullptr)
                    state->decoded = state->body.Count();
                return true;
            };

            vyr::net::http::Client::Outcome outcome;
            core::Optional<vyr::net::http::Response> response = SendRequest(
                client, clientRequest, headCallback, bodyCallback, &hop.headDelivered, &hop.stopped, *address, &outcome);
            timing.responseEnd = FetcherNow();
            // The flags of the callbacks are looked at before the missing response: a stopped
            // transfer also comes back empty, and without this order an unknown coding or a body
            // past the limit would be reported as cut short.
            if (!hop.unknownCoding.IsEmpty())
                return result->Fail(FetchErrorKind::Other,
                                    core::FormatToString("{0} came compressed with {1}, which Veskarind cannot undo",
                                                         URLForDisplay(result->url), hop.unknownCoding));
            if (hop.tooLarge)
                return result->Fail(FetchErrorKind::TooLarge, FetcherTooLargeText(result->url, hop.limit));
            if (hop.damaged)
            {
                if (stream == nullptr)
                    return result->Fail(FetchErrorKind::Other,
                                        core::FormatToString("{0} came compressed with {1}, damaged",
                                                             URLForDisplay(result->url), hop.coding));
                return result->Fail(FetchErrorKind::Other,
                                    core::FormatToString("The response from {0} came damaged in its content coding",
                                                         authority));
            }
            if (!response)
            {
                // From the most telling cause to the least. A cancelled request may also have had
                // its head delivered, and a cut response must not be called no response, so
                // changing the order changes the kind and sentence that callers see. A stream
                // stopped by its owner also ends at "cut short" when the client reports neither of
                // the first two.
                if (outcome.cancelled)
                    return result->Fail(FetchErrorKind::Other,
                                        core::FormatToString("The request for {0} was called off",
                                                             URLForDisplay(URLWithoutFragment(result->url))));
                if (outcome.malformed)
                    return result->Fail(outcome.exceededLimit != vyr::net::http::HeadLimit::None
                                            ? FetchErrorKind::TooLarge
                                            : FetchErrorKind::BadResponse,
                                        FetcherMalformedText(authority, outcome));
                if (hop.headDelivered)
                    return result->Fail(FetchErrorKind::NoResponse,
                                        core::FormatToString("The response from {0} was cut short", authority));
                if (outcome.refused)
                    return result->Fail(FetchErrorKind::ConnectionRefused,
                                        core::FormatToString("{0} refused the connection", authority));
                return result->Fail(FetchErrorKind::NoResponse,
                                    core::FormatToString("No response from {0}", authority));
            }
            // Stored before the redirect is handled, so a cookie set by the redirect goes along
            // with the next hop if it applies there. A whole-body hop that failed above stores
            // none.
            if (stream == nullptr && withCookies)
                FetcherStoreCookies(*m_cookieJar, cookieContext, *response);

            if (const core::String* location = FetcherRedirectLocation(request, *response))
            {
                // Tested before the redirect is counted: if the limit were 20, twenty redirects
                // would be followed and the twenty-first answer to redirect would fail, as would a
                // pair of pages pointing at each other.
                if (redirects >= RedirectLimit)
                    return result->Fail(FetchErrorKind::Other,
                                        core::FormatToString("{0} redirected more than {1} times",
                                                             URLForDisplay(URLWithoutFragment(request.url)),
                                                             RedirectLimit));
                const core::String from = result->url;
                result->redirectedFrom.PushBack(from);
                currentURL = ResolveURLText(result->url, *location);
                if (redirects == 0)
                    timing.redirectStart = hopStart;
                const uint32_t status = response->status;
                // A POST answered with 301 or 302 goes on as GET, and so does any method but GET
                // and HEAD after a 303. The rest is kept: a PUT after a 302 stays a PUT, a HEAD
                // after a 303 stays a HEAD, and 307 and 308 change nothing. bodyApplies never
                // turns true again, so a later 307 does not bring the body back.
                if (((status == 301 || status == 302) && currentMethod.View().Equals("POST"_sv)) ||
                    (status == 303 && !currentMethod.View().Equals("GET"_sv) &&
                     !currentMethod.View().Equals("HEAD"_sv)))
                {
                    currentMethod = core::String("GET");
                    bodyApplies = false;
                }
                timing.redirectEnd = timing.responseEnd;
                ++redirects;
                timing.redirectCount = redirects;
                // The loop goes on without passing through Fetch again, so this test is what keeps
                // a server from sending the request on to a file: or data: address.
                if (!URLHasScheme(currentURL, "http"_sv) && !URLHasScheme(currentURL, "https"_sv))
                    return result->Fail(FetchErrorKind::Other,
                                        core::FormatToString("{0} redirected to {1}, which is not an http address",
                                                             URLForDisplay(from), URLForDisplay(currentURL)));
                continue;
            }

            result->status = response->status;
            result->statusText = static_cast<core::String&&>(response->reason);
            result->redirected = redirects != 0;
            // Moved, so the lookup below has to read result->headers; the response's own list must
            // not be used from here on.
            result->headers = static_cast<core::StringPairArray&&>(response->headerList);
            if (const core::String* type = FindLastHeader(result->headers, "Content-Type"_sv))
                result->contentType = *type;
            else
                result->contentType.Clear();
            result->body = core::Array<uint8_t>();

            if (hop.coded)
            {
                // The decoder may still hold output, and only here does it learn that the input
                // has ended, so a coded body that stops early shows up now, although the transfer
                // itself completed.
                bool finished;
                if (stream == nullptr)
                    finished = hop.decoder->Finish(hop.body);
                else
                {
                    // The transfer is over, so there is nothing left for the owner to stop: the
                    // sink hands over the last pieces and lets the decoder run to its end.
                    const browser::ContentDecoder::Sink sink = [state](const uint8_t* piece, uint64_t count) {
                        state->decoded += count;
                        state->stream->OnBody(piece, count);
                        return true;
                    };
                    finished = hop.decoder->Finish(sink);
                }
                if (!finished)
                {
                    if (hop.decoder->LimitExceeded())
                        return result->Fail(FetchErrorKind::TooLarge, FetcherTooLargeText(result->url, hop.limit));
                    return result->Fail(FetchErrorKind::Other,
                                        core::FormatToString("{0} came compressed with {1}, damaged",
                                                             URLForDisplay(result->url), hop.coding));
                }
            }
            if (stream == nullptr)
            {
                result->body = static_cast<core::Array<uint8_t>&&>(hop.body);
                // Taken again after Finish, which may have added to the body.
                hop.decoded = result->body.Count();
            }
            const uint64_t receivedBytes = hop.received;
            const uint64_t decodedBytes = hop.decoded;

            timing.responseStart = timing.responseEnd;
            timing.protocol = core::String("http/1.1");
            timing.status = result->status;
            // Both count the body's bytes as they came, without the header section; for a body
            // that was not coded, decodedSize is the same number.
            timing.transferSize = receivedBytes;
            timing.encodedSize = receivedBytes;
            timing.decodedSize = decodedBytes;
            timing.contentType = browser::MimeType::ParseEssence(result->contentType);
            return true;
        }
    }

    // Sends one hop's request, at most twice, and returns the complete response or nothing. The
    // outcome is copied out after each attempt, so the caller sees that of the last one, even
    // though the client may by then be in the pool or gone.
    core::Optional<vyr::net::http::Response> Fetcher::SendRequest(const core::Uri& url,
                                                                  const vyr::net::http::Request& request,
                                                                  const vyr::net::http::HeaderCallback& headCallback,
                                                                  const vyr::net::http::BodySink& bodyCallback,
                                                                  const bool* headDelivered, bool* stopped,
                                                                  const vyr::net::SocketAddress& address,
                                                                  vyr::net::http::Client::Outcome* lastOutcome)
    {
        core::String key(url.View(url.scheme));
        key.AppendView("://"_sv);
        key.AppendView(url.View(url.authority));
        const bool idempotent = request.method == vyr::net::http::Method::Get ||
                                request.method == vyr::net::http::Method::Head;
        for (int attempt = 1; attempt <= 2; ++attempt)
        {
            bool reused = false;
            // The second attempt demands a new connection: another kept one could have been closed
            // by the server just like the first.
            core::Ptr<vyr::net::http::Client> client = TakeConnection(key, attempt == 2, &reused);
            // A stopped load (its tab or window closed) calls the request off wherever it waits.
            client->SetCancelFlag(browser::RequestScheduler::CurrentCancelFlag());
            const uint64_t attemptStart = core::Clock::Now();
            // An exception of the base library during the send counts as no response.
            core::Optional<vyr::net::http::Response> response =
                [&]() -> core::Optional<vyr::net::http::Response> {
                try
                {
                    return client->Request(request, headCallback, bodyCallback, &address);
                }
                catch (const core::Exception&)
                {
                    return {};
                }
            }();
            if (lastOutcome != nullptr)
                *lastOutcome = client->LastOutcome();
            // A response whose callback refused it is worth nothing to the caller, so it counts as
            // none and its connection is not kept.
            if (response && stopped != nullptr && *stopped)
                response.Reset();
            if (response)
            {
                const core::Optional<core::StringView> connection = response->GetHeader("Connection"_sv);
                bool close = false;
                if (connection)
                {
                    const core::String lowered = browser::fetchtext::ToLowerAscii(*connection);
                    // Looks for "close" anywhere in the lowered value, so "Keep-Alive, Close" is
                    // found. Writing i + 5 <= Length avoids subtracting from an unsigned length: a
                    // value of three characters is simply not searched. A match by chance costs no
                    // more than a new connection next time.
                    for (uint64_t i = 0; i + 5 <= lowered.Length(); ++i)
                        if (core::StringView(lowered.Data() + i, lowered.Data() + i + 5).Equals("close"_sv))
                            close = true;
                }
                // The flag belongs to the load that is running now, while a kept client waits for
                // another one, so it must not go into the pool still pointing at it.
                client->SetCancelFlag(nullptr);
                if (!close)
                    ReturnConnection(key, static_cast<core::Ptr<vyr::net::http::Client>&&>(client));
                return response;
            }
            // A callback that stopped the transfer (a coding it cannot undo) would stop it again.
            if (stopped != nullptr && *stopped)
                return {};
            if (headDelivered != nullptr && *headDelivered)
                return {};
            // Sent again only when the server cannot have acted on it: any request that failed at
            // once without a byte of answer, and one that is not safe to repeat only when a kept
            // connection closed before the whole request was handed over.
            const vyr::net::http::Client::Outcome& outcome = client->LastOutcome();
            if (outcome.cancelled)
                return {};
            // Less than five seconds counts as failing at once; a GET that waited thirty seconds
            // for nothing is not sent again.
            const bool quick = core::Clock::Now() - attemptStart < core::Clock::Frequency * 5;
            // A POST on a kept connection that closed before the request was fully sent has reused
            // true and sent false, and is repeated. The same POST on a new connection is not, nor
            // is one that was fully sent, since the server may have acted on it. A GET or HEAD
            // needs only to have failed quickly and without an answer.
            if (!quick || outcome.answered || !(idempotent || (outcome.reused && !outcome.sent)))
                return {};
            // The failed connection is closed before the next one is opened.
            client.Reset();
        }
        return {};
    }
}
