#include "browser/layout/LayoutEntry.h"

#include "browser/dom/Element.h"
#include "browser/layout/BlockFlow.h"
#include "browser/layout/BoxTransforms.h"
#include "browser/layout/BoxTree.h"
#include "browser/layout/FormattingContext.h"
#include "browser/layout/LayoutThreadState.h"
#include "browser/layout/LayoutVerifier.h"
#include "browser/layout/PositionedLayout.h"
#include "browser/layout/TransformBounds.h"
#include "browser/style/ComputedStyle.h"

#include <algorithm>

namespace browser::layout
{
    namespace
    {
        constexpr uint8_t kEntryTaggedAuto = 1;
        constexpr uint8_t kEntryPositionStatic = 0;
        constexpr uint8_t kEntryPositionAbsolute = 2;
        constexpr uint8_t kEntryPositionFixed = 3;
        constexpr uint8_t kEntryPositionSticky = 4;

        bool IsEntryAbsoluteOrFixed(const style::ComputedStyle& style) noexcept
        {
            return style.position == kEntryPositionAbsolute || style.position == kEntryPositionFixed;
        }

        // Hidden, scroll or auto.
        bool IsScrollingOverflow(uint8_t overflow) noexcept
        {
            return overflow >= 1 && overflow <= 3;
        }

        bool IsTableInternalKind(BoxKind kind) noexcept
        {
            return kind >= BoxKind::TableRowGroup && kind <= BoxKind::TableCaption;
        }

        bool IsStickyBox(const LayoutBox& box) noexcept
        {
            const style::ComputedStyle* style = box.StyleForQueries();
            return style != nullptr && style->position == kEntryPositionSticky && box.kind != BoxKind::Inline;
        }

        // False only for a subtree whose flags say it holds no sticky box.
        bool MayHoldStickyBox(const LayoutBox& box) noexcept
        {
            const uint8_t flags = box.dependencyFlags;
            return !(flags & kDependencyFlagsValid) || (flags & kHasStickyInside);
        }

        // Calls visit for each sticky box of the subtree.
        template <typename Action>
        void ForEachStickySubtreeBox(LayoutBox& root, Action&& visit)
        {
            core::Array<LayoutBox*> pending;
            pending.PushBack(&root);
            while (!pending.IsEmpty())
            {
                LayoutBox& box = *pending[pending.Count() - 1];
                pending.Resize(pending.Count() - 1);
                if (IsStickyBox(box))
                    visit(box);
                for (LayoutBox* child : box.children)
                    if (child != nullptr && MayHoldStickyBox(*child))
                        pending.PushBack(child);
            }
        }

        bool HasTransformedOrContainedAncestor(const LayoutBox& box) noexcept
        {
            for (const LayoutBox* ancestor = box.parent; ancestor != nullptr; ancestor = ancestor->parent)
                if (ancestor->HasTransformOrContainment())
                    return true;
            return false;
        }

        // A fixed box that stays with the viewport rather than scrolling with the document.
        bool IsViewportFixed(const LayoutBox& box) noexcept
        {
            const style::ComputedStyle* style = box.StyleForQueries();
            return style != nullptr && style->position == kEntryPositionFixed &&
                   (style->overlay != 0 || !HasTransformedOrContainedAncestor(box));
        }

        void RaiseToOverflow(const LayoutRect& rect, float& right, float& bottom) noexcept
        {
            right = std::max(right, rect.x + rect.width);
            bottom = std::max(bottom, rect.y + rect.height);
        }

        // The direction of the first styled, non-anonymous box from the root upward.
        uint8_t RootDirection(const LayoutBox& root) noexcept
        {
            for (const LayoutBox* box = &root; box != nullptr; box = box->parent)
                if (box->StyleForQueries() != nullptr)
                    return box->style->direction;
            return 0;
        }

        void LayOutPositionedList(LayoutContext& context)
        {
            context.DeduplicatePositioned(0);
            // The list grows while it is walked: descendants of positioned boxes join it.
            for (uint64_t i = 0; i < context.positioned.Count(); ++i)
            {
                const uint64_t before = context.positioned.Count();
                LayOutPositioned(context, *context.positioned[i], context.viewportWidth, context.viewportHeight);
                context.DeduplicatePositioned(before);
            }
        }

        // Scroll offsets read from the elements, for a layout that the page has not seen yet. Each
        // range walks the container's subtree once.
        class StoredScrollOffsets final : public ScrollOffsets
        {
        public:
            core::Vector2<float> ScrollOffset(const LayoutBox& box) override
            {
                const dom::Element* element = ScrollOffsetOwner(box);
                if (element == nullptr)
                    return {0, 0};
                const core::Vector2<float> range = ScrollRange(box);
                return {ClampScrollOffset(element->ScrollX(), range.x), ClampScrollOffset(element->ScrollY(), range.y)};
            }

            core::Vector2<float> ScrollRange(const LayoutBox& box) override
            {
                if (const core::Vector2<float>* known = m_ranges.Find(&box))
                    return *known;
                const LayoutPoint reach = ScrollContainerRange(box);
                const core::Vector2<float> range{reach.x, reach.y};
                m_ranges.InsertOrAssign(&box, range);
                return range;
            }

        private:
            core::HashMap<const LayoutBox*, core::Vector2<float>> m_ranges;
        };

        // Where sticky boxes stick: the scrollport, and the scroll container whose content they
        // scroll in (null for the viewport) with the rectangle its scrollable content fills.
        struct StickyFrame
        {
            LayoutRect scrollport;
            const LayoutBox* container = nullptr;
            LayoutRect containerBlock;
        };

        // Sticky offsets of one box against its scrollport.
        bool ApplyStickyOffset(LayoutBox& box, const StickyFrame& frame, bool inView, bool fresh) noexcept
        {
            const LayoutRect& scrollport = frame.scrollport;
            const style::ComputedStyle& style = *box.style;
            const LayoutPoint current = fresh ? LayoutPoint{} : box.stickyOffset;
            // A fresh layout is painted afresh.
            if (fresh)
                box.stickyPaintedInView = 0;
            LayoutRect border = box.BorderRect();
            border.x -= current.x;
            border.y -= current.y;
            LayoutRect marginBox = box.MarginBox();
            marginBox.x -= current.x;
            marginBox.y -= current.y;

            // The rectangle it sticks within.
            LayoutRect containing = marginBox;
            const bool tableInternal = IsTableInternalKind(box.kind);
            for (const LayoutBox* ancestor = box.parent; ancestor != nullptr; ancestor = ancestor->parent)
            {
                const bool fits = tableInternal
                                      ? ancestor->kind == BoxKind::Table || ancestor->kind == BoxKind::InlineTable
                                      : ancestor->kind != BoxKind::Inline;
                if (fits)
                {
                    // A box whose containing block is the scroll container itself may travel
                    // over all of the content it scrolls, not only the first view of it.
                    containing = ancestor == frame.container ? frame.containerBlock : ancestor->content;
                    break;
                }
            }

            const auto inset = [](const style::TaggedLP& value, float basis, float& out) {
                if (value.kind == kEntryTaggedAuto)
                    return false;
                out = value.value.Resolve(basis);
                return true;
            };
            // One axis: pushed back from the end inset first, then forward to the
            // start inset, never out of the containing block.
            // pinned: the offset is the start inset's whole shortfall, so the box stands at the
            // inset from the scrollport's start.
            const auto axisOffset = [&](const auto& endInset, const auto& startInset, float scrollStart,
                                        float scrollSize, float borderStart, float borderSize, float marginStart,
                                        float marginA, float marginB, float containStart, float containSize,
                                        bool& pinned) {
                float offset = 0;
                float value = 0;
                pinned = false;
                if (inset(endInset, scrollSize, value))
                {
                    const float overshoot = borderStart + borderSize - (scrollStart + scrollSize - value);
                    if (overshoot > 0)
                        offset = -std::min(overshoot, std::max(0.0f, marginStart - containStart));
                }
                if (inset(startInset, scrollSize, value))
                {
                    const float shortfall = scrollStart + value - (borderStart + offset);
                    if (shortfall > 0)
                    {
                        const float marginEnd = marginStart + borderSize + marginA + marginB + offset;
                        const float room = std::max(0.0f, containStart + containSize - marginEnd);
                        pinned = offset == 0 && shortfall < room;
                        offset += std::min(shortfall, room);
                    }
                }
                return offset;
            };
            bool pinnedX = false;
            bool pinnedY = false;
            const float dx = axisOffset(style.right, style.left, scrollport.x, scrollport.width, border.x, border.width,
                                        marginBox.x, box.margin.left, box.margin.right, containing.x, containing.width,
                                        pinnedX);
            const float dy = axisOffset(style.bottom, style.top, scrollport.y, scrollport.height, border.y,
                                        border.height, marginBox.y, box.margin.top, box.margin.bottom, containing.y,
                                        containing.height, pinnedY);
            box.stickyPinned = inView && pinnedY && style.left.kind == kEntryTaggedAuto &&
                                       style.right.kind == kEntryTaggedAuto
                                   ? 1
                                   : 0;
            bool moved = false;
            if (dx != current.x || dy != current.y)
            {
                // A fresh layout left the box at its in-flow place whatever it stored before.
                box.MoveBy(dx - current.x, dy - current.y);
                moved = true;
            }
            box.stickyOffset = LayoutPoint{dx, dy};
            return moved;
        }
    }

    void LayOut(LayoutBox* root, float viewportWidth, float viewportHeight, TextMeasurer* measurer, float scrollX,
                float scrollY, ScrollOffsets* scrolls)
    {
        if (root == nullptr)
            return;
        // 1. Stamps of this run; the scope restores the thread's previous ones. A layout check
        // may have switched the caches off for the whole run.
        LayoutRunScope run(CurrentLayoutThreadState().cachesOff);

        // 2. The initial containing block.
        AvailableSpace initial;
        initial.width = viewportWidth;
        initial.height = viewportHeight;
        initial.direction = RootDirection(*root);
        root->DependencyFlags();

        const style::ComputedStyle* style = root->StyleForQueries();
        const bool positioned = style != nullptr && IsEntryAbsoluteOrFixed(*style);
        const bool floating = style != nullptr && !positioned && root->IsFloating();
        if (!positioned && !floating)
        {
            // 3. In-flow passes.
            for (uint32_t pass = 0; pass < kMaxLayoutPasses; ++pass)
            {
                if (pass > 0)
                    run.NextPass();
                FloatArea floats;
                bool anotherPass = false;
                LayoutContext context;
                context.measurer = measurer;
                context.floats = &floats;
                context.anotherPass = &anotherPass;
                context.viewportWidth = viewportWidth;
                context.viewportHeight = viewportHeight;
                root->stickyOffset = LayoutPoint{};
                root->margin.top = style == nullptr || style->marginTop.kind == kEntryTaggedAuto
                                       ? 0
                                       : style->marginTop.value.Resolve(viewportWidth);
                root->margin.bottom = style == nullptr || style->marginBottom.kind == kEntryTaggedAuto
                                          ? 0
                                          : style->marginBottom.value.Resolve(viewportWidth);
                LayOutBlockLevelBox(context, *root, initial, root->margin.top, false);
                const LayoutPoint offset =
                    RelativeOffset(style, viewportWidth, OptionalSize(viewportHeight), initial.direction == 1);
                root->MoveBy(offset.x, offset.y);
                root->relativeOffset = offset;
                LayOutPositionedList(context);
                if (!anotherPass)
                    break;
            }
        }
        else
        {
            // 4. A floating or positioned root: one pass.
            FloatArea floats;
            bool anotherPass = false;
            LayoutContext context;
            context.measurer = measurer;
            context.floats = &floats;
            context.anotherPass = &anotherPass;
            context.viewportWidth = viewportWidth;
            context.viewportHeight = viewportHeight;
            if (floating)
            {
                context.LayOutAtomicInline(*root, viewportWidth, OptionalSize(viewportHeight));
                const LayoutRect marginBox = root->MarginBox();
                const float x = style->cssFloat == 1 ? 0 : viewportWidth - marginBox.width;
                root->MoveBy(x - marginBox.x, -marginBox.y);
            }
            else
            {
                root->staticPosition = LayoutPoint{};
                root->staticPositionRtl = 0;
                context.positioned.PushBack(root);
            }
            LayOutPositionedList(context);
        }

        // 5. Sticky boxes for the scroll positions.
        StoredScrollOffsets stored;
        root->UpdateStickyPositions(LayoutRect{scrollX, scrollY, viewportWidth, viewportHeight},
                                    LayoutRect{0, 0, viewportWidth, viewportHeight},
                                    scrolls != nullptr ? *scrolls : stored, true);
    }

    bool LayoutBox::UpdateStickyPositions(const LayoutRect& scrollport, const LayoutRect& viewport,
                                          ScrollOffsets& offsets, bool fresh, bool* stale, bool horizontal)
    {
        struct Visit
        {
            LayoutBox* box;
            StickyFrame frame;
            // The scrollport is the scrolled viewport's.
            bool inView;
        };
        core::Array<Visit> pending;
        StickyFrame first;
        first.scrollport = scrollport;
        // A fresh layout left every sticky box at its in-flow place: their offsets are taken
        // from zero, and the scroll ranges read on the way count them there.
        if (fresh)
            ForEachStickySubtreeBox(*this, [](LayoutBox& box) { box.stickyOffset = LayoutPoint{}; });
        pending.PushBack(Visit{this, first, parent == nullptr});
        bool moved = false;
        if (stale != nullptr)
            *stale = false;
        while (!pending.IsEmpty())
        {
            const Visit visit = pending[pending.Count() - 1];
            pending.Resize(pending.Count() - 1);
            LayoutBox& box = *visit.box;
            // 1. The box's own offset.
            if (IsStickyBox(box))
            {
                const bool boxMoved = ApplyStickyOffset(box, visit.frame, visit.inView, fresh);
                moved = boxMoved || moved;
                const bool pictureStale =
                    box.stickyPaintedInView != 0 ? horizontal || box.stickyPinned == 0 : boxMoved;
                if (stale != nullptr && pictureStale)
                    *stale = true;
            }
            // 2. The scrollport of its children.
            StickyFrame childFrame = visit.frame;
            bool childInView = visit.inView;
            const style::ComputedStyle* style = box.StyleForQueries();
            if (box.parent != nullptr && style != nullptr &&
                (IsScrollingOverflow(style->overflowX) || IsScrollingOverflow(style->overflowY)) &&
                !BodyOverflowPropagates(box))
            {
                // The part of the content its scroll shows, within the container's padding as the
                // web draws it: a header at top 0 stands below the padding, not over it.
                const core::Vector2<float> offset = offsets.ScrollOffset(box);
                const core::Vector2<float> range = offsets.ScrollRange(box);
                childFrame.scrollport = box.content;
                childFrame.scrollport.x += offset.x;
                childFrame.scrollport.y += offset.y;
                childFrame.container = &box;
                childFrame.containerBlock = box.content;
                childFrame.containerBlock.width += range.x;
                childFrame.containerBlock.height += range.y;
                childInView = false;
            }
            else if (IsViewportFixed(box))
            {
                childFrame = StickyFrame();
                childFrame.scrollport = viewport;
                childInView = false;
            }
            // 3. Only subtrees that hold a sticky box.
            for (uint64_t i = box.children.Count(); i > 0; --i)
            {
                LayoutBox* child = box.children[i - 1];
                if (child != nullptr && MayHoldStickyBox(*child))
                    pending.PushBack(Visit{child, childFrame, childInView});
            }
        }
        return moved;
    }

    bool LayoutBox::HasStickyBox() const
    {
        core::Array<const LayoutBox*> pending;
        pending.PushBack(this);
        while (!pending.IsEmpty())
        {
            const LayoutBox* box = pending[pending.Count() - 1];
            pending.Resize(pending.Count() - 1);
            if (IsStickyBox(*box))
                return true;
            for (const LayoutBox* child : box->children)
                if (child != nullptr)
                    pending.PushBack(child);
        }
        return false;
    }

    void LayoutBox::ExtendScrollableOverflow(float originX, float originY, float& right, float& bottom, float* left,
                                             float* top) const
    {
        const auto grow = [&](const LayoutRect& rect) {
            RaiseToOverflow(rect, right, bottom);
            if (left != nullptr)
                *left = std::min(*left, rect.x);
            if (top != nullptr)
                *top = std::min(*top, rect.y);
        };
        // Sticky boxes count at their in-flow place, so that the range does not follow the
        // scroll: shift is what the sticky offsets of the box and its ancestors below this one
        // moved it by, and it is taken back out of every rectangle. The transforms from this box
        // down are carried as one matrix, each turning about the origin its box has in flow, and
        // none from above this box: the range is in this box's own coordinates.
        struct Visit
        {
            const LayoutBox* box;
            bool escapedOnly;
            LayoutPoint shift;
            bool transformed;
            Matrix3D matrix;
        };
        const auto inFlow = [](LayoutRect rect, const Visit& visit) {
            rect.x -= visit.shift.x;
            rect.y -= visit.shift.y;
            return visit.transformed ? TransformRectBounds(rect, visit.matrix) : rect;
        };
        core::Array<Visit> pending;
        pending.PushBack(Visit{this, false, LayoutPoint{}, false, Matrix3D{}});
        while (!pending.IsEmpty())
        {
            const Visit visit = pending[pending.Count() - 1];
            pending.Resize(pending.Count() - 1);
            const LayoutBox& box = *visit.box;

            // 1. The box's lines.
            if (!visit.escapedOnly && !box.lines.IsEmpty())
            {
                const auto raise = [&](const LayoutRect& rect) { grow(inFlow(rect, visit)); };
                for (const LineBox& line : box.lines)
                {
                    for (const LineFragment& fragment : line.fragments)
                        raise(LayoutRect{fragment.x, fragment.y, fragment.width, fragment.height});
                    if (line.rightOverflow.present)
                        raise(LayoutRect{line.rightOverflow.extent, line.y, 0, line.height});
                }
            }

            // 2. The children, in reverse onto the stack so that they are visited in order.
            for (uint64_t i = box.children.Count(); i > 0; --i)
            {
                const LayoutBox* child = box.children[i - 1];
                if (child == nullptr)
                    continue;
                const style::ComputedStyle* childStyle = child->StyleForQueries();
                // 2.1 Boxes that stay with the viewport or the top layer.
                if (childStyle != nullptr && (IsViewportFixed(*child) || childStyle->overlay != 0))
                    continue;
                // 2.2 Moved by sticky offsets, and transformed from here down.
                Visit next{child, false, visit.shift, visit.transformed, visit.matrix};
                if (IsStickyBox(*child))
                {
                    next.shift.x += child->stickyOffset.x;
                    next.shift.y += child->stickyOffset.y;
                }
                if (HasOwnTransform(*child))
                {
                    // The box's transform turns about its origin as it stands; in flow, that
                    // origin stood shift back.
                    const Matrix3D back = Matrix3D::Translation(-next.shift.x, -next.shift.y, 0);
                    const Matrix3D there = Matrix3D::Translation(next.shift.x, next.shift.y, 0);
                    const Matrix3D own = Matrix3D::Multiply(back, Matrix3D::Multiply(BoxTransform(*child), there));
                    next.matrix = Matrix3D::Multiply(next.matrix, own);
                    next.transformed = true;
                }
                // 2.3 Escaped-only mode counts only absolutely and fixed positioned boxes.
                if (visit.escapedOnly && (childStyle == nullptr || !IsEntryAbsoluteOrFixed(*childStyle)))
                {
                    if (child->HasTransformOrContainment())
                        continue;
                    if (childStyle != nullptr && childStyle->position != kEntryPositionStatic)
                        continue;
                    next.escapedOnly = true;
                    pending.PushBack(next);
                    continue;
                }
                // 2.4 Its border box.
                // A transformed box wholly before the scroll origin is out of reach, unless the
                // scroll starts from the far edge of that axis (left or top given).
                const LayoutRect border = inFlow(child->BorderRect(), next);
                if (next.transformed && ((left == nullptr && originX > border.x + border.width) ||
                                         (top == nullptr && originY > border.y + border.height)))
                    continue;
                grow(border);
                // 2.5 Its content, unless it scrolls it itself.
                if (!child->IsScrollContainer())
                    pending.PushBack(next);
                else if (!child->HasTransformOrContainment() &&
                         (childStyle == nullptr || childStyle->position == kEntryPositionStatic))
                {
                    next.escapedOnly = true;
                    pending.PushBack(next);
                }
            }
        }
    }

    LayoutBox* LayoutBox::FindBodyBox() const noexcept
    {
        for (LayoutBox* child : children)
        {
            if (child == nullptr)
                continue;
            if (child->anonymous)
            {
                if (LayoutBox* inside = child->FindBodyBox())
                    return inside;
                continue;
            }
            const dom::Node* node = child->Node();
            if (node != nullptr && node->nodeType == dom::ElementNodeType &&
                static_cast<const dom::Element*>(node)->localName.View() == core::StringView("body"))
                return child;
        }
        return nullptr;
    }

    LayoutBox* LayoutBox::ContainingBox() const noexcept
    {
        const style::ComputedStyle* own = StyleForQueries();
        if (own == nullptr || !IsEntryAbsoluteOrFixed(*own))
            return parent;
        if (own->overlay != 0)
            return nullptr;
        for (LayoutBox* ancestor = parent; ancestor != nullptr; ancestor = ancestor->parent)
        {
            if (ancestor->HasTransformOrContainment())
                return ancestor;
            const style::ComputedStyle* style = ancestor->StyleForQueries();
            if (own->position == kEntryPositionAbsolute && style != nullptr && style->position != kEntryPositionStatic)
                return ancestor;
        }
        return nullptr;
    }

    LayoutBox* LayoutBox::EnclosingScrollContainer() const noexcept
    {
        for (LayoutBox* box = ContainingBox(); box != nullptr; box = box->ContainingBox())
        {
            if (box->anonymous || box->isReplaced)
                continue;
            const style::ComputedStyle* style = box->StyleForQueries();
            if (style != nullptr && (IsScrollingOverflow(style->overflowX) || IsScrollingOverflow(style->overflowY)) &&
                box->IsScrollContainer())
                return box;
        }
        return nullptr;
    }

    LayoutPoint ScrollContainerRange(const LayoutBox& box)
    {
        // The scrollport is the padding box: a block narrower than its container has a used
        // right margin that fills the rest of the line, which must not count as room to scroll.
        const LayoutRect port = box.PaddingRect();
        const float right = port.x + port.width;
        const float bottom = port.y + port.height;
        float grownRight = right;
        float grownBottom = bottom;
        const bool nested = box.parent != nullptr;
        box.ExtendScrollableOverflow(nested ? port.x : 0, nested ? port.y : 0, grownRight, grownBottom);
        LayoutPoint range;
        if (box.style != nullptr && IsScrollingOverflow(box.style->overflowX))
            range.x = std::max(0.0f, grownRight - right);
        if (box.style != nullptr && IsScrollingOverflow(box.style->overflowY))
            range.y = std::max(0.0f, grownBottom - bottom);
        return range;
    }

    dom::Element* ScrollOffsetOwner(const LayoutBox& box) noexcept
    {
        if (box.anonymous || box.isReplaced || box.style == nullptr)
            return nullptr;
        const dom::Node* node = box.Node();
        if (node == nullptr || node->nodeType != dom::ElementNodeType)
            return nullptr;
        if (!IsScrollingOverflow(box.style->overflowX) && !IsScrollingOverflow(box.style->overflowY))
            return nullptr;
        return box.IsScrollContainer() ? const_cast<dom::Element*>(static_cast<const dom::Element*>(node)) : nullptr;
    }

    float ClampScrollOffset(float value, float maximum) noexcept
    {
        // Written so that NaN also gives 0.
        if (!(value > 0))
            return 0.0f;
        return value > maximum ? maximum : value;
    }

    bool LayoutBox::IsScrollContainer() const noexcept
    {
        if (clipsContent)
            return true;
        const style::ComputedStyle* own = StyleForQueries();
        if (own == nullptr || (own->overflowX == 0 && own->overflowY == 0))
            return false;
        if (parent == nullptr || (kind == BoxKind::Inline && !isReplaced))
            return false;
        const LayoutBox* root = parent;
        if (root->parent != nullptr || root->FindBodyBox() != this)
            return true;
        // The root's body scrolls itself only when the root does not pass its overflow to the viewport.
        const style::ComputedStyle* rootStyle = root->StyleForQueries();
        return rootStyle != nullptr && (rootStyle->overflowX != 0 || rootStyle->overflowY != 0);
    }

    core::Ptr<LayoutBox> CheckLayout(const style::StyledNode* styledRoot, ImageSource* images, ControlSource* controls,
                                     const LayoutBox& current, float viewportWidth, float viewportHeight,
                                     TextMeasurer* measurer, float scrollX, float scrollY, core::String& message)
    {
        message = core::String();
        // Nothing is taken from the checked tree: every box is new.
        core::Ptr<LayoutBox> fresh = BuildBoxTree(styledRoot, images, controls, nullptr, 0);
        if (!fresh)
            return fresh;
        {
            // Neither cache answers nor stores, so nothing incremental reaches the fresh tree.
            LayoutCachesScope cachesOff(true);
            LayOut(fresh.Get(), viewportWidth, viewportHeight, measurer, scrollX, scrollY);
        }
        if (CompareLayoutTrees(*fresh, current, message))
            fresh.Reset();
        return fresh;
    }
}
