/*
 * Runs a worker on a scheduler agent of its own and carries everything that passes between it and
 * the engine that made it. The owner's thread fills a WorkerLink, starts the agent and keeps an
 * entry for the worker; the agent's thread builds a second engine from that link and turns its
 * task loop until the worker closes or is stopped. The worker's engine has no page, so its loads
 * and sockets are posted to the owner's loader, and the answers come back as tasks that find their
 * callback by id. Late tasks on either side look up the link, the loader or the entry again and do
 * nothing when it is gone.
 */
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/workers/Workers.h"

#include "browser/Page.h"
#include "browser/net/DataURL.h"
#include "browser/net/FetchText.h"
#include "browser/layout/TextMeasurer.h"
#include "browser/net/PublicSuffix.h" // ---- IndexedDB
#include "browser/scripting/events/EventObject.h"
#include "browser/scripting/engine/WindowAgent.h"
#include "browser/scripting/window/WindowGlobal.h"
#include "core/Platform.h"
#include "javascript/runtime/Agent.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace
    {
        // The loader an owner engine fetches with for its parallel workers.
        ResourceLoader* OwnerLoaderOf(ScriptEngine* owner) noexcept
        {
            // The callers pass on what the link's Engine() gives them without a check, so an owner
            // engine that is gone ends here as "no loader".
            if (owner == nullptr)
                return nullptr;
            // An engine's own loader comes before its page's. For an owner that is itself a
            // parallel worker this is its WorkerLoader, so a nested worker's request climbs one
            // owner at a time until it reaches an engine that has a page.
            if (owner->resourceLoader != nullptr)
                return owner->resourceLoader;
            return owner->mainPage != nullptr ? owner->mainPage->loader : nullptr;
        }

        // One blocking fetch of a worker, shared with the owner's thread that does it.
        struct WorkerFetchWait final : core::detail::AtomicRefCountBase<WorkerFetchWait>
        {
            // Guards the fields below: the owner's thread writes them and the worker's thread
            // reads them.
            core::SpinLock lock;
            // Tells "not answered yet" from "answered and failed", which ok alone cannot, as it is
            // false in both cases.
            bool done = false;
            bool ok = false;
            // False when the answer came without a response; the caller's response is then left as
            // it was.
            bool hasResponse = false;
            ResourceResponse response;
        };
    }

    // ---- ParallelAgentList

    void ParallelAgentList::Add(javascript::ScheduledAgent* agent)
    {
        // Each Add sweeps out the agents that have finished, so the list does not keep growing
        // with every worker ever started. The array stands outside the inner block so that it
        // outlives the guard.
        core::Array<core::RCPtr<javascript::ScheduledAgent>> finished;
        {
            core::SpinLockGuard guard(m_lock);
            // Goes from the end, so that a removal shifts down just the entries already looked at.
            // With agents 1 and 2 of three finished, i takes 2, 1 and 0, and none is skipped.
            for (uint64_t i = m_agents.Count(); i-- > 0;)
                if (m_agents[i]->IsFinished())
                {
                    finished.PushBack(static_cast<core::RCPtr<javascript::ScheduledAgent>&&>(m_agents[i]));
                    m_agents.RemoveAt(i);
                }
            m_agents.PushBack(core::RCPtr<javascript::ScheduledAgent>(agent));
        }
        // Released outside the lock.
    }

    // Takes one agent at a time and starts over until the list is empty, so an agent added during
    // a wait is waited for too. An agent being waited for has left the list: Count and AllFinished
    // no longer see it.
    void ParallelAgentList::WaitAll() noexcept
    {
        for (;;)
        {
            core::RCPtr<javascript::ScheduledAgent> agent;
            {
                core::SpinLockGuard guard(m_lock);
                if (m_agents.IsEmpty())
                    return;
                // Moved into a local reference, which keeps the agent alive for the wait below.
                // That wait runs without the lock: a worker still running shares this list and may
                // need to add a nested worker before it can end.
                agent = static_cast<core::RCPtr<javascript::ScheduledAgent>&&>(m_agents[m_agents.Count() - 1]);
                m_agents.RemoveAt(m_agents.Count() - 1);
            }
            agent->WaitFinished();
        }
    }

    // Counts finished agents too, as long as no later Add has swept them out.
    uint64_t ParallelAgentList::Count() noexcept
    {
        core::SpinLockGuard guard(m_lock);
        return m_agents.Count();
    }

    // True for an empty list as well.
    bool ParallelAgentList::AllFinished() noexcept
    {
        core::SpinLockGuard guard(m_lock);
        for (const core::RCPtr<javascript::ScheduledAgent>& agent : m_agents)
            if (!agent->IsFinished())
                return false;
        return true;
    }

    WorkerLink::WorkerLink() noexcept = default;
    WorkerLink::~WorkerLink() = default;

    // ---- WorkerLoader

    WorkerLoader::~WorkerLoader()
    {
        // Callbacks still waiting for a fetch are dropped without being called.
        m_pending.Clear();
        // The owner stops the streams still running; their pieces find no loader.
        core::Array<uint64_t> ids;
        // The ids are gathered first because CancelFetch removes entries from the very table this
        // loop walks; the sockets below are handled the same way.
        for (auto& entry : m_streams)
            ids.PushBack(entry.key);
        for (uint64_t id : ids)
            CancelFetch(id);
        // And closes the sockets still open.
        ids.Clear();
        for (auto& entry : m_sockets)
            ids.PushBack(entry.key);
        for (uint64_t id : ids)
            SocketClose(id);
    }

    bool WorkerLoader::LoadLocalFile(core::StringView url, core::Array<uint8_t>* bytes)
    {
        core::String type;
        return LoadLocalFileTyped(url, bytes, &type);
    }

    // Goes through FetchResource and so holds up the worker's script until the owner has answered.
    // Both outputs are written on success and left alone on failure.
    bool WorkerLoader::LoadLocalFileTyped(core::StringView url, core::Array<uint8_t>* bytes, core::String* type)
    {
        ResourceRequest request;
        request.url = core::String(url);
        ResourceResponse response;
        // A response counts with a status from 200 to 299: 204 passes, while 304 and 404 fail even
        // though the fetch itself went well.
        if (!FetchResource(request, &response) || response.status < 200 || response.status > 299)
            return false;
        *bytes = static_cast<core::Array<uint8_t>&&>(response.body);
        *type = core::String();
        // The length test turns the prefix match into a match of the whole name: "content-type"
        // has 12 characters, so a longer name that begins the same way is passed over. With no
        // break, the last such header wins; with none, the type stays empty.
        for (const core::StringPair& header : response.headers)
            if (header.first.Length() == 12 && fetchtext::StartsWithIgnoringAsciiCase(header.first.View(), "content-type"))
                *type = header.second;
        return true;
    }

    // Makes the owner's asynchronous fetch look synchronous: it posts the request to the owner's
    // thread, then blocks this agent until the shared wait is marked done, the deadline passes or
    // the worker is terminated.
    bool WorkerLoader::FetchResource(const ResourceRequest& request, ResourceResponse* response)
    {
        // Counted, not on the stack, because this call can return at its deadline while the
        // owner's callback still holds the wait and writes to it later.
        const core::RCPtr<WorkerFetchWait> wait(new WorkerFetchWait());
        const core::RCPtr<WorkerLink> link(m_link);
        const core::RCPtr<javascript::ScheduledAgent> agent(m_agent);
        // The request is captured by value for the same reason: the task may run after this call
        // has returned and the caller's request is gone.
        const bool posted = link->ownerLink->Post([link, agent, wait, request]() {
            auto finish = [agent, wait](bool ok, ResourceResponse* given) {
                {
                    core::SpinLockGuard guard(wait->lock);
                    wait->ok = ok;
                    if (given != nullptr)
                    {
                        // Copied, so that the wait has a response of its own once the loader's
                        // callback is over.
                        wait->response = *given;
                        wait->hasResponse = true;
                    }
                    wait->done = true;
                }
                // Wakes after done is set and the lock is let go, so the woken thread finds the
                // answer and does not spin on the lock.
                agent->Wake();
            };
            ResourceLoader* loader = OwnerLoaderOf(link->ownerLink->Engine());
            if (loader == nullptr)
            {
                finish(false, nullptr);
                return;
            }
            loader->StartFetch(request, finish);
        });
        // A task that was not taken will wake nobody, so the call fails here instead of blocking.
        if (!posted)
            return false;
        // A wake is no proof of an answer, since other posts and a stop wake the agent too; done
        // is therefore read again on each turn. It is read before the deadline, so an answer
        // already in place wins even when the deadline has just passed.
        for (;;)
        {
            {
                core::SpinLockGuard guard(wait->lock);
                if (wait->done)
                {
                    if (wait->hasResponse)
                        *response = static_cast<ResourceResponse&&>(wait->response);
                    return wait->ok;
                }
            }
            // The answer that comes after the request's deadline is dropped with the shared wait.
            if (request.deadline != 0 && core::Clock::Now() >= request.deadline)
                return false;
            // The thread serves other agents meanwhile; a stopped worker leaves by the termination.
            m_agent->Block(request.deadline != 0 ? javascript::AgentDeadline(request.deadline) : javascript::AgentDeadline());
        }
    }

    // The callback stays in m_pending on the worker's thread and its id makes the trip instead.
    // The owner's answer comes back as a task of the agent, and CompleteFetch calls the callback
    // there.
    void WorkerLoader::StartFetch(const ResourceRequest& request, core::Function<void(bool ok, ResourceResponse* response)> done)
    {
        // One counter numbers fetches, streams and sockets alike, so an id used for one kind is
        // not found in another kind's table.
        const uint64_t id = m_nextId++;
        m_pending.Insert(id, static_cast<core::Function<void(bool, ResourceResponse*)>&&>(done));
        const core::RCPtr<WorkerLink> link(m_link);
        const core::RCPtr<javascript::ScheduledAgent> agent(m_agent);
        const bool posted = link->ownerLink->Post([link, agent, id, request]() {
            // Runs on the owner's thread. The response is copied because the worker's task reads
            // it later, when the loader's callback has returned.
            auto deliver = [link, agent, id](bool ok, ResourceResponse* given) {
                ResourceResponse copy;
                const bool hasResponse = given != nullptr;
                if (hasResponse)
                    copy = *given;
                agent->Post(
                    [link, id, ok, hasResponse, copy]() mutable {
                        // The link stops naming the loader when the worker's hosting ends, so an
                        // answer that comes later has no effect.
                        if (WorkerLoader* loader = link->workerLoader)
                            loader->CompleteFetch(id, ok, hasResponse ? &copy : nullptr);
                    },
                    0);
            };
            ResourceLoader* loader = OwnerLoaderOf(link->ownerLink->Engine());
            if (loader == nullptr)
            {
                deliver(false, nullptr);
                return;
            }
            loader->StartFetch(request, deliver);
        });
        // A refused post is reported through a task as well, so the callback does not run while
        // the caller is still inside StartFetch.
        if (!posted)
            m_agent->Post(
                [link, id]() {
                    if (WorkerLoader* loader = link->workerLoader)
                        loader->CompleteFetch(id, false, nullptr);
                },
                0);
    }

    namespace
    {
        // A piece of a worker's streamed fetch on its way to the worker's thread.
        struct WorkerStreamPiece final : core::detail::AtomicRefCountBase<WorkerStreamPiece>
        {
            bool hasResponse = false;
            ResourceResponse response;
            // Held by a counted piece so that a task, whose captures are const, can still move the
            // bytes out rather than copy them.
            core::Array<uint8_t> bytes;
        };
    }

    // Splits the stream in two: the handlers stay in m_streams for the worker's thread, while the
    // OwnerStream is shared with the owner. Its ownerId and cancelled flag are touched in tasks
    // posted to the owner, which is why they carry no lock. The same split serves the sockets.
    uint64_t WorkerLoader::StartStreamedFetch(const ResourceRequest& request, FetchStreamHandlers handlers)
    {
        const uint64_t id = m_nextId++;
        const core::RCPtr<OwnerStream> owner(new OwnerStream());
        // Read before the handlers are moved into the table on the next line.
        const bool acknowledged = handlers.acknowledged;
        m_streams.Insert(id, WorkerStream{static_cast<FetchStreamHandlers&&>(handlers), owner});
        const core::RCPtr<WorkerLink> link(m_link);
        const core::RCPtr<javascript::ScheduledAgent> agent(m_agent);
        const bool posted = link->ownerLink->Post([link, agent, id, owner, request, acknowledged]() {
            // A stream whose cancellation has already run at the owner is not started at all.
            if (owner->cancelled)
                return;
            // The relay stands in for the worker's handlers at the owner's loader. Each of its
            // functions posts a task to the agent with the stream's id, and the worker's own
            // handler is looked up when that task runs.
            FetchStreamHandlers relay;
            relay.acknowledged = acknowledged;
            relay.headers = [link, agent, id](bool ok, ResourceResponse* given) {
                const core::RCPtr<WorkerStreamPiece> piece(new WorkerStreamPiece());
                if (given != nullptr)
                {
                    piece->response = *given;
                    piece->hasResponse = true;
                }
                agent->Post(
                    [link, id, ok, piece]() {
                        if (WorkerLoader* loader = link->workerLoader)
                            loader->StreamHeaders(id, ok, piece->hasResponse ? &piece->response : nullptr);
                    },
                    0);
            };
            relay.body = [link, agent, id](core::Array<uint8_t> bytes) {
                const core::RCPtr<WorkerStreamPiece> piece(new WorkerStreamPiece());
                piece->bytes = static_cast<core::Array<uint8_t>&&>(bytes);
                agent->Post(
                    [link, id, piece]() {
                        if (WorkerLoader* loader = link->workerLoader)
                            loader->StreamBody(id, static_cast<core::Array<uint8_t>&&>(piece->bytes));
                    },
                    0);
            };
            relay.end = [link, agent, id](bool ok) {
                agent->Post(
                    [link, id, ok]() {
                        if (WorkerLoader* loader = link->workerLoader)
                            loader->StreamEnd(id, ok);
                    },
                    0);
            };
            ResourceLoader* loader = OwnerLoaderOf(link->ownerLink->Engine());
            if (loader == nullptr)
            {
                // Failed headers are the whole report: StreamHeaders drops the stream on them, and
                // no end follows.
                relay.headers(false, nullptr);
                return;
            }
            // Until this is set ownerId is 0, which the other owner tasks take to mean that there
            // is nothing at the owner to steer.
            owner->ownerId = loader->StartStreamedFetch(request, static_cast<FetchStreamHandlers&&>(relay));
        });
        // Failing in a task lets the caller receive the id before its headers handler hears of the
        // failure.
        if (!posted)
            m_agent->Post(
                [link, id]() {
                    if (WorkerLoader* loader = link->workerLoader)
                        loader->StreamHeaders(id, false, nullptr);
                },
                0);
        return id;
    }

    // Shared path of pause, resume and acknowledge. The action runs on the owner's thread, with
    // the owner's id in place of the worker's, and is skipped when the stream is unknown here, was
    // never opened there or has been cancelled.
    void WorkerLoader::PostToOwnerStream(uint64_t id,
                                         core::Function<void(ResourceLoader* loader, uint64_t ownerId)> action)
    {
        WorkerStream* found = m_streams.Find(id);
        if (found == nullptr)
            return;
        // The task holds the link and the stream; each is counted once, into the task itself.
        m_link->ownerLink->Post([link = core::RCPtr<WorkerLink>(m_link), owner = found->owner,
                                 action = static_cast<decltype(action)&&>(action)]() {
            ResourceLoader* loader = OwnerLoaderOf(link->ownerLink->Engine());
            if (loader != nullptr && owner->ownerId != 0 && !owner->cancelled)
                action(loader, owner->ownerId);
        });
    }

    // Forgets the stream on this side at once, so pieces already on their way find no entry and
    // the handlers are not called again. The owner's fetch is stopped by a later task.
    void WorkerLoader::CancelFetch(uint64_t id)
    {
        WorkerStream* found = m_streams.Find(id);
        if (found == nullptr)
            return;
        // Taken out first, because the removal destroys the entry that found points to.
        const core::RCPtr<OwnerStream> owner = found->owner;
        m_streams.Remove(id);
        const core::RCPtr<WorkerLink> link(m_link);
        link->ownerLink->Post([link, owner]() {
            ResourceLoader* loader = OwnerLoaderOf(link->ownerLink->Engine());
            if (loader != nullptr && owner->ownerId != 0 && !owner->cancelled)
                loader->CancelFetch(owner->ownerId);
            // Set even when there was no loader to ask, so that later tasks for this stream leave
            // it alone.
            owner->cancelled = true;
        });
    }

    void WorkerLoader::PauseFetch(uint64_t id)
    {
        PostToOwnerStream(id, [](ResourceLoader* loader, uint64_t ownerId) { loader->PauseFetch(ownerId); });
    }

    void WorkerLoader::ResumeFetch(uint64_t id)
    {
        PostToOwnerStream(id, [](ResourceLoader* loader, uint64_t ownerId) { loader->ResumeFetch(ownerId); });
    }

    void WorkerLoader::AcknowledgeFetch(uint64_t id, uint64_t total)
    {
        PostToOwnerStream(id, [total](ResourceLoader* loader, uint64_t ownerId) { loader->AcknowledgeFetch(ownerId, total); });
    }

    void WorkerLoader::StreamHeaders(uint64_t id, bool ok, ResourceResponse* response)
    {
        WorkerStream* found = m_streams.Find(id);
        if (found == nullptr)
            return;
        // Called through a copy: the handler may cancel the stream.
        const core::Function<void(bool, ResourceResponse*)> headers = found->handlers.headers;
        // Failure is the stream's last call, so the entry goes before the handler runs. On success
        // it stays for the body and the end.
        if (!ok)
            m_streams.Remove(id);
        ResourceResponse empty;
        // The handler gets a response object in every case; an empty one stands in when none came,
        // and it lives just for this call.
        headers(ok, response != nullptr ? response : &empty);
    }

    void WorkerLoader::StreamBody(uint64_t id, core::Array<uint8_t> bytes)
    {
        WorkerStream* found = m_streams.Find(id);
        if (found == nullptr)
            return;
        // A copy again, since a handler that cancels its stream would otherwise destroy the
        // function it is running in. The entry stays, as more pieces may follow.
        const core::Function<void(core::Array<uint8_t>)> body = found->handlers.body;
        body(static_cast<core::Array<uint8_t>&&>(bytes));
    }

    void WorkerLoader::StreamEnd(uint64_t id, bool ok)
    {
        WorkerStream* found = m_streams.Find(id);
        if (found == nullptr)
            return;
        const core::Function<void(bool)> end = found->handlers.end;
        // Removed before the call, so a handler that cancels this id finds nothing, and a second
        // end would be ignored.
        m_streams.Remove(id);
        end(ok);
    }

    // Works like StartStreamedFetch, with the socket's handlers in m_sockets. The id is returned
    // at once; whether the socket opened is told later through the opened handler.
    uint64_t WorkerLoader::OpenSocket(core::StringView host, uint16_t port, bool tls,
                                      const LocalNetworkAccessPolicy& localNetworkAccess, SocketHandlers handlers)
    {
        const uint64_t id = m_nextId++;
        const core::RCPtr<OwnerStream> owner(new OwnerStream());
        m_sockets.Insert(id, WorkerSocket{static_cast<SocketHandlers&&>(handlers), owner});
        const core::RCPtr<WorkerLink> link(m_link);
        const core::RCPtr<javascript::ScheduledAgent> agent(m_agent);
        // Reports a failed opening by a task of the agent. It is used from both threads: here when
        // the post is refused, and at the owner when no socket could be made.
        const auto failOpening = [link, agent, id]() {
            agent->Post(
                [link, id]() {
                    if (WorkerLoader* loader = link->workerLoader)
                        loader->SocketOpened(id, false);
                },
                0);
        };
        // The host is copied into a string, as the view need not outlive this call while the task
        // runs later.
        const bool posted = link->ownerLink->Post([link, agent, id, owner, failOpening, hostName = core::String(host),
                                                   port, tls, localNetworkAccess]() {
            if (owner->cancelled)
                return;
            SocketHandlers relay;
            relay.opened = [link, agent, id](bool ok) {
                agent->Post(
                    [link, id, ok]() {
                        if (WorkerLoader* loader = link->workerLoader)
                            loader->SocketOpened(id, ok);
                    },
                    0);
            };
            relay.received = [link, agent, id](core::Array<uint8_t> bytes) {
                const core::RCPtr<WorkerStreamPiece> piece(new WorkerStreamPiece());
                piece->bytes = static_cast<core::Array<uint8_t>&&>(bytes);
                agent->Post(
                    [link, id, piece]() {
                        if (WorkerLoader* loader = link->workerLoader)
                            loader->SocketReceived(id, static_cast<core::Array<uint8_t>&&>(piece->bytes));
                    },
                    0);
            };
            relay.sent = [link, agent, id](uint64_t bytes) {
                agent->Post(
                    [link, id, bytes]() {
                        if (WorkerLoader* loader = link->workerLoader)
                            loader->SocketSent(id, bytes);
                    },
                    0);
            };
            relay.closed = [link, agent, id]() {
                agent->Post(
                    [link, id]() {
                        if (WorkerLoader* loader = link->workerLoader)
                            loader->SocketEnded(id);
                    },
                    0);
            };
            ResourceLoader* loader = OwnerLoaderOf(link->ownerLink->Engine());
            // A missing loader gives the same 0 as a loader that made no socket, so one test below
            // covers both.
            owner->ownerId = loader != nullptr ? loader->OpenSocket(hostName.View(), port, tls, localNetworkAccess,
                                                                    static_cast<SocketHandlers&&>(relay))
                                               : 0;
            // No socket: none of its handlers will be called, so the worker hears of it here.
            if (owner->ownerId == 0)
                failOpening();
        });
        if (!posted)
            failOpening();
        return id;
    }

    // Looks in m_sockets and so cannot use PostToOwnerStream, but keeps its rules: the bytes are
    // dropped without a report when the socket is unknown, has no owner id or is already closed.
    void WorkerLoader::SocketSend(uint64_t id, core::Array<uint8_t> bytes)
    {
        WorkerSocket* found = m_sockets.Find(id);
        if (found == nullptr)
            return;
        const core::RCPtr<WorkerStreamPiece> piece(new WorkerStreamPiece());
        piece->bytes = static_cast<core::Array<uint8_t>&&>(bytes);
        m_link->ownerLink->Post([link = core::RCPtr<WorkerLink>(m_link), owner = found->owner, piece]() {
            ResourceLoader* loader = OwnerLoaderOf(link->ownerLink->Engine());
            if (loader != nullptr && owner->ownerId != 0 && !owner->cancelled)
                loader->SocketSend(owner->ownerId, static_cast<core::Array<uint8_t>&&>(piece->bytes));
        });
    }

    // The entry goes first, so the closed handler is not called for a socket the worker closes
    // itself: SocketEnded finds no id. Bytes still on their way are dropped in the same manner.
    void WorkerLoader::SocketClose(uint64_t id)
    {
        WorkerSocket* found = m_sockets.Find(id);
        if (found == nullptr)
            return;
        const core::RCPtr<OwnerStream> owner = found->owner;
        m_sockets.Remove(id);
        m_link->ownerLink->Post([link = core::RCPtr<WorkerLink>(m_link), owner]() {
            ResourceLoader* loader = OwnerLoaderOf(link->ownerLink->Engine());
            if (loader != nullptr && owner->ownerId != 0 && !owner->cancelled)
                loader->SocketClose(owner->ownerId);
            owner->cancelled = true;
        });
    }

    void WorkerLoader::SocketOpened(uint64_t id, bool ok)
    {
        WorkerSocket* found = m_sockets.Find(id);
        if (found == nullptr)
            return;
        // Called through a copy: the handler may close the socket; one that failed is gone.
        const core::Function<void(bool)> opened = found->handlers.opened;
        if (!ok)
            m_sockets.Remove(id);
        opened(ok);
    }

    void WorkerLoader::SocketReceived(uint64_t id, core::Array<uint8_t> bytes)
    {
        WorkerSocket* found = m_sockets.Find(id);
        if (found == nullptr)
            return;
        // Copied for the reason given in SocketOpened; the socket stays open for more bytes.
        const core::Function<void(core::Array<uint8_t>)> received = found->handlers.received;
        received(static_cast<core::Array<uint8_t>&&>(bytes));
    }

    void WorkerLoader::SocketSent(uint64_t id, uint64_t bytes)
    {
        WorkerSocket* found = m_sockets.Find(id);
        if (found == nullptr)
            return;
        const core::Function<void(uint64_t)> sent = found->handlers.sent;
        sent(bytes);
    }

    void WorkerLoader::SocketEnded(uint64_t id)
    {
        WorkerSocket* found = m_sockets.Find(id);
        if (found == nullptr)
            return;
        const core::Function<void()> closed = found->handlers.closed;
        // Removed before the call, so a handler that closes the socket again posts nothing to the
        // owner.
        m_sockets.Remove(id);
        closed();
    }

    void WorkerLoader::CompleteFetch(uint64_t id, bool ok, ResourceResponse* response)
    {
        core::Function<void(bool, ResourceResponse*)>* found = m_pending.Find(id);
        if (found == nullptr)
            return;
        // Moved out before the entry is removed, so the callback may start new fetches that change
        // m_pending while it runs. A second answer for the same id finds nothing.
        core::Function<void(bool, ResourceResponse*)> done(static_cast<core::Function<void(bool, ResourceResponse*)>&&>(*found));
        m_pending.Remove(id);
        ResourceResponse empty;
        done(ok, response != nullptr ? response : &empty);
    }

    // ---- the worker's thread

    namespace
    {
        // Hosts the worker's script on this thread until it ends. Raises core::OutOfMemory when
        // the worker's engine or runtime cannot be made or a step outside script runs out; the
        // link never names the engine or loader after they are gone.
        void HostParallelWorkerHere(WorkerLink* link, javascript::ScheduledAgent& agent)
        {
            // Declared before the engine so that it is destroyed after it: the engine holds a
            // plain pointer to the loader. The loader's own end then cancels whatever is still
            // open at the owner.
            WorkerLoader loader(link, &agent);
            ScriptEngine engine;
            engine.userAgent = link->userAgent;
            engine.SetLanguages(link->languages);
            engine.deadlineOn = link->deadlineOn;
            engine.scriptDeadline = link->scriptDeadline;
            // Zero or less leaves the engine's own default in place.
            if (link->entrySeconds > 0)
                engine.entrySeconds = link->entrySeconds;
            engine.agentScheduler = link->scheduler;
            engine.cookieJar = link->cookieJar;
            engine.resourceLoader = &loader;
            // From here on tasks of the agent can reach the engine and loader through the link.
            // Both names are cleared on each way out, while the two objects still exist.
            link->workerEngine = &engine;
            link->workerLoader = &loader;
            // A termination and an uncaught script exception are ordinary ends of a worker and
            // stop here. Anything else, such as running out of memory, goes on to
            // RunParallelWorker.
            try
            {
                engine.HostParallelWorker(link, &agent);
            }
            catch (const javascript::Termination&)
            {
            }
            catch (const javascript::ThrownValue&)
            {
            }
            catch (...)
            {
                // Cleared before the rethrow, because leaving this function is what destroys the
                // engine and the loader.
                link->workerEngine = nullptr;
                link->workerLoader = nullptr;
                throw;
            }
            link->workerEngine = nullptr;
            link->workerLoader = nullptr;
        }
    }

    void RunParallelWorker(core::RCPtr<WorkerLink> link, javascript::ScheduledAgent& agent)
    {
        // A worker that runs out of memory ends as one that cannot load: the owner gets its error
        // event and forgets it, rather than keeping a record of a worker that is gone.
        bool outOfMemory = false;
        try
        {
            HostParallelWorkerHere(link.Get(), agent);
        }
        catch (const std::bad_alloc&)
        {
            outOfMemory = true;
        }
        // Tasks still queued hold references to the link and have no loader left to find, so they
        // are dropped here.
        agent.ClearTasks();
        const core::RCPtr<WorkerLink> ended(link);
        // Posted last, when the worker's engine is gone, so the owner keeps its entry for as long
        // as the worker can still send it anything.
        ended->ownerLink->Post([ended, outOfMemory]() {
            if (ScriptEngine* owner = ended->ownerLink->Engine())
            {
                // The failure has to be told first: it finds the worker object through the entry
                // that the next call removes.
                if (outOfMemory)
                    owner->FailParallelWorker(ended.Get());
                owner->ForgetParallelWorker(ended.Get());
            }
        });
    }

    // ---- owner side

    void ScriptEngine::StartParallelWorker(Window* owner, const javascript::Value& workerObject, core::StringView url,
                                           core::StringView name, bool module)
    {
        // Filled on the owner's thread with what the worker will need, since the worker's thread
        // may not look into this engine or its page. A URL that is refused does not stop the
        // start: the worker is made all the same and reports the failure from its own loop.
        const core::RCPtr<WorkerLink> link(new WorkerLink());
        link->url = core::String(url);
        link->name = core::String(name);
        link->module = module;
        // The scheme is matched without regard to case, so "DATA:" counts as well.
        const bool isData = fetchtext::StartsWithIgnoringAsciiCase(url, core::StringView("data:"));
        const bool isBlob = fetchtext::StartsWithIgnoringAsciiCase(url, core::StringView("blob:"));
        link->origin = WorkerOrigin(owner, isData);
        // Decided on the owner's thread, from its frame chain: the worker's engine has no page.
        link->siteForCookies = OwnersSiteForCookies(*owner);
        link->cookieJar = cookieJar;
        Page* ownerPage = PageOfWorkerChain(owner);
        // The worker starts in its creator's address space, which a "data:" or "blob:" script keeps.
        if (owner->IsWorker())
        {
            // A nested worker takes these from its owner's worker state, which got them the same
            // way, so the values come down the chain from the first worker.
            link->addressSpace = owner->workerState->addressSpace;
            link->creatorNetworkRecord = owner->workerState->creatorNetworkRecord;
            link->secureContext = owner->workerState->secureContext;
            link->ownerSite = owner->workerState->ownerSite;
        }
        // ---- web crypto: a page's worker is a secure context when the page is one
        else
            link->secureContext = IsSecureContext(ownerPage);
        // ---- end of web crypto
        if (!owner->IsWorker() && ownerPage != nullptr)
        {
            link->addressSpace = ownerPage->AddressSpace();
            link->creatorNetworkRecord = ownerPage->PolicyRecord();
        }
        // The worker reads local files as an in-engine worker would: its script is a file: one,
        // or a blob: one of an owner that may.
        link->mayReadLocalFiles = fetchtext::StartsWithIgnoringAsciiCase(url, core::StringView("file:")) ||
                                  (isBlob && MayReadLocalFiles(*owner));
        link->ownerTimeOrigin = owner->timeOrigin;
        // ---- IndexedDB
        if (owner->IsWorker() && owner->workerState->link)
        {
            // A nested worker's owner has an engine without a page, so the stores are handed down
            // from the owner's own link.
            link->databases = owner->workerState->link->databases;
            link->databaseSite = owner->workerState->link->databaseSite;
            link->fileSystem = owner->workerState->link->fileSystem; // ---- storage
            link->cacheStore = owner->workerState->link->cacheStore; // ---- storage
        }
        else if (ownerPage != nullptr)
        {
            link->databases = &ownerPage->Databases();
            // The site is that of the top page, not of the frame that made the worker, so workers
            // in different frames of one page share it.
            link->databaseSite = SiteOfURLString(ownerPage->TopPage()->DocumentURL().View());
            link->fileSystem = &ownerPage->FileSystemStore(); // ---- storage
            link->cacheStore = &ownerPage->CacheStore();      // ---- storage
        }
        // ---- end of IndexedDB
        // An empty list of web faces: a plain copy of the base fonts.
        const core::Array<fonts::MeasurerFace> noWebFaces;
        if (owner->IsWorker())
        {
            // Each worker gets a handle of its own. When the owner has no measurer, the link is
            // left without one.
            if (owner->workerState->link && owner->workerState->link->textMeasurer)
                link->textMeasurer = owner->workerState->link->textMeasurer->FontHandle(noWebFaces);
        }
        else if (ownerPage != nullptr && ownerPage->baseMeasurer != nullptr)
            link->textMeasurer = ownerPage->baseMeasurer->FontHandle(noWebFaces);
        // The time origin of this engine, which becomes that of the worker's engine; the window's
        // own is kept apart in ownerTimeOrigin.
        link->engineTimeOrigin = timeOrigin;
        // A script that is neither data: nor blob: must share the worker's origin. The two kinds
        // of failure stay apart: failed means the URL was refused, while prefetchOk tells whether
        // the bytes of a data: or blob: URL could be had.
        if (!isData && !isBlob && OriginOfURLText(url).View() != link->origin.View())
            link->failed = true;
        else if (isBlob)
        {
            // Resolved now, for the owner's origin; the worker reads the bytes on its own thread.
            link->prefetched = true;
            link->prefetchOk = FindBlobPartsFor(owner, url, link->prefetchedBlob, link->prefetchedBlobType);
        }
        else if (isData)
        {
            link->prefetched = true;
            link->prefetchOk = MakeDataURLResponse(url, link->prefetchedResponse);
        }
        else
        {
            // The one gate of every request: a document its frame left, or its worker, fetches nothing.
            ResourceRequest check;
            check.url = core::String(url);
            if (!MayLoadURL(owner, check))
                link->failed = true;
        }
        link->userAgent = userAgent;
        link->crossOriginIsolated = owner->crossOriginIsolated;
        // The page's realms and all its workers draw on one memory budget.
        link->memory = m_runtime->SharedMemory();
        link->languages = m_languages;
        link->deadlineOn = deadlineOn;
        link->scriptDeadline = scriptDeadline;
        link->entrySeconds = entrySeconds;
        link->scheduler = agentScheduler;
        // Made with the first worker. Nested workers take the same list from their link, so
        // waiting on it covers the whole tree of workers.
        if (!m_parallelAgents)
            m_parallelAgents = core::RCPtr<ParallelAgentList>(new ParallelAgentList());
        link->agents = m_parallelAgents;
        link->blobURLs = m_blobStore;
        // The blob store is shared, so each worker gets a maker of its own; StopParallelWorker
        // uses it to remove that worker's URLs and no others.
        link->blobMaker = m_blobStore->NewMaker();
        link->ownerLink = m_agentLink;
        // A reference for the agent's function, so the link lives on when the owner drops its
        // entry first.
        const core::RCPtr<WorkerLink> forAgent(link);
        // The worker may be running before this call returns, so what it reads from the link has
        // to be set above this line.
        link->agent = agentScheduler->Start([forAgent](javascript::ScheduledAgent& agent) {
            RunParallelWorker(forAgent, agent);
        });
        m_parallelAgents->Add(link->agent.Get());
        // Added after the start without harm: what the worker sends arrives as a task of this
        // engine, which cannot run before this function is done.
        ParallelWorkerEntry entry;
        entry.link = link;
        entry.owner = owner;
        entry.workerObject = workerObject;
        m_parallelWorkers.PushBack(static_cast<ParallelWorkerEntry&&>(entry));
    }

    // Answers null once a worker is terminated or forgotten, which is how its late posts come to
    // be ignored. The pointer goes into the array and holds until an entry is added or removed.
    ScriptEngine::ParallelWorkerEntry* ScriptEngine::FindParallelWorker(WorkerLink* link) noexcept
    {
        for (ParallelWorkerEntry& entry : m_parallelWorkers)
            if (entry.link.Get() == link)
                return &entry;
        return nullptr;
    }

    void ScriptEngine::DeliverParallelWorkerMessage(WorkerLink* link, PostedMessage* message)
    {
        ParallelWorkerEntry* entry = FindParallelWorker(link);
        if (entry == nullptr || message == nullptr)
            return;
        // Taken out of the entry now, as the entry may be gone by the time the task runs.
        Window* owner = entry->owner;
        const javascript::Value target = entry->workerObject;
        const core::RCPtr<WorkerLink> held(link);
        const core::RCPtr<PostedMessage> posted(message);
        // Termination is tested again when the task runs, so a message that was queued before the
        // worker was stopped is not delivered after it.
        QueueTask(owner, [this, owner, target, held, posted]() {
            if (!held->IsTerminated() && target.IsObject())
                FireWorkerMessage(*owner, static_cast<javascript::Object*>(target.AsCell()), posted->message);
        });
    }

    void ScriptEngine::ReportParallelWorkerError(WorkerLink* link, core::StringView message, core::StringView logText,
                                                 core::StringView source, double line, double column)
    {
        if (ParallelWorkerEntry* entry = FindParallelWorker(link))
            QueueWorkerErrorEvent(entry->owner, entry->workerObject, message, logText, source, line, column);
    }

    void ScriptEngine::FailParallelWorker(WorkerLink* link)
    {
        if (ParallelWorkerEntry* entry = FindParallelWorker(link))
            QueueWorkerFailureEvent(entry->owner, entry->workerObject);
    }

    // Finds nothing for a worker that was terminated, since TerminateParallelWorkers has already
    // removed its entry.
    void ScriptEngine::ForgetParallelWorker(WorkerLink* link)
    {
        for (uint64_t i = 0; i < m_parallelWorkers.Count(); ++i)
            if (m_parallelWorkers[i].link.Get() == link)
            {
                m_parallelWorkers.RemoveAt(i);
                return;
            }
    }

    // Stops the workers of one window, or all of them when owner is null. It does not wait for
    // their threads to end; that is the work of ParallelAgentList::WaitAll.
    void ScriptEngine::TerminateParallelWorkers(Window* owner)
    {
        for (uint64_t i = m_parallelWorkers.Count(); i-- > 0;)
        {
            // The count is tested again because the list may have become shorter since the loop
            // began.
            if (i >= m_parallelWorkers.Count() || (owner != nullptr && m_parallelWorkers[i].owner != owner))
                continue;
            // Keeps the link alive past the removal of the entry that held it, for the call that
            // follows.
            core::RCPtr<WorkerLink> link = m_parallelWorkers[i].link;
            m_parallelWorkers.RemoveAt(i);
            StopParallelWorker(*link);
        }
    }

    void ScriptEngine::StopParallelWorker(WorkerLink& link)
    {
        link.SetTerminated();
        // Its blob URLs go with it, for every engine at once; it adds none after this.
        m_blobStore->RemoveMadeBy(link.blobMaker, 0);
        if (link.agent)
        {
            // Closing is set before the wake, so that the woken thread sees it and leaves; in the
            // other order it could find nothing to do and sleep again.
            link.agent->SetClosing();
            link.agent->Wake();
        }
    }

    // ---- worker side

    void ScriptEngine::HostParallelWorker(WorkerLink* link, javascript::ScheduledAgent* agent)
    {
        // Posts to this engine now go to the worker's agent.
        m_agentLink->Cut();
        m_agent = agent;
        // A nested worker started by this engine gets this new link as its ownerLink, so its posts
        // come to the worker's agent.
        m_agentLink = core::RCPtr<AgentLink>(new AgentLink(this, agent));
        m_parallelAgents = link->agents;
        // The blob URLs of the owner's agent cluster are this worker's too.
        m_blobStore = link->blobURLs;
        m_blobMaker = link->blobMaker;
        // Made on the owner's memory budget. It has to come before the agent is given the runtime
        // below.
        CreateRuntime(link->memory);
        timeOrigin = link->engineTimeOrigin;
        agent->AttachRuntime(m_runtime.Get());

        core::Ptr<Window> record(new Window());
        record->id = ++m_windowIdCounter;
        record->readiness = 2;
        record->crossOriginIsolated = link->crossOriginIsolated;
        record->workerState = core::Ptr<WorkerState>(new WorkerState());
        // Filled in full before CreateWorkerWindow takes the record over.
        WorkerState& state = *record->workerState;
        state.scriptURL = link->url;
        state.name = link->name;
        state.module = link->module;
        state.origin = link->origin;
        state.addressSpace = link->addressSpace;
        state.creatorNetworkRecord = link->creatorNetworkRecord;
        state.siteForCookies = link->siteForCookies;
        // Marks the window as one of a parallel worker: the loop and DeliverOwnerMessage choose
        // windows by this link.
        state.link = core::RCPtr<WorkerLink>(link);
        state.secureContext = link->secureContext;
        state.mayReadLocalFiles = link->mayReadLocalFiles;
        state.ownerSite = link->ownerSite;
        state.ownerTimeOrigin = link->ownerTimeOrigin;
        Window* window = CreateWorkerWindow(static_cast<core::Ptr<Window>&&>(record));
        // Set before any script runs, because ForwardLogToOwner uses it without a check. It is let
        // go when the loop has ended.
        m_hostedLink = core::RCPtr<WorkerLink>(link);
        BeginWorkerScript(window);
        RunWorkerLoop();
        m_hostedLink.Reset();
    }

    void ScriptEngine::BeginWorkerScript(Window* window)
    {
        WorkerLink* link = window->workerState->link.Get();
        // Tested first, so that a refused URL stops a module worker before its graph starts to
        // load.
        if (link->failed)
        {
            // Queued, not called directly, so that the script's end is handled inside
            // RunWorkerLoop, which catches terminations and memory refusals.
            QueueSettlingTask(window, [this, window]() { RunWorkerScript(window, false, nullptr); });
            return;
        }
        if (link->module)
        {
            // The graph loads through the worker's loader.
            StartWorkerModuleGraph(window);
            return;
        }
        if (link->prefetched)
        {
            // The response stays the link's (a blob: script's is made here from its Blob's parts).
            const core::RCPtr<WorkerLink> held(link);
            // The held link keeps the prefetched response alive, since the script is given a
            // pointer into it.
            QueueSettlingTask(window, [this, window, held]() {
                if (!fetchtext::StartsWithIgnoringAsciiCase(held->url.View(), core::StringView("blob:")))
                {
                    RunWorkerScript(window, held->prefetchOk, &held->prefetchedResponse);
                    return;
                }
                ResourceResponse response;
                const bool ok = ReadBlobResponse(window, held->url.View(), response);
                RunWorkerScript(window, ok, &response);
            });
            return;
        }
        // The ordinary case, a classic script from the network or a file: credentials go along for
        // the same origin, and the request is made in the name of the worker's origin.
        ResourceRequest request;
        request.url = link->url;
        request.credentials = CredentialsMode::SameOrigin;
        request.initiatorOrigin = link->origin;
        QueueSettlingTask(window, [this, window, request]() {
            StartFetch(window, request,
                       [this, window](bool ok, ResourceResponse* response) { RunWorkerScript(window, ok, response); },
                       "other");
        });
    }

    // One turn runs the due tasks, looks for a reason to end, then sleeps until more work comes.
    // Returns 0 when no window is left open and 1 when the worker was terminated or its agent is
    // closing.
    uint8_t ScriptEngine::RunWorkerLoop()
    {
        for (;;)
        {
            try
            {
                RunDueTasks();
            }
            catch (const javascript::Termination&)
            {
                return 1;
            }
            catch (const std::bad_alloc&)
            {
                // What the shared budget refused in a host-side step of the worker's turn ends that
                // step, said on the worker's console; the worker's thread goes on with its next turn.
                ReportMemoryRefusal();
            }
            bool live = false;
            // A window counts as live while it has a link and has not been closed, so a worker
            // that closes itself ends after the turn in which it did so.
            for (const core::Ptr<Window>& window : m_workerWindows)
                if (window->workerState->link && !window->workerState->closed)
                    live = true;
            if (!live)
                return 0;
            if (m_agent->IsClosing())
                return 1;
            // The earliest due time sets the sleep: with tasks due at 50 and 20 it is 20. With no
            // tasks it has no value, and the agent sleeps until it is woken.
            javascript::AgentDeadline until;
            for (auto& entry : m_tasks)
                if (!until.HasValue() || entry.value.due < until.Value())
                    until = entry.value.due;
            m_agent->WaitForWork(until);
        }
    }

    void ScriptEngine::ForwardLogToOwner(uint8_t level, core::StringView text, core::StringView source, uint32_t line)
    {
        // The reference and the two strings are made here because the task runs later on the
        // owner's thread, when the caller's views may be gone.
        const core::RCPtr<WorkerLink> link = m_hostedLink;
        const core::String message(text);
        const core::String where(source);
        link->ownerLink->Post([link, level, message, where, line]() {
            if (ScriptEngine* owner = link->ownerLink->Engine())
                owner->Log(level, message.View(), where.View(), line);
        });
    }

    // Gives the message to the first listed window that has a link, then returns; without such a
    // window the message is dropped.
    void ScriptEngine::DeliverOwnerMessage(PostedMessage* message)
    {
        const core::RCPtr<PostedMessage> posted(message);
        for (const core::Ptr<Window>& listed : m_workerWindows)
        {
            if (!listed->workerState->link)
                continue;
            Window* window = listed.Get();
            const uint64_t id = window->id;
            // The window may be gone when the task runs, and its address may belong to a new one.
            // The list is asked before the pointer is followed, and the id then tells whether it
            // is still the same window.
            QueueWorkerTask(window, [this, window, id, posted]() {
                if (IsListedWorker(window) && window->id == id)
                    FireWorkerMessage(*window, window->GlobalObject(), posted->message);
            });
            return;
        }
    }
}
