// The VP8 core: the boolean decoder against the format's boolean encoder
// (written here), token and header readers on encoded decisions, the
// transforms, predictors and the loop filter on the cases that pin their
// arithmetic.

#include "vyr/video/vp8/BoolDecoder.h"
#include "vyr/video/vp8/FrameTag.h"
#include "vyr/video/vp8/Header.h"
#include "vyr/video/vp8/Inter.h"
#include "vyr/video/vp8/Macroblock.h"
#include "vyr/video/vp8/ModePass.h"
#include "vyr/video/vp8/Reconstruction.h"
#include "vyr/video/vp8/Segments.h"
#include "vyr/video/vp8/Tables.h"
#include "Vp8TestSupport.h"

#include "core/tests/TestSupport.h"
#include "vyr/video/DecodedPicture.h"

#include <gtest/gtest.h>

#include <memory>

#include <algorithm>
#include <cstring>
#include <vector>

namespace vp8_core_tests
{
namespace
{
    using namespace vyr::video::vp8;
    using Bytes = std::vector<uint8_t>;
    using vyr::video::vp8::test::BoolEncoder;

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

    // The read without a branch on the bit keeps the state exactly as the
    // branching read does, on both outcomes, at the extreme probabilities,
    // across refills and past the end of the data.
    TEST(Vp8BoolDecoder, SelectReadMatchesTheBranchingRead)
    {
        core::test::SeededRandom random{0x2545F4914F6CDD1Dull};
        for (const size_t size : {size_t(4096), size_t(7), size_t(1), size_t(0)})
        {
            Bytes data(size);
            for (uint8_t& byte : data)
                byte = uint8_t(random.Below(256));
            BoolDecoder branching;
            BoolDecoder select;
            branching.Init(data.data(), data.data() + data.size());
            select.Init(data.data(), data.data() + data.size());
            for (int i = 0; i < 40000; ++i)
            {
                const uint32_t kinds[4] = {0, 255, 128, uint32_t(random.Below(256))};
                const uint32_t probability = kinds[random.Below(4)];
                ASSERT_EQ(select.ReadBoolSelect(probability), branching.ReadBool(probability))
                    << "size " << size << ", read " << i;
                ASSERT_EQ(select.value, branching.value) << "size " << size << ", read " << i;
                ASSERT_EQ(select.bitPosition, branching.bitPosition);
                ASSERT_EQ(select.rangeMinusOne, branching.rangeMinusOne);
                ASSERT_EQ(select.position, branching.position);
                ASSERT_EQ(select.endReached, branching.endReached);
            }
        }
        EXPECT_EQ(BoolDecoder::ApplySign(-4096, 0), -4096);
        EXPECT_EQ(BoolDecoder::ApplySign(-4096, 1), 4096);
        EXPECT_EQ(BoolDecoder::ApplySign(67, 1), -67);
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

    TEST(Vp8Tokens, BothReadersTakeTheSameTokens)
    {
        // Random bytes read as blocks of every type, context, start and
        // factor (large values, long zero runs and the end of the data
        // included), with the processor's fastest reader and the default
        // one: the same coefficients, ends and decoder state after each.
        core::test::SeededRandom random{0x70CE25EEDull};
        for (int round = 0; round < 200; ++round)
        {
            Bytes data(1 + random.Below(400));
            for (auto& b : data)
                b = uint8_t(random.Next());
            // Skewed bytes make runs of zero tokens and long blocks.
            if (round % 3 == 0)
                for (auto& b : data)
                    b = uint8_t(b & (round % 2 ? 0x0F : 0xF0));
            BoolDecoder decoders[2];
            for (auto& d : decoders)
                d.Init(data.data(), data.data() + data.size());
            for (int block = 0; block < 40; ++block)
            {
                const uint32_t type = uint32_t(random.Below(4));
                const uint32_t context = uint32_t(random.Below(3));
                const uint32_t first = random.Below(4) == 0 ? 1 : 0;
                const int32_t dc = 1 + int32_t(random.Below(300)), ac = 1 + int32_t(random.Below(300));
                int16_t coefficients[2][16] = {};
                uint32_t ends[2];
                for (int path = 0; path < 2; ++path)
                {
                    SetVectorKernelsEnabled(path == 0);
                    ends[path] = decoders[path].ReadBlockTokens(DefaultCoefficientProbabilities, type, context, dc,
                                                                ac, first, coefficients[path]);
                }
                SetVectorKernelsEnabled(true);
                ASSERT_EQ(ends[0], ends[1]) << "round " << round << " block " << block;
                ASSERT_EQ(0, std::memcmp(coefficients[0], coefficients[1], sizeof coefficients[0]));
                ASSERT_EQ(decoders[0].value, decoders[1].value);
                ASSERT_EQ(decoders[0].bitPosition, decoders[1].bitPosition);
                ASSERT_EQ(decoders[0].rangeMinusOne, decoders[1].rangeMinusOne);
                ASSERT_EQ(decoders[0].position, decoders[1].position);
                ASSERT_EQ(decoders[0].endReached, decoders[1].endReached);
            }
        }
    }

    // The same for whole macroblocks, with and without the second-order
    // block, run on from one to the next over the same bytes: coefficients,
    // contexts, marks and decoder state agree after each.
    TEST(Vp8Tokens, BothReadersTakeTheSameMacroblocks)
    {
        core::test::SeededRandom random{0x5851F42D4C957F2Dull};
        // Luma, second-order and chroma factors: DC, then AC.
        const DequantFactors factors{3, 200, 17, 9, 80, 1};
        for (int round = 0; round < 60; ++round)
        {
            Bytes data(1 + random.Below(3000));
            const uint8_t mask = round % 3 == 0 ? 0x0F : round % 3 == 1 ? 0xFF : 0x3C;
            for (auto& b : data)
                b = uint8_t(random.Next()) & mask;
            BoolDecoder decoders[2];
            uint8_t above[2][9] = {}, left[2][9] = {};
            for (auto& d : decoders)
                d.Init(data.data(), data.data() + data.size());
            for (int macroblock = 0; macroblock < 12; ++macroblock)
            {
                const bool secondOrder = random.Below(3) != 0;
                alignas(16) int16_t coefficients[2][384] = {};
                uint32_t marks[2];
                bool any[2];
                for (int path = 0; path < 2; ++path)
                {
                    SetVectorKernelsEnabled(path == 0);
                    any[path] = ReadMacroblockTokens(decoders[path], DefaultCoefficientProbabilities, factors,
                                                     secondOrder, above[path], left[path], coefficients[path],
                                                     &marks[path]);
                }
                SetVectorKernelsEnabled(true);
                ASSERT_EQ(any[0], any[1]) << "round " << round << " macroblock " << macroblock;
                ASSERT_EQ(marks[0], marks[1]);
                ASSERT_EQ(0, std::memcmp(coefficients[0], coefficients[1], sizeof coefficients[0]));
                ASSERT_EQ(0, std::memcmp(above[0], above[1], 9));
                ASSERT_EQ(0, std::memcmp(left[0], left[1], 9));
                ASSERT_EQ(decoders[0].value, decoders[1].value);
                ASSERT_EQ(decoders[0].bitPosition, decoders[1].bitPosition);
                ASSERT_EQ(decoders[0].rangeMinusOne, decoders[1].rangeMinusOne);
                ASSERT_EQ(decoders[0].position, decoders[1].position);
                ASSERT_EQ(decoders[0].endReached, decoders[1].endReached);
            }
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

    // A 2 x 2 macroblock picture of varied bytes for the residual tests.
    std::unique_ptr<vyr::video::DecodedPicture> MakeResidualPicture()
    {
        auto picture = std::make_unique<vyr::video::DecodedPicture>();
        picture->width = picture->height = 32;
        picture->strides[0] = 32;
        picture->strides[1] = picture->strides[2] = 16;
        for (uint32_t plane = 0; plane < 3; ++plane)
        {
            picture->planes[plane].Resize(plane == 0 ? 32 * 32 : 16 * 16);
            for (uint64_t i = 0; i < picture->planes[plane].Count(); ++i)
                picture->planes[plane][i] = uint8_t(i * 37 + plane * 11);
        }
        return picture;
    }

    // Rows of DC-only blocks take one pass a row with the vector kernels:
    // rows all DC-only at extremes, rows with one full block among them and
    // empty rows, in every plane, against the scalar kernels.
    TEST(Vp8Transforms, DcOnlyRowsGiveTheScalarBytes)
    {
        int16_t coefficients[384] = {};
        const int16_t dcs[] = {32767, -32768, 0, 5, -12, 300, -301, 4, -5, 1000, -1000, 7, 0, 0, 0, 0};
        for (int b = 0; b < 24; ++b)
            coefficients[b * 16] = dcs[(b * 5) % 16];
        coefficients[5 * 16 + 3] = 40;  // luma row 1 has a full block
        coefficients[(16 + 3) * 16 + 9] = -25; // U row 1 too
        for (int b = 8; b < 12; ++b)
            coefficients[b * 16] = 0;   // luma row 2 is empty
        auto scalar = MakeResidualPicture(), vector = MakeResidualPicture();
        SetVectorKernelsEnabled(false);
        AddResidual(*scalar, 1, 1, coefficients, true);
        SetVectorKernelsEnabled(true);
        AddResidual(*vector, 1, 1, coefficients, true);
        for (uint32_t plane = 0; plane < 3; ++plane)
            EXPECT_EQ(0, std::memcmp(scalar->planes[plane].Data(), vector->planes[plane].Data(),
                                     scalar->planes[plane].Count()))
                << "plane " << plane;
    }

    // The token reader marks the blocks with coefficients past their DC;
    // the residual add trusts the marks to skip its look at the others.
    // Random bytes decode to macroblocks of every mix of empty, DC-only and
    // full blocks, with and without the second-order block: every block
    // left unmarked holds at most its DC, and the residual added with the
    // marks gives the bytes of the residual added without them, with the
    // vector kernels on and off.
    TEST(Vp8Transforms, MarkedBlocksGiveTheUnmarkedResidual)
    {
        core::test::SeededRandom random{0x8CB92BA72F3D8DD7ull};
        ProbabilityContext probabilities;
        SetKeyFrameDefaults(probabilities);
        // Luma, second-order and chroma factors: DC, then AC.
        const DequantFactors factors{7, 9, 16, 12, 5, 11};
        uint32_t marksSeen = 0, unmarkedWithDc = 0;
        for (uint32_t round = 0; round < 200; ++round)
        {
            // Small bytes read mostly as early ends of blocks, large ones as long runs of tokens.
            Bytes data(512);
            const size_t spread = 1 + random.Below(256);
            for (uint8_t& b : data)
                b = random.Below(3) == 0 ? uint8_t(random.Below(256)) : uint8_t(random.Below(spread));
            BoolDecoder decoder;
            decoder.Init(data.data(), data.data() + data.size());
            uint8_t above[9] = {}, left[9] = {};
            alignas(16) int16_t coefficients[384] = {};
            const bool secondOrder = round % 2 == 0;
            uint32_t acBlocks = 0, tokenBlocks = 0;
            ReadMacroblockTokens(decoder, probabilities.coefficients, factors, secondOrder, above, left, coefficients,
                                 &acBlocks, &tokenBlocks);
            marksSeen |= acBlocks;
            // Blocks the reader says it did not write are still the zeros they started as (the
            // luma DCs aside, which the second-order block writes): the decoder clears only the
            // written blocks after the residual, so a wrong bit would leave the next macroblock
            // another's coefficients.
            for (uint32_t b = 0; b < 24; ++b)
            {
                if (tokenBlocks >> b & 1)
                    continue;
                for (uint32_t k = secondOrder && b < 16 ? 1 : 0; k < 16; ++k)
                    ASSERT_EQ(coefficients[b * 16 + k], 0) << "round " << round << ", unwritten block " << b;
            }
            for (uint32_t b = 0; b < 24; ++b)
                if (!(acBlocks >> b & 1))
                {
                    for (uint32_t k = 1; k < 16; ++k)
                        ASSERT_EQ(coefficients[b * 16 + k], 0) << "round " << round << ", block " << b;
                    unmarkedWithDc += coefficients[b * 16] != 0 ? 1 : 0;
                }
            for (const bool vectorKernels : {true, false})
            {
                SetVectorKernelsEnabled(vectorKernels);
                auto marked = MakeResidualPicture(), unmarked = MakeResidualPicture();
                AddResidual(*marked, 1, 1, coefficients, true, acBlocks);
                AddResidual(*unmarked, 1, 1, coefficients, true);
                for (uint32_t plane = 0; plane < 3; ++plane)
                    ASSERT_EQ(0, std::memcmp(marked->planes[plane].Data(), unmarked->planes[plane].Data(),
                                             marked->planes[plane].Count()))
                        << "round " << round << ", plane " << plane << (vectorKernels ? "" : ", scalar kernels");
            }
        }
        SetVectorKernelsEnabled(true);
        // The rounds met marked luma and chroma blocks and unmarked ones with a DC.
        EXPECT_NE(marksSeen & 0xFFFF, 0u);
        EXPECT_NE(marksSeen >> 16, 0u);
        EXPECT_GT(unmarkedWithDc, 0u);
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

    TEST(Vp8Prediction, TrueMotionClampsAtBothEnds)
    {
        // above[c] + left[r] - above[-1] clamped to 0..255, for both block
        // sizes, on edges that overflow upwards, downwards and not at all.
        struct Case
        {
            uint8_t corner, aboveLow, aboveHigh, leftLow, leftHigh;
        };
        const Case cases[] = {{0, 200, 255, 200, 255}, {255, 0, 40, 0, 40}, {128, 0, 255, 0, 255}, {77, 60, 90, 70, 80}};
        core::test::SeededRandom random{0x7E57AB1E5EEDull};
        for (const Case& c : cases)
            for (const uint32_t n : {16u, 8u})
            {
                uint8_t aboveEdge[17];
                uint8_t left[16];
                aboveEdge[0] = c.corner;
                for (uint32_t i = 0; i < 16; ++i)
                {
                    aboveEdge[1 + i] = uint8_t(c.aboveLow + random.Below(size_t(c.aboveHigh - c.aboveLow) + 1));
                    left[i] = uint8_t(c.leftLow + random.Below(size_t(c.leftHigh - c.leftLow) + 1));
                }
                // A block inside a wider plane: the columns past n stay.
                std::vector<uint8_t> plane(20 * 16, 0xA5);
                PredictBlock(3, aboveEdge + 1, left, true, true, n, plane.data(), 20);
                for (uint32_t r = 0; r < 16; ++r)
                    for (uint32_t col = 0; col < 20; ++col)
                    {
                        const int expected = r < n && col < n
                                                 ? std::clamp(int(aboveEdge[1 + col]) + left[r] - c.corner, 0, 255)
                                                 : 0xA5;
                        ASSERT_EQ(plane[r * 20 + col], expected) << "n " << n << " row " << r << " column " << col;
                    }
            }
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

    // Pixels around an edge in one of the shapes that reach the filter's
    // branches: smooth with noise (some positions pass, some not), a step
    // between flat sides (the macroblock taps and their clamps), full-range
    // noise at the extremes (saturating differences), and a ramp.
    void FillEdgePixels(core::test::SeededRandom& random, uint32_t shape, std::vector<uint8_t>& pixels)
    {
        const int base = int(random.Below(256));
        const int spread = 1 + int(random.Below(24));
        const int step = int(random.Below(120)) - 60;
        for (size_t i = 0; i < pixels.size(); ++i)
        {
            int value = base;
            switch (shape)
            {
            case 0:
                value = base + int(random.Below(size_t(spread))) - spread / 2;
                break;
            case 1:
                value = base + ((i % 16) >= 4 ? step : 0) + int(random.Below(3)) - 1;
                break;
            case 2:
                value = random.Below(2) ? int(random.Below(8)) : 255 - int(random.Below(8));
                break;
            default:
                value = base + int(i % 16) * (step / 8);
                break;
            }
            pixels[i] = uint8_t(std::clamp(value, 0, 255));
        }
    }

    TEST(Vp8LoopFilter, VectorPathGivesTheScalarBytes)
    {
        // Every level, sharpness, frame kind and edge kind, across vertical
        // and horizontal edges, for a luma edge of 16 positions and a U and V
        // pair of 8 each, on pixels of every shape.
        struct EdgeKind
        {
            uint32_t type;
            uint32_t extraLimit; // macroblock edges add 4 to the edge limit
        };
        const EdgeKind kinds[] = {{SimpleEdgeFilter, 0}, {SimpleEdgeFilter, 4}, {MacroblockEdgeFilter, 4},
                                  {InnerEdgeFilter, 0}};
        core::test::SeededRandom random{0x2C1B3C6D5A4F7E91ull};
        uint64_t changed = 0;
        for (int32_t level = 1; level <= 63; ++level)
            for (int32_t sharpness = 0; sharpness <= 7; ++sharpness)
                for (const bool keyFrame : {true, false})
                    for (const EdgeKind kind : kinds)
                        for (const bool vertical : {true, false})
                            for (const bool pair : {false, true})
                            {
                                FilterParams params;
                                ComputeFilterParams(level, sharpness, keyFrame, params);
                                const uint32_t limit = params.edgeLimit + kind.extraLimit;
                                // Two blocks of 16 x 16 (the second used by pairs); the edge
                                // at row or column 4, positions along the other direction.
                                std::vector<uint8_t> block(2 * 256);
                                FillEdgePixels(random, uint32_t(random.Below(4)), block);
                                if (!vertical)
                                {
                                    // Steps across a horizontal edge run down the columns.
                                    std::vector<uint8_t> turned(block.size());
                                    for (size_t b = 0; b < 2; ++b)
                                        for (size_t r = 0; r < 16; ++r)
                                            for (size_t c = 0; c < 16; ++c)
                                                turned[b * 256 + r * 16 + c] = block[b * 256 + c * 16 + r];
                                    block = turned;
                                }
                                const int64_t across = vertical ? 1 : 16;
                                const int64_t along = vertical ? 16 : 1;
                                const size_t edge = vertical ? 4 : 4 * 16;
                                std::vector<uint8_t> scalar = block, vector = block;
                                uint8_t* const secondScalar = pair ? scalar.data() + 256 + edge : nullptr;
                                if (pair)
                                {
                                    FilterEdgeScalar(kind.type, scalar.data() + edge, across, along, 8, limit,
                                                     params.interiorLimit, params.threshold);
                                    FilterEdgeScalar(kind.type, secondScalar, across, along, 8, limit,
                                                     params.interiorLimit, params.threshold);
                                    FilterEdgeVector(kind.type, vector.data() + edge, vector.data() + 256 + edge,
                                                     across, along, limit, params.interiorLimit, params.threshold);
                                }
                                else
                                {
                                    FilterEdgeScalar(kind.type, scalar.data() + edge, across, along, 16, limit,
                                                     params.interiorLimit, params.threshold);
                                    FilterEdgeVector(kind.type, vector.data() + edge, vector.data() + edge + 8 * along,
                                                     across, along, limit, params.interiorLimit, params.threshold);
                                }
                                changed += scalar != block ? 1 : 0;
                                ASSERT_EQ(scalar, vector)
                                    << "level " << level << " sharpness " << sharpness << " key " << keyFrame
                                    << " type " << kind.type << " limit " << limit
                                    << (vertical ? " vertical" : " horizontal") << (pair ? " pair" : "");
                            }
        // The cases filter something, not only flat or refused edges.
        EXPECT_GT(changed, 1000u);
    }

    TEST(Vp8LoopFilter, VectorEdgeLimitsAndThresholdsAtTheirBounds)
    {
        // Limits up to 254 (the largest the vector path takes: its edge sum
        // saturates at 255), interior limits and thresholds beyond a byte,
        // on full-range noise where sums saturate.
        struct Case
        {
            uint32_t limit, interior, threshold;
        };
        const Case cases[] = {{0, 0, 0},     {1, 1, 0},     {127, 63, 3},   {200, 255, 254},
                              {253, 300, 1}, {254, 64, 255}, {254, 1000, 1000}};
        core::test::SeededRandom random{0x51D2E3F405A6B7C8ull};
        for (const Case& c : cases)
            for (uint32_t type : {SimpleEdgeFilter, MacroblockEdgeFilter, InnerEdgeFilter})
                for (int round = 0; round < 200; ++round)
                {
                    std::vector<uint8_t> block(256);
                    FillEdgePixels(random, uint32_t(round % 4), block);
                    std::vector<uint8_t> scalar = block, vector = block;
                    FilterEdgeScalar(type, scalar.data() + 4, 1, 16, 16, c.limit, c.interior, c.threshold);
                    FilterEdgeVector(type, vector.data() + 4, vector.data() + 4 + 8 * 16, 1, 16, c.limit, c.interior,
                                     c.threshold);
                    ASSERT_EQ(scalar, vector) << "limit " << c.limit << " interior " << c.interior << " threshold "
                                              << c.threshold << " type " << type << " round " << round;
                }
        // Past 254 FilterEdge takes the scalar path: a limit of 600 passes an
        // edge of 4 * 128 + 64, beyond what the vector path's byte-wide sum
        // can tell.
        std::vector<uint8_t> rows(8 * 16);
        for (size_t r = 0; r < 8; ++r)
            std::fill(rows.begin() + long(r * 16), rows.begin() + long(r * 16 + 16), uint8_t(r < 4 ? 0 : 128));
        for (size_t c = 0; c < 16; ++c)
            rows[2 * 16 + c] = 64; // p1
        std::vector<uint8_t> reference = rows;
        FilterEdgeScalar(SimpleEdgeFilter, reference.data() + 4 * 16, 16, 1, 16, 600, 0, 0);
        ASSERT_NE(reference, rows);
        FilterEdge(SimpleEdgeFilter, rows.data() + 4 * 16, 16, 1, 16, 600, 0, 0);
        EXPECT_EQ(rows, reference);
    }

    TEST(Vp8LoopFilter, MacroblocksFilterTheSameOnBothPaths)
    {
        // A picture of 3 x 3 macroblocks filtered macroblock by macroblock
        // with every combination of edges, filter kind and inner edges: the
        // vector path (chroma edges in pairs) leaves the scalar path's bytes,
        // and nothing outside the picture's rows is touched.
        core::test::SeededRandom random{0x0DDC0FFEE1234567ull};
        for (const bool simple : {false, true})
            for (const uint8_t innerEdges : {uint8_t(0), uint8_t(1)})
                for (const int32_t level : {4, 20, 40, 63})
                {
                    const int64_t lumaStride = 48 + 16, chromaStride = 24 + 8;
                    std::vector<uint8_t> y(size_t(lumaStride) * 48), u(size_t(chromaStride) * 24),
                        v(size_t(chromaStride) * 24);
                    for (auto* plane : {&y, &u, &v})
                        FillEdgePixels(random, uint32_t(random.Below(4)), *plane);
                    FilterParams params;
                    ComputeFilterParams(level, int32_t(random.Below(8)), level > 30, params);
                    params.innerEdges = innerEdges;
                    auto filterAll = [&](std::vector<uint8_t> yy, std::vector<uint8_t> uu, std::vector<uint8_t> vv,
                                         bool vectorKernels) {
                        SetVectorKernelsEnabled(vectorKernels);
                        for (uint32_t row = 0; row < 3; ++row)
                            for (uint32_t column = 0; column < 3; ++column)
                                FilterMacroblock(yy.data() + lumaStride * 16 * row + 16 * column,
                                                 uu.data() + chromaStride * 8 * row + 8 * column,
                                                 vv.data() + chromaStride * 8 * row + 8 * column, lumaStride,
                                                 chromaStride, params, simple, column > 0, row > 0);
                        SetVectorKernelsEnabled(true);
                        yy.insert(yy.end(), uu.begin(), uu.end());
                        yy.insert(yy.end(), vv.begin(), vv.end());
                        return yy;
                    };
                    const std::vector<uint8_t> scalar = filterAll(y, u, v, false);
                    const std::vector<uint8_t> vector = filterAll(y, u, v, true);
                    ASSERT_EQ(scalar, vector) << "simple " << simple << " inner " << int(innerEdges) << " level "
                                              << level;
                    // The columns right of the picture's 48 are padding, never filtered.
                    for (size_t r = 0; r < 48; ++r)
                        for (size_t c = 48; c < size_t(lumaStride); ++c)
                            ASSERT_EQ(vector[r * size_t(lumaStride) + c], y[r * size_t(lumaStride) + c]);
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

    TEST(Vp8Transforms, EmptyAndDcOnlyBlocksGiveTheFullTransformsBytes)
    {
        // InverseDctAdd takes a short way for these (with vector kernels on
        // and off); the full transform is the reference, at extremes of the
        // DC and the pixels.
        struct Case
        {
            int16_t dc;
            int16_t ac;
            uint8_t pixel;
        };
        for (const Case& c : {Case{0, 0, 77}, Case{5, 0, 77}, Case{-5, 0, 77}, Case{-12, 0, 0}, Case{32767, 0, 200},
                              Case{-32768, 0, 200}, Case{4, 0, 255}, Case{0, 3, 90}, Case{-9, 1, 90}})
        {
            int16_t coefficients[16] = {c.dc};
            coefficients[15] = c.ac;
            // Every pixel differs (a lane out of place shows), the fifth
            // column is outside the block.
            uint8_t reference[4 * 5];
            for (size_t i = 0; i < sizeof reference; ++i)
                reference[i] = uint8_t(c.pixel + 29 * i);
            InverseDctAddScalar(coefficients, reference, 5);
            for (bool vector : {true, false})
            {
                uint8_t shortWay[4 * 5];
                for (size_t i = 0; i < sizeof shortWay; ++i)
                    shortWay[i] = uint8_t(c.pixel + 29 * i);
                SetVectorKernelsEnabled(vector);
                InverseDctAdd(coefficients, shortWay, 5);
                SetVectorKernelsEnabled(true);
                EXPECT_EQ(std::memcmp(reference, shortWay, sizeof reference), 0)
                    << "DC " << c.dc << ", AC " << c.ac << (vector ? "" : ", scalar");
            }
        }
    }

    // A picture of columns x rows macroblocks, every byte `fill`.
    core::RCPtr<vyr::video::DecodedPicture> MakeMacroblockPicture(uint32_t columns, uint32_t rows, uint8_t fill)
    {
        core::RCPtr<vyr::video::DecodedPicture> picture(new vyr::video::DecodedPicture(
            int32_t(columns * 16), int32_t(rows * 16), columns * 16, rows * 16, int32_t(rows), 8, true));
        for (auto& plane : picture->planes)
            std::fill(plane.Data(), plane.Data() + plane.Count(), fill);
        return picture;
    }

    TEST(Vp8IntraPicture, TopLeftMacroblockSeesTheBorderValues)
    {
        struct Case
        {
            uint8_t mode;
            uint8_t expected;
        };
        for (const Case& c : {Case{0, 128}, Case{1, 127}, Case{2, 129}, Case{3, 129}})
        {
            auto pictureHolder = MakeMacroblockPicture(2, 2, 7);
            auto& picture = *pictureHolder;
            IntraTarget target;
            target.picture = &picture;
            target.macroblockColumns = 2;
            MacroblockInfo info;
            info.lumaMode = c.mode;
            info.chromaMode = c.mode;
            ReconstructIntra(target, info, 0, 0, nullptr, false);
            for (uint32_t i = 0; i < 16; ++i)
                for (uint32_t j = 0; j < 16; ++j)
                    ASSERT_EQ(picture.planes[0][i * 32 + j], c.expected) << "mode " << int(c.mode);
            EXPECT_EQ(picture.planes[1][7 * 16 + 7], c.expected);
            EXPECT_EQ(picture.planes[2][0], c.expected);
            EXPECT_EQ(picture.planes[0][16], 7) << "the next macroblock is untouched";
        }
    }

    TEST(Vp8IntraPicture, SubblockEdgesInTheFirstRowAndTheLastColumn)
    {
        // B_LD_PRED reads the above-right pixels: its bottom-right pixel is
        // (A6 + 3 A7 + 2) >> 2, its top-left (A0 + 2 A1 + A2 + 2) >> 2.
        auto pictureHolder = MakeMacroblockPicture(2, 2, 50);
        auto& picture = *pictureHolder;
        uint8_t savedLuma[32];
        for (int i = 0; i < 32; ++i)
            savedLuma[i] = uint8_t(100 + i);
        IntraTarget target;
        target.picture = &picture;
        target.savedRows[0] = savedLuma;
        target.macroblockColumns = 2;
        MacroblockInfo info;
        for (auto& mode : info.subblockModes)
            mode = 4;

        // Row 0, sub-block 7 of macroblock 0: above from the picture (50),
        // above-right 127 although pixels of the macroblock exist there.
        uint8_t* block7 = picture.planes[0].Data() + 4 * 32 + 12;
        PredictSubblockInPicture(target, info, 0, false, 7, block7);
        EXPECT_EQ(block7[0], 50);
        EXPECT_EQ(block7[3 * 32 + 3], 127);
        // Row 0, sub-block 1: 127 everywhere above.
        uint8_t* block1 = picture.planes[0].Data() + 4;
        PredictSubblockInPicture(target, info, 0, false, 1, block1);
        EXPECT_EQ(block1[0], 127);

        // Macroblock (1, 1), the last column: sub-blocks 3 and 15 see four
        // copies of the saved row's last pixel (131) above-right.
        uint8_t* base = picture.planes[0].Data() + 16 * 32 + 16;
        PredictSubblockInPicture(target, info, 1, true, 3, base + 12);
        EXPECT_EQ(base[12], (128 + 2 * 129 + 130 + 2) >> 2);
        EXPECT_EQ(base[3 * 32 + 15], 131);
        PredictSubblockInPicture(target, info, 1, true, 15, base + 12 * 32 + 12);
        EXPECT_EQ(base[15 * 32 + 15], 131);

        // Macroblock (0, 1): sub-block 3 reads the next macroblock's saved
        // pixels (116..119) above-right.
        uint8_t* base0 = picture.planes[0].Data() + 16 * 32;
        PredictSubblockInPicture(target, info, 0, true, 3, base0 + 12);
        EXPECT_EQ(base0[3 * 32 + 15], (118 + 3 * 119 + 2) >> 2);
    }

    TEST(Vp8IntraPicture, SubblockPredictionUsesReconstructedNeighbours)
    {
        // B_PRED with B_HE_PRED everywhere in macroblock (1, 0): column 0
        // predicts from the left macroblock (9), and its residual reaches the
        // later sub-blocks of the row.
        auto pictureHolder = MakeMacroblockPicture(2, 1, 9);
        auto& picture = *pictureHolder;
        IntraTarget target;
        target.picture = &picture;
        target.macroblockColumns = 2;
        MacroblockInfo info;
        info.lumaMode = SubblockPredictionMode;
        for (auto& mode : info.subblockModes)
            mode = 3;
        int16_t coefficients[384] = {};
        coefficients[4 * 16] = 8 * 20; // sub-block 4 gains 20
        ReconstructIntra(target, info, 1, 0, coefficients, true);
        // Row 0 sees the top-left 127: (127 + 3 x 9 + 2) >> 2.
        EXPECT_EQ(picture.planes[0][16], 39);
        EXPECT_EQ(picture.planes[0][1 * 32 + 16], 9);
        // Sub-block 4 becomes 29, and sub-block 5 predicts from it.
        EXPECT_EQ(picture.planes[0][5 * 32 + 16], 29);
        EXPECT_EQ(picture.planes[0][5 * 32 + 20], 29);
    }

    // Writes one motion vector component the way ReadMvComponent reads it.
    void PutMvComponent(BoolEncoder& encoder, const uint8_t* p, int32_t value)
    {
        const uint32_t magnitude = uint32_t(value < 0 ? -value : value);
        if (magnitude >= 8)
        {
            encoder.Put(p[0], 1);
            for (int i = 0; i < 3; ++i)
                encoder.Put(p[9 + i], (magnitude >> i) & 1);
            for (int i = 9; i > 3; --i)
                encoder.Put(p[9 + i], (magnitude >> i) & 1);
            if (magnitude & 0xFFF0)
                encoder.Put(p[9 + 3], (magnitude >> 3) & 1);
        }
        else
        {
            encoder.Put(p[0], 0);
            // Short tree: 0-3 left, 4-7 right, then pairs.
            encoder.Put(p[2], magnitude >> 2);
            encoder.Put(p[3 + (magnitude >> 2) * 3], (magnitude >> 1) & 1);
            encoder.Put(p[4 + (magnitude >> 2) * 3 + ((magnitude >> 1) & 1)], magnitude & 1);
        }
        if (magnitude != 0)
            encoder.Put(p[1], value < 0 ? 1 : 0);
    }

    TEST(Vp8InterModes, MotionVectorComponents)
    {
        ProbabilityContext context;
        SetKeyFrameDefaults(context);
        const int32_t values[] = {0, 1, -3, 7, 8, -15, 16, 23, 100, -1023, 1023, 512};
        BoolEncoder encoder;
        for (int32_t v : values)
            PutMvComponent(encoder, context.motionVectors[0], v);
        const Bytes data = encoder.Finish();
        BoolDecoder decoder;
        decoder.Init(data.data(), data.data() + data.size());
        for (int32_t v : values)
            EXPECT_EQ(ReadMvComponent(decoder, context.motionVectors[0]), v);
    }

    struct InterGrid
    {
        uint32_t columns, rows;
        std::vector<MacroblockInfo> records;
        ProbabilityContext probabilities;
        InterModeContext context;

        InterGrid(uint32_t c, uint32_t r) : columns(c), rows(r), records(size_t(c + 1) * (r + 1))
        {
            SetKeyFrameDefaults(probabilities);
            context.records = records.data();
            context.columns = c;
            context.rows = r;
            context.lastProbability = 200;
            context.goldenProbability = 100;
            context.probabilities = &probabilities;
        }
    };

    TEST(Vp8InterModes, NearestIsClampedAndNewIsNot)
    {
        InterGrid grid(2, 2);
        // Above macroblock (1, 0): last frame, far to the left.
        MacroblockInfo& above = grid.context.At(1, 0);
        above.referenceFrame = 1;
        above.lumaMode = NewMvMode;
        above.vector = MotionVector{-2000, 0};

        BoolEncoder encoder;
        // NEARESTMV: counts zero 0, nearest 2: probabilities 7 then 64.
        encoder.Put(200, 0);
        encoder.Put(7, 1);
        encoder.Put(64, 0);
        // NEWMV in macroblock (0, 0) (all neighbours border, counts 0):
        // best is zero; a row offset of 1000 passes the bound of 128.
        encoder.Put(200, 0);
        for (uint8_t p : {7, 1, 1})
            encoder.Put(p, 1);
        encoder.Put(143, 0);
        PutMvComponent(encoder, grid.probabilities.motionVectors[0], 1000);
        PutMvComponent(encoder, grid.probabilities.motionVectors[1], -3);
        const Bytes data = encoder.Finish();
        BoolDecoder decoder;
        decoder.Init(data.data(), data.data() + data.size());

        MacroblockInfo nearest;
        ReadInterModes(decoder, grid.context, 1, 1, nearest);
        EXPECT_EQ(nearest.lumaMode, NearestMvMode);
        EXPECT_EQ(nearest.referenceFrame, 1);
        EXPECT_EQ(nearest.vector.x, -128);
        EXPECT_EQ(nearest.vector.y, 0);

        MacroblockInfo fresh;
        ReadInterModes(decoder, grid.context, 0, 0, fresh);
        EXPECT_EQ(fresh.lumaMode, NewMvMode);
        EXPECT_EQ(fresh.vector.y, 1000);
        EXPECT_EQ(fresh.vector.x, -3);
        EXPECT_EQ(fresh.subblockVectors[5].y, 1000);
    }

    TEST(Vp8InterModes, SplitCountSelectsTheProbabilityRow)
    {
        // Probability 28 at the last node of row 5 (all three SPLITMV) and
        // 34 of row 4 (above and left only): the same coded bits read as
        // SPLITMV only at the right probability, which this checks by reading
        // a 16-piece partition with every sub-block LEFT.
        struct Case
        {
            bool aboveLeftSplit;
            uint8_t lastNode;
        };
        for (const Case& c : {Case{true, 28}, Case{false, 34}})
        {
            InterGrid grid(2, 2);
            for (auto [col, row] : {std::pair<uint32_t, uint32_t>{1, 0}, {0, 1}, {0, 0}})
            {
                MacroblockInfo& m = grid.context.At(col, row);
                if (col == 0 && row == 0 && !c.aboveLeftSplit)
                    continue;
                m.referenceFrame = 1;
                m.lumaMode = SplitMvMode; // zero vectors
            }
            BoolEncoder encoder;
            encoder.Put(200, 0);
            const uint8_t zeroCount = c.aboveLeftSplit ? 5 : 4;
            const uint8_t rows[6][4] = {{7, 1, 1, 143},     {14, 18, 14, 107}, {135, 64, 57, 68},
                                        {60, 56, 128, 65}, {159, 134, 128, 34}, {234, 188, 128, 28}};
            encoder.Put(rows[zeroCount][0], 1);
            encoder.Put(rows[0][1], 1);
            encoder.Put(rows[0][2], 1);
            encoder.Put(c.lastNode, 1);
            encoder.Put(110, 0); // sixteen pieces
            for (int k = 0; k < 16; ++k)
                encoder.Put(208, 0); // LEFT, context 4 (all zero)
            const Bytes data = encoder.Finish();
            BoolDecoder decoder;
            decoder.Init(data.data(), data.data() + data.size());
            MacroblockInfo info;
            ReadInterModes(decoder, grid.context, 1, 1, info);
            EXPECT_EQ(info.lumaMode, SplitMvMode);
            EXPECT_TRUE(info.vector.IsZero());
            EXPECT_EQ(decoder.endReached, 0);
        }
    }

    // Records come back from earlier frames holding their modes: the mode
    // pass must leave every field as it does on cleared records, for intra,
    // inter and split macroblocks (random bytes decode to a mix of them) and
    // for the border it clears.
    TEST(Vp8InterModes, ReusedRecordsReadAsClearedOnes)
    {
        core::test::SeededRandom random{0xD1B54A32D192ED03ull};
        Bytes data(4096);
        for (uint8_t& b : data)
            b = uint8_t(random.Below(256));
        ProbabilityContext probabilities;
        SetKeyFrameDefaults(probabilities);
        Segmentation segmentation;
        segmentation.enabled = 1;
        segmentation.updateMap = 1;
        segmentation.treeProbabilities[0] = segmentation.treeProbabilities[1] = 128;
        segmentation.treeProbabilities[2] = 128;
        constexpr uint32_t columns = 7, rows = 5;
        for (const bool keyFrame : {false, true})
        {
            std::vector<MacroblockInfo> records[2];
            for (uint32_t run = 0; run < 2; ++run)
            {
                records[run].resize((columns + 1) * (rows + 1));
                if (run == 1)
                    for (MacroblockInfo& record : records[run])
                    {
                        record.lumaMode = SplitMvMode;
                        record.chromaMode = 3;
                        record.referenceFrame = 2;
                        record.segment = 3;
                        record.skip = 1;
                        record.vector = MotionVector{77, -77};
                        std::fill(record.subblockModes, record.subblockModes + 16, uint8_t(9));
                        std::fill(record.subblockVectors, record.subblockVectors + 16, MotionVector{-5, 5});
                    }
                std::vector<uint8_t> segmentMap(columns * rows), contexts(columns * 4);
                ModePassInput input;
                input.keyFrame = keyFrame;
                input.inter.records = records[run].data();
                input.inter.columns = columns;
                input.inter.rows = rows;
                input.inter.signBias[3] = 1;
                input.inter.lastProbability = 128;
                input.inter.goldenProbability = 128;
                input.inter.probabilities = &probabilities;
                input.segmentation = &segmentation;
                input.segmentMap = segmentMap.data();
                input.subblockContexts = contexts.data();
                input.skipEnabled = 1;
                input.skipProbability = 128;
                input.intraProbability = 96;
                BoolDecoder decoder;
                decoder.Init(data.data(), data.data() + data.size());
                ReadModes(decoder, input);
            }
            bool sawSplit = false, sawIntra = false;
            for (size_t i = 0; i < records[0].size(); ++i)
            {
                const MacroblockInfo& a = records[0][i];
                const MacroblockInfo& b = records[1][i];
                sawSplit = sawSplit || a.lumaMode == SplitMvMode;
                sawIntra = sawIntra || (i > columns && i % (columns + 1) != 0 && a.referenceFrame == 0);
                ASSERT_TRUE(a.lumaMode == b.lumaMode && a.chromaMode == b.chromaMode &&
                            a.referenceFrame == b.referenceFrame && a.segment == b.segment && a.skip == b.skip &&
                            a.vector == b.vector && std::equal(a.subblockModes, a.subblockModes + 16, b.subblockModes) &&
                            std::equal(a.subblockVectors, a.subblockVectors + 16, b.subblockVectors))
                    << "record " << i << (keyFrame ? ", key frame" : ", inter frame");
            }
            EXPECT_TRUE(sawIntra);
            EXPECT_EQ(sawSplit, !keyFrame);
        }
    }

    TEST(Vp8InterPrediction, ChromaVectorsOfSplitMacroblocks)
    {
        struct Case
        {
            int16_t x[4];
            uint32_t version;
            int16_t expected;
        };
        const Case cases[] = {
            {{1, 1, 1, -1}, 0, 1},
            {{-1, -1, -1, 1}, 0, -1},
            {{-3, -3, -3, -3}, 3, -8},
            {{6, 6, 6, 6}, 3, 0},
            {{9, 9, 9, 9}, 3, 8},
        };
        for (const Case& c : cases)
        {
            MotionVector vectors[16];
            // Chroma block (1, 1) covers luma sub-blocks 10, 11, 14, 15.
            const int covered[4] = {10, 11, 14, 15};
            for (int i = 0; i < 4; ++i)
                vectors[covered[i]] = MotionVector{c.x[i], c.x[i]};
            const MotionVector v = AverageChromaVector(vectors, 1, 1, c.version);
            EXPECT_EQ(v.x, c.expected);
            EXPECT_EQ(v.y, c.expected);
        }
    }

    TEST(Vp8InterPrediction, FiltersAndEdges)
    {
        // One six-tap pass over a step: taps {2, -11, 108, 36, -8, 1} over
        // 0, 0, 0, 255, 255, 255 give (29 x 255 + 64) >> 7.
        const uint8_t step[8] = {0, 0, 0, 255, 255, 255, 255, 255};
        uint8_t out[4] = {};
        SixTapPass(step + 2, 8, 1, out, 4, 1, 1, SixTapFilters[2]);
        EXPECT_EQ(out[0], (29 * 255 + 64) >> 7);
        BilinearPass(step + 2, 8, 1, out, 4, 1, 1, BilinearFilters[4]);
        EXPECT_EQ(out[0], 128);
        // Over- and undershoot are clamped.
        const uint8_t peak[6] = {0, 0, 255, 255, 0, 0};
        SixTapPass(peak + 2, 6, 1, out, 4, 1, 1, SixTapFilters[4]);
        EXPECT_EQ(out[0], 255);
        const uint8_t dip[6] = {255, 255, 0, 0, 255, 255};
        SixTapPass(dip + 2, 6, 1, out, 4, 1, 1, SixTapFilters[4]);
        EXPECT_EQ(out[0], 0);

        // A vector 100 pixels left of a 16 x 16 reference whose pixels are
        // 10 x row + column: every row repeats the left edge.
        auto referenceHolder = MakeMacroblockPicture(1, 1, 0);
        auto& reference = *referenceHolder;
        for (int i = 0; i < 16; ++i)
            for (int j = 0; j < 16; ++j)
                reference.planes[0][i * 16 + j] = uint8_t(10 * i + j);
        auto pictureHolder = MakeMacroblockPicture(1, 1, 0);
        auto& picture = *pictureHolder;
        for (uint32_t version : {0u, 1u})
        {
            InterTarget target;
            target.picture = &picture;
            target.references[1] = &reference;
            target.version = version;
            uint8_t block[16 * 16];
            PredictInterBlock(target, 1, 0, 0, 0, 16, 16, MotionVector{-400, 0}, block, 16);
            for (int i = 0; i < 16; ++i)
                for (int j = 0; j < 16; ++j)
                    ASSERT_EQ(block[i * 16 + j], 10 * i) << "version " << version;
            // Whole-pixel vectors copy; inside the plane no clamping applies.
            PredictInterBlock(target, 1, 0, 0, 0, 4, 4, MotionVector{8, 12}, block, 4);
            EXPECT_EQ(block[0], 10 * 3 + 2);
            EXPECT_EQ(block[15], 10 * 6 + 5);
            // A half-pixel vertical vector at the bottom edge repeats the last
            // row below it: rows 13, 14, 15, 15, 15, 15 (130, 140, 150...)
            // give 151 with six taps; bilinear averages 150 with itself.
            PredictInterBlock(target, 1, 0, 0, 12, 4, 4, MotionVector{0, 2}, block, 4);
            EXPECT_EQ(block[12], version == 0 ? 151 : 150);
        }
    }

    // A 16 x 16 reference is narrower than a 16-wide block's six-tap reach
    // (the plain gather); a 48 x 32 one is wide enough for the vector gather
    // of the clamped columns. Vectors that put a block across one edge, two
    // edges at a corner or wholly outside, from blocks at the top left and
    // the bottom right, must read each pixel as its clamped position's, as
    // an extended copy of the plane made pixel by pixel does, with either
    // filter and with the vector kernels on and off.
    TEST(Vp8InterPrediction, RegionsAcrossTheEdgesRepeatTheEdgePixels)
    {
        struct Size
        {
            uint32_t columns, rows;
        };
        const MotionVector vectors[] = {{-6, 2},  {-50, 6}, {30, -70}, {66, 66},  {-90, -3}, {2, 0},
                                        {0, 5},   {-1, -1}, {95, 1},   {3, 130},  {-7, -9},  {201, -201}};
        for (const Size size : {Size{1, 1}, Size{3, 2}})
        {
            auto referenceHolder = MakeMacroblockPicture(size.columns, size.rows, 0);
            auto& reference = *referenceHolder;
            const int32_t planeWidth = int32_t(size.columns) * 16, planeHeight = int32_t(size.rows) * 16;
            for (int i = 0; i < planeHeight; ++i)
                for (int j = 0; j < planeWidth; ++j)
                    reference.planes[0][i * planeWidth + j] = uint8_t(13 * i + 7 * j + (i * j) % 5);
            auto pictureHolder = MakeMacroblockPicture(size.columns, size.rows, 0);
            InterTarget target;
            target.picture = pictureHolder.Get();
            target.references[1] = &reference;
            for (const bool vectorKernels : {true, false})
                for (const uint32_t version : {0u, 1u})
                    for (const MotionVector vector : vectors)
                        for (uint32_t width : {16u, 8u, 4u})
                            for (const bool lastBlock : {false, true})
                            {
                                const int32_t x = lastBlock ? planeWidth - int32_t(width) : 0;
                                const int32_t y = lastBlock ? planeHeight - int32_t(width) : 0;
                                const int32_t left = x + (vector.x >> 2) - 2, top = y + (vector.y >> 2) - 2;
                                uint8_t extended[21 * 21];
                                for (int32_t i = 0; i < 21; ++i)
                                    for (int32_t j = 0; j < 21; ++j)
                                        extended[i * 21 + j] =
                                            reference.planes[0][std::clamp(top + i, 0, planeHeight - 1) * planeWidth +
                                                                std::clamp(left + j, 0, planeWidth - 1)];
                                const uint32_t fx = uint32_t(vector.x & 3) * 2, fy = uint32_t(vector.y & 3) * 2;
                                const uint8_t* origin = extended + 2 * 21 + 2;
                                uint8_t expected[16 * 16], block[16 * 16];
                                SetVectorKernelsEnabled(false);
                                if (version == 0)
                                    SixTapPredict(origin, 21, expected, 16, width, width, fx, fy);
                                else if (fx && fy)
                                {
                                    uint8_t temporary[16 * 17];
                                    BilinearPass(origin, 21, 1, temporary, width, width, width + 1,
                                                 BilinearFilters[fx]);
                                    BilinearPass(temporary, width, width, expected, 16, width, width,
                                                 BilinearFilters[fy]);
                                }
                                else if (fx || fy)
                                    BilinearPass(origin, 21, fx ? 1 : 21, expected, 16, width, width,
                                                 BilinearFilters[fx ? fx : fy]);
                                else
                                    CopyBlock(origin, 21, expected, 16, width, width);
                                SetVectorKernelsEnabled(vectorKernels);
                                target.version = version;
                                PredictInterBlock(target, 1, 0, x, y, width, width, vector, block, 16);
                                for (uint32_t i = 0; i < width; ++i)
                                    ASSERT_EQ(0, std::memcmp(expected + i * 16, block + i * 16, width))
                                        << size.columns * 16 << "x" << size.rows * 16 << ", vector (" << vector.x
                                        << ", " << vector.y << "), width " << width << ", block at " << x << ", "
                                        << y << ", version " << version << ", row " << i
                                        << (vectorKernels ? "" : ", scalar kernels");
                            }
        }
        SetVectorKernelsEnabled(true);
    }

    TEST(Vp8InterPrediction, WholeMacroblockFromTheLastPicture)
    {
        // ZEROMV from the last picture copies its macroblock in all planes.
        auto referenceHolder = MakeMacroblockPicture(2, 1, 0);
        auto& reference = *referenceHolder;
        for (uint64_t i = 0; i < reference.planes[0].Count(); ++i)
            reference.planes[0][i] = uint8_t(i * 7);
        std::fill(reference.planes[1].Data(), reference.planes[1].Data() + reference.planes[1].Count(), 60);
        auto pictureHolder = MakeMacroblockPicture(2, 1, 0);
        auto& picture = *pictureHolder;
        InterTarget target;
        target.picture = &picture;
        target.references[1] = &reference;
        MacroblockInfo info;
        info.lumaMode = ZeroMvMode;
        info.referenceFrame = 1;
        PredictInter(target, info, 1, 0);
        EXPECT_EQ(picture.planes[0][5 * 32 + 20], reference.planes[0][5 * 32 + 20]);
        EXPECT_EQ(picture.planes[0][5 * 32 + 3], 0);
        EXPECT_EQ(picture.planes[1][3 * 16 + 12], 60);
    }

    // Split macroblocks predict sub-blocks that share a vector together (8x8,
    // 8x4): every partition shape, vectors that differ only within a pair or
    // only between rows, whole and fractional vectors and vectors far
    // outside the plane, at a corner macroblock and an inner one, must give
    // the bytes of sixteen 4x4 luma and four 4x4 chroma predictions.
    TEST(Vp8InterPrediction, SplitMacroblocksGiveTheFourByFourBytes)
    {
        auto referenceHolder = MakeMacroblockPicture(3, 3, 0);
        auto& reference = *referenceHolder;
        uint32_t seed = 12345;
        for (auto& plane : reference.planes)
            for (uint64_t i = 0; i < plane.Count(); ++i)
            {
                seed = seed * 1103515245u + 12345u;
                plane[i] = uint8_t(seed >> 16);
            }
        const MotionVector a{5, -3}, b{-14, 9}, c{8, 4}, d{-1, 22}, far{-230, 301};
        struct Pattern
        {
            const char* what;
            MotionVector vectors[16];
        };
        std::vector<Pattern> patterns = {
            {"one vector", {a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a}},
            {"top and bottom", {a, a, a, a, a, a, a, a, b, b, b, b, b, b, b, b}},
            {"left and right", {a, a, c, c, a, a, c, c, a, a, c, c, a, a, c, c}},
            {"quarters", {a, a, b, b, a, a, b, b, c, c, far, far, c, c, far, far}},
            {"pairs in rows", {a, a, b, b, c, c, d, d, far, far, a, a, b, b, c, c}},
            {"columns in pairs", {a, b, a, b, a, b, a, b, c, d, c, d, c, d, c, d}},
            {"far outside", {far, far, far, far, far, far, far, far, far, far, far, far, far, far, far, far}},
        };
        Pattern sixteen{"sixteen pieces", {}};
        for (uint32_t k = 0; k < 16; ++k)
            sixteen.vectors[k] = MotionVector{int16_t(int32_t(k) * 7 - 50), int16_t(31 - int32_t(k) * 5)};
        patterns.push_back(sixteen);

        for (const bool vectorKernels : {true, false})
        {
            SetVectorKernelsEnabled(vectorKernels);
            for (uint32_t version : {0u, 1u, 3u})
                for (const Pattern& pattern : patterns)
                    for (const uint32_t at : {0u, 1u})
                    {
                        MacroblockInfo info;
                        info.lumaMode = SplitMvMode;
                        info.referenceFrame = 1;
                        std::copy(pattern.vectors, pattern.vectors + 16, info.subblockVectors);
                        info.vector = info.subblockVectors[15];
                        auto actualHolder = MakeMacroblockPicture(3, 3, 0);
                        auto expectedHolder = MakeMacroblockPicture(3, 3, 0);
                        InterTarget target;
                        target.references[1] = &reference;
                        target.version = version;
                        target.picture = actualHolder.Get();
                        PredictInter(target, info, at, at);
                        target.picture = expectedHolder.Get();
                        auto& expected = *expectedHolder;
                        const int32_t x = int32_t(at) * 16, y = int32_t(at) * 16;
                        for (uint32_t k = 0; k < 16; ++k)
                            PredictInterBlock(target, 1, 0, x + int32_t(k % 4) * 4, y + int32_t(k / 4) * 4, 4, 4,
                                              info.subblockVectors[k],
                                              expected.planes[0].Data() + 48 * (y + int32_t(k / 4) * 4) + x +
                                                  int32_t(k % 4) * 4,
                                              48);
                        for (uint32_t plane = 1; plane < 3; ++plane)
                            for (uint32_t k = 0; k < 4; ++k)
                            {
                                const int32_t cx = x / 2 + int32_t(k % 2) * 4, cy = y / 2 + int32_t(k / 2) * 4;
                                PredictInterBlock(target, 1, plane, cx, cy, 4, 4,
                                                  AverageChromaVector(info.subblockVectors, k % 2, k / 2, version),
                                                  expected.planes[plane].Data() + 24 * cy + cx, 24);
                            }
                        for (uint32_t plane = 0; plane < 3; ++plane)
                            ASSERT_EQ(0, std::memcmp(expected.planes[plane].Data(), actualHolder->planes[plane].Data(),
                                                     expected.planes[plane].Count()))
                                << pattern.what << ", version " << version << ", plane " << plane
                                << ", macroblock " << at << (vectorKernels ? "" : ", scalar kernels");
                    }
        }
        SetVectorKernelsEnabled(true);
    }

    // Every filter, block width, direction and row counts that leave one to
    // three rows over after whole registers (the first passes of 4x4 blocks
    // filter 7 or 9 rows) over three sources: random bytes
    // with many extremes, and for each filter the pattern that drives its
    // sum highest (255 under positive taps, 0 under negative ones, where the
    // 16-bit sums saturate) and its inverse, which drives it lowest.
    TEST(Vp8InterPrediction, VectorPassGivesTheScalarBytes)
    {
        if (!VectorInterFilterAvailable())
            GTEST_SKIP() << "no SSSE3";
        constexpr int64_t stride = 40;
        core::test::SeededRandom random{0x2545F4914F6CDD1Dull};
        uint8_t noise[stride * stride];
        for (uint8_t& b : noise)
            b = random.Below(4) == 0 ? uint8_t(random.Below(2) * 255) : uint8_t(random.Below(256));
        for (uint32_t tapCount : {6u, 2u})
            for (uint32_t f = 0; f < 8; ++f)
            {
                const int32_t* taps = tapCount == 6 ? SixTapFilters[f] : BilinearFilters[f];
                uint8_t peaks[stride * stride], dips[stride * stride];
                for (int64_t r = 0; r < stride; ++r)
                    for (int64_t c = 0; c < stride; ++c)
                    {
                        const bool positive = taps[(r + c + 2) % tapCount] > 0;
                        peaks[r * stride + c] = positive ? 255 : 0;
                        dips[r * stride + c] = positive ? 0 : 255;
                    }
                for (const uint8_t* source : {noise, peaks, dips})
                    for (uint32_t width : {4u, 8u, 16u})
                        for (int64_t step : {int64_t(1), stride})
                            for (uint32_t height : {4u, 6u, 7u, 9u, 21u})
                            {
                                const uint8_t* origin = source + 4 * stride + 4;
                                uint8_t scalar[16 * 21], vector[16 * 21];
                                if (tapCount == 6)
                                    SixTapPass(origin, stride, step, scalar, 16, width, height, taps);
                                else
                                    BilinearPass(origin, stride, step, scalar, 16, width, height, taps);
                                FilterPassVector(origin, stride, step, vector, 16, width, height, taps, tapCount);
                                for (uint32_t i = 0; i < height; ++i)
                                    ASSERT_EQ(0, std::memcmp(scalar + i * 16, vector + i * 16, width))
                                        << tapCount << " taps, filter " << f << ", width " << width << ", step "
                                        << step << ", height " << height << ", row " << i;
                            }
            }
    }

    // The whole vector prediction of a block (both passes, the odd
    // fractions' shorter reach, bilinear's extra row) against the scalar
    // passes: every pair of fractions, each width with each height a block
    // of a split macroblock can have, over random bytes and a 0/255
    // checkerboard that drives the sums to their ends.
    TEST(Vp8InterPrediction, VectorPredictionGivesTheScalarBytes)
    {
        if (!VectorInterFilterAvailable())
            GTEST_SKIP() << "no SSSE3";
        constexpr int64_t stride = 40;
        core::test::SeededRandom random{0x9E3779B97F4A7C15ull};
        uint8_t noise[stride * stride], board[stride * stride];
        for (int64_t i = 0; i < stride * stride; ++i)
        {
            noise[i] = uint8_t(random.Below(256));
            board[i] = ((i / stride + i % stride) % 2) != 0 ? 255 : 0;
        }
        for (const bool sixTap : {true, false})
            for (const uint8_t* source : {noise, board})
                for (uint32_t fx = 0; fx < 8; ++fx)
                    for (uint32_t fy = 0; fy < 8; ++fy)
                        for (uint32_t width : {4u, 8u, 16u})
                            for (uint32_t height : {4u, 8u, 16u})
                            {
                                if ((fx == 0 && fy == 0) || height > width * 2)
                                    continue;
                                const uint8_t* origin = source + 6 * stride + 6;
                                uint8_t scalar[16 * 16], vector[16 * 16];
                                SetVectorKernelsEnabled(false);
                                if (sixTap)
                                    SixTapPredict(origin, stride, scalar, 16, width, height, fx, fy);
                                else if (fx && fy)
                                {
                                    uint8_t temporary[16 * 17];
                                    BilinearPass(origin, stride, 1, temporary, width, width, height + 1,
                                                 BilinearFilters[fx]);
                                    BilinearPass(temporary, width, width, scalar, 16, width, height,
                                                 BilinearFilters[fy]);
                                }
                                else
                                    BilinearPass(origin, stride, fx ? 1 : stride, scalar, 16, width, height,
                                                 BilinearFilters[fx ? fx : fy]);
                                SetVectorKernelsEnabled(true);
                                PredictFractionVector(origin, stride, vector, 16, width, height, fx, fy, sixTap);
                                for (uint32_t i = 0; i < height; ++i)
                                    ASSERT_EQ(0, std::memcmp(scalar + i * 16, vector + i * 16, width))
                                        << (sixTap ? "six taps" : "bilinear") << ", fractions " << fx << ", " << fy
                                        << ", " << width << "x" << height << ", row " << i
                                        << (source == noise ? ", random bytes" : ", checkerboard");
                            }
        SetVectorKernelsEnabled(true);
    }

    TEST(Vp8SegmentTables, LevelsFactorsAndFilterType)
    {
        QuantIndices indices;
        indices.base = 60;
        LoopFilterHeader loopFilter;
        loopFilter.level = 30;
        loopFilter.deltasEnabled = 1;
        loopFilter.referenceDeltas[0] = 2;
        loopFilter.referenceDeltas[1] = -1;
        loopFilter.modeDeltas[0] = -5;
        loopFilter.modeDeltas[1] = 3;
        loopFilter.modeDeltas[3] = 40;
        Segmentation segmentation;
        segmentation.enabled = 1;
        segmentation.quantiser[1] = -200; // clamps to index 0
        segmentation.filterLevel[2] = 100; // clamps to 63 before the deltas
        SegmentTables tables;
        ComputeSegmentTables(segmentation, loopFilter, indices, true, tables);

        struct Case
        {
            uint32_t segment, reference, modeClass;
            int32_t level;
        };
        const Case cases[] = {
            {0, 0, 0, 27},  // intra B_PRED: reference and B_PRED deltas
            {0, 0, 1, 32},  // other intra modes: reference delta only
            {0, 1, 0, 29},  // an inter class 0 takes no mode delta
            {0, 1, 1, 32},  // ZEROMV
            {0, 1, 2, 29},  // mode delta 2 is 0
            {0, 3, 3, 63},  // SPLITMV delta clamps
            {2, 0, 0, 60},  // 63 + 2 - 5
        };
        for (const Case& c : cases)
            EXPECT_EQ(tables.filterLevels[c.segment][c.reference][c.modeClass], c.level)
                << c.segment << " " << c.reference << " " << c.modeClass;

        DequantFactors expected;
        ComputeDequantFactors(0, indices, expected);
        EXPECT_EQ(tables.dequant[1].lumaAc, expected.lumaAc);
        ComputeDequantFactors(60, indices, expected);
        EXPECT_EQ(tables.dequant[0].lumaAc, expected.lumaAc);
        EXPECT_EQ(tables.filterType, 2u);
        EXPECT_EQ(tables.filterParams[0].edgeLimit, 0u);
        EXPECT_GT(tables.filterParams[40].edgeLimit, 0u);

        // Frame level 0 with segment levels of 40: nothing is filtered.
        loopFilter = LoopFilterHeader{};
        segmentation.absolute = 1;
        for (auto& level : segmentation.filterLevel)
            level = 40;
        ComputeSegmentTables(segmentation, loopFilter, indices, false, tables);
        EXPECT_EQ(tables.filterType, 0u);
        EXPECT_EQ(tables.filterLevels[3][1][2], 40);

        EXPECT_EQ(FilterModeClass(SubblockPredictionMode), 0u);
        EXPECT_EQ(FilterModeClass(3), 1u);
        EXPECT_EQ(FilterModeClass(ZeroMvMode), 1u);
        EXPECT_EQ(FilterModeClass(NewMvMode), 2u);
        EXPECT_EQ(FilterModeClass(SplitMvMode), 3u);
    }

    TEST(Vp8ModePass, KeyAndInterFrames)
    {
        InterGrid grid(2, 1);
        Segmentation segmentation;
        uint8_t segmentMap[2] = {3, 3};
        uint8_t contexts[8] = {9, 9, 9, 9, 9, 9, 9, 9};
        ModePassInput input;
        input.keyFrame = true;
        input.inter = grid.context;
        input.segmentation = &segmentation;
        input.segmentMap = segmentMap;
        input.subblockContexts = contexts;
        input.skipEnabled = 1;
        input.skipProbability = 100;
        input.intraProbability = 60;

        // Key frame: H_PRED (skipped), then B_PRED whose first column reads
        // with left context B_HE_PRED; a literal after the pass shows the
        // contexts were right.
        BoolEncoder encoder;
        encoder.Put(100, 1);
        encoder.Put(145, 1);
        encoder.Put(156, 1);
        encoder.Put(128, 0);
        encoder.Put(142, 0);
        encoder.Put(100, 0);
        encoder.Put(145, 0);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                encoder.Put(KeyFrameSubblockModeProbabilities[(0 * 10 + (j == 0 ? 3 : 0)) * 9], 0);
        encoder.Put(142, 0);
        encoder.PutLiteral(0xABCD, 16);
        Bytes data = encoder.Finish();
        BoolDecoder decoder;
        decoder.Init(data.data(), data.data() + data.size());
        ReadModes(decoder, input);
        EXPECT_EQ(decoder.ReadLiteral(16), 0xABCDu);
        const MacroblockInfo& first = grid.context.At(0, 0);
        const MacroblockInfo& second = grid.context.At(1, 0);
        EXPECT_EQ(first.lumaMode, 2);
        EXPECT_EQ(first.skip, 1);
        EXPECT_EQ(second.lumaMode, SubblockPredictionMode);
        EXPECT_EQ(second.skip, 0);
        EXPECT_EQ(segmentMap[0], 0) << "a key frame resets the map";
        EXPECT_EQ(contexts[0], 3) << "H_PRED leaves B_HE_PRED above";

        // Inter frame, map not updated: segments carry over. An intra
        // TM_PRED macroblock, then a ZEROMV one from the last picture.
        segmentMap[0] = 2;
        segmentMap[1] = 1;
        input.keyFrame = false;
        encoder = BoolEncoder{};
        encoder.Put(100, 0);
        encoder.Put(60, 0);
        encoder.Put(112, 1);
        encoder.Put(86, 1);
        encoder.Put(37, 0);
        encoder.Put(grid.probabilities.chromaModes[0], 0);
        encoder.Put(100, 1);
        encoder.Put(60, 1);
        encoder.Put(200, 0);
        encoder.Put(7, 0);
        encoder.PutLiteral(0x1234, 16);
        data = encoder.Finish();
        decoder.Init(data.data(), data.data() + data.size());
        ReadModes(decoder, input);
        EXPECT_EQ(decoder.ReadLiteral(16), 0x1234u);
        EXPECT_EQ(first.lumaMode, 3);
        EXPECT_EQ(first.referenceFrame, 0);
        EXPECT_EQ(first.segment, 2);
        EXPECT_EQ(second.lumaMode, ZeroMvMode);
        EXPECT_EQ(second.referenceFrame, 1);
        EXPECT_EQ(second.segment, 1);
        EXPECT_EQ(second.skip, 1);
        EXPECT_EQ(contexts[0], 3) << "inter frames leave the key-frame contexts alone";
    }

    TEST(Vp8FrameTag, KeyAndInterFramesAndTheirRefusals)
    {
        // Key frame, version 0, shown, first partition 2 bytes, 1 x 1 with
        // scaling bits set.
        const Bytes key = {0x50, 0x00, 0x00, 157, 1, 42, 1, 0xC0, 1, 0x40, 0xAA, 0xBB};
        FrameTag tag;
        ParseFrameTag(key.data(), key.size(), false, 0, 0, tag);
        EXPECT_TRUE(tag.keyFrame);
        EXPECT_TRUE(tag.showFrame);
        EXPECT_EQ(tag.firstPartitionSize, 2u);
        EXPECT_EQ(tag.width, 1u);
        EXPECT_EQ(tag.height, 1u);
        EXPECT_EQ(tag.macroblockColumns, 1u);
        EXPECT_EQ(tag.macroblockRows, 1u);
        EXPECT_EQ(tag.headerSize, 10u);

        // Inter frame, version 2: the previous size.
        const Bytes inter = {0x25, 0x00, 0x00, 0x11};
        ParseFrameTag(inter.data(), inter.size(), true, 33, 17, tag);
        EXPECT_FALSE(tag.keyFrame);
        EXPECT_EQ(tag.version, 2u);
        EXPECT_EQ(tag.macroblockColumns, 3u);
        EXPECT_EQ(tag.macroblockRows, 2u);
        EXPECT_EQ(tag.headerSize, 3u);

        struct Case
        {
            Bytes packet;
            bool hasPrevious;
            const char* message;
        };
        const Case cases[] = {
            {{0x00, 0x00}, true, "frame too short"},
            // Version 4 in 9 bytes: the version is refused first.
            {{0x08, 0, 0, 157, 1, 42, 1, 0, 1}, false, "unknown version"},
            {{0x01, 0, 0}, false, "inter frame without a key frame before it"},
            {{0x00, 0, 0, 157, 1, 42, 1, 0, 1}, false, "key frame too short"},
            {{0x00, 0, 0, 157, 1, 43, 1, 0, 1, 0}, false, "invalid key frame start code"},
            {{0x00, 0, 0, 157, 1, 42, 0, 0xC0, 1, 0}, false, "zero sized frame"},
            {{0x60, 0, 0, 157, 1, 42, 1, 0, 1, 0, 0xAA, 0xBB}, false, "first partition runs past the end of the frame"},
            {{0x41, 0, 0, 0xAA}, true, "first partition runs past the end of the frame"},
        };
        for (const Case& c : cases)
        {
            try
            {
                ParseFrameTag(c.packet.data(), c.packet.size(), c.hasPrevious, 16, 16, tag);
                ADD_FAILURE() << "accepted, expected " << c.message;
            }
            catch (const BadFormat& e)
            {
                EXPECT_EQ(core::test::Std(e.Message()), c.message);
            }
        }
    }
}
}
