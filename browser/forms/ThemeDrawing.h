#pragma once

// The drawing primitives the standard theme and the control painters share. Everything is recorded
// into the target's display list; nothing is rasterised here. Paths (check marks, arrows, arcs)
// become one-shape SVG pictures. Colours are straight RGBA; a colour whose alpha is 0 draws nothing.
// Only core::OutOfMemory (and the measurer's failures, for text) escapes.

#include "browser/forms/ControlTheme.h"
#include "browser/graphics/Path.h"
#include "core/String.h"
#include "core/Vector.h"

namespace browser::forms
{
    using DrawRect = core::Rect<float>;

    // A ring of width t inside rect with corner radius r, or the whole rect filled when the ring
    // would leave no inside.
    void DrawBorder(const ControlPaintTarget& target, const DrawRect& rect, float t, style::Rgba colour, float r);
    void FillEllipse(const ControlPaintTarget& target, const DrawRect& rect, style::Rgba colour);
    void DrawEllipseRing(const ControlPaintTarget& target, const DrawRect& rect, float t, style::Rgba colour);
    // blur is the CSS blur radius.
    void DrawSoftShadow(const ControlPaintTarget& target, const DrawRect& rect, style::Rgba colour, float blur,
                        float r);
    // Two rings of one-pixel lines, outer then inner; a ring too small for its four lines stops the drawing.
    void DrawBevel(const ControlPaintTarget& target, const DrawRect& rect, style::Rgba outerTopLeft,
                   style::Rgba outerBottomRight, style::Rgba innerTopLeft, style::Rgba innerBottomRight);
    // A fill with corner radius r (clamped to half the smaller side), or a plain fill for r <= 0.
    void FillWithRadius(const ControlPaintTarget& target, const DrawRect& rect, style::Rgba colour, float r);
    void DrawTextRun(const ControlPaintTarget& target, core::Vector2<float> baseline, core::StringView text,
                     const style::ComputedStyle& style, style::Rgba colour);
    // Filled (non-zero) or stroked with width w, round caps and joins.
    void DrawPath(const ControlPaintTarget& target, const graphics::PathBuilder& path, bool fill, float w,
                  style::Rgba colour);
    // A V of width a and height b around the centre, opening upwards when pointing down.
    graphics::PathBuilder Chevron(core::Vector2<float> centre, float a, float b, bool up);
    // Half of the circle inscribed in the square, inset by k: the upper-left or the lower-right half.
    graphics::PathBuilder HalfCircleArc(const DrawRect& square, float k, bool upperLeft);

    // Alpha times 0.4, for disabled controls.
    style::Rgba Faded(style::Rgba colour) noexcept;
}
