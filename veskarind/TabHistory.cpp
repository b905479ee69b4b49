/*
 * Keeps the visited addresses in one array with an index to the shown entry: Push reuses that
 * entry, or cuts off whatever follows it and appends, so the new entry is last and shown.
 */
#include "veskarind/TabHistory.h"

namespace veskarind
{
    void TabHistory::Push(core::StringView address)
    {
        if (!entries.IsEmpty() && entries.At(current).address.View() == address)
        {
            entries.At(current).scrollY = 0;
            return;
        }
        // With five entries and current 1, two stay and the new one gets index 2.
        if (!entries.IsEmpty())
            Resize(current + 1);
        HistoryEntry entry;
        entry.address = core::String(address);
        Append(static_cast<HistoryEntry&&>(entry));
        current = entries.Count() - 1;
    }

    void TabHistory::Append(HistoryEntry entry) { entries.PushBack(static_cast<HistoryEntry&&>(entry)); }

    void TabHistory::Resize(uint64_t count)
    {
        // Removed from the end backwards.
        while (entries.Count() > count)
            entries.RemoveAt(entries.Count() - 1);
        if (entries.Count() < count)
            entries.Resize(count);
    }

    void TabHistory::Reserve(uint64_t count) { entries.Reserve(count); }
}
