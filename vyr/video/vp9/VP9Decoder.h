#pragma once

// vyr::video::vp9::VP9Decoder: the VP9 video decoder (profile 0: 8-bit
// 4:2:0) of the media pipeline, on the chained decoder base. The
// constructor reads the end of every packet and the first bytes of each of
// its frames once, to tell the base which packets start at a key frame,
// which show a frame and at what size. DecodePacket splits a packet into
// the frames of its superframe index and, on the packet task, parses each
// frame's headers and tiles (the tile columns of a tile row in parallel),
// adapts the probabilities and refreshes the reference slots; one task per
// 64x64 superblock row then reconstructs and loop-filters the picture,
// whose rows become final one after another (DecodedPicture's row
// contract). A frame predicting from pictures still being reconstructed
// waits only for the reference rows it reads. On a scheduler of one
// worker nothing runs beside the parse, so each block is reconstructed as
// soon as it is parsed, while its coefficients are in cache, and the row
// tasks only loop-filter.
//
// Failures: the constructor raises vyr::video::UnsupportedCodec "only VP9
// profile 0 is supported" when a packet starts with a key frame of another
// profile and passes on the reader's exceptions; everything else it meets
// (empty packets, damaged indexes, short or strange headers, frames larger
// than the decoder takes) is listed as a frame of 0 x 0 or no frame and
// refused when decoded. DecodePacket raises vyr::video::vp9::BadFormat
// ("empty packet", "invalid superframe index", "invalid frame size in
// superframe index", the headers' messages, "the compressed header is cut
// short", "tile size cut short", "tile size runs past the end of the
// frame", "empty tile", or the message of the first tile that failed),
// UnsupportedCodec for a frame of another profile, and core::OutOfMemory;
// nothing of a failed packet is kept. A row that cannot be reconstructed
// (a reference picture failed) marks its picture failed, and every frame
// that predicts from it fails in turn with "a frame this one depends on
// could not be decoded".

#include "core/Array.h"
#include "core/Pointer.h"
#include "core/String.h"
#include "vyr/video/ChainedDecoder.h"
#include "vyr/video/CountedBytes.h"
#include "vyr/video/VideoException.h"
#include "vyr/video/vp8/BoolDecoder.h"
#include "vyr/video/vp9/LoopFilter.h"

#include <cstddef>
#include <cstdint>

namespace vyr::video::vp9
{
    // The decoder's error: "BadFormat: reason".
    CORE_EXCEPTION_ALWAYS_MESSAGE(BadFormat, ::vyr::video::VideoException, "BadFormat");

    // Reference frames as the header and blocks number them.
    inline constexpr uint32_t IntraFrame = 0;
    inline constexpr uint32_t LastFrame = 1;
    inline constexpr uint32_t GoldenFrame = 2;
    inline constexpr uint32_t AltrefFrame = 3;

    // The largest frame taken: 16384 in either dimension and no more samples
    // than VP9's largest level allows. Anything larger is refused before a
    // single plane or per-block array is sized from it.
    inline constexpr uint32_t MaxFrameDimension = 16384;
    inline constexpr uint64_t MaxFrameSamples = 35651584;

    inline bool IsFrameSizeTaken(uint32_t width, uint32_t height) noexcept
    {
        return width <= MaxFrameDimension && height <= MaxFrameDimension &&
               uint64_t(width) * uint64_t(height) <= MaxFrameSamples;
    }

    // BadFormat naming the size, for a frame IsFrameSizeTaken refuses.
    [[noreturn]] void ThrowFrameTooLarge(uint32_t width, uint32_t height);

    // The frames of one packet: tail is the packet's last tailLength bytes
    // (at least the index, 34 bytes suffice), packetSize its whole size.
    // Without a superframe marker in the last byte the packet is one frame.
    // Returns the number of frames (1 to 8) with their offsets and sizes;
    // BadFormat "invalid superframe index" or "invalid frame size in
    // superframe index".
    uint32_t ReadSuperframeIndex(const uint8_t* tail, uint64_t tailLength, uint64_t packetSize, uint64_t offsets[8],
                                 uint64_t sizes[8]);

    // The probabilities every boolean-coded element of a frame is read
    // with: 2039 bytes, each the chance of a 0 in 256ths.
    struct MvComponentProbs
    {
        uint8_t sign;
        uint8_t classes[10];
        uint8_t class0[1];
        uint8_t bits[10];
        uint8_t class0Fr[2][3];
        uint8_t fr[3];
        uint8_t class0Hp;
        uint8_t hp;
    };

    // Segmentation as it carries from frame to frame (86 bytes, copied
    // whole). Feature bits: 0 quantiser, 1 loop-filter level, 2 reference,
    // 3 skip.
    struct SegmentationParams
    {
        uint8_t enabled;
        uint8_t updateMap;
        uint8_t temporalUpdate;
        uint8_t absOrDeltaUpdate;
        uint8_t treeProbs[7];
        uint8_t predProbs[3];
        uint8_t featureMask[8];
        int16_t featureData[8][4];
    };

    // Frame bytes read most significant bit first, for the uncompressed
    // header. A read past the frame's bytes raises BadFormat "the frame
    // header is cut short".
    struct BitReader
    {
        const uint8_t* data = nullptr;
        uint64_t size = 0;
        uint64_t position = 0;

        uint32_t Read(uint32_t count);
        bool ReadBit() { return Read(1) != 0; }
        // A count-bit magnitude and then a sign bit.
        int32_t ReadSigned(uint32_t count);
    };

    // How a reference picture maps onto the frame: 14-bit fixed-point
    // factors, steps in sixteenths of a sample.
    struct ReferenceScale
    {
        uint32_t xScale = 1u << 14;
        uint32_t yScale = 1u << 14;
        uint32_t xStep = 16;
        uint32_t yStep = 16;
        bool valid = true;
        bool scaled = false;
    };

    class VP9Decoder : public ChainedDecoder
    {
    public:
        struct SymbolCounts;

        struct ProbabilityContext
        {
            uint8_t txProbs8x8[2][1];
            uint8_t txProbs16x16[2][2];
            uint8_t txProbs32x32[2][3];
            // [transform size][plane type][intra, inter][band][context][node];
            // band 0 has three contexts, its others stay 0.
            uint8_t coefProbs[4][2][2][6][6][3];
            uint8_t skipProb[3];
            uint8_t interModeProbs[7][3];
            uint8_t interpFilterProbs[4][2];
            uint8_t isInterProb[4];
            uint8_t compModeProb[5];
            uint8_t singleRefProb[5][2];
            uint8_t compRefProb[5];
            uint8_t yModeProbs[4][9];
            uint8_t uvModeProbs[10][9];
            uint8_t partitionProbs[16][3];
            uint8_t mvJointProbs[3];
            // 0 the vertical (row) component, 1 the horizontal one.
            MvComponentProbs mvComponents[2];

            // Writes into out every probability but the coefficients', from
            // this (the context before the frame) and the frame's counts;
            // the interpolation-filter, transform-size and high-precision
            // ones only when their switch is on (out keeps its own
            // otherwise). Never fails.
            void AdaptModeProbabilities(const SymbolCounts& counts, bool interpSwitchable, bool txSelect,
                                        bool allowHighPrecisionMv, ProbabilityContext& out) const noexcept;
        };

        // The frame's decisions as counted while its tiles are parsed, for
        // backward adaptation: 3302 counters, each tile its own.
        struct SymbolCounts
        {
            uint32_t yMode[4][10];
            uint32_t uvMode[10][10];
            uint32_t partition[16][4];
            // ZERO token, ONE token, larger tokens, no more coefficients.
            uint32_t coef[4][2][2][6][6][4];
            // How often the end-of-block decision was read.
            uint32_t eobBranch[4][2][2][6][6];
            uint32_t switchableInterp[4][3];
            // NEARESTMV, NEARMV, ZEROMV, NEWMV.
            uint32_t interMode[7][4];
            uint32_t isInter[4][2];
            uint32_t compInter[5][2];
            uint32_t singleRef[5][2][2];
            uint32_t compRef[5][2];
            uint32_t tx8x8[2][2];
            uint32_t tx16x16[2][3];
            uint32_t tx32x32[2][4];
            uint32_t skip[3][2];
            uint32_t mvJoints[4];
            // By component (0 vertical), at the offsets below.
            uint32_t mvComponentCounts[2][51];
        };

        // Where the counters of one motion-vector component lie.
        enum MvCountOffset : uint32_t
        {
            MvCountSign = 0,
            MvCountClasses = 2,
            MvCountClass0 = 13,
            MvCountBits = 15,
            MvCountClass0Fp = 35,
            MvCountFp = 43,
            MvCountClass0Hp = 47,
            MvCountHp = 49,
        };

        // Counts one nonzero motion-vector component (1/8 pixel) into its
        // 51 counters, the high-precision ones always.
        static void CountMvComponent(int32_t value, uint32_t* counts) noexcept;
        // The coefficient probabilities of out from pre and the counts,
        // moved by at most updateFactor (112 or 128) 256ths.
        static void AdaptCoefficientProbabilities(const ProbabilityContext& pre, const SymbolCounts& counts,
                                                  uint32_t updateFactor, ProbabilityContext& out) noexcept;
        // pre moved towards the probability two counts give, by up to half.
        static uint8_t MergeProbability(uint8_t pre, uint64_t count0, uint64_t count1) noexcept;
        // Merges every node of the subtree whose pair starts at index;
        // returns the subtree's total count.
        static uint64_t MergeTreeProbabilities(const int8_t* tree, uint32_t index, const uint8_t* pre,
                                               const uint32_t* counts, uint8_t* out) noexcept;

        // The frames of one chain (a key frame and those that follow it)
        // whose rows may be in progress at once: as many as the scheduler's
        // workers (at least one), at most this. Each holds its picture (and
        // with more than one worker its whole frame's coefficients) until
        // its rows are done; more only wait (a frame's parse runs ahead of
        // its rows). A key frame starts
        // a chain of its own without waiting, so requests several key frames
        // ahead may have that many frames in progress per chain.
        static constexpr uint32_t MaxFramesInProgress = 4;

        // What one frame hands to the next (and a packet to the next
        // packet). Never changed once returned: each frame makes a copy.
        struct FrameState : ChainedDecoder::State
        {
            FrameState() noexcept;

            core::RCPtr<DecodedPicture> referenceSlots[8];
            ProbabilityContext savedContexts[4];
            SegmentationParams segmentation;
            // Intra, last, golden, altref.
            int32_t refDeltas[4];
            int32_t modeDeltas[2];
            // The segment ids (one byte per 8x8 block) of the last frame
            // with segmentation, or none.
            core::RCPtr<CountedBytes> segmentIds;
            // The last decoded frame, whose motion vectors the next one may
            // use; show-existing frames do not count.
            core::RCPtr<DecodedPicture> previousFrame;
            uint32_t lastWidth = 0;
            uint32_t lastHeight = 0;
            bool lastShowFrame = false;
            bool lastKeyFrame = false;
            // Of the last frame that was not a key frame.
            bool lastIntraOnly = false;
            // The last row tasks of the frames decoded up to this one,
            // newest first: a packet starts only once few enough of them
            // are unfinished.
            core::detail::AsyncTaskHandle<void> recentFrames[MaxFramesInProgress];
        };

        // The frame's header: the uncompressed header's fields with what
        // the previous frame leaves, and the compressed header's modes.
        struct FrameHeader
        {
            bool showExistingFrame = false;
            bool keyFrame = false;
            bool intraOnly = false;
            bool showFrame = false;
            bool errorResilientMode = false;
            int32_t resetFrameContext = 0;
            uint8_t refreshFrameFlags = 0;
            // By reference frame: 1 last, 2 golden, 3 altref (0 unused).
            bool refFrameSignBias[4] = {};
            uint32_t width = 0;
            uint32_t height = 0;
            bool allowHighPrecisionMv = false;
            // 0 regular, 1 smooth, 2 sharp, 3 bilinear, 4 switchable.
            uint8_t interpFilter = 0;
            bool refreshFrameContext = false;
            bool frameParallelDecodingMode = false;
            uint32_t frameContextIdx = 0;
            int32_t filterLevel = 0;
            uint32_t sharpness = 0;
            bool modeRefDeltaEnabled = false;
            int32_t baseQIdx = 0;
            int32_t deltaQYDc = 0;
            int32_t deltaQUvDc = 0;
            int32_t deltaQUvAc = 0;
            bool lossless = false;
            SegmentationParams segmentation = {};
            uint32_t tileColsLog2 = 0;
            uint32_t tileRowsLog2 = 0;
            uint64_t headerSizeInBytes = 0;
            bool lastShowFrame = false;
            bool lastKeyFrame = false;
            bool lastIntraOnly = false;
            uint32_t lastWidth = 0;
            uint32_t lastHeight = 0;
            bool usePrevFrameMvs = false;
            // 0 only 4x4, 1 up to 8x8, 2 up to 16x16, 3 up to 32x32, 4 chosen per block.
            uint8_t txMode = 0;
            // 0 single, 1 compound, 2 chosen per block.
            uint8_t referenceMode = 0;
            uint8_t compFixedRef = 3;
            uint8_t compVarRef[2] = {1, 2};
        };

        // ---- Parsed blocks: the records tile parsing leaves for reconstruction,
        // the loop filter and the next frame.

        // 1/8 luma pixel; two are equal when both components are (compared
        // as one 32-bit word).
        struct MotionVector
        {
            int16_t row;
            int16_t col;
        };

        // One block's mode information, zeroed before it is parsed, so what
        // a kind of block does not set reads as 0.
        struct BlockInfo
        {
            // 0 to 12 (4x4 to 64x64, width first).
            uint8_t blockSize;
            // 0 to 9 intra, 10 to 13 inter; under 8x8 the mode of sub-block 3.
            uint8_t yMode;
            uint8_t uvMode;
            uint8_t txSize;
            // 1 when the block has no coefficients.
            uint8_t skip;
            uint8_t segmentId;
            // The segment id was taken from the previous map.
            uint8_t segmentIdPredicted;
            // 0 regular, 1 smooth, 2 sharp, 3 bilinear (also intra blocks of inter frames).
            uint8_t interpFilter;
            // 0 intra, 1 last, 2 golden, 3 altref; the second -1 unless compound.
            int8_t refFrame[2];
            // Per reference; under 8x8 those of sub-block 3.
            MotionVector mv[2];
            // Under 8x8: the 4x4 sub-blocks in raster order, a 4x8 or 8x4
            // block repeating each over the two it covers.
            uint8_t subModes[4];
            MotionVector subMvs[4][2];
        };

        // What a later frame reads of a block at each 8x8 position.
        struct FrameMv
        {
            int8_t refFrame[2];
            MotionVector mv[2];
        };

        // A block's place in its frame and tile, with its neighbours (null
        // when missing: above across tile rows, left only inside the tile).
        struct BlockPosition
        {
            uint32_t miRow;
            uint32_t miCol;
            // Under 8x8 counts as 1 x 1.
            uint32_t widthMi;
            uint32_t heightMi;
            // Clipped to the frame.
            uint32_t visibleWidth;
            uint32_t visibleHeight;
            // Signed distances to the frame's edges in 1/8 pixel, negative
            // where the block runs past the frame.
            int32_t toLeftEdge;
            int32_t toRightEdge;
            int32_t toTopEdge;
            int32_t toBottomEdge;
            uint32_t tileColStart;
            uint32_t tileColEnd;
            const BlockInfo* above;
            const BlockInfo* left;
        };

        // A scan of a transform block: for each scan index the position
        // (raster order in the block) and two earlier positions whose tokens
        // give the context.
        struct ScanOrder
        {
            const int16_t* scan;
            const int16_t* neighbors;
            // For each count c of scan indices read (at c - 1): the rows
            // (high byte) and columns (low byte) of the block that the
            // first c positions reach.
            const uint16_t* reach;
        };

        // The scan of a transform size (0 to 3) and type (0 DCT_DCT, 1
        // ADST_DCT, 2 DCT_ADST, 3 ADST_ADST): row scan for type 1, column
        // scan for type 2, else the default; 32x32 always the default.
        static const ScanOrder& GetScanOrder(uint32_t txSize, uint32_t txType) noexcept;
        // The transform type an intra prediction mode (0 to 9) uses.
        static uint32_t IntraModeTransformType(uint32_t mode) noexcept;

        // ---- end of the parsed blocks

        // The work of one frame, shared by the packet task and the frame's
        // later tasks.
        struct FrameJob : core::detail::AtomicCountedRecord
        {
            explicit FrameJob(VP9Decoder* owner) noexcept : decoder(owner) {}
            // Hands the per-frame arrays and the tiles back to the decoder.
            ~FrameJob();
            FrameJob(const FrameJob&) = delete;
            FrameJob& operator=(const FrameJob&) = delete;

            // Reads the uncompressed header into header; on return the
            // reader stands after it. May change the new state: past
            // independence, loop-filter deltas, lastIntraOnly, the segment
            // map dropped. Raises BadFormat and UnsupportedCodec.
            void ReadUncompressedHeader(BitReader& bits, FrameState& state);
            void ReadFrameSize(BitReader& bits, FrameState& state);
            void ReadFrameSizeWithRefs(BitReader& bits, FrameState& state);
            void SetFrameSize(uint32_t width, uint32_t height, FrameState& state);
            void SetupPastIndependence(FrameState& state);
            void ReadLoopFilterParams(BitReader& bits, FrameState& state);
            void ReadQuantizationParams(BitReader& bits);
            void ReadSegmentationParams(BitReader& bits);
            void ReadTileInfo(BitReader& bits);

            // Reads the compressed header from its headerSize bytes into
            // the header's modes and probabilities. BadFormat "invalid
            // compressed header".
            void ReadCompressedHeader(const uint8_t* data, uint64_t headerSize);
            // The per-segment dequantisation factors, and with a loop
            // filter the thresholds and the level table, from the header
            // and the state's loop-filter deltas.
            void SetupSegmentTables(const FrameState& state) noexcept;

            VP9Decoder* decoder;
            FrameHeader header;
            core::RCPtr<DecodedPicture> previousFrame;
            core::RCPtr<CountedBytes> previousSegmentIds;
            // In 8x8 blocks and in 64x64 superblocks.
            uint32_t miCols = 0;
            uint32_t miRows = 0;
            uint32_t sb64Cols = 0;
            uint32_t sb64Rows = 0;
            // Last, golden, altref.
            core::RCPtr<DecodedPicture> refs[3];
            ReferenceScale refScales[3];
            // The picture this frame outputs, or none.
            core::RCPtr<DecodedPicture> shownPicture;
            // The probabilities the frame is read with.
            ProbabilityContext probabilities = {};
            // [segment][luma, chroma][dc, ac].
            int16_t dequant[8][2][2] = {};
            // [segment][reference frame][mode class: 1 for NEARESTMV, NEARMV, NEWMV].
            uint8_t filterLevels[8][4][2] = {};
            LoopFilterThresholds thresholds = {};
            // The picture being decoded; none for a show-existing frame.
            core::RCPtr<DecodedPicture> picture;
            // One record per superblock, row by row.
            core::Array<LoopFilterMask> loopFilterMasks;

            // ---- Tile parsing: the tile record, the per-frame stores that
            // parsing fills and the steps of the parse.

            struct Tile
            {
                // Bounds in 8x8 blocks, clamped to the frame.
                uint32_t miRowStart = 0;
                uint32_t miRowEnd = 0;
                uint32_t miColStart = 0;
                uint32_t miColEnd = 0;
                // The tile's bytes in the frame.
                const uint8_t* data = nullptr;
                uint64_t size = 0;
                // For each transform block read, in parse order: a count n
                // (0 to 1024), then n dequantised coefficients in scan order.
                // Skipped blocks leave nothing. Reconstructing while parsing
                // (RasterStore) it holds only the block being parsed, and
                // each count is followed by the whole transform block in
                // raster order, the coefficients written straight to their
                // places: the store is all zero between blocks, so that no
                // zero is written and nothing is moved before the transform.
                core::Array<int16_t> coefficients;
                // Next free entry while parsing.
                uint64_t coefficientWrite = 0;
                // Next entry to consume while reconstructing.
                uint64_t coefficientRead = 0;
                // One entry per parsed block in parse order: (miRow << 16) | miCol.
                core::Array<uint32_t> blocks;
                // For each superblock row of the tile the index in blocks at
                // which it begins, then one final entry, the block count.
                core::Array<uint64_t> rowStarts;
                vp8::BoolDecoder reader;
                SymbolCounts counts = {};
                // One per 8x8 row of the current superblock row.
                uint8_t leftPartitionContext[8] = {};
                // One per 4x4 row of the superblock row: Y uses 16, U and V 8.
                uint8_t leftNonzeroContext[3][16] = {};
                // Per reference (last, golden, altref): superblock rows known finished.
                uint32_t refRowsReady[3] = {};
                // One inverse transform's input; all zero between transform blocks.
                int16_t coefficientBlock[1024] = {};
                // Set while the tile is parsed with reconstruction at each
                // block (the parse's own task); null otherwise.
                core::AsyncYielder* reconstructOn = nullptr;
                bool RasterStore() const noexcept { return reconstructOn != nullptr; }
                // A block reconstructed during the parse failed (a reference
                // picture failed): the rest are parsed only, the picture fails.
                uint8_t reconstructionFailed = 0;
                uint8_t failed = 0;
                // What failed the tile ("unknown exception" when nothing said).
                core::String message;
            };

            // Counts decisions into the tiles' counts (neither error
            // resilient nor frame parallel). Set before the tiles are parsed.
            bool adapt = false;
            // Blocks are reconstructed as they are parsed and the row tasks
            // only loop-filter (a scheduler of one worker). Set by ReadTiles.
            bool reconstructWhileParsing = false;
            // This frame's segment map (one byte per 8x8 block), written when
            // the header updates the map, else the previous map shared; none
            // without segmentation. Set before the tiles are parsed.
            core::RCPtr<CountedBytes> segmentIds;
            // The motion records (miRows x miCols, row by row) of this
            // frame's picture, null for key and intra-only frames; and those
            // of the previous frame, read only when the header's
            // usePrevFrameMvs is set. Set before the tiles are parsed.
            FrameMv* motionRecords = nullptr;
            const FrameMv* previousMotionRecords = nullptr;
            // miRows x miCols records; a block's is the one at its top-left.
            core::Array<BlockInfo> blockInfos;
            // miRows x miCols, null until a block covers the position.
            core::Array<BlockInfo*> blockGrid;
            // One byte per 8x8 column.
            core::Array<uint8_t> abovePartitionContext;
            // One byte per 4x4 column of each plane: Y, U, V.
            core::Array<uint8_t> aboveNonzeroContext[3];
            // tileCols x tileRows, row by row.
            core::Array<Tile> tiles;

            // Parses one tile (the per-tile step of ReadTiles): starts its
            // reader on its bytes, then decodes its superblocks row by row
            // into its block list, coefficient store and counts and into the
            // frame's records under its columns. BadFormat "invalid tile
            // data" when the marker bit is set, and the messages of the
            // mode parsers below; core::OutOfMemory. Running out of bytes is
            // no error (zero bits are read).
            void ReadTile(core::AsyncYielder& yielder, Tile* tile);
            // The square block of 2^log2Size 8x8 blocks at (miRow, miCol),
            // blockSize its size code: its partition (SPLIT without a read
            // where neither half lies inside the frame) and its blocks, in
            // decode order; the partition contexts over its whole width.
            // Raises what DecodeBlock raises; nothing when it lies outside.
            void DecodePartition(Tile& tile, uint32_t miRow, uint32_t miCol, uint8_t blockSize, uint32_t log2Size);
            // Where a block of widthMi x heightMi 8x8 blocks at (miRow,
            // miCol) lies: its visible part, its distances to the frame's
            // edges and its neighbours in the grid (above also from the tile
            // row above, left only inside the tile). For reconstruction too.
            BlockPosition LocateBlock(const Tile& tile, uint32_t miRow, uint32_t miCol, uint32_t widthMi,
                                      uint32_t heightMi) const noexcept;
            // One block: its record zeroed and pointed to by the grid under
            // its visible part, mode info, the frame's motion records, the
            // tokens of its transform blocks (an inter block of 8x8 or more
            // without any becomes skipped and leaves nothing in the store),
            // its loop-filter mask, and its entry in the tile's block list;
            // or, when the tile has reconstructOn, its pixels at once, its
            // store entries consumed (what that raises sets the tile's
            // reconstructionFailed instead). Raises the mode parsers'
            // BadFormat and core::OutOfMemory.
            void DecodeBlock(Tile& tile, uint32_t miRow, uint32_t miCol, uint8_t blockSize, uint32_t widthMi,
                             uint32_t heightMi);

            // Mode info of a block of a key or intra-only frame.
            void ReadIntraFrameModeInfo(Tile& tile, const BlockPosition& position, BlockInfo& info);
            // Mode info of a block of an inter frame. BadFormat "reference
            // frame has invalid dimensions", "blocks smaller than 8x8 cannot
            // be in segments that skip", "invalid motion vector".
            void ReadInterFrameModeInfo(Tile& tile, const BlockPosition& position, BlockInfo& info);
            // The segment id of a block of an inter frame: 0 without
            // segmentation; else predicted from the previous map (its
            // smallest id under the block; none from a map of another size),
            // read, or both, as the header says; a read or predicted id is
            // written into the current map. Sets segmentIdPredicted.
            uint8_t ReadInterSegmentId(Tile& tile, const BlockPosition& position, BlockInfo& info);
            // Writes id into the current map under the visible part of the
            // block; nothing without a map of the frame's size.
            void SetSegmentId(const BlockPosition& position, uint8_t id) noexcept;
            // 1 without a read in a segment that skips, else read with the
            // neighbours' skip flags as context.
            uint8_t ReadSkip(Tile& tile, const BlockPosition& position, uint8_t segmentId);
            // The luma transform size: read only when allowSelect, the
            // frame chooses per block and the block is 8x8 or more; else
            // the largest the block and the frame's mode allow.
            uint8_t ReadTxSize(Tile& tile, const BlockPosition& position, uint8_t blockSize, bool allowSelect);
            // Luma and chroma modes of an intra block of an inter frame,
            // with the frame's probabilities; filter 3, references (0, -1).
            void ReadIntraBlockModeInfo(Tile& tile, BlockInfo& info);
            // A key-frame intra mode of sub-block b (0 for a whole block)
            // with the modes above and left of it as context.
            uint8_t ReadDefaultIntraMode(Tile& tile, const BlockPosition& position, const BlockInfo& info,
                                         uint32_t b);
            // The references of an inter block (from its segment, or read:
            // single or compound). BadFormat "reference frame has invalid
            // dimensions" for a reference whose scale is not valid.
            void ReadRefFrames(Tile& tile, const BlockPosition& position, BlockInfo& info);

            // Inter mode, filter and vectors of an inter block (after its
            // references), one mode per sub-block under 8x8. BadFormat
            // "blocks smaller than 8x8 cannot be in segments that skip",
            // "invalid motion vector".
            void ReadInterBlockModeInfo(Tile& tile, const BlockPosition& position, BlockInfo& info);
            // The candidate vectors for refFrame of the block (block -1) or
            // its sub-block 0 to 3, clamped; returns how many are valid (1 or 2).
            uint32_t FindMvRefs(const BlockPosition& position, const BlockInfo& info, uint32_t mode, int32_t refFrame,
                                int32_t block, MotionVector list[2]) const noexcept;
            // The NEARESTMV or NEARMV vector of sub-block `block` for reference index ref.
            MotionVector AppendSub8x8Mvs(const BlockPosition& position, const BlockInfo& info, uint32_t mode,
                                         uint32_t block, uint32_t ref) const noexcept;
            // The vectors of a mode (one, or two when compound): the near
            // ones, zeros, or for NEWMV the references plus differences read
            // from the tile's reader; false when a vector read lies outside
            // -16383 to 16382 (every reference is read all the same).
            bool AssignMv(Tile& tile, uint32_t mode, const MotionVector referenceVectors[2],
                          const MotionVector nearVectors[2], bool isCompound, MotionVector out[2]);
            // One signed difference component (0 row, 1 column) in 1/8
            // pixel; the high-precision bit is 1 without a read unless useHp.
            int32_t ReadMvComponent(Tile& tile, uint32_t component, bool useHp);

            // Tokens of one transform block at (x, y) in 4x4 units of the
            // plane inside the block into the tile's store, updating the
            // nonzero contexts; returns the count stored. Never fails.
            uint32_t DecodeTransformTokens(Tile& tile, const BlockPosition& position, const BlockInfo& info,
                                           uint32_t plane, uint32_t txSize, uint32_t x, uint32_t y,
                                           const ScanOrder& scanOrder, uint32_t maxW, uint32_t maxH);
            // Tokens dequantised (dequantisers: dc, ac; 32x32 halved; the
            // low 16 bits kept) into out in scan order from ctx at the first
            // position, or, raster, each to its place in the zeroed block at
            // out, zeros unwritten; returns their count, up to the end of
            // block or all 16 x 4^txSize. Never fails: damaged data gives
            // some values.
            uint32_t DecodeCoefficients(Tile& tile, uint32_t planeType, uint32_t isInter, uint32_t txSize,
                                        uint32_t ctx, const ScanOrder& scanOrder, const int16_t dequantisers[2],
                                        int16_t* out, bool raster = false);

            // ---- end of tile parsing

            // ---- Reconstruction: the prediction and residual of parsed
            // blocks, on the row task of their superblock row.

            // Rebuilds the pixels of the block whose top-left 8x8 position is
            // (miRow, miCol): its prediction, then the residual of every
            // transform block, consuming the tile's coefficient store in
            // parse order. Raises vyr::video::VideoException "a frame this one
            // depends on could not be decoded" when a reference picture
            // failed (or what waiting for it raises); nothing else.
            void ReconstructBlock(core::AsyncYielder& yielder, Tile& tile, uint32_t miRow, uint32_t miCol);
            // The same for a block whose record and place are at hand.
            void ReconstructBlockAt(core::AsyncYielder& yielder, Tile& tile, const BlockInfo& info,
                                    const BlockPosition& position);
            // The whole inter prediction of a block, one reference after the
            // other (the second averaged in). Raises as ReconstructBlock.
            void PredictInterBlock(core::AsyncYielder& yielder, Tile& tile, const BlockInfo& info,
                                   const BlockPosition& position);
            // The w x h rectangle at (x, y) inside a block of bw x bh
            // samples of plane 0 to 2, from reference slot 0 to 2 (last,
            // golden, altref) with vector mv (1/8 luma sample) and filter 0
            // to 3; average set averages it with what the plane holds. First
            // waits until the reference rows it reads are final (the tile's
            // refRowsReady caches what was learnt). Raises as ReconstructBlock.
            void PredictInterPlane(core::AsyncYielder& yielder, Tile& tile, const BlockPosition& position,
                                   uint32_t slot, bool average, uint32_t plane, uint32_t filter, uint32_t bw,
                                   uint32_t bh, uint32_t x, uint32_t y, uint32_t w, uint32_t h, MotionVector mv);
            // Its steps, built into PredictInterBlock's one loop over the
            // rectangles of a block: a call with this many arguments cost a
            // large share of a small block's prediction.
            [[gnu::always_inline]] inline void PredictInterPlaneSteps(core::AsyncYielder& yielder, Tile& tile,
                                                                      const BlockPosition& position, uint32_t slot,
                                                                      bool average, uint32_t plane, uint32_t filter,
                                                                      uint32_t bw, uint32_t bh, uint32_t x, uint32_t y,
                                                                      uint32_t w, uint32_t h, MotionVector mv);

            // ---- end of reconstruction

            // ---- Frame decoding: the parse phase on the packet task and the
            // reconstruction of one superblock row on a row task.

            // The per-tile step of RunTiles.
            using PerTile = core::Function<void(core::AsyncYielder&, Tile*)>;

            // Decodes the frame in data from previous (none at a key packet):
            // headers, tiles, adaptation and the reference refresh; returns
            // the state after it. picture and shownPicture are set on
            // return; the rows of picture are not yet reconstructed. Raises
            // BadFormat, UnsupportedCodec and core::OutOfMemory.
            core::RCPtr<FrameState> DecodeFrame(core::AsyncYielder& yielder, const uint8_t* data, uint64_t size,
                                                const FrameState* previous);
            // Sizes and clears the per-frame arrays, splits the tile data
            // into tiles and parses them tile row by tile row. BadFormat
            // "tile size cut short", "tile size runs past the end of the
            // frame", "empty tile", or the first failed tile's message.
            void ReadTiles(core::AsyncYielder& yielder, const uint8_t* data, uint64_t size);
            // Runs perTile on count tiles from first: all but the first on
            // tasks of their own, the first on the calling task; waits for
            // all, then raises BadFormat with the message of the first tile
            // (in order) that failed.
            void RunTiles(core::AsyncYielder& yielder, uint32_t first, uint32_t count, const PerTile& perTile);
            // perTile on the tile; what it throws marks the tile failed,
            // except core::CoroutineAborted, which unwinds an abandoned task.
            static void RunOneTile(const PerTile& perTile, core::AsyncYielder& yielder, Tile& tile);
            // Reconstructs superblock row `row` (its tile columns in
            // parallel), then loop-filters the row above it, and the row
            // itself when it is the last. Raises BadFormat with a tile's
            // message, such as a failed reference's.
            void ReconstructRow(core::AsyncYielder& yielder, uint32_t row);

            // The probabilities before the compressed header's updates: the
            // baseline of the adaptation.
            ProbabilityContext savedProbabilities = {};
            // The tiles' counts summed after parsing, when adapt is set.
            SymbolCounts counts = {};

            // ---- end of frame decoding
        };

        // Forward updates of the compressed header, each a bool at 252 and
        // then the update: a subexponential delta remapped around the old
        // probability, or for motion vectors 7 bits.
        static void ReadDiffUpdate(vp8::BoolDecoder& decoder, uint8_t& probability) noexcept;
        static uint32_t ReadTermSubexp(vp8::BoolDecoder& decoder) noexcept;
        static void ReadMvProbUpdate(vp8::BoolDecoder& decoder, uint8_t& probability) noexcept;

        // Fills context with the default probabilities.
        static void LoadDefaultProbabilities(ProbabilityContext& context) noexcept;

        // What the pre-scan tells the base, per packet: starts at a key
        // frame, shows a frame, the size shown (0 x 0 when unknown); and the
        // colour bytes, those given with the first key frame's colour
        // fields written over them.
        struct PacketTables
        {
            core::Array<uint8_t> keyFrames;
            core::Array<uint8_t> shows;
            core::Array<VideoFrameSize> sizes;
            uint32_t colour = 0;
        };

        // Pre-scans the track (see above).
        VP9Decoder(IVideoFileReader* reader, core::AsyncScheduler* scheduler);
        ~VP9Decoder() override;

        // Reads no more than the last 34 bytes of each packet and the first
        // 16 of each of its frames. Raises UnsupportedCodec and what the
        // reader raises.
        static PacketTables ScanPackets(const IVideoFileReader& reader, uint32_t colour);

    protected:
        core::RCPtr<State> DecodePacket(core::AsyncYielder& yielder, const PacketTicket* ticket,
                                        const State* previous, core::RCPtr<DecodedPicture>* pictures) override;
        [[noreturn]] void ThrowBadFormat(const core::String& message) override;

    private:
        // A decoded frame: a pooled picture with its motion records.
        struct Frame;
        // The arrays of a finished frame job, kept for the next jobs: fresh
        // memory costs much under Wine.
        struct JobArrays
        {
            core::Array<BlockInfo> blockInfos;
            core::Array<BlockInfo*> blockGrid;
            core::Array<LoopFilterMask> loopFilterMasks;
            core::Array<uint8_t> abovePartitionContext;
            core::Array<uint8_t> aboveNonzeroContext[3];
            core::Array<FrameJob::Tile> tiles;
        };

        // Queues the row tasks of the job's picture, each registered with
        // the picture with the rows it leaves final.
        // Returns the last row's task.
        core::detail::AsyncTaskHandle<void> DispatchRows(core::RCPtr<FrameJob> job);
        void TakeJobArrays(FrameJob& job);
        void GiveJobArrays(FrameJob& job) noexcept;

        core::SRWLock m_arraysLock;
        core::Array<JobArrays> m_freeArrays;
    };

    // Loop-filters superblock row `row` of the job's picture, left to
    // right, from the job's masks and thresholds.
    void FilterSuperblockRow(VP9Decoder::FrameJob& job, uint32_t row) noexcept;

    static_assert(sizeof(VP9Decoder::MotionVector) == 4);
    static_assert(sizeof(VP9Decoder::FrameMv) == 10);
    static_assert(sizeof(MvComponentProbs) == 33);
    static_assert(sizeof(SegmentationParams) == 86);
    static_assert(sizeof(VP9Decoder::ProbabilityContext) == 2039);
    static_assert(offsetof(VP9Decoder::ProbabilityContext, skipProb) == 1740);
    static_assert(offsetof(VP9Decoder::ProbabilityContext, partitionProbs) == 1922);
    static_assert(offsetof(VP9Decoder::ProbabilityContext, mvComponents) == 1973);
    static_assert(sizeof(VP9Decoder::SymbolCounts) == 3302 * 4);
    static_assert(offsetof(VP9Decoder::SymbolCounts, coef) == 204 * 4);
    static_assert(offsetof(VP9Decoder::SymbolCounts, switchableInterp) == 3084 * 4);
    static_assert(offsetof(VP9Decoder::SymbolCounts, tx8x8) == 3172 * 4);
    static_assert(offsetof(VP9Decoder::SymbolCounts, mvComponentCounts) == 3200 * 4);
}
