/*
 * Moves the mouse lock between the window, the controller and the documents, and sends wheel input
 * to script. A lock lives in two places: the controller remembers the page and document that hold
 * it, and that document names the locked element. These can drift apart when a frame dies or an
 * element goes, so each use compares them and drops a lock that no longer holds. State is changed
 * before script is told, because listeners may call back into the controller.
 */
#include "browser/InputController.h"
#include "browser/Page.h"
#include "browser/PointerEvents.h"
#include "browser/PointerLocker.h"
#include "browser/ScriptRunner.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"

namespace browser
{
    namespace
    {
        void NotifyPointerLockChanged(Page* frame)
        {
            if (frame->scriptRunner != nullptr)
                frame->scriptRunner->PointerLockChanged(*frame);
        }

        // The frame must be alive and have a document. The notification comes last, so a listener
        // that asks for the locked element gets the new one.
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
            // Both values are copied because the fields are cleared first. The page is checked for
            // life before it is used, and the old document is just compared by address, so it may
            // already be gone.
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

    // True means that the element holds the lock on return from the request. The element must be
    // connected to the document that the frame shows now.
    bool InputController::RequestPointerLock(Page* frame, dom::Element* element)
    {
        if (!IsAlive(frame) || !frame->document || element == nullptr ||
            dom::ConnectedDocument(element) != frame->document.Get())
            return false;
        if (lockPage != nullptr)
        {
            // A live lock is handed over without asking the locker again, so lockedPosition and
            // lockedScroll keep the values from when the window first gave up the mouse.
            if (IsAlive(lockPage) && lockPage->document && lockPage->document->pointerLockElement != nullptr)
            {
                // Asking again for the same element succeeds and sends no event.
                if (lockPage->document->pointerLockElement == element)
                    return true;
                Page* old = lockPage;
                old->document->pointerLockElement = nullptr;
                // When the lock moves within one frame, the notification in TakePointerLock is
                // enough; a second one here would report the same change twice.
                if (old != frame)
                    NotifyPointerLockChanged(old);
                TakePointerLock(*this, frame, element);
                return true;
            }
            DropStalePointerLock(*this);
        }
        if (pointerLocker == nullptr || !pointerLocker->LockPointer(&page))
            return false;
        // Saved only once the locker has agreed, so a refused request leaves the earlier values
        // alone.
        lockedPosition = pointers[0].position;
        lockedScroll = pointers[0].scrollOffset;
        TakePointerLock(*this, frame, element);
        return true;
    }

    void InputController::ExitPointerLock()
    {
        if (lockPage == nullptr)
            return;
        Page* old = lockPage;
        // Cleared before the unlock and the notification, so a nested call to ExitPointerLock
        // finds no lock and returns at once.
        lockPage = nullptr;
        lockDocument = nullptr;
        if (pointerLocker != nullptr)
            pointerLocker->UnlockPointer(&page);
        if (IsAlive(old) && old->document && old->document->pointerLockElement != nullptr)
        {
            old->document->pointerLockElement = nullptr;
            NotifyPointerLockChanged(old);
        }
    }

    // Asking can change state: a stale lock is dropped here, which may run listeners. The frame
    // pointer may be null, and it is written only when an element is returned.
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
        // This return comes before the guard below, so a wheel event that arrives during other
        // input does not end that input.
        if (busy || popupOpen)
            return record;
        busy = true;
        // Runs EndInput on every way out from here, the return without a target included.
        struct LeaveWheel
        {
            InputController& controller;
            ~LeaveWheel() { controller.EndInput(); }
        } leave{*this};
        PointerInput mouse;
        mouse.position = position;
        mouse.scrollOffset = scrollOffset;
        const InputHit hit = HitTestInput(mouse);
        if (hit.frame == nullptr || hit.target == nullptr || hit.frame->scriptRunner == nullptr)
            return record;
        MouseEventData data = MakeMouseEventData(hit, "wheel", modifiers, pressing ? 1u : 0u, 0);
        // The dispatch answers false when a listener cancelled the event, and only then is the
        // record marked consumed.
        if (!hit.frame->scriptRunner->DispatchPointerEventWithResult(*hit.frame, hit.target, data, delta.x, delta.y))
            record.consumed = true;
        // Scrolling the page's own scroll containers and frames waits for the page's scroll
        // operations; until then the window scrolls the top page when the record is not consumed.
        return record;
    }
}
