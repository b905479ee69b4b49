#pragma once

// vyr::video::vp9::VP9Decoder: the VP9 video decoder (profile 0: 8-bit
// 4:2:0) of the media pipeline, on the chained decoder base. The
// constructor reads the end of every packet and the first bytes of each of
// its frames once, to tell the base which packets start at a key frame,
// which show a frame and at what size. DecodePacket splits a packet into
// the frames of its superframe index.
//
// Failures: the constructor raises vyr::video::UnsupportedCodec "only VP9
// profile 0 is supported" when a packet starts with a key frame of another
// profile and passes on the reader's exceptions; everything else it meets
// (empty packets, damaged indexes, short or strange headers, frames larger
// than the decoder takes) is listed as a frame of 0 x 0 or no frame and
// refused when decoded. DecodePacket raises vyr::video::vp9::BadFormat
// "empty packet", "invalid superframe index" or "invalid frame size in
// superframe index"; the decoding of the frames themselves is not yet part
// of the decoder and raises core::NotImplemented.

#include "core/Array.h"
#include "core/Pointer.h"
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

        // The work of one frame, shared by the packet task and the frame's
        // later tasks.
        struct FrameJob : core::detail::AtomicCountedRecord
        {
            explicit FrameJob(VP9Decoder* owner) noexcept : decoder(owner) {}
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

    };

    // Loop-filters superblock row `row` of the job's picture, left to
    // right, from the job's masks and thresholds.
    void FilterSuperblockRow(VP9Decoder::FrameJob& job, uint32_t row) noexcept;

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
