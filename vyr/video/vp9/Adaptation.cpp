/*
 * Adapts VP9 probabilities to the symbols a frame really held. CountMvComponent sorts motion
 * vector components into counters, and the two Adapt methods blend the counts with the earlier
 * probabilities into out. Every blended value passes through MergeCoefficient or MergeProbability,
 * which keep the old value when nothing was counted and otherwise move it towards the observed
 * ratio, further the more symbols there were, up to a limit. Trees are reduced to such two-way
 * choices by MergeTreeProbabilities.
 */
#include "vyr/video/vp9/Tables.h"
#include "vyr/video/vp9/VP9Decoder.h"

#include <algorithm>

namespace vyr::video::vp9
{
    namespace
    {
        // Counts beyond the saturation values add no further weight.
        constexpr uint64_t CoefficientCountSaturation = 24;
        constexpr uint64_t ModeCountSaturation = 20;
        // Out of 256, so mode and motion vector probabilities move at most half way to the
        // observed ratio.
        constexpr uint64_t ModeMaxUpdateFactor = 128;

        // The probability of a 0 that two counts give. In 64 bits: a
        // context may be counted more than 2^24 times.
        uint64_t ProbabilityFromCounts(uint64_t count0, uint64_t count1) noexcept
        {
            // The total must not be zero, as it is the divisor; both callers return early in that
            // case.
            const uint64_t total = count0 + count1;
            // Scaled to 256 and rounded: counts 3 and 1 give (768 + 2) / 4 = 192.
            const uint64_t p = (256 * count0 + total / 2) / total;
            // One-sided counts would give 0 or 256. The first would make a symbol impossible to
            // code, the second does not fit a byte.
            return std::clamp<uint64_t>(p, 1, 255);
        }

        // With pre 128, counts 9 and 3 and updateFactor 112, the factor is 112 * 12 / 24 = 56 and
        // the observed p is 192, which gives (128 * 200 + 192 * 56 + 128) >> 8 = 142. An
        // updateFactor above 256 would let 256 - factor wrap.
        uint8_t MergeCoefficient(uint8_t pre, uint64_t count0, uint64_t count1, uint64_t updateFactor) noexcept
        {
            const uint64_t total = count0 + count1;
            if (total == 0)
                return pre;
            const uint64_t factor = updateFactor * std::min(total, CoefficientCountSaturation) /
                                    CoefficientCountSaturation;
            const uint64_t p = ProbabilityFromCounts(count0, count1);
            return uint8_t((pre * (256 - factor) + p * factor + 128) >> 8);
        }

        // Adapts N contexts that share one tree. A tree with M inner nodes has M + 1 leaves, and
        // the array types hold callers to that.
        template <size_t N, size_t M>
        void MergeTrees(const int8_t* tree, const uint8_t (&pre)[N][M], const uint32_t (&counts)[N][M + 1],
                        uint8_t (&out)[N][M]) noexcept
        {
            for (size_t i = 0; i < N; ++i)
                VP9Decoder::MergeTreeProbabilities(tree, 0, pre[i], counts[i], out[i]);
        }

        // counts[0] must be the zeros, since a probability here is that of a 0.
        void MergePair(uint8_t pre, const uint32_t (&counts)[2], uint8_t& out) noexcept
        {
            out = VP9Decoder::MergeProbability(pre, counts[0], counts[1]);
        }
    }

    // Splits a nonzero component as the bitstream codes it: sign, class, integer bits, two
    // fraction bits and a high-precision bit. For 60, z is 59, the class 2 with base 32, and the
    // offset 27 gives integer 3, fraction 1 and high 1. A value of 0 must not be passed: z would
    // wrap and count as class 10.
    void VP9Decoder::CountMvComponent(int32_t value, uint32_t* counts) noexcept
    {
        ++counts[MvCountSign + (value < 0 ? 1 : 0)];
        // Negated in 64 bits, because the lowest int32_t has no positive counterpart.
        const uint32_t z = uint32_t(value < 0 ? -int64_t(value) : int64_t(value)) - 1;
        uint32_t mvClass = 0;
        // Class 0 covers z from 0 to 15, and each class after it starts at 8 << class. Class 10
        // takes everything from 8192 up. The test for at least 1 is needed because __builtin_clz
        // is undefined for 0.
        if (z >= 8192)
            mvClass = 10;
        else if ((z >> 3) >= 1)
            mvClass = 31 - uint32_t(__builtin_clz(z >> 3));
        const uint32_t classBase = mvClass == 0 ? 0 : 2u << (mvClass + 2);
        ++counts[MvCountClasses + mvClass];
        const uint32_t offset = z - classBase;
        const uint32_t integer = offset >> 3;
        const uint32_t fraction = (offset >> 1) & 3;
        const uint32_t high = offset & 1;
        // Class 0 has a single integer bit, and its fraction is counted separately for each value
        // of that bit, four counters apiece.
        if (mvClass == 0)
        {
            ++counts[MvCountClass0 + integer];
            ++counts[MvCountClass0Fp + integer * 4 + fraction];
            ++counts[MvCountClass0Hp + high];
            return;
        }
        // A class has as many integer bits as its number, each with a pair of counters for 0 and
        // 1.
        for (uint32_t i = 0; i < mvClass; ++i)
            ++counts[MvCountBits + i * 2 + ((integer >> i) & 1)];
        ++counts[MvCountFp + fraction];
        ++counts[MvCountHp + high];
    }

    // With pre 100 and counts 5 and 15, the total reaches the saturation of 20, so the factor is
    // 128; the observed p is 64 and the result 82, half way between.
    uint8_t VP9Decoder::MergeProbability(uint8_t pre, uint64_t count0, uint64_t count1) noexcept
    {
        const uint64_t total = count0 + count1;
        if (total == 0)
            return pre;
        const uint64_t factor = ModeMaxUpdateFactor * std::min(total, ModeCountSaturation) / ModeCountSaturation;
        const uint64_t p = ProbabilityFromCounts(count0, count1);
        return uint8_t((p * factor + (256 - factor) * pre + 128) >> 8);
    }

    // Works from the leaves up and returns the symbols counted below the node. Entries come in
    // pairs: zero or less is a leaf, the negated symbol, and a positive one is the index of
    // another pair. For the tree {0, 2, -1, -2} with counts {8, 3, 1}, the inner node merges 3
    // against 1 into out[1] and returns 4, then the root merges 8 against 4 into out[0].
    uint64_t VP9Decoder::MergeTreeProbabilities(const int8_t* tree, uint32_t index, const uint8_t* pre,
                                                const uint32_t* counts, uint8_t* out) noexcept
    {
        const int32_t left = tree[index];
        const int32_t right = tree[index + 1];
        const uint64_t leftCount =
            left <= 0 ? counts[-left] : MergeTreeProbabilities(tree, uint32_t(left), pre, counts, out);
        const uint64_t rightCount =
            right <= 0 ? counts[-right] : MergeTreeProbabilities(tree, uint32_t(right), pre, counts, out);
        out[index >> 1] = MergeProbability(pre[index >> 1], leftCount, rightCount);
        return leftCount + rightCount;
    }

    void VP9Decoder::AdaptCoefficientProbabilities(const ProbabilityContext& pre, const SymbolCounts& counts,
                                                   uint32_t updateFactor, ProbabilityContext& out) noexcept
    {
        // Band 0 has three contexts, the other bands six; the unused entries of out are not
        // touched.
        for (uint32_t tx = 0; tx < 4; ++tx)
            for (uint32_t type = 0; type < 2; ++type)
                for (uint32_t reference = 0; reference < 2; ++reference)
                    for (uint32_t band = 0; band < 6; ++band)
                        for (uint32_t context = 0; context < (band == 0 ? 3u : 6u); ++context)
                        {
                            const uint32_t* n = counts.coef[tx][type][reference][band][context];
                            const uint64_t zero = n[0], one = n[1], more = n[2], end = n[3];
                            const uint64_t branches = counts.eobBranch[tx][type][reference][band][context];
                            const uint8_t* before = pre.coefProbs[tx][type][reference][band][context];
                            uint8_t* after = out.coefProbs[tx][type][reference][band][context];
                            // The end check has its own counter because VP9 makes none after a
                            // zero token, so the token counts do not add up to it. Ten checks with
                            // 4 ends merge 4 against 6. The min keeps the unsigned subtraction
                            // from wrapping.
                            after[0] = MergeCoefficient(before[0], end, branches - std::min(branches, end),
                                                        updateFactor);
                            after[1] = MergeCoefficient(before[1], zero, one + more, updateFactor);
                            after[2] = MergeCoefficient(before[2], one, more, updateFactor);
                        }
    }

    // Reads the earlier probabilities from this object and writes to out. A group whose flag is
    // false keeps what out already holds, so out must be filled beforehand. Merging with zero
    // counts would not be the same: it would copy this object's values over.
    void VP9Decoder::ProbabilityContext::AdaptModeProbabilities(const SymbolCounts& counts, bool interpSwitchable,
                                                                bool txSelect, bool allowHighPrecisionMv,
                                                                ProbabilityContext& out) const noexcept
    {
        for (uint32_t i = 0; i < 4; ++i)
            MergePair(isInterProb[i], counts.isInter[i], out.isInterProb[i]);
        for (uint32_t i = 0; i < 5; ++i)
        {
            MergePair(compModeProb[i], counts.compInter[i], out.compModeProb[i]);
            MergePair(compRefProb[i], counts.compRef[i], out.compRefProb[i]);
            for (uint32_t j = 0; j < 2; ++j)
                MergePair(singleRefProb[i][j], counts.singleRef[i][j], out.singleRefProb[i][j]);
        }
        MergeTrees(tables::InterModeTree, interModeProbs, counts.interMode, out.interModeProbs);
        MergeTrees(tables::IntraModeTree, yModeProbs, counts.yMode, out.yModeProbs);
        MergeTrees(tables::IntraModeTree, uvModeProbs, counts.uvMode, out.uvModeProbs);
        MergeTrees(tables::PartitionTree, partitionProbs, counts.partition, out.partitionProbs);
        if (interpSwitchable)
            MergeTrees(tables::InterpFilterTree, interpFilterProbs, counts.switchableInterp, out.interpFilterProbs);
        if (txSelect)
        {
            for (uint32_t c = 0; c < 2; ++c)
            {
                const uint32_t* t8 = counts.tx8x8[c];
                // The sizes form a chain of choices, each probability setting one size against all
                // larger ones. Counts {4, 3, 2, 1} for 32x32 merge 4 against 6, 3 against 3 and 2
                // against 1. The sums are taken in 64 bits so that they cannot wrap.
                out.txProbs8x8[c][0] = VP9Decoder::MergeProbability(txProbs8x8[c][0], t8[0], t8[1]);
                const uint32_t* t16 = counts.tx16x16[c];
                out.txProbs16x16[c][0] =
                    VP9Decoder::MergeProbability(txProbs16x16[c][0], t16[0], uint64_t(t16[1]) + t16[2]);
                out.txProbs16x16[c][1] = VP9Decoder::MergeProbability(txProbs16x16[c][1], t16[1], t16[2]);
                const uint32_t* t32 = counts.tx32x32[c];
                out.txProbs32x32[c][0] = VP9Decoder::MergeProbability(txProbs32x32[c][0], t32[0],
                                                                      uint64_t(t32[1]) + t32[2] + t32[3]);
                out.txProbs32x32[c][1] =
                    VP9Decoder::MergeProbability(txProbs32x32[c][1], t32[1], uint64_t(t32[2]) + t32[3]);
                out.txProbs32x32[c][2] = VP9Decoder::MergeProbability(txProbs32x32[c][2], t32[2], t32[3]);
            }
        }
        for (uint32_t i = 0; i < 3; ++i)
            MergePair(skipProb[i], counts.skip[i], out.skipProb[i]);

        VP9Decoder::MergeTreeProbabilities(tables::MvJointTree, 0, mvJointProbs, counts.mvJoints, out.mvJointProbs);
        for (uint32_t component = 0; component < 2; ++component)
        {
            const MvComponentProbs& before = mvComponents[component];
            MvComponentProbs& after = out.mvComponents[component];
            // One flat array holds all counters of a component, at the MvCount offsets that
            // CountMvComponent uses; the two must stay in step.
            const uint32_t* n = counts.mvComponentCounts[component];
            after.sign = VP9Decoder::MergeProbability(before.sign, n[MvCountSign], n[MvCountSign + 1]);
            VP9Decoder::MergeTreeProbabilities(tables::MvClassTree, 0, before.classes, n + MvCountClasses,
                                               after.classes);
            VP9Decoder::MergeTreeProbabilities(tables::MvClass0Tree, 0, before.class0, n + MvCountClass0,
                                               after.class0);
            // Bit 3, for example, has its zeros at MvCountBits + 6 and its ones at MvCountBits +
            // 7.
            for (uint32_t i = 0; i < 10; ++i)
                after.bits[i] =
                    VP9Decoder::MergeProbability(before.bits[i], n[MvCountBits + 2 * i], n[MvCountBits + 2 * i + 1]);
            for (uint32_t j = 0; j < 2; ++j)
                VP9Decoder::MergeTreeProbabilities(tables::MvFrTree, 0, before.class0Fr[j], n + MvCountClass0Fp + 4 * j,
                                                   after.class0Fr[j]);
            VP9Decoder::MergeTreeProbabilities(tables::MvFrTree, 0, before.fr, n + MvCountFp, after.fr);
            // CountMvComponent counts the high bit whatever the frame's precision, so this flag is
            // what keeps those counts out when high precision is off.
            if (allowHighPrecisionMv)
            {
                after.class0Hp =
                    VP9Decoder::MergeProbability(before.class0Hp, n[MvCountClass0Hp], n[MvCountClass0Hp + 1]);
                after.hp = VP9Decoder::MergeProbability(before.hp, n[MvCountHp], n[MvCountHp + 1]);
            }
        }
    }
}
