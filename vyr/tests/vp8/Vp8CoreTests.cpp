// The VP8 core: the boolean decoder against the format's boolean encoder
// (written here), token and header readers on encoded decisions, the
// transforms, predictors and the loop filter on the cases that pin their
// arithmetic.

#include "vyr/video/vp8/BoolDecoder.h"
#include "vyr/video/vp8/Header.h"
#include "vyr/video/vp8/Reconstruction.h"
#include "vyr/video/vp8/Tables.h"

#include "core/tests/TestSupport.h"
#include "vyr/video/DecodedPicture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
    using namespace vyr::video::vp8;
    using Bytes = std::vector<uint8_t>;

    // The boolean encoder of RFC 6386 section 7.3.
    struct BoolEncoder
    {
        Bytes out;
        uint32_t range = 255;
        uint32_t bottom = 0;
        int bitCount = 24;

        void AddOne()
        {
            size_t i = out.size();
            while (i > 0 && out[i - 1] == 255)
                out[--i] = 0;
            if (i > 0)
                ++out[i - 1];
        }
        void Put(uint32_t probability, uint32_t bit)
        {
            const uint32_t split = 1 + (((range - 1) * probability) >> 8);
            if (bit)
            {
                bottom += split;
                range -= split;
            }
            else
                range = split;
            while (range < 128)
            {
                range <<= 1;
                if (bottom & (1u << 31))
                    AddOne();
                bottom <<= 1;
                if (!--bitCount)
                {
                    out.push_back(uint8_t(bottom >> 24));
                    bottom &= (1u << 24) - 1;
                    bitCount = 8;
                }
            }
        }
        void PutLiteral(uint32_t value, uint32_t n)
        {
            for (uint32_t i = n; i-- > 0;)
                Put(128, (value >> i) & 1);
        }
        Bytes Finish()
        {
            int c = bitCount;
            uint32_t v = bottom;
            if (v & (1u << (32 - c)))
                AddOne();
            v <<= c & 7;
            c >>= 3;
            while (--c >= 0)
                v <<= 8;
            for (c = 0; c < 4; ++c)
            {
                out.push_back(uint8_t(v >> 24));
                v <<= 8;
            }
            return out;
        }
    };

    TEST(Vp8BoolDecoder, DecodesWhatTheEncoderWrote)
    {
        core::test::SeededRandom random{0x5851F42D4C957F2Dull};
        std::vector<std::pair<uint32_t, uint32_t>> decisions;
        BoolEncoder encoder;
        for (int i = 0; i < 20000; ++i)
        {
            const uint32_t probability = uint32_t(random.Below(256));
            // Bits that follow the probability most of the time, as real data do.
            const uint32_t bit = random.Below(256) >= probability ? 1 : 0;
            decisions.emplace_back(probability, bit);
            encoder.Put(probability, bit);
        }
        const Bytes data = encoder.Finish();
        BoolDecoder decoder;
        decoder.Init(data.data(), data.data() + data.size());
        for (size_t i = 0; i < decisions.size(); ++i)
            ASSERT_EQ(decoder.ReadBool(decisions[i].first), decisions[i].second) << "decision " << i;
        EXPECT_EQ(decoder.endReached, 0);
    }

    TEST(Vp8BoolDecoder, EdgeCases)
    {
        // An empty partition: every bit is 0 and the end is reached.
        BoolDecoder empty;
        empty.Init(nullptr, nullptr);
        EXPECT_EQ(empty.endReached, 1);
        for (uint32_t p : {0u, 1u, 128u, 255u})
            EXPECT_EQ(empty.ReadBool(p), 0u);

        BoolEncoder encoder;
        encoder.PutLiteral(0, 3);  // magnitude 0
        encoder.Put(128, 1);       // its sign
        encoder.PutLiteral(5, 3);
        const Bytes data = encoder.Finish();
        BoolDecoder decoder;
        decoder.Init(data.data(), data.data() + data.size());
        EXPECT_EQ(decoder.ReadLiteral(0), 0u);
        EXPECT_EQ(decoder.ReadSigned(3), 0);
        EXPECT_EQ(decoder.ReadLiteral(3), 5u);

        // From range 255: a 1 at probability 255 and a 0 at probability 0
        // both leave range 1, normalised by 7 to 128.
        const uint8_t ones[2] = {0xFF, 0xFF};
        decoder.Init(ones, ones + 2);
        EXPECT_EQ(decoder.ReadBool(255), 1u);
        EXPECT_EQ(decoder.rangeMinusOne, 127u);
        EXPECT_EQ(decoder.bitPosition, -7);
        const uint8_t zeros[2] = {0, 0};
        decoder.Init(zeros, zeros + 2);
        EXPECT_EQ(decoder.ReadBool(0), 0u);
        EXPECT_EQ(decoder.rangeMinusOne, 127u);

        // A tree whose first entry is a leaf returns after one decision.
        const int8_t tree[2] = {-3, -4};
        const uint8_t probabilities[1] = {128};
        decoder.Init(zeros, zeros + 2);
        EXPECT_EQ(decoder.ReadTree(tree, probabilities), 3);
    }

    TEST(Vp8Header, PartitionsAndDequantisation)
    {
        auto partitions = [](uint32_t countBits, const Bytes& after, uint32_t& count, BoolDecoder* decoders) {
            BoolEncoder encoder;
            encoder.PutLiteral(countBits, 2);
            const Bytes first = encoder.Finish();
            BoolDecoder decoder;
            decoder.Init(first.data(), first.data() + first.size());
            return decoder.ReadPartitions(after.data(), after.size(), decoders, count);
        };
        BoolDecoder decoders[8];
        uint32_t count = 0;
        EXPECT_TRUE(partitions(0, {1, 2, 3}, count, decoders));
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(decoders[0].end - decoders[0].position, 2); // the first byte is loaded
        // Eight partitions whose sizes take all the data: the last is empty.
        Bytes table;
        for (int i = 0; i < 7; ++i)
            table.insert(table.end(), {1, 0, 0});
        Bytes exact = table;
        exact.insert(exact.end(), 7, 9);
        EXPECT_FALSE(partitions(3, exact, count, decoders));
        exact.push_back(9);
        EXPECT_TRUE(partitions(3, exact, count, decoders));
        EXPECT_EQ(count, 8u);
        // A declared size beyond the data: cut, and the call fails.
        EXPECT_FALSE(partitions(1, {200, 0, 0, 1, 2}, count, decoders));
        EXPECT_FALSE(partitions(2, {1, 0}, count, decoders));

        QuantIndices indices;
        DequantFactors factors;
        indices.chromaDcDelta = 15;
        ComputeDequantFactors(127, indices, factors);
        EXPECT_EQ(factors.chromaDc, 132);
        EXPECT_EQ(factors.lumaAc, 284);
        EXPECT_EQ(factors.secondDc, 2 * 157);
        indices = QuantIndices();
        indices.secondAcDelta = -15;
        ComputeDequantFactors(0, indices, factors);
        EXPECT_EQ(factors.secondAc, 8);
        // Indices outside 0..127 (lossy WebP segments) clamp per table.
        ComputeDequantFactors(200, QuantIndices(), factors);
        EXPECT_EQ(factors.lumaAc, 284);
        ComputeDequantFactors(-50, QuantIndices(), factors);
        EXPECT_EQ(factors.lumaDc, 4);
    }

    // Encodes token decisions with the default probabilities, as the
    // decoder will read them.
    const uint8_t* Probabilities(uint32_t type, uint32_t band, uint32_t context)
    {
        return DefaultCoefficientProbabilities + ((type * 8 + band) * 3 + context) * 11;
    }

    TEST(Vp8Tokens, ZeroRunsLargeValuesAndEndOfBlock)
    {
        static const uint8_t bands[17] = {0, 1, 2, 3, 6, 4, 5, 6, 6, 6, 6, 6, 6, 6, 6, 7, 0};
        // Fifteen ZERO tokens from position 1: 16 without an end-of-block.
        {
            BoolEncoder encoder;
            encoder.Put(Probabilities(0, bands[1], 0)[0], 1);
            for (uint32_t position = 1; position < 16; ++position)
                encoder.Put(Probabilities(0, bands[position], 0)[1], 0);
            const Bytes data = encoder.Finish();
            BoolDecoder decoder;
            decoder.Init(data.data(), data.data() + data.size());
            int16_t coefficients[16] = {};
            EXPECT_EQ(decoder.ReadBlockTokens(DefaultCoefficientProbabilities, 0, 0, 1, 1, 1, coefficients), 16u);
            for (int16_t c : coefficients)
                EXPECT_EQ(c, 0);
        }
        // A cat6 token of 2114 times a factor of 40 keeps the low 16 bits;
        // then an end-of-block at position 1.
        {
            BoolEncoder encoder;
            const uint8_t* p = Probabilities(1, 0, 0);
            for (int node : {0, 1, 2, 3, 6, 8, 10})
                encoder.Put(p[node], 1);
            for (uint8_t extra : {254, 254, 243, 230, 196, 177, 153, 140, 133, 130, 129})
                encoder.Put(extra, 1);
            encoder.Put(128, 0); // sign
            encoder.Put(Probabilities(1, bands[1], 2)[0], 0);
            const Bytes data = encoder.Finish();
            BoolDecoder decoder;
            decoder.Init(data.data(), data.data() + data.size());
            int16_t coefficients[16] = {};
            EXPECT_EQ(decoder.ReadBlockTokens(DefaultCoefficientProbabilities, 1, 0, 40, 50, 0, coefficients), 1u);
            EXPECT_EQ(coefficients[0], int16_t(2114 * 40 - 65536));
        }
        // End-of-block first: the first position comes back; 16 reads nothing.
        {
            BoolEncoder encoder;
            encoder.Put(Probabilities(2, 0, 2)[0], 0);
            const Bytes data = encoder.Finish();
            BoolDecoder decoder;
            decoder.Init(data.data(), data.data() + data.size());
            int16_t coefficients[16] = {};
            EXPECT_EQ(decoder.ReadBlockTokens(DefaultCoefficientProbabilities, 2, 2, 1, 1, 16, coefficients), 16u);
            EXPECT_EQ(decoder.ReadBlockTokens(DefaultCoefficientProbabilities, 2, 2, 1, 1, 0, coefficients), 0u);
        }
    }

    TEST(Vp8Modes, KeyFrameAndInterFrameIntraModes)
    {
        ProbabilityContext context;
        SetKeyFrameDefaults(context);
        EXPECT_EQ(context.motionVectors[1][0], 164);
        EXPECT_EQ(context.lumaModes[3], 37);
        EXPECT_EQ(std::memcmp(context.coefficients, DefaultCoefficientProbabilities, sizeof context.coefficients), 0);

        BoolEncoder encoder;
        // Key frame: H_PRED (1 at 145, 1 at 156, 0 at 128), chroma TM_PRED.
        encoder.Put(145, 1);
        encoder.Put(156, 1);
        encoder.Put(128, 0);
        encoder.Put(142, 1);
        encoder.Put(114, 1);
        encoder.Put(183, 1);
        // Key frame B_PRED: every sub-block B_TM_PRED ("10"); the context
        // of each read is the mode above and to the left.
        encoder.Put(145, 0);
        uint8_t above[4] = {3, 3, 3, 3}, left[4] = {3, 3, 3, 3};
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
            {
                const uint8_t* p = KeyFrameSubblockModeProbabilities + (above[j] * 10 + left[i]) * 9;
                encoder.Put(p[0], 1);
                encoder.Put(p[1], 0);
                above[j] = left[i] = 1;
            }
        encoder.Put(142, 0); // chroma DC_PRED
        // Inter frame: B_PRED is the last leaf ("111" at nodes 0, 1 and 3),
        // sub-blocks B_DC_PRED.
        for (int node : {0, 1, 3})
            encoder.Put(context.lumaModes[node], 1);
        for (int b = 0; b < 16; ++b)
            encoder.Put(120, 0);
        encoder.Put(context.chromaModes[0], 1);
        encoder.Put(context.chromaModes[1], 0); // V_PRED
        const Bytes data = encoder.Finish();

        BoolDecoder decoder;
        decoder.Init(data.data(), data.data() + data.size());
        uint8_t decodedAbove[4] = {0, 0, 0, 0}, decodedLeft[4] = {0, 0, 0, 0};
        KeyFrameModes modes;
        decoder.ReadKeyFrameModes(decodedAbove, decodedLeft, modes);
        EXPECT_EQ(modes.isSubblockPrediction, 0);
        EXPECT_EQ(modes.lumaMode, 2);
        EXPECT_EQ(modes.chromaMode, 3);
        // H_PRED leaves B_HE_PRED in the contexts for the next macroblock.
        EXPECT_EQ(decodedLeft[0], 3);
        EXPECT_EQ(decodedAbove[3], 3);
        decoder.ReadKeyFrameModes(decodedAbove, decodedLeft, modes);
        EXPECT_EQ(modes.isSubblockPrediction, 1);
        for (uint8_t mode : modes.subblockModes)
            EXPECT_EQ(mode, 1);
        EXPECT_EQ(modes.chromaMode, 0);
        decoder.ReadInterFrameIntraModes(context, modes);
        EXPECT_EQ(modes.isSubblockPrediction, 1);
        EXPECT_EQ(modes.lumaMode, 4);
        for (uint8_t mode : modes.subblockModes)
            EXPECT_EQ(mode, 0);
        EXPECT_EQ(modes.chromaMode, 1);
    }

    TEST(Vp8Transforms, WalshHadamardAndDct)
    {
        int16_t second[16] = {};
        int16_t coefficients[384] = {};
        second[0] = 85;
        InverseWalshHadamard(second, coefficients);
        for (int b = 0; b < 16; ++b)
            EXPECT_EQ(coefficients[b * 16], (85 + 3) >> 3);

        // A DC coefficient d adds (d + 4) >> 3 to every pixel; sums clamp.
        uint8_t pixels[4 * 6];
        std::memset(pixels, 250, sizeof pixels);
        int16_t block[16] = {};
        block[0] = 100;
        InverseDctAdd(block, pixels, 6);
        EXPECT_EQ(pixels[0], 255);
        EXPECT_EQ(pixels[4], 250); // outside the block
        std::memset(pixels, 100, sizeof pixels);
        block[0] = -36;
        InverseDctAdd(block, pixels, 6);
        EXPECT_EQ(pixels[6 * 3 + 3], 100 + ((-36 + 4) >> 3));
    }

    TEST(Vp8Transforms, AddResidualPlacesTheBlocks)
    {
        // A picture of 2 x 2 macroblocks; the residual of macroblock (1, 1):
        // each block's DC is its index, so each 4 x 4 area shows its block.
        vyr::video::DecodedPicture picture;
        picture.width = picture.height = 32;
        picture.strides[0] = 32;
        picture.strides[1] = picture.strides[2] = 16;
        picture.planes[0].Resize(32 * 32);
        picture.planes[1].Resize(16 * 16);
        picture.planes[2].Resize(16 * 16);
        int16_t coefficients[384] = {};
        for (int b = 0; b < 24; ++b)
            coefficients[b * 16] = int16_t(8 * (b + 1));
        AddResidual(picture, 1, 1, coefficients, false);
        EXPECT_EQ(picture.planes[0][16 * 32 + 16], 0); // luma left out
        AddResidual(picture, 1, 1, coefficients, true);
        EXPECT_EQ(picture.planes[0][16 * 32 + 16], 1);             // block 0
        EXPECT_EQ(picture.planes[0][(16 + 12) * 32 + 16 + 4], 14); // block 13
        EXPECT_EQ(picture.planes[0][15 * 32 + 15], 0);             // another macroblock
        // Chroma was added by both calls.
        EXPECT_EQ(picture.planes[1][8 * 16 + 8 + 4], 2 * 18);      // U block 1
        EXPECT_EQ(picture.planes[2][(8 + 4) * 16 + 8], 2 * 23);     // V block 2
    }

    TEST(Vp8Prediction, CornerMacroblockBorders)
    {
        // The top-left macroblock's edges: 127 above (and top-left), 129 left.
        uint8_t aboveEdge[17];
        std::memset(aboveEdge, 127, sizeof aboveEdge);
        uint8_t left[16];
        std::memset(left, 129, sizeof left);
        struct Case
        {
            uint32_t mode;
            uint8_t value;
        };
        for (const Case& c : {Case{0, 128}, Case{1, 127}, Case{2, 129}, Case{3, 129}})
        {
            uint8_t block[16 * 16];
            PredictBlock(c.mode, aboveEdge + 1, left, false, false, 16, block, 16);
            for (uint8_t v : block)
                ASSERT_EQ(v, c.value) << "mode " << c.mode;
        }
        // DC with only the left column: its rounded mean.
        for (int i = 0; i < 8; ++i)
            left[i] = uint8_t(10 * i);
        uint8_t chroma[8 * 8];
        PredictBlock(0, aboveEdge + 1, left, false, true, 8, chroma, 8);
        EXPECT_EQ(chroma[0], (280 + 4) >> 3);

        // Sub-block DC and HU on known edges.
        const uint8_t edge[9] = {50, 10, 20, 30, 40, 90, 90, 90, 90};
        const uint8_t sideLeft[4] = {60, 70, 80, 100};
        uint8_t sub[4 * 4];
        PredictSubblock(0, edge + 1, sideLeft, sub, 4);
        EXPECT_EQ(sub[0], (10 + 20 + 30 + 40 + 60 + 70 + 80 + 100 + 4) >> 3);
        PredictSubblock(9, edge + 1, sideLeft, sub, 4);
        EXPECT_EQ(sub[0], (60 + 70 + 1) >> 1);
        EXPECT_EQ(sub[15], 100);
    }

    TEST(Vp8LoopFilter, ParametersAndEdges)
    {
        FilterParams params;
        ComputeFilterParams(63, 0, true, params);
        EXPECT_EQ(params.interiorLimit, 63u);
        EXPECT_EQ(params.edgeLimit, 189u);
        EXPECT_EQ(params.threshold, 2u);
        ComputeFilterParams(63, 7, true, params);
        EXPECT_EQ(params.interiorLimit, 2u);
        ComputeFilterParams(20, 0, true, params);
        EXPECT_EQ(params.threshold, 1u);
        ComputeFilterParams(20, 0, false, params);
        EXPECT_EQ(params.threshold, 2u);
        ComputeFilterParams(0, 0, true, params);
        EXPECT_EQ(params.edgeLimit, 0u);

        // A step of 10 between flat sides, simple filter, across a
        // horizontal edge of 16 positions (8 rows of 16).
        auto stepped = [] {
            std::vector<uint8_t> rows(8 * 16, 100);
            std::fill(rows.begin() + 4 * 16, rows.end(), 110);
            return rows;
        };
        std::vector<uint8_t> rows = stepped();
        FilterEdge(SimpleEdgeFilter, rows.data() + 4 * 16, 16, 1, 16, 20, 0, 0);
        EXPECT_EQ(rows, stepped());
        FilterEdge(SimpleEdgeFilter, rows.data() + 4 * 16, 16, 1, 16, 30, 0, 0);
        EXPECT_EQ(rows[3 * 16], 102);
        EXPECT_EQ(rows[4 * 16], 107);
        EXPECT_EQ(rows[2 * 16], 100);

        // A flat edge is written back unchanged; an 8-position chroma edge
        // leaves the positions after it alone.
        for (uint32_t type : {MacroblockEdgeFilter, InnerEdgeFilter})
        {
            std::vector<uint8_t> flat(8 * 16, 77);
            FilterEdge(type, flat.data() + 4 * 16, 16, 1, 16, 200, 63, 2);
            EXPECT_EQ(flat, std::vector<uint8_t>(8 * 16, 77));
            std::vector<uint8_t> chroma = stepped();
            FilterEdge(type, chroma.data() + 4 * 16, 16, 1, 8, 200, 63, 2);
            EXPECT_NE(chroma[3 * 16 + 7], 100);
            EXPECT_EQ(chroma[3 * 16 + 8], 100);
            EXPECT_EQ(chroma[4 * 16 + 15], 110);
        }

        // Level 0: the macroblock is untouched even with inner edges on.
        std::vector<uint8_t> y(32 * 32, 0), u(16 * 16, 0), v(16 * 16, 0);
        for (size_t i = 0; i < y.size(); ++i)
            y[i] = uint8_t(i * 37);
        const std::vector<uint8_t> before = y;
        FilterParams off;
        off.innerEdges = 1;
        FilterMacroblock(y.data() + 16 * 32 + 16, u.data() + 8 * 16 + 8, v.data() + 8 * 16 + 8, 32, 16, off, false,
                         true, true);
        EXPECT_EQ(y, before);
    }

    TEST(Vp8LoopFilter, VectorPathGivesTheScalarBytes)
    {
        if (!VectorFilterAvailable())
            GTEST_SKIP() << "the processor has no AVX2";
        core::test::SeededRandom random{0x2C1B3C6D5A4F7E91ull};
        for (int round = 0; round < 3000; ++round)
        {
            // 8 x 16 pixels around an edge: smooth with noise so that some
            // positions pass the tests and some do not.
            std::vector<uint8_t> block(16 * 16);
            const int base = int(random.Below(256));
            const int spread = 1 + int(random.Below(40));
            for (auto& p : block)
                p = uint8_t(std::clamp(base + int(random.Below(size_t(spread))) - spread / 2, 0, 255));
            const uint32_t type = uint32_t(random.Below(3));
            const uint32_t count = random.Below(2) ? 16 : 8;
            const bool vertical = random.Below(2) != 0;
            const uint32_t limit = uint32_t(random.Below(200));
            const uint32_t interior = uint32_t(random.Below(64));
            const uint32_t threshold = uint32_t(random.Below(4));
            std::vector<uint8_t> scalar = block, vector = block;
            // Horizontal edge at row 4 (positions along a row); vertical edge
            // at column 4 (positions down the rows).
            const int64_t across = vertical ? 1 : 16;
            const int64_t along = vertical ? 16 : 1;
            FilterEdgeScalar(type, scalar.data() + 4 * (vertical ? 1 : 16), across, along, count, limit, interior,
                             threshold);
            FilterEdgeVector(type, vector.data() + 4 * (vertical ? 1 : 16), across, along, count, limit, interior,
                             threshold);
            ASSERT_EQ(scalar, vector) << "round " << round << " type " << type;
        }
    }

    TEST(Vp8Transforms, VectorDctGivesTheScalarBytes)
    {
        if (!VectorTransformAvailable())
            GTEST_SKIP() << "the processor has no SSE4.1";
        core::test::SeededRandom random{0x3C6EF372FE94F82Bull};
        for (int round = 0; round < 20000; ++round)
        {
            int16_t coefficients[16];
            // Small values mostly, full-range ones (hostile data) sometimes.
            const bool wide = random.Below(8) == 0;
            for (int16_t& c : coefficients)
                c = random.Below(3) == 0 ? int16_t(0)
                    : wide              ? int16_t(random.Next())
                                        : int16_t(int(random.Below(2048)) - 1024);
            uint8_t scalar[4 * 7], vector[4 * 7];
            for (size_t i = 0; i < sizeof scalar; ++i)
                scalar[i] = vector[i] = uint8_t(random.Next());
            InverseDctAddScalar(coefficients, scalar, 7);
            InverseDctAddVector(coefficients, vector, 7);
            ASSERT_EQ(std::memcmp(scalar, vector, sizeof scalar), 0) << "round " << round;
        }
    }
}
