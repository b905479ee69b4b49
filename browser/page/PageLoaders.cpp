/*
 * Gives pages two ways to load resources. BlobResources sends a page's requests to its
 * applicationLoader, and FrameResources resolves a frame's URLs and sends them to the loader of
 * the top page. Both pick out "blob:" URLs and read them through the top page's script runner.
 * Other requests need the page's admission, except where a frame matches its top page and so may
 * use that page's loader under the URL alone. Callbacks may run before the starting call returns,
 * and a frame removed from its parent gets no loader at all.
 */
#include "browser/page/PageLoaders.h"

#include "browser/page/FramePolicies.h"
#include "browser/ScriptRunner.h"
#include "browser/net/FetchText.h"
#include "browser/net/URLResolution.h"

#include "core/Format.h"

namespace browser
{
    namespace
    {
        // Holds the callback of FrameResources::Preload; the fetch lambda captures a counted
        // pointer to it, so the callback lives as long as the last copy of that lambda.
        struct FramePreloadCallback : core::detail::CountedRecord
        {
            core::Function<void(bool)> done;
        };

        // A "blob:" URL read for a subresource of the frame's document, whose origin must be the
        // blob's. The blob store belongs to the script engine of the top page, which every frame
        // of the tab shares; without a script runner no blob exists.
        bool ReadBlobFor(Page& frame, core::StringView url, core::Array<uint8_t>* bytes, core::String* type)
        {
            ScriptRunner* runner = frame.TopPage()->scriptRunner;
            // Either output may be null, but ReadBlobURL takes references, so the scratch objects
            // stand in. Preload passes null for both when it needs to know only whether the blob
            // can be read.
            core::Array<uint8_t> scratchBytes;
            core::String scratchType;
            return runner != nullptr && runner->ReadBlobURL(&frame, url, bytes != nullptr ? *bytes : scratchBytes,
                                                            type != nullptr ? *type : scratchType);
        }

        // The Blob a GET of a "blob:" URL names, as a whole response, for the frame's document.
        bool FetchBlobFor(Page& frame, const ResourceRequest& request, ResourceResponse* response)
        {
            // Other methods fail before anything is written to the response.
            if (!request.method.View().Equals("GET"))
                return false;
            core::String type;
            if (!ReadBlobFor(frame, request.url.View(), &response->body, &type))
                return false;
            // The URL, status and headers are filled in only once the read has succeeded, so the
            // return value must be checked before any of them is used.
            response->url = request.url;
            response->status = 200;
            response->statusText = core::String("OK");
            // The length is the number of bytes just read, so a body of 5 bytes gives "5". Headers
            // are appended, so the caller should hand in a fresh response.
            response->headers.PushBack(
                core::StringPair{core::String("Content-Length"), core::FormatToString("{0}", response->body.Count())});
            response->headers.PushBack(core::StringPair{core::String("Content-Type"), type});
            return true;
        }
    }

    core::String ResponseContentType(const ResourceResponse& response)
    {
        core::String found;
        // The loop has no early exit, so the last matching header wins: "Content-Type: text/html"
        // followed by "content-type: text/css" gives text/css. Without a match the result is
        // empty.
        for (const core::StringPair& header : response.headers)
            if (fetchtext::EqualsIgnoringAsciiCase(header.first.View(), "Content-Type"))
                found = header.second;
        return found;
    }

    // Unlike ReadBlobFor, this passes null in place of a requesting frame, because a navigation is
    // not a subresource read by a document.
    bool Page::ReadBlobForNavigation(core::StringView url, core::Array<uint8_t>& bytes, core::String& type)
    {
        // A frame taken out of its parent's document loads nothing more.
        ScriptRunner* runner = TopPage()->scriptRunner;
        return !IsInRemovedFrame() && runner != nullptr && runner->ReadBlobURL(nullptr, url, bytes, type);
    }

    // ---- BlobResources ----

    bool Page::BlobResources::LoadLocalFile(core::StringView url, core::Array<uint8_t>* bytes)
    {
        // Tested before the application loader is looked at, so blobs can be read even when the
        // page has no such loader.
        if (StartsWithBlobScheme(url))
            return ReadBlobFor(m_page, url, bytes, nullptr);
        ResourceLoader* application = m_page.applicationLoader;
        // The order of the conditions matters: the application loader is reached only after the
        // page has admitted the URL.
        return application != nullptr && m_page.AdmitURL(url, true) && application->LoadLocalFile(url, bytes);
    }

    bool Page::BlobResources::LoadLocalFileTyped(core::StringView url, core::Array<uint8_t>* bytes, core::String* type)
    {
        // Cleared first so that a refused load does not leave the type of an earlier one in the
        // caller's string.
        if (type != nullptr)
            type->Clear();
        if (StartsWithBlobScheme(url))
            return ReadBlobFor(m_page, url, bytes, type);
        ResourceLoader* application = m_page.applicationLoader;
        return application != nullptr && m_page.AdmitURL(url, true) &&
               application->LoadLocalFileTyped(url, bytes, type);
    }

    bool Page::BlobResources::FetchResource(const ResourceRequest& request, ResourceResponse* response)
    {
        if (StartsWithBlobScheme(request.url.View()))
            return FetchBlobFor(m_page, request, response);
        ResourceLoader* application = m_page.applicationLoader;
        if (application == nullptr)
            return false;
        // The caller's request is const, so admission works on a copy. That same copy goes on to
        // the application, along with anything admission has set in it.
        ResourceRequest copy = request;
        // A request that carries a record was admitted by its frame already.
        if (copy.localNetworkAccess.enabled == 0 && !m_page.AdmitRequest(copy, true))
            return false;
        return application->FetchResource(copy, response);
    }

    // A URL that is refused is dropped silently; the caller gets no sign of it.
    void Page::BlobResources::Prefetch(core::StringView url)
    {
        ResourceLoader* application = m_page.applicationLoader;
        if (application != nullptr && !StartsWithBlobScheme(url) && m_page.AdmitURL(url, false))
            application->Prefetch(url);
    }

    // Blob URLs give false here even if Preload reported success for them, since Preload only
    // checks that a blob can be read and keeps no bytes.
    bool Page::BlobResources::TakePreload(core::StringView url, core::Array<uint8_t>* bytes, core::String* type)
    {
        ResourceLoader* application = m_page.applicationLoader;
        return application != nullptr && !StartsWithBlobScheme(url) && m_page.AdmitURL(url, false) &&
               application->TakePreload(url, bytes, type);
    }

    // Each path either calls done once before returning or hands it to the application loader, so
    // a caller must be ready for it to run inside this call.
    void Page::BlobResources::Preload(core::StringView url, core::Function<void(bool)> done)
    {
        if (StartsWithBlobScheme(url))
        {
            done(ReadBlobFor(m_page, url, nullptr, nullptr));
            return;
        }
        ResourceLoader* application = m_page.applicationLoader;
        if (application == nullptr || !m_page.AdmitURL(url, true))
        {
            done(false);
            return;
        }
        application->Preload(url, static_cast<core::Function<void(bool)>&&>(done));
    }

    void Page::BlobResources::StartFetch(const ResourceRequest& request,
                                         core::Function<void(bool ok, ResourceResponse* response)> done)
    {
        ResourceLoader* application = m_page.applicationLoader;
        if (application == nullptr || StartsWithBlobScheme(request.url.View()))
        {
            // Blobs, and pages without an application loader, are settled by the synchronous
            // FetchResource. The response lives on this stack frame, so the callback must take
            // what it needs before it returns.
            ResourceResponse response;
            const bool ok = FetchResource(request, &response);
            done(ok, &response);
            return;
        }
        ResourceRequest copy = request;
        if (copy.localNetworkAccess.enabled == 0 && !m_page.AdmitRequest(copy, true))
        {
            // A refused request still passes a valid pointer to an empty response; only the flag
            // tells the failure.
            ResourceResponse empty;
            done(false, &empty);
            return;
        }
        application->StartFetch(copy, static_cast<core::Function<void(bool, ResourceResponse*)>&&>(done));
    }

    // Speaks for the application loader alone; blob URLs can be read even while this is false.
    bool Page::BlobResources::IsReady()
    {
        return m_page.applicationLoader != nullptr && m_page.applicationLoader->IsReady();
    }

    bool Page::BlobResources::CanDeferFetch(core::StringView url)
    {
        // StartFetch answers a blob URL before it returns, so such a fetch can't be deferred.
        return m_page.applicationLoader != nullptr && !StartsWithBlobScheme(url) &&
               m_page.applicationLoader->CanDeferFetch(url);
    }

    bool Page::BlobResources::Pump()
    {
        return m_page.applicationLoader != nullptr && m_page.applicationLoader->Pump();
    }

    bool Page::BlobResources::HasPendingWork()
    {
        // Blob reads finish within the call that asks for them and never count as pending.
        return m_page.applicationLoader != nullptr && m_page.applicationLoader->HasPendingWork();
    }

    // ---- FrameResources ----

    ResourceLoader* Page::FrameResources::TopLoader() noexcept
    {
        // A frame taken out of its parent's document loads nothing more, though its page lasts
        // until the parent's next update.
        return m_page.IsInRemovedFrame() ? nullptr : m_page.TopPage()->loader;
    }

    // Makes the URL absolute by the frame's own base before another page's loader sees it. The
    // result is an owned string, and callers must keep it alive while they use its View().
    core::String Page::FrameResources::Resolve(core::StringView url)
    {
        const core::StringView base = m_page.BaseURL();
        // A frame with no base of its own yet (no base element, nothing inherited) resolves as the page does.
        if (base.IsEmpty())
            return m_page.ResolveURL(url);
        return browser::ResolveURL(base, url);
    }

    // Decides whether the frame may use the top loader's calls that take only a URL and so can't
    // say which frame is asking. A mismatch sends loads through a full request admitted by the
    // frame itself.
    bool Page::FrameResources::MatchesTopPage()
    {
        Page* top = m_page.TopPage();
        if (m_page.IsFileDocument() != top->IsFileDocument())
            return false;
        const LocalNetworkAccessPolicy mine = m_page.PolicyRecord();
        const LocalNetworkAccessPolicy theirs = top->PolicyRecord();
        // A space counts only when its flag is set. With enabled 0 on both sides, initiator spaces
        // 1 and 2 still compare as equal; with enabled 1 on both sides they do not.
        const bool sameRecord =
            mine.enabled == theirs.enabled && (mine.enabled == 0 || mine.initiatorSpace == theirs.initiatorSpace) &&
            mine.secureContext == theirs.secureContext && mine.localNetworkGranted == theirs.localNetworkGranted &&
            mine.loopbackNetworkGranted == theirs.loopbackNetworkGranted &&
            mine.targetSpaceDeclared == theirs.targetSpaceDeclared &&
            (mine.targetSpaceDeclared == 0 || mine.targetSpace == theirs.targetSpace);
        // The top page's requests carry its origin, record and site for cookies: a frame of its
        // origin below a frame of another site must not send its requests as the top page's.
        return sameRecord && m_page.SerializedOrigin().View().Equals(top->SerializedOrigin().View()) &&
               m_page.CookieSite() == top->CookieSite();
    }

    // Loads a file as a full request, for frames that differ from the top page. The outputs are
    // written only on success, and either may be null.
    bool Page::FrameResources::LoadThroughFetch(ResourceLoader& top, core::StringView url, core::Array<uint8_t>* bytes,
                                                core::String* type)
    {
        ResourceRequest request;
        request.url = core::String(url);
        ResourceResponse response;
        // A fetch can succeed and still bring an error page, whose body must not pass for the
        // file: status 404 fails here, while 200 goes through.
        if (!m_page.AdmitRequest(request, true) || !top.FetchResource(request, &response) || response.status >= 400)
            return false;
        if (type != nullptr)
            *type = ResponseContentType(response);
        if (bytes != nullptr)
            *bytes = static_cast<core::Array<uint8_t>&&>(response.body);
        return true;
    }

    bool Page::FrameResources::LoadLocalFile(core::StringView url, core::Array<uint8_t>* bytes)
    {
        ResourceLoader* top = TopLoader();
        if (top == nullptr)
            return false;
        // The blob test needs the resolved URL, and it comes before the comparison with the top
        // page because blobs are read for the frame in either case.
        const core::String resolved = Resolve(url);
        // A frame's blob: URLs are read for the frame, not for the top page it forwards to.
        if (StartsWithBlobScheme(resolved.View()))
            return ReadBlobFor(m_page, resolved.View(), bytes, nullptr);
        if (MatchesTopPage())
            return top->LoadLocalFile(resolved.View(), bytes);
        core::String scratch;
        return LoadThroughFetch(*top, resolved.View(), bytes, &scratch);
    }

    bool Page::FrameResources::LoadLocalFileTyped(core::StringView url, core::Array<uint8_t>* bytes, core::String* type)
    {
        // LoadThroughFetch leaves the type alone on failure, so this clearing is what keeps a
        // stale type from surviving.
        if (type != nullptr)
            type->Clear();
        ResourceLoader* top = TopLoader();
        if (top == nullptr)
            return false;
        const core::String resolved = Resolve(url);
        if (StartsWithBlobScheme(resolved.View()))
            return ReadBlobFor(m_page, resolved.View(), bytes, type);
        if (MatchesTopPage())
            return top->LoadLocalFileTyped(resolved.View(), bytes, type);
        return LoadThroughFetch(*top, resolved.View(), bytes, type);
    }

    // There is no comparison with the top page here: a full request goes through the frame's own
    // admission, so it serves matching and differing frames alike.
    bool Page::FrameResources::FetchResource(const ResourceRequest& request, ResourceResponse* response)
    {
        ResourceLoader* top = TopLoader();
        ResourceRequest copy = request;
        copy.url = Resolve(request.url.View());
        if (top != nullptr && StartsWithBlobScheme(copy.url.View()))
            return FetchBlobFor(m_page, copy, response);
        return top != nullptr && m_page.AdmitRequest(copy, true) && top->FetchResource(copy, response);
    }

    void Page::FrameResources::Prefetch(core::StringView url)
    {
        ResourceLoader* top = TopLoader();
        // A differing frame skips the hint, as a bare URL would be fetched as if the top page had
        // asked.
        if (top != nullptr && MatchesTopPage())
            top->Prefetch(Resolve(url).View());
    }

    bool Page::FrameResources::TakePreload(core::StringView url, core::Array<uint8_t>* bytes, core::String* type)
    {
        ResourceLoader* top = TopLoader();
        // A differing frame gets false even after a successful Preload, since that one ran through
        // StartFetch and not through the top loader's Preload.
        return top != nullptr && MatchesTopPage() && top->TakePreload(Resolve(url).View(), bytes, type);
    }

    void Page::FrameResources::Preload(core::StringView url, core::Function<void(bool)> done)
    {
        ResourceLoader* top = TopLoader();
        if (top == nullptr)
        {
            done(false);
            return;
        }
        const core::String resolved = Resolve(url);
        if (StartsWithBlobScheme(resolved.View()))
        {
            done(ReadBlobFor(m_page, resolved.View(), nullptr, nullptr));
            return;
        }
        if (MatchesTopPage())
        {
            top->Preload(resolved.View(), static_cast<core::Function<void(bool)>&&>(done));
            return;
        }
        ResourceRequest request;
        request.url = resolved;
        if (!m_page.AdmitRequest(request, true))
        {
            done(false);
            return;
        }
        // The caller's callback, kept in a counted record so that the wrapper stays small.
        core::RCPtr<FramePreloadCallback> held = core::MakeRCPtr<FramePreloadCallback>();
        held->done = static_cast<core::Function<void(bool)>&&>(done);
        // The lambda captures neither this nor the page, so a late answer does not depend on the
        // frame still being there. An answer of 200 reports true, one of 404 false even though the
        // fetch itself was ok.
        top->StartFetch(request, [held](bool ok, ResourceResponse* response) {
            held->done(ok && response != nullptr && response->status < 400);
        });
    }

    void Page::FrameResources::StartFetch(const ResourceRequest& request,
                                          core::Function<void(bool ok, ResourceResponse* response)> done)
    {
        ResourceLoader* top = TopLoader();
        ResourceRequest copy = request;
        copy.url = Resolve(request.url.View());
        if (top != nullptr && StartsWithBlobScheme(copy.url.View()))
        {
            // The blob answer is a local, valid only while done runs.
            ResourceResponse response;
            const bool ok = FetchBlobFor(m_page, copy, &response);
            done(ok, &response);
            return;
        }
        if (top == nullptr || !m_page.AdmitRequest(copy, true))
        {
            ResourceResponse empty;
            done(false, &empty);
            return;
        }
        top->StartFetch(copy, static_cast<core::Function<void(bool, ResourceResponse*)>&&>(done));
    }

    bool Page::FrameResources::IsReady()
    {
        ResourceLoader* top = TopLoader();
        return top != nullptr && top->IsReady();
    }

    bool Page::FrameResources::CanDeferFetch(core::StringView url)
    {
        ResourceLoader* top = TopLoader();
        // Asks about the resolved URL because that is the one StartFetch hands to the top loader.
        return top != nullptr && top->CanDeferFetch(Resolve(url).View());
    }

    bool Page::FrameResources::Pump()
    {
        // The loader belongs to the top page, so pumping through one frame can also move on work
        // begun elsewhere in the tab.
        ResourceLoader* top = TopLoader();
        return top != nullptr && top->Pump();
    }

    bool Page::FrameResources::HasPendingWork()
    {
        ResourceLoader* top = TopLoader();
        // Once a frame is removed this is false, even if a fetch it started earlier is still
        // running in the top loader.
        return top != nullptr && top->HasPendingWork();
    }
}
