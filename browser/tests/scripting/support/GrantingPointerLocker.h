#pragma once

// The window's side of the pointer lock for tests: grants every request and counts the locks and
// unlocks.

#include "browser/Page.h"
#include "browser/input/PointerLocker.h"

namespace scripting_tests
{
    class GrantingPointerLocker : public browser::PointerLocker
    {
    public:
        bool LockPointer(browser::Page*) override
        {
            ++locks;
            return true;
        }
        void UnlockPointer(browser::Page*) override { ++unlocks; }
        int locks = 0;
        int unlocks = 0;
    };
}
