/*
 * Runs fetches as scheduler jobs that report into a shared state, which the job's lambda keeps
 * alive even when the owner lets go of it. For a streamed fetch the fetching thread passes through
 * OnHead, OnBody and Complete, while the owner polls, pauses, acknowledges or cancels from its
 * side; m_lock guards what both touch, and two events carry the wake-ups to the owner. With a
 * download attached, head and body bypass the buffer. A scheduled fetch reports just once, through
 * Complete, after which its owner takes or copies the result.
 */
#include "veskarind/StreamedFetch.h"

#include "browser/downloads/Download.h"
#include "browser/net/RequestScheduler.h"
#include "core/Exception.h"
#include "core/Format.h"
#include "core/Platform.h"
#include "veskarind/Fetcher.h"
#include "veskarind/URLText.h"

#include <atomic>

namespace veskarind
{
    using namespace core::literals;

    namespace
    {
        // Process-wide; Complete adds 1 and uses the new value, so 0 is left to mean a fetch that
        // has not finished.
        std::atomic<uint32_t> g_scheduledFetchCompletions{0};

        // One fetch on the job's thread, with exceptions turned into failures.
        template <typename Run>
        bool RunFetchJobGuarded(const browser::ResourceRequest& request, FetchResult& result, Run&& run)
        {
            bool success = false;
            try
            {
                success = run();
            }
            catch (const core::Exception& exception)
            {
                result.error = core::FormatToString("Fetching {0} failed: {1}",
                                                    URLForDisplay(URLWithoutFragment(request.url)),
                                                    exception.Message());
                success = false;
            }
            catch (...)
            {
                result.error =
                    core::FormatToString("Fetching {0} failed", URLForDisplay(URLWithoutFragment(request.url)));
                success = false;
            }
            // Covers a plain false from run as well as the exceptions above: a failure leaves here
            // with a kind other than None, and a kind the fetch set itself is kept.
            if (!success && result.errorKind == FetchErrorKind::None)
                result.errorKind = FetchErrorKind::Other;
            return success;
        }

        void CallOffFetch(const browser::ResourceRequest& request, FetchResult& result)
        {
            // Cleared first, so that nothing but the failure is left in the result.
            result.Clear();
            result.Fail(FetchErrorKind::Other, core::FormatToString("The request for {0} was called off",
                                                                    URLForDisplay(URLWithoutFragment(request.url))));
        }
    }

    StreamedFetch::StreamedFetch() : m_resume(core::Event::Create()), m_wake(core::Event::Create())
    {
    }

    StreamedFetch::~StreamedFetch() = default;

    core::RCPtr<StreamedFetch> StreamedFetch::Start(browser::RequestScheduler* scheduler,
                                                    const browser::RequestKey& key, core::RCPtr<Fetcher> fetcher,
                                                    const browser::ResourceRequest& request, bool priority,
                                                    core::RCPtr<browser::downloads::Download> download,
                                                    bool acknowledged)
    {
        core::RCPtr<StreamedFetch> state(new StreamedFetch());
        // These fields are set before Enqueue, because the job may start on another thread before
        // Enqueue returns. With a download the head counts as taken from the outset, so Poll does
        // not report one.
        state->m_acknowledged = acknowledged;
        state->m_download = static_cast<core::RCPtr<browser::downloads::Download>&&>(download);
        if (state->m_download)
            state->m_headTaken = true;
        const uint64_t id = scheduler->Enqueue(
            key,
            [state, fetcher = static_cast<core::RCPtr<Fetcher>&&>(fetcher), request](bool run) {
                // Both branches end in Complete, so an owner waiting for the end is woken whether
                // the fetch ran, was cancelled while queued or was refused by the scheduler with
                // run false.
                FetchResult result;
                bool cancelled;
                {
                    core::SRWLockGuard guard(state->m_lock);
                    cancelled = state->m_cancelled;
                }
                if (run && !cancelled)
                {
                    result.timing.fetchStart = static_cast<int64_t>(core::Clock::Now());
                    const bool success = RunFetchJobGuarded(request, result, [&] {
                        return fetcher->FetchHTTP(request, &result, state.Get());
                    });
                    state->Complete(success, result);
                }
                else
                {
                    CallOffFetch(request, result);
                    state->Complete(false, result);
                }
            },
            priority);
        // Taken by the fetching thread only once it is held, long after its job started.
        core::SRWLockGuard guard(state->m_lock);
        state->m_job = scheduler->HandleOf(id);
        return state;
    }

    // Two latches keep the events from being posted over and over: three pieces arriving between
    // two polls post the owner's event once. m_ownerSignalled is cleared by Poll and m_signalled
    // by ConsumeSignal, so a user of one event does not disturb the other.
    void StreamedFetch::Signal()
    {
        if (!m_ownerSignalled && m_ownerWake)
        {
            m_ownerSignalled = true;
            m_ownerWake.Signal();
        }
        if (m_signalled)
            return;
        m_signalled = true;
        m_wake.Signal();
    }

    void StreamedFetch::AlsoWake(core::Event wake)
    {
        core::SRWLockGuard guard(m_lock);
        m_ownerWake = static_cast<core::Event&&>(wake);
        m_ownerSignalled = false;
        // The same things Poll would hand over. They may have come before the event was set, and
        // their Signal could not reach it then.
        if ((m_headReceived && !m_headTaken) || !m_pendingPieces.IsEmpty() || m_done)
        {
            m_ownerSignalled = true;
            m_ownerWake.Signal();
        }
    }

    bool StreamedFetch::IsFlowing() const
    {
        // A full acknowledge window is not looked at: a fetch waiting for its reader's
        // acknowledgement still counts as flowing.
        core::SRWLockGuard guard(m_lock);
        return !m_done && !m_cancelled && !m_paused && !m_download;
    }

    void StreamedFetch::ConsumeSignal()
    {
        core::SRWLockGuard guard(m_lock);
        // Cleared before the poll, not after it: a piece arriving between a poll and a later
        // clearing would find the latch still set, post nothing and leave the waiter asleep.
        m_signalled = false;
    }

    bool StreamedFetch::OnHead(FetchResult& head)
    {
        core::SRWLockGuard guard(m_lock);
        if (m_cancelled)
            return false;
        // Set on the download's road too, since Complete grants success only to a fetch whose head
        // came.
        m_headReceived = true;
        if (!m_download)
        {
            m_head = static_cast<FetchResult&&>(head);
            Signal();
            return true;
        }
        m_headTaken = true;
        // A counted copy, so that the download can be called after the lock is released.
        core::RCPtr<browser::downloads::Download> download = m_download;
        guard.Release();
        if (head.status < 400)
        {
            const core::String* disposition = head.FirstHeader("Content-Disposition"_sv);
            return download->Respond(head.url, head.contentType,
                                     disposition != nullptr ? disposition->View() : core::StringView(),
                                     PlainContentLength(head.headers));
        }
        // A 404, for instance, ends the download with its status text instead of saving the error
        // page, and false stops the transfer. Complete later calls Finish on the same download
        // with the fetch's own outcome.
        download->Finish(false, core::FormatToString("{0} from {1}", HttpStatusText(head), URLForDisplay(head.url)));
        return false;
    }

    bool StreamedFetch::OnBody(const uint8_t* bytes, uint64_t length)
    {
        core::SRWLockGuard guard(m_lock);
        if (m_cancelled)
            return false;
        m_received += length;
        if (m_download)
        {
            // Neither Pause nor the acknowledge window holds back bytes on this road: the call
            // returns before Held is asked.
            core::RCPtr<browser::downloads::Download> download = m_download;
            guard.Release();
            return download->Append(bytes, length);
        }
        while (length != 0)
        {
            // Bytes go into the room left in the last piece before a new one is made. With nothing
            // pending and pieces of exactly 256 KiB, 300 KiB become a full piece and one of 44
            // KiB, which the next call fills further.
            core::Array<uint8_t>* last = m_pendingPieces.IsEmpty() ? nullptr : &m_pendingPieces[m_pendingPieces.Count() - 1];
            if (last == nullptr || last->Count() == last->Capacity())
            {
                // Reserved before it joins the list, so that a heap that refuses leaves no empty piece.
                core::Array<uint8_t> fresh;
                fresh.Reserve(BodyPieceSize);
                last = &m_pendingPieces.PushBack(static_cast<core::Array<uint8_t>&&>(fresh));
            }
            core::Array<uint8_t>& piece = *last;
            const uint64_t room = piece.Capacity() - piece.Count();
            const uint64_t taken = length < room ? length : room;
            piece.InsertRange(piece.end(), bytes, bytes + taken);
            bytes += taken;
            length -= taken;
        }
        Signal();
        bool held = Held();
        if (!held)
            return true;
        // Copied under the lock that guards it; holding the job and waiting then happen without
        // the lock, which Resume, Acknowledge, Cancel and Poll need.
        const browser::RequestScheduler::JobHandle job = m_job;
        guard.Release();
        // While it waits, the connection counts against its origin alone: a body left unread
        // keeps no request of another origin of the tab waiting.
        const bool counted = job.Hold();
        // Waited here, inside the connection's receive, so that its next read is not queued.
        bool going = true;
        while (held)
        {
            // A wake-up is no permission to go on: Resume may come while the window is still full,
            // or Pause again before the lock is taken, so the state is asked afresh.
            m_resume.Wait();
            core::SRWLockGuard again(m_lock);
            if (m_cancelled)
            {
                going = false;
                break;
            }
            held = Held();
        }
        // Gives back only a hold gained above; where Hold answered false there is nothing of this
        // call's to release.
        if (counted)
            job.Release();
        return going;
    }

    bool StreamedFetch::Held() const noexcept
    {
        // The first comparison keeps the unsigned subtraction from wrapping when the owner
        // acknowledged more than has arrived. The window is 1024 KiB: with 1300 KiB received and
        // 200 acknowledged the gap of 1100 holds the thread, and acknowledging 300 brings it to
        // 1000 and frees it.
        return m_paused || (m_acknowledged && m_received > m_acknowledgedBytes &&
                             m_received - m_acknowledgedBytes >= AcknowledgeWindow);
    }

    void StreamedFetch::Complete(bool success, FetchResult& result)
    {
        core::SRWLockGuard guard(m_lock);
        m_done = true;
        m_success = success && m_headReceived;
        m_error = static_cast<core::String&&>(result.error);
        m_blocked = result.blockedByLocalNetworkAccess;
        m_errorKind = result.errorKind;
        m_timing = result.timing;
        // A fetch that reports success without having delivered a head is turned into a failure;
        // an error text it already has is kept.
        if (success && !m_headReceived && m_error.IsEmpty())
        {
            m_error = core::String("the response stopped before its headers");
            m_errorKind = FetchErrorKind::Other;
        }
        Signal();
        core::RCPtr<browser::downloads::Download> download = m_download;
        // The text was moved out of the result above; the caller gets it back, with the sentence
        // put in for a missing head.
        result.error = m_error;
        // Local copies, because the download is finished after the lock is released.
        const bool ended = m_success;
        const core::String message = m_error;
        guard.Release();
        if (download)
            download->Finish(ended, message);
    }

    void StreamedFetch::AttachDownload(core::RCPtr<browser::downloads::Download> download)
    {
        core::SRWLockGuard guard(m_lock);
        // From here on OnBody sends its bytes to the download. The head counts as taken even if it
        // was not polled, so Poll will not report it any more.
        m_download = download;
        m_headTaken = true;
        // Under the lock, so that no later piece overtakes the buffered ones.
        core::Array<core::Array<uint8_t>> pieces = TakePieces();
        for (core::Array<uint8_t>& piece : pieces)
            download->AppendBuffered(static_cast<core::Array<uint8_t>&&>(piece));
        // Whether the fetch had ended is read under the same lock that set m_download. If it had,
        // Complete saw no download and it is finished here; if not, Complete will find it and
        // finish it.
        const bool ended = m_done;
        const bool success = m_success;
        const core::String error = m_error;
        guard.Release();
        if (ended)
            download->Finish(success, error);
    }

    core::Array<core::Array<uint8_t>> StreamedFetch::TakePieces()
    {
        core::Array<core::Array<uint8_t>> pieces = static_cast<core::Array<core::Array<uint8_t>>&&>(m_pendingPieces);
        // Replaced by a new array, so that the member is surely empty for the next OnBody after
        // the move.
        m_pendingPieces = core::Array<core::Array<uint8_t>>();
        if (pieces.IsEmpty())
            return pieces;
        core::Array<uint8_t>& last = pieces[pieces.Count() - 1];
        // With a capacity of 256 KiB, a last piece of 200 KiB is handed on as it is, while one of
        // 100 KiB is copied into a block reserved for its size. The pieces before it are full.
        if (last.Count() > last.Capacity() / 2)
            return pieces;
        core::Array<uint8_t> exact;
        try
        {
            exact.Reserve(last.Count());
        }
        catch (const core::OutOfMemory&)
        {
            return pieces; // handed on with its room, which is no worse
        }
        exact.InsertRange(exact.end(), last.begin(), last.end());
        last = static_cast<core::Array<uint8_t>&&>(exact);
        return pieces;
    }

    void StreamedFetch::Poll(Progress* progress)
    {
        core::SRWLockGuard guard(m_lock);
        // Cleared under the lock that also covers the taking, so whatever arrives after this poll
        // posts the owner's event again. m_signalled is left alone; that is ConsumeSignal's part.
        m_ownerSignalled = false;
        if (m_headReceived && !m_headTaken)
        {
            progress->head = static_cast<FetchResult&&>(m_head);
            m_head.Clear();
            progress->hasHead = true;
            m_headTaken = true;
        }
        else
            progress->hasHead = false;
        progress->pieces = TakePieces();
        // The running total of the whole fetch, not the size of these pieces. The last pieces and
        // done can come in one poll, so the pieces must be used before done is acted on.
        progress->received = m_received;
        progress->done = m_done;
        progress->success = m_success;
        progress->error = m_error;
        progress->blockedByLocalNetworkAccess = m_blocked;
        progress->errorKind = m_errorKind;
        progress->timing = m_timing;
    }

    void StreamedFetch::Cancel()
    {
        browser::RequestScheduler::JobHandle job;
        {
            core::SRWLockGuard guard(m_lock);
            // Set before m_resume is signalled, so that a thread held in OnBody sees it on waking
            // and stops. m_done is not set here; it follows from Complete when the job ends.
            m_cancelled = true;
            m_pendingPieces = core::Array<core::Array<uint8_t>>();
            m_resume.Signal();
            // An owner waiting for the fetch wakes to see that it is over.
            Signal();
            job = m_job;
        }
        // A running request lets go of its connection now, not at its next head or piece.
        job.Cancel();
    }

    void StreamedFetch::Pause()
    {
        core::SRWLockGuard guard(m_lock);
        // Takes effect at the end of the next OnBody call, whose bytes are still buffered. Poll
        // goes on handing out what is there.
        m_paused = true;
    }

    void StreamedFetch::Resume()
    {
        core::SRWLockGuard guard(m_lock);
        // Without a pause there is nobody to release here, and a needless signal would be left
        // behind on the event.
        if (!m_paused)
            return;
        m_paused = false;
        m_resume.Signal();
    }

    void StreamedFetch::Acknowledge(uint64_t total)
    {
        core::SRWLockGuard guard(m_lock);
        if (total <= m_acknowledgedBytes)
            return;
        // Signals only on the step from held to free. While the fetch is paused Held stays true,
        // and the later Resume does the waking.
        const bool held = Held();
        m_acknowledgedBytes = total;
        if (held && !Held())
            m_resume.Signal();
    }

    ScheduledFetch::ScheduledFetch() : m_wake(core::Event::Create())
    {
    }

    ScheduledFetch::~ScheduledFetch() = default;

    core::RCPtr<ScheduledFetch> ScheduledFetch::Start(browser::RequestScheduler* scheduler,
                                                      const browser::RequestKey& key, core::RCPtr<Fetcher> fetcher,
                                                      const browser::ResourceRequest& request, bool priority)
    {
        core::RCPtr<ScheduledFetch> state(new ScheduledFetch());
        const uint64_t id = scheduler->Enqueue(
            key,
            [state, fetcher = static_cast<core::RCPtr<Fetcher>&&>(fetcher), request](bool run) {
                FetchResult result;
                bool success = false;
                if (run)
                    success = RunFetchJobGuarded(request, result, [&] { return fetcher->Fetch(request, &result); });
                else
                    CallOffFetch(request, result);
                state->Complete(success, result);
            },
            priority);
        core::SRWLockGuard guard(state->m_lock);
        // The job may have finished already; the id then does no harm, as Wait looks at m_done
        // before using it.
        state->m_jobId = id;
        return state;
    }

    void ScheduledFetch::Complete(bool success, FetchResult& result)
    {
        {
            core::SRWLockGuard guard(m_lock);
            m_success = success;
            // Worked out before the result is moved away, and kept apart so that it can still be
            // asked after TakeResult.
            m_successBelow400 = success && result.status < 400;
            m_result = static_cast<FetchResult&&>(result);
            m_completionNumber = g_scheduledFetchCompletions.fetch_add(1) + 1;
            m_done = true;
        }
        // Signalled after m_done is set, so that a woken waiter finds it true.
        m_wake.Signal();
    }

    bool ScheduledFetch::Wait(browser::RequestScheduler* scheduler, uint64_t deadline)
    {
        uint64_t id;
        {
            core::SRWLockGuard guard(m_lock);
            if (m_done)
                return true;
            id = m_jobId;
        }
        if (scheduler != nullptr && id != 0)
            scheduler->MarkUrgent(id);
        for (;;)
        {
            {
                // Asked before the deadline is, so a fetch that finished just as the time ran out
                // is still answered with true.
                core::SRWLockGuard guard(m_lock);
                if (m_done)
                    return true;
            }
            // Without a deadline a wake-up leads back to the check of m_done; a wait that fails
            // ends the loop with true instead of spinning.
            if (deadline == 0)
            {
                if (!m_wake.Wait())
                    return true;
                continue;
            }
            const uint64_t now = core::Clock::Now();
            if (now >= deadline)
                return false;
            // Rounded up, so that the wait never ends just before the deadline.
            const uint64_t left = ((deadline - now) * 1000 + core::Clock::Frequency - 1) / core::Clock::Frequency;
            // Windows takes 0xFFFFFFFF milliseconds as no timeout at all, so the wait is capped
            // one below it; a longer remainder is waited for in several rounds.
            if (m_wake.WaitFor(left > 0xFFFFFFFEu ? 0xFFFFFFFEu : static_cast<uint32_t>(left)) ==
                core::Event::WaitResult::Destroyed)
                return true;
        }
    }

    bool ScheduledFetch::IsDone() const
    {
        core::SRWLockGuard guard(m_lock);
        return m_done;
    }

    bool ScheduledFetch::TakeResult(FetchResult* result, bool* successBelow400)
    {
        // Does not wait or check m_done: before the end it would hand out an empty result and
        // false, so Wait or IsDone must come first. Afterwards CopyResult refuses, while the
        // success flags and the number remain.
        core::SRWLockGuard guard(m_lock);
        *result = static_cast<FetchResult&&>(m_result);
        m_result.Clear();
        m_taken = true;
        if (successBelow400 != nullptr)
            *successBelow400 = m_successBelow400;
        return m_success;
    }

    bool ScheduledFetch::CopyResult(core::Array<uint8_t>* bytes, core::String* type) const
    {
        core::SRWLockGuard guard(m_lock);
        // When refused, both outputs are left as they were.
        if (!m_done || !m_successBelow400 || m_taken)
            return false;
        *bytes = m_result.body;
        *type = m_result.contentType;
        return true;
    }

    bool ScheduledFetch::SucceededBelow400() const
    {
        core::SRWLockGuard guard(m_lock);
        // Also false while the fetch is still running, so false alone does not mean failure.
        return m_successBelow400;
    }

    uint32_t ScheduledFetch::CompletionNumber() const
    {
        core::SRWLockGuard guard(m_lock);
        // 0 until the fetch is done.
        return m_completionNumber;
    }

    bool FetchThroughScheduler(browser::RequestScheduler* scheduler, const browser::RequestKey& key,
                               core::RCPtr<Fetcher> fetcher, const browser::ResourceRequest& request,
                               FetchResult* result)
    {
        if (scheduler == nullptr || (!URLHasScheme(request.url, "http"_sv) && !URLHasScheme(request.url, "https"_sv)))
            return fetcher->Fetch(request, result);
        browser::RequestKey originKey = key;
        // The origin of the requested address replaces the one in the caller's key, so the fetch
        // is counted against the origin it really goes to.
        originKey.origin = browser::RequestScheduler::OriginKey(request.url);
        core::RCPtr<ScheduledFetch> state =
            ScheduledFetch::Start(scheduler, originKey, static_cast<core::RCPtr<Fetcher>&&>(fetcher), request, true);
        // Waits without a deadline, so that the result is there to be taken next.
        state->Wait(scheduler);
        return state->TakeResult(result);
    }
}
