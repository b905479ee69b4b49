#include "javascript/runtime/Jobs.h"

#include "core/Allocator.h"
#include "core/Exception.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <new>

namespace javascript
{
    void JobQueue::MakeRoom()
    {
        // Each untaken record moves to a slot that is free: a taken one's, or
        // one whose record has just moved lower.
        if (m_readPosition > CompactionThreshold && m_readPosition * 2 >= m_count)
        {
            for (uint64_t i = m_readPosition; i < m_count; ++i)
            {
                ::new (static_cast<void*>(m_records + (i - m_readPosition))) Job(static_cast<Job&&>(m_records[i]));
                m_records[i].~Job();
            }
            m_count -= m_readPosition;
            m_readPosition = 0;
        }
        if (m_count < m_capacity)
            return;
        const uint64_t capacity = m_capacity == 0 ? 1 : m_capacity * 2;
        if (capacity > (uint64_t(1) << 48))
            core::detail::ThrowOutOfMemory();
        void* block = core::SystemDefaultAllocator::Allocate(capacity * sizeof(Job));
        if (block == nullptr)
            core::detail::ThrowOutOfMemory();
        Job* records = static_cast<Job*>(block);
        for (uint64_t i = m_readPosition; i < m_count; ++i)
        {
            ::new (static_cast<void*>(records + (i - m_readPosition))) Job(static_cast<Job&&>(m_records[i]));
            m_records[i].~Job();
        }
        core::SystemDefaultAllocator::Free(m_records);
        m_records = records;
        m_capacity = capacity;
        m_count -= m_readPosition;
        m_readPosition = 0;
    }

    Job& JobQueue::Append(Cell* realm)
    {
        if (m_count == m_capacity || m_readPosition > CompactionThreshold)
            MakeRoom();
        // Default-initialised, not value-initialised: only the members' own initial values are
        // written (value-initialising first clears all 112 bytes with a string store, which on
        // this hot path cost more than the job's other set-up).
        Job* job = ::new (static_cast<void*>(m_records + m_count)) Job;
        job->realm = CellRef(realm);
        ++m_count;
        return *job;
    }

    Job* JobQueue::TakeInto(void* storage) noexcept
    {
        // The record's words are relocated, not moved: values and references point at nothing
        // of their own, so the copy owns what the record held and the record, now below the
        // read position, is never destroyed (nor read) again.
        Job* record = m_records + m_readPosition;
        __builtin_memcpy(storage, static_cast<const void*>(record), sizeof(Job));
        if (++m_readPosition == m_count)
        {
            m_count = 0;
            m_readPosition = 0;
        }
        return std::launder(static_cast<Job*>(storage));
    }

    void JobQueue::DestroyRecords() noexcept
    {
        // The counts go first: a release below may enqueue nothing (no script
        // runs), but must never see records being destroyed.
        const uint64_t from = m_readPosition;
        const uint64_t count = m_count;
        m_count = 0;
        m_readPosition = 0;
        for (uint64_t i = from; i < count; ++i)
            m_records[i].~Job();
    }

    void JobQueue::Clear() noexcept
    {
        DestroyRecords();
        core::SystemDefaultAllocator::Free(m_records);
        m_records = nullptr;
        m_capacity = 0;
        m_rejectedPromises.Clear();
    }

    void Runtime::QueueMicrotask(const Value& callback)
    {
        CellRef incumbent;
        if (m_scriptRunner != nullptr)
            incumbent = CellRef(m_scriptRunner->GetIncumbentRealm());
        Job& job = m_jobs.Append(m_currentRealm);
        job.kind = Job::Callback;
        job.handler = callback;
        job.incumbentRealm = static_cast<CellRef&&>(incumbent);
    }

    void Runtime::RunJob(Job& job)
    {
        if (job.kind == Job::Callback)
        {
            IncumbentRealmScope incumbent(this, job.incumbentRealm.As<Realm>());
            const Value thisValue;
            javascript::Call(this, job.handler, thisValue, nullptr, 0);
            return;
        }
        if (m_promiseJobs == nullptr)
            ThrowTypeError(core::StringView("A promise job was queued, but the runtime has no promise support"));
        m_promiseJobs->RunJob(this, job);
    }

    void Runtime::ReportJobOutOfMemory()
    {
        if (m_errorHook == nullptr)
            return;
        // The report takes memory too: at the limit it may be refused itself, and the job's failure
        // then goes unsaid rather than out of the checkpoint.
        try
        {
            const Value error(NewOutOfMemoryError());
            m_errorHook(this, &error, nullptr, m_errorHookContext);
        }
        catch (const std::bad_alloc&)
        {
        }
    }

    bool Runtime::DrainJobs()
    {
        m_jobs.SetDraining(true);
        bool stopped = false;
        while (!m_jobs.IsEmpty() && !stopped)
        {
            alignas(Job) unsigned char storage[sizeof(Job)];
            struct TakenJob
            {
                Job* job;
                ~TakenJob() { job->~Job(); }
            } taken{m_jobs.TakeInto(storage)};
            Job& job = *taken.job;
            RealmScope realm(this, job.realm.As<Realm>());
            // An await's handler is the suspended body, not a function: its
            // function realm is the current one, found without a search.
            const bool resumesAwait = job.kind == Job::PromiseReaction && job.reactionWord == Job::AwaitStep;
            EntryRealmScope entryRealm(this, resumesAwait ? m_currentRealm : GetFunctionRealm(job.EntryFunction()));
            try
            {
                RunJob(job);
            }
            catch (const ThrownValue& thrown)
            {
                // A queued callback's exception is the callback's realm's to report, not the realm
                // of the member that queued it.
                RealmScope reportRealm(this, job.kind == Job::Callback ? m_entryRealm : nullptr);
                if (m_errorHook != nullptr)
                    m_errorHook(this, &thrown.GetValue(), nullptr, m_errorHookContext);
            }
            catch (const Termination&)
            {
                stopped = true;
            }
            catch (const std::bad_alloc&)
            {
                // The memory limit refused the job outside its script's instructions.
                ReportJobOutOfMemory();
            }
        }
        m_jobs.SetDraining(false);
        if (stopped)
            return false;

        // Promises rejected with no handler and still without one now.
        CellArray unhandled;
        CellArray& rejected = m_jobs.RejectedPromises();
        for (CellRef& promise : rejected)
            if (promise && m_promiseJobs != nullptr && !m_promiseJobs->IsHandled(promise.As<Object>()))
                unhandled.PushBack(promise);
        rejected.Clear();
        for (CellRef& promise : unhandled)
        {
            const Value result = m_promiseJobs->Result(promise.As<Object>());
            if (m_errorHook != nullptr)
                m_errorHook(this, &result, promise.As<Object>(), m_errorHookContext);
        }
        if (m_afterCheckpointHook != nullptr)
            m_afterCheckpointHook(this, m_afterCheckpointHookContext);
        return true;
    }

    bool Runtime::RunMicrotasks()
    {
        if (m_jobs.IsDraining())
            return true;
        const int32_t depth = m_entryDepth;
        EntryScope entry(this);
        if (!DrainJobs())
            return false;
        if (depth != 0)
            return true;
        // The outermost checkpoint lets go of what weak references kept alive
        // (which may kill targets and queue registries), then runs the
        // cleanups one registry at a time, each followed by the jobs it queued.
        for (;;)
        {
            m_keptAlive.Clear();
            if (m_pendingCleanups.IsEmpty())
                return true;
            if (!RunPendingCleanups() || !DrainJobs())
                return false;
        }
    }
}
