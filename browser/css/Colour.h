#pragma once

// CSS colours: every syntax of CSS Color 4 (hex, named and system colours,
// rgb(), hsl(), hwb(), lab(), lch(), oklab(), oklch(), color(),
// device-cmyk(), light-dark()) parsed into a ColourValue that keeps the
// colour in the space it was written in; conversion between the colour
// spaces, packing to 8-bit RGBA (clipped channel by channel, no gamut
// mapping) and serialisation.
//
// Syntax errors give no colour and nothing else; nesting deeper than
// kMaxNestingDepth gives no colour. Only core::OutOfMemory is raised.

#include "browser/css/ComponentValue.h"
#include "browser/css/NodeList.h"

#include "core/Optional.h"

#include <cstdint>

namespace browser::css
{
    enum class ColourKind : uint8_t
    {
        Rgb = 0,
        Srgb = 1,
        SrgbLinear = 2,
        DisplayP3 = 3,
        DisplayP3Linear = 4,
        A98Rgb = 5,
        ProphotoRgb = 6,
        Rec2020 = 7,
        XyzD50 = 8,
        XyzD65 = 9,
        Lab = 10,
        Lch = 11,
        Oklab = 12,
        Oklch = 13,
        Hsl = 14,
        Hwb = 15,
        DeviceCmyk = 16,
        Custom = 17,
        LightDark = 18,
        CurrentColour = 19,
        Deferred = 20,
        Invalid = 21,
    };

    struct ColourComponent
    {
        double value = 0;
        bool none = false;
    };

    struct ColourValue
    {
        ColourKind kind = ColourKind::Rgb;
        core::String name;
        core::Array<ColourComponent> components;
        double alpha = 1;
        bool alphaNone = false;
        NodeList<ColourValue> branches;

        // Bytes R, G, B, A (red in the low byte); none for kinds that cannot be packed.
        core::Optional<uint32_t> ToRGBA8() const;
        static ColourValue FromRGBA8(uint32_t rgba);
        bool ToXyzD65(double xyz[3]) const;
        core::String Serialize() const;
    };

    struct ColourArgument
    {
        // 0 number, 1 percentage, 2 angle, 3 "none", 4 other ident, 5 comma, 6 slash, 7 invalid.
        uint8_t kind = 7;
        double value = 0;
        core::StringView text;
    };

    // The channel names of a relative colour's target function and "alpha", with values.
    struct ChannelKeywords
    {
        const char* names[4] = {nullptr, nullptr, nullptr, nullptr};
        double values[4] = {0, 0, 0, 0};
    };

    inline uint32_t PackRgbaBytes(uint8_t r, uint8_t g, uint8_t b, uint8_t a) noexcept
    {
        return static_cast<uint32_t>(r) | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(b) << 16) |
               (static_cast<uint32_t>(a) << 24);
    }

    // A whole text as one colour; "currentcolor" gives the current colour.
    core::Optional<uint32_t> ParseColour(core::StringView text, uint32_t currentColour);
    // A colour at the position of a token array. Colours that need "currentcolor" leave
    // rgba alone and give their tokens as deferred text.
    bool ParseColourTokens(const TokenVector& tokens, uint64_t& position, uint32_t& rgba, core::String& deferred,
                           ColourValue* value);
    // The same, by the name the property code uses.
    inline bool ParseColour(const TokenVector& tokens, uint64_t& position, uint32_t& rgba, core::String& deferred,
                            ColourValue* value)
    {
        return ParseColourTokens(tokens, position, rgba, deferred, value);
    }
    core::Optional<ColourValue> ParseColourRange(const TokenVector& tokens, uint64_t first, uint64_t end);
    core::Optional<ColourValue> ParseColourValue(const ComponentValue& value, const uint32_t* currentColour);
    bool ParseColourFunction(core::StringView name, const core::Array<ColourArgument>& arguments, ColourValue& out);
    core::Array<ColourArgument> ParseColourComponents(const ComponentValue& function, const ChannelKeywords* keywords,
                                                      uint64_t skip);
    ColourArgument ColourArgumentFromToken(const Token& token, const ChannelKeywords* keywords);
    core::Optional<double> AngleToDegrees(const Token& token, bool allowUnitlessZero);
    bool LookupColourKeyword(core::StringView name, ColourValue& out);
    // calc() inside colour functions: the children of the calc() as one sum; kind 0 number,
    // 1 percentage, 2 angle in degrees.
    bool EvaluateColourCalc(const ComponentValueList& children, const ChannelKeywords* keywords, uint8_t& kind,
                            double& value);

    // Codes of colour-space names for mixing: "srgb" 1 ... "hwb" 15; false for others.
    bool ParseColourSpaceName(core::StringView name, uint8_t& code);
    bool ParseHueInterpolationMethod(core::StringView name, uint8_t& code);

    // ---- conversion ----
    double SrgbToLinear(double x) noexcept;
    double LinearToSrgb(double x) noexcept;
    void HslToSrgb(double hueTurns, double saturation, double lightness, double out[3]) noexcept;
    void HwbToSrgb(double hueDegrees, double whiteness, double blackness, double out[3]) noexcept;
    void SrgbToHsl(const double rgb[3], double out[3]) noexcept;
    void LabToXyzD50(const double lab[3], double out[3]) noexcept;
    void XyzD50ToLab(const double xyz[3], double out[3]) noexcept;
    void OklabToXyzD65(const double lab[3], double out[3]) noexcept;
    void XyzD65ToOklab(const double xyz[3], double out[3]) noexcept;
    bool ColourToSrgb(ColourKind kind, const double in[3], double out[3]) noexcept;
    uint32_t PackRGBA8(const double rgb[3], double alpha) noexcept;
    void XyzD65ToColourSpace(const double xyz[3], ColourKind kind, double out[3]) noexcept;
    bool ConvertColourDirect(const ColourValue& colour, ColourKind target, double out[3]) noexcept;
    ColourValue ConvertColour(const ColourValue& colour, ColourKind target);
    uint8_t AnalogousCategory(ColourKind kind, uint32_t index) noexcept;
    void AppendColourNumber(core::String& out, double value);
    core::StringView ColourSpaceName(ColourKind kind) noexcept;
    // A branch of light-dark(): an rgb colour as color(srgb ...), others as they serialise.
    void SerializeNestedColour(core::String& out, const ColourValue& colour);
}
