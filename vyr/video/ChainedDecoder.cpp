/*
 * Decodes packets that each build on the one before, back to a key packet, and hands out pictures
 * by frame number. FetchPicture has Start queue a task for each packet missing from the chain;
 * RunDecodeTask waits for the predecessor, calls DecodePacket and stores the outcome in the
 * packet's entry. Extra work for a packet goes through DispatchWork. m_mainLock guards the
 * entries, runId tells one decode of a packet from the next, and Cancel raises m_generation so
 * that work nobody has asked for since gives up. Results are dropped once the next packet is
 * settled, except for a few kept tips.
 */
#include "vyr/video/ChainedDecoder.h"

#include "core/Exception.h"
#include "vyr/graphics/Image.h"
#include "vyr/ui/PictureConversion.h"
#include "vyr/video/VideoCompositor.h"
#include "vyr/video/VideoException.h"
#include "vyr/video/VideoFileReader.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace vyr::video
{
    namespace
    {
        // Decode tasks run deep codec code: a larger stack than the
        // scheduler's default.
        constexpr uint64_t ChainedDecodeStackSize = 131072;
        // Free plane sets a pool keeps: a decoder holds three references,
        // and the pipeline's requests keep several pictures in flight that
        // end in bursts.
        constexpr uint64_t ChainedPooledPlaneSets = 6;
    }

    // Holds plane buffers of finished pictures for reuse. It is reference counted because pictures
    // may outlive the decoder: the decoder holds one reference and so does each picture that has
    // to return its planes.
    struct ChainedDecoder::PicturePool : core::detail::AtomicRefCountBase<PicturePool>
    {
        struct PlaneSet
        {
            core::Array<uint8_t> planes[3];
            core::Array<uint8_t> side;
        };

        core::SRWLock lock;
        core::Array<PlaneSet> free;

        // Keeps the planes when the pool has room and they are of the size
        // it keeps (the size of the pictures last asked for).
        void Give(core::Array<uint8_t> (&planes)[3], core::Array<uint8_t>& side) noexcept
        {
            core::SRWLockGuard guard(lock);
            // The capacity test keeps PushBack from having to allocate, which could throw out of
            // this noexcept method. When refused, the buffers stay with the caller and are freed
            // with the picture.
            if (free.Count() >= ChainedPooledPlaneSets || free.Count() == free.Capacity())
                return;
            // Comparing with the first set is enough, since this test keeps all sets in the pool
            // at the same plane sizes. The size of side is not compared.
            if (!free.IsEmpty())
                for (uint32_t plane = 0; plane < 3; ++plane)
                    if (free[0].planes[plane].Count() != planes[plane].Count())
                        return;
            PlaneSet& set = free.PushBack(PlaneSet{});
            for (uint32_t plane = 0; plane < 3; ++plane)
                set.planes[plane] = std::move(planes[plane]);
            set.side = std::move(side);
        }

        // A set of the given sizes, or none; sets of other sizes are dropped.
        bool Take(const uint64_t (&sizes)[3], core::Array<uint8_t> (&planes)[3], core::Array<uint8_t>& side) noexcept
        {
            core::SRWLockGuard guard(lock);
            while (!free.IsEmpty())
            {
                PlaneSet& set = free[free.Count() - 1];
                bool fits = true;
                for (uint32_t plane = 0; plane < 3; ++plane)
                    fits = fits && set.planes[plane].Count() == sizes[plane];
                if (fits)
                {
                    // The buffers come back with the bytes of their former picture still in them.
                    for (uint32_t plane = 0; plane < 3; ++plane)
                        planes[plane] = std::move(set.planes[plane]);
                    side = std::move(set.side);
                    free.RemoveAt(free.Count() - 1);
                    return true;
                }
                // All sets share one size, so if the last does not fit, none does. This happens
                // when the picture size changes, and the pool then fills up again with the new
                // size.
                free.Clear();
            }
            return false;
        }
    };

    ChainedDecoder::PooledPicture::~PooledPicture()
    {
        if (returnTo == nullptr)
            return;
        // The planes go back before the reference is dropped, as dropping it may delete the pool.
        // Adopt takes over the reference that TakePooledPlanes detached.
        returnTo->Give(planes, side);
        core::RCPtr<PicturePool>::Adopt(returnTo).Release();
    }

    // Finds the last frame whose timestamp is not after the time, by binary search, so timestamps
    // must not decrease. With frames at 0, 40 and 80 and time 50, low goes from 0 to 2, high from
    // 3 to 2, and the answer is 1. A time before the first frame gives 0, and so does an empty
    // video.
    uint64_t IVideoDecoder::FindFrame(int64_t time) const
    {
        uint64_t low = 0;
        uint64_t high = FrameCount();
        while (low < high)
        {
            const uint64_t middle = low + (high - low) / 2;
            if (FrameTimestamp(middle) > time)
                high = middle;
            else
                low = middle + 1;
        }
        return low == 0 ? 0 : low - 1;
    }

    // The array is resized to the packet, so one buffer can serve for packet after packet.
    void ReadWholePacket(const IVideoFileReader& reader, uint64_t index, core::Array<uint8_t>& bytes)
    {
        const uint64_t size = reader.PacketSize(index);
        bytes.Resize(size);
        reader.ReadPacket(index, 0, size, bytes.Data());
    }

    ChainedDecoder::ChainedDecoder(IVideoFileReader* reader, core::AsyncScheduler* scheduler)
        : m_reader(reader), m_scheduler(scheduler)
    {
        m_colour = reader->ColourDescription();
        m_picturePool = core::RCPtr<PicturePool>(new PicturePool);
        // Give takes a set only while there is spare capacity, so without this reservation the
        // pool would have no room guaranteed.
        m_picturePool->free.Reserve(ChainedPooledPlaneSets);
    }

    core::RCPtr<DecodedPicture> ChainedDecoder::NewPicture(int32_t width, int32_t height, uint32_t lumaPitch,
                                                           uint32_t lumaRows, int32_t rowCount, int32_t bitDepth)
    {
        core::RCPtr<PooledPicture> picture(
            new PooledPicture(width, height, lumaPitch, lumaRows, rowCount, bitDepth, false));
        TakePooledPlanes(*picture);
        return core::RCPtr<DecodedPicture>(std::move(picture));
    }

    void ChainedDecoder::TakePooledPlanes(PooledPicture& picture)
    {
        const uint64_t sampleBytes = picture.BytesPerSample();
        uint64_t sizes[3];
        // Strides count samples, not bytes: a stride of 1920 with 1088 rows of 2-byte samples
        // makes 4177920 bytes.
        for (uint32_t plane = 0; plane < 3; ++plane)
            sizes[plane] = picture.strides[plane] * picture.planeRows[plane] * sampleBytes;
        if (!m_picturePool->Take(sizes, picture.planes, picture.side))
            for (uint32_t plane = 0; plane < 3; ++plane)
                picture.planes[plane].Resize(sizes[plane]);
        // Only the first call for a picture takes a pool reference, since the picture's destructor
        // gives back just one.
        if (picture.returnTo == nullptr)
        {
            core::RCPtr<PicturePool> kept = m_picturePool;
            picture.returnTo = kept.Detach();
        }
    }

    ChainedDecoder::~ChainedDecoder()
    {
        // Tasks hold a plain pointer to this decoder, so none may outlive it. The members of a
        // derived class are already destroyed here; work that uses them must be waited for in the
        // derived destructor.
        WaitForTasks();
    }

    void ChainedDecoder::WaitForTasks() noexcept
    {
        while (__atomic_load_n(&m_tasksInFlight, __ATOMIC_ACQUIRE) != 0)
            std::this_thread::yield();
    }

    // Makes one frame of each packet that is shown. With show flags 1, 0, 1, frames 0 and 1 come
    // from packets 0 and 2, while packet 1 is only decoded for those that build on it. The other
    // tables need an entry for every key flag. Frames are appended to the lists, so this is meant
    // to be called once.
    void ChainedDecoder::SetPacketTables(const core::Array<uint8_t>& keyFlags, const core::Array<uint8_t>& showFlags,
                                         const core::Array<VideoFrameSize>& sizes,
                                         const core::Array<uint8_t>* bitDepths)
    {
        const uint64_t count = keyFlags.Count();
        m_keyFlags = keyFlags;
        m_entries.Resize(count);
        m_picturesPerPacket.Resize(count);
        for (uint64_t packet = 0; packet < count; ++packet)
        {
            m_picturesPerPacket[packet] = 0;
            if (!showFlags[packet])
                continue;
            m_framePackets.PushBack(packet);
            m_framePictureIndices.PushBack(0);
            m_frameSizes.PushBack(sizes[packet]);
            // Without a table of bit depths, every frame counts as 8 bits.
            m_frameBitDepths.PushBack(bitDepths != nullptr ? (*bitDepths)[packet] : uint8_t(8));
            m_picturesPerPacket[packet] = 1;
        }
    }

    uint64_t ChainedDecoder::FrameCount() const
    {
        return m_framePackets.Count();
    }

    void ChainedDecoder::CheckFrame(uint64_t frame) const
    {
        if (frame >= m_framePackets.Count())
            throw core::OutOfBounds();
    }

    int64_t ChainedDecoder::FrameTimestamp(uint64_t frame) const
    {
        CheckFrame(frame);
        return m_reader->PacketTimestamp(m_framePackets[frame]);
    }

    VideoFrameSize ChainedDecoder::FrameSize(uint64_t frame) const
    {
        CheckFrame(frame);
        return m_frameSizes[frame];
    }

    graphics::PixelFormat ChainedDecoder::PixelFormat() const
    {
        return graphics::PixelFormat::R8G8B8A8;
    }

    core::AsyncScheduler& ChainedDecoder::Scheduler() const
    {
        return *m_scheduler;
    }

    // Stops nothing by itself. Tasks notice the new generation the next time they check their
    // entry, and a request made afterwards can still take over a chain by renewing its
    // wantedGeneration. Holding m_mainLock keeps the generation steady for code that compares it
    // under that lock.
    void ChainedDecoder::Cancel()
    {
        core::SRWLockGuard guard(m_mainLock);
        __atomic_add_fetch(&m_generation, 1, __ATOMIC_RELEASE);
    }

    bool ChainedDecoder::HasStaleWork() const
    {
        const int32_t generation = __atomic_load_n(&m_generation, __ATOMIC_ACQUIRE);
        core::SRWLockGuard guard(m_countingLock);
        // Counts are removed when they reach zero, so an entry of another generation means that a
        // task dispatched before the last Cancel has not ended.
        for (const GenerationCount& count : m_generationCounts)
            if (count.generation != generation)
                return true;
        return false;
    }

    ChainedDecoder::PacketState ChainedDecoder::PacketStateOf(uint64_t packet)
    {
        core::SRWLockGuard guard(m_mainLock);
        // A snapshot: the state may change as soon as the lock is gone.
        return PacketState(m_entries[packet].state);
    }

    // Queues work and counts it, in total for WaitForTasks and by generation for HasStaleWork.
    // Start calls this with m_mainLock held, so m_countingLock is the inner lock: code that holds
    // it must not take m_mainLock.
    core::detail::AsyncTaskHandle<void> ChainedDecoder::Dispatch(core::Function<void(core::AsyncYielder&)> work)
    {
        // Counted before the task exists, so that WaitForTasks cannot miss one that is just being
        // queued.
        __atomic_add_fetch(&m_tasksInFlight, 1, __ATOMIC_ACQ_REL);
        const int32_t generation = __atomic_load_n(&m_generation, __ATOMIC_ACQUIRE);
        {
            core::SRWLockGuard guard(m_countingLock);
            GenerationCount* found = nullptr;
            for (GenerationCount& count : m_generationCounts)
                if (count.generation == generation)
                    found = &count;
            if (found == nullptr)
                found = &m_generationCounts.PushBack(GenerationCount{generation, 0});
            ++found->tasks;
        }
        // Uses the generation captured at dispatch, as m_generation may have moved on by the time
        // the task ends.
        auto uncount = [this, generation]() noexcept {
            {
                core::SRWLockGuard guard(m_countingLock);
                for (uint64_t i = 0; i < m_generationCounts.Count(); ++i)
                    if (m_generationCounts[i].generation == generation)
                    {
                        if (--m_generationCounts[i].tasks == 0)
                            m_generationCounts.RemoveAt(i);
                        break;
                    }
            }
            // Has to be the last access to the decoder: once the count is zero, WaitForTasks
            // returns and the destructor may finish.
            __atomic_sub_fetch(&m_tasksInFlight, 1, __ATOMIC_ACQ_REL);
        };
        try
        {
            return m_scheduler->EnqueueTask(
                [work = std::move(work), uncount](core::AsyncYielder& yielder) mutable {
                    try
                    {
                        work(yielder);
                    }
                    catch (const core::CoroutineAborted&)
                    {
                        // The scheduler unwinds an abandoned task: let it.
                        uncount();
                        throw;
                    }
                    catch (...)
                    {
                    }
                    // Reached after normal work and after a swallowed exception alike. To a waiter
                    // the task has simply finished, so the outcome must be read from the packet's
                    // entry.
                    uncount();
                },
                ChainedDecodeStackSize);
        }
        catch (...)
        {
            uncount();
            throw;
        }
    }

    // Runs part of a packet's decoding as a task of its own. While such work is pending, the
    // packet's results are neither released nor treated as a tip. The ticket is read before
    // queuing, so it need not outlive this call.
    core::detail::AsyncTaskHandle<void> ChainedDecoder::DispatchWork(const PacketTicket* ticket,
                                                                     core::Function<void(core::AsyncYielder&)> work)
    {
        const uint64_t packet = ticket->packet;
        const int32_t run = ticket->run;
        {
            core::SRWLockGuard guard(m_mainLock);
            PacketEntry& entry = m_entries[packet];
            // The run is compared first, so work for an outdated run is not counted. The packet
            // enters the busy list with its first pending piece only and is therefore listed once.
            if (entry.runId == run && entry.pendingWork++ == 0)
                m_busyPackets.PushBack(packet);
        }
        return Dispatch([this, packet, run, work = std::move(work)](core::AsyncYielder& yielder) mutable {
            // The bookkeeping runs whatever the work does; an abandoned
            // coroutine's unwinding skips it, as the run is then dead anyway.
            struct Finish
            {
                ChainedDecoder* decoder;
                uint64_t packet;
                int32_t run;
                ~Finish()
                {
                    core::SRWLockGuard guard(decoder->m_mainLock);
                    PacketEntry& entry = decoder->m_entries[packet];
                    // CancelChain or a restart has taken the entry over; its count no longer
                    // includes this piece.
                    if (entry.runId != run || entry.pendingWork == 0)
                        return;
                    // The last piece decides what becomes of the results. The count must already
                    // be zero here, because ReleaseIfUnneeded and IsTip both refuse a packet with
                    // pending work.
                    if (--entry.pendingWork == 0)
                    {
                        decoder->RemoveBusy(packet);
                        decoder->ReleaseIfUnneeded(packet);
                        decoder->KeepTip(packet);
                    }
                }
            } finish{this, packet, run};
            // An exception from the work ends here and leaves no trace in the entry; a message for
            // the reader has to be stored with RecordFailure.
            try
            {
                work(yielder);
            }
            catch (const core::CoroutineAborted&)
            {
                throw;
            }
            catch (...)
            {
            }
        });
    }

    // Tells running work whether its result is still wanted. It takes m_mainLock itself, and on
    // finding the packet outdated it cancels the stale rest of the chain as well.
    bool ChainedDecoder::IsCurrent(const PacketTicket* ticket)
    {
        core::SRWLockGuard guard(m_mainLock);
        PacketEntry& entry = m_entries[ticket->packet];
        if (entry.runId != ticket->run || entry.state == Failed)
            return false;
        if (entry.wantedGeneration != m_generation)
        {
            CancelChain(ticket->packet);
            return false;
        }
        return true;
    }

    void ChainedDecoder::RecordFailure(const PacketTicket* ticket, const core::String& message) noexcept
    {
        core::SRWLockGuard guard(m_mainLock);
        PacketEntry& entry = m_entries[ticket->packet];
        // The first message of a run is kept; later ones, and those of an outdated run, are
        // ignored.
        if (entry.runId != ticket->run || !entry.workMessage.IsEmpty())
            return;
        try
        {
            entry.workMessage = message;
        }
        catch (...)
        {
            // Without room the reader gets the general message.
        }
    }

    // Settled means that Start need not decode the packet again: it has an outcome, or its task
    // belongs to the current generation. A task of an older generation does not count, as it may
    // give up. The caller holds m_mainLock.
    bool ChainedDecoder::IsSettled(uint64_t packet) const noexcept
    {
        const PacketEntry& entry = m_entries[packet];
        return entry.state == Decoded || entry.state == Failed ||
               (entry.state == Decoding && entry.wantedGeneration == m_generation);
    }

    // Leaves state, runId and messages alone; the caller sets those.
    void ChainedDecoder::DropResults(PacketEntry& entry) noexcept
    {
        entry.task.Release();
        entry.stateObject.Release();
        entry.pictures.Clear();
        entry.passedOn = false;
    }

    void ChainedDecoder::RemoveBusy(uint64_t packet) noexcept
    {
        for (uint64_t i = 0; i < m_busyPackets.Count(); ++i)
            if (m_busyPackets[i] == packet)
            {
                m_busyPackets.RemoveAt(i);
                return;
            }
    }

    // Makes sure the packet and all it builds on are decoded or on their way. The caller holds
    // m_mainLock. With key packets 0 and 10, a request for 14 while 12 is decoded starts 13 and
    // 14; with nothing settled it starts 10 to 14.
    void ChainedDecoder::Start(uint64_t packet)
    {
        // The first packet to (re)start: back from the requested one to a
        // settled packet or a key packet.
        uint64_t first = packet;
        for (;;)
        {
            if (IsSettled(first) || m_keyFlags[first] || first == 0 || IsSettled(first - 1))
                break;
            --first;
        }
        // True only if the requested packet is itself settled. first then lies past it and the
        // loop at the end starts nothing.
        if (IsSettled(first))
            ++first;
        // The packet that is reused gets the current generation too, or a CancelChain could drop
        // it while it is still needed.
        if (packet < first)
            m_entries[packet].wantedGeneration = m_generation;
        else if (first > 0 && !m_keyFlags[first])
            m_entries[first - 1].wantedGeneration = m_generation;

        // Busy packets of this chain keep their pending work.
        uint64_t lowest = first;
        for (uint64_t busy : m_busyPackets)
            lowest = std::min(lowest, busy);
        // Walks back to the key packet, but not below the lowest busy packet, as there is nothing
        // to renew there. With key packet 10, busy packets 8 and 12 and a request for 14, it stops
        // at 10, so 12 is renewed and 8 is not.
        uint64_t chainStart = std::min(packet, first);
        while (chainStart > lowest && !m_keyFlags[chainStart])
            --chainStart;
        for (uint64_t busy : m_busyPackets)
            if (busy >= chainStart && busy <= packet)
                m_entries[busy].wantedGeneration = m_generation;

        // Goes upwards because each packet's task depends on the task just stored for the one
        // before.
        for (uint64_t q = first; q <= packet; ++q)
        {
            PacketEntry& entry = m_entries[q];
            entry.wantedGeneration = m_generation;
            // A decode of an older generation that has not given up yet: the renewed generation
            // lets its task carry on.
            if (entry.state == Decoding)
                continue;
            core::detail::AsyncTaskHandle<void> dependency;
            if (q > 0 && !m_keyFlags[q])
                dependency = m_entries[q - 1].task;
            // The entry changes only once its task exists (the task waits
            // for the lock held here before it looks at the entry).
            const int32_t run = entry.runId + 1;
            core::detail::AsyncTaskHandle<void> task = Dispatch(
                [this, q, run, dependency](core::AsyncYielder& yielder) { RunDecodeTask(yielder, q, run, dependency); });
            entry.state = Decoding;
            entry.runId = run;
            // Must come before the new task is stored, since it releases the entry's task handle.
            DropResults(entry);
            entry.message = core::String();
            entry.workMessage = core::String();
            entry.task = std::move(task);
        }
    }

    // Checks, with m_mainLock held by the caller, whether a decode should give up. If another run
    // owns the entry, it is left untouched. If only the generation is old, the entry becomes
    // Cancelled, and the packet before may now be a tip worth keeping.
    bool ChainedDecoder::IsAbandoned(uint64_t packet, int32_t run) noexcept
    {
        PacketEntry& entry = m_entries[packet];
        if (entry.runId != run)
            return true;
        if (entry.wantedGeneration == m_generation)
            return false;
        entry.state = Cancelled;
        entry.task.Release();
        if (packet > 0)
            KeepTip(packet - 1);
        return true;
    }

    // Decodes one packet. An error of the predecessor is taken over as this packet's own, so a
    // failure spreads along the chain up to the next key packet.
    void ChainedDecoder::RunDecodeTask(core::AsyncYielder& yielder, uint64_t packet, int32_t run,
                                       core::detail::AsyncTaskHandle<void> dependency)
    {
        {
            core::SRWLockGuard guard(m_mainLock);
            if (IsAbandoned(packet, run))
                return;
        }
        core::RCPtr<State> previous;
        core::String error;
        bool failed = false;
        if (!m_keyFlags[packet])
        {
            // This is the case for packet 0 when it is not a key packet.
            if (dependency.IsNull())
            {
                error = core::String("no key frame before the frame");
                failed = true;
            }
            else
            {
                for (;;)
                {
                    if (!dependency.IsFinished())
                        m_scheduler->Wait(yielder, dependency);
                    core::SRWLockGuard guard(m_mainLock);
                    if (IsAbandoned(packet, run))
                        return;
                    PacketEntry& before = m_entries[packet - 1];
                    // The predecessor was restarted during the wait, so its new task is the one to
                    // wait for.
                    if (before.state == Decoding)
                    {
                        dependency = before.task;
                        continue;
                    }
                    // Holding a reference keeps the state alive during DecodePacket, even if the
                    // predecessor's entry is dropped meanwhile.
                    if (before.state == Decoded)
                        previous = before.stateObject;
                    else if (before.state == Failed)
                    {
                        error = before.message;
                        failed = true;
                    }
                    else
                    {
                        error = core::String("the frame before was not decoded");
                        failed = true;
                    }
                    break;
                }
            }
        }

        core::Array<core::RCPtr<DecodedPicture>> pictures;
        core::RCPtr<State> state;
        if (!failed)
        {
            const PacketTicket ticket{packet, run};
            try
            {
                // A packet that is not shown has a picture count of 0, but DecodePacket still gets
                // one slot to write to.
                pictures.Resize(std::max<uint64_t>(1, m_picturesPerPacket[packet]));
                state = DecodePacket(yielder, &ticket, previous.Get(), pictures.Data());
            }
            catch (const core::CoroutineAborted&)
            {
                throw;
            }
            catch (const core::Exception& exception)
            {
                error = exception.HasMessage() ? core::String(exception.Message()) : exception.Text();
                failed = true;
            }
            catch (...)
            {
                error = core::String("unknown exception");
                failed = true;
            }
        }
        // Released before locking, so that a state whose last reference this was is not destroyed
        // under m_mainLock.
        previous.Release();

        core::SRWLockGuard guard(m_mainLock);
        PacketEntry& entry = m_entries[packet];
        // The run was cancelled or replaced during decoding; its results are discarded with the
        // locals.
        if (entry.runId != run)
            return;
        if (failed)
        {
            entry.state = Failed;
            entry.message = std::move(error);
        }
        else
        {
            entry.state = Decoded;
            entry.stateObject = std::move(state);
            entry.pictures = std::move(pictures);
            // Records that the predecessor's state has been used, so the predecessor can be let go
            // even after this packet has returned to Idle.
            if (!m_keyFlags[packet] && m_entries[packet - 1].state == Decoded)
                m_entries[packet - 1].passedOn = true;
        }
        // This packet may be unneeded if its successor is already settled, and the one before may
        // be unneeded now that this one is.
        ReleaseIfUnneeded(packet);
        if (packet > 0)
            ReleaseIfUnneeded(packet - 1);
    }

    // Cancels the outdated decodes from the packet up to the next key packet: with key packets 0
    // and 10, a call for 4 looks at 4 to 9. Entries renewed by a later request are passed over.
    // The caller holds m_mainLock.
    void ChainedDecoder::CancelChain(uint64_t packet) noexcept
    {
        for (uint64_t q = packet; q < m_entries.Count() && (q == packet || !m_keyFlags[q]); ++q)
        {
            PacketEntry& entry = m_entries[q];
            if ((entry.state == Decoding || entry.state == Decoded) && entry.wantedGeneration != m_generation)
            {
                // Makes every ticket of the old run outdated, so work still running for it can no
                // longer change the entry.
                ++entry.runId;
                entry.state = Cancelled;
                DropResults(entry);
                if (entry.pendingWork != 0)
                {
                    entry.pendingWork = 0;
                    RemoveBusy(q);
                }
                if (q > 0)
                    KeepTip(q - 1);
            }
        }
    }

    // Returns a decoded packet to Idle once nobody waits for it, no work is pending and its
    // successor no longer needs it. The last packet has no successor and is left to KeepTip.
    void ChainedDecoder::ReleaseIfUnneeded(uint64_t packet) noexcept
    {
        PacketEntry& entry = m_entries[packet];
        if (entry.state != Decoded || entry.pendingWork != 0 || entry.waiters != 0 || packet + 1 >= m_entries.Count())
            return;
        const uint8_t next = m_entries[packet + 1].state;
        // Kept while the next packet may still be decoded from it: until that
        // one is settled, or, after it was decoded and dropped, not at all.
        if (next != Decoded && next != Failed && !(next == Idle && entry.passedOn))
            return;
        entry.state = Idle;
        DropResults(entry);
    }

    // A tip is a finished, unused packet from which decoding could go on: its successor has not
    // been decoded from it yet, or was cancelled. The last packet qualifies as well.
    bool ChainedDecoder::IsTip(uint64_t packet) const noexcept
    {
        const PacketEntry& entry = m_entries[packet];
        if (entry.state != Decoded || entry.pendingWork != 0 || entry.waiters != 0)
            return false;
        if (packet + 1 == m_entries.Count())
            return true;
        const uint8_t next = m_entries[packet + 1].state;
        return (next == Idle && !entry.passedOn) || next == Cancelled;
    }

    // Keeps the results of the two newest tips, so that a request for the packet after one need
    // not go back to the key packet. If 4 and 9 are kept and 20 arrives, 4 returns to Idle.
    void ChainedDecoder::KeepTip(uint64_t packet) noexcept
    {
        // Former tips only leave the list; their results stay, as they are in use again or handled
        // by ReleaseIfUnneeded. Running backwards keeps RemoveAt from shifting entries not yet
        // visited.
        for (uint64_t i = m_keptTips.Count(); i-- > 0;)
            if (!IsTip(m_keptTips[i]))
                m_keptTips.RemoveAt(i);
        if (IsTip(packet) && !m_keptTips.Contains(packet))
        {
            try
            {
                m_keptTips.PushBack(packet);
            }
            catch (...)
            {
                // Without room the tip is simply not kept: it is decoded again
                // when asked for.
            }
        }
        while (m_keptTips.Count() > 2)
        {
            PacketEntry& oldest = m_entries[m_keptTips[0]];
            oldest.state = Idle;
            DropResults(oldest);
            m_keptTips.RemoveAt(0);
        }
    }

    // Waits until the frame's picture is complete and returns it; throws DecodeCancelled if the
    // decode was cancelled, or a format error if it failed. No lock is held while waiting.
    core::RCPtr<DecodedPicture> ChainedDecoder::FetchPicture(core::AsyncYielder& yielder, uint64_t frame)
    {
        CheckFrame(frame);
        const uint64_t packet = m_framePackets[frame];
        const uint64_t slot = m_framePictureIndices[frame];
        core::detail::AsyncTaskHandle<void> task;
        {
            core::SRWLockGuard guard(m_mainLock);
            // Raised before Start, so that the results cannot be released between the end of
            // decoding and the moment this task reads them.
            ++m_entries[packet].waiters;
            try
            {
                Start(packet);
            }
            catch (...)
            {
                --m_entries[packet].waiters;
                throw;
            }
            task = m_entries[packet].task;
        }

        core::RCPtr<DecodedPicture> result;
        bool cancelled = false;
        bool hasFailure = false;
        core::String failure;
        for (;;)
        {
            if (!task.IsNull() && !task.IsFinished())
                m_scheduler->Wait(yielder, task);
            core::SRWLockGuard guard(m_mainLock);
            PacketEntry& entry = m_entries[packet];
            // The packet was started again since the handle was copied; wait for the newer task.
            if (entry.state == Decoding)
            {
                task = entry.task;
                continue;
            }
            if (entry.state == Cancelled)
            {
                cancelled = true;
                break;
            }
            if (entry.state != Decoded)
            {
                hasFailure = true;
                failure = entry.message;
                break;
            }
            core::RCPtr<DecodedPicture> picture;
            if (slot < entry.pictures.Count())
                picture = entry.pictures[slot];
            // Remembered so that a failed wait can be told apart from one caused by a restart.
            const int32_t run = entry.runId;
            guard.Release();

            if (picture.IsNull())
            {
                hasFailure = true;
                failure = core::String("the packet of the frame has no picture to show");
                break;
            }
            const VideoFrameSize size = m_frameSizes[frame];
            if (uint32_t(picture->width) != size.width || uint32_t(picture->height) != size.height)
            {
                hasFailure = true;
                failure = core::String("the frame is not of the size its headers say");
                break;
            }
            bool waitFailed = false;
            core::String waitMessage;
            try
            {
                // A Decoded packet may still have work pending that fills its picture, so all rows
                // are awaited here.
                picture->WaitForFrame(yielder, *m_scheduler, uint32_t(picture->rowCount));
            }
            catch (const core::Exception& exception)
            {
                waitFailed = true;
                waitMessage = core::String(exception.Message());
            }
            if (!waitFailed)
            {
                result = std::move(picture);
                break;
            }
            picture.Release();
            core::SRWLockGuard again(m_mainLock);
            PacketEntry& current = m_entries[packet];
            // With the run unchanged, the failure belongs to this decode. Otherwise the picture
            // was given up along with its run, and the loop either reports the cancellation or
            // follows the new task.
            if (current.runId == run)
            {
                hasFailure = true;
                // What the packet's own task found beats the general message.
                failure = current.workMessage.IsEmpty() ? std::move(waitMessage) : current.workMessage;
                break;
            }
            if (current.state == Cancelled)
            {
                cancelled = true;
                break;
            }
            task = current.task;
        }

        {
            core::SRWLockGuard guard(m_mainLock);
            // Must drop first, as both calls below leave a packet with waiters alone.
            // ReleaseIfUnneeded frees it if its successor is settled; otherwise KeepTip may hold
            // on to it.
            --m_entries[packet].waiters;
            ReleaseIfUnneeded(packet);
            KeepTip(packet);
        }
        if (cancelled)
            throw DecodeCancelled();
        if (hasFailure)
            ThrowBadFormat(failure);
        return result;
    }

    void ChainedDecoder::GetPicture(core::AsyncYielder& yielder, uint64_t frame, PictureResult& out)
    {
        out.picture = FetchPicture(yielder, frame);
        out.colour = m_colour;
    }

    void ChainedDecoder::DecodeInto(core::AsyncYielder& yielder, uint64_t frame, graphics::Image& image)
    {
        // Also rejects a frame out of range. The image is checked before any decoding is spent on
        // it.
        const VideoFrameSize size = FrameSize(frame);
        if (image.Format() != PixelFormat() || image.Width() != size.width || image.Height() != size.height)
            throw core::InvalidArgument("the image is not of the size and format of the frame");
        PictureResult result;
        GetPicture(yielder, frame, result);
        // The image's buffer was only checked against the header's size, so a picture of another
        // size must not reach the conversion.
        if (uint32_t(result.picture->width) != size.width || uint32_t(result.picture->height) != size.height)
            ThrowBadFormat(core::String("the frame is not of the size its headers say"));
        g2d::VideoFrameRef reference;
        reference.picture = result.picture;
        // m_colour packs four values, lowest byte first: 0x02010001 gives matrix 1, fullRange 0,
        // horizontalSiting 1 and verticalSiting 2.
        reference.matrix = uint8_t(m_colour);
        reference.fullRange = uint8_t(m_colour >> 8);
        reference.horizontalSiting = uint8_t(m_colour >> 16);
        reference.verticalSiting = uint8_t(m_colour >> 24);
        graphics::ConvertPictureToRGBA(reference, image.Pixels(), image.Pitch());
    }
}
