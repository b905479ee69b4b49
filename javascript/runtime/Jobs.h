#pragma once

// The job queue of one runtime: promise jobs and microtasks in first-in,
// first-out order, drained by the microtask checkpoint
// (javascript::Runtime::RunMicrotasks).
// - javascript::Job: one queued job; moved, never copied.
// - javascript::JobQueue: a flat array with a moving read position, compacted
//   only when more than 255 taken records make up at least half of it, and
//   the list of promises rejected while they had no handler. A job is built
//   in its record (Append) and a taken record's words are relocated into the
//   taker's job (values and references are plain words with no pointer to
//   themselves), so that a job's words are written and copied once each
//   while in cache and the dead record is neither cleared nor destroyed.
// - javascript::PromiseJobs: what the promise family installs on the runtime
//   so that the checkpoint can run its jobs and report unhandled rejections.
// Growth raises core::OutOfMemory with the queue unchanged. Everything runs
// on the runtime's thread.

#include "javascript/runtime/Value.h"

#include <cstdint>

namespace javascript
{
    class Object;
    class Runtime;

    struct Job
    {
        enum : uint8_t
        {
            PromiseReaction = 0,
            PromiseResolveThenable = 1,
            Callback = 2,
        };
        // Kind 0: the reaction's step (the reaction word). A handler step calls
        // the reaction's handler; an await resumes a suspended body instead. An
        // element step of Promise.all, allSettled or any records the outcome it
        // takes over in the combinator's state instead of calling the handler,
        // without an element function, and calls the handler for the other
        // outcome (the promise family's PerformCombinatorElementThen says what
        // the record holds then).
        enum : uint8_t
        {
            HandlerStep = 0,
            AwaitStep = 1,
            AllElementStep = 2,
            AllSettledElementStep = 3,
            AnyElementStep = 4,
        };

        Job() noexcept = default;
        Job(Job&&) noexcept = default;
        Job& operator=(Job&&) noexcept = default;
        Job(const Job&) = delete;
        Job& operator=(const Job&) = delete;

        // The function whose realm becomes the entry realm while the job runs.
        const Value& EntryFunction() const noexcept { return handler; }

        // The kinds share their fields, so that a record takes 112 bytes
        // (each job is written, moved out and cleared once).
        uint8_t kind = Callback;
        // Kind 0, the promise family's: the reaction type, and its step
        // (HandlerStep and the others above).
        uint8_t reactionType = 0;
        uint8_t reactionWord = 0;
        // Kind 0: the result capability.
        Value capability[3];
        // Kind 0: the reaction's handler; kind 1: the thenable's then
        // function; kind 2: the callback.
        Value handler;
        // Kind 0: the value handed to the reaction; kind 1: the thenable.
        Value argument;
        // Kind 1: the promise to resolve.
        CellRef promise;
        CellRef realm;
        // The incumbent realm when the job was queued (kind 0: the
        // reaction's).
        CellRef incumbentRealm;
    };
    static_assert(sizeof(Job) == 112, "a job record is meant to take 112 bytes");

    class JobQueue
    {
    public:
        // Taken records up to which the queue is never compacted.
        static constexpr uint64_t CompactionThreshold = 255;

        JobQueue() noexcept = default;
        JobQueue(const JobQueue&) = delete;
        JobQueue& operator=(const JobQueue&) = delete;
        ~JobQueue() { Clear(); }

        // Appends an empty job holding the realm and gives it to the caller to
        // fill, which must queue nothing else until it has done so (a record
        // left unfilled runs as a callback of an undefined handler: a
        // TypeError).
        Job& Append(Cell* realm);
        bool IsEmpty() const noexcept { return m_readPosition == m_count; }
        // Relocates the next job's words into storage (room for a Job, aligned for one) and
        // returns the job there, the caller's to destroy; the queue resets itself when that was
        // the last.
        Job* TakeInto(void* storage) noexcept;
        // Destroys every job without running it and the rejected list.
        void Clear() noexcept;

        uint64_t Count() const noexcept { return m_count; }
        uint64_t ReadPosition() const noexcept { return m_readPosition; }
        uint64_t Pending() const noexcept { return m_count - m_readPosition; }
        CellArray& RejectedPromises() noexcept { return m_rejectedPromises; }
        bool IsDraining() const noexcept { return m_draining; }
        void SetDraining(bool draining) noexcept { m_draining = draining; }

    private:
        // Room for one more record: compacts, or grows the array (moving only
        // the untaken records, to its front).
        void MakeRoom();
        void DestroyRecords() noexcept;

        // Records below the read position were taken and are destroyed: only
        // those from it up to the count are live.
        uint64_t m_count = 0;
        uint64_t m_capacity = 0;
        Job* m_records = nullptr;
        uint64_t m_readPosition = 0;
        CellArray m_rejectedPromises;
        bool m_draining = false;
    };

    // Installed by the promise family (Runtime::SetPromiseJobs).
    class PromiseJobs
    {
    public:
        virtual ~PromiseJobs() = default;
        // Runs a job of kind 0 or 1; throws what the job throws.
        virtual void RunJob(Runtime* runtime, Job& job) = 0;
        // The promise's handled flag and its result.
        virtual bool IsHandled(Object* promise) = 0;
        virtual Value Result(Object* promise) = 0;
    };
}
