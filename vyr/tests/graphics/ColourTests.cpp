/*
 * Checks the float colour type against expected values: conversion to and from bytes, to and from
 * HSL, and through the sRGB curve. Exact comparison is used where a result must be reproducible to
 * the bit, and a small tolerance where rounding may differ. HSL values travel in the same
 * four-channel type, with hue in red, saturation in green and lightness in blue, so a colour's
 * meaning depends on which conversion it last went through. The tests share no state and can run
 * in any order.
 */
#include "vyr/graphics/Colour.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace colour_tests
{
namespace
{
    using Bytes = vyr::graphics::Colour<unsigned char>;
    using Floats = vyr::graphics::Colour<float>;

    // Copies the representation out, so a comparison covers every bit of the float with no
    // tolerance.
    uint32_t Bits(float f)
    {
        uint32_t b;
        std::memcpy(&b, &f, 4);
        return b;
    }

    TEST(ColourTests, BytesToFloatsMultiplyByTheReciprocal)
    {
        const Floats c = Floats::FromRGBA8(Bytes{255, 128, 0, 1});
        EXPECT_EQ(1.0f, c.red);
        EXPECT_EQ(0.50196081f, c.green);
        EXPECT_EQ(0.0f, c.blue);
        // A byte of 1 yields the multiplier itself, so this pins the single-precision value of
        // 1/255.
        EXPECT_EQ(0x3B808081u, Bits(c.alpha));
    }

    TEST(ColourTests, FloatsToBytesTruncateOrRound)
    {
        const Floats half{0.5f, 1.0f, 0.0f, 0.5f};
        // 0.5 * 255 is 127.5, which truncates to 127 and rounds to 128.
        EXPECT_EQ((Bytes{127, 255, 0, 127}), Floats::ToRGBA8(half));
        EXPECT_EQ((Bytes{128, 255, 0, 128}), Floats::ToRGBA8Rounded(half));
        // Truncation is the strict half here: a product even slightly below the whole number would
        // come back one lower.
        for (int b = 0; b < 256; ++b)
        {
            const unsigned char v = static_cast<unsigned char>(b);
            const Floats f = Floats::FromRGBA8(Bytes{v, v, v, v});
            ASSERT_EQ((Bytes{v, v, v, v}), Floats::ToRGBA8(f)) << b;
            ASSERT_EQ((Bytes{v, v, v, v}), Floats::ToRGBA8Rounded(f)) << b;
        }
    }

    TEST(ColourTests, OutOfRangeChannelsSaturate)
    {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        // 1e30 times 255 doesn't fit an integer, so the limit has to apply before the conversion;
        // NaN must end as 0.
        const Floats wild{2.0f, -1.0f, nan, 1e30f};
        EXPECT_EQ((Bytes{255, 0, 0, 255}), Floats::ToRGBA8(wild));
        EXPECT_EQ((Bytes{255, 0, 0, 255}), Floats::ToRGBA8Rounded(wild));
    }

    TEST(ColourTests, RGBToHSL)
    {
        struct Case
        {
            Floats rgb;
            // Hue is a fraction of a full turn, not degrees: magenta is 5/6, where 300 degrees
            // would be expected.
            float hue, saturation, lightness;
        } cases[] = {
            {{1, 0, 0, 1}, 0.0f, 1.0f, 0.5f},
            {{0, 1, 0, 1}, 0.33333334f, 1.0f, 0.5f},
            {{0, 0, 1, 1}, 0.6666667f, 1.0f, 0.5f},
            {{1, 0, 1, 1}, 5.0f / 6.0f, 1.0f, 0.5f},
            {{1, 1, 0, 1}, 0.16666667f, 1.0f, 0.5f},  // red wins over green
            {{0, 1, 1, 1}, 0.5f, 1.0f, 0.5f},         // green wins over blue
            {{0.5f, 0.5f, 0.5f, 1}, 0.0f, 0.0f, 0.5f},
            {{1, 0.5f, 0.5f, 1}, 0.0f, 1.0f, 0.75f},
            {{0.2f, 0.1f, 0.1f, 1}, 0.0f, 1.0f / 3.0f, 0.15f},
        };
        for (const Case& c : cases)
        {
            const Floats hsl = Floats::ToHSL(c.rgb);
            EXPECT_NEAR(c.hue, hsl.red, 1e-6f) << c.rgb.red << " " << c.rgb.green << " " << c.rgb.blue;
            EXPECT_NEAR(c.saturation, hsl.green, 1e-6f) << c.rgb.red << " " << c.rgb.green << " " << c.rgb.blue;
            EXPECT_NEAR(c.lightness, hsl.blue, 1e-6f) << c.rgb.red << " " << c.rgb.green << " " << c.rgb.blue;
        }
        EXPECT_EQ(0.25f, Floats::ToHSL(Floats{1, 0, 0, 0.25f}).alpha);
    }

    TEST(ColourTests, HSLToRGBInPlace)
    {
        struct Case
        {
            Floats hsl;
            Floats rgb;
        } cases[] = {
            {{0.3f, 0.0f, 0.4f, 0.7f}, {0.4f, 0.4f, 0.4f, 0.7f}},
            {{0.0f, 1.0f, 0.5f, 1.0f}, {1, 0, 0, 1}},
            {{0.33333334f, 1.0f, 0.5f, 0.5f}, {0, 1, 0, 0.5f}},
            {{0.6666667f, 1.0f, 0.5f, 0.0f}, {0, 0, 1, 0}},
            {{0.0f, 1.0f, 0.75f, 1.0f}, {1, 0.5f, 0.5f, 1}},
        };
        for (const Case& c : cases)
        {
            // FromHSL overwrites its argument as well as returning the result, so it gets a copy
            // and the two are compared.
            Floats colour = c.hsl;
            const Floats returned = Floats::FromHSL(colour);
            EXPECT_EQ(returned, colour);
            EXPECT_NEAR(c.rgb.red, colour.red, 1e-6f);
            EXPECT_NEAR(c.rgb.green, colour.green, 1e-6f);
            EXPECT_NEAR(c.rgb.blue, colour.blue, 1e-6f);
            EXPECT_EQ(c.rgb.alpha, colour.alpha);
        }
        // Green comes out exact; red's blue channel keeps the rounding of
        // 0 - 1/3 + 1 in single precision (a few 1e-7).
        Floats green{0.33333334f, 1.0f, 0.5f, 1.0f};
        EXPECT_EQ((Floats{0, 1, 0, 1}), Floats::FromHSL(green));
    }

    TEST(ColourTests, HSLRoundTripOfByteColours)
    {
        // The steps 15, 17 and 51 all divide 255, so each channel reaches both 0 and 255.
        for (int r = 0; r < 256; r += 15)
            for (int g = 0; g < 256; g += 17)
                for (int b = 0; b < 256; b += 51)
                {
                    const Bytes original{static_cast<unsigned char>(r), static_cast<unsigned char>(g),
                                         static_cast<unsigned char>(b), 200};
                    Floats colour = Floats::ToHSL(Floats::FromRGBA8(original));
                    Floats::FromHSL(colour);
                    // The trip through HSL leaves small errors, so rounding is needed; truncation
                    // could lose one from a channel.
                    ASSERT_EQ(original, Floats::ToRGBA8Rounded(colour)) << r << " " << g << " " << b;
                }
    }

    TEST(ColourTests, HueToChannelSegments)
    {
        const float p = 0.2f, q = 0.8f;
        EXPECT_EQ(q, Floats::HueToChannel(p, q, 0.25f));
        EXPECT_EQ(p, Floats::HueToChannel(p, q, 0.8f));
        EXPECT_EQ(p, Floats::HueToChannel(p, q, 0.0f));
        // The rising segment: 0.2 + 0.6 * 6 * 0.1 = 0.56. Hues outside 0 to 1 wrap by one turn, so
        // 1.1 acts as 0.1 and -0.1 as 0.9.
        EXPECT_FLOAT_EQ(std::fmaf((q - p) * 6.0f, 0.1f, p), Floats::HueToChannel(p, q, 0.1f));
        EXPECT_FLOAT_EQ(Floats::HueToChannel(p, q, 0.1f), Floats::HueToChannel(p, q, 1.1f));
        EXPECT_FLOAT_EQ(Floats::HueToChannel(p, q, 0.9f), Floats::HueToChannel(p, q, -0.1f));
        // Halfway down the falling segment between 1/2 and 2/3, hence the mean of p and q.
        EXPECT_NEAR(0.5f, Floats::HueToChannel(p, q, 0.5833333f), 1e-6f);
    }

    TEST(ColourTests, SRGBCurve)
    {
        // 0.04045 is the last input on the straight part of the curve, so it must equal a plain
        // multiplication. Alpha 7 shows that alpha is neither curved nor clamped.
        const Floats linear = Floats::SRGBToLinear(Floats{0.5f, 0.04045f, 1.0f, 7.0f});
        EXPECT_NEAR(0.21404116f, linear.red, 2e-7f);
        EXPECT_EQ(0.04045f * 0.07739938f, linear.green);
        EXPECT_NEAR(1.0f, linear.blue, 1e-6f);
        EXPECT_EQ(7.0f, linear.alpha);

        const Floats encoded = Floats::LinearToSRGB(Floats{0.5f, 0.0f, 0.0031308f, -3.0f});
        EXPECT_NEAR(0.735357f, encoded.red, 1e-6f);
        EXPECT_EQ(0.0f, encoded.green);
        EXPECT_EQ(0.0031308f * 12.92f, encoded.blue);
        EXPECT_EQ(-3.0f, encoded.alpha);

        // Steps of 0.01 cross both parts of the curve: 0.04 is still on the straight part, 0.05 on
        // the power part.
        for (int i = 0; i <= 100; ++i)
        {
            const float c = static_cast<float>(i) / 100.0f;
            const Floats back = Floats::LinearToSRGB(Floats::SRGBToLinear(Floats{c, c, c, c}));
            ASSERT_NEAR(c, back.red, 1e-5f) << c;
        }
    }
}
}
