/*
 * Wraps the system's fiber-local slots for ThreadOwned, turning a failure to take or fill a slot
 * into OutOfMemory.
 */
#include "core/ThreadOwned.h"

#include "core/Exception.h"

#include <windows.h>

namespace core::detail
{
    uint32_t TakeThreadEndSlot(void (*destroy)(void*))
    {
        // On x64 the callback's convention is the one every function has.
        const DWORD slot = FlsAlloc(reinterpret_cast<PFLS_CALLBACK_FUNCTION>(destroy));
        if (slot == FLS_OUT_OF_INDEXES)
            throw OutOfMemory();
        return static_cast<uint32_t>(slot);
    }

    void* ThreadSlotValue(uint32_t slot) noexcept
    {
        return FlsGetValue(slot);
    }

    void SetThreadSlotValue(uint32_t slot, void* value)
    {
        if (!FlsSetValue(slot, value))
            throw OutOfMemory();
    }

    void ReturnThreadEndSlot(uint32_t slot) noexcept
    {
        // FlsFree runs the callback for values still stored; a slot that lost the race was never
        // filled, so nothing is destroyed.
        FlsFree(slot);
    }
}
