/*
 * Keeps prepared copies of picture rectangles so that later draws can reuse their texels, within
 * an entry limit and a byte limit. A lookup moves a hit towards the front; a miss drops the least
 * recently used entries until there is room and hands back an empty entry for the caller to fill.
 * A caller whose filling fails takes the entry out again. Entries change places, so a returned
 * pointer holds only until the next lookup or removal.
 */
#include "browser/canvas/Context2D.h"

#include <utility>

namespace browser::canvas
{
    namespace
    {
        constexpr uint64_t pictureCacheEntryLimit = 512;
        constexpr uint64_t pictureCacheByteLimit = 16777216;
        // 512 by 512 texels at 16 bytes each make exactly 4194304 bytes and are still accepted;
        // one more column is not.
        constexpr uint64_t pictureCacheEntryByteLimit = 4194304;
    }

    Context2D::PreparedPicture* Context2D::FindPreparedPicture(const vyr::graphics::Image* picture, int32_t key,
                                                               int32_t left, int32_t top, int32_t right,
                                                               int32_t bottom, bool& alreadyPrepared)
    {
        const uint64_t now = ++cacheClock;
        alreadyPrepared = false;
        for (uint64_t i = 0; i < pictureCache.Count(); ++i)
        {
            PreparedPictureEntry& entry = pictureCache[i];
            if (entry.key != key || entry.picture != picture || entry.left != left || entry.top != top ||
                entry.right != right || entry.bottom != bottom)
                continue;
            entry.lastUse = now;
            uint64_t at = i;
            if (i != 0)
            {
                // Halfway towards the front: often used pictures are found early.
                at = i / 2;
                std::swap(pictureCache[i], pictureCache[at]);
            }
            // After a swap the reference entry names the other picture, so the result is taken by
            // index.
            alreadyPrepared = true;
            return &pictureCache[at].prepared;
        }

        // Both bounds are inclusive: left 2 and right 5 are four columns. Reversed bounds may wrap
        // here and are refused below.
        const uint64_t bytes = (uint64_t(int64_t(right) - left + 1)) * (uint64_t(int64_t(bottom) - top + 1)) * 16;
        if (right < left || bottom < top || bytes > pictureCacheEntryByteLimit)
            return nullptr;
        while (pictureCache.Count() > 0 &&
               (pictureCache.Count() >= pictureCacheEntryLimit || cacheBytes + bytes > pictureCacheByteLimit))
        {
            uint64_t oldest = 0;
            for (uint64_t i = 1; i < pictureCache.Count(); ++i)
                if (pictureCache[i].lastUse < pictureCache[oldest].lastUse)
                    oldest = i;
            cacheBytes -= pictureCache[oldest].bytes;
            const uint64_t last = pictureCache.Count() - 1;
            // Order matters only for search speed, so the last entry may fill the gap.
            if (oldest != last)
                pictureCache[oldest] = std::move(pictureCache[last]);
            pictureCache.Resize(last);
        }
        PreparedPictureEntry& entry = pictureCache.PushBack(PreparedPictureEntry{});
        entry.key = key;
        entry.picture = picture;
        entry.left = left, entry.top = top, entry.right = right, entry.bottom = bottom;
        entry.lastUse = now;
        entry.bytes = bytes;
        entry.prepared.pixels.Reserve(bytes / 4);
        cacheBytes += bytes;
        return &entry.prepared;
    }

    void Context2D::RemovePreparedPicture(const PreparedPicture* prepared) noexcept
    {
        for (uint64_t i = 0; i < pictureCache.Count(); ++i)
            if (&pictureCache[i].prepared == prepared)
            {
                cacheBytes -= pictureCache[i].bytes;
                const uint64_t last = pictureCache.Count() - 1;
                if (i != last)
                    pictureCache[i] = std::move(pictureCache[last]);
                pictureCache.Resize(last);
                return;
            }
    }
}
