/*
 * Decodes VP8 packets into pictures, after a first scan of the packet starts that gives the base
 * class its key, shown and size tables. DecodePacket parses a packet against the state of the one
 * before, then queues a chain of row tasks and returns while they may still run. Each task decodes
 * its macroblock rows and filters each row once it is complete. Contexts, saved rows, coefficients
 * and partition readers live in the shared FrameJob without a lock, which holds only because a
 * frame's tasks run one after another. Macroblock records are recycled between frames under
 * m_recordsLock.
 */
#include "vyr/video/vp8/VP8Decoder.h"

#include "vyr/video/VideoFileReader.h"
#include "vyr/video/vp8/FrameTag.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace vyr::video::vp8
{
    VP8Decoder::VP8Decoder(IVideoFileReader* reader, core::AsyncScheduler* scheduler)
        : ChainedDecoder(reader, scheduler)
    {
        const uint64_t count = reader->PacketCount();
        core::Array<uint8_t> keyFlags;
        core::Array<uint8_t> showFlags;
        core::Array<VideoFrameSize> sizes;
        keyFlags.Resize(count);
        showFlags.Resize(count);
        sizes.Resize(count);
        VideoFrameSize keySize;
        for (uint64_t i = 0; i < count; ++i)
        {
            // Zeroed for each packet, so a packet shorter than ten bytes leaves no bytes of the
            // previous one behind.
            uint8_t start[10] = {};
            const uint64_t size = reader->PacketSize(i);
            const uint64_t length = std::min<uint64_t>(size, sizeof start);
            reader->ReadPacket(i, 0, length, start);
            bool key = false;
            bool shown = true;
            // A packet too short for its three-byte tag is listed as a shown inter frame.
            if (length >= 3)
            {
                // Bit 0 of the frame tag is clear for a key frame; bit 4 is set when the frame is
                // to be shown.
                key = (start[0] & 1) == 0;
                shown = (start[0] & 0x10) != 0;
            }
            if (key)
            {
                // The size is reset first, so a key frame with a wrong start code or too few bytes
                // is listed as 0x0. Inter frames carry no size and take the last key frame's.
                keySize = VideoFrameSize{};
                // Each dimension is 14 bits, little endian, below two scaling bits that the mask
                // removes: bytes 0x80 0x42 give 0x4280, then 0x0280, a width of 640.
                if (length >= 10 && start[3] == 157 && start[4] == 1 && start[5] == 42)
                    keySize = VideoFrameSize{(uint32_t(start[6]) | uint32_t(start[7]) << 8) & 0x3FFFu,
                                             (uint32_t(start[8]) | uint32_t(start[9]) << 8) & 0x3FFFu};
            }
            keyFlags[i] = key ? 1 : 0;
            showFlags[i] = shown ? 1 : 0;
            sizes[i] = keySize;
        }
        SetPacketTables(keyFlags, showFlags, sizes, nullptr);
    }

    VP8Decoder::~VP8Decoder()
    {
        // Row tasks use this object and hand records back to it, so they must end before its
        // members are destroyed; waiting in the base destructor would be too late.
        WaitForTasks();
    }

    // Runs when the last holder of the job lets go, be it a row task or a DecodePacket that failed
    // before queuing one.
    VP8Decoder::FrameJob::~FrameJob()
    {
        if (decoder != nullptr)
            decoder->GiveRecords(records);
    }

    // Takes the spare array only when its size matches exactly. The records may still hold an
    // earlier frame's values, so the frame must not count on fresh ones. Any allocation happens
    // outside the lock.
    void VP8Decoder::TakeRecords(core::Array<MacroblockInfo>& records, uint64_t count)
    {
        {
            core::SRWLockGuard guard(m_recordsLock);
            if (m_freeRecords.Count() == count)
                records = std::move(m_freeRecords);
        }
        records.Resize(count);
    }

    // Keeps a single spare: the returned array replaces it only if it is larger, and otherwise
    // stays with the job and is freed with it.
    void VP8Decoder::GiveRecords(core::Array<MacroblockInfo>& records) noexcept
    {
        core::SRWLockGuard guard(m_recordsLock);
        if (records.Count() > m_freeRecords.Count())
            m_freeRecords = std::move(records);
    }

    void VP8Decoder::ThrowBadFormat(const core::String& message)
    {
        throw BadFormat(message);
    }

    // The header and modes are parsed here, before any task exists, so a bad header throws from
    // this call; damage met later is reported through the picture's failed flag. The returned
    // state lets the next packet start before this frame has its pixels.
    core::RCPtr<ChainedDecoder::State> VP8Decoder::DecodePacket(core::AsyncYielder& yielder, const PacketTicket* ticket,
                                                                const State* previous,
                                                                core::RCPtr<DecodedPicture>* pictures)
    {
        // Each frame started holds a picture, its records and its packet
        // until its rows are done: with the pipeline's requests far ahead,
        // frames beyond what the workers can reconstruct would only wait.
        const FrameState* const before = static_cast<const FrameState*>(previous);
        // With two workers this is 3, and the wait is on recentFrames[2], the third frame back.
        // Two earlier frames and this one can then be in progress. The cap keeps the index inside
        // recentFrames.
        const uint32_t inProgress = std::min(Scheduler().WorkerCount() + 1, MaxFramesInProgress);
        if (before != nullptr)
        {
            const core::detail::AsyncTaskHandle<void>& oldest = before->recentFrames[inProgress - 1];
            if (!oldest.IsNull() && !oldest.IsFinished())
                Scheduler().Wait(yielder, oldest);
        }
        core::RCPtr<FrameJob> job(new FrameJob);
        // Set before StartFrame, so that records taken by a frame that then throws still find
        // their way back.
        job->decoder = this;
        core::RCPtr<FrameState> state = StartFrame(*job, ticket->packet, before);

        // Row tasks of four macroblock rows, each waiting for the one before.
        core::detail::AsyncTaskHandle<void> previousTask;
        DecodedPicture& picture = *job->picture;
        for (uint32_t first = 0; first < job->rows; first += 4)
        {
            // Ten rows give the tasks 0..4, 4..8 and 8..10, the end excluded.
            const uint32_t end = std::min(first + 4, job->rows);
            // The task holds its own references to the job, the picture and its predecessor, and
            // drops them as soon as its rows are done, not when the closure is destroyed, which
            // may be later.
            core::detail::AsyncTaskHandle<void> task =
                Dispatch([this, job, picture = job->picture, previousTask, first, end](core::AsyncYielder& yielder) mutable {
                    RunRowTask(yielder, *job, *picture, previousTask, first, end);
                    previousTask.Release();
                    picture.Release();
                    job.Release();
                });
            // Registered with the row at which it ends, and before the handle is moved away below.
            picture.AddTask(task, end);
            previousTask = std::move(task);
        }
        pictures[0] = job->picture;
        // previousTask is now the frame's last task, so its end means the whole frame's end. The
        // older handles move one place down and the oldest drops out.
        state->recentFrames[0] = std::move(previousTask);
        if (before != nullptr)
            for (uint32_t i = 1; i < MaxFramesInProgress; ++i)
                state->recentFrames[i] = before->recentFrames[i - 1];
        return core::RCPtr<State>(std::move(state));
    }

    void VP8Decoder::RunRowTask(core::AsyncYielder& yielder, FrameJob& job, DecodedPicture& picture,
                                const core::detail::AsyncTaskHandle<void>& previousTask, uint32_t first,
                                uint32_t end)
    {
        if (!previousTask.IsNull() && !previousTask.IsFinished())
            Scheduler().Wait(yielder, previousTask);
        // Acquire pairs with the release store below. Once one task has failed, the later ones
        // skip their rows but still run, so the last can mark the picture done.
        if (!__atomic_load_n(&picture.failed, __ATOMIC_ACQUIRE))
        {
            bool failed = false;
            try
            {
                DecodeRows(job, yielder, first, end);
            }
            catch (const core::CoroutineAborted&)
            {
                // An aborted coroutine is not a decoding failure: it must unwind, without marking
                // the picture.
                throw;
            }
            catch (...)
            {
                failed = true;
            }
            // DecodeRows does not reach its own reset when it throws, and the yielder is of no use
            // once this task ends.
            job.yielder = nullptr;
            if (failed)
                __atomic_store_n(&picture.failed, uint8_t(1), __ATOMIC_RELEASE);
        }
        // Only the last task gets here, after a failure too, so a failed picture also becomes
        // done. Dropping the handles keeps a finished picture from holding on to its tasks.
        if (end == uint32_t(picture.rowCount))
        {
            core::SRWLockGuard guard(picture.lock);
            picture.done = 1;
            ReleaseDecodeTasks(picture.tasks);
            picture.tasks.Clear();
        }
    }

    void VP8Decoder::DecodeRows(FrameJob& job, core::AsyncYielder& yielder, uint32_t first, uint32_t end)
    {
        job.yielder = &yielder;
        DecodedPicture& picture = *job.picture;
        // The first task sets up the buffers; later tasks of the frame continue with what it left.
        // Each column has nine context bytes, the last for the second-order block.
        if (first == 0)
        {
            job.aboveContexts.Resize(uint64_t(job.columns) * 9);
            std::memset(job.aboveContexts.Data(), 0, job.aboveContexts.Count());
            job.rowFilters.Resize(job.columns);
            for (uint32_t plane = 0; plane < 3; ++plane)
                job.savedRows[plane].Resize(picture.strides[plane]);
        }
        InterTarget inter;
        inter.picture = &picture;
        for (uint32_t r = 1; r < 4; ++r)
            inter.references[r] = job.referenceSlots[r].Get();
        inter.version = job.version;
        inter.yielder = &yielder;
        inter.scheduler = &job.decoder->Scheduler();
        inter.finalRows = job.finalRows;

        const int64_t lumaStride = int64_t(picture.strides[DecodedPicture::Y]);
        const int64_t chromaStride = int64_t(picture.strides[DecodedPicture::U]);
        for (uint32_t row = first; row < end; ++row)
        {
            // A row starts with no left neighbour, hence zero contexts.
            uint8_t left[9] = {};
            // Rows share the partitions in turn: with four, rows 1, 5 and 9 read partition 1,
            // whose reader keeps its position in the job from one task to the next.
            BoolDecoder& partition = job.partitions[row % job.partitionCount];
            for (uint32_t column = 0; column < job.columns; ++column)
                DecodeMacroblock(job, inter, column, row, partition, left, job.rowFilters[column]);
            // The next row predicts from this row's bottom before filtering.
            std::memcpy(job.savedRows[0].Data(), picture.planes[0].Data() + lumaStride * (16 * row + 15),
                        job.savedRows[0].Count());
            // A macroblock is 8 chroma rows high, so row 2 saves pixel row 23. The saved rows are
            // needed even when the filter is off, as intra prediction reads them in either case.
            for (uint32_t plane = 1; plane < 3; ++plane)
                std::memcpy(job.savedRows[plane].Data(), picture.planes[plane].Data() + chromaStride * (8 * row + 7),
                            job.savedRows[plane].Count());
            if (job.tables.filterType == 0)
                continue;
            // Filtering waits for the whole row, because it changes pixels left of an edge that
            // the next macroblock would still predict from. The frame's left and top borders have
            // no outer edge to filter.
            for (uint32_t column = 0; column < job.columns; ++column)
                FilterMacroblock(picture.planes[0].Data() + lumaStride * 16 * row + 16 * column,
                                 picture.planes[1].Data() + chromaStride * 8 * row + 8 * column,
                                 picture.planes[2].Data() + chromaStride * 8 * row + 8 * column, lumaStride,
                                 chromaStride, job.rowFilters[column], job.tables.filterType == 1, column > 0,
                                 row > 0);
        }
        job.yielder = nullptr;
    }

    void VP8Decoder::DecodeMacroblock(FrameJob& job, const InterTarget& inter, uint32_t column, uint32_t row,
                                      BoolDecoder& partition, uint8_t* left, FilterParams& rowFilter)
    {
        // Skips the border row and column: with 10 columns, the first macroblock is record 12.
        const MacroblockInfo& info = job.records[uint64_t(row + 1) * (job.columns + 1) + column + 1];
        // Sub-block prediction and split motion code their luma DCs in the blocks themselves;
        // other modes put them in a second-order block.
        const bool hasSecondOrder = info.lumaMode != SubblockPredictionMode && info.lumaMode != SplitMvMode;
        uint8_t* above = job.aboveContexts.Data() + uint64_t(column) * 9;
        int16_t* const coefficients = job.coefficients;
        bool hasCoefficients = false;
        uint32_t acBlocks = 0;
        uint32_t written = 0;
        if (info.skip)
        {
            // The second-order entries stay when the macroblock has none.
            std::memset(above, 0, 8);
            std::memset(left, 0, 8);
            if (hasSecondOrder)
                above[8] = left[8] = 0;
        }
        else
            hasCoefficients = ReadMacroblockTokens(partition, job.probabilities.coefficients,
                                                   job.tables.dequant[info.segment], hasSecondOrder, above, left,
                                                   coefficients, &acBlocks, &written);
        // Inter prediction covers the whole macroblock before the residual is added. Intra gets
        // the coefficients along with the mode, since a sub-block predicts from neighbours that
        // already include their residual.
        if (info.referenceFrame != 0)
        {
            PredictInter(inter, info, column, row);
            if (hasCoefficients)
                AddResidual(*job.picture, column, row, coefficients, true, acBlocks);
        }
        else
        {
            IntraTarget intra;
            intra.picture = job.picture.Get();
            for (uint32_t plane = 0; plane < 3; ++plane)
                intra.savedRows[plane] = job.savedRows[plane].Data();
            intra.macroblockColumns = job.columns;
            ReconstructIntra(intra, info, column, row, coefficients, hasCoefficients);
        }
        if (!info.skip)
        {
            // Back to zero for the next macroblock: most blocks hold nothing,
            // and clearing all 768 bytes cost more than the residual of many.
            const __m128i zero = _mm_setzero_si128();
            // Each set bit is a block to clear, and written & (written - 1) drops the lowest:
            // 0b10010 clears the blocks at 16 and 64. The aligned stores rely on the alignment of
            // the coefficients member.
            for (; written != 0; written &= written - 1)
            {
                __m128i* block = reinterpret_cast<__m128i*>(coefficients + 16 * std::countr_zero(written));
                _mm_store_si128(block, zero);
                _mm_store_si128(block + 1, zero);
            }
            // The second-order transform puts DCs into luma blocks that may have no bit in
            // written, so these are cleared separately.
            if (hasSecondOrder)
                for (uint32_t b = 0; b < 16; ++b)
                    coefficients[16 * b] = 0;
        }
        const int32_t level = job.tables.filterLevels[info.segment & 3][info.referenceFrame & 3]
                                                     [FilterModeClass(info.lumaMode)];
        // A copy, because innerEdges differs between macroblocks that share a level. Inner edges
        // are left out only for a macroblock with a second-order block and no coefficients: an
        // empty ZEROMV gets 0, an empty SPLITMV 1.
        rowFilter = job.tables.filterParams[level];
        rowFilter.innerEdges = (!hasSecondOrder || hasCoefficients) ? 1 : 0;
    }
}
