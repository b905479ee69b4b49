/*
 * Holds the pointer lock for one element at a time and turns wheel and key input into scrolling.
 * The controller remembers the locking frame and document, while the document itself holds the
 * locked element; a lock whose frame or element has gone is noticed at the next request or query,
 * which then drops it. A wheel goes first to an open select list, then to script as an event, and
 * if not cancelled to ScrollBy. That walk starts at the target's box and goes outwards, frame by
 * frame, until something moves, and ScrollForKey enters the same walk from a table of keys.
 */
#include "browser/input/InputController.h"
#include "browser/Page.h"
#include "browser/input/PointerEvents.h"
#include "browser/input/PointerLocker.h"
#include "browser/ScriptRunner.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/forms/ControlKinds.h"
#include "browser/forms/ControlView.h"
#include "browser/layout/LayoutBox.h"
#include "browser/style/ComputedStyle.h"

#include <algorithm>

namespace browser
{
    namespace
    {
        void NotifyPointerLockChanged(Page* frame)
        {
            if (frame->scriptRunner != nullptr)
                frame->scriptRunner->PointerLockChanged(*frame);
        }

        // All three pieces of lock state are written before the script runner is told, so a call
        // back into the controller from there already sees the new lock. The frame must be alive
        // and have a document.
        void TakePointerLock(InputController& controller, Page* frame, dom::Element* element)
        {
            controller.lockPage = frame;
            controller.lockDocument = frame->document.Get();
            frame->document->pointerLockElement = element;
            NotifyPointerLockChanged(frame);
        }

        // The lock's frame died or its document lost the element: the window gets the mouse back
        // and the document that held the lock, when it is still there, hears of it.
        void DropStalePointerLock(InputController& controller)
        {
            // The frame may be gone by now, so its pointer is just a key for IsAlive until that
            // says yes. The document's address is only compared, never followed: a frame that has
            // since loaded another document is not notified of a lock that document never had.
            Page* old = controller.lockPage;
            void* oldDocument = controller.lockDocument;
            controller.lockPage = nullptr;
            controller.lockDocument = nullptr;
            if (controller.pointerLocker != nullptr)
                controller.pointerLocker->UnlockPointer(&controller.page);
            if (controller.IsAlive(old) && old->document.Get() == oldDocument)
                NotifyPointerLockChanged(old);
        }
    }

    bool InputController::RequestPointerLock(Page* frame, dom::Element* element)
    {
        // The element must be connected to this very document; one that is detached or belongs to
        // another frame's document is refused before the window is asked.
        if (!IsAlive(frame) || !frame->document || element == nullptr ||
            dom::ConnectedDocument(element) != frame->document.Get())
            return false;
        if (lockPage != nullptr)
        {
            // A live lock moves to the new element without asking the window again, since the
            // mouse is already held. The frozen position also stays that of the first lock.
            if (IsAlive(lockPage) && lockPage->document && lockPage->document->pointerLockElement != nullptr)
            {
                // Asking again for the element that has the lock succeeds and notifies nobody.
                if (lockPage->document->pointerLockElement == element)
                    return true;
                Page* old = lockPage;
                old->document->pointerLockElement = nullptr;
                // Within one frame the move is a single change, which TakePointerLock reports.
                // Between two frames the old one hears of its loss first, with its element already
                // cleared.
                if (old != frame)
                    NotifyPointerLockChanged(old);
                TakePointerLock(*this, frame, element);
                return true;
            }
            // A stale lock is given back to the window first, so the request below starts from an
            // unlocked mouse and can still be refused.
            DropStalePointerLock(*this);
        }
        if (pointerLocker == nullptr || !pointerLocker->LockPointer(&page))
            return false;
        // The first pointer's position and scroll offset are frozen here. While the lock lasts,
        // mouse events report this place and carry their motion in the movement field instead.
        lockedPosition = pointers[0].position;
        lockedScroll = pointers[0].scrollOffset;
        TakePointerLock(*this, frame, element);
        return true;
    }

    void InputController::ExitPointerLock()
    {
        if (lockPage == nullptr)
            return;
        // The fields are cleared before the window and script are called, so a nested exit finds
        // no lock and returns at once.
        Page* old = lockPage;
        lockPage = nullptr;
        lockDocument = nullptr;
        if (pointerLocker != nullptr)
            pointerLocker->UnlockPointer(&page);
        // The frame is told only if its document still named a locked element; otherwise the
        // document has nothing to lose.
        if (IsAlive(old) && old->document && old->document->pointerLockElement != nullptr)
        {
            old->document->pointerLockElement = nullptr;
            NotifyPointerLockChanged(old);
        }
    }

    // More than a getter: finding a stale lock, it drops it, which unlocks the window's mouse and
    // may notify the frame. The frame argument may be null, and is left unwritten when the result
    // is null.
    dom::Element* InputController::PointerLockElement(Page** frame)
    {
        if (lockPage == nullptr)
            return nullptr;
        if (IsAlive(lockPage) && lockPage->document && lockPage->document->pointerLockElement != nullptr)
        {
            if (frame != nullptr)
                *frame = lockPage;
            return lockPage->document->pointerLockElement;
        }
        DropStalePointerLock(*this);
        return nullptr;
    }

    InputEventRecord InputController::Wheel(InputPoint position, InputPoint scrollOffset, InputPoint delta,
                                            const uint8_t modifiers[4])
    {
        InputEventRecord record;
        // Input that arrives while another input is being handled gets an empty record, so nothing
        // is dispatched from inside a listener.
        if (busy)
            return record;
        if (popupOpen)
        {
            // The list stays where it opened, over the page it belongs to.
            record.consumed = true;
            record.needsRepaint = ScrollSelectPopup(position, scrollOffset, delta.y);
            return record;
        }
        InputBusyScope scope(*this);
        PointerInput mouse;
        mouse.position = position;
        mouse.scrollOffset = scrollOffset;
        const InputHit hit = HitTestInput(mouse);
        if (hit.frame == nullptr || hit.target == nullptr)
            return record;
        if (hit.frame->scriptRunner != nullptr)
        {
            // The event's buttons show the primary one while a press is under way, and nothing
            // else.
            MouseEventData data = MakeMouseEventData(hit, "wheel", modifiers, pressing ? 1u : 0u, 0);
            // A false result means script cancelled the wheel. It is then reported as consumed, so
            // that the window does not scroll the top page either.
            if (!hit.frame->scriptRunner->DispatchPointerEventWithResult(*hit.frame, hit.target, data, delta.x, delta.y))
            {
                record.consumed = true;
                return record;
            }
            // Wheel listeners may have removed the frame or the target, and ScrollBy would start
            // from both.
            if (!IsAlive(hit.frame) || !IsInFrameDocument(hit.target, hit.frame))
                return record;
        }
        // Control+wheel zooms in the window; otherwise boxes and frames inside the page scroll, and
        // what none of them takes is left to the window for the top page.
        if (modifiers[0] == 0)
        {
            record.consumed = ScrollBy(hit.frame, hit.target, delta, 0);
            record.needsRepaint = record.consumed;
        }
        return record;
    }
}

namespace browser
{
    namespace
    {
        constexpr uint8_t kWheelOverflowVisible = 0;
        constexpr uint8_t kWheelOverflowScroll = 2;
        constexpr uint8_t kWheelOverflowAuto = 3;

        bool OverflowScrollsByUser(uint8_t overflow) noexcept
        {
            return overflow == kWheelOverflowScroll || overflow == kWheelOverflowAuto;
        }

        // One axis of a scroll: the new offset for the mode, clamped to [0, maximum].
        float ScrolledOffset(float offset, float maximum, float delta, float visible, uint8_t mode) noexcept
        {
            // Mode 2 jumps to an end by the sign of delta, mode 1 counts in pages and any other
            // mode in pixels. Callers skip an axis whose delta is 0, which mode 2 would otherwise
            // send to the maximum.
            float next = offset;
            if (mode == 2)
                next = delta < 0 ? 0 : maximum;
            else
            {
                // A page keeps 40 pixels of the old view and is never shorter than 40. With
                // visible 600, offset 100 and delta 1 the next offset is 660, which a maximum of
                // 500 cuts to 500; with visible 60 a page is 40.
                const float page = visible - 40 > 40 ? visible - 40 : 40;
                next = offset + (mode == 1 ? page * delta : delta);
            }
            // Written as a negation so that NaN also ends at 0.
            if (!(next > 0))
                return 0;
            return next > maximum ? maximum : next;
        }

        // A control that scrolls its own text or rows (a text field, a text area, a list box) takes
        // the wheel as a scroll container does, through the element's scroll position, unless its
        // style hides the overflow on that axis: true when it moved.
        bool ScrollControl(Page& frame, const layout::LayoutBox& box, InputPoint delta, uint8_t mode)
        {
            // No scroll range means the box is not such a control, and ScrollBy goes on to treat
            // it as an ordinary box.
            core::Vector2<float> range;
            if (!frame.ControlScrollRange(box, range) || box.style == nullptr)
                return false;
            // A control's visible overflow is its default, and scrolls.
            const auto byUser = [](uint8_t overflow) {
                return overflow == kWheelOverflowVisible || OverflowScrollsByUser(overflow);
            };
            const core::Vector2<float> offset = frame.BoxScrollOffset(box);
            const layout::LayoutRect padding = box.PaddingRect();
            core::Vector2<float> next = offset;
            if (byUser(box.style->overflowX) && delta.x != 0)
                next.x = ScrolledOffset(offset.x, range.x, delta.x, padding.width, mode);
            if (byUser(box.style->overflowY) && delta.y != 0)
                next.y = ScrolledOffset(offset.y, range.y, delta.y, padding.height, mode);
            // A control already at its end reports false, which lets the box around it take the
            // wheel.
            if (next.x == offset.x && next.y == offset.y)
                return false;
            dom::Element* element = const_cast<dom::Element*>(static_cast<const dom::Element*>(box.Node()));
            return frame.SetBoxScrollOffset(element, next);
        }

        // The box may take a scroll: not anonymous, overflow other than visible and clip in an
        // axis, and it clips its content.
        bool TakesScroll(const layout::LayoutBox& box) noexcept
        {
            // Hidden overflow (1) passes here, though the user cannot scroll it; ScrollBy tests
            // each axis again. A box with overflowX 1 and overflowY 3 therefore moves vertically
            // and ignores delta.x.
            const style::ComputedStyle* style = box.StyleForQueries();
            const auto scrolling = [](uint8_t overflow) { return overflow >= 1 && overflow <= 3; };
            return style != nullptr && !box.isReplaced && (scrolling(style->overflowX) || scrolling(style->overflowY)) &&
                   box.IsScrollContainer();
        }
    }

    bool InputController::ScrollBy(Page* frame, dom::Element* element, InputPoint delta, uint8_t mode)
    {
        // An element may have no box of its own, so the walk begins at the nearest flat-tree
        // ancestor that has one. With none, or with a null element, only viewports are tried.
        const layout::LayoutBox* start = nullptr;
        if (IsAlive(frame) && frame->boxTree)
            for (const dom::Element* walk = element; walk != nullptr && start == nullptr;
                 walk = dom::FlatTreeParentElement(walk))
                start = frame->boxTree->FindBoxForNode(walk);
        while (IsAlive(frame))
        {
            for (const layout::LayoutBox* box = start; box != nullptr; box = box->parent)
            {
                if (ScrollControl(*frame, *box, delta, mode))
                    return true;
                if (!TakesScroll(*box) || box->Node() == nullptr || !dom::IsElement(box->Node()))
                    continue;
                const style::ComputedStyle& style = *box->style;
                const core::Vector2<float> offset = frame->BoxScrollOffset(*box);
                const core::Vector2<float> range = frame->BoxScrollRange(*box);
                const layout::LayoutRect padding = box->PaddingRect();
                core::Vector2<float> next = offset;
                if (OverflowScrollsByUser(style.overflowX) && delta.x != 0)
                    next.x = ScrolledOffset(offset.x, range.x, delta.x, padding.width, mode);
                if (OverflowScrollsByUser(style.overflowY) && delta.y != 0)
                    next.y = ScrolledOffset(offset.y, range.y, delta.y, padding.height, mode);
                // The first box that moves takes the whole delta, even if it was clamped; nothing
                // is carried over to outer boxes. One that cannot move in the wanted direction is
                // passed over.
                if ((next.x != offset.x || next.y != offset.y) &&
                    frame->SetBoxScrollOffset(const_cast<dom::Element*>(static_cast<const dom::Element*>(box->Node())),
                                              next))
                    return true;
            }
            // The top page's own viewport is never scrolled here: false leaves that to the caller.
            if (frame->parent == nullptr)
                return false;
            // A child frame's viewport, unless its root (or body) hides vertical overflow.
            const layout::LayoutBox* root = frame->boxTree.Get();
            // As in CSS, the body's overflow stands for the viewport's when the root's is visible
            // on both axes.
            const style::ComputedStyle* style = root != nullptr ? root->StyleForQueries() : nullptr;
            if (style != nullptr && style->overflowX == 0 && style->overflowY == 0)
                if (const layout::LayoutBox* body = root->FindBodyBox())
                    style = body->StyleForQueries();
            if (style != nullptr && style->overflowY != 1 && style->overflowY != 4)
            {
                const core::Vector2<float> offset{frame->scrollX, frame->scrollY};
                // The range is what the document has beyond the viewport: 1800 high in a viewport
                // of 600 gives 1200. A document smaller than its viewport gives a negative number,
                // taken as 0 below.
                const float maxX = frame->documentSize[1] - frame->viewportWidth;
                const float maxY = frame->documentSize[2] - frame->viewportHeight;
                core::Vector2<float> next = offset;
                if (delta.x != 0)
                    next.x = ScrolledOffset(offset.x, maxX > 0 ? maxX : 0, delta.x, frame->viewportWidth, mode);
                if (delta.y != 0)
                    next.y = ScrolledOffset(offset.y, maxY > 0 ? maxY : 0, delta.y, frame->viewportHeight, mode);
                if ((next.x != offset.x || next.y != offset.y) && frame->ScrollTo(next))
                    return true;
            }
            // The walk goes on in the parent from the box of the element that holds this frame.
            // Without such a box, only the parent's viewport and the frames further out are left.
            Page* outer = frame->parent;
            start = outer->boxTree && frame->frameElement != nullptr ? outer->boxTree->FindBoxForNode(frame->frameElement)
                                                                     : nullptr;
            frame = outer;
        }
        return false;
    }

    bool InputController::ScrollForKey(Page* frame, dom::Element* element, const KeyInput& input)
    {
        // Arrows move 40 pixels, the page keys and space one page, and Home and End use just the
        // sign of y. The value is true when something scrolled, so a key that only the top page
        // could use gives false.
        static const struct
        {
            const char* key;
            float x;
            float y;
            uint8_t mode;
        } kScrollKeys[] = {
            {"ArrowDown", 0, 40, 0}, {"ArrowUp", 0, -40, 0}, {"ArrowRight", 40, 0, 0}, {"ArrowLeft", -40, 0, 0},
            {"PageDown", 0, 1, 1},   {"PageUp", 0, -1, 1},   {" ", 0, 1, 1},          {"Home", 0, -1, 2},
            {"End", 0, 1, 2},
        };
        for (const auto& entry : kScrollKeys)
            if (input.key.View().Equals(core::StringView(entry.key)))
            {
                // Space with modifiers[1] set pages backwards: y becomes 1 * -1 = -1, the same as
                // PageUp.
                const float back = entry.key[0] == ' ' && input.modifiers[1] != 0 ? -1.0f : 1.0f;
                return ScrollBy(frame, element, {entry.x, entry.y * back}, entry.mode);
            }
        return false;
    }
}
