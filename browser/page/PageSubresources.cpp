// The page's subresource bodies, fetched once per document by URL text (blocking while the document
// is installed or when no script runner hears of completions, else in the background), the blocking
// fetch every synchronous load of the page goes through, and the resource-timing reports of both.

#include "browser/Page.h"
#include "browser/page/Sandboxing.h"

#include "browser/page/FramePolicies.h"
#include "browser/page/PageLoaders.h"
#include "browser/page/PageQueries.h"
#include "browser/ScriptRunner.h"
#include "browser/dom/Document.h"
#include "browser/net/DataURL.h"
#include "browser/net/FetchText.h"
#include "browser/net/ResourceLoader.h"
#include "browser/net/ResourceTiming.h"
#include "browser/net/URL.h"
#include "core/Platform.h"

namespace browser
{
    namespace
    {
        // The response's URL when it is non-empty and parses, else the fallback.
        core::String FinalSubresourceURL(const ResourceResponse& response, core::StringView fallback)
        {
            URL parsed;
            if (!response.url.View().IsEmpty() && URL::Parse(response.url.View(), nullptr, &parsed))
                return response.url;
            return core::String(fallback);
        }

        // Picks out the addresses FetchNow answers without a network request, which
        // FetchSubresource therefore keeps off the background path. The data: test ignores ASCII
        // case, so DATA:text/css counts too.
        bool IsLocalSchemeURL(core::StringView address) noexcept
        {
            return fetchtext::StartsWithIgnoringAsciiCase(address, "data:") || StartsWithBlobScheme(address);
        }

        // What Page::TimedFetch hands the loader: reports the fetch's timing while the page lives,
        // then passes the answer on in every case.
        struct TimedCompletion
        {
            // The handle is held instead of a bare Page pointer because the answer may come after
            // the page has gone. Its page member then reads null, and the report is skipped.
            core::RCPtr<PageHandle> handle;
            core::String url;
            core::String initiatorType;
            int64_t startTicks = 0;
            core::Function<void(bool, ResourceResponse*)> callback;

            void operator()(bool ok, ResourceResponse* response)
            {
                // The report comes before the callback because the callback may empty the
                // response: SubresourceFetched moves the body out of it.
                if (Page* page = handle->page)
                    page->ReportResourceTiming(url.View(), initiatorType.View(), startTicks, ok, response);
                callback(ok, response);
            }
        };
    }

    // Returns 0 when the body was delivered, 1 when the fetch failed and 2 while it is under way,
    // in which case the output arguments are left alone. The first call for a URL text records an
    // entry and later calls are answered from it, failures included. The key is the text as
    // written, so a.css and ./a.css make two entries even if they resolve to one address.
    uint8_t Page::FetchSubresource(core::StringView url, core::Array<uint8_t>& body, core::String& contentType,
                                   core::StringView initiatorType, core::String* finalURL)
    {
        for (const PageFetchedResource& entry : fetchedResources)
        {
            if (!entry.url.View().Equals(url))
                continue;
            if (entry.pending)
                return 2;
            // The body is copied, not moved, so that the entry can serve the next caller with the
            // same URL text.
            body = entry.body;
            contentType = entry.contentType;
            if (finalURL != nullptr)
                *finalURL = entry.finalURL;
            return entry.ok ? 0 : 1;
        }
        PageFetchedResource entry;
        entry.url = core::String(url);
        // The resolved request address stands in until a successful response names its own URL,
        // which can differ after a redirect.
        entry.finalURL = ResolveURL(url);
        // A sheet no script waits for is queued by a loader that can do so before it is ready (the
        // load job's), and arrives once the page is shown.
        const bool queued = (sheetFetchQueueable || sheetFetchLate) && scriptRunner != nullptr && loader != nullptr &&
                            !loader->IsReady() && loader->CanDeferFetch(url);
        // Two cases go to the background: a ready loader outside synchronous loading, or a fetch
        // an unready loader can queue. Everything else, local schemes included, falls through to
        // the blocking fetch below.
        if (((!synchronousLoading && scriptRunner != nullptr && loader != nullptr && loader->IsReady()) || queued) &&
            !IsLocalSchemeURL(url))
        {
            // The pending entry must be in the list before the fetch starts. SubresourceFetched
            // looks it up there and drops an answer for which it finds none.
            entry.pending = true;
            fetchedResources.PushBack(static_cast<PageFetchedResource&&>(entry));
            StartResourceFetch(url, initiatorType, queued);
            return 2;
        }
        ResourceResponse response;
        // Error statuses are not accepted, so a 404 is recorded as a failure. FetchNow moves the
        // body into the entry before it hands over the response, which is used here for its URL.
        entry.ok = FetchNow(loader, url, initiatorType, &entry.body, &entry.contentType, nullptr, false, nullptr,
                            &response);
        if (entry.ok)
        {
            // For data: and blob: addresses FetchNow leaves the response untouched. Its URL is
            // then empty and the resolved address stays.
            entry.finalURL = FinalSubresourceURL(response, entry.finalURL.View());
            body = entry.body;
        }
        contentType = entry.contentType;
        if (finalURL != nullptr)
            *finalURL = entry.finalURL;
        // Read before the entry is moved into the list, as a moved-from entry should not be asked.
        const bool ok = entry.ok;
        fetchedResources.PushBack(static_cast<PageFetchedResource&&>(entry));
        return ok ? 0 : 1;
    }

    // Tells whether a fetch could run without blocking, and neither starts nor records one. Unlike
    // FetchSubresource it ignores sheetFetchQueueable and sheetFetchLate, so with an unready
    // loader true means that the fetch can be queued, not that it will be.
    bool Page::SubresourceFetchCanWait(core::StringView url)
    {
        if (scriptRunner == nullptr || loader == nullptr || IsLocalSchemeURL(url))
            return false;
        return loader->IsReady() ? !synchronousLoading : loader->CanDeferFetch(url);
    }

    bool Page::HasPendingSubresource() const noexcept
    {
        for (const PageFetchedResource& entry : fetchedResources)
            if (entry.pending)
                return true;
        return false;
    }

    // The caller must have checked that the loader exists and have added the pending entry for
    // this URL text.
    void Page::StartResourceFetch(core::StringView url, core::StringView initiatorType, bool deferrable)
    {
        ResourceRequest request;
        // The loader resolves a relative text against the document.
        request.url = core::String(url);
        request.deferrable = deferrable;
        core::RCPtr<PageHandle> handle = selfHandle;
        // The completion owns a copy of the text, because the view passed in may no longer be
        // valid when the answer arrives.
        core::String held(url);
        auto completion = [handle, held](bool ok, ResourceResponse* response) {
            if (Page* page = handle->page)
                page->SubresourceFetched(held.View(), ok, response);
        };
        loader->StartFetch(request, TimedFetch(url, initiatorType, completion));
    }

    // Completes the pending entry for this URL text and raises the change bits for the next
    // refresh. A failed fetch takes the same path, so whoever got 2 from FetchSubresource now gets
    // 1 instead of waiting on.
    void Page::SubresourceFetched(core::StringView url, bool ok, ResourceResponse* response)
    {
        PageFetchedResource* entry = nullptr;
        for (PageFetchedResource& candidate : fetchedResources)
            if (candidate.pending && candidate.url.View().Equals(url))
            {
                entry = &candidate;
                break;
            }
        // The document was replaced meanwhile.
        if (entry == nullptr)
            return;
        entry->pending = false;
        sourceTracker.pending = static_cast<uint8_t>(sourceTracker.pending | kSourceStyles | kSourceObjects);
        // A document not tracked yet (its start-up waits for its scripts) has no change bits: the
        // arrival makes its sheets stale for the script that asks for them.
        if (!TracksDocument())
            ++styleGeneration;
        RestyleWaitingSVGRoots(url);
        // A missing response counts as a failure even when ok is set. Status 399 still passes and
        // 400 does not.
        entry->ok = ok && response != nullptr && response->status < 400;
        if (entry->ok)
        {
            entry->finalURL = FinalSubresourceURL(*response, entry->finalURL.View());
            entry->body = static_cast<core::Array<uint8_t>&&>(response->body);
            entry->contentType = ResponseContentType(*response);
        }
        if (scriptRunner != nullptr)
        {
            // The script runner is told last, when the entry is complete, so a query made from
            // there already finds the new body.
            scriptRunner->DocumentChanged(*this);
            scriptRunner->SubresourceArrived(*this);
        }
    }

    // Marks for restyling the elements that were waiting for the external document with this URL.
    // Without a match, or without a document, nothing is marked.
    void Page::RestyleWaitingSVGRoots(core::StringView url)
    {
        core::Array<dom::Element*> waiting;
        for (PageExternalDocument& external : pictures.externalDocuments)
            if (external.needsLoad && external.url.View().Equals(url))
            {
                // The list is taken out of the record, so a second arrival for the same URL does
                // not mark the elements again.
                waiting = static_cast<core::Array<dom::Element*>&&>(external.waiting);
                external.waiting.Clear();
                break;
            }
        if (waiting.IsEmpty() || !document)
            return;
        // Elements that left the document meanwhile are not found by the walk and stay untouched.
        core::Array<dom::Element*> ordered;
        CollectInTreeOrder(document.Get(), waiting, ordered);
        for (dom::Element* element : ordered)
        {
            // The changed flag makes the next style pass run. Single marks are left out when a
            // full restyle is due, since that covers the whole tree.
            restyleTracker.changed = 1;
            if (restyleTracker.fullRestyle == 0)
                style::RestyleTracker::MarkForRestyle(element, 0x01);
        }
    }

    core::Function<void(bool, ResourceResponse*)> Page::TimedFetch(core::StringView url,
                                                                   core::StringView initiatorType,
                                                                   core::Function<void(bool, ResourceResponse*)> callback)
    {
        // The start time is read here, so the wrapper should be made right before the fetch is
        // started.
        return TimedCompletion{selfHandle, core::String(url), core::String(initiatorType),
                               static_cast<int64_t>(core::Clock::Now()),
                               static_cast<core::Function<void(bool, ResourceResponse*)>&&>(callback)};
    }

    // Passes a timing record to the script runner. An empty initiator type is how a caller keeps
    // its fetch out of the reports, and resolved addresses other than http: and https: are
    // dropped.
    void Page::ReportResourceTiming(core::StringView url, core::StringView initiatorType, int64_t startTicks, bool ok,
                                    const ResourceResponse* response)
    {
        if (scriptRunner == nullptr || initiatorType.IsEmpty())
            return;
        // Resolved before the scheme test, because a relative text such as img/a.png shows its
        // scheme only afterwards.
        const core::String resolved = ResolveURL(url);
        if (!fetchtext::StartsWithIgnoringAsciiCase(resolved.View(), "http:") &&
            !fetchtext::StartsWithIgnoringAsciiCase(resolved.View(), "https:"))
            return;
        const core::String origin = SerializedOrigin();
        const ResourceTiming timing = MakeResourceTiming(resolved.View(), initiatorType, static_cast<uint64_t>(startTicks),
                                                         ok, response, origin.View());
        scriptRunner->ResourceTimingReady(*this, timing);
    }

    // Answers data: by decoding, blob: from the loader's local files and the rest by a blocking
    // request. Each output pointer may be null. On failure the content type is empty and the body
    // untouched. The address space and the response are filled on the request path alone.
    bool Page::FetchNow(ResourceLoader* through, core::StringView address, core::StringView initiatorType,
                        core::Array<uint8_t>* body, core::String* contentType, const ResourceRequest* request,
                        bool acceptErrorStatus, core::Optional<browser::AddressSpace>* addressSpace,
                        ResourceResponse* response)
    {
        if (contentType != nullptr)
            contentType->Clear();
        if (fetchtext::StartsWithIgnoringAsciiCase(address, "data:"))
        {
            core::Array<uint8_t> decoded;
            core::String type;
            if (!ParseDataURL(address, decoded, &type))
                return false;
            if (contentType != nullptr)
                *contentType = static_cast<core::String&&>(type);
            if (body != nullptr)
                *body = static_cast<core::Array<uint8_t>&&>(decoded);
            return true;
        }
        // Tested after the data: branch, which needs no loader.
        if (through == nullptr)
            return false;
        if (StartsWithBlobScheme(address))
        {
            core::Array<uint8_t> bytes;
            core::String type;
            if (!through->LoadLocalFileTyped(address, &bytes, &type))
                return false;
            if (contentType != nullptr)
                *contentType = static_cast<core::String&&>(type);
            if (body != nullptr)
                *body = static_cast<core::Array<uint8_t>&&>(bytes);
            return true;
        }
        ResourceRequest made = request != nullptr ? *request : ResourceRequest();
        // The address argument replaces whatever URL the caller's request carried.
        made.url = core::String(address);
        ResourceResponse answer;
        const int64_t start = static_cast<int64_t>(core::Clock::Now());
        const bool fetched = through->FetchResource(made, &answer);
        // Reported before the status test, so that failed fetches are reported as well, and before
        // the body is moved out of the answer.
        ReportResourceTiming(address, initiatorType, start, fetched, &answer);
        if (!fetched || (!acceptErrorStatus && answer.status >= 400))
            return false;
        if (addressSpace != nullptr)
        {
            // Cleared first, so an answer without an address space does not leave the caller's
            // earlier value standing.
            addressSpace->Reset();
            if (answer.addressSpace)
                *addressSpace = *answer.addressSpace;
        }
        if (contentType != nullptr)
            *contentType = ResponseContentType(answer);
        if (body != nullptr)
            *body = static_cast<core::Array<uint8_t>&&>(answer.body);
        // When the caller also asked for the body, it has already been moved out and is no longer
        // in this response.
        if (response != nullptr)
            *response = static_cast<ResourceResponse&&>(answer);
        return true;
    }

    // Gives the text null for a sandboxed origin, for an address that does not parse and for a URL
    // whose origin serializes to nothing.
    core::String Page::SerializedOrigin()
    {
        Page* page = OriginPage();
        URL parsed;
        if (page->IsSandboxed(SandboxOrigin) || !URL::Parse(page->OriginAddress().View(), nullptr, &parsed))
            return core::String("null");
        core::String origin = parsed.SerializeOrigin();
        return origin.IsEmpty() ? core::String("null") : origin;
    }

    core::String Page::OriginAddress()
    {
        // An origin address set on the page takes precedence over the document's own URL.
        return originAddress.IsEmpty() ? DocumentURL() : originAddress;
    }
}
