/*
 * Turns the arithmetic-coded second header of a VP9 frame into the job's probability tables and
 * header modes, then derives per-segment dequantiser and loop filter tables from header values.
 * ReadCompressedHeader edits the job's probabilities in place, so it must run before the token
 * reader, which takes its coefficient tables from there. Most updates are a flag followed by a
 * coded delta against the old value, while motion vector probabilities are replaced outright. No
 * field carries a marker, so the order of reads is itself the format: one read too many or too few
 * garbles all that follow. SetupSegmentTables reads no bits.
 */
#include "vyr/video/vp9/Tables.h"
#include "vyr/video/vp9/VP9Decoder.h"

#include "core/String.h"

#include <algorithm>
#include <array>

using namespace core::literals;

namespace vyr::video::vp9
{
    namespace
    {
        // Chance in 256 that the update flag is false, so leaving a probability unchanged costs a
        // small fraction of a bit.
        constexpr uint32_t DiffUpdateProbability = 252;
        constexpr uint8_t TxModeSelect = 4;

        // The deltas of the first 20 entries are the coarse steps 7 + 13k;
        // the others fill in the values between them, and a last 253.
        constexpr std::array<uint8_t, 255> MakeInverseMap()
        {
            std::array<uint8_t, 255> map{};
            uint32_t n = 0;
            for (uint32_t k = 0; k < 20; ++k)
                map[n++] = uint8_t(7 + 13 * k);
            for (uint32_t v = 1; v <= 253; ++v)
                if (v < 7 || (v - 7) % 13 != 0)
                    map[n++] = uint8_t(v);
            // The loop has already stored 253 at index 253; this repeat fills index 254, the
            // largest delta ReadTermSubexp can return.
            map[n++] = 253;
            // A wrong count gives an all-zero table, which the static_assert below turns into a
            // build error.
            return n == 255 ? map : std::array<uint8_t, 255>{};
        }
        constexpr std::array<uint8_t, 255> InverseMap = MakeInverseMap();
        static_assert(InverseMap[19] == 254 && InverseMap[20] == 1 && InverseMap[254] == 253);

        // Unfolds a distance code around m: odd v steps below, even v above, and past 2 * m, where
        // nothing is left below, v stands for itself. With m = 10, 1 gives 9, 2 gives 11, 19 gives
        // 0 and 21 gives 21.
        uint32_t Recenter(uint32_t v, uint32_t m) noexcept
        {
            if (v > 2 * m)
                return v;
            if (v & 1)
                return m - ((v + 1) >> 1);
            return m + (v >> 1);
        }

        // For old in 1 to 255 the result stays in 1 to 255. It must never be 0, since the token
        // reader indexes its pareto rows with a probability minus one.
        uint8_t InverseRemap(uint32_t delta, uint8_t old) noexcept
        {
            const uint32_t v = InverseMap[delta];
            const uint32_t m = uint32_t(old) - 1;
            // Recenter needs the nearer end of the range as its origin, so the upper half is
            // mirrored. Old 200 with delta 20 has v = 1 and m = 199; Recenter(1, 55) is 54 and the
            // result 201.
            if (2 * m <= 255)
                return uint8_t(1 + Recenter(v, m));
            return uint8_t(255 - Recenter(v, 254 - m));
        }

        template <size_t N>
        void DiffUpdateAll(vp8::BoolDecoder& decoder, uint8_t (&probabilities)[N]) noexcept
        {
            for (uint8_t& probability : probabilities)
                VP9Decoder::ReadDiffUpdate(decoder, probability);
        }

        template <size_t N, size_t M>
        void DiffUpdateAll(vp8::BoolDecoder& decoder, uint8_t (&probabilities)[N][M]) noexcept
        {
            for (auto& row : probabilities)
                DiffUpdateAll(decoder, row);
        }

        // Quantiser lookups of 8-bit video, the index clamped to the table.
        int16_t DcQ(int32_t index) noexcept { return tables::DcQLookup[std::clamp(index, 0, 255)]; }
        int16_t AcQ(int32_t index) noexcept { return tables::AcQLookup[std::clamp(index, 0, 255)]; }
    }

    void VP9Decoder::ReadDiffUpdate(vp8::BoolDecoder& decoder, uint8_t& probability) noexcept
    {
        if (decoder.ReadBool(DiffUpdateProbability))
            probability = InverseRemap(ReadTermSubexp(decoder), probability);
    }

    // Up to three prefix bits choose the range 0 to 15, 16 to 31, 32 to 63 or 64 to 254, so small
    // deltas take the fewest bits. Every result is a valid index into InverseMap.
    uint32_t VP9Decoder::ReadTermSubexp(vp8::BoolDecoder& decoder) noexcept
    {
        if (!decoder.ReadBool(128))
            return decoder.ReadLiteral(4);
        if (!decoder.ReadBool(128))
            return decoder.ReadLiteral(4) + 16;
        if (!decoder.ReadBool(128))
            return decoder.ReadLiteral(5) + 32;
        const uint32_t v = decoder.ReadLiteral(7);
        // Seven bits below 65 give 64 to 128 directly. Larger values take one more bit: 65 gives
        // 129 or 130, and 127 gives 253 or 254.
        if (v < 65)
            return v + 64;
        return (v << 1) - 1 + decoder.ReadLiteral(1);
    }

    void VP9Decoder::ReadMvProbUpdate(vp8::BoolDecoder& decoder, uint8_t& probability) noexcept
    {
        // The seven bits replace the old value, and the low bit set keeps it odd and so never
        // zero: 64 becomes 129.
        if (decoder.ReadBool(DiffUpdateProbability))
            probability = uint8_t((decoder.ReadLiteral(7) << 1) | 1);
    }

    void VP9Decoder::FrameJob::ReadCompressedHeader(const uint8_t* data, uint64_t headerSize)
    {
        vp8::BoolDecoder decoder;
        decoder.Init(data, data + headerSize);
        // The first bit must be zero; a set one rejects the frame before any probability is
        // touched.
        if (decoder.ReadBool(128))
            throw BadFormat("invalid compressed header"_sv);
        ProbabilityContext& p = probabilities;

        // Transform mode.
        if (header.lossless)
            header.txMode = 0;
        else
        {
            header.txMode = uint8_t(decoder.ReadLiteral(2));
            // Only the value 3 is followed by another bit, which tells 3 from 4.
            if (header.txMode == 3)
                header.txMode = uint8_t(header.txMode + decoder.ReadBool(128));
        }
        if (header.txMode == TxModeSelect)
        {
            DiffUpdateAll(decoder, p.txProbs8x8);
            DiffUpdateAll(decoder, p.txProbs16x16);
            DiffUpdateAll(decoder, p.txProbs32x32);
        }

        // Coefficients, up to the largest transform the mode allows.
        const uint32_t largestTx = std::min<uint32_t>(header.txMode, 3);
        for (uint32_t tx = 0; tx <= largestTx; ++tx)
        {
            // One flag per transform size; when clear, that size keeps all its probabilities and
            // no further bits are read for it.
            if (!decoder.ReadLiteral(1))
                continue;
            // Band 0 has only three contexts, and no bits are present for its other three entries.
            for (auto& type : p.coefProbs[tx])
                for (auto& reference : type)
                    for (uint32_t band = 0; band < 6; ++band)
                        for (uint32_t context = 0; context < (band == 0 ? 3u : 6u); ++context)
                            DiffUpdateAll(decoder, reference[band][context]);
        }

        DiffUpdateAll(decoder, p.skipProb);
        // The remaining fields concern inter prediction and are not coded in intra frames.
        if (header.keyFrame || header.intraOnly)
            return;

        DiffUpdateAll(decoder, p.interModeProbs);
        if (header.interpFilter == 4)
            DiffUpdateAll(decoder, p.interpFilterProbs);
        DiffUpdateAll(decoder, p.isInterProb);

        // Reference mode: compound prediction needs references on both
        // sides in time.
        const bool* bias = header.refFrameSignBias;
        const bool compoundAllowed = bias[GoldenFrame] != bias[LastFrame] || bias[AltrefFrame] != bias[LastFrame];
        header.referenceMode = 0;
        // The bit exists only when compound prediction is possible, so the order of this condition
        // matters. Mode 0 is single reference, 1 compound, and 2 a choice made per block.
        if (compoundAllowed && decoder.ReadBool(128))
        {
            header.referenceMode = decoder.ReadBool(128) ? 2 : 1;
            // The fixed reference is the one whose sign bias differs from the other two, which
            // become the variable pair. Since compoundAllowed holds, equal last and golden biases
            // mean altref differs.
            if (bias[LastFrame] == bias[GoldenFrame])
            {
                header.compFixedRef = AltrefFrame;
                header.compVarRef[0] = LastFrame;
                header.compVarRef[1] = GoldenFrame;
            }
            else if (bias[LastFrame] == bias[AltrefFrame])
            {
                header.compFixedRef = GoldenFrame;
                header.compVarRef[0] = LastFrame;
                header.compVarRef[1] = AltrefFrame;
            }
            else
            {
                // Last differs from both others here, and as the biases are booleans, golden and
                // altref must agree.
                header.compFixedRef = LastFrame;
                header.compVarRef[0] = GoldenFrame;
                header.compVarRef[1] = AltrefFrame;
            }
        }
        if (header.referenceMode == 2)
            DiffUpdateAll(decoder, p.compModeProb);
        // Mode 2 needs both the single and the compound probabilities, so it passes this test and
        // the next.
        if (header.referenceMode != 1)
            DiffUpdateAll(decoder, p.singleRefProb);
        if (header.referenceMode != 0)
            DiffUpdateAll(decoder, p.compRefProb);

        DiffUpdateAll(decoder, p.yModeProbs);
        DiffUpdateAll(decoder, p.partitionProbs);

        for (uint8_t& probability : p.mvJointProbs)
            ReadMvProbUpdate(decoder, probability);
        for (MvComponentProbs& component : p.mvComponents)
        {
            ReadMvProbUpdate(decoder, component.sign);
            for (uint8_t& probability : component.classes)
                ReadMvProbUpdate(decoder, probability);
            ReadMvProbUpdate(decoder, component.class0[0]);
            for (uint8_t& probability : component.bits)
                ReadMvProbUpdate(decoder, probability);
        }
        // A second pass, because the fractional probabilities of both components follow the sign,
        // class and integer bits of both; merging the loops would misread the stream.
        for (MvComponentProbs& component : p.mvComponents)
        {
            for (auto& row : component.class0Fr)
                for (uint8_t& probability : row)
                    ReadMvProbUpdate(decoder, probability);
            for (uint8_t& probability : component.fr)
                ReadMvProbUpdate(decoder, probability);
        }
        if (header.allowHighPrecisionMv)
        {
            for (MvComponentProbs& component : p.mvComponents)
            {
                ReadMvProbUpdate(decoder, component.class0Hp);
                ReadMvProbUpdate(decoder, component.hp);
            }
        }
    }

    void VP9Decoder::FrameJob::SetupSegmentTables(const FrameState& state) noexcept
    {
        const SegmentationParams& segmentation = header.segmentation;
        // Without segmentation only entry 0 of dequant is written.
        const uint32_t segments = segmentation.enabled ? 8 : 1;
        for (uint32_t s = 0; s < segments; ++s)
        {
            int32_t qindex = header.baseQIdx;
            if (segmentation.enabled && (segmentation.featureMask[s] & 1))
            {
                const int32_t data = segmentation.featureData[s][0];
                // The feature value either replaces the frame's index or is added to it: base 60
                // with data -80 gives 0 after the clamp.
                qindex = std::clamp(segmentation.absOrDeltaUpdate ? data : header.baseQIdx + data, 0, 255);
            }
            // Indexed by segment, luma or chroma, then DC or AC. The deltas can push an index
            // outside 0 to 255 again, which the lookups clamp.
            dequant[s][0][0] = DcQ(qindex + header.deltaQYDc);
            dequant[s][0][1] = AcQ(qindex);
            dequant[s][1][0] = DcQ(qindex + header.deltaQUvDc);
            dequant[s][1][1] = AcQ(qindex + header.deltaQUvAc);
        }
        // With filter level 0 the thresholds and filterLevels keep their former contents.
        if (header.filterLevel == 0)
            return;
        BuildLoopFilterThresholds(int32_t(header.sharpness), thresholds);
        // The deltas scale with the frame's level, whatever a segment's own.
        const int32_t shift = header.filterLevel >> 5;
        // Unlike dequant, all eight entries are filled even when segmentation is off.
        for (uint32_t s = 0; s < 8; ++s)
        {
            int32_t levelOfSegment = header.filterLevel;
            if (segmentation.enabled && (segmentation.featureMask[s] & 2))
            {
                const int32_t data = segmentation.featureData[s][1];
                levelOfSegment = segmentation.absOrDeltaUpdate ? data : header.filterLevel + data;
            }
            levelOfSegment = std::clamp(levelOfSegment, 0, 63);
            if (!header.modeRefDeltaEnabled)
            {
                for (auto& reference : filterLevels[s])
                    reference[0] = reference[1] = uint8_t(levelOfSegment);
                continue;
            }
            // Left shifts of negative deltas, as multiplications.
            const int32_t scale = 1 << shift;
            // Intra blocks have no mode delta, so only entry 0 is set. With frame level 40 the
            // shift is 1 and the scale 2, so a delta of -3 lowers the level by 6.
            filterLevels[s][0][0] = uint8_t(std::clamp(levelOfSegment + state.refDeltas[0] * scale, 0, 63));
            for (uint32_t reference = LastFrame; reference <= AltrefFrame; ++reference)
                for (uint32_t mode = 0; mode < 2; ++mode)
                    filterLevels[s][reference][mode] = uint8_t(std::clamp(
                        levelOfSegment + (state.refDeltas[reference] + state.modeDeltas[mode]) * scale, 0, 63));
        }
    }
}
