/*
 * Converts four-channel colours between bytes and floats, between RGB and HSL, and through the
 * sRGB curve. The conversions work on copies, except FromHSL, which overwrites the colour it is
 * given. FromHSL reduces saturation and lightness to two levels, p and q, and has HueToChannel
 * pick each channel from them. Narrowing to bytes goes through ClampToByte.
 */
#include "vyr/graphics/Colour.h"

#include "core/Platform.h"

#include <cmath>

namespace vyr::graphics
{
    namespace
    {
        // The single-precision constants the conversions are defined with.
        constexpr float OneOver255 = 0.003921569f;  // bits 0x3B808081
        constexpr float OneSixth = 0.16666667f;
        constexpr float OneThird = 0.33333334f;
        constexpr float TwoThirds = 0.6666667f;

        // 8-bit channels saturate: out-of-range values (which callers do not
        // pass) would otherwise have no defined conversion.
        inline unsigned char ClampToByte(float scaled) noexcept
        {
            if (!(scaled > 0.0f))
                return 0;  // also a NaN
            if (scaled >= 255.0f)
                return 255;
            return static_cast<unsigned char>(scaled);
        }

        // The power branch is ((c + 0.055) / 1.055) ^ 2.4 with the division folded into the
        // constants, and the linear slope is 1 / 12.92. Negative input takes the linear branch, so
        // PowF gets no negative base.
        inline float DecodeSRGB(float c) noexcept
        {
            if (c > 0.04045f)
                return core::Math::PowF(c * 0.94786733f + 0.052132703f, 2.4f);
            return c * 0.07739938f;
        }

        inline float EncodeSRGB(float c) noexcept
        {
            if (c > 0.0031308f)
                return 1.055f * core::Math::PowF(c, 0.41666666f) - 0.055f;
            return c * 12.92f;
        }
    }

    template <typename T>
    Colour<float> Colour<T>::FromRGBA8(Colour<unsigned char> c) noexcept
    {
        return {c.red * OneOver255, c.green * OneOver255, c.blue * OneOver255, c.alpha * OneOver255};
    }

    template <typename T>
    Colour<unsigned char> Colour<T>::ToRGBA8(Colour<float> c) noexcept
    {
        return {ClampToByte(255.0f * c.red), ClampToByte(255.0f * c.green), ClampToByte(255.0f * c.blue),
                ClampToByte(255.0f * c.alpha)};
    }

    // Rounding must come before ClampToByte, whose cast truncates: 0.5 scales to 127.5, which
    // gives 128 here and 127 in ToRGBA8.
    template <typename T>
    Colour<unsigned char> Colour<T>::ToRGBA8Rounded(Colour<float> c) noexcept
    {
        return {ClampToByte(core::Math::RoundF(255.0f * c.red)), ClampToByte(core::Math::RoundF(255.0f * c.green)),
                ClampToByte(core::Math::RoundF(255.0f * c.blue)), ClampToByte(core::Math::RoundF(255.0f * c.alpha))};
    }

    template <typename T>
    Colour<float> Colour<T>::ToHSL(Colour<float> c) noexcept
    {
        const float max = core::MaxFloat(core::MaxFloat(c.red, c.green), c.blue);
        const float min = core::MinFloat(core::MinFloat(c.red, c.green), c.blue);
        const float lightness = (max + min) * 0.5f;
        // Grey has to leave here, because d would be 0 and the hue would divide by it.
        if (max == min)
            return {0.0f, 0.0f, lightness, c.alpha};

        const float d = max - min;
        const float saturation = lightness > 0.5f ? d / (2.0f - max - min) : d / (max + min);
        float hue;
        if (max == c.red)
        {
            // With red largest the hue lies either side of 0, so a negative one is moved up a
            // turn: (1, 0, 0.5) gives -1/12, then 11/12.
            hue = (c.green - c.blue) / d * OneSixth;
            if (c.green < c.blue)
                hue += 1.0f;
        }
        else if (max == c.green)
            hue = (c.blue - c.red) / d * OneSixth + OneThird;
        else
            hue = (c.red - c.green) / d * OneSixth + TwoThirds;
        return {hue, saturation, lightness, c.alpha};
    }

    // Over one turn the channel climbs from p to q in the first sixth, stays at q until a half,
    // falls back by two thirds and rests at p. Only one turn is added or removed, which suffices
    // for a hue of 0 to 1 shifted by a third.
    template <typename T>
    float Colour<T>::HueToChannel(float p, float q, float t) noexcept
    {
        if (t < 0.0f)
            t += 1.0f;
        if (t > 1.0f)
            t -= 1.0f;
        if (t < OneSixth)
            return std::fmaf((q - p) * 6.0f, t, p);
        if (t < 0.5f)
            return q;
        if (t < TwoThirds)
            return std::fmaf((q - p) * (TwoThirds - t), 6.0f, p);
        return p;
    }

    template <typename T>
    Colour<float> Colour<T>::FromHSL(Colour<float>& c) noexcept
    {
        const float h = c.red;
        const float s = c.green;
        const float l = c.blue;
        // A NaN saturation counts as grey too. Blue already holds the lightness.
        if (s == 0.0f || s != s)
        {
            c.red = l;
            c.green = l;
            return c;
        }
        // q is the highest channel and p the lowest, with l midway. For h 0, s 1, l 0.5, q is 1
        // and p is 0; red looks up 1/3 and gets 1, green looks up 0 and gets 0.
        const float q = l < 0.5f ? l * (1.0f + s) : l + s - l * s;
        const float p = 2.0f * l - q;
        c.red = HueToChannel(p, q, h + OneThird);
        c.green = HueToChannel(p, q, h);
        c.blue = HueToChannel(p, q, h - OneThird);
        return c;
    }

    template <typename T>
    Colour<float> Colour<T>::SRGBToLinear(Colour<float> c) noexcept
    {
        return {DecodeSRGB(c.red), DecodeSRGB(c.green), DecodeSRGB(c.blue), c.alpha};
    }

    template <typename T>
    Colour<float> Colour<T>::LinearToSRGB(Colour<float> c) noexcept
    {
        return {EncodeSRGB(c.red), EncodeSRGB(c.green), EncodeSRGB(c.blue), c.alpha};
    }

    template struct Colour<unsigned char>;
    template struct Colour<float>;
}
