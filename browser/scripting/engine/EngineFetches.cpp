// The engine's fetches for script: whole-body and streamed fetches through the resource loader,
// answered on the engine's thread (at once from within the start, else by urgent tasks), data:
// URLs answered from the URL, the local-file rule, cancelling, and resource-timing entries.
//
// Callbacks handed to the loader hold a counted link to the engine and the fetch id, never the
// engine itself: a reset or the engine's end cuts the link, and what arrives later does nothing.

#include "browser/Page.h"
#include "browser/cookies/CookieJar.h"
#include "browser/page/FramePolicies.h"
#include "browser/net/DataURL.h"
#include "browser/net/FetchText.h"
#include "browser/net/ResourceLoader.h"
#include "browser/net/ResourceTiming.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/scheduling/PerformanceBindings.h"
#include "core/Platform.h"
#include "core/Format.h"

namespace browser::scripting
{
    using namespace core::literals;

    struct ScriptEngine::FetchLink : core::detail::CountedRecord
    {
        ScriptEngine* engine = nullptr;
    };

    struct ScriptEngine::PendingFetch
    {
        uint64_t windowId = 0;
        core::Function<void(bool ok, ResourceResponse* response)> callback;
    };

    // A whole fetch's answer and its callback, shared by its delivery and that delivery's error
    // form (a network error, for a delivery the memory limit kept refusing).
    struct ScriptEngine::FetchDelivery : core::detail::CountedRecord
    {
        core::Function<void(bool, ResourceResponse*)> callback;
        ResourceResponse response;
        bool ok = false;
    };

    struct ScriptEngine::StreamedFetch
    {
        uint64_t windowId = 0;
        FetchStreamHandlers handlers;
        // The loader's id, for cancelling; 0 when it gave none.
        uint64_t loaderId = 0;
        uint64_t startTime = 0;
        ResourceResponse head;
        uint64_t bodyBytes = 0;
        // The body bytes handed to the handlers, which an acknowledgement counts.
        uint64_t deliveredBytes = 0;
        // Empty unless the fetch records timing.
        core::String timingURL;
        core::String initiatorType;
        // Its handlers heard the headers (a failure after that ends the body).
        bool headersDelivered = false;
    };

    namespace
    {
        struct ResponseBox : core::detail::CountedRecord
        {
            ResourceResponse response;
        };

        bool IsDataURL(core::StringView url) noexcept
        {
            return url.Length() > 4 && fetchtext::StartsWithIgnoringAsciiCase(url, "data:"_sv);
        }

        bool IsHTTPURL(core::StringView url) noexcept
        {
            return fetchtext::StartsWithIgnoringAsciiCase(url, "http:"_sv) ||
                   fetchtext::StartsWithIgnoringAsciiCase(url, "https:"_sv);
        }

        // The longest chain of workers made by workers walked to the document they act for.
        constexpr int MaxWorkerChain = 1024;

        // Raises the start depth for the scope of a loader call.
        struct StartScope
        {
            explicit StartScope(int32_t& depth) noexcept : m_depth(depth) { ++m_depth; }
            ~StartScope() { --m_depth; }
            int32_t& m_depth;
        };
    }

    ScriptEngine::FetchLink* ScriptEngine::CurrentFetchLink()
    {
        if (m_fetchLink == nullptr)
        {
            // The engine holds one reference of its own until ReleaseFetches.
            core::RCPtr<FetchLink> made(new FetchLink());
            made->engine = this;
            m_fetchLink = made.Detach();
        }
        return m_fetchLink;
    }

    ScriptEngine::Window* ScriptEngine::FindWindowById(uint64_t id) const noexcept
    {
        for (const core::Ptr<Window>& window : m_pageWindows)
            if (window->id == id)
                return window.Get();
        for (const core::Ptr<Window>& window : m_workerWindows)
            if (window->id == id)
                return window.Get();
        return nullptr;
    }

    cookies::CookieJar& ScriptEngine::ScriptCookieJar() const
    {
        return cookieJar != nullptr ? *cookieJar : cookies::DefaultCookieJar();
    }

    core::String ScriptEngine::OriginOfWindow(Window* window)
    {
        if (window == nullptr)
            return core::String("null");
        if (window->IsWorker())
            return window->workerState->origin;
        return window->page != nullptr ? OriginOfURLText(window->page->DocumentURL().View()) : core::String("null");
    }

    bool ScriptEngine::MayLoadURL(Window* window, ResourceRequest& request)
    {
        // A request goes out for a window whose document is fully active, or for a worker of one
        // (a worker of another engine has no owner here): none for a document its frame or window
        // left, whatever starts it, nor for its workers, and none without a window.
        if (window == nullptr)
            return false;
        const Window* client = window;
        for (int steps = 0; client != nullptr && client->IsWorker() && steps < MaxWorkerChain; ++steps)
            client = client->workerState->owner;
        if (client != nullptr && (client->IsWorker() || !IsLiveWindow(*client)))
            return false;
        const core::StringView url = request.url.View();
        bool allowed = true;
        if (window != nullptr && window->IsWorker())
            allowed = !fetchtext::StartsWithIgnoringAsciiCase(url, "file:"_sv) || MayReadLocalFiles(*window);
        else if (window != nullptr && window->page != nullptr)
            allowed = MayLoadURL(window->page, url);
        if (!allowed)
        {
            core::String message;
            core::Format(message, "Not allowed to load local resource: {0}", url);
            Log(ConsoleMessageKind::Error, message.View());
            return false;
        }
        // Every fetch of a document or worker comes through here, whatever started it (fetch(),
        // XMLHttpRequest, media, module graphs and import(), workers, sockets, fonts, tracks), so
        // that this is where each is held to its initiator's address space: the request takes the
        // document's or worker's network record where it carries none (a worker's is its own space
        // with its creator's secure-context bit and grants), and an address whose space the URL
        // shows is refused before it is sent. The record also goes with the request, for the loader
        // to judge the address it connects to.
        core::Optional<core::String> refusal;
        if (window != nullptr && window->IsWorker())
        {
            const WorkerState& state = *window->workerState;
            if (request.localNetworkAccess.enabled == 0)
            {
                const LocalNetworkAccessPolicy& creator = state.creatorNetworkRecord;
                const LocalNetworkAccessPolicy record = MakeRequestPolicyRecord(
                    static_cast<browser::AddressSpace>(state.addressSpace), creator.secureContext != 0,
                    creator.localNetworkGranted != 0, creator.loopbackNetworkGranted != 0);
                FillRequestPolicyFrom(request, state.origin.View(), record, url);
            }
            // A worker's requests go by its owner document's site for cookies, which the worker
            // took when it was made: a parallel worker's engine has no page to ask.
            if (!request.siteForCookies)
                request.siteForCookies = state.siteForCookies;
            refusal = LocalNetworkRefusal(request, url);
        }
        else if (window != nullptr && window->page != nullptr)
            refusal = window->page->HoldToAddressSpace(request);
        if (refusal)
        {
            Log(ConsoleMessageKind::Error, refusal->View());
            return false;
        }
        return true;
    }

    bool ScriptEngine::FetchSynchronously(Window* window, core::StringView url, core::Array<uint8_t>& bytes)
    {
        ResourceRequest request;
        request.url = core::String(url);
        if (resourceLoader == nullptr || !MayLoadURL(window, request))
            return false;
        ResourceResponse response;
        if (!resourceLoader->FetchResource(request, &response) || response.status >= 400)
            return false;
        bytes = static_cast<core::Array<uint8_t>&&>(response.body);
        return true;
    }

    void ScriptEngine::StartFetch(Window* window, const ResourceRequest& request,
                                  core::Function<void(bool ok, ResourceResponse* response)> callback,
                                  core::StringView initiatorType)
    {
        const uint64_t windowId = window != nullptr ? window->id : 0;
        if (IsDataURL(request.url.View()))
        {
            core::RCPtr<FetchDelivery> delivery(new FetchDelivery());
            delivery->ok = MakeDataURLResponse(request.url.View(), delivery->response);
            delivery->callback = static_cast<core::Function<void(bool, ResourceResponse*)>&&>(callback);
            QueueDelivery(window, delivery);
            return;
        }
        if (fetchtext::StartsWithIgnoringAsciiCase(request.url.View(), "blob:"_sv))
        {
            // Answered from the engine's own store of blobs, as a data: URL is from its text.
            core::RCPtr<FetchDelivery> delivery(new FetchDelivery());
            delivery->ok = ReadBlobResponse(window, request.url.View(), delivery->response);
            delivery->callback = static_cast<core::Function<void(bool, ResourceResponse*)>&&>(callback);
            QueueDelivery(window, delivery);
            return;
        }
        ResourceRequest copy = request;
        if (!MayLoadURL(window, copy) || resourceLoader == nullptr)
        {
            core::RCPtr<FetchDelivery> delivery(new FetchDelivery());
            delivery->callback = static_cast<core::Function<void(bool, ResourceResponse*)>&&>(callback);
            QueueDelivery(window, delivery);
            return;
        }
        if (window != nullptr && window->page != nullptr)
            copy.url = window->page->ResolveURL(request.url.View());
        if (!initiatorType.IsEmpty() && IsHTTPURL(copy.url.View()))
        {
            // The entry goes in before the fetch's own callback runs.
            const core::String url = copy.url;
            const core::String type(initiatorType);
            const uint64_t start = core::Clock::Now();
            core::Function<void(bool, ResourceResponse*)> inner = static_cast<core::Function<void(bool, ResourceResponse*)>&&>(callback);
            callback = [this, windowId, url, type, start, inner = static_cast<core::Function<void(bool, ResourceResponse*)>&&>(inner)](
                           bool ok, ResourceResponse* response) mutable {
                AddResourceTiming(FindWindowById(windowId), url.View(), type.View(), start, ok, response);
                inner(ok, response);
            };
        }
        const uint64_t id = m_nextFetchId++;
        core::Ptr<PendingFetch> pending = core::MakePtr<PendingFetch>();
        pending->windowId = windowId;
        pending->callback = static_cast<core::Function<void(bool, ResourceResponse*)>&&>(callback);
        // The table owns the record once the insertion (which may raise) has succeeded.
        m_pendingFetches.Insert(id, pending.Get());
        static_cast<void>(pending.Detach());
        core::RCPtr<FetchLink> link(CurrentFetchLink());
        StartScope scope(m_fetchStartDepth);
        resourceLoader->StartFetch(copy, [link, id](bool ok, ResourceResponse* response) {
            if (link->engine != nullptr)
                link->engine->FinishBackgroundFetch(id, ok, response);
        });
    }

    void ScriptEngine::FinishBackgroundFetch(uint64_t id, bool ok, ResourceResponse* response)
    {
        PendingFetch** found = m_pendingFetches.Find(id);
        if (found == nullptr)
            return;
        core::Ptr<PendingFetch> pending(*found);
        m_pendingFetches.Remove(id);
        if (m_fetchStartDepth != 0)
        {
            pending->callback(ok, response);
            return;
        }
        core::RCPtr<FetchDelivery> delivery(new FetchDelivery());
        if (response != nullptr)
            delivery->response = static_cast<ResourceResponse&&>(*response);
        delivery->ok = ok;
        delivery->callback = static_cast<core::Function<void(bool, ResourceResponse*)>&&>(pending->callback);
        QueueDelivery(FindWindowById(pending->windowId), delivery);
    }

    void ScriptEngine::QueueDelivery(Window* window, const core::RCPtr<FetchDelivery>& delivery)
    {
        // The error form answers as a fetch that failed: its callback's network error.
        struct Deliver
        {
            core::RCPtr<FetchDelivery> delivery;
            bool failed;
            void operator()()
            {
                ResourceResponse empty;
                if (failed)
                    delivery->callback(false, &empty);
                else
                    delivery->callback(delivery->ok, &delivery->response);
            }
        };
        QueueUrgentTask(window, Deliver{delivery, false}, Deliver{delivery, true});
    }

    uint64_t ScriptEngine::StartStreamedFetch(Window* window, const ResourceRequest& request,
                                              FetchStreamHandlers handlers, core::StringView initiatorType)
    {
        const uint64_t id = m_nextFetchId++;
        core::Ptr<StreamedFetch> record = core::MakePtr<StreamedFetch>();
        record->windowId = window != nullptr ? window->id : 0;
        const bool acknowledged = handlers.acknowledged;
        record->handlers = static_cast<FetchStreamHandlers&&>(handlers);
        record->startTime = core::Clock::Now();
        ResourceRequest copy = request;
        if (window != nullptr && window->page != nullptr)
            copy.url = window->page->ResolveURL(request.url.View());
        if (!initiatorType.IsEmpty() && IsHTTPURL(copy.url.View()))
        {
            record->timingURL = copy.url;
            record->initiatorType = core::String(initiatorType);
        }
        m_streamedFetches.Insert(id, record.Get());
        static_cast<void>(record.Detach());

        if (resourceLoader != nullptr && MayLoadURL(window, copy))
        {
            core::RCPtr<FetchLink> link(CurrentFetchLink());
            FetchStreamHandlers relay;
            relay.acknowledged = acknowledged;
            relay.headers = [link, id](bool ok, ResourceResponse* head) {
                if (link->engine != nullptr)
                    link->engine->StreamedFetchHeaders(id, ok, head);
            };
            relay.body = [link, id](core::Array<uint8_t> bytes) {
                if (link->engine != nullptr)
                    link->engine->StreamedFetchBody(id, bytes);
            };
            relay.end = [link, id](bool ok) {
                if (link->engine != nullptr)
                    link->engine->StreamedFetchEnd(id, ok);
            };
            uint64_t loaderId = 0;
            {
                StartScope scope(m_fetchStartDepth);
                loaderId = resourceLoader->StartStreamedFetch(copy, static_cast<FetchStreamHandlers&&>(relay));
            }
            if (StreamedFetch** found = m_streamedFetches.Find(id))
                (*found)->loaderId = loaderId;
        }
        else
            StreamedFetchHeaders(id, false, nullptr);
        return id;
    }

    void ScriptEngine::DeliverStreamed(uint64_t id, core::Function<void()> delivery)
    {
        if (m_fetchStartDepth != 0)
        {
            delivery();
            return;
        }
        StreamedFetch** found = m_streamedFetches.Find(id);
        // A piece the memory limit kept refusing ends the fetch as a network error: its handlers
        // hear that it failed (its body is no longer whole), and what the loader still sends is
        // dropped.
        QueueUrgentTask(found != nullptr ? FindWindowById((*found)->windowId) : nullptr,
                        static_cast<core::Function<void()>&&>(delivery), [this, id]() { FailStreamedFetch(id); });
    }

    void ScriptEngine::FailStreamedFetch(uint64_t id)
    {
        core::Ptr<StreamedFetch> failed = TakeStreamedFetch(id);
        if (!failed)
            return;
        if (!failed->timingURL.IsEmpty())
            AddResourceTiming(FindWindowById(failed->windowId), failed->timingURL.View(), failed->initiatorType.View(),
                              failed->startTime, false, nullptr);
        if (!failed->headersDelivered)
        {
            if (failed->handlers.headers)
            {
                ResourceResponse empty;
                failed->handlers.headers(false, &empty);
            }
            return;
        }
        if (failed->handlers.end)
            failed->handlers.end(false);
    }

    void ScriptEngine::StreamedFetchHeaders(uint64_t id, bool ok, ResourceResponse* response)
    {
        StreamedFetch** found = m_streamedFetches.Find(id);
        if (found == nullptr)
            return;
        core::RCPtr<ResponseBox> box(new ResponseBox());
        if (response != nullptr)
        {
            box->response = *response;
            if (ok)
            {
                (*found)->head.url = response->url;
                (*found)->head.status = response->status;
                (*found)->head.statusText = response->statusText;
                (*found)->head.headers = response->headers;
            }
        }
        DeliverStreamed(id, [this, id, ok, box]() mutable {
            StreamedFetch** record = m_streamedFetches.Find(id);
            if (record == nullptr)
                return;
            core::Function<void(bool, ResourceResponse*)> headers = (*record)->handlers.headers;
            if (!ok)
            {
                // The fetch is over.
                core::Ptr<StreamedFetch> ended(*record);
                m_streamedFetches.Remove(id);
                if (!ended->timingURL.IsEmpty())
                    AddResourceTiming(FindWindowById(ended->windowId), ended->timingURL.View(),
                                      ended->initiatorType.View(), ended->startTime, false, nullptr);
            }
            if (headers)
                headers(ok, &box->response);
            if (StreamedFetch** delivered = m_streamedFetches.Find(id))
                (*delivered)->headersDelivered = true;
        });
    }

    void ScriptEngine::StreamedFetchBody(uint64_t id, core::Array<uint8_t>& bytes)
    {
        StreamedFetch** found = m_streamedFetches.Find(id);
        if (found == nullptr || bytes.IsEmpty())
            return;
        (*found)->bodyBytes += bytes.Count();
        core::RCPtr<ResponseBox> box(new ResponseBox());
        box->response.body = static_cast<core::Array<uint8_t>&&>(bytes);
        DeliverStreamed(id, [this, id, box]() mutable {
            StreamedFetch** record = m_streamedFetches.Find(id);
            if (record == nullptr)
                return;
            core::Function<void(core::Array<uint8_t>)> body = (*record)->handlers.body;
            (*record)->deliveredBytes += box->response.body.Count();
            if (body)
                body(static_cast<core::Array<uint8_t>&&>(box->response.body));
        });
    }

    void ScriptEngine::StreamedFetchEnd(uint64_t id, bool ok)
    {
        if (m_streamedFetches.Find(id) == nullptr)
            return;
        DeliverStreamed(id, [this, id, ok]() {
            StreamedFetch** record = m_streamedFetches.Find(id);
            if (record == nullptr)
                return;
            core::Ptr<StreamedFetch> ended(*record);
            m_streamedFetches.Remove(id);
            if (!ended->timingURL.IsEmpty())
            {
                const uint64_t bytes = ended->bodyBytes;
                AddResourceTiming(FindWindowById(ended->windowId), ended->timingURL.View(), ended->initiatorType.View(),
                                  ended->startTime, ok, &ended->head, &bytes);
            }
            if (ended->handlers.end)
                ended->handlers.end(ok);
        });
    }

    void ScriptEngine::CancelStreamedFetches(const Window* window)
    {
        core::Array<uint64_t> ids;
        for (auto& entry : m_streamedFetches)
            if (window == nullptr || entry.value->windowId == window->id)
                ids.PushBack(entry.key);
        for (uint64_t id : ids)
            TakeStreamedFetch(id);
    }

    core::Ptr<ScriptEngine::StreamedFetch> ScriptEngine::TakeStreamedFetch(uint64_t id)
    {
        StreamedFetch** found = m_streamedFetches.Find(id);
        if (found == nullptr)
            return core::Ptr<StreamedFetch>();
        core::Ptr<StreamedFetch> taken(*found);
        m_streamedFetches.Remove(id);
        if (resourceLoader != nullptr && taken->loaderId != 0)
            resourceLoader->CancelFetch(taken->loaderId);
        return taken;
    }

    void ScriptEngine::CancelStreamedFetch(uint64_t id)
    {
        TakeStreamedFetch(id);
    }

    void ScriptEngine::PauseStreamedFetch(uint64_t id, bool pause)
    {
        StreamedFetch** found = m_streamedFetches.Find(id);
        if (found == nullptr || resourceLoader == nullptr || (*found)->loaderId == 0)
            return;
        if (pause)
            resourceLoader->PauseFetch((*found)->loaderId);
        else
            resourceLoader->ResumeFetch((*found)->loaderId);
    }

    void ScriptEngine::AcknowledgeStreamedFetch(uint64_t id)
    {
        StreamedFetch** found = m_streamedFetches.Find(id);
        if (found == nullptr || resourceLoader == nullptr || (*found)->loaderId == 0)
            return;
        resourceLoader->AcknowledgeFetch((*found)->loaderId, (*found)->deliveredBytes);
    }

    void ScriptEngine::AddResourceTiming(Window* window, core::StringView url, core::StringView initiatorType,
                                         uint64_t startTime, bool ok, const ResourceResponse* response,
                                         const uint64_t* bodyBytes)
    {
        if (window == nullptr)
            return;
        const core::String resolved = window->page != nullptr ? window->page->ResolveURL(url) : core::String(url);
        if (!IsHTTPURL(resolved.View()))
            return;
        ResourceTiming timing =
            MakeResourceTiming(resolved.View(), initiatorType, startTime, ok, response, OriginOfWindow(window).View());
        if (bodyBytes != nullptr && timing.timingAllowed)
            timing.encodedBodySize = *bodyBytes;
        ReportResourceTiming(*this, *window, timing);
    }

    void ScriptEngine::ResourceTimingReady(Page& frame, const ResourceTiming& timing)
    {
        // The page's loader tells it from its own pump, outside every task, before it hands over
        // the load's answer. While the budget has no room, the entry waits as a settling task, in
        // order with the completions that follow it (the load's event, its promise); with room it
        // is made now, with a settling task's room past the limit.
        RunWithinMemory([&] {
            Window* window = FindWindowOfPage(&frame);
            if (window == nullptr)
                return;
            if (m_runtime && (m_runtime->Memory().IsOver() || m_settlingRetryAt != 0))
            {
                const uint64_t windowId = window->id;
                QueueSettlingTask(window, [this, windowId, timing]() {
                    if (Window* now = FindWindowById(windowId))
                        ReportResourceTiming(*this, *now, timing);
                });
                return;
            }
            const core::MemoryAccount::Grace room(m_runtime ? &m_runtime->Memory() : nullptr, SettlingAllowance());
            ReportResourceTiming(*this, *window, timing);
        });
    }

    void ScriptEngine::DropWindowFetches(uint64_t windowId)
    {
        core::Array<uint64_t> ids;
        for (auto& entry : m_pendingFetches)
            if (entry.value->windowId == windowId)
                ids.PushBack(entry.key);
        for (uint64_t id : ids)
        {
            PendingFetch** found = m_pendingFetches.Find(id);
            core::Ptr<PendingFetch> dropped(*found);
            m_pendingFetches.Remove(id);
        }
        if (Window* window = FindWindowById(windowId))
            CancelStreamedFetches(window);
    }

    void ScriptEngine::ReleaseFetches() noexcept
    {
        if (m_fetchLink != nullptr)
        {
            // The engine's own reference goes; callbacks still held by the loader keep the link.
            m_fetchLink->engine = nullptr;
            core::RCPtr<FetchLink> own = core::RCPtr<FetchLink>::Adopt(m_fetchLink);
            m_fetchLink = nullptr;
        }
        for (auto& entry : m_pendingFetches)
            delete entry.value;
        m_pendingFetches.Clear();
        for (auto& entry : m_streamedFetches)
        {
            if (resourceLoader != nullptr && entry.value->loaderId != 0)
                resourceLoader->CancelFetch(entry.value->loaderId);
            delete entry.value;
        }
        m_streamedFetches.Clear();
    }
}
