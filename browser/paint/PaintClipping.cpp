/*
 * Builds and unwinds the nested clips a box is painted under: its clip property, its own overflow,
 * and the overflow of its ancestors. Each push records a ClipEntry on the context's stack before
 * it adds the clip to the display list, and PopClipEntry undoes both, so pushes and pops must pair
 * up in last-in, first-out order. An overflow entry that names its box can also shift the list's
 * origin by the box's scroll offset, and its scrollbars are drawn as it closes. The entry's item
 * count lets a clip that ended up around nothing be taken out again.
 */
#include "browser/layout/LayoutBox.h"
#include "browser/paint/PaintSteps.h"
#include "browser/style/ComputedStyle.h"

#include <cmath>

namespace browser::paint
{
    using layout::BoxKind;
    using layout::LayoutBox;

    namespace
    {
        constexpr uint8_t kOverflowVisible = 0;
        constexpr uint8_t kOverflowScroll = 2;
        constexpr uint8_t kOverflowAuto = 3;
        constexpr uint8_t kOverflowClip = 4;
        // An axis left unclipped gets a span from -10000000 to +10000000, since a clip rectangle
        // has to bound both axes.
        constexpr float kUnclippedStart = -10000000.0f;
        constexpr float kUnclippedExtent = 20000000.0f;

        bool ScrollsOnAxis(uint8_t overflow) noexcept { return overflow == kOverflowScroll || overflow == kOverflowAuto; }

        // Works on the newest clip entry, so it must run right after that entry is pushed. An
        // entry that doesn't name the box leaves the origin as it was.
        void ApplyScrollOffset(PaintContext& context, const LayoutBox& box)
        {
            if (context.scrolls == nullptr || context.clipEntries.IsEmpty())
                return;
            ClipEntry& entry = context.clipEntries[context.clipEntries.Count() - 1];
            if (entry.box != &box)
                return;
            const core::Vector2<float> offset = context.scrolls->ScrollOffset(box);
            if (offset.x == 0 && offset.y == 0)
                return;
            // The origin is pushed as a full position, not a delta: origin y 100 with 30 scrolled
            // gives 70. Reading the current one makes nested scrollers add up.
            const core::Vector2<float> origin = context.list->Origin();
            context.list->PushOrigin(origin.x - offset.x, origin.y - offset.y);
            // Tells PopClipEntry that there is an origin to pop; a zero offset pushes none.
            entry.originPushed = 1;
        }

        float ResolveClipEdge(const style::TaggedLP& edge, float autoValue)
        {
            // Kind 1 is auto, which falls back to the border box edge the caller passes; a
            // percentage counts as 0.
            if (edge.kind == 1)
                return autoValue;
            return edge.value.IsPercentage() ? 0.0f : edge.value.Resolve(0);
        }

        bool IsPositionedOutOfFlow(const LayoutBox& box) noexcept
        {
            return !box.anonymous && box.style != nullptr && (box.style->position == 2 || box.style->position == 3);
        }
    }

    // Call before adding the clip to the list, so that itemCount is the length without it.
    void PushClipEntry(PaintContext& context, const LayoutBox* box)
    {
        ClipEntry entry;
        entry.itemCount = context.list->Items().Count();
        entry.box = box;
        context.clipEntries.PushBack(entry);
    }

    void CloseClipItem(PaintContext& context, uint64_t itemCount)
    {
        // One item more than at the push means the list holds the clip and nothing after it, so
        // the clip itself is dropped instead of being closed.
        if (context.list->Items().Count() == itemCount + 1)
            context.list->DropLastItem();
        else
            context.list->PopClip();
    }

    void PopClipEntry(PaintContext& context, bool withScrollbars)
    {
        if (context.clipEntries.IsEmpty())
            return;
        const ClipEntry entry = context.clipEntries[context.clipEntries.Count() - 1];
        context.clipEntries.RemoveAt(context.clipEntries.Count() - 1);
        if (entry.originPushed)
            context.list->PopOrigin();
        // The content's scroll shift is already gone, so the bars stay put while content moves,
        // yet the clip is still open and bounds them.
        if (withScrollbars && entry.box != nullptr)
            PaintScrollbars(context, *entry.box);
        CloseClipItem(context, entry.itemCount);
    }

    bool PushClipProperty(PaintContext& context, const LayoutBox& box)
    {
        // The position test comes first because it also establishes that style is not null.
        if (!IsPositionedOutOfFlow(box) || !box.style->clipSet)
            return false;
        const style::ClipRect& clip = box.style->clip;
        const layout::LayoutRect border = box.BorderRect();
        // All four edges are measured from the border box's top left corner. With top 10, right
        // 50, bottom 40 and left 5, the clip starts at (5, 10) and is 45 wide and 30 high. Crossed
        // edges give an empty clip, which is still pushed and must still be popped.
        const float top = ResolveClipEdge(clip.top, 0);
        const float right = ResolveClipEdge(clip.right, border.width);
        const float bottom = ResolveClipEdge(clip.bottom, border.height);
        const float left = ResolveClipEdge(clip.left, 0);
        PushClipEntry(context, nullptr);
        context.list->PushClip(
            {border.x + left, border.y + top, std::fmax(0.0f, right - left), std::fmax(0.0f, bottom - top)});
        return true;
    }

    // A box with clipsContent set, or without a style, clips both ways. Otherwise an axis is left
    // open when its overflow is visible.
    void OverflowClipAxes(const LayoutBox& box, bool& clipX, bool& clipY) noexcept
    {
        const style::ComputedStyle* style = box.StyleForQueries();
        if (!box.clipsContent && style != nullptr && style->overflowX == kOverflowVisible)
        {
            clipX = false;
            clipY = style->overflowY != kOverflowVisible;
        }
        else
        {
            clipX = true;
            clipY = box.clipsContent || style == nullptr || style->overflowY != kOverflowVisible;
        }
    }

    bool PushOverflowClip(PaintContext& context, const LayoutBox& box)
    {
        if (!box.IsScrollContainer())
            return false;
        const style::ComputedStyle* style = box.StyleForQueries();
        // Naming the box is what enables its scroll offset and scrollbars. Overflow that is just
        // visible or clip on both axes gets a null entry, which clips without scrolling.
        const bool namesBox = !box.anonymous && !box.isReplaced && style != nullptr &&
                              ((style->overflowX != kOverflowVisible && style->overflowX != kOverflowClip) ||
                               (style->overflowY != kOverflowVisible && style->overflowY != kOverflowClip));
        PushClipEntry(context, namesBox ? &box : nullptr);
        bool clipX;
        bool clipY;
        OverflowClipAxes(box, clipX, clipY);
        const layout::LayoutRect padding = box.PaddingRect();
        RoundedRect radii;
        // Rounded corners need both axes clipped; with one axis open the radii stay empty and a
        // plain rectangle is used.
        if (clipX && clipY && style != nullptr)
            radii = ResolveBorderRadii(*style, ToPaintRect(box.BorderRect()));
        if (clipX && clipY && radii.IsRounded())
            context.list->PushRoundedClip(
                InsetRoundedRect(radii, box.border.top, box.border.right, box.border.bottom, box.border.left));
        else
        {
            PaintRect rect = ToPaintRect(padding);
            if (!clipX)
            {
                rect.x = kUnclippedStart;
                rect.width = kUnclippedExtent;
            }
            if (!clipY)
            {
                rect.y = kUnclippedStart;
                rect.height = kUnclippedExtent;
            }
            context.list->PushClip(rect);
        }
        // Comes after the clip, so the clip stays at the box's unscrolled place and the shift
        // affects what is painted inside it.
        ApplyScrollOffset(context, box);
        return true;
    }

    // Returns how many entries were pushed, which is how many must be popped afterwards.
    uint64_t PushAncestorClips(PaintContext& context, LayoutBox& box)
    {
        const style::ComputedStyle* style = box.StyleForQueries();
        if (style != nullptr)
        {
            // A fixed box escapes its ancestors' clips unless one of them has a transform or
            // containment; a box with overlay set escapes them in either case.
            if (style->position == 3)
            {
                bool transformed = false;
                for (const LayoutBox* at = box.parent; at != nullptr && !transformed; at = at->parent)
                    transformed = at->HasTransformOrContainment();
                if (style->overlay != 0 || !transformed)
                    return 0;
            }
            else if (style->overlay != 0)
                return 0;
        }
        const bool outOfFlow = IsPositionedOutOfFlow(box);
        // An out-of-flow box isn't clipped by ancestors below the first positioned one, so
        // counting waits for that ancestor.
        bool counting = !outOfFlow;
        const LayoutBox* root = &box;
        while (root->parent != nullptr)
            root = root->parent;
        const LayoutBox* body = root->FindBodyBox();
        const bool rootVisible = root->style != nullptr && root->style->overflowX == kOverflowVisible &&
                                 root->style->overflowY == kOverflowVisible;
        core::Array<const LayoutBox*> collected;
        const LayoutBox* through = &box;
        for (LayoutBox* ancestor = box.parent; ancestor != nullptr && ancestor->parent != nullptr;
             through = ancestor, ancestor = ancestor->parent)
        {
            // The walk ends before the stacking context is collected, so its clip is not pushed
            // here.
            if (CreatesStackingContext(*ancestor))
                break;
            if (!counting)
            {
                if (ancestor->style == nullptr || ancestor->style->position == 0)
                    continue;
                counting = true;
            }
            const style::ComputedStyle* own = ancestor->StyleForQueries();
            bool skip = false;
            if (!ancestor->clipsContent &&
                (own == nullptr || (own->overflowX == kOverflowVisible && own->overflowY == kOverflowVisible)))
                skip = true;
            if (ancestor->kind == BoxKind::Inline && !ancestor->isReplaced)
                skip = true;
            // With visible overflow on the root, the body's overflow belongs to the viewport and
            // doesn't clip at the body.
            if (ancestor == body && rootVisible)
                skip = true;
            // Here through is the ancestor's child on the path down to the box: a rendered legend
            // or table caption isn't clipped by its parent.
            if (through->isRenderedLegend || through->kind == BoxKind::TableCaption)
                skip = true;
            if (!skip)
                collected.PushBack(ancestor);
        }
        uint64_t pushed = 0;
        // Collected from the inside out, pushed from the outside in, so that each clip is placed
        // under the scroll offsets of those around it.
        for (uint64_t i = collected.Count(); i > 0; --i)
            if (PushOverflowClip(context, *collected[i - 1]))
                ++pushed;
        return pushed;
    }

    void PaintScrollbars(PaintContext& context, const LayoutBox& box)
    {
        if (context.scrolls == nullptr || !context.scrolls->ScrollbarsShown())
            return;
        const style::ComputedStyle* style = box.StyleForQueries();
        if (!IsVisibleStyle(style) || style->scrollbarWidth == 2)
            return;
        const uint32_t colour =
            style->scrollbarColorAuto ? 0xb0808080u : ResolvePaintColour(*style, style->scrollbarThumbColor);
        const float thickness = style->scrollbarWidth == 1 ? 4.0f : 6.0f;
        const core::Vector2<float> range = context.scrolls->ScrollRange(box);
        const core::Vector2<float> offset = context.scrolls->ScrollOffset(box);
        const layout::LayoutRect padding = box.PaddingRect();
        for (int axis = 0; axis < 2; ++axis)
        {
            const float axisRange = axis == 0 ? range.x : range.y;
            const uint8_t overflow = axis == 0 ? style->overflowX : style->overflowY;
            const float length = axis == 0 ? padding.width : padding.height;
            // The negated test also rejects a NaN range. A bar needs a padding box at least 28
            // long: 2 of margin at each end and the 24 minimum thumb.
            if (!(axisRange > 0) || !ScrollsOnAxis(overflow) || length - 4 < 24)
                continue;
            const float usable = length - 4;
            // The thumb's share of the track is the visible share of the content. Length 200 and
            // range 600 give a usable 196 and a thumb of 196 * 200 / 800 = 49.
            const float thumb = std::fmin(usable, std::fmax(24.0f, usable * length / (length + axisRange)));
            // In that case an offset of 300 puts the thumb at 73.5, and the full 600 at 147, where
            // it ends exactly at the track's end.
            const float position = (axis == 0 ? offset.x : offset.y) / axisRange * (usable - thumb);
            RoundedRect shape;
            if (axis == 0)
            {
                shape.x = padding.x + 2 + position;
                shape.y = padding.y + padding.height - 2 - thickness;
                shape.width = thumb;
                shape.height = thickness;
            }
            else
            {
                shape.x = padding.x + padding.width - 2 - thickness;
                shape.y = padding.y + 2 + position;
                shape.width = thickness;
                shape.height = thumb;
            }
            for (float& radius : shape.radii)
                radius = thickness / 2;
            context.list->FillRoundedRect(shape, colour);
        }
    }
}
