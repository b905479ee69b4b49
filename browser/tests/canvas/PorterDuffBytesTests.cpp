// The 8-bit integer forms of "source-atop", "destination-over",
// "destination-atop" and "xor" for solid colours: the SSE2 and AVX2 loops
// against their one-pixel twin, and all of them against the float span
// compositors, over every pair of a colour byte and an alpha byte.
#include "browser/canvas/Context2D.h"
#include "browser/canvas/PorterDuffBytes.h"
#include "browser/graphics/Blend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace porter_duff_bytes_tests
{
using namespace browser::canvas;

namespace
{
    constexpr CompositeOperation Operations[] = {3, 4, 7, 10};

    // 65,543 pixels: every (colour byte, alpha byte) pair in each colour
    // channel, valid premultiplied or not, and seven more so that the last
    // pixels go from the 256-bit steps through the 128-bit step and the
    // one-pixel tail.
    std::vector<uint8_t> EveryPair()
    {
        std::vector<uint8_t> out(4 * (65536 + 7));
        for (uint32_t k = 0; k < 65536 + 7; ++k)
        {
            const uint32_t x = k & 255u, y = (k >> 8) & 255u;
            out[4 * k] = uint8_t(x);
            out[4 * k + 1] = uint8_t(255 - x);
            out[4 * k + 2] = uint8_t(x ^ y);
            out[4 * k + 3] = uint8_t(y ^ (k >> 16));
        }
        return out;
    }

    struct ColourCase
    {
        const char* name;
        PackedRGBA colour;
        float globalAlpha;
    };

    // Opaque, half-transparent, the smallest alphas (a source that rounds to
    // a transparent byte and one that is transparent in floats too), full
    // channels under a global alpha.
    constexpr ColourCase Colours[] = {
        {"opaque", 0xff2090e0u, 1.0f},        {"half", 0x80dca028u, 1.0f},       {"half, global 0.5", 0x80dca028u, 0.5f},
        {"alpha 1", 0x01ffffffu, 1.0f},       {"global 0.001", 0x80dca028u, 0.001f}, {"transparent", 0x00ffffffu, 1.0f},
        {"white, global 0.75", 0xffffffffu, 0.75f},
    };

    std::string Name(CompositeOperation op, const ColourCase& c, bool opaque)
    {
        const core::StringView name = CompositeOperationName(op);
        return std::string(name.Data(), name.Length()) + ", " + c.name + (opaque ? ", opaque" : "");
    }

    // The first differing pixel beyond the tolerance, or -1.
    int64_t FirstApart(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int tolerance)
    {
        for (size_t i = 0; i < a.size(); ++i)
            if (std::abs(int(a[i]) - int(b[i])) > tolerance)
                return int64_t(i / 4);
        return -1;
    }
}

TEST(PorterDuffBytesTest, VectorLoopsGiveTheTwinsBytes)
{
    const std::vector<uint8_t> pairs = EveryPair();
    const int64_t count = int64_t(pairs.size() / 4);
    for (const CompositeOperation op : Operations)
        for (const ColourCase& c : Colours)
            for (const bool opaque : {false, true})
            {
                PorterDuffBytes form;
                ASSERT_TRUE(MakePorterDuffBytes(op, Context2D::ColourSource(c.colour).premultiplied, c.globalAlpha,
                                                opaque, form));
                std::vector<uint8_t> twin = pairs;
                ApplyPorterDuffBytesScalar(twin.data(), count, form);
                for (const bool wide : {true, false})
                {
                    browser::graphics::AllowWidePixelPaths(wide);
                    std::vector<uint8_t> vector = pairs;
                    ApplyPorterDuffBytes(vector.data(), count, form);
                    EXPECT_EQ(FirstApart(twin, vector, 0), -1) << Name(op, c, opaque) << (wide ? ", wide" : ", SSE2");
                }
                browser::graphics::AllowWidePixelPaths(true);
            }
}

TEST(PorterDuffBytesTest, WithinALevelOfTheFloatRoutine)
{
    // The colour rounded to bytes moves a result by at most half a level
    // before the one rounding of the sum, so no byte is more than 1 from the
    // float routine's; a transparent source under a bounded operation keeps
    // every pixel as the routine does.
    const std::vector<uint8_t> pairs = EveryPair();
    const int32_t count = int32_t(pairs.size() / 4);
    std::vector<float> planes(4 * size_t(count));
    for (const CompositeOperation op : Operations)
        for (const ColourCase& c : Colours)
            for (const bool opaque : {false, true})
            {
                const Context2D::ColourSource source(c.colour);
                const SpanPlanes spans{planes.data(), planes.data() + count, planes.data() + 2 * count,
                                       planes.data() + 3 * count};
                for (int32_t i = 0; i < count; ++i)
                {
                    spans.r[i] = source.premultiplied[0];
                    spans.g[i] = source.premultiplied[1];
                    spans.b[i] = source.premultiplied[2];
                    spans.a[i] = source.premultiplied[3];
                }
                std::vector<uint8_t> floats = pairs;
                SelectScalarSpanCompositor(op, false)(floats.data(), spans, nullptr, count, c.globalAlpha, opaque);
                PorterDuffBytes form;
                ASSERT_TRUE(MakePorterDuffBytes(op, source.premultiplied, c.globalAlpha, opaque, form));
                std::vector<uint8_t> bytes = pairs;
                ApplyPorterDuffBytes(bytes.data(), count, form);
                EXPECT_EQ(FirstApart(floats, bytes, 1), -1) << Name(op, c, opaque);
                if (c.colour >> 24 == 0 && op != 7)
                {
                    EXPECT_EQ(FirstApart(pairs, bytes, 0), -1) << Name(op, c, opaque) << " changed a pixel";
                }
            }
}

TEST(PorterDuffBytesTest, OnlyTheFourOperationsHaveAForm)
{
    const float colour[4] = {0.25f, 0.5f, 0.125f, 0.5f};
    for (CompositeOperation op = 0; op < CompositeOperationCount; ++op)
    {
        PorterDuffBytes form;
        const bool expected = op == 3 || op == 4 || op == 7 || op == 10;
        EXPECT_EQ(MakePorterDuffBytes(op, colour, 1.0f, false, form), expected) << int(op);
        EXPECT_EQ(HasPorterDuffBytes(op), expected) << int(op);
    }
}

TEST(PorterDuffBytesTest, WeightedFormsGiveTheTwinsBytesAndStayWithinALevelOfTheMaskedRoutine)
{
    // "lighter"'s weighted add and the weighted blend of "copy" and "clear"
    // towards their pixel at full weight, over every destination byte under
    // clip weights at the edges of their rounding to bytes (half a step
    // either side of 0.5 / 255 and 254.5 / 255), the smallest the direct
    // forms send here (2^-10), a half and 1; NaN, 0 and below 0 only
    // against the twin (the caller keeps those pixels itself).
    struct Form
    {
        CompositeOperation op;
        void (*vector)(uint8_t*, const float*, int64_t, uint32_t, bool) noexcept;
        void (*twin)(uint8_t*, const float*, int64_t, uint32_t, bool) noexcept;
    };
    const Form forms[] = {{8, AddWeightedBytes, AddWeightedBytesScalar},
                          {CopyOperation, LerpWeightedBytes, LerpWeightedBytesScalar},
                          {ClearOperation, LerpWeightedBytes, LerpWeightedBytesScalar}};
    const float weights[] = {0.0009766f, 0.5f / 255.0f - 1e-6f, 0.5f / 255.0f + 1e-6f, 0.25f, 0.5f,
                             254.5f / 255.0f - 1e-6f, 254.5f / 255.0f + 1e-6f, 1.0f};
    const float refused[] = {std::nanf(""), 0.0f, -0.5f, 1.5f};
    constexpr int WeightCount = sizeof(weights) / sizeof(weights[0]);
    // 256 pixels a weight, one byte value in every channel but alpha, which
    // runs the other way; and three more for the one-pixel tail.
    constexpr int32_t count = 256 * WeightCount + 3;
    std::vector<uint8_t> pixels(4 * size_t(count));
    std::vector<float> clip(static_cast<size_t>(count)), refusedClip(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
    {
        for (int c = 0; c < 3; ++c)
            pixels[4 * size_t(i) + size_t(c)] = uint8_t(i + 85 * c);
        pixels[4 * size_t(i) + 3] = uint8_t(255 - i);
        clip[size_t(i)] = weights[(i / 256) % WeightCount];
        refusedClip[size_t(i)] = refused[i % 4];
    }
    std::vector<float> planes(4 * size_t(count));
    const SpanPlanes spans{planes.data(), planes.data() + count, planes.data() + 2 * count, planes.data() + 3 * count};
    for (const Form& form : forms)
        for (const ColourCase& c : Colours)
            for (const bool opaque : {false, true})
            {
                const Context2D::ColourSource source(c.colour);
                // "lighter" keeps every pixel of a transparent source.
                if (form.op == 8 && !(source.premultiplied[3] * c.globalAlpha > 0.0f))
                    continue;
                // The add or the pixel the direct forms take: the unmasked
                // routine's bytes over 0.
                uint32_t zeros[8] = {};
                const float ones[8] = {1, 1, 1, 1, 1, 1, 1, 1};
                SolidSpanPainter painter(SelectSpanCompositor(form.op, false), source.premultiplied, c.globalAlpha, opaque,
                                         true, 8);
                painter.Flush(reinterpret_cast<uint8_t*>(zeros), ones, 8);
                const std::string name = Name(form.op, c, opaque);
                for (const std::vector<float>* weightsOf : {&clip, &refusedClip})
                {
                    std::vector<uint8_t> twin = pixels, vector = pixels, inThrees = pixels;
                    form.twin(twin.data(), weightsOf->data(), count, zeros[0], opaque);
                    form.vector(vector.data(), weightsOf->data(), count, zeros[0], opaque);
                    EXPECT_EQ(FirstApart(twin, vector, 0), -1) << name;
                    // Runs of three, as in a clip's edge: every pixel through the one-pixel step.
                    for (int32_t k = 0; k < count; k += 3)
                        form.vector(inThrees.data() + 4 * k, weightsOf->data() + k, std::min(3, count - k), zeros[0], opaque);
                    EXPECT_EQ(FirstApart(twin, inThrees, 0), -1) << name << ", in runs of three";
                }
                for (int32_t i = 0; i < count; ++i)
                {
                    spans.r[i] = source.premultiplied[0];
                    spans.g[i] = source.premultiplied[1];
                    spans.b[i] = source.premultiplied[2];
                    spans.a[i] = source.premultiplied[3];
                }
                std::vector<uint8_t> floats = pixels, bytes = pixels;
                SelectScalarSpanCompositor(form.op, true)(floats.data(), spans, clip.data(), count, c.globalAlpha, opaque);
                form.vector(bytes.data(), clip.data(), count, zeros[0], opaque);
                EXPECT_EQ(FirstApart(floats, bytes, 1), -1) << name;
            }
}

TEST(PorterDuffBytesTest, SaturatingAddGivesTheTwinsAndTheRoutinesBytes)
{
    // Every destination byte in every channel under the additive colours'
    // adds (the lighter routine's bytes over 0): the 256-bit, 128-bit and
    // one-pixel loops must give the same bytes, and those of the unmasked
    // routine, whose table the painter finds additive.
    const std::vector<uint8_t> pixels = EveryPair();
    const int64_t count = int64_t(pixels.size() / 4);
    for (const ColourCase& c : Colours)
        for (const bool opaque : {false, true})
        {
            const Context2D::ColourSource source(c.colour);
            SolidSpanPainter painter(SelectSpanCompositor(8, false), source.premultiplied, c.globalAlpha, opaque, true, 256);
            painter.UseTables(8);
            painter.MakeChannelTables();
            const std::string name = Name(8, c, opaque);
            if (!painter.channelAdditive)
                continue;
            uint32_t add = 0;
            for (int k = 0; k < 4; ++k)
                add |= uint32_t(painter.channelTable[k][0]) << (8 * k);
            std::vector<uint8_t> twin = pixels, routine = pixels;
            AddBytesScalar(twin.data(), count, add);
            std::vector<float> planes(4 * size_t(count));
            const SpanPlanes spans{planes.data(), planes.data() + count, planes.data() + 2 * count, planes.data() + 3 * count};
            for (int64_t i = 0; i < count; ++i)
            {
                spans.r[i] = source.premultiplied[0];
                spans.g[i] = source.premultiplied[1];
                spans.b[i] = source.premultiplied[2];
                spans.a[i] = source.premultiplied[3];
            }
            SelectScalarSpanCompositor(8, false)(routine.data(), spans, nullptr, int32_t(count), c.globalAlpha, opaque);
            EXPECT_EQ(FirstApart(twin, routine, 0), -1) << name;
            for (const bool wide : {true, false})
            {
                browser::graphics::AllowWidePixelPaths(wide);
                std::vector<uint8_t> vector = pixels;
                AddBytes(vector.data(), count, add);
                EXPECT_EQ(FirstApart(twin, vector, 0), -1) << name << (wide ? ", 256-bit" : ", 128-bit");
            }
            browser::graphics::AllowWidePixelPaths(true);
        }
}
}
