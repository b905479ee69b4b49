#pragma once

// What dedicated workers share across threads.
//
// browser::scripting::PostedMessage: a message for a parallel worker or its owner while it travels
// between threads, counted so that the tasks carrying it share it rather than copy it.
//
// browser::scripting::ParallelAgentList: the agents of the parallel workers started from one page
// engine, directly or through its workers; the page engine waits for all of them before it goes.
//
// browser::scripting::WorkerLink: the counted record an owner engine and its parallel worker
// share. The owner fills it before the worker's agent starts; afterwards the worker only reads
// it, and only its count, the terminated byte and the worker-side engine and loader pointers
// (the worker's own thread alone) change.
//
// browser::scripting::WorkerLoader: the resource loader of a parallel worker's engine. Every
// fetch goes to the owner's thread through the owner's AgentLink and is done by the owner
// engine's loader; answers come back as functions posted to the worker's agent. A blocking fetch
// hands the worker's thread to other agents while it waits, and leaves by
// javascript::Termination when the worker is stopped.
//
// browser::scripting::RunParallelWorker: the body of a parallel worker's agent.

#include "browser/net/Cors.h"
#include "browser/net/ResourceLoader.h"
#include "browser/scripting/files/BlobURLStore.h"
#include "browser/scripting/messaging/StructuredClone.h"
#include "core/Array.h"
#include "core/HashMap.h"
#include "core/MemoryAccount.h"
#include "core/Pointer.h"
#include "core/SpinLock.h"
#include "core/String.h"
#include "javascript/runtime/Value.h"

#include <cstdint>

namespace browser::cookies
{
    class CookieJar;
}

namespace javascript
{
    class AgentScheduler;
    class Runtime;
    class ScheduledAgent;
}

namespace browser
{
    class CacheStorage; // ---- storage
    class Page;
}

namespace browser::layout
{
    class TextMeasurer;
}

namespace browser::storage
{
    class DatabaseShed;   // ---- IndexedDB
    class FileSystemShed; // ---- storage
}

namespace browser::scripting
{
    class AgentLink;
    class ScriptEngine;
    struct ScriptWindow;

    struct PostedMessage final : public core::detail::AtomicRefCountBase<PostedMessage>
    {
        SerializedMessage message;
    };

    // The page a worker's fetches answer to: the page of the first page window up its owners.
    Page* PageOfWorkerChain(ScriptWindow* window) noexcept;
    // The site for cookies a worker made by the owner (a page window or a worker) takes.
    SiteForCookies OwnersSiteForCookies(ScriptWindow& owner);

    // A blocking fetch of a script for a worker (an imported script, a module of a module
    // worker): data: and blob: URLs read here, anything else through the page's loader up the
    // owners, else the engine's (a parallel worker's asks its owner). False when it is refused
    // (a file: URL the worker may not read) or fails; the response's status is not checked. A
    // CORS setting other than None makes it a CORS request from the worker's origin.
    bool FetchWorkerScriptResource(ScriptEngine& engine, ScriptWindow& window, core::StringView url,
                                   ResourceResponse& response, CORSSetting cors = CORSSetting::None);


    class ParallelAgentList final : public core::detail::AtomicRefCountBase<ParallelAgentList>
    {
    public:
        // Drops the agents that have finished, then keeps the new one.
        void Add(javascript::ScheduledAgent* agent);
        // Waits until every listed agent has finished, last first.
        void WaitAll() noexcept;
        uint64_t Count() noexcept;
        // Whether every listed agent has finished.
        bool AllFinished() noexcept;

    private:
        core::SpinLock m_lock;
        core::Array<core::RCPtr<javascript::ScheduledAgent>> m_agents;
    };

    class WorkerLoader;

    class WorkerLink final : public core::detail::AtomicRefCountBase<WorkerLink>
    {
    public:
        WorkerLink() noexcept;
        ~WorkerLink() override;

        core::String url;
        core::String name;
        bool module = false;
        core::String origin;
        uint8_t addressSpace = 2;
        LocalNetworkAccessPolicy creatorNetworkRecord;
        // The owner's site for cookies (see WorkerState::siteForCookies).
        SiteForCookies siteForCookies;
        // The owner engine's jar (ScriptEngine::cookieJar); it outlives the worker.
        cookies::CookieJar* cookieJar = nullptr;
        bool secureContext = false;
        bool mayReadLocalFiles = false;
        core::String ownerSite;
        uint64_t ownerTimeOrigin = 0;
        bool crossOriginIsolated = false;
        // The memory account of the owner's runtime, which the worker's runtime shares.
        core::RCPtr<core::MemoryAccount> memory;
        // ---- IndexedDB: the database shed of the owner's top-level page and that page's site, so
        // that a page and its workers share one set of databases; null and empty without a page.
        storage::DatabaseShed* databases = nullptr;
        core::String databaseSite;
        // ---- end of IndexedDB
        // ---- storage: the file-system and Cache API stores of the owner's top-level page (the
        // tab's), so that the worker's getDirectory and caches are the page's; null without a page.
        storage::FileSystemShed* fileSystem = nullptr;
        CacheStorage* cacheStore = nullptr;
        // ---- end of storage
        // The worker's own copy of the fonts its owner's page measures with, without the page's web
        // fonts (a worker's web fonts are its own): made on the owner's thread, then used by the
        // worker's thread alone, for canvas text. Null where the page has only the fixed measurer.
        core::Ptr<layout::TextMeasurer> textMeasurer;
        double engineTimeOrigin = 0;
        // Set when the script URL is of another origin or the owner may not load it.
        bool failed = false;
        // A blob: or data: script, which the owner resolved when the worker started: a data:
        // script's response, or a blob: script's parts and type, whose bytes the worker reads on
        // its own thread (a revocation after the constructor leaves its start as it was).
        bool prefetched = false;
        bool prefetchOk = false;
        ResourceResponse prefetchedResponse;
        BlobData prefetchedBlob;
        core::String prefetchedBlobType;
        // The blob URL store of the owner's agent cluster, which the worker's engine shares, and the
        // id its records carry there (the owner takes them out when it terminates the worker).
        core::RCPtr<BlobURLStore> blobURLs;
        uint64_t blobMaker = 0;
        core::String userAgent;
        core::Array<core::String> languages;
        bool deadlineOn = false;
        uint64_t scriptDeadline = 0;
        double entrySeconds = 0;
        javascript::AgentScheduler* scheduler = nullptr;
        core::RCPtr<ParallelAgentList> agents;
        // How the worker posts back to its owner.
        core::RCPtr<AgentLink> ownerLink;
        core::RCPtr<javascript::ScheduledAgent> agent;
        // While the worker runs, on the worker's thread only.
        ScriptEngine* workerEngine = nullptr;
        WorkerLoader* workerLoader = nullptr;

        // Set by the owner's terminate() and by the owner engine's teardown.
        void SetTerminated() noexcept { __atomic_store_n(&m_terminated, uint8_t(1), __ATOMIC_RELEASE); }
        bool IsTerminated() const noexcept { return __atomic_load_n(&m_terminated, __ATOMIC_ACQUIRE) != 0; }

    private:
        uint8_t m_terminated = 0;
    };

    class WorkerLoader final : public ResourceLoader
    {
    public:
        WorkerLoader(WorkerLink* link, javascript::ScheduledAgent* agent) noexcept : m_link(link), m_agent(agent) {}
        ~WorkerLoader() override;

        bool LoadLocalFile(core::StringView url, core::Array<uint8_t>* bytes) override;
        bool LoadLocalFileTyped(core::StringView url, core::Array<uint8_t>* bytes, core::String* type) override;
        bool FetchResource(const ResourceRequest& request, ResourceResponse* response) override;
        void StartFetch(const ResourceRequest& request, core::Function<void(bool ok, ResourceResponse* response)> done) override;
        // Streamed fetches run in the owner's loader; its pieces come back as posted functions, and
        // cancel, pause, resume and acknowledgements go to the owner the same way.
        uint64_t StartStreamedFetch(const ResourceRequest& request, FetchStreamHandlers handlers) override;
        void CancelFetch(uint64_t id) override;
        void PauseFetch(uint64_t id) override;
        void ResumeFetch(uint64_t id) override;
        void AcknowledgeFetch(uint64_t id, uint64_t total) override;
        // Sockets open in the owner's loader the same way: opening, sends and closes go to the
        // owner as posted functions and the socket's events come back so. The id is the worker's
        // own, given at once; a socket the owner could not open reports a failed opening.
        uint64_t OpenSocket(core::StringView host, uint16_t port, bool tls,
                            const LocalNetworkAccessPolicy& localNetworkAccess, SocketHandlers handlers) override;
        void SocketSend(uint64_t id, core::Array<uint8_t> bytes) override;
        void SocketClose(uint64_t id) override;
        bool IsReady() override { return true; }
        bool Pump() override { return false; }
        bool HasPendingWork() override { return m_pending.Count() != 0 || m_streams.Count() != 0; }

        // On the worker's thread: the answer of the fetch with that id; nothing for an unknown id.
        void CompleteFetch(uint64_t id, bool ok, ResourceResponse* response);
        // On the worker's thread: a streamed fetch's headers, piece and end; nothing for an unknown id.
        void StreamHeaders(uint64_t id, bool ok, ResourceResponse* response);
        void StreamBody(uint64_t id, core::Array<uint8_t> bytes);
        void StreamEnd(uint64_t id, bool ok);
        // On the worker's thread: a socket's events; nothing for an unknown (closed) id.
        void SocketOpened(uint64_t id, bool ok);
        void SocketReceived(uint64_t id, core::Array<uint8_t> bytes);
        void SocketSent(uint64_t id, uint64_t bytes);
        void SocketEnded(uint64_t id);

        // The owner loader's id of a worker's streamed fetch or socket, touched on the owner's
        // thread only.
        struct OwnerStream final : core::detail::AtomicRefCountBase<OwnerStream>
        {
            uint64_t ownerId = 0;
            bool cancelled = false;
        };

    private:
        struct WorkerStream
        {
            FetchStreamHandlers handlers;
            core::RCPtr<OwnerStream> owner;
        };
        // Runs the function with the stream's owner-side record on the owner's thread.
        void PostToOwnerStream(uint64_t id, core::Function<void(ResourceLoader* loader, uint64_t ownerId)> action);

        WorkerLink* m_link;
        javascript::ScheduledAgent* m_agent;
        core::HashMap<uint64_t, core::Function<void(bool, ResourceResponse*)>> m_pending;
        core::HashMap<uint64_t, WorkerStream> m_streams;
        struct WorkerSocket
        {
            SocketHandlers handlers;
            core::RCPtr<OwnerStream> owner;
        };
        core::HashMap<uint64_t, WorkerSocket> m_sockets;
        uint64_t m_nextId = 1;
    };

    void RunParallelWorker(core::RCPtr<WorkerLink> link, javascript::ScheduledAgent& agent);
}
