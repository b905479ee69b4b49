/*
 * Turns the state of form controls into display list items: rects, rounded rects, rings, shadows,
 * text runs and small vector pictures. The free functions at the top are the brushes;
 * StandardTheme's Paint methods pick colours from its palette, faded for disabled controls, and
 * call the brushes from back to front. PaintControl chooses the method by the box's kind, and the
 * look from m_options.style then selects the shapes. Nothing is kept between calls: the methods
 * are const and write to target.list, so the order of the calls is the stacking order.
 */
#include "browser/forms/ThemeDrawing.h"

#include "browser/dom/Element.h"
#include "browser/forms/ControlView.h"
#include "browser/forms/StandardTheme.h"
#include "browser/layout/TextMeasurer.h"
#include "browser/paint/DisplayList.h"
#include "browser/style/ComputedStyle.h"
#include "browser/svg/RenderTree.h"

#include <algorithm>
#include <cmath>

namespace browser::forms
{
    namespace
    {
        using Rgba = style::Rgba;
        using TC = ThemeColour;

        constexpr Rgba kDrawingBlack{0, 0, 0, 255};
        constexpr Rgba kDrawingWhite{255, 255, 255, 255};

        // Tested after fading, since a fade can bring a faint colour down to alpha 0. Colours that
        // fail add no item to the display list.
        bool IsThemeColourVisible(Rgba colour) noexcept { return colour.a != 0; }
        // False for negative and NaN sizes as well as for zero, so it also catches what
        // ShrinkThemeRect turned inside out.
        bool IsThemeRectNonEmpty(const DrawRect& r) noexcept { return r.width > 0 && r.height > 0; }

        // Moves all four edges inwards. The size may come out negative, 10 wide shrunk by 6 gives
        // -2, so the result has to pass IsThemeRectNonEmpty before it is drawn; DrawBorder,
        // DrawEllipseRing and FillEllipse test it.
        DrawRect ShrinkThemeRect(const DrawRect& r, float by) noexcept
        {
            return {r.x + by, r.y + by, r.width - 2 * by, r.height - 2 * by};
        }

        // The radii are stored as a horizontal and a vertical value per corner, which lets the
        // same shape serve as a rounded rect (rx equal to ry) and as an ellipse (half the width
        // and half the height). Nothing is clamped here.
        paint::RoundedRect ThemeRoundedRect(const DrawRect& r, float rx, float ry) noexcept
        {
            paint::RoundedRect shape;
            shape.x = r.x;
            shape.y = r.y;
            shape.width = r.width;
            shape.height = r.height;
            for (int corner = 0; corner < 4; ++corner)
            {
                shape.radii[corner * 2] = rx;
                shape.radii[corner * 2 + 1] = ry;
            }
            return shape;
        }

        // Limits the radius to half the shorter side, so the curves of two corners never overlap:
        // a 20 by 4 rect asked for 3 gets 2. The outer max turns a negative radius or size into 0.
        float ClampThemeCornerRadius(const DrawRect& r, float radius) noexcept
        {
            return std::max(0.0f, std::min(radius, std::min(r.width, r.height) * 0.5f));
        }

        // Values above 3 draw as Plain. The Paint methods read the style through this, so a switch
        // over the look without a default still draws something for such a value.
        ThemeStyle DrawingLookOf(ThemeStyle style) noexcept
        {
            return static_cast<uint8_t>(style) <= 3 ? style : ThemeStyle::Plain;
        }

        // Truncates where Faded rounds: 255 scaled by 0.75 is 191.25 and becomes 191. A factor
        // above 1 could leave the range of the byte, so factors stay within 0 to 1.
        Rgba ThemeAlphaScaled(Rgba colour, float factor) noexcept
        {
            colour.a = static_cast<uint8_t>(static_cast<float>(colour.a) * factor);
            return colour;
        }

        // Pressed wins over hovered: a box that is both gets the mix with white. Fading for a
        // disabled control is left to the caller, which wraps the result in FadedWhenDisabled.
        Rgba DrawingStateAccent(const ControlBox& box) noexcept
        {
            if (box.active)
                return MixColour(box.accent, kDrawingWhite, 0.2f);
            if (box.hovered)
                return MixColour(box.accent, kDrawingBlack, 0.15f);
            return box.accent;
        }

        Rgba FadedWhenDisabled(bool disabled, Rgba colour) noexcept { return disabled ? Faded(colour) : colour; }

        // A filled triangle of a chevron.
        graphics::PathBuilder ClosedThemeChevron(core::Vector2<float> centre, float a, float b, bool up)
        {
            graphics::PathBuilder path = Chevron(centre, a, b, up);
            path.Close();
            return path;
        }
    }

    // Keeps the colour channels and takes 40 percent of the alpha, rounded to nearest: 255 becomes
    // 102 and 2 becomes 1, while 1 becomes 0 and so disappears. Fading twice would give 16
    // percent, so a colour goes through this once.
    Rgba Faded(Rgba colour) noexcept
    {
        colour.a = static_cast<uint8_t>(static_cast<float>(colour.a) * 0.4f + 0.5f);
        return colour;
    }

    // Tests neither the rect nor the alpha, unlike DrawBorder and FillEllipse; the callers do so
    // first. A radius of zero or less takes the plain rect path, a larger one is limited to the
    // rect.
    void FillWithRadius(const ControlPaintTarget& target, const DrawRect& rect, Rgba colour, float r)
    {
        if (r > 0)
        {
            const float radius = ClampThemeCornerRadius(rect, r);
            target.list.FillRoundedRect(ThemeRoundedRect(rect, radius, radius), colour.Packed(), 0);
        }
        else
            target.list.FillRect(rect, colour.Packed(), 0);
    }

    // The border lies wholly inside the rect, so a caller fills and borders with the same rect.
    // The thickness test is written as a negation so that NaN is refused too.
    void DrawBorder(const ControlPaintTarget& target, const DrawRect& rect, float t, Rgba colour, float r)
    {
        if (!IsThemeRectNonEmpty(rect) || !IsThemeColourVisible(colour) || !(t > 0))
            return;
        const DrawRect inner = ShrinkThemeRect(rect, t);
        // The border is so thick that no hole is left, as with thickness 1 on a rect 2 wide: the
        // ring becomes a solid fill.
        if (!IsThemeRectNonEmpty(inner))
        {
            FillWithRadius(target, rect, colour, r);
            return;
        }
        // The inner corner is rounder by the thickness less, which keeps the band even around the
        // curve: radius 4 and thickness 1 give 4 outside and 3 inside. It is limited by the inner
        // rect on its own: a 10 by 10 rect asked for 8 gets 5 outside and 4 inside. With radius 0
        // the max keeps the inner one from going negative.
        const float outerRadius = ClampThemeCornerRadius(rect, r);
        const float innerRadius = std::max(0.0f, std::min(r - t, std::min(inner.width, inner.height) * 0.5f));
        // One packed colour for each of the ring's four sides, here all the same.
        const uint32_t sides[4] = {colour.Packed(), colour.Packed(), colour.Packed(), colour.Packed()};
        target.list.Ring(ThemeRoundedRect(rect, outerRadius, outerRadius), ThemeRoundedRect(inner, innerRadius, innerRadius), sides);
    }

    void FillEllipse(const ControlPaintTarget& target, const DrawRect& rect, Rgba colour)
    {
        if (!IsThemeRectNonEmpty(rect) || !IsThemeColourVisible(colour))
            return;
        target.list.FillRoundedRect(ThemeRoundedRect(rect, rect.width / 2, rect.height / 2), colour.Packed(), 0);
    }

    // Both outlines take half their own rect's size as radii, so the inner radii are smaller by
    // the thickness on both axes. As in DrawBorder, a ring without a hole is filled instead.
    void DrawEllipseRing(const ControlPaintTarget& target, const DrawRect& rect, float t, Rgba colour)
    {
        if (!IsThemeRectNonEmpty(rect) || !IsThemeColourVisible(colour) || !(t > 0))
            return;
        const DrawRect inner = ShrinkThemeRect(rect, t);
        if (!IsThemeRectNonEmpty(inner))
        {
            FillEllipse(target, rect, colour);
            return;
        }
        const uint32_t sides[4] = {colour.Packed(), colour.Packed(), colour.Packed(), colour.Packed()};
        target.list.Ring(ThemeRoundedRect(rect, rect.width / 2, rect.height / 2),
                         ThemeRoundedRect(inner, inner.width / 2, inner.height / 2), sides);
    }

    // Has no offset of its own: a caller that wants the shadow to fall downwards passes a moved
    // rect, as PaintPopup does. The list gets half the blur, so 8 arrives as 4. It must come
    // before the fill of the same shape, or it would lie on top of it.
    void DrawSoftShadow(const ControlPaintTarget& target, const DrawRect& rect, Rgba colour, float blur, float r)
    {
        if (!IsThemeRectNonEmpty(rect) || !IsThemeColourVisible(colour))
            return;
        const float radius = ClampThemeCornerRadius(rect, r);
        const paint::RoundedRect shape = ThemeRoundedRect(rect, radius, radius);
        target.list.BoxShadow(shape, shape, colour.Packed(), blur * 0.5f, false);
    }

    // Two rings, each 1 unit thick, one inside the other. Passing the light colours at the top
    // left makes the box look raised, passing the dark ones there makes it look sunken; the
    // callers choose by the order of the arguments.
    void DrawBevel(const ControlPaintTarget& target, const DrawRect& rect, Rgba outerTopLeft, Rgba outerBottomRight,
                   Rgba innerTopLeft, Rgba innerBottomRight)
    {
        for (int ring = 0; ring < 2; ++ring)
        {
            const float i = static_cast<float>(ring);
            const float w = rect.width - 2 * i;
            const float h = rect.height - 2 * i;
            // A ring needs at least 2 units each way. A 3 by 3 rect gets its outer ring, while the
            // inner one would be 1 by 1 and is left out.
            if (w < 2 || h < 2)
                return;
            const float x = rect.x + i;
            const float y = rect.y + i;
            const uint32_t topLeft = (ring == 0 ? outerTopLeft : innerTopLeft).Packed();
            const uint32_t bottomRight = (ring == 0 ? outerBottomRight : innerBottomRight).Packed();
            // The four strips meet without overlapping, so a translucent colour is not laid down
            // twice in a corner. On a 4 by 4 ring they cover 3, 2, 4 and 3 units, the 12 of its
            // outline; the top right and bottom left corners belong to the bottom right colour.
            target.list.FillRect({x, y, w - 1, 1}, topLeft, 0);
            target.list.FillRect({x, y + 1, 1, h - 2}, topLeft, 0);
            target.list.FillRect({x, y + h - 1, w, 1}, bottomRight, 0);
            target.list.FillRect({x + w - 1, y, 1, h - 1}, bottomRight, 0);
        }
    }

    void DrawTextRun(const ControlPaintTarget& target, core::Vector2<float> baseline, core::StringView text,
                     const style::ComputedStyle& style, Rgba colour)
    {
        if (text.Length() == 0 || !IsThemeColourVisible(colour))
            return;
        // The run's box is derived from the baseline, whose x is the left end of the text: with
        // the baseline at y 20, ascent 12 and descent 4 the box starts at y 8 and is 16 high.
        const layout::FontMetrics metrics = target.fonts.FontMetrics(style);
        const float width = TextWidth(target.fonts, text, style);
        const uint32_t packed = colour.Packed();
        target.list.TextRun(baseline.x, baseline.y,
                            {baseline.x, baseline.y - metrics.ascent, width, metrics.ascent + metrics.descent}, text,
                            style, 0, &packed, &target.fonts);
    }

    // Draws the path as a small vector picture placed at the path's own position. For a fill the
    // width w is not read, so callers pass 0. An invisible colour or a path without bounds adds
    // nothing.
    void DrawPath(const ControlPaintTarget& target, const graphics::PathBuilder& path, bool fill, float w,
                  Rgba colour)
    {
        graphics::FloatRect bounds;
        if (!IsThemeColourVisible(colour) || !path.Bounds(bounds))
            return;
        // Room around the path for what paints outside its points. A stroke reaches half its width
        // to either side; the full width leaves space for line ends and joins as well.
        const float d = fill ? 1.0f : w;
        // Rounded outwards, so the picture covers whole units and its contents keep their place
        // between them. Bounds from x 10.3 with width 5 and a stroke of 1.5 give left 8 and right
        // 17.
        const float left = std::floor(bounds.x - d);
        const float top = std::floor(bounds.y - d);
        const float right = std::ceil(bounds.x + bounds.width + d);
        const float bottom = std::ceil(bounds.y + bounds.height + d);
        // The reference owns the picture from here on, and the root group owns the shape as soon as
        // it is added, so a failed copy of the path frees both.
        svg::Picture* picture = svg::NewPicture();
        const paint::SVGPictureRef reference(picture);
        // Gives up the count held since NewPicture. The reference still holds the picture, so the
        // pointer stays usable for the rest of the function.
        picture->Release();
        picture->root.hasViewport = 1;
        svg::Shape* shape = new svg::Shape();
        picture->root.AddChild(shape);
        // The picture has its own origin at (left, top), so the path is moved back by that much
        // and the rect given to SVGPicture adds it again. With left 8 a point at x 10.3 sits at
        // 2.3 in the picture.
        shape->transform = Matrix2D{1, 0, 0, 1, -static_cast<double>(left), -static_cast<double>(top)};
        shape->shapeKind = svg::ShapeKind::Path;
        shape->path = path;
        // The same colour code serves both cases: the reference picks the paint that is to show.
        svg::Paint& paint = fill ? shape->fill : shape->stroke;
        paint.kind = 1;
        paint.colour[0] = colour.r;
        paint.colour[1] = colour.g;
        paint.colour[2] = colour.b;
        paint.colour[3] = colour.a;
        if (fill)
            shape->fillRule = 0;
        else
        {
            // Without this an open path, such as a chevron or the check mark, could also show the
            // area between its arms.
            shape->fill.kind = 0;
            shape->strokeWidth = svg::Length{w, svg::LengthUnit::Px};
            shape->lineCap = 1;
            shape->lineJoin = 1;
        }
        target.list.SVGPicture({left, top, right - left, bottom - top}, reference, false);
    }

    // The centre is the middle of the bounding box, a its width and b its height. The sign s
    // mirrors it vertically: centre (10, 10), a 8, b 4 pointing down gives (6, 8), (10, 12), (14,
    // 8). The path is left open; ClosedThemeChevron closes it for filling.
    graphics::PathBuilder Chevron(core::Vector2<float> centre, float a, float b, bool up)
    {
        const float s = up ? -1.0f : 1.0f;
        graphics::PathBuilder path;
        path.MoveTo({centre.x - a / 2, centre.y - s * b / 2});
        path.LineTo({centre.x, centre.y + s * b / 2});
        path.LineTo({centre.x + a / 2, centre.y - s * b / 2});
        return path;
    }

    // Half of a circle inside the square, inset by k and cut along the diagonal from lower left to
    // upper right. The factor is the sine of 45 degrees. For a square of side 13 at the origin and
    // k 0.5 the radius is 6 and the ends are (2.26, 10.74) and (10.74, 2.26).
    graphics::PathBuilder HalfCircleArc(const DrawRect& square, float k, bool upperLeft)
    {
        const float r = square.width / 2 - k;
        const float f = r * 0.70710677f;
        const float cx = square.x + square.width / 2;
        const float cy = square.y + square.height / 2;
        const graphics::FloatPoint lowerLeft{cx - f, cy + f};
        const graphics::FloatPoint upperRight{cx + f, cy - f};
        graphics::PathBuilder path;
        // Both halves are drawn in the same direction, so swapping start and end is what selects
        // the other half. The two values must change together.
        path.MoveTo(upperLeft ? lowerLeft : upperRight);
        path.ArcTo(r, r, 0, false, true, upperLeft ? upperRight : lowerLeft);
        return path;
    }

    // ---- the standard theme's drawing ----

    void StandardTheme::PaintControl(const ControlBox& box, const ControlPaintTarget& target) const
    {
        // Paints just the parts the theme draws itself. Kinds without a case, and text fields that
        // are not number inputs, add nothing here.
        switch (box.kind)
        {
        case ControlKind::TextField:
            // The null test must come before the input type is read. Bevel shows the spin buttons
            // all the time, the other looks while the field is hovered or focused.
            if (box.element != nullptr && box.element->InputType().Equals("number") &&
                (box.hovered || box.focused || DrawingLookOf(m_options.style) == ThemeStyle::Bevel))
                PaintSpinButtons(box, target);
            break;
        case ControlKind::Checkbox:
            PaintCheckbox(box, target);
            break;
        case ControlKind::Radio:
            PaintRadio(box, target);
            break;
        case ControlKind::DropDown:
            PaintDropDownButton(box, target);
            break;
        case ControlKind::Range:
            PaintRange(box, target);
            break;
        case ControlKind::Progress:
        case ControlKind::Meter:
            PaintBar(box, target);
            break;
        case ControlKind::Color:
            PaintColourSwatch(box, target);
            break;
        case ControlKind::File:
            PaintFileButton(box, target);
            break;
        default:
            break;
        }
    }

    // Paints the background and frame of a popup, not its contents, and does not use the style.
    // Underline and Soft get a shadow and corners of 4; Plain and Bevel get square corners and no
    // shadow.
    void StandardTheme::PaintPopup(const core::Rect<float>& rect, const style::ComputedStyle&,
                                   const ControlPaintTarget& target) const
    {
        const ThemeStyle look = DrawingLookOf(m_options.style);
        const ThemePalette& p = m_palette;
        if (look == ThemeStyle::Underline || look == ThemeStyle::Soft)
        {
            // Laid down first and 2 units lower than the popup, so the fill covers its middle and
            // more of it shows at the bottom edge.
            DrawSoftShadow(target, {rect.x, rect.y + 2, rect.width, rect.height}, Rgba{0, 0, 0, 0x3c}, 8, 4);
            const Rgba fill =
                look == ThemeStyle::Soft ? MixColour(p[TC::field], p[TC::button_active], 0.3f) : p[TC::field];
            if (IsThemeRectNonEmpty(rect) && IsThemeColourVisible(fill))
                FillWithRadius(target, rect, fill, 4);
            DrawBorder(target, rect, 1, p[TC::field_border], 4);
            return;
        }
        if (IsThemeRectNonEmpty(rect) && IsThemeColourVisible(p[TC::field]))
            target.list.FillRect(rect, p[TC::field].Packed(), 0);
        DrawBorder(target, rect, 1, look == ThemeStyle::Bevel ? kDrawingBlack : p[TC::field_border], 0);
    }

    // The box comes first, then the mark. An unmarked box returns early in both branches, so the
    // code after them runs just for checked or indeterminate boxes.
    void StandardTheme::PaintCheckbox(const ControlBox& box, const ControlPaintTarget& target) const
    {
        const ThemeStyle look = DrawingLookOf(m_options.style);
        const ThemePalette& p = m_palette;
        const ControlRect& c = box.contentBox;
        const float s = std::min(c.width, c.height);
        if (!(s > 0))
            return;
        // The largest square that fits, centred: content of 20 by 13 gives a square of 13 that
        // starts 3.5 from the left.
        const DrawRect q{c.x + (c.width - s) / 2, c.y + (c.height - s) / 2, s, s};
        const bool marked = box.checked || box.indeterminate;
        // A radius from the options counts up to 4, so an option of 10 still leaves a box with
        // corners and not a circle. Bevel draws square shapes and does not read this value.
        const float checkRadius = m_options.radius ? std::min(m_options.radius.Value(), 4.0f)
                                  : look == ThemeStyle::Plain ? 2.0f
                                  : look == ThemeStyle::Bevel ? 0.0f
                                                              : 3.0f;
        Rgba mark = p[TC::on_accent];
        if (look == ThemeStyle::Bevel)
        {
            const Rgba fill = box.disabled || box.active ? p[TC::bevel_face] : p[TC::check_background];
            if (IsThemeColourVisible(fill))
                target.list.FillRect(q, fill.Packed(), 0);
            DrawBevel(target, q, p[TC::bevel_shadow], p[TC::bevel_light], p[TC::bevel_dark], p[TC::bevel_face]);
            // Replaces the accent's mark colour, as the Bevel box has no accent fill behind it. An
            // indeterminate mark takes the shadow colour even when the control is enabled.
            mark = box.disabled || box.indeterminate ? p[TC::bevel_shadow] : kDrawingBlack;
            if (!marked)
                return;
        }
        else if (!marked)
        {
            if (look == ThemeStyle::Soft && !box.disabled)
                DrawSoftShadow(target, q, Rgba{0, 0, 0, 0x28}, 1,
                               m_options.radius ? std::min(m_options.radius.Value(), 4.0f) : 3.0f);
            const Rgba fill =
                FadedWhenDisabled(box.disabled, box.hovered ? p[TC::check_background_hover] : p[TC::check_background]);
            if (IsThemeColourVisible(fill))
                FillWithRadius(target, q, fill, checkRadius);
            DrawBorder(target, q, 1, FadedWhenDisabled(box.disabled, box.hovered ? p[TC::check_border_hover] : p[TC::check_border]),
                       checkRadius);
            return;
        }
        else
        {
            // A marked box has no border: the accent fill reaches the edge, and the mark is faded
            // along with it when disabled.
            const Rgba fill = FadedWhenDisabled(box.disabled, DrawingStateAccent(box));
            if (IsThemeColourVisible(fill))
                FillWithRadius(target, q, fill, checkRadius);
            mark = FadedWhenDisabled(box.disabled, mark);
        }
        // The line grows with the box but stays at least 1.5 wide. At size 13 the Underline look
        // would give 1.43 and is raised to 1.5, the others give 1.82.
        const float width = look == ThemeStyle::Underline ? std::max(1.5f, s * 0.11f) : std::max(1.5f, s * 0.14f);
        graphics::PathBuilder path;
        // Tested before the check mark, so a box that is both checked and indeterminate shows the
        // bar.
        if (box.indeterminate)
        {
            path.MoveTo({q.x + 0.27f * s, q.y + 0.5f * s});
            path.LineTo({q.x + 0.73f * s, q.y + 0.5f * s});
        }
        else
        {
            // The points are fractions of the box, so the mark scales with it: at size 13 they lie
            // at about (3.1, 6.6), (5.5, 9.0) and (10.0, 4.0) from its corner.
            path.MoveTo({q.x + 0.24f * s, q.y + 0.51f * s});
            path.LineTo({q.x + 0.42f * s, q.y + 0.69f * s});
            path.LineTo({q.x + 0.77f * s, q.y + 0.31f * s});
        }
        DrawPath(target, path, false, width, mark);
    }

    // Same order as the checkbox: shadow, disc, ring, dot. The circle is taken from the centred
    // square, so content that is not square does not stretch it.
    void StandardTheme::PaintRadio(const ControlBox& box, const ControlPaintTarget& target) const
    {
        const ThemeStyle look = DrawingLookOf(m_options.style);
        const ThemePalette& p = m_palette;
        const ControlRect& content = box.contentBox;
        const float c = std::min(content.width, content.height);
        if (!(c > 0))
            return;
        const DrawRect q{content.x + (content.width - c) / 2, content.y + (content.height - c) / 2, c, c};
        const auto circle = [&](Rgba colour) {
            if (IsThemeColourVisible(colour))
                target.list.FillRoundedRect(ThemeRoundedRect(q, c / 2, c / 2), colour.Packed(), 0);
        };
        // The inset is a fraction of the diameter and applies to both sides: 0.34 leaves a dot of
        // 0.32 of the diameter, about 4.2 at size 13.
        const auto dot = [&](float inset, Rgba colour) { FillEllipse(target, ShrinkThemeRect(q, inset * c), colour); };
        const Rgba border = FadedWhenDisabled(box.disabled, box.hovered ? p[TC::check_border_hover] : p[TC::check_border]);
        switch (look)
        {
        case ThemeStyle::Bevel:
            circle(box.active || box.disabled ? p[TC::bevel_face] : p[TC::check_background]);
            DrawPath(target, HalfCircleArc(q, 0.5f, true), false, 1, p[TC::bevel_shadow]);
            DrawPath(target, HalfCircleArc(q, 0.5f, false), false, 1, p[TC::bevel_light]);
            DrawPath(target, HalfCircleArc(q, 1.5f, true), false, 1, p[TC::bevel_dark]);
            DrawPath(target, HalfCircleArc(q, 1.5f, false), false, 1, p[TC::bevel_face]);
            if (box.checked)
                dot(0.34f, box.disabled ? p[TC::bevel_shadow] : kDrawingBlack);
            break;
        case ThemeStyle::Plain:
            circle(FadedWhenDisabled(box.disabled, p[TC::check_background]));
            if (box.checked)
            {
                const Rgba accent = FadedWhenDisabled(box.disabled, DrawingStateAccent(box));
                DrawEllipseRing(target, q, 1, accent);
                dot(0.23f, accent);
            }
            else
                DrawEllipseRing(target, q, 1, border);
            break;
        default: // Underline and Soft
            if (look == ThemeStyle::Soft && !box.disabled)
                DrawSoftShadow(target, q, Rgba{0, 0, 0, 0x28}, 1, c / 2);
            if (box.checked)
            {
                circle(FadedWhenDisabled(box.disabled, DrawingStateAccent(box)));
                // In the Underline look the dot tells the state: 0.4 of the diameter at rest, 0.46
                // when hovered, 0.32 when pressed, and pressed is tested first. Soft keeps 0.36 in
                // each state.
                const float inset = look == ThemeStyle::Soft ? 0.32f
                                    : box.active             ? 0.34f
                                    : box.hovered            ? 0.27f
                                                             : 0.3f;
                dot(inset, FadedWhenDisabled(box.disabled, p[TC::on_accent]));
            }
            else
            {
                circle(FadedWhenDisabled(box.disabled, box.hovered ? p[TC::check_background_hover] : p[TC::check_background]));
                DrawEllipseRing(target, q, 1, border);
            }
            break;
        }
    }

    // Draws the arrow part at the control's end, within partRect. The style is needed for the text
    // colour, so a box without one draws nothing.
    void StandardTheme::PaintDropDownButton(const ControlBox& box, const ControlPaintTarget& target) const
    {
        const ThemeStyle look = DrawingLookOf(m_options.style);
        const ThemePalette& p = m_palette;
        const ControlRect& part = box.partRect;
        if (!(part.width > 0) || !(part.height > 0) || box.style == nullptr)
            return;
        const Rgba text = FadedWhenDisabled(box.disabled, box.style->color);
        const float cx = part.x + part.width / 2;
        const float cy = part.y + part.height / 2;
        switch (look)
        {
        case ThemeStyle::Plain:
            DrawPath(target, Chevron({cx, cy}, 8, 4, false), false, 1.5f, text);
            break;
        case ThemeStyle::Underline:
            DrawPath(target, Chevron({cx - 3, cy}, 8, 4, false), false, 1, ThemeAlphaScaled(text, 0.75f));
            break;
        case ThemeStyle::Soft:
        {
            // The accent square leaves 4 units of the height free and is at most 16. When that
            // would make it smaller than 6 it takes the whole height instead: a part 20 high gives
            // 16, one 9 high gives 9 and not 5.
            float m = std::min(part.height - 4, 16.0f);
            if (m < 6)
                m = std::min(part.height, 16.0f);
            const DrawRect square{part.x + part.width - m - 2, cy - m / 2, m, m};
            const Rgba accent = FadedWhenDisabled(box.disabled, box.accent);
            if (m > 0 && IsThemeColourVisible(accent))
                FillWithRadius(target, square, accent, std::min(4.0f, m / 2));
            const Rgba arrows = FadedWhenDisabled(box.disabled, p[TC::on_accent]);
            const float sx = square.x + m / 2;
            // Two chevrons back to back, scaled with the square. At size 16 their centres are 2.4
            // above and below the middle and they are 2.88 high, which leaves a gap of about 1.9
            // between them.
            DrawPath(target, Chevron({sx, cy - 0.15f * m}, 0.36f * m, 0.18f * m, true), false, 1.25f, arrows);
            DrawPath(target, Chevron({sx, cy + 0.15f * m}, 0.36f * m, 0.18f * m, false), false, 1.25f, arrows);
            break;
        }
        case ThemeStyle::Bevel:
        {
            const DrawRect button{part.x, part.y + 1, part.width - 1, part.height - 2};
            if (IsThemeRectNonEmpty(button) && IsThemeColourVisible(p[TC::bevel_face]))
                target.list.FillRect(button, p[TC::bevel_face].Packed(), 0);
            float ax = button.x + button.width / 2;
            float ay = button.y + button.height / 2;
            // An open popup looks the same as a pressed button: a flat frame instead of the raised
            // bevel, with the arrow moved by 1 to the right and down.
            if (box.popupOpen || box.active)
            {
                DrawBorder(target, button, 1, p[TC::bevel_shadow], 0);
                ax += 1;
                ay += 1;
            }
            else
                DrawBevel(target, button, p[TC::bevel_face], p[TC::bevel_dark], p[TC::bevel_light], p[TC::bevel_shadow]);
            // The centre is put in the middle of a unit so that the arrow's odd width of 7 ends on
            // whole units: a centre at 10.5 spans 7 to 14.
            DrawPath(target, ClosedThemeChevron({std::floor(ax) + 0.5f, std::floor(ay) + 0.5f}, 7, 4, false), true, 0,
                     box.disabled ? p[TC::bevel_shadow] : kDrawingBlack);
            break;
        }
        }
    }

    void StandardTheme::PaintSpinButtons(const ControlBox& box, const ControlPaintTarget& target) const
    {
        const ThemePalette& p = m_palette;
        const ControlRect& part = box.partRect;
        if (!(part.width > 0) || !(part.height > 0) || box.style == nullptr)
            return;
        if (DrawingLookOf(m_options.style) == ThemeStyle::Bevel)
        {
            const float half = std::floor(part.height / 2);
            // The halves meet at the floored middle and leave 1 unit free at the top, bottom and
            // right. A part 21 high gives an upper button from 1 to 10 and a lower one from 10 to
            // 20.
            const DrawRect upper{part.x, part.y + 1, part.width - 1, half - 1};
            const DrawRect lower{part.x, part.y + half, part.width - 1, part.height - half - 1};
            const Rgba arrow = box.disabled ? p[TC::bevel_shadow] : kDrawingBlack;
            for (int i = 0; i < 2; ++i)
            {
                const DrawRect& button = i == 0 ? upper : lower;
                if (IsThemeRectNonEmpty(button) && IsThemeColourVisible(p[TC::bevel_face]))
                    target.list.FillRect(button, p[TC::bevel_face].Packed(), 0);
                DrawBevel(target, button, p[TC::bevel_face], p[TC::bevel_dark], p[TC::bevel_light], p[TC::bevel_shadow]);
                const core::Vector2<float> centre{std::floor(button.x + button.width / 2) + 0.5f,
                                                  std::floor(button.y + button.height / 2) + 0.5f};
                DrawPath(target, ClosedThemeChevron(centre, 5, 3, i == 0), true, 0, arrow);
            }
            return;
        }
        // The two reductions multiply: an opaque text colour on a disabled field goes from 255 to
        // 102 and then to 71.
        const Rgba colour = ThemeAlphaScaled(FadedWhenDisabled(box.disabled, box.style->color), 0.7f);
        const float cx = part.x + part.width / 2;
        const float cy = part.y + part.height / 2;
        DrawPath(target, Chevron({cx, cy - 3}, 6, 3, true), false, 1.2f, colour);
        DrawPath(target, Chevron({cx, cy + 3}, 6, 3, false), false, 1.2f, colour);
    }

    // Paints track, filled part and thumb in that order, each covering the one before. Bevel has
    // no filled part and returns early.
    void StandardTheme::PaintRange(const ControlBox& box, const ControlPaintTarget& target) const
    {
        const ThemeStyle look = DrawingLookOf(m_options.style);
        const ThemePalette& p = m_palette;
        const ControlRect& c = box.contentBox;
        if (!(c.width > 0) || !(c.height > 0) || box.style == nullptr)
            return;
        const float g = std::min(Metrics(ControlKind::Range, *box.style).thumbSize, c.height);
        const float m = g / 2;
        // A right-to-left slider is mirrored by turning the fraction round; everything after this
        // works from the thumb's position. The fraction is expected within 0 to 1.
        const float f = box.rtl ? 1 - box.fraction : box.fraction;
        // The thumb's centre stays half a thumb away from both ends. With width 100, thumb 20 and
        // fraction 0.25 it lies at 10 + 80 * 0.25 = 30, right to left at 70. The max keeps a
        // slider narrower than its thumb from travelling backwards.
        const float tx = c.x + m + std::max(c.width - g, 0.0f) * f;
        const float cy = c.y + c.height / 2;
        const DrawRect track{c.x, std::floor(c.y + c.height / 2 - 2), c.width, 4};
        if (look == ThemeStyle::Bevel)
        {
            DrawBevel(target, track, p[TC::bevel_shadow], p[TC::bevel_light], p[TC::bevel_dark], p[TC::bevel_face]);
            const DrawRect thumb{std::floor(tx - m), c.y, g, c.height};
            if (g > 0 && IsThemeColourVisible(p[TC::bevel_face]))
                target.list.FillRect(thumb, p[TC::bevel_face].Packed(), 0);
            DrawBevel(target, thumb, p[TC::bevel_light], p[TC::bevel_dark], p[TC::bevel_face], p[TC::bevel_shadow]);
            return;
        }
        const Rgba trackColour = FadedWhenDisabled(box.disabled, p[TC::track]);
        if (IsThemeColourVisible(trackColour))
            FillWithRadius(target, track, trackColour, std::min(c.width, 4.0f) * 0.5f);
        if (look == ThemeStyle::Plain)
            DrawBorder(target, track, 1, FadedWhenDisabled(box.disabled, p[TC::track_border]), 2);
        // The filled part runs from the slider's starting edge to the thumb's centre, so the thumb
        // hides its end. In the example above it is 0 to 30, or 70 to 100 right to left.
        const float start = box.rtl ? tx : c.x;
        const float length = box.rtl ? c.x + c.width - tx : tx - c.x;
        const Rgba accent = FadedWhenDisabled(box.disabled, DrawingStateAccent(box));
        if (length > 0 && IsThemeColourVisible(accent))
            FillWithRadius(target, {start, track.y, length, 4}, accent, std::min(length, 4.0f) * 0.5f);
        const DrawRect thumb{tx - m, cy - g / 2, g, g};
        switch (look)
        {
        case ThemeStyle::Plain:
            if (g > 0)
                FillEllipse(target, thumb, accent);
            break;
        case ThemeStyle::Underline:
        {
            FillEllipse(target, thumb, FadedWhenDisabled(box.disabled, p[TC::thumb]));
            DrawEllipseRing(target, thumb, 1, FadedWhenDisabled(box.disabled, p[TC::thumb_border]));
            // The state changes the size of the accent disc and not its colour, which is why
            // box.accent is used as it is. For a thumb of 20 the disc is 12.5 across at rest, 15
            // when hovered and 10 when pressed.
            const float inset = g * (box.active ? 0.25f : box.hovered ? 0.125f : 0.1875f);
            FillEllipse(target, ShrinkThemeRect(thumb, inset), FadedWhenDisabled(box.disabled, box.accent));
            break;
        }
        default: // Soft
            if (!box.disabled)
                DrawSoftShadow(target, thumb, Rgba{0, 0, 0, 0x3c}, 2, m);
            FillEllipse(target, thumb, FadedWhenDisabled(box.disabled, box.active ? p[TC::button_active] : p[TC::thumb]));
            DrawEllipseRing(target, thumb, 1, FadedWhenDisabled(box.disabled, p[TC::thumb_border]));
            break;
        }
    }

    // Serves progress bars and meters. The bar is reduced to two fractions of the width, a and b,
    // before the looks part ways; a meter differs in its colour and in being drawn solid under
    // Bevel.
    void StandardTheme::PaintBar(const ControlBox& box, const ControlPaintTarget& target) const
    {
        const ThemeStyle look = DrawingLookOf(m_options.style);
        const ThemePalette& p = m_palette;
        const ControlRect& c = box.contentBox;
        if (!(c.width > 0) || !(c.height > 0))
            return;
        const bool meter = box.kind == ControlKind::Meter;
        const Rgba regionColour = box.meterRegion == 0   ? p[TC::meter_optimum]
                                  : box.meterRegion == 1 ? p[TC::meter_suboptimum]
                                                         : p[TC::meter_even_less_good];
        const Rgba bar = FadedWhenDisabled(box.disabled, meter ? regionColour : box.accent);
        const bool indeterminate = !meter && box.indeterminate;
        float a = 0;
        float b = std::clamp(box.fraction, 0.0f, 1.0f);
        if (indeterminate)
        {
            // An indeterminate bar is a fixed piece from 30 to 60 percent of the width, whatever
            // the fraction says. A meter ignores the flag.
            a = 0.3f;
            b = 0.6f;
        }
        if (box.rtl)
        {
            // Mirrors the piece: 0 to 0.25 becomes 0.75 to 1. The new start is computed from the
            // old b before b is overwritten.
            const float mirroredA = 1 - b;
            b = 1 - a;
            a = mirroredA;
        }
        const Rgba track = FadedWhenDisabled(box.disabled, p[TC::track]);
        if (look == ThemeStyle::Bevel)
        {
            if (IsThemeColourVisible(p[TC::bevel_face]))
                target.list.FillRect(c, p[TC::bevel_face].Packed(), 0);
            // The inner ring has the colour of the face and so does not show: the bar has a single
            // sunken edge with 1 unit of face inside it, and the contents begin 2 units in.
            DrawBevel(target, c, p[TC::bevel_shadow], p[TC::bevel_light], p[TC::bevel_face], p[TC::bevel_face]);
            const DrawRect inner{c.x + 2, c.y + 2, c.width - 4, c.height - 4};
            if (meter || indeterminate)
            {
                const DrawRect segment{inner.x + a * inner.width, inner.y, (b - a) * inner.width, inner.height};
                if (IsThemeRectNonEmpty(segment) && IsThemeColourVisible(bar))
                    target.list.FillRect(segment, bar.Packed(), 0);
                return;
            }
            if (!(inner.height > 0) || !IsThemeColourVisible(bar))
                return;
            // Blocks about two thirds as wide as they are high, 2 units apart. The minimum width
            // of 2 keeps the step positive, so the loop moves on even in a very low bar.
            const float v = std::max(2.0f, std::floor(inner.height * 0.66f));
            const float filled = (b - a) * inner.width;
            // Draws whole blocks, with half a unit of tolerance for the last one. Blocks 7 wide in
            // a filled length of 30 start at 0, 9 and 18; the next would end at 34 and is left
            // out. Right to left they are counted from the right edge.
            for (float o = 0; o + v <= filled + 0.5f; o += v + 2)
            {
                const float x = box.rtl ? inner.x + inner.width - o - v : inner.x + o;
                target.list.FillRect({x, inner.y, v, inner.height}, bar.Packed(), 0);
            }
            return;
        }
        if (look == ThemeStyle::Underline)
        {
            if (IsThemeColourVisible(track))
                target.list.FillRect({c.x, std::floor(c.y + c.height / 2 - 0.5f), c.width, 1}, track.Packed(), 0);
            const float width = (b - a) * c.width;
            if (width > 0 && IsThemeColourVisible(bar))
                FillWithRadius(target, {c.x + a * c.width, c.y + c.height / 2 - 1.5f, width, 3}, bar,
                               std::min(1.5f, std::min(width, 3.0f) * 0.5f));
            return;
        }
        DrawRect trackRect = c;
        float r = 0;
        if (look == ThemeStyle::Soft)
        {
            // Soft narrows the track to at most 6 and centres it: content 16 high gives a track
            // that starts 5 down, with fully round ends of radius 3.
            const float th = std::min(c.height, 6.0f);
            trackRect = {c.x, c.y + (c.height - th) / 2, c.width, th};
            r = th / 2;
            if (IsThemeColourVisible(track))
                FillWithRadius(target, trackRect, track, r);
        }
        else
        {
            r = std::min(3.0f, c.height / 2);
            if (IsThemeColourVisible(track))
                FillWithRadius(target, trackRect, track, r);
            DrawBorder(target, trackRect, 1, FadedWhenDisabled(box.disabled, p[TC::track_border]), r);
        }
        const DrawRect segment{c.x + a * c.width, trackRect.y, (b - a) * c.width, trackRect.height};
        if (segment.width > 0)
        {
            // The bar is a plain rect cut by the track's outline, so it follows the round ends
            // even when it is shorter than the radius and stays straight at its inner end. The
            // clip must be popped again before returning, or it would apply to what is drawn next.
            target.list.PushRoundedClip(ThemeRoundedRect(trackRect, r, r));
            if (trackRect.height > 0 && IsThemeColourVisible(bar))
                target.list.FillRect(segment, bar.Packed(), 0);
            target.list.PopClip();
        }
    }

    // Shows the chosen colour itself. An invisible value leaves just the frame, which is drawn in
    // either case.
    void StandardTheme::PaintColourSwatch(const ControlBox& box, const ControlPaintTarget& target) const
    {
        const ThemeStyle look = DrawingLookOf(m_options.style);
        const ThemePalette& p = m_palette;
        const ControlRect& c = box.contentBox;
        const Rgba value = FadedWhenDisabled(box.disabled, box.colourValue);
        if (look == ThemeStyle::Bevel)
        {
            DrawBevel(target, c, p[TC::bevel_shadow], p[TC::bevel_light], p[TC::bevel_dark], p[TC::bevel_face]);
            // Starts 2 units in, the thickness of the two bevel rings, so the colour does not
            // cover them.
            const DrawRect swatch{c.x + 2, c.y + 2, c.width - 4, c.height - 4};
            if (IsThemeRectNonEmpty(swatch) && IsThemeColourVisible(value))
                target.list.FillRect(swatch, value.Packed(), 0);
            return;
        }
        const float r = look == ThemeStyle::Plain ? 0.0f : 2.0f;
        if (IsThemeRectNonEmpty(c) && IsThemeColourVisible(value))
            FillWithRadius(target, c, value, r);
        // The frame has a fixed grey in place of a palette colour. Its disabled alpha, 0x66 or
        // 102, is what Faded makes of 255.
        DrawBorder(target, c, 1, box.disabled ? Rgba{0x77, 0x77, 0x77, 0x66} : Rgba{0x77, 0x77, 0x77, 0xff}, r);
    }

    // Paints the button's face and frame within partRect; its label is not drawn here. An empty
    // part adds nothing, not even a shadow.
    void StandardTheme::PaintFileButton(const ControlBox& box, const ControlPaintTarget& target) const
    {
        const ThemeStyle look = DrawingLookOf(m_options.style);
        const ThemePalette& p = m_palette;
        const ControlRect& button = box.partRect;
        if (!IsThemeRectNonEmpty(button))
            return;
        if (look == ThemeStyle::Soft && !box.disabled)
            DrawSoftShadow(target, button, Rgba{0, 0, 0, 0x1e}, 1, m_options.radius ? m_options.radius.Value() : 5.0f);
        if (look == ThemeStyle::Bevel)
        {
            if (IsThemeColourVisible(p[TC::bevel_face]))
                target.list.FillRect(button, p[TC::bevel_face].Packed(), 0);
            // Pressing swaps light and dark, which turns the raised edge into a sunken one.
            if (box.active)
                DrawBevel(target, button, p[TC::bevel_dark], p[TC::bevel_light], p[TC::bevel_shadow], p[TC::bevel_face]);
            else
                DrawBevel(target, button, p[TC::bevel_light], p[TC::bevel_dark], p[TC::bevel_face], p[TC::bevel_shadow]);
            return;
        }
        // A radius from the options is taken in full here, not held to 4 as for checkboxes;
        // FillWithRadius and DrawBorder still limit it to half the shorter side.
        const float radius = m_options.radius ? m_options.radius.Value()
                             : look == ThemeStyle::Plain     ? 2.0f
                             : look == ThemeStyle::Underline ? 4.0f
                                                             : 5.0f;
        // Pressed is tested before hovered, as a button under the pointer is usually both.
        const Rgba fill = FadedWhenDisabled(box.disabled, box.active    ? p[TC::button_active]
                                                  : box.hovered ? p[TC::button_hover]
                                                                : p[TC::button]);
        if (IsThemeColourVisible(fill))
            FillWithRadius(target, button, fill, radius);
        DrawBorder(target, button, 1, FadedWhenDisabled(box.disabled, p[TC::button_border]), radius);
    }
}
