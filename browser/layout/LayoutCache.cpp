// The layout result cache: finding a valid entry, full and measuring reuse, storing a layout and
// clearing the out-of-flow list of repeats.

#include "browser/layout/FormattingContext.h"
#include "browser/layout/LayoutBox.h"
#include "browser/layout/LayoutThreadState.h"

#include <utility>

namespace browser::layout
{
    namespace
    {
        // Same kind, extra and used floats; exact float equality, so a NaN never matches.
        bool LayoutCacheKeyMatches(const LayoutCacheEntry& entry, const LayoutCacheKey& key) noexcept
        {
            // A stamp of 0 marks an empty entry, so it is refused before its zeroed fields can
            // match a key made of zeros.
            if (entry.stamp == 0 || entry.kind != key.kind || entry.extra != key.extra)
                return false;
            // The clamp keeps the loop inside the eight stored values. With a count of 0 or less,
            // kind and extra alone decide the match.
            const int32_t count = key.count < 0 ? 0 : key.count > 8 ? 8 : key.count;
            for (int32_t i = 0; i < count; ++i)
                if (!(entry.values[i] == key.values[i]))
                    return false;
            return true;
        }

        // The content offset is kept relative to the given position so the result can be used
        // elsewhere. A content.x of 130 stored for position 100 becomes 30, and full reuse at
        // position 200 then moves the box to 230.
        LayoutCacheGeometry LayoutCacheGeometryOf(const LayoutBox& box, LayoutPoint position) noexcept
        {
            LayoutCacheGeometry geometry;
            geometry.content = box.content;
            geometry.content.x -= position.x;
            geometry.content.y -= position.y;
            geometry.padding = box.padding;
            geometry.border = box.border;
            geometry.margin = box.margin;
            return geometry;
        }

        // On a hit the subtree is not laid out again, so the boxes it would have queued are added
        // to the context from the stored list.
        void LayoutCacheAppendOutOfFlow(LayoutContext& context, const LayoutCacheEntry& entry)
        {
            for (LayoutBox* box : entry.outOfFlow)
                context.positioned.PushBack(box);
        }
    }

    LayoutRect LayoutCacheGeometry::MarginBox() const noexcept
    {
        // Each left and top sum shifts the origin outwards and also widens the size. With left
        // edges of 5, 1 and 4, content at x 30 gives a margin box starting at 20.
        const float left = margin.left + border.left + padding.left;
        const float top = margin.top + border.top + padding.top;
        return LayoutRect{content.x - left, content.y - top,
                          content.width + left + padding.right + border.right + margin.right,
                          content.height + top + padding.bottom + border.bottom + margin.bottom};
    }

    uint32_t LayoutCache::FindEntry(LayoutBox& box, const LayoutCache& cache, const LayoutCacheKey& key) noexcept
    {
        const LayoutThreadState& state = CurrentLayoutThreadState();
        const uint32_t count = static_cast<uint32_t>(cache.entries.Count());
        for (uint32_t i = 0; i < count; ++i)
        {
            const LayoutCacheEntry& entry = cache.entries[i];
            if (!LayoutCacheKeyMatches(entry, key))
                continue;
            // Stamps are pass numbers compared with both counters. With runNumber 7 and passNumber
            // 9, stamp 5 is valid if nothing sticky is inside, stamp 8 only for
            // kLayoutCacheContentsAtWidth, and stamp 9 for every kind. An invalid match does not
            // end the search.
            bool valid = false;
            if (entry.stamp < state.runNumber)
            {
                // A sticky box moves after layout, so its subtree no longer holds the stored geometry.
                uint8_t flags = 0;
                try
                {
                    flags = box.DependencyFlags();
                }
                catch (...)
                {
                    // This function is noexcept, so an escaping exception would end the program.
                    // Assuming a sticky box turns the failure into a miss.
                    flags = kDependencyFlagsValid | kHasStickyInside;
                }
                valid = !(flags & kHasStickyInside);
            }
            else
                valid = entry.kind == kLayoutCacheContentsAtWidth || entry.stamp == state.passNumber;
            if (valid)
                return i;
        }
        return kNoEntry;
    }

    LayoutCache& LayoutBox::LayoutCache(uint32_t entryCount)
    {
        if (!layoutCache)
            layoutCache = core::MakePtr<browser::layout::LayoutCache>();
        // The entry array only grows here, so a request for 1 keeps the 4 made earlier. Growing
        // may move the entries, so take references to them after this call.
        if (layoutCache->entries.Count() < entryCount)
            layoutCache->entries.Resize(entryCount);
        return *layoutCache;
    }

    bool LayoutContext::TryReuseLayout(LayoutBox& box, const LayoutCacheKey& key, float& result, LayoutPoint position)
    {
        // 1. Nothing to reuse.
        const LayoutThreadState& state = CurrentLayoutThreadState();
        if (state.cachesOff || !box.layoutCache || state.passNumber == 0)
            return false;
        LayoutCache& cache = *box.layoutCache;
        // 2. Only the entry the subtree still shows, with the box's own edges unchanged.
        const uint32_t index = LayoutCache::FindEntry(box, cache, key);
        // The boxes below hold only the geometry of the last stored layout. If width 300 is in
        // entry 0 and width 200 was stored later in entry 1, a request for 300 finds entry 0 but
        // is refused here. The kNoEntry test must come before the indexing.
        if (index == LayoutCache::kNoEntry || index != cache.storedLast ||
            cache.entries[index].measurer != measurer)
            return false;
        LayoutCacheEntry& entry = cache.entries[index];
        const LayoutCacheGeometry& stored = entry.geometry;
        // Position is left out of this comparison because a move can correct it, while a changed
        // size or edge cannot be corrected that way.
        if (box.content.width != stored.content.width || box.content.height != stored.content.height ||
            !(box.margin == stored.margin) || !(box.border == stored.border) || !(box.padding == stored.padding))
            return false;
        // 3. Into place.
        if (key.kind >= kLayoutCacheAtomicInline)
            box.MoveBy(position.x + stored.content.x - box.content.x, position.y + stored.content.y - box.content.y);
        // 4. The stored answer.
        entry.lastUse = ++cache.useCounter;
        result = entry.result;
        LayoutCacheAppendOutOfFlow(*this, entry);
        return true;
    }

    // Any valid entry will do here, not just the last stored one, because the box itself is not
    // touched. The geometry handed back is still relative to the position given when it was
    // stored.
    bool LayoutContext::TryReuseGeometry(LayoutBox& box, const LayoutCacheKey& key, LayoutCacheGeometry& geometry,
                                         float& result)
    {
        const LayoutThreadState& state = CurrentLayoutThreadState();
        if (state.cachesOff || !box.layoutCache || state.passNumber == 0)
            return false;
        LayoutCache& cache = *box.layoutCache;
        const uint32_t index = LayoutCache::FindEntry(box, cache, key);
        if (index == LayoutCache::kNoEntry || cache.entries[index].measurer != measurer)
            return false;
        LayoutCacheEntry& entry = cache.entries[index];
        entry.lastUse = ++cache.useCounter;
        geometry = entry.geometry;
        result = entry.result;
        LayoutCacheAppendOutOfFlow(*this, entry);
        return true;
    }

    void LayoutContext::StoreLayout(LayoutBox& box, const LayoutCacheKey& key, float result, uint64_t firstNew,
                                    LayoutPoint position)
    {
        // 1. Nothing is kept outside a pass or with the caches off.
        const LayoutThreadState& state = CurrentLayoutThreadState();
        if (state.cachesOff || state.passNumber == 0)
            return;
        // 2. The boxes this layout added, each once.
        DeduplicateOutOfFlow(firstNew);
        // This call may resize the entries, so the slot search and the entry reference come after
        // it.
        LayoutCache& cache = box.LayoutCache(key.kind == kLayoutCacheFlowContents ? 1 : 4);
        const uint32_t slots = static_cast<uint32_t>(cache.entries.Count());
        // 3. The slot: the same key, else an empty entry, else the least recently used one.
        uint32_t slot = LayoutCache::kNoEntry;
        // Overwriting a matching entry, even one that is no longer valid, avoids a second entry
        // for the same key.
        for (uint32_t i = 0; i < slots && slot == LayoutCache::kNoEntry; ++i)
            if (LayoutCacheKeyMatches(cache.entries[i], key))
                slot = i;
        for (uint32_t i = 0; i < slots && slot == LayoutCache::kNoEntry; ++i)
            if (cache.entries[i].stamp == 0)
                slot = i;
        if (slot == LayoutCache::kNoEntry)
        {
            slot = 0;
            // With lastUse values 9, 4, 7 and 6, slot 1 is replaced. On a tie the lower index
            // stays.
            for (uint32_t i = 1; i < slots; ++i)
                if (cache.entries[i].lastUse < cache.entries[slot].lastUse)
                    slot = i;
        }
        // 4. The entry; the copy of the list comes first so that a failure leaves the slot as it was.
        LayoutCacheEntry& entry = cache.entries[slot];
        core::Array<LayoutBox*> added;
        // Capping the start at the list's size keeps the unsigned subtraction below from wrapping
        // round.
        const uint64_t from = firstNew < positioned.Count() ? firstNew : positioned.Count();
        added.Reserve(positioned.Count() - from);
        for (uint64_t i = from; i < positioned.Count(); ++i)
            added.PushBack(positioned[i]);
        entry.outOfFlow = std::move(added);
        // The early return on pass 0 ensures that a filled entry never carries the stamp of an
        // empty one.
        entry.stamp = state.passNumber;
        entry.kind = key.kind;
        const int32_t count = key.count < 0 ? 0 : key.count > 8 ? 8 : key.count;
        for (int32_t i = 0; i < 8; ++i)
            entry.values[i] = i < count ? key.values[i] : 0;
        entry.extra = key.extra;
        entry.geometry = LayoutCacheGeometryOf(box, position);
        entry.result = result;
        entry.measurer = measurer;
        entry.lastUse = ++cache.useCounter;
        // From here until the next store, full reuse accepts this slot alone.
        cache.storedLast = slot;
    }

    // The queued flag on each box serves as the seen mark, so no extra memory is needed. Only the
    // range from first is examined: with first 1, the list A, B, C, B becomes A, B, C, but a
    // repeat of A would stay.
    void LayoutContext::DeduplicateOutOfFlow(uint64_t first) noexcept
    {
        const uint64_t count = positioned.Count();
        // Fewer than two boxes in the range cannot repeat. Testing count first keeps count - 2
        // from wrapping.
        if (count < 2 || first > count - 2)
            return;
        // All flags are cleared before any is set, since kept boxes leave here with theirs still
        // at 1 and would otherwise be dropped next time.
        for (uint64_t i = first; i < count; ++i)
            positioned[i]->queued = 0;
        uint64_t kept = first;
        for (uint64_t i = first; i < count; ++i)
        {
            LayoutBox* box = positioned[i];
            if (box->queued)
                continue;
            box->queued = 1;
            // The write index never passes the read index, so compacting in place loses no unread
            // box and keeps the order of first appearance.
            positioned[kept++] = box;
        }
        positioned.Resize(kept);
    }
}
