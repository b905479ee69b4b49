#pragma once

// Specified longhand values in canonical form, as the object model stores
// them: every property name selects a value kind (ValueKindOf), and the kind's
// normaliser rewrites a flat, whitespace-free token vector into its canonical
// tokens (keywords lower-cased, zero lengths with a unit, list items in a fixed
// order, redundant repeats dropped). NormalizeLonghandValue dispatches on the
// kind; the grid kinds use the normalisers of Shorthands.h.
//
// Normalisers append to an output vector; those returning bool leave the
// value to be kept as it was on false. Nothing is reported; core::OutOfMemory
// is the only exception.

#include "browser/css/ValueUtilities.h"

#include <cstdint>

namespace browser::css
{
    // 0 copy, 1 lower-cased, 2 lengths, 3 radius, 4 alignment, 5 text-decoration
    // line, 6 border-image-slice, 7 four sides, 8 keyword pair, 9 grid line,
    // 10 track list, 11 areas, 12 auto-flow, 13 aspect-ratio, 14 colour,
    // 15 position layers, 16 size layers, 17 repeat layers, 18 clip layers,
    // 19 shadow layers, 20 transform list, 21 translate, 22 rotate, 23 scale,
    // 24 transform-origin, 25 perspective-origin.
    using ValueKind = uint8_t;

    // One item of a comma-separated list, appended in canonical form.
    using ItemNormalizer = void (*)(const TokenVector& item, TokenVector& out);

    // The component that side (or corner) position 0-3 takes from n (1-4) components.
    uint64_t SideSpreadIndex(uint64_t n, uint64_t position) noexcept;

    void NormalizeFourSides(const TokenVector& value, TokenVector& out);
    void NormalizeRadius(const TokenVector& value, TokenVector& out);
    void NormalizeAlignment(const TokenVector& value, TokenVector& out);
    void NormalizeTextDecorationLine(const TokenVector& value, TokenVector& out);
    void NormalizeBorderImageSlice(const TokenVector& value, TokenVector& out);
    void NormalizeKeywordPair(const TokenVector& value, TokenVector& out);
    void NormalizeColour(const TokenVector& value, TokenVector& out);
    void NormalizeCommaList(const TokenVector& value, ItemNormalizer itemNormalizer, TokenVector& out);
    // A position's horizontal and vertical parts; false (the lower-cased value
    // in horizontal) when the value has no position shape.
    bool SplitPosition(const TokenVector& value, TokenVector& horizontal, TokenVector& vertical);
    void NormalizePosition(const TokenVector& value, TokenVector& out);
    void NormalizeTransformList(const TokenVector& value, TokenVector& out);
    // 0 length, 1 angle, 2 number, 3 number or percentage.
    uint8_t TransformArgumentKind(core::StringView name, uint64_t index);
    Token NormalizeTransformArgument(const Token& token, uint8_t kind);
    void NormalizeRotate(const TokenVector& value, TokenVector& out);
    void NormalizeScale(const TokenVector& value, TokenVector& out);
    void NormalizeOrigin(const TokenVector& value, bool isTransformOrigin, TokenVector& out);

    ValueKind ValueKindOf(core::StringView name) noexcept;
    // The transform properties, normalised although no shorthand holds them.
    bool IsTransformProperty(core::StringView name) noexcept;
    // Every url token becomes url("...") so that it reads back quoted.
    void QuoteUrlTokens(TokenVector& value);
    // auto || ratio, a lone number written n / 1; false when it has another shape.
    bool NormalizeAspectRatio(const TokenVector& value, TokenVector& out);
    void NormalizeShadowLayer(const TokenVector& layer, TokenVector& out);
    void NormalizeBackgroundSizeLayer(const TokenVector& layer, TokenVector& out);
    void NormalizeBackgroundRepeatLayer(const TokenVector& layer, TokenVector& out);
    void NormalizeBackgroundClipLayer(const TokenVector& layer, TokenVector& out);

    // The canonical form of a longhand value of the given kind, appended to an
    // empty out; false (out to be discarded) for values the kind refuses and
    // for kinds above 25.
    bool NormalizeLonghandValue(ValueKind kind, const TokenVector& value, TokenVector& out);
}
