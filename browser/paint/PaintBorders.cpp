/*
 * Paints a box's borders, border image and outline as items in the paint context's display list.
 * PaintBorders picks one of three routes: a usable border picture is cut into nine regions,
 * rounded borders or borders whose corners need a join become nested rings, and the rest are four
 * straight strips. Sides are numbered 0 top, 1 right, 2 bottom, 3 left throughout, and the
 * four-element arrays of widths, styles and colours follow that order. PaintOutline reuses the
 * straight strip painter around an enlarged rectangle. Colours are packed with red in the low byte
 * and alpha in the high byte, and zero alpha is treated as nothing to paint.
 */
#include "browser/layout/LayoutBox.h"
#include "browser/paint/PaintSteps.h"
#include "browser/style/BackgroundLayers.h"
#include "browser/style/ComputedStyle.h"

#include "vyr/graphics/Image.h"

#include <algorithm>
#include <cmath>

namespace browser::paint
{
    using layout::BoxKind;
    using layout::LayoutBox;

    namespace
    {
        // These values are compared directly with the style bytes held by the computed style, so
        // both must keep the same numbering. The order matters too: BordersNeedRings treats
        // everything from groove upwards as a style shaded differently per side.
        enum : uint8_t
        {
            kBorderNone = 0,
            kBorderHidden = 1,
            kBorderDotted = 2,
            kBorderDashed = 3,
            kBorderSolid = 4,
            kBorderDouble = 5,
            kBorderGroove = 6,
            kBorderRidge = 7,
            kBorderInset = 8,
            kBorderOutset = 9,
        };

        // Upper bound on the tiles laid out along one axis of a region, so a tiny tile on a long
        // edge cannot produce an unbounded count.
        constexpr uint64_t kBorderImageTileLimit = 10000;

        // Decides whether square-cornered borders need joins that four plain strips cannot give.
        // Strips hand each corner wholly to the top or bottom side, which shows as soon as two
        // meeting sides look different.
        bool BordersNeedRings(const uint8_t styles[4], const float widths[4], const uint32_t colours[4]) noexcept
        {
            // One visible dotted or dashed side settles the matter for the whole box, because
            // PaintBorderRings has no dash pattern and would draw that side as a continuous band.
            for (int side = 0; side < 4; ++side)
                if (widths[side] > 0 && (styles[side] == kBorderDotted || styles[side] == kBorderDashed))
                    return false;
            for (int side = 0; side < 4; ++side)
            {
                const int next = (side + 1) % 4;
                // A corner exists only where both neighbouring sides have width. With just a top
                // and a bottom border no pair qualifies, so strips are enough even if their
                // colours differ.
                if (!(widths[side] > 0 && widths[next] > 0))
                    continue;
                // Testing only this side for groove and above is enough: a neighbour with such a
                // style is caught by the style inequality here, or by its own turn in the loop.
                if (styles[side] >= kBorderGroove || colours[side] != colours[next] || styles[side] != styles[next])
                    return true;
            }
            return false;
        }

        // One axis of a border-image region: where tiles start, their extent and spacing.
        struct RegionAxis
        {
            float start = 0;
            float tile = 0;
            // Gap between neighbouring tiles; it stays zero except in the spaced mode.
            float spacing = 0;
            uint64_t count = 1;
            // Set when not even one whole tile fits in the spaced mode, which means the region
            // paints nothing.
            bool empty = false;
        };

        // Places tiles along one axis according to the repeat mode: 0 stretches one tile over the
        // extent, 1 repeats at natural size around the centre, 2 resizes so that a whole number
        // fits, and any other value spreads whole tiles with equal gaps.
        RegionAxis LayOutRegionAxis(float dStart, float dExtent, float tile, uint8_t repeat)
        {
            RegionAxis axis;
            axis.start = dStart;
            axis.tile = dExtent;
            // The negated comparison also catches a NaN tile size, so the divisions below have a
            // positive divisor.
            if (repeat == 0 || !(tile > 0))
                return axis;
            if (repeat == 1)
            {
                // One tile is centred, then the start steps back by whole tiles until it reaches
                // or passes the near edge. For an extent of 100 and a tile of 30, m is 35, the
                // start is 35 - 60 = -25 and the count is ceil(125 / 30) = 5, leaving the third
                // tile at 35 to 65. Both ends overflow and are clipped by the caller.
                const float m = (dExtent - tile) / 2;
                axis.tile = tile;
                axis.start = dStart + m - std::ceil(m / tile) * tile;
                axis.count = uint64_t(std::fmax(1.0f, std::ceil((dStart + dExtent - axis.start) / tile)));
            }
            else if (repeat == 2)
            {
                // Rounds to the nearest whole number of tiles, but at least one, then resizes the
                // tile to fit: 100 / 30 gives 3 tiles of 33.33.
                const float n = std::fmax(1.0f, std::floor(dExtent / tile + 0.5f));
                axis.tile = dExtent / n;
                axis.count = uint64_t(n);
            }
            else
            {
                // The small tolerance keeps a tile that fits exactly from being lost to float
                // rounding, such as a quotient of 2.99999 that should count as 3.
                const float n = std::floor(dExtent / tile + 0.0001f);
                if (!(n > 0))
                {
                    axis.empty = true;
                    return axis;
                }
                axis.tile = tile;
                // The leftover is shared between n + 1 gaps, including one before the first tile
                // and one after the last. Three tiles of 30 in 100 leave 10, so each gap is 2.5
                // and the first tile starts 2.5 in.
                axis.spacing = (dExtent - n * tile) / (n + 1);
                axis.start = dStart + axis.spacing;
                axis.count = uint64_t(n);
            }
            // The cap comes last, so tile size and spacing still belong to the uncapped layout.
            axis.count = std::min<uint64_t>(axis.count, kBorderImageTileLimit);
            return axis;
        }

        // One region as one tiled picture item (never one item per tile), clipped to D when tiles overflow it.
        void PaintImageRegion(PaintContext& context, const vyr::graphics::Image* picture, const PaintRect& source,
                              const PaintRect& destination, float tileWidth, float tileHeight, uint8_t repeatX,
                              uint8_t repeatY)
        {
            const RegionAxis x =
                LayOutRegionAxis(destination.x, destination.width, tileWidth, repeatX);
            const RegionAxis y =
                LayOutRegionAxis(destination.y, destination.height, tileHeight, repeatY);
            if (x.empty || y.empty || !(x.tile > 0) || !(y.tile > 0))
                return;
            // Gaps lie only between tiles here, hence count - 1; the outer gaps of the spaced mode
            // are left out because start already lies past the first one.
            const float spanX = float(x.count) * x.tile + float(x.count - 1) * x.spacing;
            const float spanY = float(y.count) * y.tile + float(y.count - 1) * y.spacing;
            PaintRect area{x.start, y.start, spanX, spanY};
            const bool single = x.count == 1 && y.count == 1;
            // The 0.001 slack stops float rounding in the layout from forcing an exactly fitting
            // tile onto the clipped path.
            const bool inside = x.start >= destination.x - 0.001f && y.start >= destination.y - 0.001f &&
                                x.start + spanX <= destination.x + destination.width + 0.001f &&
                                y.start + spanY <= destination.y + destination.height + 0.001f;
            DisplayList& list = *context.list;
            // A lone tile that fits needs neither clipping nor a grid, so it goes out as a plain
            // picture. A lone tile larger than its region fails the inside test and takes the
            // tiled path, which cuts it to the region.
            if (single && inside)
            {
                list.Image(area, picture, source);
                return;
            }
            // Tiles never reach past D; spaced gaps stay transparent.
            area = {std::fmax(area.x, destination.x), std::fmax(area.y, destination.y), 0, 0};
            // The far edge is the nearer of the tiles' end and the region's end, measured from the
            // already clipped near edge.
            area.width = std::fmin(x.start + spanX, destination.x + destination.width) - area.x;
            area.height = std::fmin(y.start + spanY, destination.y + destination.height) - area.y;
            if (!(area.width > 0 && area.height > 0))
                return;
            PaintItem item;
            item.kind = ItemKind::Image;
            item.rect = area;
            item.picture = picture;
            item.sourceRect = source;
            item.tiled = 1;
            // The grid origin keeps the unclipped start, so clipping does not shift the pattern.
            // With a start of -25 and tiles of 30, a region beginning at 0 opens with the last 5
            // units of the first tile.
            item.tileOriginX = x.start;
            item.tileOriginY = y.start;
            item.tileWidth = x.tile;
            item.tileHeight = y.tile;
            item.tileSpacingX = x.spacing;
            item.tileSpacingY = y.spacing;
            list.AddItem(static_cast<PaintItem&&>(item));
        }

        // Turns one border-image width into a painted thickness. Kind 1 is a multiple of the
        // border's own width, kind 2 takes the slice size as it is, and anything else is a length
        // resolved against base, the area's height for top and bottom or its width for left and
        // right.
        float BorderImageSideValue(const style::BorderImageSide& side, float borderWidth, float base, float slice)
        {
            if (side.kind == 1)
                return side.number * borderWidth;
            if (side.kind == 2)
                return slice;
            return side.length.Resolve(base);
        }

        // Cuts the picture into a three by three grid by its slices and paints each cell into the
        // matching cell of the border area. The caller must pass a picture with positive width and
        // height.
        void PaintBorderImage(PaintContext& context, const style::ComputedStyle& style,
                              const vyr::graphics::Image* picture, const LayoutBox& box)
        {
            const style::BorderImage& image = style.borderImage;
            const float W = float(picture->Width());
            const float H = float(picture->Height());
            const float widthsOfBox[4] = {box.border.top, box.border.right, box.border.bottom, box.border.left};
            const PaintRect border = ToPaintRect(box.BorderRect());
            float outset[4];
            // Negative outsets are raised to zero, so the area can grow past the border box but
            // not shrink inside it.
            for (int i = 0; i < 4; ++i)
                outset[i] = std::fmax(0.0f, image.outset[i].kind == 1 ? image.outset[i].number * widthsOfBox[i]
                                                                      : image.outset[i].length.Resolve(0));
            const PaintRect area{border.x - outset[3], border.y - outset[0], border.width + outset[1] + outset[3],
                                 border.height + outset[0] + outset[2]};
            float slice[4];
            for (int i = 0; i < 4; ++i)
            {
                const float extent = (i % 2 == 0) ? H : W;
                // Each slice is limited to the picture on its own, so opposite slices may still
                // add up to more than the picture. The middle column or row then has no positive
                // size and the loop below skips it.
                slice[i] = std::clamp(image.slice[i].Resolve(extent), 0.0f, extent);
            }
            float width[4];
            for (int i = 0; i < 4; ++i)
                width[i] = std::fmax(0.0f, BorderImageSideValue(image.width[i], widthsOfBox[i],
                                                                (i % 2 == 0) ? area.height : area.width, slice[i]));
            // Opposite thicknesses that overrun the area are shrunk by one factor shared by all
            // four sides, which keeps their proportions. With left 60 and right 90 in a width of
            // 100, the factor is 100 / 150 and they become 40 and 60.
            float factor = 1;
            if (width[1] + width[3] > area.width && width[1] + width[3] > 0)
                factor = std::fmin(factor, area.width / (width[1] + width[3]));
            if (width[0] + width[2] > area.height && width[0] + width[2] > 0)
                factor = std::fmin(factor, area.height / (width[0] + width[2]));
            if (factor < 1)
                for (float& w : width)
                    w *= factor;
            // Gives the ratio by which an edge's slice is scaled across its thickness, so that
            // tiles along the edge can keep the picture's proportions. A slice of 30 painted 15
            // thick gives 0.5, and a middle part 40 long then makes tiles of 20. A side with no
            // slice or thickness borrows the opposite side's ratio, and failing that uses 1.
            auto edgeScale = [&](int side, int opposite) {
                if (width[side] > 0 && slice[side] > 0)
                    return width[side] / slice[side];
                if (width[opposite] > 0 && slice[opposite] > 0)
                    return width[opposite] / slice[opposite];
                return 1.0f;
            };
            const float scaleTop = edgeScale(0, 2), scaleBottom = edgeScale(2, 0);
            const float scaleLeft = edgeScale(3, 1), scaleRight = edgeScale(1, 3);
            // Columns and rows of the nine regions, source and destination.
            const float sx[3] = {0, slice[3], W - slice[1]};
            const float sw[3] = {slice[3], W - slice[3] - slice[1], slice[1]};
            const float sy[3] = {0, slice[0], H - slice[2]};
            const float sh[3] = {slice[0], H - slice[0] - slice[2], slice[2]};
            const float dx[3] = {area.x, area.x + width[3], area.x + area.width - width[1]};
            const float dw[3] = {width[3], area.width - width[3] - width[1], width[1]};
            const float dy[3] = {area.y, area.y + width[0], area.y + area.height - width[2]};
            const float dh[3] = {width[0], area.height - width[0] - width[2], width[2]};
            for (int row = 0; row < 3; ++row)
                for (int column = 0; column < 3; ++column)
                {
                    // The centre is painted only when the style asks for the fill; otherwise the
                    // box's interior is left alone.
                    if (row == 1 && column == 1 && !image.sliceFill)
                        continue;
                    const PaintRect source{sx[column], sy[row], sw[column], sh[row]};
                    const PaintRect destination{dx[column], dy[row], dw[column], dh[row]};
                    if (!(source.width > 0 && source.height > 0 && destination.width > 0 && destination.height > 0))
                        continue;
                    // Corners keep these defaults and are stretched over their cell. Edges below
                    // change only the axis they run along, so across their thickness they still
                    // stretch.
                    float tileWidth = destination.width;
                    float tileHeight = destination.height;
                    uint8_t repeatX = 0;
                    uint8_t repeatY = 0;
                    if (column == 1 && row != 1)
                    {
                        tileWidth = (row == 0 ? scaleTop : scaleBottom) * source.width;
                        repeatX = image.repeatHorizontal;
                    }
                    else if (row == 1 && column != 1)
                    {
                        tileHeight = (column == 0 ? scaleLeft : scaleRight) * source.height;
                        repeatY = image.repeatVertical;
                    }
                    else if (row == 1 && column == 1)
                    {
                        // The centre has no thickness of its own, so it takes its horizontal scale
                        // from the top edge and its vertical scale from the left edge.
                        tileWidth = scaleTop * source.width;
                        tileHeight = scaleLeft * source.height;
                        repeatX = image.repeatHorizontal;
                        repeatY = image.repeatVertical;
                    }
                    PaintImageRegion(context, picture, source, destination, tileWidth, tileHeight, repeatX, repeatY);
                }
        }

        // Draws all four sides together as up to three concentric bands between four nested
        // rounded rectangles. The insets a and b are where the first and second bands end on each
        // side, and the last band ends at the full width. Styles without a case below put the
        // whole width in the first band.
        void PaintBorderRings(PaintContext& context, const uint8_t styles[4], const RoundedRect& outer,
                              const float widths[4], const uint32_t colours[4])
        {
            float a[4];
            float b[4];
            uint32_t bands[3][4] = {};
            for (int side = 0; side < 4; ++side)
            {
                const float w = widths[side];
                // A side without width gets colour 0, whose alpha stays zero through the shading,
                // so it cannot make a band count as visible.
                const uint32_t c = w > 0 ? colours[side] : 0;
                a[side] = w;
                b[side] = w;
                bands[0][side] = c;
                const bool topOrLeft = side == 0 || side == 3;
                switch (styles[side])
                {
                case kBorderDouble:
                {
                    // Each line takes a rounded third and the middle band keeps no colour, leaving
                    // the gap open. A width of 5 gives lines of 2 with a gap of 1, while a width
                    // of 1 gives a third of 0 and stays a single solid band.
                    const float third = std::floor((w + 1) / 3);
                    if (third >= 1)
                    {
                        a[side] = third;
                        b[side] = w - third;
                        bands[2][side] = c;
                    }
                    break;
                }
                case kBorderGroove:
                case kBorderRidge:
                {
                    // The outer half is rounded down and b still equals the full width, so the
                    // second band takes the rest. At a width of 1 the outer band is empty and the
                    // inner one covers the side.
                    a[side] = std::floor(w / 2);
                    // Groove darkens the outer half on top and left and the inner half on right
                    // and bottom; ridge is the exact reverse, which is why comparing the two flags
                    // is enough.
                    const bool outerDarker = (styles[side] == kBorderGroove) == topOrLeft;
                    bands[0][side] = ShadeBorderColour(c, outerDarker);
                    bands[1][side] = ShadeBorderColour(c, !outerDarker);
                    break;
                }
                case kBorderInset:
                    bands[0][side] = ShadeBorderColour(c, topOrLeft);
                    break;
                case kBorderOutset:
                    bands[0][side] = ShadeBorderColour(c, !topOrLeft);
                    break;
                default:
                    break;
                }
            }
            const RoundedRect shapes[4] = {outer, InsetRoundedRect(outer, a[0], a[1], a[2], a[3]),
                                           InsetRoundedRect(outer, b[0], b[1], b[2], b[3]),
                                           InsetRoundedRect(outer, widths[0], widths[1], widths[2], widths[3])};
            const float insets[4][4] = {{0, 0, 0, 0},
                                        {a[0], a[1], a[2], a[3]},
                                        {b[0], b[1], b[2], b[3]},
                                        {widths[0], widths[1], widths[2], widths[3]}};
            for (int band = 0; band < 3; ++band)
            {
                bool any = false;
                // A ring is worth adding only if some side has both a colour with alpha and a
                // positive thickness in this band. For plain solid borders this drops the second
                // and third bands.
                for (int side = 0; side < 4; ++side)
                    if ((bands[band][side] >> 24) != 0 && insets[band + 1][side] > insets[band][side])
                        any = true;
                if (any)
                    context.list->Ring(shapes[band], shapes[band + 1], bands[band]);
            }
        }
    }

    // Produces the two tones used for inset, outset, groove and ridge, keeping alpha unchanged.
    uint32_t ShadeBorderColour(uint32_t colour, bool darker) noexcept
    {
        const uint32_t r = colour & 0xff, g = (colour >> 8) & 0xff, b = (colour >> 16) & 0xff;
        const uint32_t alpha = colour & 0xff000000u;
        const float m = float(std::max({r, g, b})) / 255.0f;
        // The lighter tone is the colour itself, except that black becomes a dark grey; otherwise
        // black would give the same result for both tones and the relief would vanish.
        if (!darker)
            return (r | g | b) == 0 ? (alpha | 0x545454u) : colour;
        // Black cannot get darker, and returning here also avoids dividing by zero below.
        if (m == 0)
            return colour;
        // Lowers the brightest channel by 0.33 of full scale and scales the others by the same
        // ratio, so the hue holds. White has m = 1 and d = 0.67, so each channel becomes 170; a
        // colour whose brightest channel is 84 or less turns black.
        const float d = std::fmax(0.0f, (m - 0.33f) / m);
        return alpha | uint32_t(float(r) * d) | uint32_t(float(g) * d) << 8 | uint32_t(float(b) * d) << 16;
    }

    // Paints one side as a straight strip filling rect, whose short direction is taken from the
    // side number. Styles without a case, none and hidden included, are filled solid, so callers
    // must filter those two out first.
    void PaintBorderSide(PaintContext& context, const PaintRect& rect, uint32_t side, uint8_t style, uint32_t colour)
    {
        const bool horizontal = side == 0 || side == 2;
        const float t = horizontal ? rect.height : rect.width;
        const float length = horizontal ? rect.width : rect.height;
        if (!(t > 0 && length > 0))
            return;
        DisplayList& list = *context.list;
        // A band of the side at an offset from its outer edge.
        auto band = [&](float fromOuter, float thickness, uint32_t bandColour) {
            PaintRect part = rect;
            // On top and left the outer edge is where the coordinates start; on bottom and right
            // it is at the far end, so the offset is measured backwards.
            const bool outerAtStart = side == 0 || side == 3;
            if (horizontal)
            {
                part.height = thickness;
                part.y = outerAtStart ? rect.y + fromOuter : rect.y + rect.height - fromOuter - thickness;
            }
            else
            {
                part.width = thickness;
                part.x = outerAtStart ? rect.x + fromOuter : rect.x + rect.width - fromOuter - thickness;
            }
            list.FillRect(part, bandColour);
        };
        switch (style)
        {
        case kBorderDotted:
        case kBorderDashed:
        {
            // Dots are squares as long as the strip is thick and dashes are twice that, each
            // followed by a gap of one thickness. A dashed strip 2 thick and 8 long paints 0 to 4
            // and then 6 to 8, the last dash being cut at the end.
            const float dash = style == kBorderDotted ? t : 2 * t;
            const float start = horizontal ? rect.x : rect.y;
            for (float at = start; at < start + length; at += dash + t)
            {
                const float extent = std::fmin(dash, start + length - at);
                list.FillRect(horizontal ? PaintRect{at, rect.y, extent, rect.height}
                                         : PaintRect{rect.x, at, rect.width, extent},
                              colour);
            }
            return;
        }
        case kBorderDouble:
        {
            // Uses the same rounded third as PaintBorderRings, so straight and ringed double
            // borders get equal line widths. When the third is zero the strip is filled whole.
            const float f = std::floor((t + 1) / 3);
            if (f >= 1)
            {
                band(0, f, colour);
                band(t - f, f, colour);
                return;
            }
            list.FillRect(rect, colour);
            return;
        }
        case kBorderGroove:
        case kBorderRidge:
        {
            const float g = std::floor(t / 2);
            // Groove is an inset outer half around an outset inner half, and ridge swaps them. The
            // calls below recurse just one level, because inset and outset fill directly.
            const uint8_t outerStyle = style == kBorderGroove ? kBorderInset : kBorderOutset;
            const uint8_t innerStyle = style == kBorderGroove ? kBorderOutset : kBorderInset;
            PaintRect outerPart = rect;
            PaintRect innerPart = rect;
            const bool outerAtStart = side == 0 || side == 3;
            if (horizontal)
            {
                outerPart.height = g;
                // The odd unit goes to the inner half: a thickness of 3 splits into 1 outside and
                // 2 inside, and a thickness of 1 has no outer half at all.
                innerPart.height = t - g;
                if (outerAtStart)
                    innerPart.y = rect.y + g;
                else
                    outerPart.y = rect.y + t - g;
            }
            else
            {
                outerPart.width = g;
                innerPart.width = t - g;
                if (outerAtStart)
                    innerPart.x = rect.x + g;
                else
                    outerPart.x = rect.x + t - g;
            }
            if (g > 0)
                PaintBorderSide(context, outerPart, side, outerStyle, colour);
            PaintBorderSide(context, innerPart, side, innerStyle, colour);
            return;
        }
        case kBorderInset:
            list.FillRect(rect, ShadeBorderColour(colour, side == 0 || side == 3));
            return;
        case kBorderOutset:
            list.FillRect(rect, ShadeBorderColour(colour, side == 1 || side == 2));
            return;
        default:
            list.FillRect(rect, colour);
            return;
        }
    }

    // Also calls itself, once per clip, when a legend interrupts the top border; context.legendGap
    // marks that inner pass.
    void PaintBorders(PaintContext& context, LayoutBox& box)
    {
        const style::ComputedStyle* style = box.StyleForQueries();
        if (!IsVisibleStyle(style))
            return;
        const vyr::graphics::Image* borderPicture = static_cast<const vyr::graphics::Image*>(box.borderImagePicture);
        // A picture that is absent or has no size falls through to the ordinary border styles; a
        // usable one replaces them entirely.
        if (!style->borderImage.source.IsEmpty() && borderPicture != nullptr && borderPicture->Width() > 0 &&
            borderPicture->Height() > 0)
        {
            PaintBorderImage(context, *style, borderPicture, box);
            return;
        }
        const std::array<style::Rgba, 4> resolved = style::BorderColours(*style);
        const uint32_t colours[4] = {resolved[0].Packed(), resolved[1].Packed(), resolved[2].Packed(),
                                     resolved[3].Packed()};
        const float widths[4] = {box.border.top, box.border.right, box.border.bottom, box.border.left};
        const uint8_t styles[4] = {style->borderTopStyle, style->borderRightStyle, style->borderBottomStyle,
                                   style->borderLeftStyle};
        const PaintRect border = ToPaintRect(box.BorderRect());
        DisplayList& list = *context.list;
        // The flag is zero on the first pass only. Without this test each nested call would split
        // the border again and never end.
        if (box.HasLegendGap() && !context.legendGap)
        {
            const layout::LayoutBoxRareData& rare = *box.rareData;
            // Left of the gap, right of the gap, and everything below the top border. Together
            // they leave out just the piece of the top border between legendGapStart and
            // legendGapEnd.
            const PaintRect clips[3] = {
                {border.x, border.y, rare.legendGapStart - border.x, border.height},
                {rare.legendGapEnd, border.y, border.x + border.width - rare.legendGapEnd, border.height},
                {border.x, border.y + widths[0], border.width, border.height - widths[0]},
            };
            context.legendGap = 1;
            // Resets the flag on every way out of this block, so boxes painted later with the same
            // context still get their own gap.
            struct ClearGap
            {
                PaintContext& context;
                ~ClearGap() { context.legendGap = 0; }
            } clear{context};
            for (const PaintRect& clip : clips)
            {
                if (!(clip.width > 0 && clip.height > 0))
                    continue;
                list.PushClip(clip);
                PaintBorders(context, box);
                list.PopClip();
            }
            return;
        }
        const RoundedRect radii = ResolveBorderRadii(*style, border);
        if (!radii.IsRounded() && !BordersNeedRings(styles, widths, colours))
        {
            const float bottom = border.y + border.height;
            const float right = border.x + border.width;
            // Top and bottom run the full width and own the corners, so left and right cover just
            // the height between them and no corner is filled twice.
            const float middle = border.height - widths[0] - widths[2];
            const PaintRect sides[4] = {
                {border.x, border.y, border.width, widths[0]},
                {border.x, bottom - widths[2], border.width, widths[2]},
                {border.x, border.y + widths[0], widths[3], middle},
                {right - widths[1], border.y + widths[0], widths[1], middle},
            };
            // Maps positions in the sides array to side numbers, since the strips are listed top,
            // bottom, left, right. The two lists must be changed together.
            const uint32_t order[4] = {0, 2, 3, 1};
            for (int i = 0; i < 4; ++i)
            {
                const uint32_t side = order[i];
                if (widths[side] > 0 && (colours[side] >> 24) != 0 && styles[side] != kBorderNone &&
                    styles[side] != kBorderHidden)
                    PaintBorderSide(context, sides[i], side, styles[side], colours[side]);
            }
            return;
        }
        PaintBorderRings(context, styles, radii, widths, colours);
    }

    // Paints the outline as four straight strips just outside the border box, moved further out or
    // in by the offset. It does not use the box's corner radii.
    void PaintOutline(PaintContext& context, const LayoutBox& box)
    {
        if (box.anonymous || !IsVisibleStyle(box.style))
            return;
        const style::ComputedStyle& style = *box.style;
        if (style.outlineStyle == kBorderNone || style.outlineStyle == kBorderHidden || !(style.outlineWidth > 0))
            return;
        // Text, non-replaced inline boxes and table columns or column groups get no outline here.
        if (box.kind == BoxKind::Text || (box.kind == BoxKind::Inline && !box.isReplaced) ||
            box.kind == BoxKind::TableColumnGroup || box.kind == BoxKind::TableColumn)
            return;
        // An auto ring is a solid one of the outline's width and colour, except the theme's own
        // round a control whose theme marks its focus itself: a page's auto outline is drawn.
        const bool autoRing = style.outlineStyle == style::kOutlineStyleAuto;
        if (autoRing && style.outlineStyleFromPage == 0 && box.isReplaced && box.replaced.isFormControl &&
            context.controls != nullptr && context.controls->ShowsOwnFocus(box))
            return;
        // PaintBorderSide has no case of its own for the auto value, so it is turned into solid
        // before the call.
        const uint8_t lineStyle = autoRing ? uint8_t(kBorderSolid) : style.outlineStyle;
        const float w = style.outlineWidth;
        // Distance from the border box to the outline's outer edge. For a 100 by 40 box with width
        // 2 and offset 3, d is 5 and the outer rectangle is 110 by 50, leaving a gap of 3 before
        // the box.
        const float d = w + style.outlineOffset;
        const PaintRect border = ToPaintRect(box.BorderRect());
        const PaintRect outline{border.x - d, border.y - d, border.width + 2 * d, border.height + 2 * d};
        const uint32_t colour = ResolvePaintColour(style, style.outlineColor);
        // A negative offset makes d negative and pulls the outline inside the box; once the
        // rectangle has no size left, nothing is drawn.
        if (!(outline.width > 0 && outline.height > 0) || (colour >> 24) == 0)
            return;
        const float bottom = outline.y + outline.height;
        const float right = outline.x + outline.width;
        PaintBorderSide(context, {outline.x, outline.y, outline.width, w}, 0, lineStyle, colour);
        PaintBorderSide(context, {outline.x, bottom - w, outline.width, w}, 2, lineStyle, colour);
        // The vertical strips are shortened by w at both ends because the horizontal ones already
        // cover the corners. If that leaves no length, PaintBorderSide returns without painting.
        PaintBorderSide(context, {outline.x, outline.y + w, w, outline.height - 2 * w}, 3, lineStyle, colour);
        PaintBorderSide(context, {right - w, outline.y + w, w, outline.height - 2 * w}, 1, lineStyle, colour);
    }
}
