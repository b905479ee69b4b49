#pragma once

// The value types of a computed style: colours, and the nested records of
// grid tracks and lines, gradients, background layers, shadows, filters,
// transforms, counters, generated content, border-image sides and SVG paint.
//
// Every record owns its strings and arrays and shares only the calc() holders
// of its length-percentages. Copies are deep (a failed copy of an array frees
// what it had built and passes core::OutOfMemory on, the only exception
// here); moves take strings, arrays and holders over and leave the source
// empty. Equality compares fields in declaration order: floats by ordered
// comparison (NaN never equal, +0 equal to -0), strings by bytes, lists by
// count and then item by item.

#include "browser/css/Colour.h"
#include "browser/style/LengthPercentage.h"

#include "core/Array.h"
#include "core/String.h"

#include <cstdint>

namespace browser::style
{
    // outline-style's code for auto, past the ten border-style codes it shares: the ring the
    // engine chooses, which the computed value names as specified.
    inline constexpr uint8_t kOutlineStyleAuto = 10;

    struct Rgba
    {
        uint8_t r = 0;
        uint8_t g = 0;
        uint8_t b = 0;
        uint8_t a = 255;

        static constexpr Rgba OpaqueBlack() noexcept { return Rgba{0, 0, 0, 255}; }
        static constexpr Rgba Transparent() noexcept { return Rgba{0, 0, 0, 0}; }
        // Bytes R, G, B, A with red in the low byte, as the colour parser packs them.
        static constexpr Rgba FromPacked(uint32_t rgba) noexcept
        {
            return Rgba{static_cast<uint8_t>(rgba), static_cast<uint8_t>(rgba >> 8), static_cast<uint8_t>(rgba >> 16),
                        static_cast<uint8_t>(rgba >> 24)};
        }
        constexpr uint32_t Packed() const noexcept
        {
            return static_cast<uint32_t>(r) | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(b) << 16) |
                   (static_cast<uint32_t>(a) << 24);
        }
        friend bool operator==(const Rgba&, const Rgba&) = default;
    };

    // A colour that may be currentcolor, or colour text kept to be parsed
    // again against the current colour. Starts as "currentcolor".
    struct ComputedColour
    {
        Rgba rgba = Rgba::OpaqueBlack();
        uint8_t isCurrentColor = 1;
        core::String text;

        static ComputedColour Of(Rgba colour)
        {
            ComputedColour c;
            c.rgba = colour;
            c.isCurrentColor = 0;
            return c;
        }
        // The colour to use: currentColour when flagged, the text parsed against
        // it when there is text (transparent black when it does not parse),
        // else rgba.
        Rgba Resolve(Rgba currentColour) const;
        friend bool operator==(const ComputedColour&, const ComputedColour&) = default;
    };

    // Grid tracks.

    enum class TrackBreadthKind : uint8_t
    {
        Length = 0,
        Flex = 1,
        MinContent = 2,
        MaxContent = 3,
        Auto = 4,
    };

    struct TrackBreadth
    {
        TrackBreadthKind kind = TrackBreadthKind::Auto;
        LengthPercentage length;
        float flex = 0;
        friend bool operator==(const TrackBreadth&, const TrackBreadth&) = default;
    };

    // The default (plain "auto") is min and max Auto, no fit-content().
    struct TrackSize
    {
        TrackBreadth min;
        TrackBreadth max;
        uint8_t isFitContent = 0;
        LengthPercentage fitContentLimit;
        friend bool operator==(const TrackSize&, const TrackSize&) = default;
    };

    enum class TrackRepeatKind : uint8_t
    {
        Count = 0,
        AutoFill = 1,
        AutoFit = 2,
    };

    using LineNameGroup = core::Array<core::String>;

    struct TrackRepeat
    {
        TrackRepeatKind kind = TrackRepeatKind::Count;
        int32_t count = 1;
        core::Array<TrackSize> tracks;
        // A track repeat: tracks + 1 groups; a subgrid name repeat: the repeated groups.
        core::Array<LineNameGroup> lineNames;
        friend bool operator==(const TrackRepeat&, const TrackRepeat&) = default;
    };

    struct TrackListEntry
    {
        uint8_t isRepeat = 0;
        TrackSize track;
        TrackRepeat repeat;
        friend bool operator==(const TrackListEntry&, const TrackListEntry&) = default;
    };

    struct LineNameListEntry
    {
        uint8_t isRepeat = 0;
        LineNameGroup names;
        TrackRepeat repeat;
        friend bool operator==(const LineNameListEntry&, const LineNameListEntry&) = default;
    };

    // grid-template-rows / -columns; starts as "none".
    struct GridTemplate
    {
        uint8_t isNone = 1;
        uint8_t isSubgrid = 0;
        core::Array<TrackListEntry> entries;
        // entries + 1 groups.
        core::Array<LineNameGroup> lineNames;
        core::Array<LineNameListEntry> subgridLineNames;
        friend bool operator==(const GridTemplate&, const GridTemplate&) = default;
    };

    // 0-based lines of the explicit grid, ends exclusive.
    struct NamedArea
    {
        core::String name;
        uint32_t rowStart = 0;
        uint32_t rowEnd = 0;
        uint32_t columnStart = 0;
        uint32_t columnEnd = 0;
        friend bool operator==(const NamedArea&, const NamedArea&) = default;
    };

    struct GridTemplateAreas
    {
        core::Array<core::String> rows;
        uint32_t columnCount = 0;
        core::Array<NamedArea> areas;
        friend bool operator==(const GridTemplateAreas&, const GridTemplateAreas&) = default;
    };

    // grid-auto-rows / -columns: empty means one default track ("auto").
    using ValueList = core::Array<TrackSize>;

    // A grid-row/column start or end; (0, 0, empty) is "auto".
    struct GridLine
    {
        uint8_t isSpan = 0;
        int32_t integer = 0;
        core::String name;

        bool IsAuto() const noexcept { return !isSpan && integer == 0 && name.IsEmpty(); }
        // Definite for layout: not a span, with a number or a name.
        bool IsDefinite() const noexcept { return !isSpan && (integer != 0 || !name.IsEmpty()); }
        friend bool operator==(const GridLine&, const GridLine&) = default;
    };

    // Gradients.

    struct ColorStop
    {
        uint32_t rgba = 0xff000000u;
        uint8_t isCurrentColor = 0;
        core::String text;
        css::ColourValue colour;
        uint8_t isHint = 0;
        uint8_t autoPosition = 1;
        LengthPercentage position;
        uint8_t positionIsAngle = 0;
        friend bool operator==(const ColorStop& a, const ColorStop& b);
    };

    // Field by field, branches included; NaN channels are never equal.
    bool ColourValuesEqual(const css::ColourValue& a, const css::ColourValue& b);

    struct Gradient
    {
        // 0 linear, 1 radial, 2 conic.
        uint8_t kind = 0;
        uint8_t repeating = 0;
        uint8_t hasAngle = 0;
        float angle = 180;
        int32_t horizontalSide = 0;
        int32_t verticalSide = 1;
        float fromAngle = 0;
        uint8_t isCircle = 0;
        // 0 closest-side, 1 closest-corner, 2 farthest-side, 3 farthest-corner, 4 radii.
        uint8_t sizeKind = 3;
        LengthPercentage radiusX;
        LengthPercentage radiusY;
        LengthPercentage centerX = LengthPercentage::Percentage(50);
        LengthPercentage centerY = LengthPercentage::Percentage(50);
        uint8_t hasInterpolation = 0;
        uint8_t colorSpace = 12;
        uint8_t hueMethod = 0;
        core::Array<ColorStop> stops;
        friend bool operator==(const Gradient&, const Gradient&) = default;
    };

    // One background layer's image: a URL, a gradient, or neither ("none").
    struct BackgroundImage
    {
        core::String url;
        uint8_t hasGradient = 0;
        Gradient gradient;

        friend bool operator==(const BackgroundImage& a, const BackgroundImage& b)
        {
            if (!(a.url == b.url) || a.hasGradient != b.hasGradient)
                return false;
            return !a.hasGradient || a.gradient == b.gradient;
        }
    };

    struct BackgroundSize
    {
        // 0 explicit, 1 cover, 2 contain.
        uint8_t kind = 0;
        TaggedLP width = TaggedLP::Auto();
        TaggedLP height = TaggedLP::Auto();
        friend bool operator==(const BackgroundSize&, const BackgroundSize&) = default;
    };

    // Shadows and filters.

    struct Shadow
    {
        float x = 0;
        float y = 0;
        float blur = 0;
        float spread = 0;
        ComputedColour colour;
        uint8_t inset = 0;
        friend bool operator==(const Shadow&, const Shadow&) = default;
    };

    enum class FilterKind : uint8_t
    {
        Blur = 0,
        Brightness = 1,
        Contrast = 2,
        DropShadow = 3,
        Grayscale = 4,
        HueRotate = 5,
        Invert = 6,
        Opacity = 7,
        Saturate = 8,
        Sepia = 9,
        Url = 10,
    };

    struct FilterFunction
    {
        uint8_t kind = 0;
        // px for blur, degrees for hue-rotate, 1.0 for 100% otherwise.
        float amount = 0;
        Shadow shadow;
        core::String url;
        friend bool operator==(const FilterFunction&, const FilterFunction&) = default;
    };

    // Border image width and outset, per side.
    struct BorderImageSide
    {
        // 0 length-percentage, 1 number, 2 auto.
        uint8_t kind = 1;
        LengthPercentage length;
        float number = 1;

        static BorderImageSide Number(float n) noexcept
        {
            BorderImageSide side;
            side.number = n;
            return side;
        }
        friend bool operator==(const BorderImageSide&, const BorderImageSide&) = default;
    };

    // Counters and generated content.

    struct CounterEntry
    {
        core::String name;
        int32_t value = 0;
        bool reversed = false;
        // A reversed entry without a value: the resolver computes its start.
        bool valueImplicit = false;
        friend bool operator==(const CounterEntry&, const CounterEntry&) = default;
    };

    struct ContentItem
    {
        // 0 string, 1 attr(), 2 counter(), 3 counters(), 4 open-quote,
        // 5 close-quote, 6 no-open-quote, 7 no-close-quote, 8 url().
        uint8_t kind = 0;
        core::String text;
        core::String separator;
        // A list-style-type code, for counter() and counters().
        uint8_t style = 1;
        friend bool operator==(const ContentItem&, const ContentItem&) = default;
    };

    struct DecorationInset
    {
        uint8_t kind = 0;
        LengthPercentage start;
        LengthPercentage end;
        // 1: every line of the decorated span is inset, each against its own length.
        uint8_t eachLine = 0;
        friend bool operator==(const DecorationInset&, const DecorationInset&) = default;
    };

    struct TextOverflowSide
    {
        // 0 "clip", 1 "ellipsis", 2 a string.
        uint8_t kind = 0;
        core::String text;
        friend bool operator==(const TextOverflowSide&, const TextOverflowSide&) = default;
    };

    // Horizontal then vertical radius of one corner.
    struct CornerRadius
    {
        LengthPercentage horizontal;
        LengthPercentage vertical;
        friend bool operator==(const CornerRadius&, const CornerRadius&) = default;
    };

    // rect(top, right, bottom, left); each side kind 0 length, 1 "auto".
    struct ClipRect
    {
        TaggedLP top;
        TaggedLP right;
        TaggedLP bottom;
        TaggedLP left;
        friend bool operator==(const ClipRect&, const ClipRect&) = default;
    };

    // The five border-image longhands.
    struct BorderImage
    {
        core::String source;
        // top, right, bottom, left.
        LengthPercentage slice[4] = {LengthPercentage::Percentage(100), LengthPercentage::Percentage(100),
                                     LengthPercentage::Percentage(100), LengthPercentage::Percentage(100)};
        uint8_t sliceFill = 0;
        BorderImageSide width[4];
        BorderImageSide outset[4] = {BorderImageSide::Number(0), BorderImageSide::Number(0),
                                     BorderImageSide::Number(0), BorderImageSide::Number(0)};
        // 0 "stretch", 1 "repeat", 2 "round", 3 "space".
        uint8_t repeatHorizontal = 0;
        uint8_t repeatVertical = 0;
        friend bool operator==(const BorderImage&, const BorderImage&) = default;
    };
}
