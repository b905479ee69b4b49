#pragma once

// Fetches run on the request scheduler's "Requests" threads, within its
// limits, for an owner that must not block (or that blocks only on a wake
// event):
// - StreamedFetch: an http or https fetch whose final head and decoded body
//   pieces are collected for the owner to Poll, or go straight into a
//   download.
// - ScheduledFetch: a whole-body fetch of any scheme whose result the owner
//   takes when it is done, or Waits for.
// Both are shared, counted states with a lock and a wake event of their own;
// the lock is never held while the fetch runs, while a download method runs
// or while waiting. Failures are results with a sentence and an error kind
// (never left at 0); exceptions of the fetch are turned into such results.

#include "browser/downloads/Download.h"
#include "browser/net/RequestScheduler.h"
#include "core/Event.h"
#include "core/Lock.h"
#include "core/Pointer.h"
#include "core/String.h"
#include "veskarind/FetchResult.h"

#include <cstdint>

namespace veskarind
{
    class Fetcher;

    class StreamedFetch : public core::detail::AtomicRefCountBase<StreamedFetch>
    {
    public:
        // A piece is above the size (about 110 KiB) from which the run-time library's heap
        // decommits a freed block and serves the next from fresh pages, but well within the
        // sizes the program's heap keeps for reuse: a page reading a long body gets the blocks
        // of the pieces it has dropped again instead of faulting in and zeroing new pages for
        // every one, where one buffer of the whole body was fresh pages and an unmapping.
        static constexpr uint64_t BodyPieceSize = 256 * 1024;
        // The body bytes an acknowledged fetch hands over beyond what its owner acknowledged: the
        // fetching thread waits at it before it reads on. Four pieces keep a reader that takes
        // the body as it comes supplied across the hops between the threads.
        static constexpr uint64_t AcknowledgeWindow = 4 * BodyPieceSize;

        // What one Poll hands over.
        struct Progress
        {
            bool hasHead = false;
            FetchResult head;
            // The body bytes in order, in pieces of at most BodyPieceSize.
            core::Array<core::Array<uint8_t>> pieces;
            uint64_t received = 0;
            bool done = false;
            bool success = false;
            core::String error;
            bool blockedByLocalNetworkAccess = false;
            uint8_t errorKind = FetchErrorKind::None;
            FetchTiming timing;
        };

        // Queues the fetch (http and https only). With a download, the head
        // and the body go to it and Poll sees neither. An acknowledged fetch
        // hands over at most AcknowledgeWindow body bytes (and one piece of
        // the network's) beyond those its owner acknowledged.
        static core::RCPtr<StreamedFetch> Start(browser::RequestScheduler* scheduler, const browser::RequestKey& key,
                                                core::RCPtr<Fetcher> fetcher, const browser::ResourceRequest& request,
                                                bool priority, core::RCPtr<browser::downloads::Download> download,
                                                bool acknowledged = false);

        // What arrived since the last poll; the head only once.
        void Poll(Progress* progress);
        // Nothing more is wanted: a queued fetch ends "called off", a running
        // one stops at once, wherever it waits on the network; the owner's wake
        // event is posted.
        void Cancel();
        // Back-pressure: while paused (or, for an acknowledged fetch, while
        // the window is full), the fetching thread waits after the body piece
        // it hands over, before the connection's next read is queued, so
        // nothing more is read from the network; Resume (or Acknowledge, or
        // Cancel) lets it go on.
        void Pause();
        void Resume();
        // The owner's reader has taken in the first total body bytes (a
        // running count; a smaller one than before changes nothing).
        void Acknowledge(uint64_t total);
        // Posted when something new can be polled; a waiter consumes it and
        // then calls ConsumeSignal before polling.
        core::Event WakeEvent() const { return m_wake; }
        void ConsumeSignal();
        // An owner's event, shared by its fetches, posted as well when something new can be
        // polled and nothing was posted to it since the owner's last Poll (at once when
        // something is waiting already).
        void AlsoWake(core::Event wake);
        // Whether the body is still to come for a reader that takes it: not paused, not ended,
        // not cancelled, not going to a download.
        bool IsFlowing() const;

        // Hands the rest of the fetch to a download, once the owner has taken
        // the head: the bytes polled so far are the caller's, those still
        // buffered go to the download at once, later ones straight to it, and
        // the download is finished with the fetch (now, when it has ended).
        void AttachDownload(core::RCPtr<browser::downloads::Download> download);

        // Called by the fetcher on the fetching thread; false stops the transfer.
        bool OnHead(FetchResult& head);
        bool OnBody(const uint8_t* bytes, uint64_t length);
        // Called by the job once, at the end.
        void Complete(bool success, FetchResult& result);

        StreamedFetch();
        ~StreamedFetch() override;

    private:
        // Called under the lock.
        void Signal();
        // Called under the lock: whether the fetching thread must wait before it reads on.
        bool Held() const noexcept;
        // Called under the lock: the pending pieces, the last copied down to its size when it is
        // mostly room. The taker keeps the blocks it is given (an array buffer counts their
        // capacity), so a body that trickles in, a few bytes a poll, would otherwise hold a whole
        // piece for each.
        core::Array<core::Array<uint8_t>> TakePieces();

        mutable core::SRWLock m_lock;
        bool m_cancelled = false;
        bool m_paused = false;
        bool m_acknowledged = false;
        uint64_t m_acknowledgedBytes = 0;
        // Signalled by Resume and Cancel for a fetching thread held by a pause.
        core::Event m_resume;
        bool m_headReceived = false;
        bool m_headTaken = false;
        FetchResult m_head;
        // Filled in order; only the last has room left.
        core::Array<core::Array<uint8_t>> m_pendingPieces;
        uint64_t m_received = 0;
        bool m_done = false;
        bool m_success = false;
        core::String m_error;
        bool m_blocked = false;
        uint8_t m_errorKind = FetchErrorKind::None;
        FetchTiming m_timing;
        core::Event m_wake;
        bool m_signalled = false;
        core::Event m_ownerWake;
        bool m_ownerSignalled = false;
        core::RCPtr<browser::downloads::Download> m_download;
        // The scheduler's job that runs the fetch, held while its reader stops taking the body
        // (the fetcher holds it already from the head on, unless MostHeld jobs were held then).
        browser::RequestScheduler::JobHandle m_job;
    };

    class ScheduledFetch : public core::detail::AtomicRefCountBase<ScheduledFetch>
    {
    public:
        static core::RCPtr<ScheduledFetch> Start(browser::RequestScheduler* scheduler, const browser::RequestKey& key,
                                                 core::RCPtr<Fetcher> fetcher,
                                                 const browser::ResourceRequest& request, bool priority);
        void Complete(bool success, FetchResult& result);
        // Blocks until the fetch is done, moving it ahead of other queued jobs;
        // with a deadline (core::Clock ticks, 0 for none) gives up at it and
        // answers false.
        bool Wait(browser::RequestScheduler* scheduler, uint64_t deadline = 0);

        bool IsDone() const;
        // Takes the result once done (marks it taken); returns the fetch's success.
        bool TakeResult(FetchResult* result, bool* successBelow400 = nullptr);
        // Done, succeeded below 400 and not taken: copies the body and the
        // "Content-Type" text, leaving the result in place.
        bool CopyResult(core::Array<uint8_t>* bytes, core::String* type) const;
        bool SucceededBelow400() const;
        // The order in which fetches finished (1 for the first in the process).
        uint32_t CompletionNumber() const;
        core::Event WakeEvent() const { return m_wake; }

        ScheduledFetch();
        ~ScheduledFetch() override;

    private:
        mutable core::SRWLock m_lock;
        core::Event m_wake;
        bool m_done = false;
        bool m_success = false;
        bool m_successBelow400 = false;
        bool m_taken = false;
        FetchResult m_result;
        uint32_t m_completionNumber = 0;
        uint64_t m_jobId = 0;
    };

    // A blocking fetch that still obeys the scheduler's limits: http and
    // https wait in the scheduler (ahead of other queued jobs); other schemes,
    // or no scheduler, run on the calling thread.
    bool FetchThroughScheduler(browser::RequestScheduler* scheduler, const browser::RequestKey& key,
                               core::RCPtr<Fetcher> fetcher, const browser::ResourceRequest& request,
                               FetchResult* result);
}
