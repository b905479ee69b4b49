/*
 * Sorts column-spanning cells and answers geometric questions about recorded floats: the free
 * edges of a horizontal band, the sides it touches, and the spot for a new float. Add appends a
 * record and keeps the running lowest bottom that ReachesBelow reads. PlaceFloat combines the band
 * queries with NextBottomBelow and records nothing, so a float counts for later queries only once
 * it has been passed to Add.
 */
#include "browser/layout/LayoutRecords.h"

#include <algorithm>

namespace browser::layout
{
    void SortBySpan(core::Array<SpanningCell>& cells) noexcept
    {
        for (uint64_t i = 1; i < cells.Count(); ++i)
        {
            // The element is copied out first because the shifts below overwrite cells[i]. Cells
            // (span 3, column 0), (2, 4), (2, 1) end as (2, 1), (2, 4), (3, 0).
            SpanningCell moving = cells[i];
            uint64_t j = i;
            // Only a strictly smaller key passes its predecessor, which keeps equal keys in order.
            while (j > 0 && (moving.span < cells[j - 1].span ||
                             (moving.span == cells[j - 1].span && moving.firstColumn < cells[j - 1].firstColumn)))
            {
                cells[j] = cells[j - 1];
                --j;
            }
            cells[j] = moving;
        }
    }
    namespace
    {
        // Rounding slack of float placement.
        constexpr float kFloatPlacementTolerance = 1.0f / 64.0f;

        bool FloatMeetsBand(const FloatRect& rect, float y, float height) noexcept
        {
            // A band of height 0 still covers one unit: at y 10 it meets a float whose top is
            // 10.5, but not one whose bottom is exactly 10.
            const float bottom = y + std::max(height, 1.0f);
            return rect.width > 0 && rect.y < bottom && rect.y + rect.height > y;
        }
    }

    void FloatArea::Add(const FloatRect& marginBox)
    {
        rects.PushBack(marginBox);
        const float bottom = marginBox.y + marginBox.height;
        // Only NaN differs from itself. It is kept out of lowest, where every later comparison
        // with it would fail, and flagged instead.
        if (bottom != bottom)
            unordered = 1;
        else if (rects.Count() == 1 || bottom > lowest)
            lowest = bottom;
    }

    FloatArea::Edges FloatArea::BandEdges(float y, float height, float left, float right) const noexcept
    {
        Edges edges{left, right};
        for (const FloatRect& rect : rects)
        {
            if (!FloatMeetsBand(rect, y, height))
                continue;
            if (rect.isLeft)
                edges.left = std::max(edges.left, rect.x + rect.width);
            else
                edges.right = std::min(edges.right, rect.x);
        }
        return edges;
    }

    FloatArea::Sides FloatArea::SidesInBand(float y, float height) const noexcept
    {
        Sides sides;
        for (const FloatRect& rect : rects)
            if (FloatMeetsBand(rect, y, height))
                (rect.isLeft ? sides.left : sides.right) = true;
        return sides;
    }

    FloatArea::Position FloatArea::PlaceFloat(float w, float h, float y, float left, float right, bool isLeft) const noexcept
    {
        // 1. A float never starts above an earlier float of either side.
        for (const FloatRect& rect : rects)
            y = std::max(y, rect.y);
        Edges withEdges{left, right};
        for (;;)
        {
            // 2. The band's free edges, with and without the content edges.
            withEdges = BandEdges(y, h, left, right);
            // Without the content edges these limits come from floats alone, which lets a float
            // wider than the content box still be tested against the other side.
            const Edges floatsAlone = BandEdges(y, h, -1e9f, 1e9f);
            const Sides sides = SidesInBand(y, h);
            // 3. It fits, or its own side is free and it reaches no float of the other side.
            if (rects.IsEmpty() || withEdges.right - withEdges.left >= w - kFloatPlacementTolerance)
                break;
            // With edges 0 and 200 and no float in the band, a left float 300 wide fails the test
            // above but is accepted here and overflows to the right.
            if (isLeft && !sides.left && left + w <= floatsAlone.right + kFloatPlacementTolerance)
                break;
            if (!isLeft && !sides.right && right - w >= floatsAlone.left - kFloatPlacementTolerance)
                break;
            // 4. Down to the next float bottom.
            const core::Optional<float> next = NextBottomBelow(y);
            if (!next)
                break;
            // The new y is strictly larger, so the loop ends after at most one round per float
            // bottom. With no bottom left the float stays at the last y even if it is too wide.
            y = next.Value();
        }
        // 5. Against the free edge of its side.
        return isLeft ? Position{withEdges.left, y} : Position{withEdges.right - w, y};
    }

    core::Optional<float> FloatArea::LowestBottom(uint8_t sides) const noexcept
    {
        core::Optional<float> lowest;
        for (const FloatRect& rect : rects)
        {
            if ((rect.isLeft && (sides & 1) == 0) || (!rect.isLeft && (sides & 2) == 0))
                continue;
            const float bottom = rect.y + rect.height;
            if (!lowest || bottom > lowest.Value())
                lowest = bottom;
        }
        return lowest;
    }

    core::Optional<float> FloatArea::NextBottomBelow(float y) const noexcept
    {
        core::Optional<float> next;
        for (const FloatRect& rect : rects)
        {
            const float bottom = rect.y + rect.height;
            if (bottom > y && (!next || bottom < next.Value()))
                next = bottom;
        }
        return next;
    }
}
