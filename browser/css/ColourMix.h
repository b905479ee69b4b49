#pragma once

// Colours made from other colours: light-dark(), color-mix(),
// contrast-color() and relative colours ("from"), and the interpolation of
// two colours in a colour space that color-mix() and gradients share. A
// colour that needs "currentcolor" comes back as the deferred kind. Failure
// gives no colour; only core::OutOfMemory is raised.

#include "browser/css/Colour.h"

namespace browser::css
{
    struct InterpolationPair
    {
        double first[4] = {0, 0, 0, 1};
        double second[4] = {0, 0, 0, 1};
        bool noneInBoth[4] = {false, false, false, false};
    };

    core::Optional<ColourValue> ParseLightDark(const ComponentValue& function, const uint32_t* currentColour,
                                               uint32_t depth = 0);
    core::Optional<ColourValue> ParseColorMix(const ComponentValue& function, const uint32_t* currentColour,
                                              uint32_t depth = 0);
    core::Optional<ColourValue> ParseContrastColour(const ComponentValue& function, const uint32_t* currentColour,
                                                    uint32_t depth = 0);
    core::Optional<ColourValue> ParseRelativeColour(const ComponentValue& function, core::StringView name,
                                                    const uint32_t* currentColour, uint32_t depth = 0);

    core::Array<core::Array<const ComponentValue*>> SplitAtCommas(const ComponentValue& function);
    bool PrepareInterpolation(const ColourValue& a, const ColourValue& b, ColourKind space, uint8_t hueMethod,
                              InterpolationPair& out);
    void InterpolatePremultiplied(const double first[4], const double second[4], double t, ColourKind space,
                                  double out[4]) noexcept;
    ColourValue MixColours(const ColourValue& a, const ColourValue& b, double t, ColourKind space, uint8_t hueMethod);
    uint32_t MixToRGBA8(const double first[4], const double second[4], double t, ColourKind space) noexcept;
    core::Optional<ColourKind> ParseInterpolationSpace(core::StringView name) noexcept;
    core::Optional<uint8_t> ParseHueMethod(core::StringView name) noexcept;

    // The colour of one component value at a nesting depth (for the parsers above).
    core::Optional<ColourValue> ParseColourValueAtDepth(const ComponentValue& value, const uint32_t* currentColour,
                                                        uint32_t depth);
}
