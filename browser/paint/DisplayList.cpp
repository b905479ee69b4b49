/*
 * Records painting as a flat list of PaintItem values and keeps, beside it, the hit regions and
 * transform records needed to map a point back to a target. Recording calls build an item and pass
 * it through AddItem, which shifts it by the current origin, while clip calls also keep a stack of
 * effective clips that hit regions and transforms copy from. Transform groups have coordinates of
 * their own, so PushTransform sets the recording state aside and PopTransform restores it and
 * fills in the group's bounds. Finished lists can be merged with AppendList, scaled, or copied
 * with their hit regions shared until one side writes.
 */
#include "browser/paint/DisplayList.h"

#include "browser/layout/TextMeasurer.h"
#include "browser/layout/TransformBounds.h"
#include "browser/style/ComputedStyle.h"
#include "vyr/graphics/Image.h"

#include <algorithm>
#include <cmath>

namespace browser::paint
{
    namespace
    {
        // Room for an append of many elements: at least double, as single appends grow, so that a
        // list merged from many small ones (invisible subtrees, frames) is copied a bounded number
        // of times instead of once per merge.
        template <typename T>
        void DisplayListReserveForAppend(core::Array<T>& array, uint64_t needed)
        {
            if (needed <= array.Capacity())
                return;
            // With a capacity of 100, a need of 101 reserves 200, while a need of 500 reserves
            // exactly 500. A capacity of 0 falls through to the needed count, since doubling it
            // gives nothing.
            const uint64_t doubled = array.Capacity() * 2;
            array.Reserve(needed > doubled ? needed : doubled);
        }

        bool SameString(const core::String& a, const core::String& b) noexcept
        {
            return a.View() == b.View();
        }

        // Both arrays must have the same count, because only a's count bounds the loop while b is
        // indexed alongside it. PaintItem's operator== compares the counts earlier in its &&
        // chain, so this is not reached with different lengths.
        bool SameStops(const core::Array<GradientStop>& a, const core::Array<GradientStop>& b) noexcept
        {
            for (uint64_t i = 0; i < a.Count(); ++i)
            {
                const GradientStop& x = a[i];
                const GradientStop& y = b[i];
                // Floats are tested as !(x == y), so a NaN makes two stops differ even when both
                // hold it.
                if (x.colour != y.colour || !(x.position == y.position) || x.hint != y.hint)
                    return false;
                for (int c = 0; c < 4; ++c)
                    if (!(x.components[c] == y.components[c]))
                        return false;
            }
            return true;
        }

        // Has the same precondition as SameStops: equal counts, checked by the caller before the
        // call.
        bool SameFilters(const core::Array<FilterOp>& a, const core::Array<FilterOp>& b) noexcept
        {
            for (uint64_t i = 0; i < a.Count(); ++i)
            {
                const FilterOp& x = a[i];
                const FilterOp& y = b[i];
                if (x.kind != y.kind || !(x.amount == y.amount) || !(x.offsetX == y.offsetX) ||
                    !(x.offsetY == y.offsetY) || !(x.blur == y.blur) || x.colour != y.colour)
                    return false;
            }
            return true;
        }

        bool SameRect(const PaintRect& a, const PaintRect& b) noexcept
        {
            return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
        }

        void ScaleRect(PaintRect& rect, float factor) noexcept
        {
            rect.x *= factor;
            rect.y *= factor;
            rect.width *= factor;
            rect.height *= factor;
        }

        // An empty rectangle still stretches the result to its corner, so GroupBounds drops empty
        // areas before calling this.
        PaintRect UnionRect(const PaintRect& a, const PaintRect& b) noexcept
        {
            const float left = std::min(a.x, b.x);
            const float top = std::min(a.y, b.y);
            const float right = std::max(a.x + a.width, b.x + b.width);
            const float bottom = std::max(a.y + a.height, b.y + b.height);
            return {left, top, right - left, bottom - top};
        }

        // Left and top edges are inside, right and bottom edges are outside. Two clips that share
        // an edge therefore never both hold a point on it, and a clip of zero width or height
        // holds nothing.
        bool ClipHolds(const PaintRect& clip, float x, float y) noexcept
        {
            return clip.x <= x && x < clip.x + clip.width && clip.y <= y && y < clip.y + clip.height;
        }

        Matrix3D RecordTranslation(double x, double y) noexcept
        {
            return Matrix3D::Translation(x, y, 0);
        }

        // Keeps matrix, inverse and invertible in step, so a record's matrix should be changed
        // through here. The inverse must not be used when invertible is 0; MapToTransform checks
        // that flag first.
        void SetMatrixWithInverse(TransformRecord& record, const Matrix3D& matrix) noexcept
        {
            record.matrix = matrix;
            record.inverse = Matrix3D();
            record.invertible = Matrix3D::Invert(matrix, record.inverse) ? 1 : 0;
        }
    }

    // The radii come in pairs per corner, horizontal then vertical. A corner counts as rounded
    // only when both are above zero, so a pair of 10 and 0 is a square corner, which is also how
    // Contains treats it.
    bool RoundedRect::IsRounded() const noexcept
    {
        for (int corner = 0; corner < 4; ++corner)
            if (radii[corner * 2] > 0 && radii[corner * 2 + 1] > 0)
                return true;
        return false;
    }

    // Tests the half-open rectangle first, then rejects points that lie in a corner's radius box
    // but outside its ellipse. For a 100 by 50 shape at 0,0 with all radii 10, point (1,1) gives
    // dx = dy = -0.9 and a sum of 1.62, so it is outside; point (3,3) gives 0.98 and is inside.
    bool RoundedRect::Contains(float px, float py) const noexcept
    {
        if (!(x <= px && px < x + width && y <= py && py < y + height))
            return false;
        for (int corner = 0; corner < 4; ++corner)
        {
            const float rx = radii[corner * 2];
            const float ry = radii[corner * 2 + 1];
            if (!(rx > 0 && ry > 0))
                continue;
            // Corners run clockwise from the top left: 0 top left, 1 top right, 2 bottom right, 3
            // bottom left. The radii array has to be filled in that order.
            const bool left = corner == 0 || corner == 3;
            const bool top = corner == 0 || corner == 1;
            const bool inBoxX = left ? px < x + rx : px > x + width - rx;
            const bool inBoxY = top ? py < y + ry : py > y + height - ry;
            if (!inBoxX || !inBoxY)
                continue;
            // The ellipse centre sits one radius in from both edges of the corner. Dividing by the
            // radii turns the ellipse into a unit circle, so unequal radii need no separate case.
            const float cx = left ? x + rx : x + width - rx;
            const float cy = top ? y + ry : y + height - ry;
            const float dx = (px - cx) / rx;
            const float dy = (py - cy) / ry;
            if (dx * dx + dy * dy > 1)
                return false;
        }
        return true;
    }

    void RoundedRect::Scale(float factor) noexcept
    {
        x *= factor;
        y *= factor;
        width *= factor;
        height *= factor;
        for (float& radius : radii)
            radius *= factor;
    }

    bool operator==(const RoundedRect& a, const RoundedRect& b) noexcept
    {
        if (!(a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height))
            return false;
        for (int i = 0; i < 8; ++i)
            if (!(a.radii[i] == b.radii[i]))
                return false;
        return true;
    }

    void PaintItem::Init(PaintItem& item) noexcept
    {
        item = PaintItem();
    }

    // Compares values exactly, with no tolerance for floats. SVG pictures are compared by
    // identity, so two separately built pictures with equal content count as different. A field
    // added to PaintItem has to be added here too, or items differing only in it will compare
    // equal. The stop and filter counts must stay ahead of SameStops and SameFilters, which rely
    // on them.
    bool operator==(const PaintItem& a, const PaintItem& b) noexcept
    {
        return a.kind == b.kind && SameRect(a.rect, b.rect) && a.colour == b.colour && SameString(a.text, b.text) &&
               a.textOriginX == b.textOriginX && a.textOriginY == b.textOriginY && a.fontSize == b.fontSize &&
               a.layoutFontSize == b.layoutFontSize && a.scale == b.scale && a.rasterCache == b.rasterCache &&
               a.fontWeight == b.fontWeight && a.fontStyle == b.fontStyle && SameString(a.fontFamily, b.fontFamily) && a.fontKerning == b.fontKerning &&
               a.letterSpacing == b.letterSpacing && a.wordSpacing == b.wordSpacing && a.inkKnown == b.inkKnown &&
               a.inkAbove == b.inkAbove && a.inkBelow == b.inkBelow && a.inkLeft == b.inkLeft &&
               a.inkRight == b.inkRight && a.lineStyle == b.lineStyle &&
               a.lineThickness == b.lineThickness && a.picture == b.picture && a.tiled == b.tiled &&
               a.tileOriginX == b.tileOriginX && a.tileOriginY == b.tileOriginY && a.tileWidth == b.tileWidth &&
               a.tileHeight == b.tileHeight && a.tileSpacingX == b.tileSpacingX &&
               a.tileSpacingY == b.tileSpacingY && SameRect(a.sourceRect, b.sourceRect) &&
               a.svgPicture.Get() == b.svgPicture.Get() && a.gradientAngle == b.gradientAngle &&
               a.gradientShape == b.gradientShape && a.repeating == b.repeating &&
               a.gradientCentreX == b.gradientCentreX && a.gradientCentreY == b.gradientCentreY &&
               a.gradientRadiusX == b.gradientRadiusX && a.gradientRadiusY == b.gradientRadiusY &&
               a.interpolateInSpace == b.interpolateInSpace && a.colourSpace == b.colourSpace && a.outer == b.outer &&
               a.inner == b.inner && a.sideColours[0] == b.sideColours[0] && a.sideColours[1] == b.sideColours[1] &&
               a.sideColours[2] == b.sideColours[2] && a.sideColours[3] == b.sideColours[3] && a.blur == b.blur &&
               a.inset == b.inset && a.opacity == b.opacity && a.blendMode == b.blendMode && a.fixed == b.fixed &&
               a.fixedBackground == b.fixedBackground && a.transformIndex == b.transformIndex &&
               a.stops.Count() == b.stops.Count() && a.filters.Count() == b.filters.Count() &&
               SameStops(a.stops, b.stops) && SameFilters(a.filters, b.filters);
    }

    // Multiplies lengths and positions in place, so repeated calls compound. Values that are not
    // list lengths, such as sourceRect, opacity, gradientAngle and transformIndex, stay as they
    // are; the matrix behind transformIndex is scaled by DisplayList::Scale.
    void PaintItem::Scale(float factor) noexcept
    {
        ScaleRect(rect, factor);
        textOriginX *= factor;
        textOriginY *= factor;
        // Keeps the size from before the first scaling and must run before fontSize changes. A
        // size of 16 scaled by 2 and then by 1.5 ends as fontSize 48 with layoutFontSize still 16.
        if (layoutFontSize == 0)
            layoutFontSize = fontSize;
        fontSize *= factor;
        lineThickness *= factor;
        scale *= factor;
        letterSpacing *= factor;
        wordSpacing *= factor;
        inkAbove *= factor;
        inkBelow *= factor;
        inkLeft *= factor;
        inkRight *= factor;
        // A tiled picture with no tile size stands for the picture's own size. It has to be
        // written out before the multiplication below, because zero times the factor stays zero
        // and the scaling would be lost. A 32 by 32 picture scaled by 2 gets 64 by 64 tiles.
        if (tiled && tileWidth == 0 && tileHeight == 0 && picture != nullptr)
        {
            tileWidth = float(picture->Width());
            tileHeight = float(picture->Height());
        }
        tileOriginX *= factor;
        tileOriginY *= factor;
        tileWidth *= factor;
        tileHeight *= factor;
        tileSpacingX *= factor;
        tileSpacingY *= factor;
        // Stop positions are treated as lengths for the other gradient shapes and grow with the
        // box. Shape 2 has positions that do not depend on size, so they are left alone.
        if (gradientShape != 2)
            for (GradientStop& stop : stops)
                stop.position *= factor;
        gradientCentreX *= factor;
        gradientCentreY *= factor;
        gradientRadiusX *= factor;
        gradientRadiusY *= factor;
        outer.Scale(factor);
        inner.Scale(factor);
        blur *= factor;
        for (FilterOp& filter : filters)
        {
            filter.offsetX *= factor;
            filter.offsetY *= factor;
            filter.blur *= factor;
            // Only kind 0 has an amount that is a length; for other kinds the amount is
            // independent of scale.
            if (filter.kind == 0)
                filter.amount *= factor;
        }
    }

    // Moves just the absolute positions. Sizes, radii, tile spacing, the gradient centre, filter
    // offsets and sourceRect are not touched, so an absolute coordinate added to PaintItem has to
    // be shifted here as well.
    void PaintItem::Offset(float dx, float dy) noexcept
    {
        rect.x += dx;
        rect.y += dy;
        textOriginX += dx;
        textOriginY += dy;
        tileOriginX += dx;
        tileOriginY += dy;
        outer.x += dx;
        outer.y += dy;
        inner.x += dx;
        inner.y += dy;
    }

    // Rectangles that do not overlap give a zero size rather than a negative one. For spans 0 to
    // 10 and 20 to 30 the result starts at 20 with width 0, which ClipHolds then refuses for every
    // point.
    PaintRect IntersectClip(const PaintRect& top, const PaintRect& rect) noexcept
    {
        const float x = std::max(top.x, rect.x);
        const float y = std::max(top.y, rect.y);
        const float width = std::max(0.0f, std::min(top.x + top.width, rect.x + rect.width) - x);
        const float height = std::max(0.0f, std::min(top.y + top.height, rect.y + rect.height) - y);
        return {x, y, width, height};
    }

    // Callers give coordinates relative to the current origin, and the stored item is in the
    // coordinates of the open transform group, or of the list when none is open. Code that needs
    // the shifted values must read them back from m_items, as the clip methods do.
    void DisplayList::AddItem(PaintItem&& item)
    {
        if (m_originX != 0 || m_originY != 0)
            item.Offset(m_originX, m_originY);
        m_items.PushBack(static_cast<PaintItem&&>(item));
    }

    void DisplayList::FillRect(const PaintRect& rect, uint32_t colour, uint8_t blendMode)
    {
        PaintItem item;
        item.kind = ItemKind::FillRect;
        item.rect = rect;
        item.colour = colour;
        item.blendMode = blendMode;
        AddItem(static_cast<PaintItem&&>(item));
    }

    // A null colour takes the style's own colour, and a null measurer is allowed. When the ink is
    // not measured inkKnown stays unset, and TextInkBounds falls back to a margin of one font size
    // around the rectangle.
    void DisplayList::TextRun(float originX, float baselineY, const PaintRect& rect, core::StringView text,
                              const style::ComputedStyle& style, float extraWordSpacing, const uint32_t* colour,
                              layout::TextMeasurer* measurer)
    {
        PaintItem item;
        item.kind = ItemKind::TextRun;
        item.rect = rect;
        item.colour = colour != nullptr ? *colour : style.color.Packed();
        item.text = core::String(text);
        item.textOriginX = originX;
        item.textOriginY = baselineY;
        item.fontSize = style.fontSize;
        item.fontWeight = style.fontWeight;
        item.fontStyle = style.fontStyle;
        item.fontFamily = style.fontFamily;
        item.fontKerning = style.fontKerning;
        item.letterSpacing = style.letterSpacing;
        item.wordSpacing = extraWordSpacing + style.wordSpacing;
        layout::TextInkReach ink;
        if (measurer != nullptr && measurer->TextInk(text, style, ink))
        {
            item.inkKnown = 1;
            item.inkAbove = ink.above;
            item.inkBelow = ink.below;
            item.inkLeft = ink.left;
            item.inkRight = ink.right;
        }
        AddItem(static_cast<PaintItem&&>(item));
    }

    void DisplayList::Image(const PaintRect& destination, const vyr::graphics::Image* picture,
                            const PaintRect& source, uint8_t blendMode)
    {
        PaintItem item;
        item.kind = ItemKind::Image;
        item.rect = destination;
        item.picture = picture;
        item.sourceRect = source;
        item.blendMode = blendMode;
        AddItem(static_cast<PaintItem&&>(item));
    }

    void DisplayList::Gradient(const PaintRect& rect, float tileOriginX, float tileOriginY, float tileWidth,
                               float tileHeight, const GradientDescription& description,
                               const core::Array<GradientStop>& stops, bool fixedBackground, float tileSpacingX,
                               float tileSpacingY)
    {
        PaintItem item;
        item.kind = ItemKind::Gradient;
        item.rect = rect;
        // Gradients are always recorded as tiled, so the tile size given here matters even for a
        // single tile. The fallback to a picture's size in PaintItem::Scale does not apply, since
        // no picture is set.
        item.tiled = 1;
        item.tileOriginX = tileOriginX;
        item.tileOriginY = tileOriginY;
        item.tileWidth = tileWidth;
        item.tileHeight = tileHeight;
        item.tileSpacingX = tileSpacingX;
        item.tileSpacingY = tileSpacingY;
        item.fixedBackground = fixedBackground ? 1 : 0;
        item.gradientShape = description.shape;
        item.repeating = description.repeating;
        item.gradientAngle = description.angle;
        item.gradientCentreX = description.centreX;
        item.gradientCentreY = description.centreY;
        item.gradientRadiusX = description.radiusX;
        item.gradientRadiusY = description.radiusY;
        item.interpolateInSpace = description.interpolateInSpace;
        item.colourSpace = description.colourSpace;
        item.stops = stops;
        AddItem(static_cast<PaintItem&&>(item));
    }

    // The item's rect is the plain bounding rectangle, which GroupBounds and VisualBounds read,
    // while outer carries the radii. Offset and Scale change both, so they stay matched.
    void DisplayList::FillRoundedRect(const RoundedRect& shape, uint32_t colour, uint8_t blendMode)
    {
        PaintItem item;
        item.kind = ItemKind::FillRoundedRect;
        item.rect = shape.Rect();
        item.outer = shape;
        item.colour = colour;
        item.blendMode = blendMode;
        AddItem(static_cast<PaintItem&&>(item));
    }

    void DisplayList::Ring(const RoundedRect& outer, const RoundedRect& inner, const uint32_t sideColours[4])
    {
        PaintItem item;
        item.kind = ItemKind::Ring;
        item.rect = outer.Rect();
        item.outer = outer;
        item.inner = inner;
        for (int side = 0; side < 4; ++side)
            item.sideColours[side] = sideColours[side];
        AddItem(static_cast<PaintItem&&>(item));
    }

    // outer holds the shadow shape and inner the box that casts it; VisualBounds relies on that
    // pairing.
    void DisplayList::BoxShadow(const RoundedRect& shadow, const RoundedRect& box, uint32_t colour, float blur,
                                bool inset)
    {
        PaintItem item;
        item.kind = ItemKind::BoxShadow;
        item.outer = shadow;
        item.inner = box;
        item.colour = colour;
        item.blur = blur;
        item.inset = inset ? 1 : 0;
        // An inset shadow is bounded by the box itself. An outer one reaches three times the blur
        // past the shadow on each side: a shadow at x 10, 100 wide, with blur 4 gives x -2 and
        // width 124.
        if (inset)
            item.rect = box.Rect();
        else
            item.rect = {shadow.x - 3 * blur, shadow.y - 3 * blur, shadow.width + 6 * blur,
                         shadow.height + 6 * blur};
        AddItem(static_cast<PaintItem&&>(item));
    }

    // Without rasterCache the item reports no bounds from VisualBounds, so callers of that method
    // have to handle an empty result.
    void DisplayList::SVGPicture(const PaintRect& rect, const SVGPictureRef& picture, bool rasterCache)
    {
        PaintItem item;
        item.kind = ItemKind::SVGPicture;
        item.rect = rect;
        item.svgPicture = picture;
        item.rasterCache = rasterCache ? 1 : 0;
        AddItem(static_cast<PaintItem&&>(item));
    }

    // Each entry is already cut down by the one beneath it, so the top alone is the effective clip
    // and nobody needs to walk the stack. The rectangle passed in must already be shifted by the
    // origin.
    void DisplayList::PushClipStack(const PaintRect& rect)
    {
        if (m_clipStack.IsEmpty())
            m_clipStack.PushBack(rect);
        else
            m_clipStack.PushBack(IntersectClip(m_clipStack[m_clipStack.Count() - 1], rect));
    }

    void DisplayList::PushClip(const PaintRect& rect)
    {
        PaintItem item;
        item.kind = ItemKind::PushClip;
        item.rect = rect;
        AddItem(static_cast<PaintItem&&>(item));
        // Reads the rectangle back from the stored item because AddItem may have moved it. With
        // the origin at x 100, a clip at x 5 is stored, and stacked, at 105.
        PushClipStack(m_items[m_items.Count() - 1].rect);
    }

    void DisplayList::PushRoundedClip(const RoundedRect& shape)
    {
        PaintItem item;
        item.kind = ItemKind::PushClip;
        item.rect = shape.Rect();
        item.outer = shape;
        AddItem(static_cast<PaintItem&&>(item));
        // The stack keeps just the bounding rectangle. The rounded corners live in the item's
        // outer shape, so clips copied into hit regions and transforms are rectangular.
        PushClipStack(m_items[m_items.Count() - 1].rect);
    }

    void DisplayList::PushRingClip(const RoundedRect& outer, const RoundedRect& inner)
    {
        PaintItem item;
        item.kind = ItemKind::PushClip;
        item.rect = outer.Rect();
        item.outer = outer;
        item.inner = inner;
        AddItem(static_cast<PaintItem&&>(item));
        // As with a rounded clip, the stack sees only the outer bounds; the hole given by inner
        // exists in the item alone.
        PushClipStack(m_items[m_items.Count() - 1].rect);
    }

    void DisplayList::PopClip()
    {
        PaintItem item;
        item.kind = ItemKind::PopClip;
        AddItem(static_cast<PaintItem&&>(item));
        if (!m_clipStack.IsEmpty())
            m_clipStack.RemoveAt(m_clipStack.Count() - 1);
    }

    void DisplayList::PushLayer(float opacity)
    {
        PaintItem item;
        item.kind = ItemKind::PushLayer;
        item.opacity = opacity;
        AddItem(static_cast<PaintItem&&>(item));
    }

    // Shares the PushLayer kind with PushLayer and leaves opacity at its default, so the same
    // PopLayer closes either sort. The filters array is moved from and should not be read by the
    // caller afterwards.
    void DisplayList::PushFilterLayer(core::Array<FilterOp>&& filters)
    {
        PaintItem item;
        item.kind = ItemKind::PushLayer;
        item.filters = static_cast<core::Array<FilterOp>&&>(filters);
        AddItem(static_cast<PaintItem&&>(item));
    }

    void DisplayList::PopLayer()
    {
        PaintItem item;
        item.kind = ItemKind::PopLayer;
        AddItem(static_cast<PaintItem&&>(item));
    }

    // Opens a group with its own coordinate space. The current origin is folded into the matrix,
    // applied after the caller's matrix, so content inside is recorded from origin 0,0. Each call
    // needs a matching PopTransform, which is what fills in the group's bounds and brings back the
    // outer state.
    void DisplayList::PushTransform(const Matrix3D& matrix)
    {
        TransformRecord record;
        SetMatrixWithInverse(record, Matrix3D::Multiply(RecordTranslation(m_originX, m_originY), matrix));
        // This is the clip outside the group, in the coordinates of the enclosing one.
        // MapToTransform therefore tests it before applying this record's inverse.
        if (!m_clipStack.IsEmpty())
            record.clip = m_clipStack[m_clipStack.Count() - 1];
        record.parent = m_currentTransform;
        m_transforms.PushBack(static_cast<TransformRecord&&>(record));

        TransformScope scope;
        // This is the index the PushTransform item gets below, so no other item may be added in
        // between. PopTransform uses it to find that item again.
        scope.itemCount = m_items.Count();
        scope.originX = m_originX;
        scope.originY = m_originY;
        scope.currentTransform = m_currentTransform;
        m_transformScopes.PushBack(static_cast<TransformScope&&>(scope));
        // Moved out only once the scope is safely stored, so a failed push loses nothing.
        TransformScope& stored = m_transformScopes[m_transformScopes.Count() - 1];
        // The group starts with empty stacks: outer clips are in other coordinates and cannot be
        // intersected with inner ones, and an extra PopOrigin inside cannot reach an outer origin.
        stored.originStack = static_cast<core::Array<core::Vector2<float>>&&>(m_originStack);
        stored.clipStack = static_cast<core::Array<PaintRect>&&>(m_clipStack);

        PaintItem item;
        item.kind = ItemKind::PushTransform;
        item.transformIndex = m_transforms.Count() - 1;
        // Goes straight into m_items instead of through AddItem, since the origin is already part
        // of the matrix and must not be applied twice.
        m_items.PushBack(static_cast<PaintItem&&>(item));

        m_originX = 0;
        m_originY = 0;
        // Transform references in m_currentTransform, parent and HitRegion::transform are the
        // record's index plus one, with 0 meaning no transform. An item's transformIndex is the
        // plain index, so the first record is 0 there and 1 here.
        m_currentTransform = m_transforms.Count();
    }

    // Unites the areas of the drawing items from first to the end of the list, in the group's own
    // coordinates. Clips are not applied, so the result may be larger than what shows. Nested
    // groups must already be closed, because their stored bounds are used instead of their items.
    PaintRect DisplayList::GroupBounds(uint64_t first) const noexcept
    {
        PaintRect bounds;
        bool any = false;
        for (uint64_t i = first; i < m_items.Count(); ++i)
        {
            const PaintItem& item = m_items[i];
            PaintRect area;
            switch (item.kind)
            {
            case ItemKind::TextRun:
                area = item.TextInkBounds();
                break;
            case ItemKind::FillRect:
            case ItemKind::Image:
            case ItemKind::Gradient:
            case ItemKind::FillRoundedRect:
            case ItemKind::Ring:
            case ItemKind::BoxShadow:
            case ItemKind::StyledLine:
            case ItemKind::SVGPicture:
                area = item.rect;
                break;
            case ItemKind::PushTransform:
            {
                if (item.transformIndex < m_transforms.Count())
                {
                    const TransformRecord& nested = m_transforms[item.transformIndex];
                    // The nested bounds are in the inner group's coordinates; its matrix brings
                    // them into this one.
                    const layout::LayoutRect mapped = layout::TransformRectBounds(
                        {nested.bounds.x, nested.bounds.y, nested.bounds.width, nested.bounds.height}, nested.matrix);
                    area = {mapped.x, mapped.y, mapped.width, mapped.height};
                }
                // Skip to the nested group's pop.
                uint64_t depth = 1;
                // The inner items are in different coordinates and must not be united directly.
                // The loop stops with i on the matching pop, and the outer loop then steps past
                // it; without a pop it ends at the last item.
                while (depth > 0 && i + 1 < m_items.Count())
                {
                    ++i;
                    if (m_items[i].kind == ItemKind::PushTransform)
                        ++depth;
                    else if (m_items[i].kind == ItemKind::PopTransform)
                        --depth;
                }
                break;
            }
            default:
                continue;
            }
            // Written as a negated test so that NaN sizes are dropped along with empty ones.
            if (!(area.width > 0) || !(area.height > 0))
                continue;
            bounds = any ? UnionRect(bounds, area) : area;
            any = true;
        }
        if (!any)
            return {};
        // Adds a margin of one unit on each side. An empty group returned earlier, so it does not
        // gain a 2 by 2 area from this.
        return {bounds.x - 1, bounds.y - 1, bounds.width + 2, bounds.height + 2};
    }

    // With no group open nothing is recorded, so a surplus call cannot leave an unmatched pop in
    // the list.
    void DisplayList::PopTransform()
    {
        if (m_transformScopes.IsEmpty())
            return;
        PaintItem item;
        item.kind = ItemKind::PopTransform;
        // Room first, so that restoring the scope cannot be undone by a failed append.
        m_items.ReserveMore(1);

        TransformScope scope = static_cast<TransformScope&&>(m_transformScopes[m_transformScopes.Count() - 1]);
        m_transformScopes.RemoveAt(m_transformScopes.Count() - 1);
        const uint64_t s = scope.itemCount;
        if (s < m_items.Count())
        {
            // Starts after the push item itself and runs before the pop is appended, so exactly
            // the group's content is measured. The result goes into both the item's rect and the
            // transform record; an enclosing group reads the record when its own bounds are worked
            // out.
            const PaintRect bounds = GroupBounds(s + 1);
            PaintItem& push = m_items[s];
            push.rect = bounds;
            if (push.transformIndex < m_transforms.Count())
                m_transforms[push.transformIndex].bounds = bounds;
        }
        m_items.PushBack(static_cast<PaintItem&&>(item));

        m_originX = scope.originX;
        m_originY = scope.originY;
        m_originStack = static_cast<core::Array<core::Vector2<float>>&&>(scope.originStack);
        m_clipStack = static_cast<core::Array<PaintRect>&&>(scope.clipStack);
        m_currentTransform = scope.currentTransform;
    }

    // The new origin replaces the old one and is not added to it. With the origin at 10,10,
    // PushOrigin(5, 5) shifts later items by 5, not 15, so callers nesting origins pass the full
    // sum.
    void DisplayList::PushOrigin(float x, float y)
    {
        m_originStack.PushBack(core::Vector2<float>(m_originX, m_originY));
        m_originX = x;
        m_originY = y;
    }

    void DisplayList::PopOrigin()
    {
        if (m_originStack.IsEmpty())
            return;
        const core::Vector2<float> saved = m_originStack[m_originStack.Count() - 1];
        m_originStack.RemoveAt(m_originStack.Count() - 1);
        m_originX = saved.x;
        m_originY = saved.y;
    }

    PaintRect TextRunInkBounds(const PaintRect& rect, float originX, float baselineY, float fontSize,
                               const layout::TextInkReach* ink) noexcept
    {
        // An em around the rectangle as it always was, and the ink beyond that where it reaches.
        float x0 = rect.x - fontSize, y0 = rect.y - fontSize;
        float x1 = rect.x + rect.width + fontSize, y1 = rect.y + rect.height + fontSize;
        if (ink != nullptr)
        {
            // The ink is measured from the pen origin, which may lie outside the rectangle, so the
            // further of the two edges is used. With rect.x and originX at 0, a font size of 16
            // and ink reaching 20 left, x0 becomes -20 instead of -16. std::fmin and std::fmax
            // also ignore a NaN operand, which std::min would not do reliably.
            x0 = std::fmin(x0, std::fmin(rect.x, originX) - ink->left);
            x1 = std::fmax(x1, std::fmax(rect.x + rect.width, originX) + ink->right);
            y0 = std::fmin(y0, baselineY - ink->above);
            y1 = std::fmax(y1, baselineY + ink->below);
        }
        return {x0, y0, x1 - x0, y1 - y0};
    }

    PaintRect PaintItem::TextInkBounds() const noexcept
    {
        // The initialiser order is above, below, left, right and has to match the fields of
        // TextInkReach.
        const layout::TextInkReach ink{inkAbove, inkBelow, inkLeft, inkRight};
        return TextRunInkBounds(rect, textOriginX, textOriginY, fontSize, inkKnown ? &ink : nullptr);
    }

    // Gives the item's area widened by e on every side, or no value when it cannot be bounded. The
    // default of 1 covers kinds with no case of their own, including pushes and pops, so the
    // result is meaningful only for kinds whose rect is filled in.
    core::Optional<PaintRect> PaintItem::VisualBounds() const noexcept
    {
        float e = 1;
        PaintRect area = rect;
        switch (kind)
        {
        case ItemKind::FillRect:
        case ItemKind::Image:
            e = 0;
            break;
        case ItemKind::TextRun:
            area = TextInkBounds();
            break;
        case ItemKind::StyledLine:
            // A styled line may draw outside its rect, so the margin follows the larger of the
            // font size and the line thickness.
            e = std::max(fontSize, lineThickness) + 1;
            break;
        case ItemKind::BoxShadow:
        {
            // Uses both shapes instead of rect, as the recorded rect covers only one of them. A
            // blur of 4 gives a margin of 13: three times the blur, rounded up, plus 1.
            const PaintRect a = outer.Rect();
            const PaintRect b = inner.Rect();
            const float x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
            const float x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
            area = {x0, y0, x1 - x0, y1 - y0};
            e = blur > 0 ? std::ceil(3 * blur) + 1 : 1;
            break;
        }
        case ItemKind::SVGPicture:
            if (!rasterCache)
                return {};
            break;
        default:
            break;
        }
        return PaintRect{area.x - e, area.y - e, area.width + 2 * e, area.height + 2 * e};
    }

    // Marks everything recorded from the two given positions to the end. Callers note the item and
    // region counts before recording the fixed content and pass them here.
    void DisplayList::MarkFixed(uint64_t firstItem, uint64_t firstRegion) noexcept
    {
        for (uint64_t i = firstItem; i < m_items.Count(); ++i)
            m_items[i].fixed = 1;
        // Checked through the read-only accessor first, because MutableHitRegions would create or
        // copy the shared array even with nothing to mark.
        if (firstRegion >= HitRegions().Count())
            return;
        core::Array<HitRegion>& regions = MutableHitRegions();
        for (uint64_t i = firstRegion; i < regions.Count(); ++i)
            regions[i].fixed = 1;
    }

    void DisplayList::DropLastItem()
    {
        if (m_items.IsEmpty())
            return;
        // PushClip also added a clip stack entry, and leaving it behind would clip later hit
        // regions by a rectangle no longer in the list.
        if (m_items[m_items.Count() - 1].kind == ItemKind::PushClip && !m_clipStack.IsEmpty())
            m_clipStack.RemoveAt(m_clipStack.Count() - 1);
        m_items.RemoveAt(m_items.Count() - 1);
    }

    // The clip and transform in force now are copied into the region, so later pops do not affect
    // it. Shape and clip are both in the coordinates of the open transform group.
    void DisplayList::AddHitRegion(const RoundedRect& shape, dom::Node* target)
    {
        HitRegion region;
        region.shape = shape;
        region.shape.x += m_originX;
        region.shape.y += m_originY;
        if (!m_clipStack.IsEmpty())
            region.clip = m_clipStack[m_clipStack.Count() - 1];
        region.target = target;
        region.transform = m_currentTransform;
        MutableHitRegions().PushBack(static_cast<HitRegion&&>(region));
    }

    void DisplayList::AddSVGHitRegion(const PaintRect& content, SVGPictureRef picture, dom::Node* target)
    {
        RoundedRect shape;
        shape.x = content.x;
        shape.y = content.y;
        shape.width = content.width;
        shape.height = content.height;
        AddHitRegion(shape, target);
        core::Array<HitRegion>& regions = MutableHitRegions();
        // Depends on AddHitRegion having just appended the region, which makes it the last one.
        regions[regions.Count() - 1].svgPicture = static_cast<SVGPictureRef&&>(picture);
    }

    // Copies the source's transform records and returns how far their indexes moved. Items and hit
    // regions from the same source must have that base added to their references, so this runs
    // before either is copied.
    uint64_t DisplayList::AppendTransforms(const DisplayList& source, float offsetX, float offsetY, float scrollX,
                                           float scrollY)
    {
        core::Array<uint8_t> fixedTable;
        const bool scrolled = scrollX != 0 || scrollY != 0;
        // The fixed flag is on the PushTransform item, not on the record, so it is gathered into a
        // table by transform index. Without scrolling the flag makes no difference and the table
        // stays empty.
        if (scrolled)
        {
            fixedTable.Resize(source.m_transforms.Count());
            for (uint8_t& entry : fixedTable)
                entry = 0;
            for (const PaintItem& item : source.m_items)
                if (item.kind == ItemKind::PushTransform && item.transformIndex < fixedTable.Count())
                    fixedTable[item.transformIndex] = item.fixed;
        }
        const uint64_t base = m_transforms.Count();
        DisplayListReserveForAppend(m_transforms, base + source.m_transforms.Count());
        for (uint64_t i = 0; i < source.m_transforms.Count(); ++i)
        {
            TransformRecord copy = source.m_transforms[i];
            // A nested record is relative to its parent, so it needs only the new index: with a
            // base of 3, parent 1 becomes 4. Offsetting it as well would move it twice, since its
            // outermost ancestor is already moved.
            if (copy.parent != 0)
                copy.parent += base;
            else
            {
                float dx = offsetX + m_originX;
                float dy = offsetY + m_originY;
                if (scrolled && fixedTable[i] == 0)
                {
                    dx -= scrollX;
                    dy -= scrollY;
                }
                // Only the placement of a top-level group changes. Its bounds are in the group's
                // own coordinates and stay valid as copied, but its clip is in the outer ones and
                // must move along.
                SetMatrixWithInverse(copy, Matrix3D::Multiply(RecordTranslation(dx, dy), copy.matrix));
                if (copy.clip.HasValue())
                {
                    copy.clip.Value().x += dx;
                    copy.clip.Value().y += dy;
                }
                if (!m_clipStack.IsEmpty())
                {
                    const PaintRect& top = m_clipStack[m_clipStack.Count() - 1];
                    // The source was recorded without knowing this list's clips, so the current
                    // one is intersected in here, after the shift has put both in the same
                    // coordinates.
                    copy.clip = copy.clip.HasValue() ? IntersectClip(top, copy.clip.Value()) : top;
                }
                copy.parent = m_currentTransform;
            }
            m_transforms.PushBack(static_cast<TransformRecord&&>(copy));
        }
        return base;
    }

    const core::Array<HitRegion>& DisplayList::HitRegions() const noexcept
    {
        // Never destroyed: lists may still be read while the process exits.
        static const core::Array<HitRegion>* const none = new core::Array<HitRegion>();
        return m_hitRegions ? m_hitRegions->regions : *none;
    }

    // Gives an array owned by this list alone: created when absent, duplicated when another list
    // shares it, otherwise returned as is. A reference taken from HitRegions() before this call
    // may still point to the old shared array, so fetch it again after writing.
    core::Array<HitRegion>& DisplayList::MutableHitRegions()
    {
        if (!m_hitRegions)
            m_hitRegions = core::RCPtr<SharedHitRegions>(new SharedHitRegions());
        else if (m_hitRegions->RefCount() > 1)
        {
            core::RCPtr<SharedHitRegions> own(new SharedHitRegions());
            own->regions = m_hitRegions->regions;
            m_hitRegions = static_cast<core::RCPtr<SharedHitRegions>&&>(own);
        }
        return m_hitRegions->regions;
    }

    // Items and transforms are copied, while hit regions are shared until either list changes
    // them. Origin, clip and open transform state are not carried over, so a copy taken in the
    // middle of recording cannot continue it.
    DisplayList DisplayList::Copy() const
    {
        DisplayList copy;
        copy.m_items = m_items;
        copy.m_hitRegions = m_hitRegions;
        copy.m_transforms = m_transforms;
        return copy;
    }

    // Leaves out the items but keeps the transforms, because the regions refer to them and
    // MapToTransform needs them.
    DisplayList DisplayList::HitTestCopy() const
    {
        DisplayList copy;
        copy.m_hitRegions = m_hitRegions;
        copy.m_transforms = m_transforms;
        return copy;
    }

    // The base must be the value AppendTransforms returned for the same source, or the regions
    // will point to the wrong records.
    void DisplayList::AppendHitRegions(const DisplayList& source, float offsetX, float offsetY, bool keepFixed,
                                       uint64_t base, float scrollX, float scrollY)
    {
        const core::Array<HitRegion>& sourceRegions = source.HitRegions();
        if (sourceRegions.IsEmpty())
            return;
        // If this list shares its regions with the source, this call makes a separate array first,
        // so the loop does not append to the array it is reading.
        core::Array<HitRegion>& regions = MutableHitRegions();
        DisplayListReserveForAppend(regions, regions.Count() + sourceRegions.Count());
        for (const HitRegion& region : sourceRegions)
        {
            HitRegion copy = region;
            copy.fixed = keepFixed && region.fixed ? 1 : 0;
            // A region inside a transform moves with that transform's matrix, so only its
            // reference is adjusted.
            if (region.transform != 0)
                copy.transform += base;
            else
            {
                float dx = offsetX + m_originX;
                float dy = offsetY + m_originY;
                // Tests the source's flag, because copy.fixed may already have been cleared. With
                // an offset of 10 and a scroll of 100, a fixed region moves by 10 and any other by
                // -90.
                if (!region.fixed)
                {
                    dx -= scrollX;
                    dy -= scrollY;
                }
                copy.shape.x += dx;
                copy.shape.y += dy;
                if (copy.clip.HasValue())
                {
                    copy.clip.Value().x += dx;
                    copy.clip.Value().y += dy;
                }
                if (!m_clipStack.IsEmpty())
                {
                    const PaintRect& top = m_clipStack[m_clipStack.Count() - 1];
                    copy.clip = copy.clip.HasValue() ? IntersectClip(top, copy.clip.Value()) : top;
                }
                copy.transform = m_currentTransform;
            }
            regions.PushBack(static_cast<HitRegion&&>(copy));
        }
    }

    // Merges a source list at an offset, with scrolling taken off whatever is not fixed. Items are
    // pushed directly, so this list's origin is added by hand. The source's clip items are copied
    // without touching the clip stack here, which suits a source whose pushes and pops balance.
    void DisplayList::AppendList(const DisplayList& source, float offsetX, float offsetY, float scrollX,
                                 float scrollY)
    {
        const uint64_t base = AppendTransforms(source, offsetX, offsetY, scrollX, scrollY);
        DisplayListReserveForAppend(m_items, m_items.Count() + source.m_items.Count());
        uint64_t depth = 0;
        for (const PaintItem& item : source.m_items)
        {
            PaintItem copy = item;
            if (item.kind == ItemKind::PushTransform)
            {
                copy.transformIndex += base;
                ++depth;
            }
            else if (item.kind == ItemKind::PopTransform)
            {
                if (depth > 0)
                    --depth;
            }
            else if (depth == 0)
            {
                float dx = offsetX + m_originX;
                float dy = offsetY + m_originY;
                if (!item.fixed)
                {
                    dx -= scrollX;
                    dy -= scrollY;
                }
                copy.Offset(dx, dy);
            }
            // The scroll position is now part of the coordinates, so the flags are cleared. Kept,
            // they would exempt the item from scrolling again when this list is itself appended to
            // another.
            copy.fixed = 0;
            copy.fixedBackground = 0;
            m_items.PushBack(static_cast<PaintItem&&>(copy));
        }
        AppendHitRegions(source, offsetX, offsetY, false, base, scrollX, scrollY);
    }

    // Scales finished content only: the origin, the clip stack and open transform scopes are
    // unchanged, so it belongs after recording. The factor must not be zero, as its reciprocal is
    // needed for the matrices.
    void DisplayList::Scale(float factor)
    {
        for (PaintItem& item : m_items)
            item.Scale(factor);
        // The check keeps a list with no regions from allocating an empty array.
        if (!HitRegions().IsEmpty())
        {
            for (HitRegion& region : MutableHitRegions())
            {
                region.shape.Scale(factor);
                region.svgScale *= factor;
                if (region.clip.HasValue())
                    ScaleRect(region.clip.Value(), factor);
            }
        }
        const Matrix3D scaling = Matrix3D::Scale(factor, factor, 1);
        const Matrix3D unscaling = Matrix3D::Scale(1.0 / double(factor), 1.0 / double(factor), 1);
        for (TransformRecord& record : m_transforms)
        {
            // Group content is scaled as well, so the matrix must undo the scale, apply the old
            // transform and scale again. At factor 2 a translation by 10 becomes 20, while a
            // rotation stays the same.
            SetMatrixWithInverse(record,
                                 Matrix3D::Multiply(Matrix3D::Multiply(scaling, record.matrix), unscaling));
            ScaleRect(record.bounds, factor);
            if (record.clip.HasValue())
                ScaleRect(record.clip.Value(), factor);
        }
    }

    // Turns a point in list coordinates into the coordinates of the group that index names,
    // counted from one as in HitRegion::transform. Index 0 returns true with the point unchanged.
    // On false, x and y keep their values, since the work is done on copies.
    bool DisplayList::MapToTransform(uint64_t index, float& x, float& y) const noexcept
    {
        // Iterative: collect the chain innermost first, then map from the outermost.
        constexpr uint64_t chainLimit = 1024;
        uint64_t chain[chainLimit];
        uint64_t length = 0;
        for (uint64_t current = index; current != 0; current = m_transforms[current - 1].parent)
        {
            // Covers an index beyond the records as well as a chain that is too deep, and the
            // limit also ends the walk if parents ever formed a loop.
            if (current > m_transforms.Count() || length == chainLimit)
                return false;
            chain[length++] = current;
        }
        float px = x;
        float py = y;
        while (length > 0)
        {
            const TransformRecord& record = m_transforms[chain[--length] - 1];
            // The point is still in the enclosing coordinates here, the same as the clip, so the
            // test has to come before the inverse is applied.
            if (record.clip.HasValue() && !ClipHolds(record.clip.Value(), px, py))
                return false;
            if (!record.invertible)
                return false;
            const double* inv = record.inverse.m;
            // The point is taken with z 0, and translation sits in elements 12 to 14. For a group
            // moved right by 30, inv[12] is -30 and w is 1, so x 100 maps to 70. With perspective,
            // w at or below zero gives no usable point, and the negated test refuses NaN too.
            const double w = px * inv[3] + py * inv[7] + inv[15];
            if (!(w > 1e-12))
                return false;
            const double mx = (px * inv[0] + py * inv[4] + inv[12]) / w;
            const double my = (px * inv[1] + py * inv[5] + inv[13]) / w;
            if (!std::isfinite(mx) || !std::isfinite(my))
                return false;
            px = float(mx);
            py = float(my);
        }
        x = px;
        y = py;
        return true;
    }
}
