/*
 * Turns the background layer longhands and gradients of a computed style back into CSS text.
 * SerializeBackgroundLonghand takes the number of layers from BackgroundLayerCount, picks a
 * per-layer helper by property name and joins the results with ", ". An image layer that holds a
 * gradient goes on to SerializeGradient, which writes an optional prelude and then the stops. The
 * per-layer lists can differ in length: repeat and position entries wrap around, while the other
 * lists fall back to a fixed value. No state is kept between calls.
 */
#include "browser/css/ComputedBackgroundText.h"

#include "browser/css/ComputedValueText.h"
#include "browser/css/CssText.h"
#include "browser/style/ComputedStyle.h"

#include "core/Format.h"

namespace browser::css
{
    namespace
    {
        // Indexed by the stored repeat code, so the order is fixed by the data: code 1 must stay
        // "no-repeat". A new name also needs the count passed in ComputedRepeatName raised.
        constexpr const char* kComputedRepeatNames[] = {"repeat", "no-repeat", "space", "round"};
        // Shared by background-clip and background-origin. A clip layer past the end of its list
        // uses code 0, "border-box", and an origin layer uses code 1, "padding-box", which are the
        // CSS initial values.
        constexpr const char* kComputedBoxNames[] = {"border-box", "padding-box", "content-box", "border-area", "text"};
        // Indexed by Gradient::kind. ComputedGradientPrelude branches on the same numbers, so both
        // must change together.
        constexpr const char* kComputedGradientKinds[] = {"linear", "radial", "conic"};
        // Covers sizeKind 0 to 3. Value 4 means explicit radii and has no name here.
        constexpr const char* kComputedRadialSizes[] = {"closest-side", "closest-corner", "farthest-side",
                                                        "farthest-corner"};

        // Pairs a name with its stored code for tables whose order is not the code order, so they
        // are searched rather than indexed. The hue methods use it too.
        struct ComputedGradientSpace
        {
            const char* name;
            uint8_t code;
        };
        // In the order they are tried; display-p3-linear comes last so that it reads back too.
        constexpr ComputedGradientSpace kComputedGradientSpaces[] = {
            {"srgb", 1},    {"srgb-linear", 2}, {"display-p3", 3}, {"a98-rgb", 5}, {"prophoto-rgb", 6},
            {"rec2020", 7}, {"lab", 10},        {"oklab", 12},     {"xyz-d65", 9}, {"xyz-d50", 8},
            {"hsl", 14},    {"hwb", 15},        {"lch", 11},       {"oklch", 13},  {"display-p3-linear", 4}};
        // There is no row for code 0, so a gradient with hueMethod 0 gets no hue words at all.
        constexpr ComputedGradientSpace kComputedHueMethods[] = {{"longer", 1}, {"increasing", 2}, {"decreasing", 3}};

        // Keeps exactly one space between pieces: "circle" followed by "at 0% 0%" gives "circle at
        // 0% 0%". An empty piece is dropped, because adding it would leave a trailing or doubled
        // space.
        void AppendComputedGradientPiece(core::String& prelude, core::StringView piece)
        {
            if (piece.Length() == 0)
                return;
            if (!prelude.IsEmpty())
                prelude += " ";
            prelude += piece;
        }

        core::StringView ComputedRepeatName(uint8_t code) noexcept
        {
            return KeywordByCode(kComputedRepeatNames, 4, code);
        }

        core::StringView ComputedBoxName(uint8_t code) noexcept
        {
            return KeywordByCode(kComputedBoxNames, 5, code);
        }

        // Repeats a short list over the layers: with two entries, layer 2 reads entry 0 and layer
        // 3 reads entry 1. The empty check has to come first, since the modulo would otherwise
        // divide by zero.
        template <typename T>
        T CyclicComputedLayerEntry(const core::Array<T>& entries, uint64_t layer, const T& fallback)
        {
            if (entries.IsEmpty())
                return fallback;
            return entries[layer % entries.Count()];
        }

        // A URL takes precedence over a gradient in the same entry. Layer 0 of an empty list is
        // still asked for, because the layer count is at least 1, and it comes out as "none".
        core::String ComputedImageLayer(const style::ComputedStyle& style, uint64_t layer)
        {
            if (layer >= style.backgroundImage.Count())
                return core::String("none");
            const style::BackgroundImage& image = style.backgroundImage[layer];
            if (!image.url.IsEmpty())
                return core::FormatToString("url({0})", SerializeString(image.url.View()));
            if (!image.hasGradient)
                return core::String("none");
            return SerializeGradient(image.gradient);
        }

        core::String ComputedRepeatLayer(const style::ComputedStyle& style, uint64_t layer)
        {
            // Each axis wraps by its own length, so three x codes and one y code pair that single
            // y code with all three layers.
            const uint8_t x = CyclicComputedLayerEntry(style.backgroundRepeatX, layer, uint8_t{0});
            const uint8_t y = CyclicComputedLayerEntry(style.backgroundRepeatY, layer, uint8_t{0});
            // Uses the shortest form: codes 1 and 1 give "no-repeat", codes 0 and 1 give
            // "repeat-x", and codes 2 and 3 have no short form and give "space round".
            if (x == y)
                return core::String(ComputedRepeatName(x));
            if (x == 0 && y == 1)
                return core::String("repeat-x");
            if (x == 1 && y == 0)
                return core::String("repeat-y");
            return core::FormatToString("{0} {1}", ComputedRepeatName(x), ComputedRepeatName(y));
        }

        core::String ComputedSizeLayer(const style::ComputedStyle& style, uint64_t layer)
        {
            // A layer past the end gets a default BackgroundSize instead of wrapping round to an
            // earlier entry.
            const style::BackgroundSize size =
                layer < style.backgroundSize.Count() ? style.backgroundSize[layer] : style::BackgroundSize();
            if (size.kind == 1)
                return core::String("cover");
            if (size.kind == 2)
                return core::String("contain");
            core::String width =
                size.width.kind == 1 ? core::String("auto") : SerializeLengthPercentage(size.width.value);
            // An auto height is implied by a single value, so only the width is written. An auto
            // width with a set height still needs both, as in "auto 20px".
            if (size.height.kind == 1)
                return width;
            return core::FormatToString("{0} {1}", width, SerializeLengthPercentage(size.height.value));
        }

        // The order matters: currentcolor stays symbolic instead of becoming a fixed colour, then
        // the stop's own text is used if it has one, and the packed value is the last resort.
        core::String ComputedStopColour(const style::ColorStop& stop)
        {
            if (stop.isCurrentColor)
                return core::String("currentcolor");
            if (!stop.text.IsEmpty())
                return stop.text;
            return SerializeRgba(style::Rgba::FromPacked(stop.rgba));
        }

        // A position of 25 on an angular stop is a quarter turn and is written as 25 * 3.6 = 90
        // degrees.
        core::String ComputedStopPosition(const style::ColorStop& stop)
        {
            // Angles are stored as percentages of a full turn.
            if (stop.positionIsAngle)
                return SerializeDegrees(static_cast<double>(stop.position.value) * 3.6);
            return SerializeLengthPercentage(stop.position);
        }

        // Parts equal to the CSS defaults are left out, so the result can be empty. The order is
        // fixed by the grammar: direction, shape or start angle first, then the centre, then the
        // interpolation clause.
        core::String ComputedGradientPrelude(const style::Gradient& gradient)
        {
            core::String prelude;
            if (gradient.kind == 0)
            {
                if (gradient.hasAngle)
                {
                    // 180 degrees points to the bottom, which is the default direction, so it is
                    // omitted just like the side pair 0 and 1 below.
                    if (gradient.angle != 180)
                        AppendComputedGradientPiece(prelude, SerializeDegrees(gradient.angle));
                }
                else if (!(gradient.horizontalSide == 0 && gradient.verticalSide == 1))
                {
                    // Negative values mean left or top, positive ones right or bottom, and 0
                    // leaves that axis out. Horizontal 1 with vertical -1 gives "to right top".
                    core::String direction("to");
                    if (gradient.horizontalSide < 0)
                        direction += " left";
                    else if (gradient.horizontalSide > 0)
                        direction += " right";
                    if (gradient.verticalSide < 0)
                        direction += " top";
                    else if (gradient.verticalSide > 0)
                        direction += " bottom";
                    AppendComputedGradientPiece(prelude, direction);
                }
            }
            else if (gradient.kind == 1)
            {
                if (gradient.sizeKind == 4)
                {
                    // A circle has one radius, taken from radiusX; an ellipse needs both. The word
                    // "circle" is not needed here, because a single length already implies it.
                    if (gradient.isCircle)
                        AppendComputedGradientPiece(prelude, SerializeLengthPercentage(gradient.radiusX));
                    else
                        AppendComputedGradientPiece(
                            prelude, core::FormatToString("{0} {1}", SerializeLengthPercentage(gradient.radiusX),
                                                          SerializeLengthPercentage(gradient.radiusY)));
                }
                else
                {
                    // Ellipse and farthest-corner (sizeKind 3) are the defaults, so only a circle
                    // or another size is named. A circle with sizeKind 0 gives "circle
                    // closest-side".
                    if (gradient.isCircle)
                        AppendComputedGradientPiece(prelude, "circle");
                    if (gradient.sizeKind != 3)
                        AppendComputedGradientPiece(prelude, KeywordByCode(kComputedRadialSizes, 4, gradient.sizeKind));
                }
            }
            else if (gradient.fromAngle != 0)
                AppendComputedGradientPiece(prelude,
                                            core::FormatToString("from {0}", SerializeDegrees(gradient.fromAngle)));

            if (gradient.kind != 0)
            {
                // Only radial and conic gradients have a centre, and 50% on both axes is the
                // default that may be left out. One differing axis causes both to be written.
                const style::LengthPercentage centre = style::LengthPercentage::Percentage(50);
                if (!(gradient.centerX == centre && gradient.centerY == centre))
                    AppendComputedGradientPiece(
                        prelude, core::FormatToString("at {0} {1}", SerializeLengthPercentage(gradient.centerX),
                                                      SerializeLengthPercentage(gradient.centerY)));
            }
            if (gradient.hasInterpolation)
                AppendComputedGradientPiece(prelude, SerializeGradientInterpolation(gradient));
            return prelude;
        }
    }

    uint64_t BackgroundLayerCount(const style::ComputedStyle& style, core::StringView name)
    {
        uint64_t count;
        if (name == "background-image")
            count = style.backgroundImage.Count();
        else if (name == "background-repeat")
        {
            // Two lists feed this one property, and the longer decides. The shorter is wrapped
            // around when the layers are written.
            const uint64_t x = style.backgroundRepeatX.Count();
            const uint64_t y = style.backgroundRepeatY.Count();
            count = x > y ? x : y;
        }
        else if (name == "background-attachment")
            count = style.backgroundAttachment.Count();
        else if (name == "background-position-x")
            count = style.backgroundPositionX.Count();
        else if (name == "background-position-y")
            count = style.backgroundPositionY.Count();
        else if (name == "background-position")
        {
            const uint64_t x = style.backgroundPositionX.Count();
            const uint64_t y = style.backgroundPositionY.Count();
            count = x > y ? x : y;
        }
        else if (name == "background-size")
            count = style.backgroundSize.Count();
        else if (name == "background-clip")
            count = style.backgroundClip.Count();
        else
            count = style.backgroundOrigin.Count();
        // An empty list still counts as one layer, so the property is written with its fallback
        // value and never as an empty text.
        return count == 0 ? 1 : count;
    }

    core::String SerializeBackgroundLonghand(const style::ComputedStyle& style, core::StringView name)
    {
        const uint64_t layers = BackgroundLayerCount(style, name);
        // Used for a position axis whose list is empty, giving 0%.
        const style::LengthPercentage origin = style::LengthPercentage::Percentage(0);
        core::String text;
        for (uint64_t layer = 0; layer < layers; ++layer)
        {
            if (layer != 0)
                text += ", ";
            if (name == "background-image")
                text += ComputedImageLayer(style, layer);
            else if (name == "background-repeat")
                text += ComputedRepeatLayer(style, layer);
            else if (name == "background-attachment")
            {
                // Code 1 is the only one written as "fixed". Any other code, or a layer past the
                // end of the list, reads as "scroll".
                const bool fixed = layer < style.backgroundAttachment.Count() && style.backgroundAttachment[layer] == 1;
                text += fixed ? "fixed" : "scroll";
            }
            else if (name == "background-position-x")
                text += SerializeLengthPercentage(CyclicComputedLayerEntry(style.backgroundPositionX, layer, origin));
            else if (name == "background-position-y")
                text += SerializeLengthPercentage(CyclicComputedLayerEntry(style.backgroundPositionY, layer, origin));
            else if (name == "background-position")
                core::Format(
                    text, "{0} {1}",
                    SerializeLengthPercentage(CyclicComputedLayerEntry(style.backgroundPositionX, layer, origin)),
                    SerializeLengthPercentage(CyclicComputedLayerEntry(style.backgroundPositionY, layer, origin)));
            else if (name == "background-size")
                text += ComputedSizeLayer(style, layer);
            else if (name == "background-clip")
                text += ComputedBoxName(layer < style.backgroundClip.Count() ? style.backgroundClip[layer] : 0);
            else
                text += ComputedBoxName(layer < style.backgroundOrigin.Count() ? style.backgroundOrigin[layer] : 1);
        }
        return text;
    }

    core::String SerializeGradient(const style::Gradient& gradient)
    {
        core::String text = core::FormatToString("{0}{1}-gradient(", gradient.repeating ? "repeating-" : "",
                                                 KeywordByCode(kComputedGradientKinds, 3, gradient.kind));
        core::String prelude = ComputedGradientPrelude(gradient);
        // The comma belongs to the prelude. Writing it without one would put an empty argument
        // before the first stop.
        if (!prelude.IsEmpty())
        {
            text += prelude;
            text += ", ";
        }
        for (uint64_t i = 0; i < gradient.stops.Count(); ++i)
        {
            const style::ColorStop& stop = gradient.stops[i];
            if (i != 0)
                text += ", ";
            // A hint is a bare position between two colours, so the colour part has to be skipped.
            if (stop.isHint)
            {
                text += ComputedStopPosition(stop);
                continue;
            }
            text += ComputedStopColour(stop);
            // A stop without a position of its own is written as colour only, so it is spaced
            // automatically again when the text is parsed.
            if (!stop.autoPosition)
            {
                text += " ";
                text += ComputedStopPosition(stop);
            }
        }
        text += ")";
        return text;
    }

    core::String SerializeGradientInterpolation(const style::Gradient& gradient)
    {
        core::String text;
        // At most one space name is written, as the search ends at the first match. Colour space
        // 14 with hue method 1 gives "in hsl longer hue"; the hue part brings its own leading
        // space.
        for (const ComputedGradientSpace& space : kComputedGradientSpaces)
            if (space.code == gradient.colorSpace)
            {
                text = core::FormatToString("in {0}", space.name);
                break;
            }
        for (const ComputedGradientSpace& method : kComputedHueMethods)
            if (method.code == gradient.hueMethod)
                core::Format(text, " {0} hue", method.name);
        return text;
    }
}
