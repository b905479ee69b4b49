/*
 * Parses the uncompressed header at the start of a VP9 frame into the job's header, sizes and
 * references. One BitReader passes through the steps in bitstream order, so a field read too many
 * or too few shifts everything after it. The FrameState handed in is this frame's own copy of what
 * the previous frame left: values are taken from it first, then the steps update it for the frames
 * that follow. Malformed or truncated input ends in an exception, and DecodeFrame goes on from the
 * bit position left here.
 */
#include "vyr/video/vp9/Tables.h"
#include "vyr/video/vp9/VP9Decoder.h"

#include "core/String.h"

#include <cstring>

using namespace core::literals;

namespace vyr::video::vp9
{
    namespace
    {

        // Key and intra-only headers carry this code just before the fields that describe a
        // picture decoded without references.
        void ReadSyncCode(BitReader& bits)
        {
            const uint32_t first = bits.Read(8);
            const uint32_t second = bits.Read(8);
            const uint32_t third = bits.Read(8);
            if (first != 0x49 || second != 0x83 || third != 0x42)
                throw BadFormat("invalid frame sync code"_sv);
        }

        // A reference of refWidth x refHeight can serve a frame of width x
        // height: at most twice as large and at most sixteen times smaller.
        bool CanPredictFrom(uint32_t width, uint32_t height, uint32_t refWidth, uint32_t refHeight) noexcept
        {
            // Widened to 64 bits so the products cannot wrap. A frame 1920 wide accepts references
            // from 120 to 3840 wide.
            return 2 * uint64_t(width) >= refWidth && 2 * uint64_t(height) >= refHeight &&
                   16 * uint64_t(refWidth) >= width && 16 * uint64_t(refHeight) >= height;
        }

        // An optional probability: a coded flag, then 8 bits, else 255.
        uint8_t ReadOptionalProbability(BitReader& bits)
        {
            return bits.ReadBit() ? uint8_t(bits.Read(8)) : uint8_t(255);
        }
    }

    // Takes bits from the most significant end of each byte. The bound is checked for every bit,
    // so a field that straddles the end throws instead of reading past the data. A count of 0
    // consumes nothing and returns 0, which the segmentation features rely on; 32 is the largest
    // count that fits the result.
    uint32_t BitReader::Read(uint32_t count)
    {
        uint32_t value = 0;
        for (uint32_t i = 0; i < count; ++i)
        {
            if ((position >> 3) >= size)
                throw BadFormat("the frame header is cut short"_sv);
            // At position 10 this picks byte 1 and shifts by 5, which gives that byte's third bit
            // from the top.
            value = (value << 1) | ((data[position >> 3] >> (7 - (position & 7))) & 1u);
            ++position;
        }
        return value;
    }

    // The sign follows the magnitude and is coded even for zero: with a count of 4, bits 0101 then
    // 1 give -5.
    int32_t BitReader::ReadSigned(uint32_t count)
    {
        const int32_t magnitude = int32_t(Read(count));
        return ReadBit() ? -magnitude : magnitude;
    }

    void VP9Decoder::LoadDefaultProbabilities(ProbabilityContext& context) noexcept
    {
        // The tables are copied as raw bytes. These checks catch a change of size only, so the
        // field order of ProbabilityContext must also stay in step with the tables.
        static_assert(sizeof tables::DefaultProbabilityContext == sizeof(ProbabilityContext));
        static_assert(sizeof tables::DefaultCoefficientProbabilities == sizeof context.coefProbs);
        std::memcpy(&context, tables::DefaultProbabilityContext, sizeof context);
        // Has to come second, since the first copy covers the whole context, coefProbs included.
        std::memcpy(context.coefProbs, tables::DefaultCoefficientProbabilities, sizeof context.coefProbs);
    }

    void VP9Decoder::FrameJob::ReadUncompressedHeader(BitReader& bits, FrameState& state)
    {
        // What the previous frame leaves.
        header.lastShowFrame = state.lastShowFrame;
        // Copied before parsing, because later steps overwrite lastIntraOnly and may reset the
        // segmentation in the state.
        header.lastKeyFrame = state.lastKeyFrame;
        header.lastIntraOnly = state.lastIntraOnly;
        header.lastWidth = state.lastWidth;
        header.lastHeight = state.lastHeight;
        previousFrame = state.previousFrame;
        header.segmentation = state.segmentation;

        if (bits.Read(2) != 2)
            throw BadFormat("invalid frame marker"_sv);
        // The low bit comes first: bits 0 then 1 mean profile 2. The parsing below reads the
        // profile 0 layout only, so every other value is refused here.
        uint32_t profile = bits.Read(1);
        profile += 2 * bits.Read(1);
        if (profile == 3)
            profile += bits.Read(1);
        if (profile != 0)
            throw UnsupportedCodec("only VP9 profile 0 is supported"_sv);

        header.showExistingFrame = bits.ReadBit();
        if (header.showExistingFrame)
        {
            const uint32_t slot = bits.Read(3);
            if (state.referenceSlots[slot].IsNull())
                throw BadFormat("the frame shown has not been decoded"_sv);
            // Nothing is decoded for such a frame: picture stays unset, so DecodePacket queues no
            // rows and only hands out this one.
            shownPicture = state.referenceSlots[slot];
            return;
        }

        header.keyFrame = bits.Read(1) == 0;
        header.showFrame = bits.ReadBit();
        header.errorResilientMode = bits.ReadBit();
        if (header.keyFrame)
        {
            ReadSyncCode(bits);
            const uint32_t colourSpace = bits.Read(3);
            if (colourSpace == 7)
                throw BadFormat("4:4:4 is not supported in profile 0"_sv);
            // The colour comes from the pre-scan and the track.
            bits.Read(1);
            // All eight reference slots take this picture once DecodeFrame has parsed the tiles.
            header.refreshFrameFlags = 0xFF;
            ReadFrameSize(bits, state);
        }
        else
        {
            // The bit is coded only for frames that are not shown; a shown frame that is not a key
            // frame is an inter frame.
            header.intraOnly = header.showFrame ? false : bits.ReadBit();
            header.resetFrameContext = header.errorResilientMode ? 0 : int32_t(bits.Read(2));
            if (header.intraOnly)
            {
                ReadSyncCode(bits);
                header.refreshFrameFlags = uint8_t(bits.Read(8));
                ReadFrameSize(bits, state);
                state.lastIntraOnly = true;
            }
            else
            {
                // Bit b stands for slot b: 0x05 replaces slots 0 and 2. The references below still
                // come from the slots as they were before this frame.
                header.refreshFrameFlags = uint8_t(bits.Read(8));
                for (uint32_t i = 0; i < 3; ++i)
                {
                    const uint32_t slot = bits.Read(3);
                    // The size and scale steps below dereference all three references, so an empty
                    // slot has to be refused here.
                    if (state.referenceSlots[slot].IsNull())
                        throw BadFormat("invalid reference frame index"_sv);
                    refs[i] = state.referenceSlots[slot];
                    header.refFrameSignBias[LastFrame + i] = bits.ReadBit();
                }
                // Needs refs filled in, as the frame may take its size from one of them.
                ReadFrameSizeWithRefs(bits, state);
                header.allowHighPrecisionMv = bits.ReadBit();
                if (bits.ReadBit())
                    header.interpFilter = 4;
                else
                {
                    // The coded number is not the filter type: 0 and 1 trade places. The 4 above
                    // means the filter is chosen block by block.
                    static constexpr uint8_t LiteralToType[4] = {1, 0, 2, 3};
                    header.interpFilter = LiteralToType[bits.Read(2)];
                }
                for (uint32_t i = 0; i < 3; ++i)
                {
                    ReferenceScale& scale = refScales[i];
                    scale = ReferenceScale{};
                    const uint32_t refWidth = uint32_t(refs[i]->width);
                    const uint32_t refHeight = uint32_t(refs[i]->height);
                    if (!CanPredictFrom(header.width, header.height, refWidth, refHeight))
                    {
                        // Not an error for the frame: ReadFrameSizeWithRefs has made sure that at
                        // least one reference is usable.
                        scale.valid = false;
                        continue;
                    }
                    // Fixed point with 14 fraction bits: a reference of equal width gives 16384
                    // and a step of 16, one twice as wide 32768 and 32. The limits in
                    // CanPredictFrom keep the steps between 1 and 32.
                    scale.xScale = uint32_t((uint64_t(refWidth) << 14) / header.width);
                    scale.yScale = uint32_t((uint64_t(refHeight) << 14) / header.height);
                    scale.xStep = scale.xScale >> 10;
                    scale.yStep = scale.yScale >> 10;
                    scale.scaled = scale.xScale != (1u << 14) || scale.yScale != (1u << 14);
                }
                state.lastIntraOnly = false;
            }
        }

        // Neither flag is coded in this mode. The forced values turn off both adaptation and the
        // saving of probabilities.
        if (header.errorResilientMode)
        {
            header.refreshFrameContext = false;
            header.frameParallelDecodingMode = true;
        }
        else
        {
            header.refreshFrameContext = bits.ReadBit();
            header.frameParallelDecodingMode = bits.ReadBit();
        }
        header.frameContextIdx = bits.Read(2);
        // Sits between two reads on purpose: it needs the context index just read, and it resets
        // the loop-filter deltas that ReadLoopFilterParams may then update.
        if (header.keyFrame || header.intraOnly || header.errorResilientMode)
            SetupPastIndependence(state);
        // A first answer only: DecodeFrame withdraws it when the previous picture holds no motion
        // records of matching dimensions.
        header.usePrevFrameMvs = !header.errorResilientMode && header.width == header.lastWidth &&
                                 header.height == header.lastHeight && !header.lastIntraOnly &&
                                 header.lastShowFrame && !header.lastKeyFrame && !previousFrame.IsNull();

        ReadLoopFilterParams(bits, state);
        ReadQuantizationParams(bits);
        ReadSegmentationParams(bits);
        ReadTileInfo(bits);
        header.headerSizeInBytes = bits.Read(16);
        if (header.headerSizeInBytes == 0)
            throw BadFormat("invalid header size"_sv);
        // Taken last, since a change of size or SetupPastIndependence may have dropped the map.
        previousSegmentIds = state.segmentIds;
    }

    void VP9Decoder::FrameJob::ReadFrameSize(BitReader& bits, FrameState& state)
    {
        // Coded minus one, so 1919 means 1920 and a size of zero cannot occur.
        const uint32_t width = bits.Read(16) + 1;
        const uint32_t height = bits.Read(16) + 1;
        SetFrameSize(width, height, state);
        // The render size is not kept.
        if (bits.ReadBit())
            bits.Read(32);
    }

    void VP9Decoder::FrameJob::ReadFrameSizeWithRefs(BitReader& bits, FrameState& state)
    {
        uint32_t width = 0;
        uint32_t height = 0;
        bool found = false;
        // Flags stop at the first one set, so one to three bits are read here. An explicit size
        // follows only when all three are clear.
        for (uint32_t i = 0; i < 3 && !found; ++i)
        {
            if (bits.ReadBit())
            {
                found = true;
                width = uint32_t(refs[i]->width);
                height = uint32_t(refs[i]->height);
            }
        }
        if (!found)
        {
            width = bits.Read(16) + 1;
            height = bits.Read(16) + 1;
        }
        bool anyUsable = false;
        for (const core::RCPtr<DecodedPicture>& ref : refs)
            anyUsable |= CanPredictFrom(width, height, uint32_t(ref->width), uint32_t(ref->height));
        if (!anyUsable)
            throw BadFormat("the references are of sizes the frame cannot predict from"_sv);
        SetFrameSize(width, height, state);
        // The render size is read only to step over it; the motion vector precision bit comes
        // next.
        if (bits.ReadBit())
            bits.Read(32);
    }

    // Derives the block counts, rounding up: 1920 x 1080 gives 240 x 135 units of 8 pixels and 30
    // x 17 superblocks of 64.
    void VP9Decoder::FrameJob::SetFrameSize(uint32_t width, uint32_t height, FrameState& state)
    {
        // Before anything is sized from it.
        if (!IsFrameSizeTaken(width, height))
            ThrowFrameTooLarge(width, height);
        header.width = width;
        header.height = height;
        miCols = (width + 7) >> 3;
        miRows = (height + 7) >> 3;
        sb64Cols = (miCols + 7) >> 3;
        sb64Rows = (miRows + 7) >> 3;
        // The segment map has one entry per 8 x 8 unit, so a map made for another size cannot be
        // indexed with this frame's positions.
        if (width != state.lastWidth || height != state.lastHeight)
            state.segmentIds = nullptr;
    }

    // Cuts the ties to earlier frames: segmentation features, the segment map, loop-filter deltas
    // and, depending on the reset mode, saved probabilities return to their defaults.
    void VP9Decoder::FrameJob::SetupPastIndependence(FrameState& state)
    {
        std::memset(state.segmentation.featureMask, 0, sizeof state.segmentation.featureMask);
        std::memset(state.segmentation.featureData, 0, sizeof state.segmentation.featureData);
        state.segmentation.absOrDeltaUpdate = 0;
        // The header took its copy before this reset and would otherwise bring the old features
        // back.
        header.segmentation = state.segmentation;
        state.segmentIds = nullptr;
        state.refDeltas[0] = 1;
        state.refDeltas[1] = 0;
        state.refDeltas[2] = -1;
        state.refDeltas[3] = -1;
        state.modeDeltas[0] = 0;
        state.modeDeltas[1] = 0;
        // Key and error resilient frames reset every saved context whatever the mode says.
        // Otherwise mode 3 resets all, mode 2 only the coded one, and 0 and 1 none.
        if (header.keyFrame || header.errorResilientMode || header.resetFrameContext == 3)
        {
            for (ProbabilityContext& context : state.savedContexts)
                LoadDefaultProbabilities(context);
        }
        else if (header.resetFrameContext == 2)
            LoadDefaultProbabilities(state.savedContexts[header.frameContextIdx]);
        for (bool& bias : header.refFrameSignBias)
            bias = false;
        // Only after the mode 2 reset above, which needs the coded index. DecodeFrame then loads
        // from and saves to context 0.
        header.frameContextIdx = 0;
    }

    void VP9Decoder::FrameJob::ReadLoopFilterParams(BitReader& bits, FrameState& state)
    {
        header.filterLevel = int32_t(bits.Read(6));
        header.sharpness = bits.Read(3);
        header.modeRefDeltaEnabled = bits.ReadBit();
        // The update flag is coded only when deltas are enabled. Without an update, the deltas in
        // the state carry over from earlier frames.
        if (!header.modeRefDeltaEnabled || !bits.ReadBit())
            return;
        for (int32_t& delta : state.refDeltas)
            if (bits.ReadBit())
                delta = bits.ReadSigned(6);
        for (int32_t& delta : state.modeDeltas)
            if (bits.ReadBit())
                delta = bits.ReadSigned(6);
    }

    void VP9Decoder::FrameJob::ReadQuantizationParams(BitReader& bits)
    {
        header.baseQIdx = int32_t(bits.Read(8));
        header.deltaQYDc = bits.ReadBit() ? bits.ReadSigned(4) : 0;
        header.deltaQUvDc = bits.ReadBit() ? bits.ReadSigned(4) : 0;
        header.deltaQUvAc = bits.ReadBit() ? bits.ReadSigned(4) : 0;
        // A base index of 0 is not enough: any nonzero delta makes the frame lossy.
        header.lossless =
            header.baseQIdx == 0 && header.deltaQYDc == 0 && header.deltaQUvDc == 0 && header.deltaQUvAc == 0;
    }

    void VP9Decoder::FrameJob::ReadSegmentationParams(BitReader& bits)
    {
        // Starts from the previous frame's parameters, and DecodeFrame stores the result back, so
        // whatever is not coded here persists.
        SegmentationParams& segmentation = header.segmentation;
        // Belongs to a single frame, so it is cleared before the early return; an inherited 1
        // would announce a map update that was not coded.
        segmentation.updateMap = 0;
        segmentation.enabled = bits.ReadBit() ? 1 : 0;
        if (!segmentation.enabled)
            return;
        segmentation.updateMap = bits.ReadBit() ? 1 : 0;
        if (segmentation.updateMap)
        {
            for (uint8_t& probability : segmentation.treeProbs)
                probability = ReadOptionalProbability(bits);
            segmentation.temporalUpdate = bits.ReadBit() ? 1 : 0;
            for (uint8_t& probability : segmentation.predProbs)
                probability = segmentation.temporalUpdate ? ReadOptionalProbability(bits) : uint8_t(255);
        }
        if (!bits.ReadBit())
            return;
        segmentation.absOrDeltaUpdate = bits.ReadBit() ? 1 : 0;
        // An update replaces the whole set: a feature whose flag is not coded as 1 below ends up
        // off, whatever it was before.
        std::memset(segmentation.featureMask, 0, sizeof segmentation.featureMask);
        std::memset(segmentation.featureData, 0, sizeof segmentation.featureData);
        // Quantiser, loop-filter level, reference, skip: bits of the value
        // and whether a sign follows.
        static constexpr uint32_t FeatureBits[4] = {8, 6, 2, 0};
        static constexpr bool FeatureSigned[4] = {true, true, false, false};
        for (uint32_t segment = 0; segment < 8; ++segment)
        {
            for (uint32_t feature = 0; feature < 4; ++feature)
            {
                if (!bits.ReadBit())
                    continue;
                segmentation.featureMask[segment] |= uint8_t(1u << feature);
                // The last feature has no value bits: its mask bit says everything and the value
                // is 0. For the first, 00001010 and a set sign bit store -10.
                int32_t value = int32_t(bits.Read(FeatureBits[feature]));
                if (FeatureSigned[feature] && bits.ReadBit())
                    value = -value;
                segmentation.featureData[segment][feature] = int16_t(value);
            }
        }
    }

    void VP9Decoder::FrameJob::ReadTileInfo(BitReader& bits)
    {
        // The smallest count keeps a tile within 64 superblocks across; the largest keeps tiles at
        // least 4 across. With 30 superblocks the logarithm may be 0 to 2, so up to four columns.
        uint32_t minLog2 = 0;
        while ((uint64_t(64) << minLog2) < sb64Cols)
            ++minLog2;
        uint32_t maxLog2 = 1;
        while ((sb64Cols >> maxLog2) >= 4)
            ++maxLog2;
        --maxLog2;
        header.tileColsLog2 = minLog2;
        // One bit per step: a 1 doubles the columns and a 0 stops. At the maximum no closing 0 is
        // coded.
        while (header.tileColsLog2 < maxLog2 && bits.ReadBit())
            ++header.tileColsLog2;
        // RunTiles holds its tasks in an array of 64, which is 2 to the power of 6.
        if (header.tileColsLog2 > 6)
            throw BadFormat("invalid number of tile columns"_sv);
        // The second bit exists only after a 1, giving one, two or four tile rows.
        header.tileRowsLog2 = bits.Read(1);
        if (header.tileRowsLog2)
            header.tileRowsLog2 += bits.Read(1);
    }
}
