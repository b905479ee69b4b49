/*
 * Finds what lies under a point and how a page sits among its frames. Hit testing reads the
 * regions of the last paint, so it brings layout and paint up to date before it looks. The other
 * methods walk the frame tree: up the parent pointers for offsets and ancestry, down the child
 * frames to find the page that shows a node's document. Input state is kept once for the whole
 * tree, at the top page.
 */
#include "browser/InputController.h"
#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/layout/LayoutBox.h"
#include "browser/paint/DisplayList.h"

namespace browser
{
    // Created at the first call and kept by the top page, so every frame of one tree gets the same
    // controller.
    InputController& Page::GetInputController()
    {
        Page* top = TopPage();
        if (!top->inputController)
            top->inputController = core::MakePtr<InputController>(*top);
        return *top->inputController;
    }

    // The position is relative to the viewport; scrollOffset turns it into document coordinates
    // for regions that scroll. Null means that nothing with a target was hit.
    dom::Node* Page::NodeAtPoint(core::Vector2<float> position, core::Vector2<float> scrollOffset)
    {
        if (paintedGeneration != layoutGeneration || !boxTree)
        {
            Update();
            Paint();
        }
        // The right and bottom edges are outside: in a viewport 800 wide, x 799.5 can hit and x
        // 800 cannot.
        if (position.x < 0 || position.y < 0 || position.x >= viewportWidth || position.y >= viewportHeight)
            return nullptr;
        const core::Array<paint::HitRegion>& regions = lastDisplayList.HitRegions();
        // The last region painted is on top. Regions under a transform are not hit until their
        // transform records are mapped back.
        for (uint64_t i = regions.Count(); i-- > 0;)
        {
            const paint::HitRegion& region = regions[i];
            if (region.target == nullptr || region.transform != 0)
                continue;
            // With a position y of 50 and a scroll of 300, a scrolling region is tested at 350 and
            // a fixed one at 50. The clip below is tested at the same shifted point as the shape.
            const float x = region.fixed != 0 ? position.x : position.x + scrollOffset.x;
            const float y = region.fixed != 0 ? position.y : position.y + scrollOffset.y;
            if (region.clip.HasValue())
            {
                const paint::PaintRect& clip = *region.clip;
                if (x < clip.x || y < clip.y || x >= clip.x + clip.width || y >= clip.y + clip.height)
                    continue;
            }
            if (region.shape.Contains(x, y))
                return region.target;
        }
        return nullptr;
    }

    // Searches this page and the pages below it. A node that is in no document, or in the document
    // of a page outside this subtree, gives null.
    Page* Page::FrameOfNode(const dom::Node* node)
    {
        if (node == nullptr)
            return nullptr;
        const dom::Document* owner = dom::ConnectedDocument(node);
        if (owner == nullptr)
            return nullptr;
        // Frames are few and shallow; an explicit stack keeps deep nesting off the call stack.
        core::Array<Page*> pending;
        pending.PushBack(this);
        while (!pending.IsEmpty())
        {
            Page* frame = pending[pending.Count() - 1];
            pending.RemoveAt(pending.Count() - 1);
            if (frame->document.Get() == owner)
                return frame;
            for (ChildFrame& child : frame->childFrames)
                if (child.page != nullptr)
                    pending.PushBack(child.page);
        }
        return nullptr;
    }

    // Each level subtracts the frame's own scroll and adds the content corner of its element's box
    // in the parent. A frame at (100, 200) scrolled down by 50 gives (100, 150). The top page's
    // scroll is not subtracted, because the loop ends at the page without a parent.
    core::Vector2<float> Page::FrameOffsetInTop() const
    {
        core::Vector2<float> offset{0, 0};
        for (const Page* frame = this; frame->parent != nullptr; frame = frame->parent)
        {
            offset.x -= frame->scrollX;
            offset.y -= frame->scrollY;
            // Without an element or a parent layout, this level adds just its scroll, and the walk
            // goes on upwards.
            if (frame->frameElement == nullptr || !frame->parent->boxTree)
                continue;
            const layout::LayoutBox* box = frame->parent->boxTree->FindBoxForNode(frame->frameElement);
            if (box != nullptr)
            {
                offset.x += box->content.x;
                offset.y += box->content.y;
            }
        }
        return offset;
    }

    // A page counts as its own ancestor; a null other gives false.
    bool Page::IsAncestorOf(const Page* other) const noexcept
    {
        for (const Page* frame = other; frame != nullptr; frame = frame->parent)
            if (frame == this)
                return true;
        return false;
    }
}
