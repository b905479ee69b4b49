/*
 * Makes space in a string before an append, asking for the larger of the exact need and twice the
 * present heap capacity.
 */
#include "browser/net/TextOutput.h"

#include "core/Exception.h"

namespace browser::detail
{
    void MakeRoom(core::String& out, uint64_t extra)
    {
        const uint64_t length = out.Length();
        if (extra > UINT64_MAX - 2 - length)
            throw core::OutOfMemory();
        const uint64_t needed = length + extra;
        const uint64_t capacity = out.Capacity();
        // Capacity counts the NUL; 0 means the inline storage of InlineCapacity bytes.
        if (capacity == 0 ? needed <= core::String::InlineCapacity : needed < capacity)
            return;
        uint64_t target = needed;
        // A capacity of 101 holds 100 bytes, so a need of 101 asks for 200.
        if (capacity != 0 && capacity - 1 <= UINT64_MAX / 4 && (capacity - 1) * 2 > target)
            target = (capacity - 1) * 2;
        out.Reserve(target);
    }
}
