/*
 * Fills an svg::ShapeStyle by taking an SVGStyleSnapshot of the computed style and moving or
 * copying its values over; pointer events are read from the style directly.
 */
#include "browser/svg/ShapeStyle.h"

#include "browser/style/ComputedStyle.h"
#include "browser/style/SVGStyleSnapshot.h"

#include <utility>

namespace browser::style
{
    void MakeShapeStyle(svg::ShapeStyle& out, const ComputedStyle& style, float rootFontSize,
                        core::Vector2<float> viewport)
    {
        SVGStyleSnapshot snapshot = SVGStyleSnapshot::From(style, 0, 0, 0);
        out.svg = std::move(snapshot.svg);
        out.color = snapshot.colour;
        out.rendered = snapshot.displayed;
        out.visible = snapshot.visible;
        out.opacity = snapshot.opacity;
        out.overflowVisible = snapshot.overflowVisible;
        out.pointerEvents = style.pointerEvents;
        out.filterReference = std::move(snapshot.filterReference);
        // Both percentage bases are set to zero; the viewport passed in goes only to the
        // viewport-unit bases.
        out.context = svg::LengthContext{snapshot.fontSize, rootFontSize, 0, 0, viewport.x, viewport.y};
    }
}
