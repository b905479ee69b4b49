#pragma once

// The style builder's position values (background-position, object-position,
// transform-origin, perspective-origin, gradient centres) as two
// length-percentages from the left and top edges, the border-radius
// shorthand and its longhands, and the box-shadow, text-shadow and filter lists.
//
// Same conventions as ValueParsers.h: a bool answer, cursor parsers leave the
// cursor past what they read, and core::OutOfMemory is the only exception.

#include "browser/css/Token.h"
#include "browser/style/ValueParsers.h"

#include "core/Array.h"
#include "core/String.h"

#include <cstdint>

namespace browser::style
{
    struct PositionComponent
    {
        // 0 either axis, 1 horizontal, 2 vertical.
        uint8_t axis = 0;
        uint8_t keyword = 0;
        LengthPercentage value;
    };

    struct EdgeOffset
    {
        // 0 none, 1 horizontal, 2 vertical.
        uint8_t axis = 0;
        uint8_t farEdge = 0;
        uint8_t centre = 0;
        uint8_t hasOffset = 0;
        LengthPercentage offset;
    };

    bool ParsePosition(const css::TokenVector& tokens, uint64_t& cursor, const FontContext& font, LengthPercentage& x,
                       LengthPercentage& y);
    bool ParsePositionComponent(const css::Token& token, const FontContext& font, PositionComponent& out);
    // Exactly tokens [start, start + count) as a keyword-with-offset position (count 3 or 4).
    bool ParseEdgeOffsetPosition(const css::TokenVector& tokens, uint64_t start, uint64_t count,
                                 const FontContext& font, LengthPercentage& x, LengthPercentage& y);
    // One layer of background-position-x (horizontal) or -y.
    bool ParseBackgroundPositionAxis(const css::TokenVector& tokens, bool horizontal, const FontContext& font,
                                     LengthPercentage& out);
    // The same point measured from the opposite edge: 100% minus the offset.
    void ComplementPosition(const LengthPercentage& offset, LengthPercentage& out);

    // Corners top-left, top-right, bottom-right, bottom-left.
    struct BorderRadii
    {
        CornerRadius corners[4];
    };

    bool ParseBorderRadius(const css::TokenVector& tokens, const FontContext& font, BorderRadii& out);
    // The corner of a longhand name; any name but the first three is bottom-left.
    CornerRadius& CornerRadiusByName(CornerRadius* corners, core::StringView name) noexcept;
    // A corner longhand's value: one or two radii.
    bool ParseCornerRadius(const css::TokenVector& tokens, const FontContext& font, CornerRadius& out);

    // "none" empties the list; text shadows refuse inset and take three lengths at most.
    bool ParseShadowList(const css::TokenVector& tokens, bool text, const FontContext& font,
                         core::Array<Shadow>& out);
    bool ParseFilterList(const css::TokenVector& tokens, const FontContext& font, core::Array<FilterFunction>& out);
    // blur(), hue-rotate(), drop-shadow() and url("...") with their arguments.
    bool ParseFilterFunction(const css::Token& function, const css::TokenVector& arguments, const FontContext& font,
                             FilterFunction& out);
}
