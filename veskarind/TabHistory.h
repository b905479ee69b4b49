#pragma once

// veskarind::TabHistory: a tab's list of visited addresses and the entry it
// shows, with the vertical scroll offset each entry had when it was left.
// The list has no length limit; growing it throws core::OutOfMemory when the
// allocator fails or a byte size would overflow. Main thread only.

#include "browser/net/ResourceLoader.h"
#include "core/Array.h"
#include "core/Pointer.h"
#include "core/String.h"

#include <cstdint>

namespace veskarind
{
    struct HistoryEntry
    {
        core::String address;
        // CSS pixels; 0 for a new entry.
        float scrollY = 0;
        // The form whose answer the entry shows (a POST with its body): reloading or coming back to
        // the entry sends it again only when the user says so, and never turns it into a GET.
        core::Ptr<browser::ResourceRequest> form;
    };

    class TabHistory
    {
    public:
        // Shows the address: the shown entry again when its address is the
        // same (its scroll offset reset), otherwise a new entry after the
        // shown one, which drops every entry that was after it.
        void Push(core::StringView address);
        // The array operations behind Push.
        void Append(HistoryEntry entry);
        // Shrinking frees the removed entries; growing adds empty ones.
        void Resize(uint64_t count);
        void Reserve(uint64_t count);

        uint64_t Count() const noexcept { return entries.Count(); }
        bool IsEmpty() const noexcept { return entries.IsEmpty(); }
        bool CanGoBack() const noexcept { return current > 0 && current < entries.Count(); }
        bool CanGoForward() const noexcept { return current + 1 < entries.Count(); }
        HistoryEntry& Current() noexcept { return entries.At(current); }
        const HistoryEntry& Current() const noexcept { return entries.At(current); }

        core::Array<HistoryEntry> entries;
        // The entry the tab shows; 0 while the list is empty.
        uint64_t current = 0;
    };
}
