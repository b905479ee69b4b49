#pragma once

// browser::PointerLocker: how a page's input controller captures the mouse
// for an element that asked for the pointer lock. The application's window
// implements it: locking hides the cursor and keeps the mouse inside the
// window, unlocking gives it back.

namespace browser
{
    class Page;

    class PointerLocker
    {
    public:
        virtual ~PointerLocker() = default;

        // Takes the mouse for the top page; false refuses the lock.
        virtual bool LockPointer(Page* topPage) = 0;
        // Gives the mouse back; nothing when it is not locked.
        virtual void UnlockPointer(Page* topPage) = 0;

    protected:
        PointerLocker() = default;
        PointerLocker(const PointerLocker&) = default;
        PointerLocker& operator=(const PointerLocker&) = default;
    };
}
