// The symbol decoder against an arithmetic encoder written here from the
// decoding arithmetic: symbols of every alphabet size with CDF adaptation
// and its counter, literals, disabled updates, and the end of the data. The
// CDF context: the defaults at their offsets, the coefficient sets by
// quantiser index, and the counter reset on load.

#include "vyr/tests/av1/Av1SymbolEncoder.h"
#include "vyr/tests/av1/Av1TestSupport.h"
#include "vyr/video/VectorKernels.h"
#include "vyr/video/av1/CdfContext.h"
#include "vyr/video/av1/SymbolDecoder.h"
#include "vyr/video/av1/Tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace av1_symbol_decoder_tests
{
namespace
{
    using namespace vyr::video::av1;
    using namespace vyr::video::av1::test;

    // A CDF of n symbols with uneven steps, ending in 32768 and a zero counter.
    std::vector<uint16_t> MakeCdf(uint32_t n, std::mt19937& random)
    {
        std::vector<uint32_t> weights(n);
        uint32_t total = 0;
        for (uint32_t& w : weights)
        {
            w = 1 + random() % 100;
            total += w;
        }
        std::vector<uint16_t> cdf(n + 1, 0);
        uint32_t sum = 0;
        for (uint32_t i = 0; i + 1 < n; ++i)
        {
            sum += weights[i];
            cdf[i] = uint16_t(std::clamp<uint32_t>(sum * 32768 / total, 1, 32767));
            if (i > 0 && cdf[i] < cdf[i - 1])
                cdf[i] = cdf[i - 1];
        }
        cdf[n - 1] = 32768;
        return cdf;
    }

    uint32_t DecodeFixed(SymbolDecoder& d, uint16_t* cdf, uint32_t n)
    {
        switch (n)
        {
        case 2: return d.DecodeSymbol2(cdf);
        case 3: return d.DecodeSymbol3(cdf);
        case 4: return d.DecodeSymbol4(cdf);
        case 5: return d.DecodeSymbol5(cdf);
        case 6: return d.DecodeSymbol6(cdf);
        case 7: return d.DecodeSymbol7(cdf);
        case 8: return d.DecodeSymbol8(cdf);
        case 9: return d.DecodeSymbol9(cdf);
        case 10: return d.DecodeSymbol10(cdf);
        case 11: return d.DecodeSymbol11(cdf);
        case 12: return d.DecodeSymbol12(cdf);
        case 13: return d.DecodeSymbol13(cdf);
        case 14: return d.DecodeSymbol14(cdf);
        case 16: return d.DecodeSymbol16(cdf);
        default: return d.DecodeSymbol(cdf, n);
        }
    }

    struct Step
    {
        // 0 for a literal of `symbol`'s bits, else the alphabet size.
        uint32_t n;
        uint32_t cdfIndex;
        uint32_t symbol;
        uint32_t literalBits;
        // The symbol's CDF after it, as the encoder adapted it.
        std::vector<uint16_t> after;
    };

    TEST(Av1SymbolDecoder, DecodesWhatTheEncoderCodedWithAdaptation)
    {
        for (bool disableUpdate : {false, true})
            for (uint32_t seed = 1; seed <= 6; ++seed)
            {
                std::mt19937 random(seed);
                // One CDF per alphabet size from 2 to 16, 15 included (through DecodeSymbol).
                std::vector<std::vector<uint16_t>> encoderCdfs;
                for (uint32_t n = 2; n <= 16; ++n)
                    encoderCdfs.push_back(MakeCdf(n, random));
                std::vector<std::vector<uint16_t>> decoderCdfs = encoderCdfs;
                const std::vector<std::vector<uint16_t>> startCdfs = encoderCdfs;

                std::vector<Step> steps;
                SymbolEncoder encoder;
                for (uint32_t i = 0; i < 3000; ++i)
                {
                    Step step{};
                    if (random() % 8 == 0)
                    {
                        step.literalBits = random() % 33;
                        step.symbol = step.literalBits == 32 ? uint32_t(random())
                                                             : uint32_t(random() & ((1ull << step.literalBits) - 1));
                        for (uint32_t b = step.literalBits; b-- > 0;)
                            encoder.EncodeBit((step.symbol >> b) & 1);
                    }
                    else
                    {
                        // Skewed towards few sizes so that counters pass 15 and 32.
                        step.n = random() % 3 == 0 ? 2 + random() % 15 : 2 + random() % 3;
                        step.cdfIndex = step.n - 2;
                        // Mostly the likeliest symbols, sometimes any.
                        step.symbol = random() % 4 == 0 ? random() % step.n : random() % 2;
                        encoder.EncodeSymbol(encoderCdfs[step.cdfIndex].data(), step.n, step.symbol, !disableUpdate);
                        step.after = encoderCdfs[step.cdfIndex];
                    }
                    steps.push_back(step);
                }
                const Bytes data = encoder.Finish();

                SymbolDecoder decoder;
                decoder.Init(data.data(), data.size(), disableUpdate);
                for (size_t i = 0; i < steps.size(); ++i)
                {
                    const Step& step = steps[i];
                    if (step.n == 0)
                    {
                        ASSERT_EQ(decoder.ReadLiteral(step.literalBits), step.symbol) << "step " << i;
                        continue;
                    }
                    ASSERT_EQ(DecodeFixed(decoder, decoderCdfs[step.cdfIndex].data(), step.n), step.symbol)
                        << "seed " << seed << " step " << i << " of " << step.n << " symbols";
                    ASSERT_EQ(decoderCdfs[step.cdfIndex], step.after) << "step " << i;
                    ASSERT_GE(decoder.range, 0x8000u);
                    ASSERT_LE(decoder.range, 0xFFFFu);
                }
                for (size_t c = 0; c < decoderCdfs.size(); ++c)
                {
                    EXPECT_EQ(decoderCdfs[c], encoderCdfs[c]);
                    // The last cumulative value never moves.
                    EXPECT_EQ(decoderCdfs[c][c + 1], 32768);
                    if (disableUpdate)
                    {
                        EXPECT_EQ(decoderCdfs[c], startCdfs[c]);
                    }
                }
                if (!disableUpdate)
                {
                    EXPECT_EQ(decoderCdfs[0][2], 32) << "the counter stops at 32";
                }
                // All the data and no more than 14 bits past it.
                EXPECT_GE(decoder.bitsLeft, -14);
            }
    }

    TEST(Av1SymbolDecoder, AdaptationRateFollowsTheCounter)
    {
        // A two-symbol CDF that always decodes 0 moves by >> 4 until the
        // counter passes 15, then >> 5, then >> 6 from 32 on; four or more
        // symbols start at >> 5.
        for (uint32_t n : {2u, 3u, 4u, 8u})
        {
            std::vector<uint16_t> cdf(n + 1, 0);
            for (uint32_t i = 0; i + 1 < n; ++i)
                cdf[i] = uint16_t(16384 + i * (16384 / n));
            cdf[n - 1] = 32768;
            SymbolEncoder encoder;
            std::vector<uint16_t> encoderCdf = cdf;
            for (uint32_t i = 0; i < 40; ++i)
                encoder.EncodeSymbol(encoderCdf.data(), n, 0, true);
            const Bytes data = encoder.Finish();
            SymbolDecoder decoder;
            decoder.Init(data.data(), data.size(), false);
            const uint32_t base = n < 4 ? 4 : 5;
            for (uint32_t i = 0; i < 40; ++i)
            {
                const uint16_t before = cdf[0];
                const uint32_t count = cdf[n];
                ASSERT_EQ(decoder.DecodeSymbol(cdf.data(), n), 0u);
                const uint32_t rate = base + (count > 15) + (count > 31);
                EXPECT_EQ(cdf[0], before + ((32768 - before) >> rate)) << n << " " << i;
                EXPECT_EQ(cdf[n], std::min(count + 1, 32u));
                EXPECT_EQ(cdf[n - 1], 32768);
            }
        }
    }

    TEST(Av1SymbolDecoder, TheEndOfTheData)
    {
        // No data: decoding goes on as over zero bytes, bitsLeft starts at -15.
        SymbolDecoder empty;
        empty.Init(nullptr, 0, false);
        EXPECT_EQ(empty.bitsLeft, -15);
        EXPECT_EQ(empty.range, 0x8000u);
        EXPECT_EQ(empty.count, 57);
        const uint8_t zeros[8] = {};
        SymbolDecoder zero;
        zero.Init(zeros, sizeof zeros, false);
        EXPECT_EQ(empty.window, zero.window);
        uint16_t a[3] = {10000, 32768, 0};
        uint16_t b[3] = {10000, 32768, 0};
        for (uint32_t i = 0; i < 40; ++i)
            EXPECT_EQ(empty.DecodeSymbol2(a), zero.DecodeSymbol2(b));
        EXPECT_EQ(empty.ReadLiteral(20), zero.ReadLiteral(20));

        // ReadLiteral(0) reads nothing.
        SymbolDecoder d;
        d.Init(zeros, sizeof zeros, false);
        const SymbolDecoder before = d;
        EXPECT_EQ(d.ReadLiteral(0), 0u);
        EXPECT_EQ(d.window, before.window);
        EXPECT_EQ(d.count, before.count);
        EXPECT_EQ(d.range, before.range);
        EXPECT_EQ(d.bitsLeft, before.bitsLeft);
        EXPECT_EQ(d.position, before.position);

        // Data cut in the middle still decodes its first symbols; the bits
        // shifted in past the end are counted in bitsLeft.
        std::mt19937 random(99);
        SymbolEncoder encoder;
        std::vector<uint32_t> bits;
        for (uint32_t i = 0; i < 400; ++i)
        {
            bits.push_back(random() & 1);
            encoder.EncodeBit(bits.back());
        }
        const Bytes data = encoder.Finish();
        SymbolDecoder whole;
        whole.Init(data.data(), data.size(), false);
        for (uint32_t bit : bits)
            ASSERT_EQ(whole.ReadLiteral(1), bit);
        // Equiprobable bits shift one bit each: 400 bits into 8 x size - 15.
        EXPECT_EQ(whole.bitsLeft, int64_t(data.size()) * 8 - 15 - 400);
        EXPECT_GE(whole.bitsLeft, -14);
        SymbolDecoder cut;
        cut.Init(data.data(), data.size() - 10, false);
        for (uint32_t i = 0; i < 300; ++i)
            ASSERT_EQ(cut.ReadLiteral(1), bits[i]);
        for (uint32_t i = 300; i < 400; ++i)
            cut.ReadLiteral(1);
        EXPECT_LT(cut.bitsLeft, -14);
    }

    TEST(Av1SymbolDecoder, FourSymbolVectorPathMatchesTheScalarPath)
    {
        // Two decoders on the same random bytes, one set up with the vector
        // kernels off, decode the same steps each on its own copies of the
        // CDFs: every symbol, CDF and decoder field must agree. The CDFs
        // include the extremes (values of 0, of 32767, runs of equal values)
        // and counters on both sides of 15 and 32; other steps between the
        // four-symbol ones move the range about.
        const KernelChoice restore;
        for (bool disableUpdate : {false, true})
            for (uint32_t seed = 1; seed <= 4; ++seed)
            {
                std::mt19937 random(seed);
                std::vector<uint8_t> data(6000);
                for (uint8_t& byte : data)
                    byte = uint8_t(random() % 4 == 0 ? 0xFF * (random() & 1) : random());
                std::vector<std::vector<uint16_t>> cdfs = {
                    {0, 0, 0, 32768, 0},         {32767, 32767, 32767, 32768, 0}, {0, 16384, 32767, 32768, 31},
                    {1, 2, 3, 32768, 15},        {20000, 20000, 30000, 32768, 16}, {100, 32000, 32700, 32768, 32},
                };
                for (uint32_t i = 0; i < 10; ++i)
                {
                    std::vector<uint16_t> cdf = MakeCdf(4, random);
                    cdf[4] = uint16_t(random() % 33);
                    cdfs.push_back(cdf);
                }
                std::vector<std::vector<uint16_t>> vectorCdfs = cdfs;
                uint16_t scalarTwo[3] = {12000, 32768, 0};
                uint16_t vectorTwo[3] = {12000, 32768, 0};
                vyr::video::SetVectorKernelsEnabled(false);
                SymbolDecoder scalar;
                scalar.Init(data.data(), data.size(), disableUpdate);
                vyr::video::SetVectorKernelsEnabled(true);
                SymbolDecoder vector;
                vector.Init(data.data(), data.size(), disableUpdate);
                ASSERT_EQ(scalar.vectorSymbols, 0);
                ASSERT_EQ(vector.vectorSymbols, 1);
                uint32_t counts[4] = {};
                for (uint32_t i = 0; i < 20000; ++i)
                {
                    const uint32_t kind = random() % 8;
                    if (kind == 0)
                    {
                        const uint32_t bits = random() % 5;
                        ASSERT_EQ(scalar.ReadLiteral(bits), vector.ReadLiteral(bits)) << "step " << i;
                    }
                    else if (kind == 1)
                        ASSERT_EQ(scalar.DecodeSymbol2(scalarTwo), vector.DecodeSymbol2(vectorTwo)) << "step " << i;
                    else
                    {
                        const size_t c = random() % cdfs.size();
                        const uint32_t symbol = scalar.DecodeSymbol4(cdfs[c].data());
                        ASSERT_EQ(symbol, vector.DecodeSymbol4(vectorCdfs[c].data())) << "seed " << seed << " step " << i;
                        ASSERT_EQ(cdfs[c], vectorCdfs[c]) << "seed " << seed << " step " << i;
                        ++counts[symbol];
                    }
                    ASSERT_EQ(scalar.range, vector.range) << "step " << i;
                    ASSERT_EQ(scalar.window, vector.window) << "step " << i;
                    ASSERT_EQ(scalar.count, vector.count) << "step " << i;
                    ASSERT_EQ(scalar.bitsLeft, vector.bitsLeft) << "step " << i;
                }
                // Every symbol came up, so every interval end was taken.
                for (uint32_t k = 0; k < 4; ++k)
                    EXPECT_GT(counts[k], 0u) << "symbol " << k;
            }
    }

    TEST(Av1SymbolDecoder, FourSymbolVectorPathTakesTheFirstSplitNotAboveTheValueOfAnyCdf)
    {
        // CDFs that do not rise make split points that do not fall, so the
        // splits above the value need not be the first ones: both paths must
        // still take the first symbol whose split is not above it. One decode
        // from each leading byte puts the value at every place among the
        // splits; `seen` is a symbol that must come up, in the second case
        // with the value below the first and third splits but not the second.
        struct Case
        {
            std::vector<uint16_t> cdf;
            uint32_t seen;
        };
        const KernelChoice restore;
        for (const Case& test : {Case{{20000, 100, 30000, 32768, 0}, 2}, Case{{100, 30000, 200, 32768, 0}, 1}})
        {
            uint32_t counts[4] = {};
            for (uint32_t lead = 0; lead < 256; ++lead)
            {
                const uint8_t data[4] = {uint8_t(lead), 0x5A, 0xC3, 0x0F};
                std::vector<uint16_t> scalarCdf = test.cdf;
                std::vector<uint16_t> vectorCdf = test.cdf;
                vyr::video::SetVectorKernelsEnabled(false);
                SymbolDecoder scalar;
                scalar.Init(data, sizeof data, false);
                vyr::video::SetVectorKernelsEnabled(true);
                SymbolDecoder vector;
                vector.Init(data, sizeof data, false);
                const uint32_t symbol = scalar.DecodeSymbol4(scalarCdf.data());
                ASSERT_EQ(vector.DecodeSymbol4(vectorCdf.data()), symbol) << "CDF " << test.cdf[0] << " lead " << lead;
                ASSERT_EQ(vectorCdf, scalarCdf) << "CDF " << test.cdf[0] << " lead " << lead;
                ASSERT_EQ(vector.range, scalar.range) << "CDF " << test.cdf[0] << " lead " << lead;
                ASSERT_EQ(vector.window, scalar.window) << "CDF " << test.cdf[0] << " lead " << lead;
                ++counts[symbol];
            }
            EXPECT_GT(counts[test.seen], 0u) << "CDF " << test.cdf[0];
        }
    }

    TEST(Av1CdfContext, DefaultsLandAtTheirOffsets)
    {
        CdfContext context;
        std::memset(&context, 0xEE, sizeof context);
        InitDefaultCdfs(context);
        InitCoefficientCdfs(context, 0);
        // First and last arrays of each part, checked against the text's values.
        const uint16_t yMode[14] = {22801, 23489, 24293, 24756, 25601, 26123, 26606, 27418, 27945, 29228, 29685,
                                    30349, 32768, 0};
        EXPECT_EQ(std::memcmp(context.At(cdf::YModeCdf), yMode, sizeof yMode), 0);
        EXPECT_EQ(std::memcmp(context.At(cdf::YModeCdf), tables::DefaultCdfs, sizeof yMode), 0);
        EXPECT_EQ(context.values[cdf::RestorationTypeCdf + 2], 32768);
        EXPECT_EQ(context.values[cdf::RestorationTypeCdf + 3], 0);
        EXPECT_EQ(cdf::RestorationTypeCdf + 4, CdfNonCoefficientValues);
        EXPECT_EQ(cdf::TxbSkipCdf, CdfNonCoefficientValues);
        EXPECT_EQ(cdf::CoeffBrCdf + 5 * 2 * 21 * 5, CdfContextValues);
        EXPECT_EQ(context.values[CdfContextValues - 2], 32768);
        EXPECT_EQ(context.values[CdfContextValues - 1], 0);
        // Motion vector CDFs repeat one default per context (and component).
        for (uint32_t copy = 0; copy < 4; ++copy)
            EXPECT_EQ(std::memcmp(context.At(cdf::MvBitCdf + copy * 30), context.At(cdf::MvBitCdf), 60), 0);
        EXPECT_EQ(std::memcmp(context.At(cdf::DeltaLFMultiCdf + 15), context.At(cdf::DeltaLFCdf), 10), 0);

        // Every CDF of the context: increasing, ending in 32768 and a zero
        // counter, and nowhere else 32768. Walk with the counter-reset rule.
        uint32_t ends = 0;
        for (uint32_t i = 0; i < CdfContextValues; ++i)
        {
            if (context.values[i] == 32768)
            {
                ASSERT_LT(i + 1, CdfContextValues);
                EXPECT_EQ(context.values[i + 1], 0);
                ++i;
                ++ends;
            }
        }
        EXPECT_EQ(context.values[CdfContextValues - 2], 32768);
        // The number of CDFs of the layout.
        EXPECT_EQ(ends, 1476u);
    }

    TEST(Av1CdfContext, CoefficientSetsByQuantiserIndex)
    {
        struct Case
        {
            uint32_t baseQIdx;
            uint32_t set;
        };
        const Case cases[] = {{0, 0}, {20, 0}, {21, 1}, {60, 1}, {61, 2}, {120, 2}, {121, 3}, {255, 3}};
        for (const Case& c : cases)
        {
            EXPECT_EQ(CoefficientCdfSet(c.baseQIdx), c.set) << c.baseQIdx;
            CdfContext context;
            InitDefaultCdfs(context);
            InitCoefficientCdfs(context, c.baseQIdx);
            EXPECT_EQ(std::memcmp(context.At(cdf::TxbSkipCdf), tables::DefaultCoefficientCdfs[c.set],
                                  CdfCoefficientValues * 2),
                      0);
        }
        // The sets differ, so the split points matter.
        EXPECT_NE(std::memcmp(tables::DefaultCoefficientCdfs[0], tables::DefaultCoefficientCdfs[1],
                              CdfCoefficientValues * 2),
                  0);
        // The first TxbSkip CDF of set 0 as the text gives it.
        EXPECT_EQ(tables::DefaultCoefficientCdfs[0][0], 31849);
        EXPECT_EQ(tables::DefaultCoefficientCdfs[0][1], 32768);
        EXPECT_EQ(tables::DefaultCoefficientCdfs[0][2], 0);
    }

    TEST(Av1CdfContext, LoadingResetsEveryCounter)
    {
        CdfContext context;
        InitDefaultCdfs(context);
        InitCoefficientCdfs(context, 100);
        // Adapt a spread of CDFs through the decoder, as a tile would.
        std::mt19937 random(5);
        Bytes data(4000);
        for (uint8_t& b : data)
            b = uint8_t(random());
        SymbolDecoder decoder;
        decoder.Init(data.data(), data.size(), false);
        for (uint32_t i = 0; i < 2000; ++i)
        {
            decoder.DecodeSymbol2(context.At(cdf::SkipCdf + 3 * (i % 3)));
            decoder.DecodeSymbol13(context.At(cdf::YModeCdf + 14 * (i % 4)));
            decoder.DecodeSymbol4(context.At(cdf::CoeffBaseCdf + 5 * (i % 420))); // [5][2][42] CDFs
            decoder.DecodeSymbol16(context.At(cdf::WedgeIndexCdf + 17 * (i % 22)));
        }
        EXPECT_EQ(context.values[cdf::SkipCdf + 2], 32);
        CdfContext saved = context;
        CdfContext loaded;
        LoadCdfs(loaded, saved.values);
        uint32_t counters = 0;
        for (uint32_t i = 0; i < CdfContextValues; ++i)
        {
            if (saved.values[i] == 32768)
            {
                EXPECT_EQ(loaded.values[i], 32768);
                EXPECT_EQ(loaded.values[i + 1], 0) << i;
                counters += saved.values[i + 1] != 0;
                ++i;
                continue;
            }
            EXPECT_EQ(loaded.values[i], saved.values[i]) << i;
        }
        // Hundreds of CDFs had counted; all start again from 0.
        EXPECT_GT(counters, 100u);
    }
}
}
