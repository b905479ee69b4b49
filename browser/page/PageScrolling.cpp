// The page's scrolling: the viewport's scroll position, the scroll offsets of scroll containers
// and of controls that scroll their own text or rows (kept by their elements, clamped whenever
// read), the transform from a box to the page and scrolling a rectangle into view.

#include "browser/Page.h"

#include "browser/ScriptRunner.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/input/InputController.h"
#include "browser/forms/ControlKinds.h"
#include "browser/graphics/ScrollPositions.h"
#include "browser/layout/BoxTransforms.h"
#include "browser/layout/LayoutEntry.h"
#include "browser/layout/TransformBounds.h"
#include "browser/page/PageScrollSource.h"
#include "browser/style/ComputedStyle.h"
#include "core/Platform.h"

namespace browser
{
    namespace
    {
        constexpr uint8_t kScrollingOverflowVisible = 0;
        constexpr uint8_t kScrollingOverflowHidden = 1;
        constexpr uint8_t kScrollingOverflowClip = 4;
        constexpr uint8_t kScrollingPositionFixed = 3;

        dom::Element* ScrollingElementOf(const layout::LayoutBox& box) noexcept
        {
            const dom::Node* node = box.Node();
            if (node == nullptr || node->nodeType != dom::ElementNodeType)
                return nullptr;
            return const_cast<dom::Element*>(static_cast<const dom::Element*>(node));
        }

        // The view a scroll container's content scrolls in.
        layout::LayoutRect ScrollingViewRect(const layout::LayoutBox& box) noexcept
        {
            // The scrollport: the padding box (a used margin that fills the line shows nothing).
            return layout::LayoutRect{box.content.x - box.padding.left, box.content.y - box.padding.top,
                                      box.content.width + box.padding.left + box.padding.right,
                                      box.content.height + box.padding.top + box.padding.bottom};
        }

        // The page's own device pixel ratio; without a record, or with one not above 0, 1.
        float ScrollingScale(const core::Optional<PageScreen>& record) noexcept
        {
            return record && record->devicePixelRatio > 0 ? record->devicePixelRatio : 1.0f;
        }
    }

    bool Page::ScrollTo(core::Vector2<float> position)
    {
        followedFragment = nullptr;
        return MoveScrollPosition(position);
    }

    bool Page::MoveScrollPosition(core::Vector2<float> position)
    {
        const float maxX = core::MaxFloat(0.0f, documentSize[1] - viewportWidth);
        const float maxY = core::MaxFloat(0.0f, documentSize[2] - viewportHeight);
        const float scale = ScrollingScale(screen);
        const float x = graphics::RoundToDevicePixels(position.x, maxX, scale);
        const float y = graphics::RoundToDevicePixels(position.y, maxY, scale);
        if (x == scrollX && y == scrollY)
            return false;
        const bool horizontal = x != scrollX;
        scrollX = x;
        scrollY = y;
        // A sticky box the last paint recorded in the view's space, and held at its inset still,
        // is where that picture shows it: the page need not be painted again for it (a sticky
        // header would otherwise make every turn of the wheel paint the whole document).
        bool stale = false;
        if (stickyContent && boxTree)
        {
            BoxScrolls offsets(this);
            boxTree->UpdateStickyPositions(layout::LayoutRect{x, y, viewportWidth, viewportHeight},
                                           layout::LayoutRect{0, 0, viewportWidth, viewportHeight}, offsets, false,
                                           &stale, horizontal);
        }
        // A child frame is painted into its parent, which must repaint whenever the frame scrolls.
        if (stale || parent != nullptr)
        {
            RaiseLayoutGeneration();
            for (Page* page = this; page != nullptr; page = page->parent)
                ++page->scrollGeneration;
        }
        if (scriptRunner != nullptr)
            scriptRunner->Scrolled(*this);
        return true;
    }

    bool Page::CanScrollViewport() const noexcept
    {
        if (!boxTree || boxTree->style == nullptr)
            return true;
        const style::ComputedStyle* deciding = boxTree->style;
        if (deciding->overflowX == kScrollingOverflowVisible && deciding->overflowY == kScrollingOverflowVisible)
        {
            const layout::LayoutBox* body = boxTree->FindBodyBox();
            if (body == nullptr || body->style == nullptr)
                return true;
            deciding = body->style;
        }
        return deciding->overflowY != kScrollingOverflowHidden && deciding->overflowY != kScrollingOverflowClip;
    }

    bool Page::ControlScrollRange(const layout::LayoutBox& box, core::Vector2<float>& range)
    {
        range = {0, 0};
        const dom::Node* node = box.Node();
        if (!box.isReplaced || box.anonymous || node == nullptr || !dom::IsElement(node) ||
            !forms::MayBeControlElement(static_cast<const dom::Element*>(node)) || controlView.fontCache == nullptr)
            return false;
        const forms::ControlBox control = controlView.DescribeBox(box);
        switch (control.kind)
        {
        case forms::ControlKind::TextField:
        case forms::ControlKind::TextArea:
        {
            const forms::ControlTextLayout text = controlView.MeasureText(box);
            if (text.style == nullptr)
                return false;
            // The caret's pixel past the widest line stays reachable.
            range.x = forms::ControlScrollExtent(text.widestLine + 1 - text.textRect.width);
            if (control.kind == forms::ControlKind::TextArea)
                range.y = forms::ControlScrollExtent(text.totalHeight - text.textRect.height);
            return true;
        }
        case forms::ControlKind::ListBox:
        {
            const float h = forms::ControlLineHeight(*controlView.fontCache, *control.style);
            const uint64_t rows = forms::SelectItems(control.element, false).Count();
            range.y = h > 0 ? forms::ControlScrollExtent(static_cast<float>(rows) * h - control.contentBox.height) : 0.0f;
            return true;
        }
        default:
            return false;
        }
    }

    core::Vector2<float> Page::BoxScrollRange(const layout::LayoutBox& box)
    {
        if (const core::Vector2<float>* cached = boxScrollRanges.Find(&box))
            return *cached;
        core::Vector2<float> controlRange;
        if (ControlScrollRange(box, controlRange))
            return controlRange;
        const layout::LayoutPoint reach = layout::ScrollContainerRange(box);
        const core::Vector2<float> range{reach.x, reach.y};
        boxScrollRanges.InsertOrAssign(&box, range);
        return range;
    }

    core::Vector2<float> Page::BoxScrollOffset(const layout::LayoutBox& box)
    {
        const auto clamp = layout::ClampScrollOffset;
        core::Vector2<float> controlRange;
        if (ControlScrollRange(box, controlRange))
        {
            const dom::Element* control = static_cast<const dom::Element*>(box.Node());
            if (!control->rareData)
                return {0, 0};
            return {clamp(control->rareData->textScrollX, controlRange.x),
                    clamp(control->rareData->textScrollY, controlRange.y)};
        }
        const dom::Element* element = layout::ScrollOffsetOwner(box);
        if (element == nullptr)
            return {0, 0};
        const core::Vector2<float> range = BoxScrollRange(box);
        return {clamp(element->ScrollX(), range.x), clamp(element->ScrollY(), range.y)};
    }

    bool Page::SetBoxScrollOffset(dom::Element* element, core::Vector2<float> offset)
    {
        if (!boxTree || element == nullptr)
            return false;
        const layout::LayoutBox* box = boxTree->FindBoxForNode(element);
        if (box == nullptr)
            return false;
        core::Vector2<float> range;
        const bool control = ControlScrollRange(*box, range);
        if (!control && layout::ScrollOffsetOwner(*box) != element)
            return false;
        if (!control)
            range = BoxScrollRange(*box);
        const float scale = ScrollingScale(screen);
        const float x = graphics::RoundToDevicePixels(offset.x, range.x, scale);
        const float y = graphics::RoundToDevicePixels(offset.y, range.y, scale);
        const core::Vector2<float> old = BoxScrollOffset(*box);
        if (control)
        {
            // The control's own record, which its painting and hit testing read.
            dom::Element::RareData& data = element->EnsureRareData();
            data.textScrollX = x;
            data.textScrollY = y;
        }
        else
            element->SetScrollOffset(x, y);
        if (x == old.x && y == old.y)
            return false;
        // Sticky boxes inside the container hold at its new scrollport.
        if (!control && stickyContent)
        {
            BoxScrolls offsets(this);
            boxTree->UpdateStickyPositions(layout::LayoutRect{scrollX, scrollY, viewportWidth, viewportHeight},
                                           layout::LayoutRect{0, 0, viewportWidth, viewportHeight}, offsets, false);
        }
        RaiseLayoutGeneration();
        for (Page* page = this; page != nullptr; page = page->parent)
            ++page->scrollGeneration;
        if (scriptRunner != nullptr)
            scriptRunner->ElementScrolled(*this, element);
        return true;
    }

    Matrix3D Page::BoxToPageTransform(const layout::LayoutBox& box)
    {
        Matrix3D result = Matrix3D::Identity();
        const layout::LayoutBox* container = box.EnclosingScrollContainer();
        for (const layout::LayoutBox* walk = &box; walk != nullptr; walk = walk->parent)
        {
            if (walk == container)
            {
                const core::Vector2<float> offset = BoxScrollOffset(*walk);
                if (offset.x != 0 || offset.y != 0)
                    result = Matrix3D::Multiply(Matrix3D::Translation(-offset.x, -offset.y, 0), result);
                container = walk->EnclosingScrollContainer();
            }
            if (layout::HasOwnTransform(*walk))
                result = Matrix3D::Multiply(layout::BoxTransform(*walk), result);
        }
        return result;
    }

    bool Page::PinnedToViewport(const layout::LayoutBox& box) noexcept
    {
        // One walk up: the highest fixed box decides, since whatever holds it holds every fixed box
        // below it too; a long chain of fixed boxes costs no more than its depth.
        bool fixedSeen = false;
        bool held = false;
        for (const layout::LayoutBox* walk = &box; walk != nullptr; walk = walk->parent)
        {
            if (fixedSeen && walk->HasTransformOrContainment())
                held = true;
            const style::ComputedStyle* style = walk->StyleForQueries();
            if (style == nullptr || style->position != kScrollingPositionFixed)
                continue;
            if (style->overlay != 0)
                return true;
            fixedSeen = true;
            held = false;
        }
        return fixedSeen && !held;
    }

    layout::LayoutRect Page::DrawnRectInPage(const layout::LayoutBox& box, const layout::LayoutRect& rect)
    {
        layout::LayoutRect bounds = layout::TransformRectBounds(rect, BoxToPageTransform(box));
        // A box pinned to the viewport is laid out as the view's first screen shows it, and drawn
        // that far into the page wherever the page is scrolled.
        if (PinnedToViewport(box))
        {
            bounds.x += scrollX;
            bounds.y += scrollY;
        }
        return bounds;
    }

    core::Optional<layout::LayoutRect> Page::RevealRectInTop(const layout::LayoutBox& box,
                                                             const layout::LayoutRect& rect)
    {
        layout::LayoutRect bounds = DrawnRectInPage(box, rect);
        bool pinned = PinnedToViewport(box);
        for (Page* frame = this; frame->parent != nullptr; frame = frame->parent)
        {
            // From the frame's page to its viewport, then to the parent's page where the frame's
            // content box is drawn.
            bounds.x -= frame->scrollX;
            bounds.y -= frame->scrollY;
            pinned = false;
            if (frame->frameElement == nullptr || !frame->parent->boxTree)
                continue;
            const layout::LayoutBox* owner = frame->parent->boxTree->FindBoxForNode(frame->frameElement);
            if (owner == nullptr)
                continue;
            const layout::LayoutRect place = frame->parent->DrawnRectInPage(*owner, owner->content);
            bounds.x += place.x;
            bounds.y += place.y;
            pinned = PinnedToViewport(*owner);
        }
        // The top page's scroll cannot move what is pinned to its viewport.
        if (pinned)
            return core::Optional<layout::LayoutRect>();
        return core::Optional<layout::LayoutRect>(bounds);
    }

    void Page::ScrollIntoView(const layout::LayoutBox& box, const layout::LayoutRect& rect, uint8_t block,
                              uint8_t inlineAlignment, bool viewportToo)
    {
        for (const layout::LayoutBox* container = box.EnclosingScrollContainer(); container != nullptr;
             container = container->EnclosingScrollContainer())
        {
            // Recomputed for each container: the inner container's scroll moved the target.
            const layout::LayoutRect target = layout::TransformRectBounds(rect, BoxToPageTransform(box));
            const layout::LayoutRect view =
                layout::TransformRectBounds(ScrollingViewRect(*container), BoxToPageTransform(*container));
            const core::Vector2<float> offset = BoxScrollOffset(*container);
            const float x = graphics::AlignScrollPosition(target.x - view.x + offset.x, target.width, offset.x,
                                                          view.width, inlineAlignment);
            const float y = graphics::AlignScrollPosition(target.y - view.y + offset.y, target.height, offset.y,
                                                          view.height, block);
            if (!container->anonymous)
                SetBoxScrollOffset(ScrollingElementOf(*container), core::Vector2<float>{x, y});
        }
        // Scrolling the viewport cannot move a box pinned to it: it is in view as far as the
        // viewport's scroll goes.
        if (!viewportToo || PinnedToViewport(box))
            return;
        const layout::LayoutRect target = layout::TransformRectBounds(rect, BoxToPageTransform(box));
        ScrollTo(core::Vector2<float>{
            graphics::AlignScrollPosition(target.x, target.width, scrollX, viewportWidth, inlineAlignment),
            graphics::AlignScrollPosition(target.y, target.height, scrollY, viewportHeight, block)});
    }

    const Page* Page::OutermostPageToReveal()
    {
        const Page* highest = this;
        const bool activated = stickyActivation && HasTransientActivation();
        for (Page* above = parent; above != nullptr && (activated || IsSameOriginWith(*above)); above = above->parent)
            highest = above;
        return highest;
    }

    bool Page::MayTakeTheTabsFocus()
    {
        return IsTopPage() || IsAncestorOf(GetInputController().CurrentFocusPage()) ||
               IsSameOriginWith(*TopPage()) || (stickyActivation && HasTransientActivation());
    }

    void Page::ScrollFocusIntoView(const layout::LayoutBox& box, const Page* highest, uint8_t alignment)
    {
        Page* frame = this;
        const layout::LayoutBox* inner = &box;
        layout::LayoutRect rect = box.BorderRect();
        for (;;)
        {
            frame->ScrollIntoView(*inner, rect, alignment, alignment, true);
            Page* parent = frame->parent;
            if (frame == highest || parent == nullptr || frame->frameElement == nullptr || !parent->boxTree)
                return;
            const layout::LayoutBox* owner = parent->boxTree->FindBoxForNode(frame->frameElement);
            if (owner == nullptr)
                return;
            // What the frame's viewport shows of the rectangle, placed in the owner's content box:
            // the parent reveals that much of it.
            const layout::LayoutRect drawn = frame->DrawnRectInPage(*inner, rect);
            const float left = core::MaxFloat(drawn.x - frame->scrollX, 0.0f);
            const float top = core::MaxFloat(drawn.y - frame->scrollY, 0.0f);
            const float right = core::MinFloat(drawn.x + drawn.width - frame->scrollX, frame->viewportWidth);
            const float bottom = core::MinFloat(drawn.y + drawn.height - frame->scrollY, frame->viewportHeight);
            if (!(right >= left && bottom >= top))
                return;
            rect = layout::LayoutRect{owner->content.x + left, owner->content.y + top, right - left, bottom - top};
            inner = owner;
            frame = parent;
        }
    }
}
