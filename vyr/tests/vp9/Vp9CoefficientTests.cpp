// VP9 coefficient tokens: contexts from the token cache and the nonzero
// flags, bands, the zero run without end-of-block reads, categories and
// their extra bits, dequantisation with the 32x32 halving and 16-bit
// wrapping, the store's layout, the flags at the frame's edge, and the
// scans each transform type takes.

#include "vyr/tests/vp9/Vp9ParsingSupport.h"
#include "vyr/video/VectorKernels.h"

#include <gtest/gtest.h>

namespace vp9_coefficient_tests
{
namespace
{
    using namespace vyr::video::vp9;
    using namespace vyr::video::vp9::test;
    namespace tables = vyr::video::vp9::tables;

    const uint8_t Even[3] = {128, 128, 128};

    std::vector<int16_t> Store(const Tile& tile)
    {
        return std::vector<int16_t>(tile.coefficients.Data(), tile.coefficients.Data() + tile.coefficientWrite);
    }

    TEST(Vp9Coefficients, ContextsAndBandsFollowTheScanAndTheTokensBefore)
    {
        ParseFrame frame(64, 64, true);
        Job& job = *frame.job;
        Uniform(job.probabilities, 128);
        SymbolWriter w;
        w.Bool(128, 1).Bool(128, 1).Token(Even, 1, 0);  // scan 0: ONE
        w.Bool(128, 1).Bool(128, 0);                     // scan 1: ZERO
        w.Bool(128, 1).Token(Even, 2, 1);                // scan 2: -TWO, no end-of-block read before it
        w.Bool(128, 0);                                  // end of block
        w.Literal(0x69, 8);
        Tile& tile = frame.StartTile(0, 8, 0, 8, w.Finish());
        int16_t out[16] = {};
        const int16_t dequantisers[2] = {10, 7};
        EXPECT_EQ(job.DecodeCoefficients(tile, 0, 0, 0, 0, VP9Decoder::GetScanOrder(0, 0), dequantisers, out), 3u);
        EXPECT_EQ(tile.reader.ReadLiteral(8), 0x69u);
        EXPECT_EQ(std::vector<int16_t>(out, out + 3), (std::vector<int16_t>{10, 0, -14}));
        // Positions 0, 4, 1, 5: position 4 sees position 0 above it (ONE),
        // position 1 sees it on its left, position 5 sees 1 (TWO) and 4
        // (ZERO); bands 0, 1, 1, 2.
        const auto& more = tile.counts.eobBranch[0][0][0];
        const auto& tokens = tile.counts.coef[0][0][0];
        EXPECT_EQ(more[0][0], 1u);
        EXPECT_EQ(more[1][1], 1u);
        EXPECT_EQ(more[2][1], 1u);
        EXPECT_EQ(tokens[0][0][1], 1u);
        EXPECT_EQ(tokens[1][1][0], 1u);
        EXPECT_EQ(tokens[1][1][2], 1u);
        EXPECT_EQ(tokens[2][1][3], 1u);
        uint32_t total = 0;
        for (const auto& band : tokens)
            for (const auto& ctx : band)
                for (uint32_t count : ctx)
                    total += count;
        EXPECT_EQ(total, 4u);
    }

    TEST(Vp9Coefficients, ValuesAreDequantisedHalvedForThirtyTwoAndWrapToSixteenBits)
    {
        struct Case
        {
            const char* name;
            uint32_t txSize;
            int32_t magnitude;
            uint32_t sign;
            int16_t dc;
            int16_t expected;
        };
        const Case cases[] = {
            {"one", 0, 1, 0, 9, 9},
            {"three", 1, 3, 1, 9, -27},
            {"four", 1, 4, 0, 9, 36},
            {"category 1, 32x32, odd", 3, 5, 1, 1, -2},
            {"category 1, 32x32, odd and positive", 3, 5, 0, 3, 7},
            {"category 1, 16x16", 2, 5, 1, 1, -5},
            {"category 2", 0, 10, 0, 2, 20},
            {"category 3", 0, 18, 1, 1, -18},
            {"category 4", 0, 19, 0, 1, 19},
            {"category 5", 0, 66, 0, 1, 66},
            {"category 6 wraps", 2, 16450, 0, 1336, int16_t(uint16_t((16450 * 1336) & 0xFFFF))},
            {"category 6 wraps, negated", 2, 16450, 1, 1336, int16_t(uint16_t((-16450 * 1336) & 0xFFFF))},
            {"category 6 halved, then wrapped", 3, 16450, 0, 1336, int16_t(uint16_t(((16450 * 1336) >> 1) & 0xFFFF))},
        };
        for (const Case& test : cases)
        {
            ParseFrame frame(64, 64, true);
            Job& job = *frame.job;
            Uniform(job.probabilities, 128);
            SymbolWriter w;
            w.Bool(128, 1).Bool(128, 1).Token(Even, test.magnitude, test.sign);
            w.Bool(128, 0);
            w.Literal(0xC3, 8);
            Tile& tile = frame.StartTile(0, 8, 0, 8, w.Finish());
            int16_t out[1024] = {};
            const int16_t dequantisers[2] = {test.dc, 100};
            EXPECT_EQ(job.DecodeCoefficients(tile, 1, 1, test.txSize, 0, VP9Decoder::GetScanOrder(test.txSize, 0),
                                             dequantisers, out),
                      1u)
                << test.name;
            EXPECT_EQ(tile.reader.ReadLiteral(8), 0xC3u) << test.name;
            EXPECT_EQ(out[0], test.expected) << test.name;
            EXPECT_EQ(tile.counts.coef[test.txSize][1][1][0][0][test.magnitude == 1 ? 1 : 2], 1u) << test.name;
        }
        // The AC dequantiser from the second position on.
        ParseFrame frame(64, 64, true);
        Uniform(frame.job->probabilities, 128);
        SymbolWriter w;
        w.Bool(128, 1).Bool(128, 1).Token(Even, 2, 0);
        w.Bool(128, 1).Bool(128, 1).Token(Even, 2, 0);
        w.Bool(128, 0);
        Tile& tile = frame.StartTile(0, 8, 0, 8, w.Finish());
        int16_t out[16] = {};
        const int16_t dequantisers[2] = {5, 3};
        EXPECT_EQ(frame.job->DecodeCoefficients(tile, 0, 0, 0, 0, VP9Decoder::GetScanOrder(0, 0), dequantisers, out),
                  2u);
        EXPECT_EQ(out[0], 10);
        EXPECT_EQ(out[1], 6);
    }

    TEST(Vp9Coefficients, RasterOutputPutsEachValueAtItsPlaceAndWritesNoZeros)
    {
        // The same tokens read into scan order and straight into the block:
        // the same count, reader position and counts, each value at its
        // scan's position, and every other position untouched (the block
        // reconstruction reads is all zero beforehand).
        struct Case
        {
            uint32_t txSize;
            uint32_t txType;
            uint32_t tokens; // before the end of block; all of them: no end
            uint32_t zerosAtEnd; // a run of zeros up to the last position (tokens is then all of them)
        };
        const Case cases[] = {
            {0, 0, 5, 0},   {0, 1, 16, 0},  {0, 2, 9, 0},    {1, 0, 30, 0},    {1, 1, 64, 0},   {1, 2, 7, 0},
            {2, 0, 100, 0}, {2, 1, 41, 0},  {2, 2, 256, 0},  {3, 0, 300, 0},   {3, 0, 1024, 0}, {0, 0, 16, 3},
            {2, 1, 256, 10}, {3, 0, 1024, 1},
        };
        // Both builds of the reader: with and without the bit instructions.
        for (const bool vector : {true, false})
        for (const Case& test : cases)
        {
            vyr::video::SetVectorKernelsEnabled(vector);
            const uint32_t size = 16u << (2 * test.txSize);
            SymbolWriter w;
            bool zeroBefore = false;
            for (uint32_t i = 0; i < test.tokens; ++i)
            {
                // Zeros, ones, larger values and category 6, both signs; a
                // zero reads no end-of-block decision before the next token.
                const uint32_t kind = (i * 7 + 3) % 5;
                const bool zero = i + test.zerosAtEnd >= test.tokens || (kind == 0 && i + 1 < test.tokens);
                if (!zeroBefore)
                    w.Bool(128, 1);
                if (zero)
                    w.Bool(128, 0);
                else
                    w.Bool(128, 1).Token(Even, kind == 1 ? 1 : kind == 2 ? 4 : kind == 3 ? 66 : 9000, i & 1);
                zeroBefore = zero;
            }
            if (test.tokens < size)
                w.Bool(128, 0);
            w.Literal(0xA5, 8);
            const std::vector<uint8_t> bytes = w.Finish();
            const VP9Decoder::ScanOrder& order = VP9Decoder::GetScanOrder(test.txSize, test.txType);
            const int16_t dequantisers[2] = {7, 11};

            ParseFrame scanFrame(64, 64, true);
            Uniform(scanFrame.job->probabilities, 128);
            Tile& scanTile = scanFrame.StartTile(0, 8, 0, 8, bytes);
            std::vector<int16_t> scanned(size, 0);
            const uint32_t n = scanFrame.job->DecodeCoefficients(scanTile, 1, 0, test.txSize, 0, order, dequantisers,
                                                                  scanned.data(), false);
            EXPECT_EQ(scanTile.reader.ReadLiteral(8), 0xA5u) << test.txSize << " " << test.tokens;

            ParseFrame rasterFrame(64, 64, true);
            Uniform(rasterFrame.job->probabilities, 128);
            Tile& rasterTile = rasterFrame.StartTile(0, 8, 0, 8, bytes);
            const int16_t untouched = 0x7777;
            std::vector<int16_t> raster(size, untouched);
            EXPECT_EQ(rasterFrame.job->DecodeCoefficients(rasterTile, 1, 0, test.txSize, 0, order, dequantisers,
                                                          raster.data(), true),
                      n)
                << test.txSize << " " << test.tokens;
            EXPECT_EQ(rasterTile.reader.ReadLiteral(8), 0xA5u) << test.txSize << " " << test.tokens;
            EXPECT_EQ(std::memcmp(&scanTile.counts, &rasterTile.counts, sizeof scanTile.counts), 0);

            std::vector<int16_t> expected(size, untouched);
            for (uint32_t k = 0; k < n; ++k)
                if (scanned[k] != 0)
                    expected[uint32_t(order.scan[k])] = scanned[k];
            EXPECT_EQ(raster, expected) << test.txSize << " " << test.tokens;
        }
        vyr::video::SetVectorKernelsEnabled(true);
    }

    TEST(Vp9Coefficients, TransformBlocksLeaveTheirCountAndRunInTheStore)
    {
        // A 4x4 block ending at once: one 0 in the store, its flags cleared;
        // the flags that were set made the context 2.
        {
            ParseFrame frame(64, 64, true);
            Job& job = *frame.job;
            Uniform(job.probabilities, 128);
            job.aboveNonzeroContext[0][2] = 1;
            SymbolWriter w;
            w.Bool(128, 0);
            Tile& tile = frame.StartTile(0, 8, 0, 8, w.Finish());
            tile.leftNonzeroContext[0][0] = 1;
            BlockInfo info = {};
            info.blockSize = 3;
            const BlockPosition position = job.LocateBlock(tile, 0, 1, 1, 1);
            EXPECT_EQ(job.DecodeTransformTokens(tile, position, info, 0, 0, 0, 0, VP9Decoder::GetScanOrder(0, 0), 2, 2),
                      0u);
            EXPECT_EQ(Store(tile), std::vector<int16_t>{0});
            EXPECT_EQ(job.aboveNonzeroContext[0][2], 0);
            EXPECT_EQ(tile.leftNonzeroContext[0][0], 0);
            EXPECT_EQ(tile.counts.eobBranch[0][0][0][0][2], 1u);
        }
        // A 32x32 block of 1024 zeros: no end-of-block token at all.
        {
            ParseFrame frame(64, 64, true);
            Job& job = *frame.job;
            Uniform(job.probabilities, 128);
            SymbolWriter w;
            w.Bool(128, 1);
            for (int i = 0; i < 1024; ++i)
                w.Bool(128, 0);
            w.Literal(0x96, 8);
            Tile& tile = frame.StartTile(0, 8, 0, 8, w.Finish());
            BlockInfo info = {};
            info.blockSize = 9;
            const BlockPosition position = job.LocateBlock(tile, 0, 0, 4, 4);
            EXPECT_EQ(job.DecodeTransformTokens(tile, position, info, 0, 3, 0, 0, VP9Decoder::GetScanOrder(3, 0), 8, 8),
                      1024u);
            EXPECT_EQ(tile.reader.ReadLiteral(8), 0x96u);
            std::vector<int16_t> expected(1025, 0);
            expected[0] = 1024;
            EXPECT_EQ(Store(tile), expected);
            EXPECT_GE(tile.coefficients.Count(), 1025u);
            // Zeros set the flags as well: coefficients were decoded.
            for (uint32_t i = 0; i < 8; ++i)
                EXPECT_EQ(job.aboveNonzeroContext[0][i], 1) << i;
        }
        // A 16x16 block whose right or bottom half lies outside the frame:
        // the flags of the outside columns or rows stay 0 although it has
        // coefficients.
        for (const bool right : {true, false})
        {
            ParseFrame frame(right ? 8 : 16, right ? 16 : 8, true);
            Job& job = *frame.job;
            Uniform(job.probabilities, 128);
            SymbolWriter w;
            w.Bool(128, 1).Bool(128, 1).Token(Even, 1, 0).Bool(128, 0);
            Tile& tile = frame.StartTile(0, right ? 2 : 1, 0, right ? 1 : 2, w.Finish());
            BlockInfo info = {};
            info.blockSize = 6;
            const BlockPosition position = job.LocateBlock(tile, 0, 0, 2, 2);
            ASSERT_EQ(right ? position.toRightEdge : position.toBottomEdge, -64);
            EXPECT_EQ(job.DecodeTransformTokens(tile, position, info, 0, 2, 0, 0, VP9Decoder::GetScanOrder(2, 0),
                                                right ? 2 : 4, right ? 4 : 2),
                      1u);
            EXPECT_EQ(Store(tile), (std::vector<int16_t>{1, 8}));
            const std::vector<int> cut = {1, 1, 0, 0};
            const std::vector<int> whole = {1, 1, 1, 1};
            EXPECT_EQ(std::vector<int>(job.aboveNonzeroContext[0].Data(), job.aboveNonzeroContext[0].Data() + 4),
                      right ? cut : whole);
            EXPECT_EQ(std::vector<int>(tile.leftNonzeroContext[0], tile.leftNonzeroContext[0] + 4),
                      right ? whole : cut);
        }
    }

    TEST(Vp9Coefficients, TheContextSeesTheFlagsOverTheBlockOnly)
    {
        // For each size, a flag at the block's last 4x4 column or row counts
        // and one just past the block does not, above and left alike: the
        // first read's count shows the context it took.
        struct Case
        {
            uint32_t txSize;
            uint32_t blockSize;
            uint32_t mi;
        };
        const Case cases[] = {{0, 3, 1}, {1, 3, 1}, {2, 6, 2}, {3, 9, 4}};
        for (const Case& c : cases)
            for (const bool above : {true, false})
                for (const int setAt : {-1, 0, 1})
                {
                    const uint32_t k = 1u << c.txSize;
                    ParseFrame frame(64, 64, true);
                    Job& job = *frame.job;
                    Uniform(job.probabilities, 128);
                    SymbolWriter w;
                    w.Bool(128, 0);
                    Tile& tile = frame.StartTile(0, 8, 0, 8, w.Finish());
                    uint8_t* flags = above ? job.aboveNonzeroContext[0].Data() : tile.leftNonzeroContext[0];
                    if (setAt >= 0)
                        flags[k - 1 + uint32_t(setAt)] = 1;
                    BlockInfo info = {};
                    info.blockSize = c.blockSize;
                    const BlockPosition position = job.LocateBlock(tile, 0, 0, c.mi, c.mi);
                    EXPECT_EQ(job.DecodeTransformTokens(tile, position, info, 0, c.txSize, 0, 0,
                                                        VP9Decoder::GetScanOrder(c.txSize, 0), k, k),
                              0u);
                    const uint32_t ctx = setAt == 0 ? 1 : 0;
                    EXPECT_EQ(tile.counts.eobBranch[c.txSize][0][0][0][ctx], 1u)
                        << "size " << c.txSize << (above ? " above" : " left") << " set at " << setAt;
                }
    }

    TEST(Vp9Coefficients, EachTransformTypeHasItsScan)
    {
        struct Case
        {
            uint32_t txSize;
            uint32_t txType;
            const int16_t* scan;
        };
        const Case cases[] = {
            {0, 0, tables::DefaultScan4x4},   {0, 1, tables::RowScan4x4},     {0, 2, tables::ColScan4x4},
            {0, 3, tables::DefaultScan4x4},   {1, 1, tables::RowScan8x8},     {1, 2, tables::ColScan8x8},
            {1, 3, tables::DefaultScan8x8},   {2, 1, tables::RowScan16x16},   {2, 2, tables::ColScan16x16},
            {2, 0, tables::DefaultScan16x16}, {3, 1, tables::DefaultScan32x32}, {3, 2, tables::DefaultScan32x32},
        };
        for (const Case& test : cases)
            EXPECT_EQ(VP9Decoder::GetScanOrder(test.txSize, test.txType).scan, test.scan)
                << test.txSize << " " << test.txType;
        // Position 5 of a 4x4 block (row 1, column 1): the row scan looks
        // left twice, the column scan up twice, the default scan both ways.
        struct Neighbours
        {
            uint32_t txType;
            int16_t first;
            int16_t second;
        };
        const Neighbours neighbours[] = {{0, 1, 4}, {1, 4, 4}, {2, 1, 1}};
        for (const Neighbours& test : neighbours)
        {
            const VP9Decoder::ScanOrder& order = VP9Decoder::GetScanOrder(0, test.txType);
            uint32_t c = 0;
            while (order.scan[c] != 5)
                ++c;
            EXPECT_EQ(order.neighbors[2 * c], test.first) << test.txType;
            EXPECT_EQ(order.neighbors[2 * c + 1], test.second) << test.txType;
        }
        // DC, V, H, D45, D135, D117, D153, D207, D63, TM; inter modes none.
        const uint32_t types[14] = {0, 1, 2, 0, 3, 1, 2, 2, 1, 3, 0, 0, 0, 0};
        for (uint32_t mode = 0; mode < 14; ++mode)
            EXPECT_EQ(VP9Decoder::IntraModeTransformType(mode), types[mode]) << mode;
    }

    TEST(Vp9Coefficients, IntraLumaTakesTheScanOfItsMode)
    {
        // ONE, ZERO, ONE in an 8x8 block: the third token's position is
        // below the zero in the column scan (context 0) and right of the one
        // in the default scan (context 1).
        struct Case
        {
            const char* name;
            uint8_t yMode;
            bool lossless;
            uint32_t thirdContext;
        };
        const Case cases[] = {
            {"horizontal: column scan", 2, false, 0},
            {"DC: default scan", 0, false, 1},
            {"lossless: default scan", 2, true, 1},
        };
        for (const Case& test : cases)
        {
            ParseFrame frame(8, 8, true);
            Job& job = *frame.job;
            VP9Decoder::ProbabilityContext& p = job.probabilities;
            std::memset(p.coefProbs, 128, sizeof p.coefProbs);
            p.skipProb[0] = 128;
            job.header.lossless = test.lossless;
            SymbolWriter w;
            w.Bool(128, 0);
            w.Tree(tables::IntraModeTree, tables::KfYModeProbs[0][0], test.yMode);
            w.Tree(tables::IntraModeTree, tables::KfUvModeProbs[test.yMode], 0);
            w.Bool(128, 1).Bool(128, 1).Token(Even, 1, 0);
            w.Bool(128, 1).Bool(128, 0);
            w.Bool(128, 1).Token(Even, 1, 0);
            w.Bool(128, 0);
            w.Bool(128, 0).Bool(128, 0);
            w.Literal(0x42, 8);
            Tile& tile = frame.StartTile(0, 1, 0, 1, w.Finish());
            job.DecodeBlock(tile, 0, 0, 3, 1, 1);
            EXPECT_EQ(tile.reader.ReadLiteral(8), 0x42u) << test.name;
            EXPECT_EQ(frame.At(0, 0).txSize, 1) << test.name;
            EXPECT_EQ(tile.counts.coef[1][0][0][1][test.thirdContext][1], 1u) << test.name;
            EXPECT_EQ(Store(tile), (std::vector<int16_t>{3, 8, 0, 4, 0, 0})) << test.name;
        }
    }
}
}
