/*
 * Takes one AV1 frame from its headers and tile bytes to a finished picture in two stage tasks,
 * parse and reconstruction. Tile groups are attached first, in order; Start then makes the frame
 * and its picture and dispatches both stages, which keep the job alive while they run. Parsing
 * waits for frames whose saved state it reads, fills pooled grids and saves state for later
 * frames. Reconstruction waits for that parse and the reference pictures, then predicts, deblocks
 * and applies the enabled filters from buffer to buffer. Work inside a stage fans out into tasks,
 * which are waited for before the next step.
 */
#include "vyr/video/av1/AV1Decoder.h"

#include "core/Exception.h"
#include "vyr/video/av1/Cdef.h"
#include "vyr/video/av1/Deblock.h"
#include "vyr/video/av1/LoopRestoration.h"
#include "vyr/video/av1/MotionField.h"
#include "vyr/video/av1/SuperResolution.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vyr::video::av1
{
    using namespace core::literals;

    namespace
    {
        // The state of one fan-out, shared by its tasks, so that nothing a
        // task reads lives on the stack of the task that waits for it.
        struct FrameTaskFanOut : core::detail::AtomicRefCountBase<FrameTaskFanOut>
        {
            // Called by several tasks at once, so the callable must tolerate concurrent calls with
            // different indices. Each task writes only the message and the flag of its own index,
            // so neither array needs a lock.
            core::Function<void(uint64_t)> work;
            core::Array<core::String> messages;
            // Kept apart from the messages because a task that was aborted leaves no message: its
            // flag stays 0, which tells it from a task that ran to its end.
            core::Array<uint8_t> finished;
        };

        // The message a failed task leaves: the exception's message, else its
        // text. Never throws (a message that cannot be stored stays short).
        void StoreFrameTaskMessage(core::String& slot, const core::Exception& exception) noexcept
        {
            try
            {
                slot = exception.HasMessage() ? core::String(exception.Message()) : exception.Text();
            }
            catch (...)
            {
            }
            // RunTasks and ReconstructTiles read an empty slot as a task without error, so an
            // exception with no text must still leave some.
            if (slot.IsEmpty())
                slot = core::String("out of memory"_sv);
        }

        void StoreFrameTaskUnknown(core::String& slot) noexcept
        {
            try
            {
                slot = core::String("unknown exception"_sv);
            }
            catch (...)
            {
            }
        }

        // Returns at once for a null handle, which is how a unit without a left or upper neighbour
        // passes through. The loop asks the task again after each wait, so a return from Wait is
        // not itself taken as completion.
        void WaitForFrameTask(core::AsyncScheduler& scheduler, core::AsyncYielder& yielder,
                              const core::detail::AsyncTaskHandle<void>& task)
        {
            while (!task.IsNull() && !task.IsFinished())
                scheduler.Wait(yielder, task);
        }

        // The set another frame gave back, with its memory, or a new one.
        std::unique_ptr<FrameGridSet> TakeGrids(FrameGridPool& pool)
        {
            std::unique_ptr<FrameGridSet> grids = pool.Take();
            if (grids == nullptr)
                grids.reset(new FrameGridSet);
            return grids;
        }

        // Rounds up, so that a partly covered superblock counts as a whole one: 270 rows in
        // superblocks of 16 give 285 / 16 = 17, and 0 rows give 0. The divisor must not be zero.
        uint64_t CeilDivide(uint64_t a, uint64_t b) noexcept
        {
            return (a + b - 1) / b;
        }

        // The frame's stage task: runs one step of the job, marks the stage
        // failed unless the step returned true, records the message of an
        // error for the packet and always ends the stage.
        template <typename Step>
        void RunFrameStage(AV1Decoder::FrameJob& job, StageCompletion& stage, core::AsyncYielder& yielder,
                           Step step, void (*record)(AV1Decoder::FrameJob&, const core::String&))
        {
            // Its destructor runs on every way out of the function, including the rethrow of
            // CoroutineAborted; otherwise a frame waiting for this stage could wait for ever. The
            // failure is marked before Finish, so that whoever Finish releases already finds it.
            struct Finisher
            {
                StageCompletion& stage;
                bool succeeded = false;
                ~Finisher()
                {
                    if (!succeeded)
                        stage.MarkFailed();
                    stage.Finish();
                }
            } finisher{stage};
            core::String message;
            try
            {
                // A step that returns false, as both stages do when their ticket is no longer
                // current, fails the stage without leaving a message.
                finisher.succeeded = step(yielder);
                return;
            }
            catch (const core::CoroutineAborted&)
            {
                // An abort is passed on and not recorded as an error of the packet; the finisher
                // still fails and ends the stage while the stack unwinds.
                throw;
            }
            catch (const core::Exception& exception)
            {
                StoreFrameTaskMessage(message, exception);
            }
            catch (...)
            {
                StoreFrameTaskUnknown(message);
            }
            // Runs before the finisher's destructor, so the message is in place by the time a
            // waiter learns that the stage has ended.
            record(job, message);
        }
    }

    // The grid members are references into the set that grids owns, so gridPool must be declared
    // before grids, and grids before those references. If the body throws, the destructor does not
    // run, and the set is freed instead of going back to the pool.
    AV1Decoder::FrameJob::FrameJob(AV1Decoder* owner, const PacketTicket& packetTicket,
                                   const core::RCPtr<CountedBytes>& data, const SequenceHeader& sequence,
                                   const FrameHeader& header, const RefSlotInfo slots[8],
                                   const core::RCPtr<RefFrame> stateFrames[8])
        : decoder(owner), ticket(packetTicket), packet(data), framePool(owner->FramePool()),
          tilePool(owner->TilePool()), contextPool(owner->ContextPool()), gridPool(owner->GridPool()),
          sequenceHeader(sequence), frameHeader(header), grids(TakeGrids(*gridPool)), blockGrid(grids->blockGrid),
          InterTxSizes(grids->InterTxSizes), TxTypes(grids->TxTypes), loopFilterTxSizes(grids->loopFilterTxSizes),
          PrevSegmentIds(grids->PrevSegmentIds), cdefIndex(grids->cdefIndex), restoration(grids->restoration),
          MotionFieldMvs(grids->MotionFieldMvs), MotionFieldDistances(grids->MotionFieldDistances)
    {
        for (uint32_t i = 0; i < 8; ++i)
            refSlots[i] = slots[i];
        if (!frameHeader.FrameIsIntra)
            for (uint32_t i = 0; i < 7; ++i)
            {
                // The mask keeps the slot number within the eight slots. The frame is stored at i
                // + 1 because AV1 numbers inter references from 1 to 7 and uses 0 for intra.
                // Reconstruct relies on all seven being set for a frame that is not intra.
                const core::RCPtr<RefFrame>& frame = stateFrames[uint32_t(frameHeader.ref_frame_idx[i]) & 7];
                if (frame.IsNull())
                    throw BadFormat("refers to a frame that is not there"_sv);
                // Prediction reads the reference's samples in this frame's format, so a mismatch
                // is refused before a task starts. The size is not compared, since AV1 allows
                // references of another size.
                if (frame->bitDepth != int32_t(sequenceHeader.BitDepth) ||
                    frame->subsamplingX != int32_t(sequenceHeader.subsampling_x) ||
                    frame->subsamplingY != int32_t(sequenceHeader.subsampling_y) ||
                    frame->planeCount != int32_t(sequenceHeader.NumPlanes))
                    throw BadFormat("refers to a frame of another format"_sv);
                references[i + 1] = frame;
            }
        const uint64_t tileCount = uint64_t(frameHeader.TileCols) * frameHeader.TileRows;
        // A set another frame gave back keeps its tiles' memory; tiles past
        // its count are made, a longer set is cut.
        tiles = tilePool->Take();
        tiles.Resize(tileCount);
        for (uint32_t r = 0; r < frameHeader.TileRows; ++r)
            for (uint32_t c = 0; c < frameHeader.TileCols; ++c)
            {
                // Row by row, the order of the tile numbers in AddTileGroup: with 4 columns, row
                // 1, column 2 is tile 6.
                std::unique_ptr<TileData>& tile = tiles[uint64_t(r) * frameHeader.TileCols + c];
                if (tile == nullptr)
                    tile.reset(new TileData);
                else
                    tile->Reset();
                // The start arrays hold one entry more than there are tile rows or columns, so the
                // last tile finds its end there too.
                tile->MiRowStart = int32_t(frameHeader.MiRowStarts[r]);
                tile->MiRowEnd = int32_t(frameHeader.MiRowStarts[r + 1]);
                tile->MiColStart = int32_t(frameHeader.MiColStarts[c]);
                tile->MiColEnd = int32_t(frameHeader.MiColStarts[c + 1]);
            }
    }

    // Contexts, tiles and grids go back to their pools here, so no task may still be using them.
    // Every task holds a counted pointer to the job while it works, which keeps the destructor
    // from running early.
    AV1Decoder::FrameJob::~FrameJob()
    {
        FreeContexts();
        // A stream far larger than this frame needed (a key frame's, typically
        // several times an inter frame's) is not kept for the next frames,
        // which would hold it while mostly empty; they grow their own.
        for (std::unique_ptr<TileData>& tile : tiles)
            if (tile != nullptr && tile->coefficients.Capacity() > KeptCoefficientFloor &&
                tile->coefficients.Capacity() / 2 > tile->coefficients.Count())
                tile->coefficients.FreeStorage();
        tilePool->GiveBack(std::move(tiles));
        gridPool->GiveBack(std::move(grids));
    }

    void AV1Decoder::FrameJob::FreeContexts() noexcept
    {
        // An entry is null if no unit of its context ever ran. A context whose last unit did not
        // run is still held here, and this is where it returns to the pool.
        for (std::unique_ptr<TileReconstructor>& context : contexts)
            contextPool->GiveBack(std::move(context));
    }

    // ---- Tile groups

    bool AV1Decoder::FrameJob::AddTileGroup(const uint8_t* data, uint64_t size)
    {
        // Notes where each tile's bytes lie and returns true once the last tile has arrived.
        // Nothing is copied, so the buffer must stay valid until the parse has read it. A throw
        // leaves nextTile as it was.
        const uint32_t numTiles = frameHeader.TileCols * frameHeader.TileRows;
        uint32_t tgStart = 0;
        uint32_t tgEnd = numTiles - 1;
        uint64_t position = 0;
        if (numTiles > 1)
        {
            BitReader bits{data, size, 0};
            // Without this bit the group holds all tiles, which is what the values set above say.
            if (bits.ReadBit())
            {
                const uint32_t tileBits = frameHeader.TileColsLog2 + frameHeader.TileRowsLog2;
                tgStart = bits.ReadBits(tileBits);
                tgEnd = bits.ReadBits(tileBits);
            }
            // Tile data starts at the next whole byte. With tileBits 3 the header takes 1 + 3 + 3
            // = 7 bits and position becomes 14 >> 3 = 1; with tileBits 4 it takes 9 bits and
            // position becomes 16 >> 3 = 2.
            position = (bits.position + 7) >> 3;
            if (!bits.WithinPayload() || position > size)
                throw BadFormat("a tile group header cut short"_sv);
        }
        // Groups must follow one another without a gap or an overlap, so that each tile gets its
        // bytes exactly once. The upper bound also keeps tiles[t] inside the array.
        if (tgStart != nextTile || tgEnd < tgStart || tgEnd >= numTiles)
            throw BadFormat("tile groups out of order"_sv);
        const uint32_t sizeBytes = frameHeader.TileSizeBytes;
        for (uint32_t t = tgStart; t <= tgEnd; ++t)
        {
            TileData& tile = *tiles[t];
            const uint64_t left = size - position;
            // The last tile of a group carries no size field: it takes whatever bytes are left.
            if (t == tgEnd)
            {
                tile.data = data + position;
                tile.size = left;
                break;
            }
            if (left < sizeBytes)
                throw BadFormat("a tile group cut short"_sv);
            uint64_t tileSize = 0;
            // The size is little-endian and stored less one: the bytes 0x2B 0x01 read as 299, so
            // the tile has 300 bytes. A tile with a size field thus has at least one byte.
            for (uint32_t k = 0; k < sizeBytes; ++k)
                tileSize |= uint64_t(data[position + k]) << (8 * k);
            ++tileSize;
            position += sizeBytes;
            // The check on left above ensures that position is at most size here, so the
            // subtraction cannot wrap.
            if (tileSize > size - position)
                throw BadFormat("a tile larger than its tile group"_sv);
            tile.data = data + position;
            tile.size = tileSize;
            position += tileSize;
        }
        nextTile = tgEnd + 1;
        return nextTile == numTiles;
    }

    // ---- Start and the stage tasks

    core::RCPtr<RefFrame> AV1Decoder::FrameJob::Start(core::detail::AsyncTaskHandle<void>* reconstruction)
    {
        // The frame is handed back before anything is decoded, and its users wait on the two
        // stages instead. Each stage must therefore end on every path, also when its task could
        // not be dispatched.
        core::RCPtr<RefFrame> frame(new RefFrame);
        frame->miCols = frameHeader.MiCols;
        frame->miRows = frameHeader.MiRows;
        frame->bitDepth = int32_t(sequenceHeader.BitDepth);
        frame->subsamplingX = int32_t(sequenceHeader.subsampling_x);
        frame->subsamplingY = int32_t(sequenceHeader.subsampling_y);
        frame->planeCount = int32_t(sequenceHeader.NumPlanes);
        core::RCPtr<Picture> picture(new Picture);
        // The visible size after super-resolution; the sample buffers that Reconstruct allocates
        // can be larger, because they are padded.
        picture->width = int32_t(frameHeader.UpscaledWidth);
        picture->height = int32_t(frameHeader.FrameHeight);
        picture->bitDepth = int32_t(sequenceHeader.BitDepth);
        frame->picture = picture;
        refFrame = frame;

        // Captures nothing, so it converts to the plain function pointer that RunFrameStage takes;
        // it reaches the decoder and the ticket through the job.
        auto record = [](FrameJob& job, const core::String& message) {
            job.decoder->RecordFailure(&job.ticket, message);
        };
        try
        {
            // The task's own hold on the job: the caller may let go of the job right after Start
            // while the stages are still working.
            core::RCPtr<FrameJob> self(this);
            core::detail::AsyncTaskHandle<void> parse =
                decoder->DispatchWork(&ticket, [self, frame, record](core::AsyncYielder& yielder) mutable {
                    RunFrameStage(
                        *self, frame->parsed, yielder,
                        [&self](core::AsyncYielder& y) { return self->Parse(y); }, record);
                    // Before the task ends, so that no job outlives the decoder.
                    frame.Release();
                    self.Release();
                });
            frame->parsed.Record(parse);
        }
        catch (...)
        {
            // Neither task exists at this point, so neither stage would end by itself. Both are
            // failed and finished before the error goes on to the caller.
            frame->parsed.MarkFailed();
            frame->parsed.Finish();
            picture->reconstructed.MarkFailed();
            picture->reconstructed.Finish();
            throw;
        }
        try
        {
            core::RCPtr<FrameJob> self(this);
            core::detail::AsyncTaskHandle<void> reconstruct =
                decoder->DispatchWork(&ticket, [self, picture, record](core::AsyncYielder& yielder) mutable {
                    RunFrameStage(
                        *self, picture->reconstructed, yielder,
                        [&self](core::AsyncYielder& y) { return self->Reconstruct(y); }, record);
                    picture.Release();
                    self.Release();
                });
            picture->reconstructed.Record(reconstruct);
            if (reconstruction != nullptr)
                *reconstruction = reconstruct;
        }
        catch (...)
        {
            // The parse task is already dispatched and ends its own stage, so only the
            // reconstruction is closed here.
            picture->reconstructed.MarkFailed();
            picture->reconstructed.Finish();
            throw;
        }
        return frame;
    }

    // ---- Fan-out

    void AV1Decoder::FrameJob::RunTasks(core::AsyncYielder& yielder, uint64_t n, core::Function<void(uint64_t)> f)
    {
        // Calls f for 0 to n - 1 in no fixed order and returns only when the tasks have ended.
        // Callers use this as a barrier: the second deblocking pass, for example, starts only once
        // the first is done over the whole frame.
        if (n == 0)
            return;
        if (n == 1)
        {
            // A single item runs in the calling task, and its exception reaches the caller with
            // its own type. With more items, an error arrives as BadFormat carrying the stored
            // message.
            f(0);
            return;
        }
        core::RCPtr<FrameTaskFanOut> fan(new FrameTaskFanOut);
        fan->work = std::move(f);
        fan->messages.Resize(n);
        fan->finished.Resize(n);
        std::memset(fan->finished.Data(), 0, n);
        core::Array<core::detail::AsyncTaskHandle<void>> tasks;
        // Room for the handles is made before the first dispatch: a task whose handle could not be
        // stored could not be waited for.
        tasks.Reserve(n);
        bool dispatchFailed = false;
        try
        {
            for (uint64_t i = 0; i < n; ++i)
            {
                // The work passed in captures the job as a plain pointer, so each task holds a
                // counted one beside it.
                core::RCPtr<FrameJob> self(this);
                tasks.PushBack(decoder->Dispatch([fan, self, i](core::AsyncYielder&) mutable {
                    try
                    {
                        fan->work(i);
                    }
                    catch (const core::CoroutineAborted&)
                    {
                        throw;
                    }
                    catch (const core::Exception& exception)
                    {
                        StoreFrameTaskMessage(fan->messages[i], exception);
                    }
                    catch (...)
                    {
                        StoreFrameTaskUnknown(fan->messages[i]);
                    }
                    // Set after an error as well: it says that the task ran to its end, not that
                    // it succeeded. The release order pairs with the acquire load below, so a
                    // reader that sees 1 also sees what the task wrote.
                    __atomic_store_n(&fan->finished[i], uint8_t(1), __ATOMIC_RELEASE);
                    fan.Release();
                    self.Release();
                }));
            }
        }
        catch (...)
        {
            // Not thrown on at once, because the tasks already dispatched still work on the
            // frame's data and must be waited for first.
            dispatchFailed = true;
        }
        for (const core::detail::AsyncTaskHandle<void>& task : tasks)
            WaitForFrameTask(decoder->Scheduler(), yielder, task);
        if (dispatchFailed)
            throw core::OutOfMemory();
        // Checked in index order, so of several errors the one with the lowest index is reported,
        // whichever task failed first.
        for (uint64_t i = 0; i < n; ++i)
        {
            if (!fan->messages[i].IsEmpty())
                throw BadFormat(fan->messages[i]);
            if (!__atomic_load_n(&fan->finished[i], __ATOMIC_ACQUIRE))
                throw BadFormat("a task of the frame was abandoned"_sv);
        }
    }

    // ---- Parse

    void AV1Decoder::FrameJob::FillFrameState() noexcept
    {
        // Takes pointers and sizes, not the data, so the state is good only until one of the
        // arrays is resized. Parse fills it for ListProjectionSources, and SetUpFrame fills it
        // again once the grids have their final sizes.
        FrameState& state = frameState;
        state.sequence = &sequenceHeader;
        state.header = &frameHeader;
        state.cdfs = &cdfs;
        state.sbSize = sbSize;
        state.blocks = blockGrid.Data();
        state.InterTxSizes = InterTxSizes.Data();
        state.TxTypes = TxTypes.Data();
        for (uint32_t p = 0; p < 3; ++p)
        {
            state.txSizes[p] = loopFilterTxSizes[p].Data();
            state.txSizeStride[p] = loopFilterTxStride[p];
            state.restorationUnits[p] = restoration[p].units.Data();
            state.unitRows[p] = restoration[p].unitRows;
            state.unitCols[p] = restoration[p].unitCols;
        }
        state.PrevSegmentIds = PrevSegmentIds.Data();
        state.cdefIndex = cdefIndex.Data();
        state.cdefIndexStride = sb64Cols;
        state.refSlots = frameHeader.FrameIsIntra ? nullptr : refSlots;
        // When reference motion vectors are off, SetUpFrame leaves these pooled arrays untouched
        // and they may hold another frame's values, so the state gets null instead.
        state.MotionFieldMvs = frameHeader.use_ref_frame_mvs ? MotionFieldMvs.Data() : nullptr;
        state.MotionFieldDistances = frameHeader.use_ref_frame_mvs ? MotionFieldDistances.Data() : nullptr;
    }

    bool AV1Decoder::FrameJob::Parse(core::AsyncYielder& yielder)
    {
        core::AsyncScheduler& scheduler = decoder->Scheduler();
        // SetUpFrame copies the CDFs and segment ids that the primary frame saves at the end of
        // its parse, so that parse must be over. Its reconstruction is not waited for, which lets
        // parsing run ahead of the pictures.
        if (frameHeader.primary_ref_frame != PrimaryRefNone)
        {
            const core::RCPtr<RefFrame>& primary = references[(frameHeader.primary_ref_frame & 7) + 1];
            if (primary.IsNull() || (frameHeader.primary_ref_frame & 7) > 6)
                throw BadFormat("refers to a frame that is not there"_sv);
            primary->parsed.Wait(yielder, scheduler);
        }
        FillFrameState();
        if (frameHeader.use_ref_frame_mvs)
        {
            uint8_t types[3];
            int8_t signs[3];
            // The projection in SetUpFrame reads the motion vectors saved by each of these frames,
            // so their parses must have ended too.
            const uint32_t sources = ListProjectionSources(frameState, types, signs);
            for (uint32_t k = 0; k < sources; ++k)
                if (types[k] >= 1 && types[k] <= 7 && !references[types[k]].IsNull())
                    references[types[k]]->parsed.Wait(yielder, scheduler);
        }
        // Asked after the waits, during which the ticket may have gone stale, and before the
        // costly work begins.
        if (!decoder->IsCurrent(&ticket))
            return false;

        SetUpFrame();
        // One task per tile. The tasks share frameState without a lock, so this relies on tiles
        // covering separate cells of the grids; the CDFs that change while decoding are in each
        // tile's own data.
        RunTasks(yielder, tiles.Count(), [this](uint64_t k) {
            TileDecoder tileDecoder(frameState, *tiles[k]);
            tileDecoder.DecodeTile();
        });

        RefFrame& frame = *refFrame;
        // These are the tables a later frame starts from: those the chosen tile ended with or,
        // when the update is disabled or the tile number is out of range, those this frame itself
        // started with. The tiles must be done before the copy.
        if (frameHeader.disable_frame_end_update_cdf || frameHeader.context_update_tile_id >= tiles.Count())
            std::memcpy(frame.SavedCdfs, cdfs.values, sizeof(frame.SavedCdfs));
        else
            std::memcpy(frame.SavedCdfs, tiles[frameHeader.context_update_tile_id]->cdfs.values,
                        sizeof(frame.SavedCdfs));
        // Both saves must be complete before Parse returns, because its return ends the stage and
        // lets waiting frames read them.
        SaveMotionVectors(frameState, frame);
        SaveSegmentIds();
        return true;
    }

    // Leaves one id per cell for a later frame that has this one as its primary: zeros without
    // segmentation, the decoded ids if the map was updated, else the previous map. Without that
    // last copy, a map would be lost at the first frame that keeps it unchanged.
    void AV1Decoder::FrameJob::SaveSegmentIds()
    {
        const uint64_t cells = uint64_t(frameHeader.MiRows) * frameHeader.MiCols;
        core::Array<uint8_t>& saved = refFrame->SavedSegmentIds;
        saved.Resize(cells);
        if (!frameHeader.segmentation_enabled)
        {
            if (cells != 0)
                std::memset(saved.Data(), 0, cells);
        }
        else if (frameHeader.segmentation_update_map)
        {
            // A cell that no block covers counts as segment 0.
            for (uint64_t i = 0; i < cells; ++i)
                saved[i] = blockGrid[i] != nullptr ? blockGrid[i]->segment_id : 0;
        }
        else if (cells != 0)
            std::memcpy(saved.Data(), PrevSegmentIds.Data(), cells);
    }

    // The order matters: superblock size and counts, then the grids, then the tables and segment
    // ids of the primary frame, then FillFrameState, and last the motion projection, which works
    // through that state.
    void AV1Decoder::FrameJob::SetUpFrame()
    {
        const uint32_t miCols = frameHeader.MiCols;
        const uint32_t miRows = frameHeader.MiRows;
        const bool large = sequenceHeader.use_128x128_superblock != 0;
        sbSize = large ? 32 : 16;
        const int32_t s = large ? 5 : 4;
        const int32_t k = large ? 2 : 1;
        // Counts squares of 64 samples, rounded up to whole superblocks. For 270 columns, small
        // superblocks give 285 >> 4 = 17 and large ones (301 >> 5) * 2 = 18, so a 128-sample
        // superblock at the edge has room for all its squares.
        sb64Cols = ((int32_t(miCols) - 1 + sbSize) >> s) * k;
        sb64Rows = ((int32_t(miRows) - 1 + sbSize) >> s) * k;

        // The grids come from the pool holding the last frame's values (a
        // resize keeps them, growth reallocates): every one read before the
        // parse writes it starts as a fresh one would.
        // The motion field's vectors are not cleared: one is read only where
        // its distance, cleared below, was written with it.
        const uint64_t cells = uint64_t(miRows) * miCols;
        blockGrid.Resize(cells);
        for (uint64_t i = 0; i < cells; ++i)
            blockGrid[i] = nullptr;
        InterTxSizes.Resize(cells);
        TxTypes.Resize(cells);
        PrevSegmentIds.Resize(cells);
        if (cells != 0)
        {
            std::memset(InterTxSizes.Data(), 0, cells);
            std::memset(TxTypes.Data(), 0, cells);
            std::memset(PrevSegmentIds.Data(), 0, cells);
        }
        for (uint32_t p = 0; p < 3; ++p)
        {
            loopFilterTxStride[p] = 0;
            // A plane the sequence does not have keeps stride 0 and an empty array, so nothing of
            // an earlier frame is left in it.
            if (p >= sequenceHeader.NumPlanes)
            {
                loopFilterTxSizes[p].Resize(0);
                continue;
            }
            const uint32_t sx = p ? sequenceHeader.subsampling_x : 0;
            const uint32_t sy = p ? sequenceHeader.subsampling_y : 0;
            // One entry per subsampled cell: 480 by 270 cells at 4:2:0 give chroma a stride of 240
            // and 240 * 135 = 32400 entries.
            const uint64_t count = uint64_t(miCols >> sx) * (miRows >> sy);
            loopFilterTxStride[p] = int64_t(miCols >> sx);
            loopFilterTxSizes[p].Resize(count);
            if (count != 0)
                std::memset(loopFilterTxSizes[p].Data(), 0, count);
        }
        const uint64_t cdefCount = uint64_t(sb64Rows) * uint64_t(sb64Cols);
        cdefIndex.Resize(cdefCount);
        if (cdefCount != 0)
            std::memset(cdefIndex.Data(), 255, cdefCount);
        for (uint32_t p = 0; p < 3; ++p)
        {
            RestorationPlane& plane = restoration[p];
            plane.unitRows = plane.unitCols = 0;
            if (p >= sequenceHeader.NumPlanes || frameHeader.FrameRestorationType[p] == 0)
            {
                plane.units.Resize(0);
                continue;
            }
            // At least 1, so that the divisions below never divide by zero.
            const uint32_t unitSize = std::max<uint32_t>(1, frameHeader.LoopRestorationSize[p]);
            uint32_t h = frameHeader.FrameHeight;
            // Restoration runs after super-resolution, so its units are laid over the upscaled
            // width; super-resolution does not change the height.
            uint32_t w = frameHeader.UpscaledWidth;
            if (p > 0)
            {
                const uint32_t sx = sequenceHeader.subsampling_x;
                const uint32_t sy = sequenceHeader.subsampling_y;
                // The test keeps sx - 1 from wrapping when there is no subsampling. Odd sizes
                // round up: 101 samples become 51.
                if (sx)
                    w = (w + (1u << (sx - 1))) >> sx;
                if (sy)
                    h = (h + (1u << (sy - 1))) >> sy;
            }
            // Rounds to the nearest count: with units of 64, a height of 95 gives 127 / 64 = 1 and
            // 96 gives 128 / 64 = 2, so a remainder under half a unit joins the last unit. A plane
            // smaller than half a unit would give 0 and is raised to 1.
            plane.unitRows = int32_t(std::max<uint32_t>(1, (h + unitSize / 2) / unitSize));
            plane.unitCols = int32_t(std::max<uint32_t>(1, (w + unitSize / 2) / unitSize));
            const uint64_t count = uint64_t(plane.unitRows) * uint64_t(plane.unitCols);
            plane.units.Resize(count);
            // Both counts are at least 1, so this needs no test for an empty array, unlike the
            // grids above.
            std::memset(static_cast<void*>(plane.units.Data()), 0, count * sizeof(RestorationUnit));
        }

        if (frameHeader.primary_ref_frame == PrimaryRefNone)
        {
            InitDefaultCdfs(cdfs);
            InitCoefficientCdfs(cdfs, frameHeader.base_q_idx);
        }
        else
        {
            const RefFrame& primary = *references[(frameHeader.primary_ref_frame & 7) + 1];
            LoadCdfs(cdfs, primary.SavedCdfs);
            // The saved ids fit only if both frames have the same cell layout; otherwise the zeros
            // written above stay.
            if (frameHeader.segmentation_enabled && primary.miCols == miCols && primary.miRows == miRows &&
                primary.SavedSegmentIds.Count() == cells && cells != 0)
                std::memcpy(PrevSegmentIds.Data(), primary.SavedSegmentIds.Data(), cells);
        }

        if (frameHeader.use_ref_frame_mvs)
        {
            // One entry for every 2 by 2 cells, which is 8 by 8 samples: 270 by 480 cells give 135
            // * 240 = 32400 entries.
            const uint64_t entries = uint64_t(miRows >> 1) * (miCols >> 1);
            MotionFieldMvs.Resize(entries);
            MotionFieldDistances.Resize(entries);
            if (entries != 0)
                std::memset(MotionFieldDistances.Data(), 0, entries);
        }
        // The resizes above may have moved the arrays, so the pointers Parse took earlier are
        // taken again; the projection below would otherwise work with stale ones.
        FillFrameState();
        if (frameHeader.use_ref_frame_mvs)
        {
            uint8_t types[3];
            int8_t signs[3];
            const uint32_t sources = ListProjectionSources(frameState, types, signs);
            const uint64_t entries = uint64_t(miRows >> 1) * (miCols >> 1);
            for (uint32_t i = 0; i < sources; ++i)
            {
                const uint32_t type = types[i];
                if (type < 1 || type > 7 || references[type].IsNull())
                    continue;
                const RefFrame& source = *references[type];
                // A source of another size has its vectors laid out on another grid. It is passed
                // on as null, so that its arrays are not indexed with this frame's layout.
                const bool fits = source.miRows == miRows && source.miCols == miCols &&
                                  source.SavedRefFrames.Count() == entries && source.SavedMvs.Count() == entries &&
                                  entries != 0;
                frameState.savedRefFrames[type] = fits ? source.SavedRefFrames.Data() : nullptr;
                frameState.savedMvs[type] = fits ? source.SavedMvs.Data() : nullptr;
                ProjectMotionField(frameState, type, signs[i]);
            }
        }
    }

    // ---- Reconstruction

    bool AV1Decoder::FrameJob::Reconstruct(core::AsyncYielder& yielder)
    {
        core::AsyncScheduler& scheduler = decoder->Scheduler();
        // This frame's own parse supplies the tiles, the grids and sbSize. The reference pictures
        // must be complete because motion vectors can point anywhere in them; for a frame that is
        // not intra, the constructor has made sure that all seven exist.
        refFrame->parsed.Wait(yielder, scheduler);
        if (!frameHeader.FrameIsIntra)
            for (uint32_t i = 1; i <= 7; ++i)
                references[i]->picture->reconstructed.Wait(yielder, scheduler);
        if (!decoder->IsCurrent(&ticket))
            return false;

        const int32_t bitDepth = int32_t(sequenceHeader.BitDepth);
        const int32_t ssx = int32_t(sequenceHeader.subsampling_x);
        const int32_t ssy = int32_t(sequenceHeader.subsampling_y);
        const int32_t planeCount = int32_t(sequenceHeader.NumPlanes);
        const int32_t miRows = int32_t(frameHeader.MiRows);
        const int32_t miCols = int32_t(frameHeader.MiCols);
        const uint64_t sbRows = CeilDivide(uint64_t(miRows), uint64_t(sbSize));
        const uint64_t sbCols = CeilDivide(uint64_t(miCols), uint64_t(sbSize));
        // Whole superblocks at 4 samples per cell, so that a block reaching past the frame's edge
        // still fits: 270 rows in superblocks of 16 give 17 * 16 * 4 = 1088 lines.
        const int32_t paddedWidth = int32_t(sbCols * uint64_t(sbSize) * 4);
        const int32_t paddedHeight = int32_t(sbRows * uint64_t(sbSize) * 4);

        bufferA.Allocate(paddedWidth, paddedHeight, bitDepth, ssx, ssy, planeCount, framePool);
        ReconstructTiles(yielder, bufferA);

        // Bands are one superblock wide, counted in cells, and the last is cut at the frame's
        // edge: with 270 rows and a band of 16, it runs from 256 to 270.
        const int32_t band = sbSize;
        if (frameHeader.loop_filter_level[0] != 0 || frameHeader.loop_filter_level[1] != 0)
        {
            DeblockFrame deblock = MakeDeblockFrame(sequenceHeader, frameHeader);
            deblock.blocks = blockGrid.Data();
            for (uint32_t p = 0; p < 3; ++p)
            {
                deblock.txSizes[p] = loopFilterTxSizes[p].Data();
                deblock.txSizeStride[p] = loopFilterTxStride[p];
            }
            // Pass 0 is split into bands of rows and pass 1 into bands of columns. AV1 filters the
            // vertical edges of the frame before the horizontal ones, so the passes need two
            // fan-outs with a wait between them.
            RunTasks(yielder, sbRows, [this, deblock, band, miRows](uint64_t i) {
                const int32_t first = int32_t(i) * band;
                DeblockRange(deblock, bufferA.Planes(), 0, first, std::min(first + band, miRows));
            });
            RunTasks(yielder, sbCols, [this, deblock, band, miCols](uint64_t i) {
                const int32_t first = int32_t(i) * band;
                DeblockRange(deblock, bufferA.Planes(), 1, first, std::min(first + band, miCols));
            });
        }

        // One pointer follows the output of the latest step, the other stays with the samples from
        // before CDEF. If CDEF is skipped, both mean the same buffer.
        FrameBuffer* current = &bufferA;
        FrameBuffer* deblocked = &bufferA;
        if (sequenceHeader.enable_cdef && !frameHeader.CodedLossless && !frameHeader.allow_intrabc)
        {
            CdefFrame cdef = MakeCdefFrame(sequenceHeader, frameHeader);
            cdef.cdefIndex = cdefIndex.Data();
            cdef.cdefIndexStride = sb64Cols;
            cdef.blocks = blockGrid.Data();
            // CDEF reads neighbouring samples that must not be filtered yet, also across bands, so
            // it writes to a second buffer. The first stays intact for loop restoration, which
            // needs the deblocked samples too.
            bufferB.Allocate(paddedWidth, paddedHeight, bitDepth, ssx, ssy, planeCount, framePool);
            RunTasks(yielder, sbRows, [this, cdef, band, miRows](uint64_t i) {
                const int32_t first = int32_t(i) * band;
                CdefRange(cdef, bufferA.Planes(), bufferB.Planes(), first, std::min(first + band, miRows));
            });
            current = &bufferB;
        }

        // Rounded up to a multiple of 8: 1918 gives 1925 & ~7 = 1920.
        const int32_t upscaledWidth = int32_t((uint64_t(frameHeader.UpscaledWidth) + 7) & ~uint64_t(7));
        const bool usesLr = frameHeader.UsesLr != 0;
        if (frameHeader.use_superres)
        {
            bufferC.Allocate(upscaledWidth, paddedHeight, bitDepth, ssx, ssy, planeCount, framePool);
            // Loop restoration compares like with like: the deblocked samples must have the same
            // upscaled width as the CDEF output, which takes a fourth buffer.
            if (usesLr)
                bufferD.Allocate(upscaledWidth, paddedHeight, bitDepth, ssx, ssy, planeCount, framePool);
            const FrameBuffer* source = current;
            const int32_t frameHeight = int32_t(frameHeader.FrameHeight);
            RunTasks(yielder, sbRows * uint64_t(planeCount),
                     [this, source, sbRows, band, ssy, frameHeight, usesLr](uint64_t k) {
                         // Task numbers go through the bands of plane 0, then plane 1, then plane
                         // 2. With 17 bands, task 20 is band 3 of plane 1; at 4:2:0 with a band of
                         // 16 it covers rows 96 to 128, end excluded.
                         const uint32_t plane = uint32_t(k / sbRows);
                         const int64_t b = int64_t(k % sbRows);
                         const int32_t s = plane == 0 ? 0 : ssy;
                         const int64_t bandRows = int64_t(band * 4) >> s;
                         const int64_t planeRows = (int64_t(frameHeight) + s) >> s;
                         // Both ends are held within the plane: for 540 chroma rows and bands of
                         // 32, band 16 runs from 512 to 540 instead of 544.
                         const int64_t first = std::min(b * bandRows, planeRows);
                         const int64_t end = std::min(first + bandRows, planeRows);
                         UpscaleRows(sequenceHeader, frameHeader, source->Planes(), bufferC.Planes(), plane,
                                     int32_t(first), int32_t(end));
                         if (usesLr)
                             UpscaleRows(sequenceHeader, frameHeader, bufferA.Planes(), bufferD.Planes(), plane,
                                         int32_t(first), int32_t(end));
                     });
            current = &bufferC;
            deblocked = usesLr ? &bufferD : &bufferA;
        }

        Picture& picture = *refFrame->picture;
        if (usesLr)
        {
            // Restoration still reads both inputs while it writes, so it gets a target of its own,
            // which is the picture's buffer itself.
            picture.buffer.Allocate(upscaledWidth, paddedHeight, bitDepth, ssx, ssy, planeCount, framePool);
            for (uint32_t p = 0; p < 3; ++p)
            {
                restorationViews[p].unitRows = restoration[p].unitRows;
                restorationViews[p].unitCols = restoration[p].unitCols;
                restorationViews[p].units = restoration[p].units.Data();
            }
            const FrameBuffer* cdefOutput = current;
            const FrameBuffer* deblockedFrame = deblocked;
            Picture* target = &picture;
            // AV1 moves its stripes of 64 luma rows up by 8, so the first covers 56 rows; 71 is
            // that 8 plus 63 to round up. A height of 56 gives 127 >> 6 = 1 stripe, 57 gives 128
            // >> 6 = 2, and 1080 gives 17.
            RunTasks(yielder, (uint64_t(frameHeader.FrameHeight) + 71) >> 6,
                     [this, cdefOutput, deblockedFrame, target](uint64_t k) {
                         // Stripes run at the same time, so each has its own scratch memory.
                         RestorationScratch scratch;
                         RestoreStripe(sequenceHeader, frameHeader, restorationViews, cdefOutput->Planes(),
                                       deblockedFrame->Planes(), target->buffer.Planes(), int32_t(k), scratch);
                     });
        }
        else
            picture.buffer = std::move(*current);

        // The fan-outs that used these have ended and the result is in the picture, so the job
        // gives them up now and not only when it is destroyed.
        bufferA.Release();
        bufferB.Release();
        bufferC.Release();
        bufferD.Release();
        return true;
    }

    // Rebuilds the samples before filtering. Units here depend on one another, which RunTasks
    // cannot express, so this method dispatches, waits and checks for errors itself; superblock
    // rows then advance side by side, each a little behind the one above.
    void AV1Decoder::FrameJob::ReconstructTiles(core::AsyncYielder& yielder, FrameBuffer& target)
    {
        const SamplePlanes planes = target.Planes();
        reconstruction.sequence = &sequenceHeader;
        reconstruction.header = &frameHeader;
        reconstruction.blocks = blockGrid.Data();
        reconstruction.InterTxSizes = InterTxSizes.Data();
        for (uint32_t i = 1; i <= 7; ++i)
        {
            ReferenceView& view = reconstruction.references[i];
            // Reset first, so that a reference that is not there, as in an intra frame, leaves an
            // empty view.
            view = ReferenceView{};
            if (references[i].IsNull())
                continue;
            // The views keep bare pointers into this buffer. They hold because references keeps
            // the frame alive and Reconstruct has waited for its picture.
            const FrameBuffer& buffer = references[i]->picture->buffer;
            for (uint32_t p = 0; p < 3; ++p)
            {
                view.planes[p] = buffer.planes[p].Count() != 0 ? buffer.planes[p].Data() : nullptr;
                view.stride[p] = buffer.stride[p];
            }
            const RefSlotInfo& slot = refSlots[uint32_t(frameHeader.ref_frame_idx[i - 1]) & 7];
            view.RefUpscaledWidth = slot.RefUpscaledWidth;
            view.RefFrameWidth = slot.RefFrameWidth;
            view.RefFrameHeight = slot.RefFrameHeight;
        }

        ListUnits();
        targetPlanes = planes;
        const uint64_t count = units.Count();
        unitTasks.Clear();
        unitTasks.Reserve(count);
        unitMessages.Clear();
        unitMessages.Resize(count);
        unitFinished.Resize(count);
        if (count != 0)
            std::memset(unitFinished.Data(), 0, count);
        bool dispatchFailed = false;
        try
        {
            for (uint64_t i = 0; i < count; ++i)
            {
                core::detail::AsyncTaskHandle<void> left;
                core::detail::AsyncTaskHandle<void> above;
                // A unit depends only on units listed before it, so their handles are already
                // stored. The task gets its own copies, and a null one means there is nothing to
                // wait for.
                if (units[i].left >= 0)
                    left = unitTasks[uint64_t(units[i].left)];
                if (units[i].above >= 0)
                    above = unitTasks[uint64_t(units[i].above)];
                core::RCPtr<FrameJob> self(this);
                unitTasks.PushBack(decoder->Dispatch([self, i, left, above](core::AsyncYielder& unitYielder) mutable {
                    // A dependency that failed still counts as finished.
                    WaitForFrameTask(self->decoder->Scheduler(), unitYielder, left);
                    WaitForFrameTask(self->decoder->Scheduler(), unitYielder, above);
                    left.Release();
                    above.Release();
                    try
                    {
                        self->RunUnit(i);
                    }
                    catch (const core::CoroutineAborted&)
                    {
                        throw;
                    }
                    catch (const core::Exception& exception)
                    {
                        StoreFrameTaskMessage(self->unitMessages[i], exception);
                    }
                    catch (...)
                    {
                        StoreFrameTaskUnknown(self->unitMessages[i]);
                    }
                    __atomic_store_n(&self->unitFinished[i], uint8_t(1), __ATOMIC_RELEASE);
                    self.Release();
                }));
            }
        }
        catch (...)
        {
            dispatchFailed = true;
        }
        // Waited for even when a dispatch failed: running units still use the lists, contexts and
        // target planes held by the job.
        for (const core::detail::AsyncTaskHandle<void>& task : unitTasks)
            WaitForFrameTask(decoder->Scheduler(), yielder, task);
        unitTasks.Clear();
        // Must follow the wait, or a running unit would lose its context.
        FreeContexts();
        if (dispatchFailed)
            throw core::OutOfMemory();
        for (uint64_t i = 0; i < count; ++i)
        {
            if (!unitMessages[i].IsEmpty())
                throw BadFormat(unitMessages[i]);
            if (!__atomic_load_n(&unitFinished[i], __ATOMIC_ACQUIRE))
                throw BadFormat("a task of the frame was abandoned"_sv);
        }
    }

    // Cuts each tile into units and notes which units must come before each. The three context
    // arrays run in parallel: one entry holds the reconstructor, the number of its tile and the
    // index of its last unit.
    void AV1Decoder::FrameJob::ListUnits()
    {
        FreeContexts();
        units.Clear();
        contexts.Clear();
        contextTiles.Clear();
        contextLastUnits.Clear();
        reconstructionTiles.Resize(tiles.Count());
        for (uint64_t t = 0; t < tiles.Count(); ++t)
        {
            const TileData& tile = *tiles[t];
            // The view points into the tile's arrays, so the tile must not change until its units
            // have run.
            ReconstructionTile& view = reconstructionTiles[t];
            view.MiRowStart = tile.MiRowStart;
            view.MiRowEnd = tile.MiRowEnd;
            view.MiColStart = tile.MiColStart;
            view.MiColEnd = tile.MiColEnd;
            view.blockChunks = tile.blockChunks.Data();
            view.blockCount = tile.blockCount;
            view.coefficients = tile.coefficients.Data();
            view.coefficientCount = tile.coefficients.Count();
            view.paletteMaps = tile.paletteMaps.Data();
            view.paletteMapSize = tile.paletteMaps.Count();
            view.superblockIndex = tile.superblockIndex.Data();
            view.superblockCount = tile.superblockIndex.Count();

            // The clamp keeps a negative width from becoming a huge unsigned number. An empty tile
            // gives 0 and adds no units.
            const uint64_t c = CeilDivide(uint64_t(std::max(0, tile.MiColEnd - tile.MiColStart)), uint64_t(sbSize));
            const uint64_t r = CeilDivide(uint64_t(std::max(0, tile.MiRowEnd - tile.MiRowStart)), uint64_t(sbSize));
            if (c == 0 || r == 0)
                continue;
            if (frameHeader.allow_intrabc)
            {
                // Intra block copy reads earlier parts of the same frame: the
                // tile runs in order.
                units.PushBack(ReconstructionUnit{0, c * r, contexts.Count(), -1, -1});
                contexts.PushBack(nullptr);
                contextTiles.PushBack(t);
                contextLastUnits.PushBack(units.Count() - 1);
                continue;
            }
            // Two superblocks per unit, the last one possibly alone: c = 5 gives q = 3, and in row
            // n = 1 the units cover 5 to 7, 7 to 9 and 9 to 10, ends excluded.
            const uint64_t q = (c + 1) / 2;
            int64_t previousRow = -1;
            for (uint64_t n = 0; n < r; ++n)
            {
                const int64_t rowStart = int64_t(units.Count());
                const uint64_t context = contexts.Count();
                for (uint64_t j = 0; j < q; ++j)
                {
                    ReconstructionUnit unit;
                    unit.first = n * c + 2 * j;
                    unit.end = n * c + std::min(2 * j + 2, c);
                    unit.context = context;
                    unit.left = j == 0 ? -1 : rowStart + int64_t(j) - 1;
                    // Intra prediction can read samples above and to the right, so a unit waits
                    // for the upper row's unit one further along; the left links put the earlier
                    // ones before that. If q is 3 and the upper row starts at unit 4, j = 1 waits
                    // for unit 6, and so does j = 2, where min(3, 2) stays at the row's end.
                    unit.above = previousRow < 0 ? -1 : previousRow + int64_t(std::min(j + 1, q - 1));
                    units.PushBack(unit);
                }
                contexts.PushBack(nullptr);
                contextTiles.PushBack(t);
                contextLastUnits.PushBack(units.Count() - 1);
                previousRow = rowStart;
            }
        }

    }

    void AV1Decoder::FrameJob::RunUnit(uint64_t index)
    {
        const ReconstructionUnit& unit = units[index];
        // A reference into the array, so contexts must not grow while units run; ListUnits
        // completes it before the first dispatch.
        std::unique_ptr<TileReconstructor>& context = contexts[unit.context];
        // The units of one context run one after another (each waits for
        // the one to its left), so the row's first unit takes the context
        // from the pool and its last gives it back.
        if (context == nullptr)
        {
            const ReconstructionTile& tile = reconstructionTiles[contextTiles[unit.context]];
            // A pooled reconstructor was last tied to another tile or row, so it is bound to this
            // one before use; a new one gets the same data through its constructor.
            context = contextPool->Take();
            if (context == nullptr)
                context.reset(new TileReconstructor(reconstruction, tile, targetPlanes));
            else
                context->Bind(reconstruction, tile, targetPlanes);
        }
        // A destructor does this so that the context goes back even if ReconstructBlocks throws.
        // Units to the right of a failed one still run, so the row still reaches its last unit.
        struct GiveBackWhenLast
        {
            ReconstructorPool& pool;
            std::unique_ptr<TileReconstructor>& context;
            bool last;
            ~GiveBackWhenLast()
            {
                if (last)
                    pool.GiveBack(std::move(context));
            }
        } giveBack{*contextPool, context, contextLastUnits[unit.context] == index};
        context->ReconstructBlocks(unit.first, unit.end);
    }
}
