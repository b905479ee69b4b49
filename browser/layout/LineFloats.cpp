// The line builder's use of the block formatting context's float area: the free band beside the
// floats, where a float met inline goes, and the float bottoms that lines move down to. Positions
// are document coordinates.

#include "browser/layout/LineBuilder.h"

#include <algorithm>

namespace browser::layout
{
    void LineBuilder::TakeBand(float top, float height)
    {
        m_lineLeft = m_contentLeft;
        m_lineRight = m_contentLeft + m_contentWidth;
        if (m_floats == nullptr)
            return;
        const float bottom = top + std::max(height, 1.0f);
        for (const FloatArea& area : *m_floats)
        {
            if (area.width <= 0 || area.y >= bottom || area.y + area.height <= top)
                continue;
            if (area.leftSide)
                m_lineLeft = std::max(m_lineLeft, area.x + area.width);
            else
                m_lineRight = std::min(m_lineRight, area.x);
        }
    }

    bool LineBuilder::FloatsNarrowBand() const noexcept
    {
        return m_lineLeft > m_contentLeft || m_lineRight < m_contentLeft + m_contentWidth;
    }

    bool LineBuilder::NextFloatBottomBelow(float y, float& bottom) const noexcept
    {
        bool found = false;
        if (m_floats == nullptr)
            return false;
        for (const FloatArea& area : *m_floats)
        {
            const float areaBottom = area.y + area.height;
            if (area.width > 0 && areaBottom > y && (!found || areaBottom < bottom))
            {
                bottom = areaBottom;
                found = true;
            }
        }
        return found;
    }

    float LineBuilder::LowestFloatBottom(uint8_t sides) const noexcept
    {
        float lowest = -1e30f;
        if (m_floats == nullptr)
            return lowest;
        for (const FloatArea& area : *m_floats)
        {
            const bool wanted = area.leftSide ? (sides & 1) != 0 : (sides & 2) != 0;
            if (wanted)
                lowest = std::max(lowest, area.y + area.height);
        }
        return lowest;
    }

    LayoutPoint LineBuilder::PlaceInFloatArea(float w, float h, float y, bool isLeft) const noexcept
    {
        const float left = m_contentLeft;
        const float right = m_contentLeft + m_contentWidth;
        if (m_floats == nullptr || m_floats->IsEmpty())
            return {isLeft ? left : right - w, y};
        // A float never starts above an earlier one; it moves down until it fits beside the others.
        for (const FloatArea& area : *m_floats)
            y = std::max(y, area.y);
        const float tolerance = 1.0f / 64;
        for (;;)
        {
            const float bandBottom = y + std::max(h, 1.0f);
            float f = left;
            float g = right;
            float smallestRightEdge = 1e9f;
            float largestLeftEdge = -1e9f;
            bool sameSide = false;
            for (const FloatArea& area : *m_floats)
            {
                if (area.width <= 0 || area.y >= bandBottom || area.y + area.height <= y)
                    continue;
                if (area.leftSide)
                {
                    f = std::max(f, area.x + area.width);
                    largestLeftEdge = std::max(largestLeftEdge, area.x + area.width);
                }
                else
                {
                    g = std::min(g, area.x);
                    smallestRightEdge = std::min(smallestRightEdge, area.x);
                }
                sameSide = sameSide || (area.leftSide != 0) == isLeft;
            }
            bool done = g - f >= w - tolerance;
            if (!done && !sameSide)
                done = isLeft ? left + w <= smallestRightEdge + tolerance : right - w >= largestLeftEdge - tolerance;
            float next = 0;
            if (done || !NextFloatBottomBelow(y, next))
                return {isLeft ? f : g - w, y};
            y = next;
        }
    }

    void LineBuilder::AddToFloatArea(const LayoutRect& marginBox, bool isLeft)
    {
        if (m_floats != nullptr)
            m_floats->PushBack(
                FloatArea{marginBox.x, marginBox.y, marginBox.width, marginBox.height, static_cast<uint8_t>(isLeft)});
    }
}
