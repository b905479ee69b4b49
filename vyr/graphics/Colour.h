#pragma once

// vyr::graphics::Colour<T>: a colour of four channels, red, green, blue and
// alpha, as bytes (0-255) or floats (normally 0.0-1.0), with the conversions
// between the two forms, between RGB and HSL, and through the sRGB curve. An
// HSL colour uses the float form with hue (in turns: 0 red, 1/3 green, 2/3
// blue), saturation, lightness and alpha in the four places.

namespace vyr::graphics
{
    template <typename T>
    struct Colour
    {
        T red;
        T green;
        T blue;
        T alpha;

        // Each byte times the float nearest to 1/255 (255 gives exactly 1).
        static Colour<float> FromRGBA8(Colour<unsigned char> colour) noexcept;
        // Each channel 255 × value, truncated toward zero.
        static Colour<unsigned char> ToRGBA8(Colour<float> colour) noexcept;
        // Each channel 255 × value, rounded with halves away from zero.
        // Both 8-bit conversions clamp to 0-255; a NaN gives 0.
        static Colour<unsigned char> ToRGBA8Rounded(Colour<float> colour) noexcept;

        // RGB to HSL; alpha copied. Grey gives hue and saturation 0; when two
        // channels share the maximum, red wins over green and green over blue.
        static Colour<float> ToHSL(Colour<float> rgb) noexcept;
        // HSL to RGB in place (alpha untouched); the result is also returned.
        static Colour<float> FromHSL(Colour<float>& hsl) noexcept;
        // One channel of the HSL to RGB conversion, t in turns.
        static float HueToChannel(float p, float q, float t) noexcept;

        // The sRGB transfer curve on red, green and blue; alpha copied.
        static Colour<float> SRGBToLinear(Colour<float> colour) noexcept;
        static Colour<float> LinearToSRGB(Colour<float> colour) noexcept;

        friend bool operator==(const Colour&, const Colour&) = default;
    };

    extern template struct Colour<unsigned char>;
    extern template struct Colour<float>;
}
