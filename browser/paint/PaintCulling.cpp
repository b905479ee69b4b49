// Culling for the paint phase: each box remembers where its subtree can paint (its ink bounds),
// computed once per geometry of the tree, so that a recording for a view leaves out subtrees far
// from it without walking them. The bounds are conservative: what a box cannot bound (a
// transform, a filter, content fixed to the view or moved by scrolling, the top layer, a border
// image's outset, an svg picture's overflow) makes it and its ancestors unbounded, never culled.

#include "browser/layout/BoxTransforms.h"
#include "browser/layout/LayoutBox.h"
#include "browser/layout/LineBox.h"
#include "browser/paint/PaintSteps.h"
#include "browser/style/ComputedStyle.h"

#include <atomic>
#include <cmath>
#include <limits>

namespace browser::paint
{
    using layout::BoxKind;
    using layout::LayoutBox;

    namespace
    {
        // Bits of LayoutBox::inkFlags.
        constexpr uint8_t kInkUnbounded = 1;
        constexpr uint8_t kInkHoldsOutOfFlow = 2;

        // Codes of the position property.
        constexpr uint8_t kInkPositionAbsolute = 2;
        constexpr uint8_t kInkPositionFixed = 3;
        constexpr uint8_t kInkPositionSticky = 4;
        constexpr uint8_t kOutlineHidden = 1; // outline-style codes at or below it draw nothing
        // text-decoration-line with no line; kinds of text-decoration-thickness (past from-font a
        // length or percentage) and of text-underline-offset.
        constexpr uint32_t kNoDecorationLine = 0;
        constexpr uint8_t kThicknessFromFont = 1;
        constexpr uint8_t kUnderlineOffsetAuto = 0;

        std::atomic<uint32_t> inkStampCounter{0};

        // The vertical extent only: documents are long, rarely wide, and the box keeps two floats.
        struct InkSpan
        {
            float top = std::numeric_limits<float>::infinity();
            float bottom = -std::numeric_limits<float>::infinity();

            void Add(float y, float height, float reach) noexcept
            {
                top = std::fmin(top, y - reach);
                bottom = std::fmax(bottom, y + std::fmax(height, 0.0f) + reach);
            }
        };

        float ShadowReach(const core::Array<style::Shadow>& shadows, bool outerOnly) noexcept
        {
            float reach = 0;
            for (const style::Shadow& shadow : shadows)
                if (!outerOnly || shadow.inset == 0)
                    reach = std::fmax(reach, std::fmax(std::fabs(shadow.x), std::fabs(shadow.y)) +
                                                 std::fmax(shadow.blur, 0.0f) + std::fmax(shadow.spread, 0.0f));
            return reach;
        }

        // How far a box's own drawing reaches beyond its border box: its outer shadows, its outline.
        float BoxReach(const style::ComputedStyle* style) noexcept
        {
            if (style == nullptr)
                return 0;
            float reach = ShadowReach(style->boxShadow, true);
            if (style->outlineStyle > kOutlineHidden)
                reach = std::fmax(reach, style->outlineWidth + style->outlineOffset);
            return reach;
        }

        // How far a line fragment's glyphs reach beyond its rectangle: over their line (overhangs,
        // marks) by up to their font size, and their shadows.
        float FragmentReach(const layout::LineFragment& fragment) noexcept
        {
            float reach = 0;
            if (const style::ComputedStyle* style = fragment.style)
                reach = std::fmax(style->fontSize, 0.0f) + ShadowReach(style->textShadow, false) + BoxReach(style);
            if (fragment.box != nullptr)
                reach += BoxReach(fragment.box->StyleForQueries());
            return reach;
        }

        // How far above and below its baseline a box's text decorations may be drawn, with the
        // metrics of a font of that size (thickness, offset, doubled and wavy lines, an overline
        // over the ascent); 0 without any.
        float DecorationReach(const style::ComputedStyle& decorating, float fontSize) noexcept
        {
            if (decorating.textDecorationLine == kNoDecorationLine)
                return 0;
            const float size = std::fmax(std::fabs(fontSize), 0.0f);
            float thickness = size;
            if (decorating.textDecorationThickness.kind > kThicknessFromFont)
                thickness = std::fmax(thickness, std::fabs(decorating.textDecorationThickness.value.Resolve(size)));
            float offset = 0;
            if (decorating.textUnderlineOffset.kind != kUnderlineOffsetAuto)
                offset = std::fabs(decorating.textUnderlineOffset.value.Resolve(size));
            return 2 * size + 4 * thickness + offset + 4;
        }

        // The decorations the block's text takes from the block and its ancestors (drawn with the
        // block's font at each fragment's baseline): how far they may reach from it.
        float InheritedDecorationReach(const LayoutBox& block) noexcept
        {
            if (block.style == nullptr)
                return 0;
            float reach = 0;
            for (const LayoutBox* at = &block; at != nullptr; at = at->parent)
            {
                if (!at->anonymous && at->style != nullptr)
                    reach = std::fmax(reach, DecorationReach(*at->style, block.style->fontSize));
                if (StopsDecorationClimb(*at))
                    break;
            }
            return reach;
        }

        // What a fragment's enclosing inline boxes paint: their backgrounds and borders over their
        // padding, their shadows and outlines, their text decorations at their baselines.
        void AddInlineChainInk(const LayoutBox& block, const layout::LineBox& line,
                               const layout::LineFragment& fragment, float inherited, InkSpan& ink)
        {
            const float glyphReach = fragment.style != nullptr ? ShadowReach(fragment.style->textShadow, false) : 0;
            if (!fragment.text.IsEmpty() && inherited > 0)
                ink.Add(fragment.baseline, 0, inherited + glyphReach);
            const LayoutBox* start = fragment.box;
            if (start == nullptr)
                start = fragment.parent;
            else if (!IsPlainInlineBox(*start))
                start = start->parent;
            const bool atomic = fragment.box != nullptr && IsAtomicInlineFragmentBox(*fragment.box);
            const auto inChain = [&block](const LayoutBox* at) {
                return at != nullptr && at != &block && IsPlainInlineBox(*at);
            };
            float total = 0;
            for (const LayoutBox* at = start; inChain(at); at = at->parent)
                total += at->baselineShift;
            // Each box's decorations lie at its baseline, the nearer boxes' raises below the
            // fragment's.
            float shift = 0;
            for (const LayoutBox* at = start; inChain(at); at = at->parent)
            {
                const float y = InlineBoxBaseline(fragment, line.baseline, atomic, shift, total);
                const float top = y - at->inlineAscent - at->padding.top - at->border.top;
                const float bottom = y + at->inlineDescent + at->padding.bottom + at->border.bottom;
                const style::ComputedStyle* style = at->StyleForQueries();
                ink.Add(top, bottom - top, BoxReach(style));
                if (style != nullptr && !fragment.text.IsEmpty())
                {
                    const float decorations = DecorationReach(*style, style->fontSize);
                    if (decorations > 0)
                        ink.Add(fragment.baseline, 0, decorations + std::fabs(shift) + glyphReach);
                }
                shift += at->baselineShift;
            }
        }

        // Whether the box paints somewhere its geometry does not say (its filters are those its
        // layer is drawn through).
        bool Unbounded(LayoutBox& box)
        {
            if (box.replaced.svgPicture != nullptr || !CollectFilters(box).IsEmpty())
                return true;
            const style::ComputedStyle* style = box.StyleForQueries();
            if (style == nullptr)
                return false;
            return style->position == kInkPositionFixed || style->position == kInkPositionSticky || style->overlay != 0 ||
                   !style->borderImage.source.IsEmpty() || layout::HasOwnTransform(box);
        }

        bool HasOwnRect(const LayoutBox& box) noexcept
        {
            // Text and inline boxes paint through their block's line fragments.
            return box.kind != BoxKind::Text && box.kind != BoxKind::LineBreak && !IsPlainInlineBox(box);
        }

        // The box's bounds from its own drawing and its children's bounds (all current).
        void ComputeInkBounds(LayoutBox& box, uint32_t stamp)
        {
            uint8_t flags = 0;
            const style::ComputedStyle* style = box.StyleForQueries();
            if (style != nullptr && (style->position == kInkPositionAbsolute || style->position == kInkPositionFixed))
                flags |= kInkHoldsOutOfFlow;
            if (Unbounded(box))
                flags |= kInkUnbounded;
            InkSpan ink;
            if (HasOwnRect(box))
            {
                const layout::LayoutRect border = box.BorderRect();
                ink.Add(border.y, border.height, BoxReach(style));
            }
            const float inherited = box.lines.IsEmpty() ? 0 : InheritedDecorationReach(box);
            for (const layout::LineBox& line : box.lines)
            {
                ink.Add(line.y, line.height, 0);
                for (const layout::LineFragment& fragment : line.fragments)
                {
                    ink.Add(fragment.y, fragment.height, FragmentReach(fragment));
                    AddInlineChainInk(box, line, fragment, inherited, ink);
                }
            }
            for (const layout::CollapsedBorderSegment& segment : box.collapsedBorders)
                ink.Add(segment.rect.y, segment.rect.height, 0);
            // A scroll container that clips both ways keeps its content inside its own box,
            // wherever it is scrolled, except for out-of-flow boxes that may escape its clip.
            bool clipX = false;
            bool clipY = false;
            if (box.IsScrollContainer())
                OverflowClipAxes(box, clipX, clipY);
            const bool clipsContent = clipX && clipY;
            if (box.IsScrollContainer() && !clipsContent)
                flags |= kInkUnbounded;
            const auto take = [&](const LayoutBox* child) {
                if (child == nullptr)
                    return;
                flags |= uint8_t(child->inkFlags & kInkHoldsOutOfFlow);
                if (clipsContent)
                {
                    if ((child->inkFlags & kInkHoldsOutOfFlow) != 0)
                        flags |= kInkUnbounded;
                    return;
                }
                if ((child->inkFlags & kInkUnbounded) != 0)
                {
                    flags |= kInkUnbounded;
                    return;
                }
                if (child->inkTop <= child->inkBottom)
                    ink.Add(child->inkTop, child->inkBottom - child->inkTop, 0);
            };
            for (const LayoutBox* child : box.children)
                take(child);
            take(box.marker);
            box.inkFlags = flags;
            box.inkTop = ink.top;
            box.inkBottom = ink.bottom;
            box.inkStamp = stamp;
        }
    }

    uint32_t NewInkStamp() noexcept
    {
        uint32_t stamp = inkStampCounter.fetch_add(1, std::memory_order_relaxed) + 1;
        if (stamp == 0)
            stamp = inkStampCounter.fetch_add(1, std::memory_order_relaxed) + 1;
        return stamp;
    }

    void PrepareInkBounds(LayoutBox& root, uint32_t stamp)
    {
        if (stamp == 0 || root.inkStamp == stamp)
            return;
        // Post-order over the boxes whose bounds are not current (a current box's subtree is
        // current: forgetting a box forgets its ancestors), on an explicit stack for deep trees.
        struct Frame
        {
            LayoutBox* box;
            uint64_t next;
        };
        core::Array<Frame> stack;
        stack.PushBack({&root, 0});
        while (!stack.IsEmpty())
        {
            const uint64_t top = stack.Count() - 1;
            LayoutBox* const box = stack[top].box;
            const uint64_t children = box->children.Count();
            if (stack[top].next <= children)
            {
                const uint64_t next = stack[top].next++;
                LayoutBox* const child = next < children ? box->children[next] : box->marker;
                if (child != nullptr && child->inkStamp != stamp)
                    stack.PushBack({child, 0});
                continue;
            }
            ComputeInkBounds(*box, stamp);
            stack.RemoveAt(top);
        }
    }

    bool IsCulled(const PaintContext& context, const LayoutBox& box) noexcept
    {
        if (context.inkStamp == 0 || context.cullSuspended != 0 || context.paintingTopLayer != 0 ||
            context.list == nullptr || box.inkStamp != context.inkStamp || (box.inkFlags & kInkUnbounded) != 0)
            return false;
        // Under a transform the list's space is not the cull rectangle's.
        if (context.list->CurrentTransform() != 0)
            return false;
        // An inline box paints through its block's fragments, which its own bounds do not hold
        // (its block's do); NaN bounds are never culled.
        if (!HasOwnRect(box) || !(box.inkTop <= box.inkBottom))
            return false;
        const float originY = context.list->Origin().y;
        const PaintRect& cull = context.cullRect;
        return box.inkBottom + originY < cull.y || box.inkTop + originY > cull.y + cull.height;
    }
}
