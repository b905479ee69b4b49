/*
 * Keeps a map from blob URL keys to counted records behind one reader-writer lock: Add, Take and
 * RemoveMadeBy hold it exclusively, while Find and Count share it. Records leave as counted
 * references, so a caller can go on reading one after another thread has taken its URL out.
 * NewMaker needs no lock, as its counter is atomic.
 */
#include "browser/scripting/files/BlobURLStore.h"

#include "browser/scripting/engine/WindowAgent.h"
#include "browser/scripting/workers/Workers.h"

namespace browser::scripting
{
    BlobURLRecord::BlobURLRecord() noexcept = default;
    BlobURLRecord::~BlobURLRecord() = default;

    BlobURLStore::BlobURLStore() noexcept = default;
    BlobURLStore::~BlobURLStore() = default;

    uint64_t BlobURLStore::NewMaker() noexcept { return __atomic_add_fetch(&m_lastMaker, uint64_t(1), __ATOMIC_RELAXED); }

    bool BlobURLStore::Add(core::StringView key, const core::RCPtr<BlobURLRecord>& record, const WorkerLink* host)
    {
        core::String stored(key);
        // Declared before the guard, so destroyed after it: a replaced record's last reference
        // goes once the lock is released.
        core::RCPtr<BlobURLRecord> replaced;
        core::SRWLockGuard guard(m_lock);
        // Tested under the lock, so a removal following termination either finds this record
        // already added or makes later calls see the termination.
        if (host != nullptr && host->IsTerminated())
            return false;
        if (core::RCPtr<BlobURLRecord>* present = m_records.Find(key))
        {
            // Let go of outside the lock.
            replaced = static_cast<core::RCPtr<BlobURLRecord>&&>(*present);
            *present = record;
            return true;
        }
        m_records.Insert(static_cast<core::String&&>(stored), record);
        return true;
    }

    core::RCPtr<BlobURLRecord> BlobURLStore::Find(core::StringView key)
    {
        core::SRWLockSharedGuard guard(m_lock);
        const core::RCPtr<BlobURLRecord>* found = m_records.Find(key);
        return found != nullptr ? *found : core::RCPtr<BlobURLRecord>();
    }

    core::RCPtr<BlobURLRecord> BlobURLStore::Take(core::StringView key)
    {
        core::RCPtr<BlobURLRecord> taken;
        core::SRWLockGuard guard(m_lock);
        if (core::RCPtr<BlobURLRecord>* found = m_records.Find(key))
        {
            // Moved out first, so Remove destroys only an emptied pointer.
            taken = static_cast<core::RCPtr<BlobURLRecord>&&>(*found);
            m_records.Remove(key);
        }
        return taken;
    }

    void BlobURLStore::RemoveMadeBy(uint64_t maker, uint64_t window) noexcept
    {
        core::SRWLockGuard guard(m_lock);
        for (auto it = m_records.begin(); it != m_records.end();)
        {
            const BlobURLRecord& record = *it->value;
            // With maker 3, window 2 spares window 1's records; window 0 takes both.
            if (record.maker == maker && (window == 0 || record.makerWindow == window))
                it = m_records.RemoveAt(it);
            else
                ++it;
        }
    }

    uint64_t BlobURLStore::Count()
    {
        core::SRWLockSharedGuard guard(m_lock);
        return m_records.Count();
    }
}
