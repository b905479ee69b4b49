#pragma once

// vyr::video::av1::AV1Decoder: the AV1 video decoder (Main profile: 8-bit
// and 10-bit samples, 4:2:0 and monochrome) of the media pipeline, on the
// chained decoder base. Each packet is one temporal unit. The constructor
// walks the whole track once (ScanTrack), reading only OBU headers,
// sequence headers and frame headers as far as their sizes, to tell the
// base which packets start at a shown key frame, which show a picture and
// at what size and bit depth. DecodePacket parses headers only: it walks
// the packet's OBUs at operating point 0, keeps the sequence header and the
// eight reference slots in a new DecoderState, gathers each frame's tile
// groups into a FrameJob and starts its tasks, and returns the picture the
// packet shows (the last frame it shows). All sample work runs in tasks:
// per frame a parse task (its tiles in parallel) and a reconstruction task
// (a wavefront of two-superblock units, then deblocking, CDEF,
// super-resolution and loop restoration in bands), and per shown picture a
// conversion task that adds film grain to a pooled copy and writes the
// picture's 8-bit or 16-bit planes. A frame waits only for the stages of
// the frames it refers to, so several are in flight at once.
//
// Failures: the constructor raises vyr::video::UnsupportedCodec "only the
// AV1 Main profile is supported" when the track's first sequence header is
// of another profile and passes on the reader's exceptions; malformed
// headers met by the scan only end the scan of their packet. DecodePacket
// raises BadFormat ("a frame cut short", "a frame header before the frame
// before it is done", "a frame of no sequence header", "a frame OBU showing
// a frame decoded before", "shows a frame that is not there", "a frame
// header cut short", "tiles of no frame", those of the header parsers and
// of FrameJob), UnsupportedCodec for a later sequence header of another
// profile, and core::OutOfMemory; nothing of a failed packet is kept. A
// task that fails marks its stage failed and records its message for the
// packet; frames that depend on it fail with "a frame this one depends on
// could not be decoded", until the next key frame.

#include "core/Array.h"
#include "core/AsyncScheduler.h"
#include "core/Function.h"
#include "core/Pointer.h"
#include "core/String.h"
#include "vyr/video/ChainedDecoder.h"
#include "vyr/video/CountedBytes.h"
#include "vyr/video/av1/BadFormat.h"
#include "vyr/video/av1/CdfContext.h"
#include "vyr/video/av1/FilmGrain.h"
#include "vyr/video/av1/FrameHeader.h"
#include "vyr/video/av1/Frames.h"
#include "vyr/video/av1/LoopRestoration.h"
#include "vyr/video/av1/SequenceHeader.h"
#include "vyr/video/av1/TileDecoder.h"
#include "vyr/video/av1/TileReconstructor.h"

#include <cstdint>
#include <memory>

namespace vyr::video::av1
{
    // The per-packet tables of a track and the sequence headers it holds,
    // as AV1Decoder::ScanTrack finds them.
    struct TrackScan
    {
        core::Array<uint8_t> randomAccess;
        core::Array<uint8_t> showsFrame;
        core::Array<VideoFrameSize> frameSizes;
        core::Array<uint8_t> bitDepths;
        core::Array<SequenceHeader> sequenceHeaders;
        // Per packet, the header in force when it starts; -1 for none.
        core::Array<int32_t> sequenceHeaderIndex;
        // The base's colour bytes: matrix, full range, horizontal and
        // vertical co-siting, from the first sequence header where it says.
        uint32_t colour = 0;
    };

    // A frame's tile records, in tile order; pooled whole, so that tile k
    // of the next frame gets the arrays tile k grew to.
    using TileSet = core::Array<std::unique_ptr<TileData>>;
    using TileSetPool = ObjectPool<TileSet>;
    using ReconstructorPool = ObjectPool<std::unique_ptr<TileReconstructor>>;
    // A frame's per-block grids, kept whole, so that the next frame of the
    // same size reuses the memory (and its touched pages) instead of
    // allocating. Each array grows to the frame's size and never shrinks;
    // the frame job clears what its parse reads before it writes.
    struct FrameGridSet
    {
        struct RestorationPlane
        {
            int32_t unitRows = 0;
            int32_t unitCols = 0;
            core::Array<RestorationUnit> units;
        };
        core::Array<BlockInfo*> blockGrid;
        core::Array<uint8_t> InterTxSizes;
        core::Array<uint8_t> TxTypes;
        core::Array<uint8_t> loopFilterTxSizes[3];
        core::Array<uint8_t> PrevSegmentIds;
        core::Array<uint8_t> cdefIndex;
        RestorationPlane restoration[3];
        core::Array<int32_t> MotionFieldMvs;
        core::Array<uint8_t> MotionFieldDistances;
    };
    using FrameGridPool = ObjectPool<std::unique_ptr<FrameGridSet>>;
    // Film grain records with their working arrays, one per conversion in
    // flight.
    using GrainPool = ObjectPool<std::unique_ptr<FilmGrainSynthesis>>;
    inline constexpr int32_t GrainPoolLimit = 4;
    // Frames whose tiles are held at once: those in flight, as the frame
    // pool allows.
    inline constexpr int32_t TileSetPoolLimit = 4;
    // Coefficient entries a pooled tile keeps whatever its frame used.
    inline constexpr uint64_t KeptCoefficientFloor = uint64_t(1) << 16;
    // Grid sets: one per frame in flight, like the tile sets.
    inline constexpr int32_t FrameGridPoolLimit = TileSetPoolLimit;
    // Frames whose parse may run while an earlier frame is reconstructed: the
    // packets are read ahead of the pictures asked for, and a frame set up
    // too early only holds its coefficients, block records and grids (some
    // megabytes at 1080p) until its turn comes.
    inline constexpr uint32_t FramesAhead = 2;
    // Contexts the wavefront holds at once: one per superblock row it has
    // open, a few per worker.
    inline constexpr int32_t ReconstructorPoolLimit = 8;

    class AV1Decoder : public ChainedDecoder
    {
    public:
        // The decoding state after a packet; never changed once returned.
        struct DecoderState : ChainedDecoder::State
        {
            ~DecoderState() override = default;

            SequenceHeader sequenceHeader;
            bool hasSequenceHeader = false;
            RefSlotInfo refSlots[8];
            core::RCPtr<RefFrame> refFrames[8];
            // The reconstruction tasks of the last frames decoded, oldest
            // first: a new frame is set up only once the oldest has ended.
            core::detail::AsyncTaskHandle<void> recentReconstructions[FramesAhead];
        };

        class FrameJob;

        AV1Decoder(IVideoFileReader* track, core::AsyncScheduler* scheduler);
        ~AV1Decoder() override;

        // The pre-scan: one pass over every packet (see the head of this
        // file). UnsupportedCodec for a first sequence header of another
        // profile; the reader's exceptions pass.
        static TrackScan ScanTrack(const IVideoFileReader& track, uint32_t colour);

        // Decodes packet ticket->packet from the previous packet's state
        // (null at a random-access packet) and stores the picture it shows
        // in picture[0], left empty when it shows none.
        core::RCPtr<State> DecodePacket(core::AsyncYielder& yielder, const PacketTicket* ticket,
                                        const State* previous, core::RCPtr<DecodedPicture>* picture) override;
        [[noreturn]] void ThrowBadFormat(const core::String& message) override;

        // A new output picture of the shown frame and the task that fills it
        // (film grain of the showing on a pooled copy, then the conversion);
        // readers wait for the task through the picture's task list. A
        // failed reconstruction or grain step marks the picture failed.
        core::RCPtr<DecodedPicture> OutputPicture(const core::RCPtr<Picture>& picture, const FilmGrainParams& grain,
                                                  const SequenceHeader& sequence);

        // For tests and the frame jobs.
        const core::RCPtr<BufferPool>& FramePool() const noexcept { return framePool; }
        const core::RCPtr<BufferPool>& PicturePool() const noexcept { return picturePool; }
        const core::RCPtr<TileSetPool>& TilePool() const noexcept { return tilePool; }
        const core::RCPtr<ReconstructorPool>& ContextPool() const noexcept { return contextPool; }
        const core::RCPtr<FrameGridPool>& GridPool() const noexcept { return gridPool; }
        const core::RCPtr<GrainPool>& GrainRecords() const noexcept { return grainPool; }
        const core::Array<SequenceHeader>& SequenceHeaders() const noexcept { return sequenceHeaders; }
        const core::Array<int32_t>& SequenceHeaderIndex() const noexcept { return sequenceHeaderIndex; }

    private:
        // What one DecodePacket call works with besides its state.
        struct PacketWalk;

        void FinishFrame(PacketWalk& walk);

        core::Array<SequenceHeader> sequenceHeaders;
        core::Array<int32_t> sequenceHeaderIndex;
        core::RCPtr<BufferPool> framePool;
        core::RCPtr<BufferPool> picturePool;
        core::RCPtr<TileSetPool> tilePool;
        core::RCPtr<ReconstructorPool> contextPool;
        core::RCPtr<FrameGridPool> gridPool;
        core::RCPtr<GrainPool> grainPool;
    };

    // The copy paths of the output task (also timed by the benchmark).
    // ConvertPicture writes the output picture's planes from the shown
    // frame's: clamped bytes up to 8 bits, 16-bit values above (AVX2 where
    // the processor has it, else the scalar twin); rows the source lacks
    // are zero, planes it lacks mid-grey. CopyFrameSamples copies the
    // samples both buffers hold, plane by plane, for the film grain's copy.
    void ConvertPicture(const FrameBuffer& source, PooledPicture& output) noexcept;
    void CopyFrameSamples(const FrameBuffer& from, FrameBuffer& to) noexcept;

    // One task of the block reconstruction wavefront.
    struct ReconstructionUnit
    {
        uint64_t first = 0;
        uint64_t end = 0;
        uint64_t context = 0;
        int64_t left = -1;
        int64_t above = -1;
    };

    // One coded frame from its frame header to its finished picture. Held by
    // DecodePacket until the frame's last tile, then by its tasks. The
    // constructor raises BadFormat "refers to a frame that is not there" or
    // "refers to a frame of another format"; AddTileGroup "a tile group
    // header cut short", "tile groups out of order", "a tile group cut
    // short" or "a tile larger than its tile group".
    class AV1Decoder::FrameJob : public core::detail::AtomicRefCountBase<FrameJob>
    {
    public:
        FrameJob(AV1Decoder* owner, const PacketTicket& packetTicket, const core::RCPtr<CountedBytes>& data,
                 const SequenceHeader& sequence, const FrameHeader& header, const RefSlotInfo slots[8],
                 const core::RCPtr<RefFrame> stateFrames[8]);
        FrameJob(const FrameJob&) = delete;
        FrameJob& operator=(const FrameJob&) = delete;
        ~FrameJob() override;

        // A tile group OBU's payload (or the rest of a frame OBU): true when
        // the frame's last tile has arrived.
        bool AddTileGroup(const uint8_t* data, uint64_t size);
        // Creates the frame's RefFrame and Picture and queues the parse and
        // reconstruction tasks, each recorded as its stage's producer; the
        // reconstruction task also in *reconstruction when given.
        core::RCPtr<RefFrame> Start(core::detail::AsyncTaskHandle<void>* reconstruction = nullptr);
        // The parse task's work: false when the packet's run is no longer
        // wanted. Throws on errors (the first failing tile's message).
        bool Parse(core::AsyncYielder& yielder);
        // Per-frame grids, probabilities and motion field.
        void SetUpFrame();
        // The reconstruction task's work, as Parse.
        bool Reconstruct(core::AsyncYielder& yielder);
        // Every tile into the target, as a wavefront of units.
        void ReconstructTiles(core::AsyncYielder& yielder, FrameBuffer& target);
        // The units of the wavefront: per superblock row of a tile, units of
        // two superblocks, each after the unit to its left and the unit above
        // and to the right (the row above stays two superblocks ahead); with
        // intra block copy one unit per tile. Also the tiles' views.
        void ListUnits();
        // Runs f(0) to f(n - 1), in parallel tasks when n > 1, and returns
        // once all have ended; then BadFormat with the lowest-numbered
        // failure's message. With n = 1, f(0) runs here and its exceptions
        // pass unchanged.
        void RunTasks(core::AsyncYielder& yielder, uint64_t n, core::Function<void(uint64_t)> f);

        AV1Decoder* decoder;
        PacketTicket ticket;
        core::RCPtr<CountedBytes> packet;
        core::RCPtr<BufferPool> framePool;
        core::RCPtr<TileSetPool> tilePool;
        core::RCPtr<ReconstructorPool> contextPool;
        core::RCPtr<FrameGridPool> gridPool;
        SequenceHeader sequenceHeader;
        FrameHeader frameHeader;
        RefSlotInfo refSlots[8];
        // By reference frame 1 (LAST) to 7 (ALTREF); entry 0 stays null.
        core::RCPtr<RefFrame> references[8];
        CdfContext cdfs;
        int32_t sbSize = 16;
        int32_t sb64Cols = 0;
        int32_t sb64Rows = 0;
        // Taken from gridPool by the constructor (made when the pool has
        // none), given back by the destructor; the names below are its
        // arrays.
        std::unique_ptr<FrameGridSet> grids;
        using RestorationPlane = FrameGridSet::RestorationPlane;
        core::Array<BlockInfo*>& blockGrid;
        core::Array<uint8_t>& InterTxSizes;
        core::Array<uint8_t>& TxTypes;
        core::Array<uint8_t> (&loopFilterTxSizes)[3];
        int64_t loopFilterTxStride[3] = {};
        core::Array<uint8_t>& PrevSegmentIds;
        core::Array<uint8_t>& cdefIndex;
        RestorationPlane (&restoration)[3];
        core::Array<int32_t>& MotionFieldMvs;
        core::Array<uint8_t>& MotionFieldDistances;
        // Taken from tilePool by the constructor, given back by the
        // destructor.
        TileSet tiles;
        uint32_t nextTile = 0;
        core::RCPtr<RefFrame> refFrame;

        // ---- Reconstruction's working state; members so that tasks of a
        // stage never reach into the coroutine stack of the task that
        // started them.
        FrameBuffer bufferA;
        FrameBuffer bufferB;
        FrameBuffer bufferC;
        FrameBuffer bufferD;
        FrameState frameState;
        ReconstructionFrame reconstruction;
        SamplePlanes targetPlanes;
        core::Array<ReconstructionTile> reconstructionTiles;
        RestorationUnits restorationViews[3];
        core::Array<ReconstructionUnit> units;
        core::Array<core::detail::AsyncTaskHandle<void>> unitTasks;
        core::Array<core::String> unitMessages;
        core::Array<uint8_t> unitFinished;
        // One context per superblock row of a tile (the whole tile with
        // intra block copy), taken from contextPool by its row's first unit
        // and given back after its last; contextTiles and contextLastUnits
        // say which tile and unit.
        core::Array<std::unique_ptr<TileReconstructor>> contexts;
        core::Array<uint64_t> contextTiles;
        core::Array<uint64_t> contextLastUnits;

    private:
        // What the tile decoders and the motion steps read of the frame.
        void FillFrameState() noexcept;
        void SaveSegmentIds();
        void RunUnit(uint64_t index);
        void FreeContexts() noexcept;
    };
}
