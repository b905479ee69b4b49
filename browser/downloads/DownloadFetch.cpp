/*
 * Brings the body of a download to its Download object, whatever kind of address it comes from.
 * StartDownloadFetch handles data:, file: and about:blank at once on the calling thread, and
 * queues http and https as a job on the scheduler. That job goes hop by hop through redirects:
 * each hop builds a request, and the client's callbacks check the head, undo the content coding
 * and pass the bytes to Append. The flags they set tell Send whether to go on, try again or give
 * up. A failed fetch is reported through Finish, which ignores a download that has already ended.
 */
#include "browser/downloads/DownloadFetch.h"

#include "browser/net/FetchText.h"

#include "browser/cookies/CookieJar.h"
#include "browser/cookies/SetCookie.h"
#include "browser/downloads/Download.h"
#include "browser/downloads/FileNames.h"
#include "browser/net/ContentDecoder.h"
#include "browser/net/DataURL.h"
#include "browser/net/PublicSuffix.h"
#include "browser/net/RequestScheduler.h"
#include "browser/net/URL.h"
#include "core/Exception.h"
#include "core/FileStream.h"
#include "core/Format.h"
#include "core/PathName.h"
#include "core/Platform.h"
#include "core/Uri.h"
#include "vyr/net/http/Client.h"

using namespace core::literals;

namespace browser::downloads
{
    namespace
    {
        // Download owners are numbered far above the tab and load numbers
        // of the page loads, so that the two never meet in the scheduler.
        uint64_t NextOwnerId() noexcept
        {
            // Starts at 2 to the power 62, so the first number handed out is 4611686018427387905.
            // Tab and owner numbers for downloads share this counter and so never equal each
            // other.
            static uint64_t counter = uint64_t(1) << 62;
            // Relaxed order is enough: callers need distinct numbers and pass no other data
            // through the counter.
            return __atomic_add_fetch(&counter, 1, __ATOMIC_RELAXED);
        }

        core::StringView WithoutFragment(core::StringView url) noexcept
        {
            for (const char* p = url.Begin(); p < url.End(); ++p)
                if (*p == '#')
                    return core::StringView(url.Begin(), p);
            return url;
        }

        // The announced length, when no content coding changes it.
        core::Optional<uint64_t> PlainContentLength(const vyr::net::http::Response& response)
        {
            const core::Optional<core::StringView> coding = response.GetHeader("Content-Encoding"_sv);
            if (coding.HasValue())
            {
                const core::StringView value = fetchtext::TrimHTTPWhitespace(coding.Value());
                // With a coding such as gzip, Content-Length counts the compressed bytes while the
                // download counts decoded ones, so the size is left unknown. "identity" changes
                // nothing and is let through.
                if (!value.IsEmpty() && !fetchtext::EqualsIgnoringAsciiCase(value, "identity"_sv))
                    return {};
            }
            const core::Optional<core::StringView> length = response.GetHeader("Content-Length"_sv);
            if (length.IsEmpty())
                return {};
            const core::StringView digits = fetchtext::TrimHTTPWhitespace(length.Value());
            // Nineteen digits always fit: the largest, 9999999999999999999, is below the 64-bit
            // limit of 18446744073709551615, so the loop needs no overflow check.
            if (digits.IsEmpty() || digits.Length() > 19)
                return {};
            uint64_t value = 0;
            for (char c : digits)
            {
                // A sign, an inner space or a list such as "12, 12" makes the size unknown instead
                // of a wrong number.
                if (c < '0' || c > '9')
                    return {};
                value = value * 10 + static_cast<uint64_t>(c - '0');
            }
            return value;
        }

        bool IsRedirect(const vyr::net::http::Response& response)
        {
            const uint32_t status = response.status;
            // Other 3xx answers, and a redirect status without a usable Location, count as
            // ordinary responses, and their body is saved.
            if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308)
                return false;
            const core::Optional<core::StringView> location = response.GetHeader("Location"_sv);
            return location.HasValue() && !fetchtext::TrimHTTPWhitespace(location.Value()).IsEmpty();
        }

        // The local path of a file: address; false when it names no file here.
        bool LocalPathOfFileURL(core::StringView text, core::PathName& path)
        {
            URL url;
            // An opaque path has no list of segments to build a native path from.
            if (!URL::Parse(text, nullptr, &url) || !url.scheme.EqualsCString("file") || url.hasOpaquePath)
                return false;
            // An absent host, an empty one and "localhost" all mean this machine; any other host
            // becomes the start of a network path.
            const bool local =
                url.host.IsEmpty() || url.host.Value().IsEmpty() || url.host.Value().EqualsCString("localhost");
            core::String native;
            if (!local)
            {
                native.AppendView("\\\\"_sv);
                native.Append(url.host.Value());
            }
            for (uint64_t i = 0; i < url.path.Count(); ++i)
            {
                const core::String segment = PercentDecode(url.path[i]);
                // Checked after decoding, because "a%2Fb" is one segment in the address but would
                // become two in the native path. A zero character is refused as well.
                for (char c : segment)
                    if (c == 0 || c == '/' || c == '\\')
                        return false;
                // A local path starts with its first segment, usually the drive, so only later
                // segments get a separator. After a server name the first one needs it too.
                if (i > 0 || !local)
                    native.AppendView("\\"_sv);
                native.Append(segment);
            }
            if (native.IsEmpty())
                return false;
            try
            {
                path = core::PathName(native);
                return true;
            }
            catch (const core::Exception&)
            {
                return false;
            }
        }

        // One http or https download on the calling thread.
        class HttpDownloadFetch
        {
        public:
            // Keeps a reference to the download and a plain pointer to the jar, so both must
            // outlive Run. A null jar means that cookies are neither sent nor stored.
            HttpDownloadFetch(Download& download, cookies::CookieJar* jar, core::StringView url, core::StringView page,
                              core::StringView userAgent)
                : m_download(download), m_jar(jar), m_url(url), m_page(page), m_userAgent(userAgent)
            {
            }

            // Each turn of the loop is one hop. It ends by concluding the download, by failing it,
            // or because Send has already ended it.
            void Run()
            {
                core::String current = m_url;
                for (uint32_t redirects = 0;; ++redirects)
                {
                    URL parsed;
                    core::Optional<core::Uri> uri;
                    // The address passes two parsers: URL normalises it and core::Uri gives the
                    // form the client takes. If either refuses, uri stays empty and the download
                    // fails.
                    if (URL::Parse(current, nullptr, &parsed))
                        uri = core::Uri::Parse(parsed.Serialize(true));
                    if (uri.IsEmpty())
                        return Fail(core::FormatToString("{0} is not an address the HTTP client can take",
                                                         WithoutFragment(current)));
                    // Updated on every hop, so the address given to Respond is the one that
                    // finally answered.
                    m_resultURL = parsed.Serialize(true);
                    m_authority.AssignView(uri.Value().View(uri.Value().authority));

                    vyr::net::http::Request request;
                    request.method = vyr::net::http::Method::Get;
                    request.uri = static_cast<core::Uri&&>(uri.Value());
                    if (!m_userAgent.IsEmpty())
                        request.headers.Insert(core::String("User-Agent"), m_userAgent);
                    request.headers.Insert(core::String("Accept"), core::String("*/*"));
                    // These codings are undone by m_decoder before the bytes are saved.
                    request.headers.Insert(core::String("Accept-Encoding"), core::String("gzip, deflate, br"));
                    if (m_jar != nullptr)
                    {
                        // Built anew for each hop, since the cookies depend on its address. It is
                        // kept in a member because StoreCookies needs the same request for the
                        // cookies that come back.
                        m_cookieRequest = cookies::MakeCookieRequest(m_resultURL, m_page, "GET"_sv);
                        const core::String cookie =
                            cookies::SerializeCookieHeader(m_jar->CookieHeaderFor(m_cookieRequest));
                        if (!cookie.IsEmpty())
                            request.headers.Insert(core::String("Cookie"), cookie);
                    }

                    // False means that the download has been given its end, so there is nothing
                    // left to report.
                    if (!Send(request))
                        return;
                    if (!m_redirect)
                        return Conclude();
                    // Counts the redirects already followed: with a limit of N, N of them are
                    // followed and the next one fails.
                    if (redirects >= DownloadRedirectLimit)
                        return Fail(core::FormatToString("{0} redirected more than {1} times", WithoutFragment(m_url),
                                                         DownloadRedirectLimit));
                    URL next;
                    if (!URL::Parse(m_location, &parsed, &next) ||
                        (!next.scheme.EqualsCString("http") && !next.scheme.EqualsCString("https")))
                        return Fail(core::FormatToString("{0} redirected to {1}, which is not an http address",
                                                         m_resultURL, m_location));
                    current = next.Serialize();
                }
            }

        private:
            void Fail(core::String message) { m_download.Finish(false, message); }

            void StoreCookies(const vyr::net::http::Response& response)
            {
                if (m_jar == nullptr)
                    return;
                const core::Optional<core::StringView> setCookie = response.GetHeader("Set-Cookie"_sv);
                if (setCookie.IsEmpty())
                    return;
                // One header value can hold several cookies, so it is split and each is stored on
                // its own.
                for (const core::String& one : cookies::SplitSetCookieHeader(setCookie.Value()))
                    m_jar->StoreFromResponse(m_cookieRequest, one);
            }

            // Runs when the response head arrives, before its body. Returning false goes through
            // Abort and stops the transfer.
            bool OnHead(const vyr::net::http::Response& response)
            {
                // Done before the redirect test, so that cookies set by a redirect are in the jar
                // when the next hop builds its Cookie header.
                StoreCookies(response);
                if (IsRedirect(response))
                {
                    // The body of a redirect is read and dropped.
                    m_redirect = true;
                    // Copied into a member, because the response is gone by the time Run reads the
                    // address.
                    m_location.AssignView(response.GetHeader("Location"_sv).Value());
                    return true;
                }
                const core::Optional<core::StringView> coding = response.GetHeader("Content-Encoding"_sv);
                // Start refuses a coding it cannot undo. The name is kept so that Send can put it
                // into the message.
                if (!m_decoder.Start(coding.HasValue() ? coding.Value() : core::StringView()))
                {
                    m_undecodable.AssignView(coding.Value());
                    return Abort();
                }
                if (coding.HasValue())
                    m_decoderHeader.AssignView(coding.Value());
                m_started = true;
                // An error page is not saved as the file. The download fails while still in
                // "starting", so no target is asked for.
                if (response.status >= 400)
                {
                    m_download.Finish(false, core::FormatToString("{0} from {1}",
                                                                  HttpStatusText(response.status, response.reason),
                                                                  m_resultURL));
                    // Tells Send that the message has been given and no second one is needed.
                    m_ended = true;
                    return Abort();
                }
                const core::Optional<core::StringView> type = response.GetHeader("Content-Type"_sv);
                const core::Optional<core::StringView> disposition = response.GetHeader("Content-Disposition"_sv);
                // False here means that the download has already ended, for example by a cancel,
                // so fetching the body would be wasted.
                if (!m_download.Respond(m_resultURL, type.HasValue() ? type.Value() : core::StringView(),
                                        disposition.HasValue() ? disposition.Value() : core::StringView(),
                                        PlainContentLength(response)))
                    return Abort();
                return true;
            }

            bool OnBody(const uint8_t* bytes, uint64_t length)
            {
                // No accepted head means that this is the body of a redirect; it is read to its
                // end but not kept.
                if (!m_started)
                    return true;
                // Without a coding the bytes go on without a copy. Append may hold this thread
                // while the user has not chosen a target, which also holds back the reading of the
                // response.
                if (m_decoder.StageCount() == 0)
                    return m_download.Append(bytes, length) || Abort();
                core::Array<uint8_t> decoded;
                if (!m_decoder.Decode(bytes, length, decoded))
                {
                    m_damaged = true;
                    return Abort();
                }
                // A decoder can take in bytes and give none yet. That is not an error, and Append
                // is simply not called.
                return decoded.IsEmpty() || m_download.Append(decoded.Data(), decoded.Count()) || Abort();
            }

            // Returns false so that a callback can stop with "return Abort()". The flag lets Send
            // tell a stop made here from a failed connection.
            bool Abort() noexcept
            {
                m_aborted = true;
                return false;
            }

            // One hop, with one more attempt on a new connection when nothing
            // came back quickly. False when the download has been ended.
            bool Send(const vyr::net::http::Request& request)
            {
                for (uint32_t attempt = 0; attempt < 2; ++attempt)
                {
                    // The flags describe a single attempt and must not carry over. The decoder
                    // needs no reset, because a second attempt happens only if no final response
                    // had started.
                    m_redirect = false;
                    m_started = false;
                    m_aborted = false;
                    m_damaged = false;
                    const uint64_t attemptStart = core::Clock::Now();
                    bool answered = false;
                    {
                        // Created inside the loop, so the second attempt does not reuse the first
                        // one's connection.
                        vyr::net::http::Client client;
                        try
                        {
                            answered = client
                                           .Request(
                                               request,
                                               [this](const vyr::net::http::Response* head) { return OnHead(*head); },
                                               [this](const vyr::net::http::Response*, const unsigned char* bytes,
                                                      uint64_t length) { return OnBody(bytes, length); })
                                           .HasValue();
                        }
                        catch (const core::OutOfMemory&)
                        {
                            // Running out of memory is not a missing answer: it skips the second
                            // attempt and goes to the handler around the job.
                            throw;
                        }
                        catch (const core::Exception&)
                        {
                            answered = false;
                        }
                    }
                    // These tests go from the most exact cause to the least exact. An undecodable
                    // coding or damaged data also sets m_aborted and would otherwise be reported
                    // as a response cut short.
                    if (m_ended)
                        return false;
                    if (!m_undecodable.IsEmpty())
                    {
                        Fail(core::FormatToString("{0} came compressed with {1}, which Veskarind cannot undo",
                                                  m_resultURL, m_undecodable));
                        return false;
                    }
                    if (answered && !m_aborted)
                        return true;
                    if (m_damaged)
                    {
                        Fail(core::FormatToString("The response from {0} came damaged in its content coding",
                                                  m_authority));
                        return false;
                    }
                    // Once the final response has started, its first bytes may already be in the
                    // download, and another attempt would add them twice. After a cancel this
                    // message has no effect, since Finish keeps the final state.
                    if (m_started || m_aborted)
                    {
                        Fail(core::FormatToString("The response from {0} was cut short", m_authority));
                        return false;
                    }
                    const double elapsed = static_cast<double>(core::Clock::Now() - attemptStart) /
                                           static_cast<double>(core::Clock::Frequency);
                    // A connection that fails after 0.2 seconds is tried once more; one that took
                    // 6 seconds is not, so the user does not sit through the same wait twice.
                    if (elapsed >= 5.0)
                        break;
                }
                Fail(core::FormatToString("No response from {0}", m_authority));
                return false;
            }

            // Reached only when the exchange ended normally and was not a redirect.
            void Conclude()
            {
                if (!m_started)
                    return Fail(core::String("the response stopped before its headers"));
                core::Array<uint8_t> rest;
                // The decoder may still hold bytes, and only here does it become known whether the
                // compressed data ended properly. This has to come before the download is finished
                // as a success.
                if (!m_decoder.Finish(rest))
                    return Fail(core::FormatToString("{0} came compressed with {1}, damaged", m_resultURL,
                                                     m_decoderHeader));
                if (!rest.IsEmpty() && !m_download.Append(rest.Data(), rest.Count()))
                    return Fail(core::FormatToString("The response from {0} was cut short", m_authority));
                m_download.Finish(true, {});
            }

            Download& m_download;
            cookies::CookieJar* m_jar;
            core::String m_url;
            core::String m_page;
            core::String m_userAgent;
            cookies::CookieRequest m_cookieRequest;
            core::String m_resultURL;
            core::String m_authority;
            core::String m_location;
            core::String m_undecodable;
            // The coding that was accepted, kept for the message when its data turns out to be
            // damaged at the end.
            core::String m_decoderHeader;
            ContentDecoder m_decoder;
            // The last head was a redirect, so Run reads m_location next.
            bool m_redirect = false;
            // The final response's head was accepted and m_decoder is ready; it stays false for a
            // redirect.
            bool m_started = false;
            bool m_aborted = false;
            // The body did not decode. Set together with m_aborted.
            bool m_damaged = false;
            // OnHead has already called Finish with its own message.
            bool m_ended = false;
        };

        // Handles addresses that need no request, on the caller's thread, so reading a large file
        // holds the caller up. Each branch ends in StartWithBody or Finish, except when memory
        // runs out.
        void FetchWhole(Download& download, core::StringView url)
        {
            if (fetchtext::StartsWithIgnoringAsciiCase(url, "data:"_sv) && url.Length() > 4)
            {
                core::Array<uint8_t> body;
                core::String type;
                if (!ParseDataURL(url, body, &type))
                    return download.Finish(false, "The data URL could not be decoded"_sv);
                return download.StartWithBody(static_cast<core::Array<uint8_t>&&>(body), type);
            }
            if (fetchtext::StartsWithIgnoringAsciiCase(url, "file:"_sv))
            {
                core::PathName path;
                if (!LocalPathOfFileURL(url, path))
                    return download.Finish(false, core::FormatToString("{0} does not name a file on this machine",
                                                                       WithoutFragment(url)));
                core::Array<uint8_t> body;
                try
                {
                    // The whole file is read into memory and stays there until the user chooses a
                    // target; BufferLimit does not apply to it.
                    body = core::ReadWholeFile(path);
                }
                catch (const core::OutOfMemory&)
                {
                    throw;
                }
                catch (const core::Exception&)
                {
                    return download.Finish(false, core::FormatToString("Could not read {0}", path.ToNativeString()));
                }
                // A local file has no Content-Type, so the type is taken from its name.
                return download.StartWithBody(static_cast<core::Array<uint8_t>&&>(body),
                                              TypeForFileName(path.FileName()));
            }
            const core::StringView withoutFragment = WithoutFragment(url);
            // The length test makes this an exact match: "about:blank#x" passes because its
            // fragment was cut off, while "about:blankx" does not. The result is an empty HTML
            // file.
            if (withoutFragment.Length() == 11 && fetchtext::EqualsIgnoringAsciiCase(withoutFragment, "about:blank"_sv))
                return download.StartWithBody({}, "text/html"_sv);
            download.Finish(false, core::FormatToString("{0} is not an address Veskarind can load", url));
        }
    }

    core::String HttpStatusText(uint32_t status, core::StringView reason)
    {
        // Gives "HTTP 404 Not Found" with a reason and "HTTP 404" without one, avoiding a trailing
        // space.
        if (reason.IsEmpty())
            return core::FormatToString("HTTP {0}", status);
        return core::FormatToString("HTTP {0} {1}", status, reason);
    }

    uint64_t DownloadsTabId()
    {
        // Made once, on first use, and shared by all downloads, so the scheduler sees them under
        // one tab number while each keeps its own owner number.
        static const uint64_t id = NextOwnerId();
        return id;
    }

    void StartDownloadFetch(RequestScheduler* scheduler, cookies::CookieJar* cookieJar, core::RCPtr<Download> download,
                            core::StringView url, core::StringView page, core::StringView userAgent)
    {
        if (download == nullptr)
            return;
        if (!fetchtext::StartsWithIgnoringAsciiCase(url, "http:"_sv) &&
            !fetchtext::StartsWithIgnoringAsciiCase(url, "https:"_sv))
            return FetchWhole(*download, url);
        if (scheduler == nullptr)
            return download->Finish(false, "Veskarind has no requests to make it with"_sv);

        RequestKey key;
        key.tab = DownloadsTabId();
        key.owner = NextOwnerId();
        key.site = SiteOfURLString(url);
        // The views belong to the caller and may be gone when the job runs, so the job captures
        // these copies.
        core::String urlText(url);
        core::String pageText(page);
        core::String agent(userAgent);
        // The captured reference keeps the download alive until the job is done. The cookie jar is
        // captured as a plain pointer and has to outlive the job.
        scheduler->Enqueue(
            key,
            [download, cookieJar, urlText, pageText, agent](bool run) {
                // Runs on a request thread: nothing may leave this frame.
                try
                {
                    // A job that was called off must still end its download, which would otherwise
                    // stay in "starting" with nothing left to move it on.
                    if (!run)
                        return download->Finish(false, core::FormatToString("The request for {0} was called off",
                                                                            WithoutFragment(urlText)));
                    HttpDownloadFetch fetch(*download, cookieJar, urlText, pageText, agent);
                    fetch.Run();
                }
                catch (const core::Exception& exception)
                {
                    // If the download had already ended before the exception, Finish leaves its
                    // state and message alone.
                    download->Finish(false, core::FormatToString("Fetching {0} failed: {1}", WithoutFragment(urlText),
                                                                 exception.Text()));
                }
                catch (...)
                {
                    download->Finish(false, core::FormatToString("Fetching {0} failed", WithoutFragment(urlText)));
                }
            },
            false);
    }
}
