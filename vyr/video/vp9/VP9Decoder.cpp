#include "vyr/video/vp9/VP9Decoder.h"

#include "core/Exception.h"
#include "core/Format.h"
#include "core/String.h"
#include "vyr/video/VideoFileReader.h"

#include <algorithm>
#include <cstring>

using namespace core::literals;

namespace vyr::video::vp9
{
    namespace
    {
        // The longest superframe index: two marker bytes and eight sizes of
        // four bytes.
        constexpr uint64_t MaxIndexLength = 34;
        // Enough of a frame's start for every field the pre-scan reads.
        constexpr uint64_t PreScanHeaderBytes = 16;
        // RunTiles keeps its task handles in a fixed array: a frame has at
        // most 64 tile columns.
        constexpr uint32_t MaxTileColumns = 64;
        // Frames in flight at once, each holding its own arrays until its
        // last row is reconstructed.
        constexpr uint64_t PooledJobArraySets = 4;

        // Most significant bit first over a few bytes; running out is an
        // answer, not an error, since the pre-scan never refuses.
        struct ScanBits
        {
            const uint8_t* data;
            uint64_t size;
            uint64_t position = 0;
            bool exhausted = false;

            uint32_t Read(uint32_t count) noexcept
            {
                uint32_t value = 0;
                for (uint32_t i = 0; i < count; ++i)
                {
                    if ((position >> 3) >= size)
                    {
                        exhausted = true;
                        return 0;
                    }
                    value = (value << 1) | ((data[position >> 3] >> (7 - (position & 7))) & 1u);
                    ++position;
                }
                return value;
            }
        };

        // What the pre-scan knows of the track so far.
        struct ScanTrack
        {
            VideoFrameSize slots[8];
            bool colourTaken = false;
            uint32_t colour = 0;
        };

        // The size read from a header, or 0 x 0 when too large to decode.
        VideoFrameSize TakenSize(uint32_t widthMinusOne, uint32_t heightMinusOne) noexcept
        {
            const uint32_t width = widthMinusOne + 1;
            const uint32_t height = heightMinusOne + 1;
            if (!IsFrameSizeTaken(width, height))
                return {};
            return {width, height};
        }

        uint32_t ColourFromHeader(uint32_t colour, uint32_t colourSpace, uint32_t colourRange) noexcept
        {
            uint32_t matrix = colour & 0xFF;
            if (colourSpace == 1 || colourSpace == 3)
                matrix = 0;
            else if (colourSpace == 2 || colourSpace == 4)
                matrix = 1;
            else if (colourSpace == 5)
                matrix = 2;
            return (colour & 0xFFFF0000u) | (colourRange << 8) | matrix;
        }

        enum class ScanEnd
        {
            Next,
            // The packet's scan stops; what it showed so far stands.
            Stop,
            // The frame's bytes ran out: the packet counts as shown.
            OutOfBytes,
        };

        // One frame's uncompressed header as far as sizes and shown frames
        // go. k is the frame's place in its packet.
        ScanEnd ScanFrame(ScanTrack& track, const uint8_t* bytes, uint64_t size, uint32_t k, uint8_t& key,
                          bool& anyShown, VideoFrameSize& shownSize)
        {
            ScanBits bits{bytes, size};
            if (bits.Read(2) != 2)
                return bits.exhausted ? ScanEnd::OutOfBytes : ScanEnd::Stop;
            uint32_t profile = bits.Read(1);
            profile += 2 * bits.Read(1);
            if (profile == 3)
                profile += bits.Read(1);
            if (bits.Read(1))
            {
                const uint32_t slot = bits.Read(3);
                if (bits.exhausted)
                    return ScanEnd::OutOfBytes;
                anyShown = true;
                shownSize = track.slots[slot];
                return ScanEnd::Next;
            }
            const bool isKey = bits.Read(1) == 0;
            const bool showFrame = bits.Read(1) != 0;
            const bool errorResilient = bits.Read(1) != 0;
            if (bits.exhausted)
                return ScanEnd::OutOfBytes;
            anyShown |= showFrame;
            if (k == 0 && isKey)
            {
                if (profile != 0)
                    throw UnsupportedCodec("only VP9 profile 0 is supported"_sv);
                key = 1;
            }
            VideoFrameSize frameSize;
            if (profile == 0 && isKey)
            {
                bits.Read(24);
                const uint32_t colourSpace = bits.Read(3);
                const uint32_t colourRange = colourSpace == 7 ? 0 : bits.Read(1);
                const uint32_t widthMinusOne = bits.Read(16);
                const uint32_t heightMinusOne = bits.Read(16);
                if (bits.exhausted)
                    return ScanEnd::OutOfBytes;
                if (k == 0 && !track.colourTaken)
                {
                    track.colour = ColourFromHeader(track.colour, colourSpace, colourRange);
                    track.colourTaken = true;
                }
                frameSize = TakenSize(widthMinusOne, heightMinusOne);
                for (VideoFrameSize& slot : track.slots)
                    slot = frameSize;
            }
            else if (profile == 0)
            {
                const bool intraOnly = showFrame ? false : bits.Read(1) != 0;
                if (!errorResilient)
                    bits.Read(2);
                uint32_t refresh;
                if (intraOnly)
                {
                    bits.Read(24);
                    refresh = bits.Read(8);
                    const uint32_t widthMinusOne = bits.Read(16);
                    const uint32_t heightMinusOne = bits.Read(16);
                    frameSize = TakenSize(widthMinusOne, heightMinusOne);
                }
                else
                {
                    refresh = bits.Read(8);
                    uint32_t refIndex[3];
                    for (uint32_t& index : refIndex)
                    {
                        index = bits.Read(3);
                        bits.Read(1);
                    }
                    bool found = false;
                    for (uint32_t i = 0; i < 3 && !found; ++i)
                    {
                        if (bits.Read(1))
                        {
                            found = true;
                            frameSize = track.slots[refIndex[i]];
                        }
                    }
                    if (!found)
                    {
                        const uint32_t widthMinusOne = bits.Read(16);
                        const uint32_t heightMinusOne = bits.Read(16);
                        frameSize = TakenSize(widthMinusOne, heightMinusOne);
                    }
                }
                if (bits.exhausted)
                    return ScanEnd::OutOfBytes;
                for (uint32_t b = 0; b < 8; ++b)
                    if (refresh & (1u << b))
                        track.slots[b] = frameSize;
            }
            if (showFrame)
                shownSize = frameSize;
            return ScanEnd::Next;
        }
    }

    void ThrowFrameTooLarge(uint32_t width, uint32_t height)
    {
        core::String message;
        core::Format(message, "a frame of {0} x {1} is larger than the decoder takes"_sv, width, height);
        throw BadFormat(message);
    }

    uint32_t ReadSuperframeIndex(const uint8_t* tail, uint64_t tailLength, uint64_t packetSize, uint64_t offsets[8],
                                 uint64_t sizes[8])
    {
        if (tailLength == 0 || tailLength > packetSize)
            throw BadFormat("invalid superframe index"_sv);
        const uint8_t marker = tail[tailLength - 1];
        if ((marker & 0xE0) != 0xC0)
        {
            offsets[0] = 0;
            sizes[0] = packetSize;
            return 1;
        }
        const uint32_t bytesPerSize = ((marker >> 3) & 3) + 1;
        const uint32_t frames = (marker & 7) + 1;
        const uint64_t indexLength = 2 + uint64_t(bytesPerSize) * frames;
        if (packetSize < indexLength || tailLength < indexLength || tail[tailLength - indexLength] != marker)
            throw BadFormat("invalid superframe index"_sv);
        const uint8_t* entry = tail + (tailLength - indexLength) + 1;
        uint64_t offset = 0;
        for (uint32_t k = 0; k < frames; ++k)
        {
            uint64_t size = 0;
            for (uint32_t b = 0; b < bytesPerSize; ++b)
                size |= uint64_t(entry[b]) << (8 * b);
            entry += bytesPerSize;
            if (size == 0 || size > packetSize - offset)
                throw BadFormat("invalid frame size in superframe index"_sv);
            offsets[k] = offset;
            sizes[k] = size;
            offset += size;
        }
        return frames;
    }

    VP9Decoder::FrameState::FrameState() noexcept
        : savedContexts{}, segmentation{}, refDeltas{1, 0, -1, -1}, modeDeltas{0, 0}
    {
    }

    VP9Decoder::VP9Decoder(IVideoFileReader* reader, core::AsyncScheduler* scheduler)
        : ChainedDecoder(reader, scheduler)
    {
        m_freeArrays.Reserve(PooledJobArraySets);
        const PacketTables tables = ScanPackets(*reader, ColourDescription());
        SetColourDescription(tables.colour);
        SetPacketTables(tables.keyFrames, tables.shows, tables.sizes, nullptr);
    }

    VP9Decoder::~VP9Decoder()
    {
        WaitForTasks();
    }

    VP9Decoder::PacketTables VP9Decoder::ScanPackets(const IVideoFileReader& reader, uint32_t colour)
    {
        const uint64_t count = reader.PacketCount();
        PacketTables tables;
        tables.keyFrames.Resize(count);
        tables.shows.Resize(count);
        tables.sizes.Resize(count);
        ScanTrack track;
        track.colour = colour;
        for (uint64_t i = 0; i < count; ++i)
        {
            tables.keyFrames[i] = 0;
            tables.shows[i] = 1;
            tables.sizes[i] = VideoFrameSize{};
            const uint64_t size = reader.PacketSize(i);
            if (size == 0)
                continue;
            uint8_t tail[MaxIndexLength];
            const uint64_t tailLength = std::min(size, MaxIndexLength);
            reader.ReadPacket(i, size - tailLength, tailLength, tail);
            uint64_t offsets[8];
            uint64_t frameSizes[8];
            uint32_t frames;
            try
            {
                frames = ReadSuperframeIndex(tail, tailLength, size, offsets, frameSizes);
            }
            catch (const BadFormat&)
            {
                continue;
            }
            bool anyShown = false;
            VideoFrameSize shownSize;
            ScanEnd end = ScanEnd::Next;
            for (uint32_t k = 0; k < frames && end == ScanEnd::Next; ++k)
            {
                uint8_t start[PreScanHeaderBytes];
                const uint64_t length = std::min(frameSizes[k], PreScanHeaderBytes);
                reader.ReadPacket(i, offsets[k], length, start);
                end = ScanFrame(track, start, length, k, tables.keyFrames[i], anyShown, shownSize);
            }
            tables.sizes[i] = shownSize;
            tables.shows[i] = (end == ScanEnd::OutOfBytes || anyShown) ? 1 : 0;
        }
        tables.colour = track.colour;
        return tables;
    }

    void VP9Decoder::ThrowBadFormat(const core::String& message)
    {
        throw BadFormat(message);
    }

    core::RCPtr<ChainedDecoder::State> VP9Decoder::DecodePacket(core::AsyncYielder& yielder, const PacketTicket* ticket,
                                                                const State* previous,
                                                                core::RCPtr<DecodedPicture>* pictures)
    {
        core::Array<uint8_t> packet;
        ReadWholePacket(Reader(), ticket->packet, packet);
        if (packet.Count() == 0)
            throw BadFormat("empty packet"_sv);
        uint64_t offsets[8];
        uint64_t sizes[8];
        const uint32_t frames = ReadSuperframeIndex(packet.Data(), packet.Count(), packet.Count(), offsets, sizes);
        core::RCPtr<FrameState> state(const_cast<FrameState*>(static_cast<const FrameState*>(previous)));
        // Each frame started holds a picture and its coefficients until its
        // rows are done: with the pipeline's requests far ahead, frames
        // beyond what the workers can reconstruct would only wait. The
        // bound is per chain: a key frame has no previous state to wait on.
        // It holds for every frame of a superframe, not only its first, so
        // that a packet of two frames does not put one more in progress.
        const uint32_t inProgress = std::min(std::max(Scheduler().WorkerCount(), 1u), MaxFramesInProgress);
        for (uint32_t k = 0; k < frames; ++k)
        {
            if (!state.IsNull())
            {
                const core::detail::AsyncTaskHandle<void>& oldest = state->recentFrames[inProgress - 1];
                if (!oldest.IsNull() && !oldest.IsFinished())
                    Scheduler().Wait(yielder, oldest);
            }
            core::RCPtr<FrameJob> job(new FrameJob(this));
            state = job->DecodeFrame(yielder, packet.Data() + offsets[k], sizes[k], state.Get());
            if (!job->picture.IsNull())
            {
                // The state is this frame's own copy, not yet handed on.
                core::detail::AsyncTaskHandle<void> last = DispatchRows(job);
                for (uint32_t i = MaxFramesInProgress - 1; i > 0; --i)
                    state->recentFrames[i] = state->recentFrames[i - 1];
                state->recentFrames[0] = std::move(last);
            }
            if (!job->shownPicture.IsNull())
                pictures[0] = job->shownPicture;
        }
        return core::RCPtr<State>(std::move(state));
    }

    // ---- Frame decoding

    // The motion records live in the picture's pooled side bytes.
    struct VP9Decoder::Frame final : ChainedDecoder::PooledPicture
    {
        using PooledPicture::PooledPicture;

        // miRows x miCols records for inter frames, none for key and
        // intra-only ones.
        FrameMv* MotionStore() noexcept { return reinterpret_cast<FrameMv*>(side.Data()); }
        const FrameMv* MotionStore() const noexcept { return reinterpret_cast<const FrameMv*>(side.Data()); }
        uint64_t MotionCount() const noexcept { return side.Count() / sizeof(FrameMv); }

        uint32_t miCols = 0;
        uint32_t miRows = 0;
    };

    namespace
    {
        // Moves the per-frame arrays a job and the decoder's pool hold
        // between them, either way.
        template <typename Source, typename Target>
        void MoveJobArrays(Source& from, Target& to) noexcept
        {
            to.blockInfos = std::move(from.blockInfos);
            to.blockGrid = std::move(from.blockGrid);
            to.loopFilterMasks = std::move(from.loopFilterMasks);
            to.abovePartitionContext = std::move(from.abovePartitionContext);
            for (uint32_t plane = 0; plane < 3; ++plane)
                to.aboveNonzeroContext[plane] = std::move(from.aboveNonzeroContext[plane]);
            to.tiles = std::move(from.tiles);
        }

        template <typename T>
        void ResizeCleared(core::Array<T>& array, uint64_t count)
        {
            array.Resize(count);
            if (count != 0)
                std::memset(static_cast<void*>(array.Data()), 0, count * sizeof(T));
        }
    }

    VP9Decoder::FrameJob::~FrameJob()
    {
        if (decoder != nullptr)
            decoder->GiveJobArrays(*this);
    }

    void VP9Decoder::TakeJobArrays(FrameJob& job)
    {
        core::SRWLockGuard guard(m_arraysLock);
        if (m_freeArrays.IsEmpty())
            return;
        MoveJobArrays(m_freeArrays[m_freeArrays.Count() - 1], job);
        m_freeArrays.RemoveAt(m_freeArrays.Count() - 1);
    }

    void VP9Decoder::GiveJobArrays(FrameJob& job) noexcept
    {
        core::SRWLockGuard guard(m_arraysLock);
        // The pool's room is reserved by the constructor: giving back never
        // allocates.
        if (m_freeArrays.Count() >= m_freeArrays.Capacity() || job.blockGrid.Capacity() == 0)
            return;
        MoveJobArrays(job, m_freeArrays.PushBack(JobArrays{}));
    }

    core::RCPtr<VP9Decoder::FrameState> VP9Decoder::FrameJob::DecodeFrame(core::AsyncYielder& yielder,
                                                                          const uint8_t* data, uint64_t size,
                                                                          const FrameState* previous)
    {
        core::RCPtr<FrameState> state(previous != nullptr ? new FrameState(*previous) : new FrameState);
        BitReader bits{data, size};
        ReadUncompressedHeader(bits, *state);
        if (header.showExistingFrame)
            return state;

        const uint64_t headerBytes = (bits.position + 7) >> 3;
        if (size - headerBytes < header.headerSizeInBytes)
            throw BadFormat("the compressed header is cut short"_sv);

        // The planes cover whole superblocks, so whole blocks written past
        // the visible edge stay inside them.
        core::RCPtr<Frame> frame(new Frame(int32_t(header.width), int32_t(header.height), sb64Cols * 64,
                                           sb64Rows * 64, int32_t(sb64Rows), 8, false));
        frame->miCols = miCols;
        frame->miRows = miRows;
        if (decoder != nullptr)
            decoder->TakePooledPlanes(*frame);
        else
            for (uint32_t plane = 0; plane < 3; ++plane)
                frame->planes[plane].Resize(frame->strides[plane] * frame->planeRows[plane]);
        // Pooled side bytes are another frame's records.
        frame->side.Clear();
        // Reserved now, so that queuing the row tasks cannot fail half way.
        frame->tasks.Reserve(sb64Rows);
        picture = core::RCPtr<DecodedPicture>(frame);
        if (header.showFrame)
            shownPicture = picture;

        probabilities = state->savedContexts[header.frameContextIdx];
        savedProbabilities = probabilities;
        adapt = !header.errorResilientMode && !header.frameParallelDecodingMode;
        if (adapt)
            std::memset(&counts, 0, sizeof counts);

        ReadCompressedHeader(data + headerBytes, header.headerSizeInBytes);
        SetupSegmentTables(*state);

        const uint64_t blocks = uint64_t(miCols) * miRows;
        if (header.segmentation.enabled)
        {
            if (header.segmentation.updateMap)
            {
                segmentIds = core::RCPtr<CountedBytes>(new CountedBytes);
                ResizeCleared(segmentIds->bytes, blocks);
            }
            else
                segmentIds = previousSegmentIds;
        }

        const bool interFrame = !header.keyFrame && !header.intraOnly;
        if (interFrame)
        {
            // Not cleared: the parse writes the record of every position
            // inside the frame, and a frame whose parse fails is never the
            // previous frame of another, since the chain then fails every
            // packet up to the next key frame; error recovery that decoded
            // on from such a frame would have to clear them again (324 KB a
            // 1080p frame not written twice).
            frame->side.Reserve(blocks * sizeof(FrameMv));
            frame->side.SetCount(blocks * sizeof(FrameMv));
            motionRecords = frame->MotionStore();
        }
        // The previous picture is always one of this decoder's frames; its
        // records are there when it was an inter frame of this size.
        if (header.usePrevFrameMvs)
        {
            const Frame& last = static_cast<const Frame&>(*previousFrame);
            if (last.MotionCount() == blocks && last.miCols == miCols)
                previousMotionRecords = last.MotionStore();
            else
                header.usePrevFrameMvs = false;
        }

        const uint64_t tileStart = headerBytes + header.headerSizeInBytes;
        ReadTiles(yielder, data + tileStart, size - tileStart);

        if (adapt)
        {
            const uint32_t factor = (header.keyFrame || header.intraOnly || !header.lastKeyFrame) ? 112 : 128;
            AdaptCoefficientProbabilities(savedProbabilities, counts, factor, probabilities);
            if (interFrame)
                savedProbabilities.AdaptModeProbabilities(counts, header.interpFilter == 4, header.txMode == 4,
                                                          header.allowHighPrecisionMv, probabilities);
        }
        if (header.refreshFrameContext)
            state->savedContexts[header.frameContextIdx] = probabilities;
        for (uint32_t b = 0; b < 8; ++b)
            if (header.refreshFrameFlags & (1u << b))
                state->referenceSlots[b] = picture;
        if (header.segmentation.enabled)
            state->segmentIds = segmentIds;
        state->segmentation = header.segmentation;
        state->previousFrame = picture;
        state->lastWidth = header.width;
        state->lastHeight = header.height;
        state->lastShowFrame = header.showFrame;
        state->lastKeyFrame = header.keyFrame;
        return state;
    }

    void VP9Decoder::FrameJob::ReadTiles(core::AsyncYielder& yielder, const uint8_t* data, uint64_t size)
    {
        if (decoder != nullptr)
            decoder->TakeJobArrays(*this);
        const uint64_t blocks = uint64_t(miCols) * miRows;
        // Not cleared: the parse zeroes each record before it fills it, and
        // records are reached only through the grid, which points at none
        // before then (1.8 MB a 1080p frame not written twice).
        blockInfos.Reserve(blocks);
        blockInfos.SetCount(blocks);
        ResizeCleared(blockGrid, blocks);
        ResizeCleared(loopFilterMasks, uint64_t(sb64Cols) * sb64Rows);
        ResizeCleared(abovePartitionContext, uint64_t(sb64Cols) * 8);
        ResizeCleared(aboveNonzeroContext[0], uint64_t(sb64Cols) * 16);
        ResizeCleared(aboveNonzeroContext[1], uint64_t(sb64Cols) * 8);
        ResizeCleared(aboveNonzeroContext[2], uint64_t(sb64Cols) * 8);

        const uint32_t colsLog2 = header.tileColsLog2;
        const uint32_t rowsLog2 = header.tileRowsLog2;
        const uint32_t tileCols = 1u << colsLog2;
        const uint32_t tileRows = 1u << rowsLog2;
        // Pooled tiles keep their stores' room; the rest starts afresh.
        tiles.Resize(uint64_t(tileCols) * tileRows);
        for (Tile& tile : tiles)
        {
            tile.blocks.Clear();
            tile.rowStarts.Clear();
            tile.coefficientWrite = 0;
            tile.coefficientRead = 0;
            std::memset(&tile.counts, 0, sizeof tile.counts);
            std::memset(tile.coefficientBlock, 0, sizeof tile.coefficientBlock);
            tile.failed = 0;
            tile.reconstructOn = nullptr;
            tile.reconstructionFailed = 0;
            tile.message = core::String();
        }

        uint64_t offset = 0;
        for (uint32_t i = 0; i < tileRows; ++i)
        {
            for (uint32_t j = 0; j < tileCols; ++j)
            {
                Tile& tile = tiles[uint64_t(i) * tileCols + j];
                tile.miRowStart = std::min(((i * sb64Rows) >> rowsLog2) * 8, miRows);
                tile.miRowEnd = std::min((((i + 1) * sb64Rows) >> rowsLog2) * 8, miRows);
                tile.miColStart = std::min(((j * sb64Cols) >> colsLog2) * 8, miCols);
                tile.miColEnd = std::min((((j + 1) * sb64Cols) >> colsLog2) * 8, miCols);
                const uint64_t remaining = size - offset;
                uint64_t tileSize = remaining;
                if (i + 1 < tileRows || j + 1 < tileCols)
                {
                    if (remaining < 4)
                        throw BadFormat("tile size cut short"_sv);
                    const uint8_t* field = data + offset;
                    tileSize = uint64_t(field[0]) << 24 | uint64_t(field[1]) << 16 | uint64_t(field[2]) << 8 |
                               uint64_t(field[3]);
                    if (tileSize > remaining - 4)
                        throw BadFormat("tile size runs past the end of the frame"_sv);
                    offset += 4;
                }
                if (tileSize == 0)
                    throw BadFormat("empty tile"_sv);
                tile.data = data + offset;
                tile.size = tileSize;
                offset += tileSize;
            }
        }

        // One worker runs the row tasks only after the parse, so nothing is
        // gained by holding the frame's coefficients for them; the picture
        // is written in the tiles' order, which no block's prediction can
        // tell apart (none reads below it or right of its own columns), and
        // the loop filter still waits for the whole parse.
        reconstructWhileParsing = decoder != nullptr && decoder->Scheduler().WorkerCount() == 1;
        const PerTile readTile = [this](core::AsyncYielder& tileYielder, Tile* tile) { ReadTile(tileYielder, tile); };
        for (uint32_t i = 0; i < tileRows; ++i)
            RunTiles(yielder, i * tileCols, tileCols, readTile);
        for (Tile& tile : tiles)
            if (tile.reconstructionFailed)
                __atomic_store_n(&picture->failed, uint8_t(1), __ATOMIC_RELEASE);

        if (adapt)
        {
            uint32_t* total = reinterpret_cast<uint32_t*>(&counts);
            for (const Tile& tile : tiles)
            {
                const uint32_t* part = reinterpret_cast<const uint32_t*>(&tile.counts);
                for (uint64_t c = 0; c < sizeof(SymbolCounts) / sizeof(uint32_t); ++c)
                    total[c] += part[c];
            }
        }
    }

    void VP9Decoder::FrameJob::RunOneTile(const PerTile& perTile, core::AsyncYielder& yielder, Tile& tile)
    {
        try
        {
            perTile(yielder, &tile);
        }
        catch (const core::CoroutineAborted&)
        {
            // The scheduler unwinds an abandoned task: let it.
            throw;
        }
        catch (const core::Exception& exception)
        {
            tile.failed = 1;
            try
            {
                tile.message = exception.HasMessage() ? core::String(exception.Message()) : core::String();
            }
            catch (...)
            {
                // Without room for the message the tile still fails.
            }
        }
        catch (...)
        {
            tile.failed = 1;
            try
            {
                tile.message = core::String("unknown exception");
            }
            catch (...)
            {
            }
        }
    }

    void VP9Decoder::FrameJob::RunTiles(core::AsyncYielder& yielder, uint32_t first, uint32_t count,
                                        const PerTile& perTile)
    {
        core::detail::AsyncTaskHandle<void> tasks[MaxTileColumns];
        count = std::min(count, MaxTileColumns);
        uint32_t dispatched = 1;
        bool dispatchFailed = false;
        try
        {
            for (; dispatched < count; ++dispatched)
            {
                core::RCPtr<FrameJob> self(this);
                Tile* tile = &tiles[first + dispatched];
                const PerTile* work = &perTile;
                tasks[dispatched] =
                    decoder->Dispatch([self = std::move(self), tile, work](core::AsyncYielder& tileYielder) mutable {
                        RunOneTile(*work, tileYielder, *tile);
                        // Before the task ends, so that no job outlives the decoder.
                        self.Release();
                    });
            }
        }
        catch (...)
        {
            dispatchFailed = true;
        }
        if (!dispatchFailed)
            RunOneTile(perTile, yielder, tiles[first]);
        // perTile lives on this task: every tile task ends before it goes.
        for (uint32_t j = 1; j < dispatched; ++j)
            if (!tasks[j].IsFinished())
                decoder->Scheduler().Wait(yielder, tasks[j]);
        if (dispatchFailed)
            throw core::OutOfMemory();
        for (uint32_t j = 0; j < count; ++j)
            if (tiles[first + j].failed)
                throw BadFormat(tiles[first + j].message);
    }

    void VP9Decoder::FrameJob::ReconstructRow(core::AsyncYielder& yielder, uint32_t row)
    {
        const uint32_t tileCols = 1u << header.tileColsLog2;
        const uint64_t tileRows = tiles.Count() / tileCols;
        uint32_t tileRow = 0;
        while (tileRow + 1 < tileRows && row * 8 >= tiles[uint64_t(tileRow) * tileCols].miRowEnd)
            ++tileRow;
        const uint32_t miRow = row * 8;
        const PerTile reconstruct = [this, miRow](core::AsyncYielder& tileYielder, Tile* tile) {
            if (miRow < tile->miRowStart || tile->rowStarts.Count() < 2)
                return;
            const uint64_t k = (miRow - tile->miRowStart) >> 3;
            if (k + 1 >= tile->rowStarts.Count())
                return;
            const uint64_t end = tile->rowStarts[k + 1];
            for (uint64_t i = tile->rowStarts[k]; i < end; ++i)
            {
                // The records were written by the parse, long out of cache:
                // the block after next is fetched while this one is built.
                if (i + 2 < end)
                {
                    const uint32_t ahead = tile->blocks[i + 2];
                    const uint64_t at = uint64_t(ahead >> 16) * miCols + (ahead & 0xFFFF);
                    if (at < blockGrid.Count())
                        __builtin_prefetch(blockGrid[at]);
                }
                const uint32_t entry = tile->blocks[i];
                ReconstructBlock(tileYielder, *tile, entry >> 16, entry & 0xFFFF);
            }
        };
        if (!reconstructWhileParsing)
            RunTiles(yielder, tileRow * tileCols, tileCols, reconstruct);
        if (header.filterLevel != 0)
        {
            if (row > 0)
                FilterSuperblockRow(*this, row - 1);
            if (row + 1 == sb64Rows)
                FilterSuperblockRow(*this, row);
        }
    }

    core::detail::AsyncTaskHandle<void> VP9Decoder::DispatchRows(core::RCPtr<FrameJob> job)
    {
        DecodedPicture& picture = *job->picture;
        const uint32_t rowCount = uint32_t(picture.rowCount);
        core::detail::AsyncTaskHandle<void> previousTask;
        try
        {
            for (uint32_t row = 0; row < rowCount; ++row)
            {
                core::detail::AsyncTaskHandle<void> task =
                    Dispatch([job, picture = job->picture, previousTask, row](core::AsyncYielder& yielder) mutable {
                        if (!previousTask.IsNull() && !previousTask.IsFinished())
                            job->decoder->Scheduler().Wait(yielder, previousTask);
                        if (!__atomic_load_n(&picture->failed, __ATOMIC_ACQUIRE))
                        {
                            try
                            {
                                job->ReconstructRow(yielder, row);
                            }
                            catch (const core::CoroutineAborted&)
                            {
                                throw;
                            }
                            catch (...)
                            {
                                __atomic_store_n(&picture->failed, uint8_t(1), __ATOMIC_RELEASE);
                            }
                        }
                        if (row + 1 == uint32_t(picture->rowCount))
                        {
                            core::SRWLockGuard guard(picture->lock);
                            picture->done = 1;
                            ReleaseDecodeTasks(picture->tasks);
                            picture->tasks.Clear();
                        }
                        // Before the task ends, so that no job outlives the decoder.
                        previousTask.Release();
                        picture.Release();
                        job.Release();
                    });
                // The list was reserved with the picture: this does not allocate.
                picture.AddTask(task, row + 1 == rowCount ? rowCount : row);
                previousTask = std::move(task);
            }
            return previousTask;
        }
        catch (...)
        {
            // Rows that will never be reconstructed: readers must not wait
            // for them or take the picture as decoded.
            __atomic_store_n(&picture.failed, uint8_t(1), __ATOMIC_RELEASE);
            core::SRWLockGuard guard(picture.lock);
            picture.done = 1;
            ReleaseDecodeTasks(picture.tasks);
            picture.tasks.Clear();
            throw;
        }
    }
}
