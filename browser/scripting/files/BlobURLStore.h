#pragma once

// browser::scripting::BlobURLStore: the blob URLs of one agent cluster, a page engine and every
// parallel worker started from it (directly or through its workers), for all their threads. Each
// engine keeps the script objects of the URLs it made, which only its own thread may touch; the
// store keeps one browser::scripting::BlobURLRecord per URL with what every thread needs to
// resolve it: who made it, of which origin, the Blob's bytes and its type. A record never changes
// once added, so a reader takes a counted reference to it under the store's lock and reads it
// after; the Blob's bytes stay in their sources, which are counted and read from any thread.
//
// Taking a URL out (a revocation, the end of its maker's window or engine) holds for every thread
// at once. Every operation is a few steps of the map under the lock: nothing waits on another
// thread, and no bytes are read or copied under it.

#include "browser/storage/ByteSource.h"
#include "core/HashMap.h"
#include "core/Lock.h"
#include "core/Optional.h"
#include "core/Pointer.h"
#include "core/String.h"

#include <cstdint>

namespace browser::scripting
{
    class AgentLink;
    class WorkerLink;

    struct BlobURLRecord final : core::detail::AtomicRefCountBase<BlobURLRecord>
    {
        BlobURLRecord() noexcept;
        ~BlobURLRecord() override;

        // The engine that made it (an id of BlobURLStore::NewMaker) and its window there.
        uint64_t maker = 0;
        uint64_t makerWindow = 0;
        // The maker's serialised origin; "null" for an opaque one, which no other engine shares.
        core::String origin;
        // Whether another engine may resolve it: a Blob's bytes of an origin that is not opaque. A
        // MediaSource serves only the engine that holds the object.
        bool crossesEngines = false;
        BlobData parts;
        core::String type;
        // The maker's address space, which a navigation to the URL starts from.
        core::Optional<uint8_t> creatorSpace;
        // The maker engine's link, through which another engine that revokes the URL lets it drop
        // its object.
        core::RCPtr<AgentLink> makerLink;
    };

    class BlobURLStore final : public core::detail::AtomicRefCountBase<BlobURLStore>
    {
    public:
        BlobURLStore() noexcept;
        ~BlobURLStore() override;

        // The id of one engine's records: never 0, never given twice by one store.
        uint64_t NewMaker() noexcept;
        // Keeps the record under the key (the URL without its fragment). A parallel worker's engine
        // names its link: once the worker was terminated nothing of it is added (false), so that the
        // owner's removal at termination is the last word.
        bool Add(core::StringView key, const core::RCPtr<BlobURLRecord>& record, const WorkerLink* host);
        // The record under the key, or null.
        core::RCPtr<BlobURLRecord> Find(core::StringView key);
        // Takes the record under the key out; null when there was none.
        core::RCPtr<BlobURLRecord> Take(core::StringView key);
        // Takes out what the maker's window made, or with window 0 all the maker made.
        void RemoveMadeBy(uint64_t maker, uint64_t window) noexcept;
        uint64_t Count();

    private:
        core::SRWLock m_lock;
        core::HashMap<core::String, core::RCPtr<BlobURLRecord>> m_records;
        uint64_t m_lastMaker = 0;
    };
}
