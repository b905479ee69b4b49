/*
 * Turns a box's computed background and box-shadow styles into display list items, together with
 * the hit region of its border box. PaintBoxBackground drives the work for one box: it resolves
 * the three boxes and the corner radii into a BackgroundGeometry, then records outer shadows,
 * background and inset shadows in that order, since later items lie on top. PaintBackground
 * records the colour first and then walks the image layers from last to first, opening and closing
 * clips around them. Each layer is sized, rounded and placed as a tile before one gradient or
 * picture item is recorded for it. The rounded-rectangle helpers are shared by clips, rings and
 * shadows, and keep the rule that a corner has either two positive radii or two zeros.
 */
#include "browser/css/ColourMix.h"
#include "browser/layout/LayoutBox.h"
#include "browser/paint/PaintSteps.h"
#include "browser/style/BackgroundLayers.h"
#include "browser/style/ComputedStyle.h"
#include "browser/svg/RenderTree.h"

#include "vyr/graphics/Image.h"

#include <algorithm>
#include <cmath>

namespace browser::paint
{
    using layout::LayoutBox;

    namespace
    {
        constexpr float kGradientPi = 3.14159265358979323846f;

        // A corner with one zero radius has no curve, so both must be above 0. A NaN radius fails
        // the comparison and counts as flat.
        bool CornerRounded(const RoundedRect& shape, int corner) noexcept
        {
            return shape.radii[corner * 2] > 0 && shape.radii[corner * 2 + 1] > 0;
        }

        // Restores the rule that radii come in pairs: after shrinking, a corner may hold 6 and 0,
        // and this makes it 0 and 0.
        void SquareFlatCorners(RoundedRect& shape) noexcept
        {
            for (int corner = 0; corner < 4; ++corner)
                if (!CornerRounded(shape, corner))
                    shape.radii[corner * 2] = shape.radii[corner * 2 + 1] = 0;
        }

        // The radii keep their default of 0, so the result is not rounded.
        RoundedRect PlainShape(const PaintRect& rect) noexcept
        {
            RoundedRect shape;
            shape.x = rect.x;
            shape.y = rect.y;
            shape.width = rect.width;
            shape.height = rect.height;
            return shape;
        }

        // Values other than content and padding, among them the text and border-area clips, fall
        // back to the border box.
        PaintRect BoxForClip(const BackgroundGeometry& geometry, uint8_t box) noexcept
        {
            if (box == style::kBackgroundBoxContent)
                return geometry.contentBox;
            if (box == style::kBackgroundBoxPadding)
                return geometry.paddingBox;
            return geometry.borderBox;
        }

        // The fallback differs from BoxForClip: an origin that is neither content nor border gives
        // the padding box.
        PaintRect BoxForOrigin(const BackgroundGeometry& geometry, uint8_t box) noexcept
        {
            if (box == style::kBackgroundBoxContent)
                return geometry.contentBox;
            if (box == style::kBackgroundBoxBorder)
                return geometry.borderBox;
            return geometry.paddingBox;
        }

        // Rectangles that do not meet give zero width or height instead of a negative size, at the
        // larger x and y. For example, x spans 0 to 10 and 20 to 30 give x 20 and width 0, which
        // callers detect by testing the size.
        PaintRect IntersectPaintRects(const PaintRect& a, const PaintRect& b) noexcept
        {
            const float x0 = std::fmax(a.x, b.x);
            const float y0 = std::fmax(a.y, b.y);
            const float x1 = std::fmin(a.x + a.width, b.x + b.width);
            const float y1 = std::fmin(a.y + a.height, b.y + b.height);
            return {x0, y0, std::fmax(0.0f, x1 - x0), std::fmax(0.0f, y1 - y0)};
        }

        // The inner edge of the border ring. Border widths are taken from the distance between the
        // two boxes, in the top, right, bottom, left order InsetRoundedRect expects: a border box
        // from 0 to 100 and a padding box from 5 to 90 give left 5 and right 10.
        RoundedRect BorderAreaInner(const BackgroundGeometry& geometry) noexcept
        {
            const PaintRect& b = geometry.borderBox;
            const PaintRect& p = geometry.paddingBox;
            return InsetRoundedRect(geometry.roundedBorderBox, p.y - b.y, (b.x + b.width) - (p.x + p.width),
                                    (b.y + b.height) - (p.y + p.height), p.x - b.x);
        }

        // The size of one background tile in list units, before any rounding for the repeat mode.
        struct TileSize
        {
            float width = 0;
            float height = 0;
        };

        // The size of an SVG image's tile from its intrinsic dimensions and ratio.
        TileSize ResolveBackgroundSize(const style::BackgroundSize& size, const svg::IntrinsicSize& intrinsic,
                                       float intrinsicRatio, const PaintRect& area)
        {
            // Two positive intrinsic dimensions decide the ratio, and the caller's ratio serves
            // otherwise. 0 means that no ratio is known, and each branch below has its own
            // fallback for that.
            float ratio = 0;
            if (intrinsic.hasWidth && intrinsic.hasHeight && intrinsic.width > 0 && intrinsic.height > 0)
                ratio = intrinsic.width / intrinsic.height;
            else if (intrinsicRatio > 0)
                ratio = intrinsicRatio;
            auto containOrCover = [&](bool cover) -> TileSize {
                // Without a ratio there is nothing to preserve, so both cover and contain fill the
                // area.
                if (!(ratio > 0))
                    return {area.width, area.height};
                // The lower bound on the height keeps the division finite for an area of no
                // height.
                const float areaRatio = area.width / std::fmax(area.height, 0.000001f);
                // Picks the axis that fits exactly. With ratio 1 in an area of 200 by 100 the area
                // ratio is 2: cover matches the width and gives 200 by 200, contain matches the
                // height and gives 100 by 100.
                const bool byHeight = cover ? ratio >= areaRatio : ratio < areaRatio;
                if (byHeight)
                    return {ratio * area.height, area.height};
                return {area.width, area.width / ratio};
            };
            // Kind 1 is cover and kind 2 is contain; any other kind goes on to the separate width
            // and height.
            if (size.kind == 1 || size.kind == 2)
                return containOrCover(size.kind == 1);
            const bool autoWidth = size.width.kind == 1;
            const bool autoHeight = size.height.kind == 1;
            if (autoWidth && autoHeight)
            {
                // Both dimensions are used even when one is 0; the caller drops a tile without a
                // positive size.
                if (intrinsic.hasWidth && intrinsic.hasHeight)
                    return {intrinsic.width, intrinsic.height};
                // At most one intrinsic dimension is known from here on, because the case of both
                // has returned. The ratio supplies the other one.
                if (ratio > 0)
                {
                    if (intrinsic.hasWidth)
                        return {intrinsic.width, intrinsic.width / ratio};
                    if (intrinsic.hasHeight)
                        return {intrinsic.height * ratio, intrinsic.height};
                    // A ratio with no dimension at all is sized as contain.
                    return containOrCover(false);
                }
                // With no ratio, each axis stands alone: its intrinsic dimension if there is one,
                // else the area's.
                return {intrinsic.hasWidth ? intrinsic.width : area.width,
                        intrinsic.hasHeight ? intrinsic.height : area.height};
            }
            if (autoWidth)
            {
                // The given height resolves against the area, and the automatic width follows it
                // through the ratio: height 50 with ratio 2 gives 100 by 50.
                const float h = size.height.value.Resolve(area.height);
                if (ratio > 0)
                    return {h * ratio, h};
                return {intrinsic.hasWidth ? intrinsic.width : area.width, h};
            }
            if (autoHeight)
            {
                const float w = size.width.value.Resolve(area.width);
                if (ratio > 0)
                    return {w, w / ratio};
                return {w, intrinsic.hasHeight ? intrinsic.height : area.height};
            }
            return {size.width.value.Resolve(area.width), size.height.value.Resolve(area.height)};
        }

        // Gradient geometry for a tile; returns the gradient length.
        float ResolveGradientGeometry(const style::Gradient& gradient, float w, float h,
                                      GradientDescription& out)
        {
            out.shape = gradient.kind;
            out.repeating = gradient.repeating;
            // Kind 0 is linear. It is the one kind whose length depends on an angle and on both
            // tile dimensions.
            if (gradient.kind == 0)
            {
                float angle = gradient.angle;
                // No explicit angle means the gradient names a side or corner. Angles run
                // clockwise with 0 pointing up, so a negative vertical side is the top and a
                // positive horizontal side is the right. With neither side set, the result is 180,
                // top to bottom.
                if (!gradient.hasAngle)
                {
                    const int32_t hx = gradient.horizontalSide;
                    const int32_t vy = gradient.verticalSide;
                    // The angle to a corner depends on the tile's proportions, so that the line of
                    // the middle colour runs through the two neighbouring corners. A square tile
                    // gives 45 degrees to the top right; a tile of 200 by 100 gives about 26.6,
                    // and about 153.4 to the bottom right.
                    const float corner = std::atan2(h, w) * 180.0f / kGradientPi;
                    if (hx == 0)
                        angle = vy < 0 ? 0.0f : 180.0f;
                    else if (vy == 0)
                        angle = hx > 0 ? 90.0f : 270.0f;
                    else if (vy < 0)
                        angle = hx > 0 ? corner : 360.0f - corner;
                    else
                        angle = hx > 0 ? 180.0f - corner : 180.0f + corner;
                }
                // fmod keeps the sign of its argument, so -90 stays -90 and becomes 270 here. The
                // reduced angle serves the sine and cosine; the description receives the angle as
                // given.
                float reduced = std::fmod(angle, 360.0f);
                if (reduced < 0)
                    reduced += 360.0f;
                double sine;
                double cosine;
                // Quarter turns use exact values, because the computed cosine of 90 degrees is a
                // tiny number and not 0. A gradient at 90 degrees is then exactly as long as the
                // tile is wide.
                if (reduced == 0 || reduced == 90 || reduced == 180 || reduced == 270)
                {
                    const int quarter = int(reduced / 90);
                    const double sines[4] = {0, 1, 0, -1};
                    const double cosines[4] = {1, 0, -1, 0};
                    sine = sines[quarter];
                    cosine = cosines[quarter];
                }
                else
                {
                    sine = std::sin(double(reduced) * 3.14159265358979323846 / 180);
                    cosine = std::cos(double(reduced) * 3.14159265358979323846 / 180);
                }
                out.angle = angle;
                // The length of the gradient line, chosen so that its ends line up with the tile's
                // corners. A tile of 100 by 100 at 45 degrees gives about 141.4.
                return float(std::fabs(h * cosine) + std::fabs(w * sine));
            }
            // Radial and conic gradients share the centre, resolved against the tile and not
            // against the painted area.
            out.centreX = gradient.centerX.Resolve(w);
            out.centreY = gradient.centerY.Resolve(h);
            if (gradient.kind == 2)
            {
                // Conic stops are measured in degrees, so the length is a full turn whatever the
                // tile's size.
                out.angle = gradient.fromAngle;
                return 360.0f;
            }
            float rx;
            float ry;
            // Size kind 4 carries explicit radii. They are clamped at 0, and a circle uses the
            // horizontal one for both axes.
            if (gradient.sizeKind == 4)
            {
                rx = std::fmax(0.0f, gradient.radiusX.Resolve(w));
                ry = gradient.isCircle ? rx : std::fmax(0.0f, gradient.radiusY.Resolve(h));
            }
            else
            {
                // Kinds 0 and 1 measure to the closest sides, the others to the farthest. The
                // absolute values keep distances positive for a centre outside the tile. A centre
                // at 30 in a width of 100 gives dx 30 for closest and 70 for farthest.
                const bool closest = gradient.sizeKind == 0 || gradient.sizeKind == 1;
                const float dx = closest ? std::fmin(std::fabs(out.centreX), std::fabs(w - out.centreX))
                                         : std::fmax(std::fabs(out.centreX), std::fabs(w - out.centreX));
                const float dy = closest ? std::fmin(std::fabs(out.centreY), std::fabs(h - out.centreY))
                                         : std::fmax(std::fabs(out.centreY), std::fabs(h - out.centreY));
                const bool corner = gradient.sizeKind == 1 || gradient.sizeKind == 3;
                if (corner)
                {
                    // A circle through a corner has the straight distance to it as its radius: dx
                    // 30 and dy 40 give 50.
                    if (gradient.isCircle)
                        rx = ry = std::sqrt(dx * dx + dy * dy);
                    else
                    {
                        // An ellipse keeps the proportions it would have when touching the sides.
                        // Scaling both radii by the square root of 2 brings it through the corner,
                        // since the two squared terms of the ellipse equation are then one half
                        // each.
                        rx = dx * 1.4142135f;
                        ry = dy * 1.4142135f;
                    }
                }
                else if (gradient.isCircle)
                    rx = ry = gradient.sizeKind == 0 ? std::fmin(dx, dy) : std::fmax(dx, dy);
                else
                {
                    rx = dx;
                    ry = dy;
                }
            }
            out.radiusX = rx;
            out.radiusY = ry;
            // Radial stops are measured along the horizontal ray, so the horizontal radius is the
            // length. It may be 0, in which case percentage positions resolve against 0.
            return rx;
        }

        // Colour stops placed along the gradient length, hints after their stop.
        core::Array<GradientStop> ResolveGradientStops(const style::Gradient& gradient,
                                                       const style::ComputedStyle& style, float length,
                                                       GradientDescription& description)
        {
            // A stop while its position is being worked out. The position has no meaning until
            // positioned is set, which holds for every stop once the gaps have been filled.
            struct Placed
            {
                uint32_t colour = 0;
                bool positioned = false;
                float position = 0;
                css::ColourValue value;
                // True for colours in the older RGB forms and for currentcolor. One stop that is
                // not legacy changes the default interpolation space of the whole gradient.
                bool legacy = true;
                // Some component, or alpha, was given as none.
                bool missing = false;
            };
            struct Hint
            {
                float position = 0;
                // An index into the list of placed stops, where hints are not counted, and not
                // into the style's own list.
                uint64_t after = 0;
            };
            core::Array<Placed> stops;
            core::Array<Hint> hints;
            for (const style::ColorStop& stop : gradient.stops)
            {
                const float base = gradient.kind == 2 ? 360.0f : length;
                if (stop.isHint)
                {
                    // A hint needs a stop before it and a position of its own; without either it
                    // is dropped. Count() - 1 is reached only when the list is not empty, so it
                    // cannot wrap.
                    if (!stops.IsEmpty() && !stop.autoPosition)
                        hints.PushBack({stop.position.Resolve(base), stops.Count() - 1});
                    continue;
                }
                Placed placed;
                style::ComputedColour colour;
                colour.rgba = style::Rgba::FromPacked(stop.rgba);
                colour.isCurrentColor = stop.isCurrentColor;
                colour.text = stop.text;
                // Resolves currentcolor against this element's style, so the packed colour is
                // final from here on.
                placed.colour = ResolvePaintColour(style, colour);
                // currentcolor and colours kept as text are known only as their resolved bytes.
                const bool resolvedOnly = stop.isCurrentColor || !stop.text.IsEmpty() ||
                                          stop.colour.kind >= css::ColourKind::Hsl || stop.colour.components.Count() < 3;
                // The other colours keep their original components, which retain more precision
                // than bytes and can still carry none.
                placed.value = resolvedOnly ? css::ColourValue::FromRGBA8(placed.colour) : stop.colour;
                placed.legacy = stop.isCurrentColor || (stop.text.IsEmpty() && stop.colour.kind == css::ColourKind::Rgb);
                // A component given as none has no equivalent in the legacy path, so it also takes
                // the stop out of the legacy group, even for an RGB colour.
                for (const css::ColourComponent& component : placed.value.components)
                    placed.missing = placed.missing || component.none;
                placed.missing = placed.missing || placed.value.alphaNone;
                if (placed.missing)
                    placed.legacy = false;
                if (!stop.autoPosition)
                {
                    placed.positioned = true;
                    placed.position = stop.position.Resolve(base);
                }
                stops.PushBack(placed);
            }
            core::Array<GradientStop> out;
            if (stops.IsEmpty())
                return out;
            const float end = gradient.kind == 2 ? 360.0f : length;
            // The ends are fixed before anything else, because the spreading below needs a
            // positioned stop on both sides of each gap. A single stop without a position gets 0
            // here and is left alone by the next test.
            if (!stops[0].positioned)
            {
                stops[0].positioned = true;
                stops[0].position = 0;
            }
            if (!stops[stops.Count() - 1].positioned)
            {
                stops[stops.Count() - 1].positioned = true;
                stops[stops.Count() - 1].position = end;
            }
            // Positions may not run backwards: stops at 50 and 30 become 50 and 50, a hard edge.
            // Stops without a position are skipped, since they are later placed between corrected
            // neighbours.
            float largest = stops[0].position;
            for (Placed& stop : stops)
                if (stop.positioned)
                {
                    stop.position = std::fmax(stop.position, largest);
                    largest = stop.position;
                }
            for (uint64_t i = 0; i < stops.Count();)
            {
                if (stops[i].positioned)
                {
                    ++i;
                    continue;
                }
                uint64_t j = i;
                // The last stop is positioned, so this search ends inside the array. The first one
                // is too, so i is at least 1 and stops[i - 1] exists.
                while (!stops[j].positioned)
                    ++j;
                const float p = stops[i - 1].position;
                const float q = stops[j].position;
                const uint64_t m = j - i;
                // Spreads the run evenly between its neighbours. Three stops between 0 and 100
                // have m = 3 and land on 25, 50 and 75.
                for (uint64_t k = 1; k <= m; ++k)
                    stops[i + k - 1].position = p + float(k) * (q - p) / float(m + 1);
                for (uint64_t k = i; k < j; ++k)
                    stops[k].positioned = true;
                i = j;
            }
            bool allLegacy = true;
            bool anyMissing = false;
            for (const Placed& stop : stops)
            {
                allLegacy = allLegacy && stop.legacy;
                anyMissing = anyMissing || stop.missing;
            }
            // An interpolation space named by the style wins. Otherwise the choice is 1 when every
            // stop is legacy, and 12 as soon as one is not.
            const uint8_t space = gradient.hasInterpolation ? gradient.colorSpace : (allLegacy ? 1 : 12);
            // Plain legacy gradients leave interpolateInSpace at 0 and rely on the packed colours;
            // every other combination also fills the components below.
            const bool inSpace = !(space == 1 && allLegacy && (!anyMissing || stops.Count() < 2));
            // Records run parallel to the placed stops, so that pairs of neighbours can be filled
            // by index before the hints are interleaved.
            core::Array<GradientStop> records;
            records.Resize(stops.Count());
            for (uint64_t i = 0; i < stops.Count(); ++i)
            {
                records[i].colour = stops[i].colour;
                records[i].position = stops[i].position;
                records[i].components[3] = 1;
            }
            if (inSpace)
            {
                description.interpolateInSpace = 1;
                description.colourSpace = space;
                // Written as i + 1 < Count() so that the bound needs no subtraction; a single stop
                // has no pair and keeps its default components.
                for (uint64_t i = 0; i + 1 < stops.Count(); ++i)
                {
                    css::InterpolationPair pair;
                    // A pair that cannot be prepared is skipped, and its records keep what they
                    // already hold.
                    if (!css::PrepareInterpolation(stops[i].value, stops[i + 1].value, css::ColourKind(space),
                                                   gradient.hueMethod, pair))
                        continue;
                    for (int c = 0; c < 4; ++c)
                    {
                        records[i].components[c] = pair.first[c];
                        records[i + 1].components[c] = pair.second[c];
                    }
                }
            }
            for (uint64_t i = 0; i < stops.Count(); ++i)
            {
                out.PushBack(records[i]);
                // Each hint directly follows its stop in the output, and several hints after one
                // stop keep their order. A hint after the last stop has no second neighbour and is
                // dropped.
                for (const Hint& hint : hints)
                    if (hint.after == i && i + 1 < stops.Count())
                    {
                        GradientStop marker;
                        marker.colour = 0xff000000u;
                        marker.hint = 1;
                        // A hint stays between its two stops: a hint at 10 between stops at 20 and
                        // 60 moves to 20. The earlier pass put the stops in ascending order, which
                        // std::clamp requires of its bounds.
                        marker.position = std::clamp(hint.position, stops[i].position, stops[i + 1].position);
                        out.PushBack(marker);
                    }
            }
            return out;
        }

        // Records one image layer. The area is where paint may land, while the positioning
        // rectangle decides the tile's size and place. A null picture means that the layer is a
        // gradient.
        void PaintBackgroundLayer(PaintContext& context, const style::ComputedStyle& style,
                                  const style::BackgroundLayer& layer, const vyr::graphics::Image* picture,
                                  PaintRect area, PaintRect positioning, uint8_t blendMode)
        {
            // The negated test also turns away NaN sizes, which a test for <= 0 would let through.
            if (!(area.width > 0 && area.height > 0))
                return;
            const bool fixed = layer.attachment == style::kBackgroundAttachmentFixed;
            // A fixed layer is sized and placed against the viewport. The area stays that of the
            // box, so the box acts as a window onto it.
            if (fixed)
                positioning = {context.viewportX, context.viewportY, context.viewportWidth, context.viewportHeight};
            const bool gradient = picture == nullptr;
            SVGPictureRef svgPicture;
            if (picture != nullptr && context.pictures != nullptr)
                svgPicture = context.pictures->SVGPictureFor(picture);
            const float pictureWidth = picture != nullptr ? float(picture->Width()) : 0;
            const float pictureHeight = picture != nullptr ? float(picture->Height()) : 0;
            float w;
            float h;
            // SVG pictures may lack a width, height or ratio, so they take the fuller sizing
            // rules; raster pictures and gradients are handled in the branches below.
            if (svgPicture.Get() != nullptr)
            {
                const svg::IntrinsicSize intrinsic = svgPicture->IntrinsicSize();
                const float ratio = intrinsic.height > 0 ? intrinsic.width / intrinsic.height : 0;
                const TileSize size = ResolveBackgroundSize(layer.size, intrinsic, ratio, positioning);
                w = size.width;
                h = size.height;
            }
            else if (layer.size.kind == 1 || layer.size.kind == 2)
            {
                // A gradient has no size of its own, nor has an empty picture, so cover and
                // contain both mean the whole positioning rectangle.
                if (gradient || !(pictureWidth > 0 && pictureHeight > 0))
                {
                    w = positioning.width;
                    h = positioning.height;
                }
                else
                {
                    const float sx = positioning.width / pictureWidth;
                    const float sy = positioning.height / pictureHeight;
                    // Cover takes the larger scale and contain the smaller. A picture of 100 by 50
                    // in 200 by 200 has scales 2 and 4: cover gives 400 by 200, contain 200 by
                    // 100.
                    const float scale = layer.size.kind == 1 ? std::fmax(sx, sy) : std::fmin(sx, sy);
                    w = pictureWidth * scale;
                    h = pictureHeight * scale;
                }
            }
            else
            {
                const bool autoWidth = layer.size.width.kind == 1;
                const bool autoHeight = layer.size.height.kind == 1;
                // An automatic axis starts as the picture's own size, or as the positioning size
                // for a gradient.
                w = autoWidth ? (gradient ? positioning.width : pictureWidth)
                              : layer.size.width.value.Resolve(positioning.width);
                h = autoHeight ? (gradient ? positioning.height : pictureHeight)
                               : layer.size.height.value.Resolve(positioning.height);
                // With exactly one automatic axis, the automatic one follows the other through the
                // picture's ratio. With both automatic the natural size already has the right
                // ratio.
                if (!gradient && pictureWidth > 0 && pictureHeight > 0 && autoWidth != autoHeight)
                {
                    if (autoWidth)
                        w = h * pictureWidth / pictureHeight;
                    else
                        h = w * pictureHeight / pictureWidth;
                }
            }
            // An empty tile paints nothing, and the divisions by w and h below rely on this
            // return.
            if (!(w > 0 && h > 0))
                return;
            const bool roundX = layer.repeatX == style::kBackgroundRepeatRound;
            const bool roundY = layer.repeatY == style::kBackgroundRepeatRound;
            // The sizes before rounding are kept to tell how much each axis was stretched.
            const float oldW = w;
            const float oldH = h;
            // Stretches or shrinks the tile so that a whole number fits. A tile of 30 in 100 fits
            // 3.33 times, rounds to 3 and becomes 33.33 wide. The minimum of 1 covers a tile so
            // large that the count would round to 0, which then becomes as wide as the positioning
            // rectangle.
            if (roundX && positioning.width > 0)
                w = positioning.width / std::fmax(1.0f, std::floor(positioning.width / w + 0.5f));
            if (roundY && positioning.height > 0)
                h = positioning.height / std::fmax(1.0f, std::floor(positioning.height / h + 0.5f));
            // Rounding one axis would distort the picture, so an automatic other axis is scaled by
            // the same amount: a tile of 30 by 20 widened to 33.33 becomes 22.22 high. If both
            // axes round, each keeps its own fit.
            if (roundX && !roundY && layer.size.kind == 0 && layer.size.height.kind == 1)
                h = h * w / oldW;
            if (roundY && !roundX && layer.size.kind == 0 && layer.size.width.kind == 1)
                w = w * h / oldH;
            // Percentages apply to the free space left by the tile, so 50% of 100 with a tile of
            // 40 gives 30, which centres it. This has to follow the rounding, which changes w and
            // h.
            float x0 = positioning.x + layer.positionX.Resolve(positioning.width - w);
            float y0 = positioning.y + layer.positionY.Resolve(positioning.height - h);
            float spacingX = 0;
            float spacingY = 0;
            bool singleX = layer.repeatX == style::kBackgroundNoRepeat;
            bool singleY = layer.repeatY == style::kBackgroundNoRepeat;
            if (layer.repeatX == style::kBackgroundRepeatSpace)
            {
                // Counts the whole tiles that fit. The small addition keeps a quotient that came
                // out just below a whole number from losing a tile.
                const float n = std::floor(positioning.width / w + 0.0001f);
                if (n >= 2)
                {
                    // The leftover is shared among the gaps: tiles of 30 in 100 give n = 3 and
                    // gaps of 5. The first tile starts at the edge, so the layer's position is
                    // ignored. With fewer than two tiles there is no gap to share, and the layer's
                    // position holds for a single tile.
                    spacingX = (positioning.width - n * w) / (n - 1);
                    x0 = positioning.x;
                }
                else
                    singleX = true;
            }
            if (layer.repeatY == style::kBackgroundRepeatSpace)
            {
                const float n = std::floor(positioning.height / h + 0.0001f);
                if (n >= 2)
                {
                    spacingY = (positioning.height - n * h) / (n - 1);
                    y0 = positioning.y;
                }
                else
                    singleY = true;
            }
            // The item recorded below is still a tiled one, so an axis without repetition is
            // achieved by cutting the area down to that one tile.
            if (singleX)
                area = IntersectPaintRects(area, {x0, area.y, w, area.height});
            if (singleY)
                area = IntersectPaintRects(area, {area.x, y0, area.width, h});
            // The single tile may lie wholly outside the area, so emptiness is tested again.
            if (!(area.width > 0 && area.height > 0))
                return;
            if (gradient)
            {
                GradientDescription description;
                // Geometry comes before stops, because percentage stops resolve against the length
                // returned here. Both work in tile coordinates, and the item repeats the tile over
                // the area.
                const float length = ResolveGradientGeometry(layer.image.gradient, w, h, description);
                const core::Array<GradientStop> stops =
                    ResolveGradientStops(layer.image.gradient, style, length, description);
                if (stops.IsEmpty())
                    return;
                context.list->Gradient(area, x0, y0, w, h, description, stops, fixed, spacingX, spacingY);
                return;
            }
            PaintItem item;
            item.kind = ItemKind::Image;
            item.rect = area;
            item.picture = picture;
            item.tiled = 1;
            item.tileOriginX = x0;
            item.tileOriginY = y0;
            // A raster picture at its own size is recorded with tile size 0 by 0. An SVG picture
            // gets an explicit size in every case, because its size was resolved from the style.
            const bool natural = svgPicture.Get() == nullptr && w == pictureWidth && h == pictureHeight;
            item.tileWidth = natural ? 0 : w;
            item.tileHeight = natural ? 0 : h;
            item.tileSpacingX = spacingX;
            item.tileSpacingY = spacingY;
            item.fixedBackground = fixed ? 1 : 0;
            item.svgPicture = svgPicture;
            item.blendMode = blendMode;
            context.list->AddItem(static_cast<PaintItem&&>(item));
        }
    }

    // The packed value holds alpha in the top byte, which is what the callers' >> 24 tests read.
    uint32_t ResolvePaintColour(const style::ComputedStyle& style, const style::ComputedColour& colour)
    {
        return style.ResolveColour(colour).Packed();
    }

    // Radii resolve against the border box, horizontal ones by its width and vertical ones by its
    // height, and are then reduced until neighbours fit along each side.
    RoundedRect ResolveBorderRadii(const style::ComputedStyle& style, const PaintRect& rect)
    {
        RoundedRect shape = PlainShape(rect);
        const style::CornerRadius* corners[4] = {&style.borderTopLeftRadius, &style.borderTopRightRadius,
                                                 &style.borderBottomRightRadius, &style.borderBottomLeftRadius};
        // Most of the work is skipped for square boxes. All three parts of a length must be
        // checked, as an offset or a calc expression can give a radius while the value is 0.
        bool allZero = true;
        for (const style::CornerRadius* corner : corners)
            for (const style::LengthPercentage* value : {&corner->horizontal, &corner->vertical})
                if (value->value != 0 || value->offset != 0 || value->calc.Get() != nullptr)
                    allZero = false;
        if (allZero)
            return shape;
        for (int i = 0; i < 4; ++i)
        {
            float horizontal = std::fmax(0.0f, corners[i]->horizontal.Resolve(rect.width));
            float vertical = std::fmax(0.0f, corners[i]->vertical.Resolve(rect.height));
            if (!(horizontal > 0) || !(vertical > 0))
                horizontal = vertical = 0;
            shape.radii[i * 2] = horizontal;
            shape.radii[i * 2 + 1] = vertical;
        }
        // One factor for all eight radii keeps the corners' proportions. On a side of 100, radii
        // of 80 and 40 add up to 120, the factor is 0.833, and they become 66.7 and 33.3.
        float factor = 1;
        auto limit = [&factor](float sum, float side) {
            // Testing the sum against 0 as well keeps the division defined.
            if (sum > side && sum > 0)
                factor = std::fmin(factor, side / sum);
        };
        // The two radii that share a side, in the order top, right, bottom, left: horizontal radii
        // have even indexes and vertical ones odd.
        limit(shape.radii[0] + shape.radii[2], rect.width);
        limit(shape.radii[3] + shape.radii[5], rect.height);
        limit(shape.radii[4] + shape.radii[6], rect.width);
        limit(shape.radii[7] + shape.radii[1], rect.height);
        if (factor < 1)
            for (float& radius : shape.radii)
                radius *= factor;
        return shape;
    }

    // Moves each side inwards by its own amount. Size and radii stop at 0, so insets larger than
    // the shape give an empty one.
    RoundedRect InsetRoundedRect(const RoundedRect& shape, float top, float right, float bottom, float left) noexcept
    {
        RoundedRect inset = shape;
        inset.x += left;
        inset.y += top;
        inset.width = std::fmax(0.0f, shape.width - left - right);
        inset.height = std::fmax(0.0f, shape.height - top - bottom);
        // Horizontal then vertical insets per corner: top-left, top-right, bottom-right, bottom-left.
        const float horizontal[4] = {left, right, right, left};
        const float vertical[4] = {top, top, bottom, bottom};
        for (int corner = 0; corner < 4; ++corner)
        {
            // The inner curve keeps the centre of the outer one, so its radius shrinks by the
            // inset: radius 10 with a border of 4 leaves 6, and with a border of 12 leaves a
            // square corner.
            inset.radii[corner * 2] = std::fmax(0.0f, shape.radii[corner * 2] - horizontal[corner]);
            inset.radii[corner * 2 + 1] = std::fmax(0.0f, shape.radii[corner * 2 + 1] - vertical[corner]);
        }
        // Unequal insets can use up one radius of a corner and not the other.
        SquareFlatCorners(inset);
        return inset;
    }

    // Grows the shape by s on all sides, or shrinks it when s is negative, as shadow spread needs.
    RoundedRect OutsetRoundedRect(const RoundedRect& shape, float s) noexcept
    {
        RoundedRect out = shape;
        out.x -= s;
        out.y -= s;
        out.width = std::fmax(0.0f, shape.width + 2 * s);
        out.height = std::fmax(0.0f, shape.height + 2 * s);
        for (float& v : out.radii)
        {
            // A square corner stays square however far the shape grows.
            if (!(v > 0))
            {
                v = 0;
                continue;
            }
            if (s < 0)
                v = std::fmax(0.0f, v + s);
            else if (v >= s)
                v = v + s;
            else
            {
                // A radius smaller than the spread grows by less than s, so that nearly square
                // corners do not suddenly turn round. Radius 5 with s = 10 gives r = -0.5 and 5 +
                // 10 * 0.875 = 13.75 instead of 15. At v = s both formulas give v + s, so there is
                // no jump. Here s is above v and v above 0, so the division is defined.
                const float r = v / s - 1;
                v = v + s * (1 + r * r * r);
            }
        }
        SquareFlatCorners(out);
        return out;
    }

    RoundedRect BackgroundClipShape(const BackgroundGeometry& geometry, uint8_t clipBox) noexcept
    {
        // Square boxes need no radii work, and clipInsets do not apply to them.
        if (!geometry.roundedBorderBox.IsRounded())
        {
            const PaintRect rect = BoxForClip(geometry, clipBox);
            return PlainShape(rect);
        }
        const PaintRect& b = geometry.borderBox;
        if (clipBox == style::kBackgroundBoxPadding || clipBox == style::kBackgroundBoxContent)
        {
            // The insets are measured from the border box, because the radii were resolved for it.
            const PaintRect& inner = clipBox == style::kBackgroundBoxPadding ? geometry.paddingBox : geometry.contentBox;
            return InsetRoundedRect(geometry.roundedBorderBox, inner.y - b.y, (b.x + b.width) - (inner.x + inner.width),
                                    (b.y + b.height) - (inner.y + inner.height), inner.x - b.x);
        }
        // The clip insets pull the shape slightly under an opaque border; insets of 0 leave it as
        // it was.
        if (clipBox == style::kBackgroundBoxBorder)
            return InsetRoundedRect(geometry.roundedBorderBox, geometry.clipInsets[0], geometry.clipInsets[1],
                                    geometry.clipInsets[2], geometry.clipInsets[3]);
        return geometry.roundedBorderBox;
    }

    // Tells whether the style asks for a background, not whether one can be painted: an image with
    // a URL counts even if its picture is not available.
    bool HasVisibleBackground(const style::ComputedStyle& style)
    {
        if (style.ResolvedBackgroundColor().a != 0)
            return true;
        for (const style::BackgroundImage& image : style.backgroundImage)
            if (image.hasGradient || !image.url.IsEmpty())
                return true;
        return false;
    }

    // The box whose background goes to the canvas: the root if it has a visible one, else the
    // body, else null. PaintBoxBackground compares against this result to leave the background out
    // for that box.
    const LayoutBox* CanvasBackgroundBox(const LayoutBox& root) noexcept
    {
        if (root.style != nullptr && IsVisibleStyle(root.style) && HasVisibleBackground(*root.style))
            return &root;
        const LayoutBox* body = root.FindBodyBox();
        if (body != nullptr && body->style != nullptr && IsVisibleStyle(body->style) &&
            HasVisibleBackground(*body->style))
            return body;
        return nullptr;
    }

    // Records either the outer or the inset shadows, so a box calls it twice, with its background
    // in between.
    void PaintBoxShadows(PaintContext& context, const style::ComputedStyle& style, const BackgroundGeometry& geometry,
                         bool inset)
    {
        if (style.boxShadow.IsEmpty())
            return;
        RoundedRect clip = geometry.roundedBorderBox;
        if (inset)
        {
            const PaintRect& b = geometry.borderBox;
            const PaintRect& p = geometry.paddingBox;
            // Inset shadows fall inside the border, so they are bounded by the padding box, with
            // the inner curve of the border when the box is rounded.
            clip = geometry.roundedBorderBox.IsRounded()
                       ? InsetRoundedRect(geometry.roundedBorderBox, p.y - b.y, (b.x + b.width) - (p.x + p.width),
                                          (b.y + b.height) - (p.y + p.height), p.x - b.x)
                       : PlainShape(p);
        }
        if (!(clip.width > 0 && clip.height > 0))
            return;
        // The first shadow of the list lies on top and is therefore recorded last. Counting down
        // to 1 and indexing i - 1 keeps the unsigned index from wrapping.
        for (uint64_t i = style.boxShadow.Count(); i > 0; --i)
        {
            const style::Shadow& shadow = style.boxShadow[i - 1];
            if ((shadow.inset != 0) != inset)
                continue;
            const uint32_t colour = ResolvePaintColour(style, shadow.colour);
            if ((colour >> 24) == 0)
                continue;
            RoundedRect moved = clip;
            moved.x += shadow.x;
            moved.y += shadow.y;
            // A positive spread enlarges an outer shadow, but for an inset one it shrinks the
            // opening in the middle, hence the changed sign.
            const RoundedRect shape = OutsetRoundedRect(moved, inset ? -shadow.spread : shadow.spread);
            // An outer shadow that has shrunk to nothing is skipped. An inset one is kept, since
            // an opening of no size means that the shadow covers the whole box.
            if (!inset && !(shape.width > 0 && shape.height > 0))
                continue;
            context.list->BoxShadow(shape, clip, colour, shadow.blur / 2, inset);
        }
    }

    // Records the colour and then the layers. The pictures run parallel to the style's image
    // layers; the array may be null or shorter, and a layer without an entry can still paint a
    // gradient.
    void PaintBackground(PaintContext& context, const style::ComputedStyle& style,
                         const core::Array<const void*>* pictures, const BackgroundGeometry& geometry,
                         uint8_t blendMode)
    {
        const style::ComputedBackground background(style);
        // Counts at least one layer, so that a style with a colour and no image still has a bottom
        // layer whose clip the colour can use.
        const uint64_t layerCount = std::max<uint64_t>(1, background.ImageCount());
        const style::BackgroundLayer bottom = background.Layer(layerCount - 1);
        // When true, each layer is clipped to its own rounded shape. The canvas and explicitly
        // clipped geometry use plain rectangles.
        bool perLayerShapes = !geometry.canvas && !geometry.hasClip && geometry.roundedBorderBox.IsRounded();
        DisplayList& list = *context.list;
        uint64_t groupStart = 0;
        bool groupClip = false;
        // When layers blend with each other and share one clip, a single rounded clip is opened
        // around the colour and all layers in place of one for each.
        if (perLayerShapes && blendMode == 0)
        {
            bool anyBlend = false;
            bool sameClip = bottom.clip <= style::kBackgroundBoxContent;
            for (uint64_t i = 0; i < layerCount; ++i)
            {
                const style::BackgroundLayer layer = background.Layer(i);
                anyBlend = anyBlend || layer.blendMode != 0;
                sameClip = sameClip && layer.clip == bottom.clip;
            }
            if (anyBlend && sameClip)
            {
                // The index is read before the push, so it names the clip item itself;
                // CloseClipItem receives it at the end.
                groupStart = list.Items().Count();
                list.PushRoundedClip(BackgroundClipShape(geometry, bottom.clip));
                groupClip = true;
                // The group clip already rounds everything inside it, so no layer opens a second
                // one and the colour is filled as a plain rectangle.
                perLayerShapes = false;
            }
        }
        const bool borderAreaRing = !geometry.canvas && !geometry.hasClip;

        // The colour under the layers.
        bool colourPainted = false;
        const uint32_t colour = style.ResolvedBackgroundColor().Packed();
        if ((colour >> 24) != 0)
        {
            // The colour has no clip of its own and follows that of the bottom layer. On the
            // canvas it fills the whole clip rectangle instead.
            PaintRect rect = geometry.canvas ? geometry.clip : BoxForClip(geometry, bottom.clip);
            if (geometry.hasClip && !geometry.canvas)
                rect = IntersectPaintRects(rect, geometry.clip);
            if (bottom.clip == style::kBackgroundBoxBorderArea && borderAreaRing)
            {
                // A ring with four equal side colours fills just the border area.
                const uint32_t sides[4] = {colour, colour, colour, colour};
                list.Ring(geometry.roundedBorderBox, BorderAreaInner(geometry), sides);
                colourPainted = true;
            }
            else if (rect.width > 0 && rect.height > 0)
            {
                const RoundedRect shape = BackgroundClipShape(geometry, bottom.clip);
                if (perLayerShapes && shape.IsRounded())
                    list.FillRoundedRect(shape, colour, blendMode);
                else
                    list.FillRect(rect, colour, blendMode);
                colourPainted = true;
            }
        }

        bool firstLayer = true;
        // The first image layer lies on top, so recording goes from the last to the first.
        for (uint64_t index = layerCount; index > 0; --index)
        {
            const style::BackgroundLayer layer = background.Layer(index - 1);
            const vyr::graphics::Image* picture = nullptr;
            if (pictures != nullptr && index - 1 < pictures->Count())
                picture = static_cast<const vyr::graphics::Image*>((*pictures)[index - 1]);
            // A picture without size paints nothing, and the layer does not fall back to a
            // gradient either, as that needs a null picture.
            const bool paintsPicture = picture != nullptr && picture->Width() > 0 && picture->Height() > 0;
            const bool paintsGradient = picture == nullptr && layer.hasImage && layer.image.hasGradient;
            if (!paintsPicture && !paintsGradient)
                continue;
            uint8_t layerBlend = layer.blendMode;
            // The lowest layer that paints has nothing of this box beneath it if no colour was
            // recorded, so its own blend mode is dropped. Skipped layers leave firstLayer set, so
            // the rule reaches the first one that really paints.
            if (firstLayer && !colourPainted)
                layerBlend = 0;
            firstLayer = false;
            PaintRect area = BoxForClip(geometry, layer.clip);
            // On the canvas the layer may cover the whole clip, while its tiles are still placed
            // by the box chosen by its origin.
            if (geometry.canvas)
                area = geometry.clip;
            else if (geometry.hasClip)
                area = IntersectPaintRects(area, geometry.clip);
            const uint64_t clipStart = list.Items().Count();
            bool clipped = false;
            // The border-area test comes first because that clip is a ring, which also applies to
            // square boxes.
            if (layer.clip == style::kBackgroundBoxBorderArea && borderAreaRing)
            {
                list.PushRingClip(geometry.roundedBorderBox, BorderAreaInner(geometry));
                clipped = true;
            }
            else if (perLayerShapes)
            {
                const RoundedRect shape = BackgroundClipShape(geometry, layer.clip);
                if (shape.IsRounded())
                {
                    list.PushRoundedClip(shape);
                    clipped = true;
                }
            }
            // A layer without a blend mode of its own uses the one passed in for the element.
            PaintBackgroundLayer(context, style, layer, paintsPicture ? picture : nullptr, area,
                                 BoxForOrigin(geometry, layer.origin), layerBlend == 0 ? blendMode : layerBlend);
            if (clipped)
                CloseClipItem(context, clipStart);
        }
        // The group clip was opened before all layer clips, so it is closed after them to keep the
        // brackets nested.
        if (groupClip)
            CloseClipItem(context, groupStart);
    }

    void PaintBoxBackground(PaintContext& context, LayoutBox& box)
    {
        const style::ComputedStyle* style = box.StyleForQueries();
        if (!IsVisibleStyle(style))
            return;
        BackgroundGeometry geometry;
        geometry.borderBox = ToPaintRect(box.BorderRect());
        geometry.paddingBox = ToPaintRect(box.PaddingRect());
        geometry.contentBox = ToPaintRect(box.content);
        geometry.roundedBorderBox = ResolveBorderRadii(*style, geometry.borderBox);
        // The hit region does not depend on a visible background, so a transparent box is still
        // found. It follows the rounded corners.
        if (style->pointerEvents != 1 && geometry.borderBox.width > 0 && geometry.borderBox.height > 0)
            context.list->AddHitRegion(geometry.roundedBorderBox, HitTarget(box));
        const bool borderImage = !style->borderImage.source.IsEmpty() && box.borderImagePicture != nullptr;
        // For a rounded box, the background's curved edge is moved under the border where the
        // border hides it. A border image may not cover that edge, so boxes with one are left out.
        if (geometry.roundedBorderBox.IsRounded() && !borderImage)
        {
            const uint8_t styles[4] = {style->borderTopStyle, style->borderRightStyle, style->borderBottomStyle,
                                       style->borderLeftStyle};
            const float widths[4] = {box.border.top, box.border.right, box.border.bottom, box.border.left};
            const std::array<style::Rgba, 4> colours = style::BorderColours(*style);
            for (int side = 0; side < 4; ++side)
            {
                float value = 0;
                if (styles[side] == 4 || styles[side] >= 6)
                    value = widths[side];
                else if (styles[side] == 5)
                    value = std::floor((widths[side] + 1) / 3);
                // A translucent border has to show the background beneath it, so only a fully
                // opaque side gets an inset. It is at most 2, however wide the border is.
                if (colours[side].a == 255 && value >= 1)
                    geometry.clipInsets[side] = std::fmin(2.0f, value);
            }
        }
        PaintBoxShadows(context, *style, geometry, false);
        const LayoutBox* styledParent = box.parent != nullptr ? NearestStyledBox(*box.parent) : nullptr;
        // The body's background belongs to the canvas when the root has none that is visible. This
        // box then records its shadows alone, so the background is not recorded here a second
        // time.
        if (styledParent != nullptr && styledParent->parent == nullptr && CanvasBackgroundBox(*styledParent) == &box)
        {
            PaintBoxShadows(context, *style, geometry, true);
            return;
        }
        // The same for the root box itself, which has no parent to ask.
        if (box.parent == nullptr && CanvasBackgroundBox(box) == &box)
        {
            PaintBoxShadows(context, *style, geometry, true);
            return;
        }
        const style::ComputedBackground background(*style);
        const uint64_t layerCount = std::max<uint64_t>(1, background.ImageCount());
        // The bottom layer's clip decides for the whole background, colour included.
        if (background.Layer(layerCount - 1).clip == style::kBackgroundBoxText)
        {
            // The order of the brackets matters: content opens, the background is recorded as that
            // content, the mask opens, the text is recorded as the mask, and PopMask ends the
            // sequence. No separate item closes the content.
            PaintItem open;
            open.kind = ItemKind::PushClippedContent;
            context.list->AddItem(static_cast<PaintItem&&>(open));
            PaintBackground(context, *style, &box.backgroundPictures, geometry, style->mixBlendMode);
            PaintItem mask;
            mask.kind = ItemKind::PushMask;
            context.list->AddItem(static_cast<PaintItem&&>(mask));
            PaintTextClipMask(context, box);
            PaintItem close;
            close.kind = ItemKind::PopMask;
            context.list->AddItem(static_cast<PaintItem&&>(close));
        }
        else
            PaintBackground(context, *style, &box.backgroundPictures, geometry, style->mixBlendMode);
        // Inset shadows lie above the background, so they are recorded after it.
        PaintBoxShadows(context, *style, geometry, true);
    }
}
