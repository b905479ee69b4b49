// Backward probability adaptation of VP9: merging counts into
// probabilities (mode, tree and coefficient rules, saturation, counts past
// 32 bits), the counting of motion-vector components, and which
// probabilities each switch leaves alone.

#include "vyr/video/vp9/VP9Decoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

namespace vp9_adaptation_tests
{
namespace
{
    using vyr::video::vp9::VP9Decoder;

    // The merged value is (pre * (256 - factor) + p * factor + 128) >> 8, where p is count0's
    // share of the total in 256ths, rounded and kept within 1 to 255, and factor grows with the
    // total up to 20. For {9, 5, 15}, p = (5 * 256 + 10) / 20 = 64 and factor is 128, so (9 * 128
    // + 64 * 128 + 128) >> 8 = 37. With no counts the old probability comes back unchanged.
    TEST(Vp9Adaptation, MergeProbability)
    {
        struct Case
        {
            uint8_t pre;
            uint64_t count0;
            uint64_t count1;
            uint8_t merged;
        };
        // The two large cases need 64-bit arithmetic. 2^31 twice totals 2^32, which would wrap to
        // 0 in 32 bits and look like a case without counts. 3000000000 against 1000000000 gives p
        // = 192, hence (128 * 128 + 192 * 128 + 128) >> 8 = 160.
        const Case cases[] = {
            {128, 0, 0, 128},
            // Counted once: factor 6; 0 and n give 1 after the clamp, n and 0 give 255.
            {128, 1, 0, 131},
            {128, 0, 1, 125},
            // Twenty times or more: the full factor 128.
            {128, 20, 0, 192},
            {128, 0, 20, 65},
            {128, 100, 300, 96},
            {9, 5, 15, 37},
            // Counts past 2^24 and past 32 bits in total.
            {128, 1u << 31, 1u << 31, 128},
            {128, 3000000000u, 1000000000u, 160},
        };
        for (const Case& test : cases)
            EXPECT_EQ(VP9Decoder::MergeProbability(test.pre, test.count0, test.count1), test.merged)
                << int(test.pre) << " with " << test.count0 << ", " << test.count1;
    }

    // A component is counted by its magnitude less one, z. Up to z = 15 it is class 0: -16 gives z
    // = 15, so integer bit 1, fraction (15 >> 1) & 3 = 3 and high-precision bit 1. The class 0
    // fraction counters come in fours, one group per integer bit, hence class0Fp + 4 + 3.
    TEST(Vp9Adaptation, MotionVectorComponentCounts)
    {
        using Offsets = std::vector<uint32_t>;
        struct Case
        {
            int32_t value;
            Offsets counted;
        };
        const uint32_t sign = VP9Decoder::MvCountSign, classes = VP9Decoder::MvCountClasses,
                       class0 = VP9Decoder::MvCountClass0, bits = VP9Decoder::MvCountBits,
                       class0Fp = VP9Decoder::MvCountClass0Fp, fp = VP9Decoder::MvCountFp,
                       class0Hp = VP9Decoder::MvCountClass0Hp, hp = VP9Decoder::MvCountHp;
        // Each integer bit has a pair of counters, one for 0 and one for 1, hence the step of 2.
        // These are the zero counters of all ten bits.
        Offsets allBits;
        for (uint32_t i = 0; i < 10; ++i)
            allBits.push_back(bits + 2 * i);
        // -8193 gives z = 8192, exactly where class 10 begins. The offset within the class is
        // therefore 0, and the ten integer bits, the fraction and the high-precision bit each
        // count as zero.
        Offsets largest = {sign + 1, classes + 10, fp, hp};
        largest.insert(largest.end(), allBits.begin(), allBits.end());
        const Case cases[] = {
            {1, {sign, classes, class0, class0Fp, class0Hp}},
            {-16, {sign + 1, classes, class0 + 1, class0Fp + 4 + 3, class0Hp + 1}},
            {17, {sign, classes + 1, bits, fp, hp}},
            {24, {sign, classes + 1, bits, fp + 3, hp + 1}},
            {-8193, largest},
        };
        for (const Case& test : cases)
        {
            // All 51 counters are compared, not just the listed ones, so an increment in a wrong
            // place fails as surely as a missing one.
            uint32_t counts[51] = {};
            VP9Decoder::CountMvComponent(test.value, counts);
            uint32_t expected[51] = {};
            for (uint32_t offset : test.counted)
                ++expected[offset];
            for (uint32_t i = 0; i < 51; ++i)
                EXPECT_EQ(counts[i], expected[i]) << "value " << test.value << " counter " << i;
        }
    }

    // The two factors are the largest weights the counts can get here, reached at 24 counts
    // instead of the 20 used for modes. The starting node values are 31, 107 and 169. Factor 112
    // moves the first to (31 * 144 + 1 * 112 + 128) >> 8 = 18, because none of the 30 decisions
    // ended the block and the clamp raises 0 to 1.
    TEST(Vp9Adaptation, CoefficientProbabilities)
    {
        VP9Decoder::ProbabilityContext pre;
        VP9Decoder::LoadDefaultProbabilities(pre);
        for (uint32_t factor : {112u, 128u})
        {
            VP9Decoder::SymbolCounts counts;
            std::memset(&counts, 0, sizeof counts);
            // 30 ZERO tokens, each after an end-of-block decision.
            counts.coef[0][0][0][1][0][0] = 30;
            counts.eobBranch[0][0][0][1][0] = 30;
            // Counters of band 0's unused contexts are never read.
            counts.coef[1][0][0][0][4][0] = 9;
            counts.eobBranch[1][0][0][0][4] = 9;
            VP9Decoder::ProbabilityContext out = pre;
            // A forward update of this frame does not survive without counts.
            out.coefProbs[2][1][1][3][3][2] = 200;
            // The merge starts from pre and overwrites what out held. That is why the 200 planted
            // above has to return to the old value although its counters are zero.
            VP9Decoder::AdaptCoefficientProbabilities(pre, counts, factor, out);
            // The pointer goes into out, so after the second call below it shows the new results
            // without being fetched again.
            const uint8_t* node = out.coefProbs[0][0][0][1][0];
            EXPECT_EQ(node[0], factor == 112 ? 18 : 16);
            EXPECT_EQ(node[1], factor == 112 ? 172 : 181);
            // No ONE or larger token was counted, so the node that separates them keeps its old
            // value.
            EXPECT_EQ(node[2], 169);
            EXPECT_EQ(out.coefProbs[2][1][1][3][3][2], pre.coefProbs[2][1][1][3][3][2]);
            EXPECT_EQ(out.coefProbs[1][0][0][0][4][0], 0);
            // Below saturation the factor shrinks: 12 counts move half as far.
            counts.coef[0][0][0][1][0][0] = 12;
            counts.eobBranch[0][0][0][1][0] = 12;
            VP9Decoder::AdaptCoefficientProbabilities(pre, counts, factor, out);
            // The second call starts again from the old 107, not from the 172 or 181 of the first.
            // Twelve of 24 counts halve the factor to 56 or 64, which gives 139 or 144.
            EXPECT_EQ(node[1], factor == 112 ? (107 * 200 + 255 * 56 + 128) >> 8 : (107 * 192 + 255 * 64 + 128) >> 8);
        }
    }

    // Only a few counters are set, so each expected value is either one merge worked by hand or
    // the old probability. The three switches are flipped together, so the test does not tell
    // which one governs which field.
    TEST(Vp9Adaptation, ModeProbabilitiesAndTheirSwitches)
    {
        VP9Decoder::ProbabilityContext pre;
        VP9Decoder::LoadDefaultProbabilities(pre);
        VP9Decoder::SymbolCounts counts;
        std::memset(&counts, 0, sizeof counts);
        counts.interMode[0][2] = 20;
        counts.yMode[0][0] = 20;
        // The first 16x16 node sets 4x4 against the two larger sizes, 0 to 20, and takes 20 to 11.
        // The second sets 8x8 against 16x16, 10 to 10, and takes 152 to 140.
        counts.tx16x16[0][1] = 10;
        counts.tx16x16[0][2] = 10;
        counts.isInter[0][0] = 5;
        counts.isInter[0][1] = 15;
        counts.switchableInterp[0][0] = 20;
        counts.mvComponentCounts[1][VP9Decoder::MvCountClass0] = 20;
        counts.mvComponentCounts[1][VP9Decoder::MvCountHp + 1] = 20;
        for (bool on : {false, true})
        {
            VP9Decoder::ProbabilityContext out;
            // Filling with 77 tells a field that was written from one that was left alone: an
            // uncounted field must show the old probability, an untouched one 77.
            std::memset(&out, 77, sizeof out);
            pre.AdaptModeProbabilities(counts, on, on, on, out);
            // ZEROMV is decided first.
            EXPECT_EQ(out.interModeProbs[0][0], 129);
            EXPECT_EQ(out.interModeProbs[0][1], 173);
            EXPECT_EQ(out.interModeProbs[0][2], 34);
            EXPECT_EQ(out.yModeProbs[0][0], 160);
            EXPECT_EQ(out.yModeProbs[0][1], pre.yModeProbs[0][1]);
            EXPECT_EQ(out.isInterProb[0], 37);
            EXPECT_EQ(std::memcmp(out.uvModeProbs, pre.uvModeProbs, sizeof pre.uvModeProbs), 0);
            EXPECT_EQ(std::memcmp(out.partitionProbs, pre.partitionProbs, sizeof pre.partitionProbs), 0);
            EXPECT_EQ(std::memcmp(out.skipProb, pre.skipProb, sizeof pre.skipProb), 0);
            EXPECT_EQ(out.mvComponents[1].class0[0], 232);
            EXPECT_EQ(out.mvComponents[0].class0[0], pre.mvComponents[0].class0[0]);
            EXPECT_EQ(out.coefProbs[0][0][0][0][0][0], 77) << "coefficients are not this procedure's";
            // The switched parts: adapted, or the written context's own.
            EXPECT_EQ(out.txProbs16x16[0][0], on ? 11 : 77);
            EXPECT_EQ(out.txProbs16x16[0][1], on ? 140 : 77);
            EXPECT_EQ(out.txProbs8x8[1][0], on ? pre.txProbs8x8[1][0] : 77);
            EXPECT_EQ(out.interpFilterProbs[0][0], on ? (255 * 128 + 128 * 235 + 128) >> 8 : 77);
            EXPECT_EQ(out.mvComponents[1].hp, on ? 65 : 77);
            EXPECT_EQ(out.mvComponents[0].class0Hp, on ? 160 : 77);
        }
    }

    TEST(Vp9Adaptation, TreeTotals)
    {
        // The intra mode tree: every leaf counted once gives the root ten.
        VP9Decoder::ProbabilityContext pre;
        VP9Decoder::LoadDefaultProbabilities(pre);
        VP9Decoder::SymbolCounts counts;
        std::memset(&counts, 0, sizeof counts);
        for (uint32_t& count : counts.uvMode[3])
            count = 1;
        VP9Decoder::ProbabilityContext out = pre;
        // The last node has two counts in all, so its factor is 128 * 2 / 20 = 12, rounded down,
        // and the old value keeps a weight of 244. A node's total covers just the leaves below it,
        // not the whole tree.
        pre.AdaptModeProbabilities(counts, false, false, false, out);
        // DC (1) against the nine others: p = (256 + 5) / 10 = 26, factor 64.
        EXPECT_EQ(out.uvModeProbs[3][0], (26 * 64 + 192 * pre.uvModeProbs[3][0] + 128) >> 8);
        // The last node: D153 against D207, once each.
        EXPECT_EQ(out.uvModeProbs[3][8], (128 * 12 + 244 * pre.uvModeProbs[3][8] + 128) >> 8);
    }
}
}
