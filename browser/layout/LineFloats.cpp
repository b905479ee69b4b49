// The line builder's use of the block formatting context's float area: the free band beside the
// floats, where a float met inline goes, and the float bottoms that lines move down to. Positions
// are document coordinates. Placement itself is the float area's, shared with block flow.

#include "browser/layout/LineBuilder.h"

namespace browser::layout
{
    void LineBuilder::TakeBand(float top, float height)
    {
        m_lineLeft = m_contentLeft;
        m_lineRight = m_contentLeft + m_contentWidth;
        if (m_floats == nullptr)
            return;
        const FloatArea::Edges edges = m_floats->BandEdges(top, height, m_lineLeft, m_lineRight);
        m_lineLeft = edges.left;
        m_lineRight = edges.right;
    }

    bool LineBuilder::FloatsNarrowBand() const noexcept
    {
        return m_lineLeft > m_contentLeft || m_lineRight < m_contentLeft + m_contentWidth;
    }

    bool LineBuilder::NextFloatBottomBelow(float y, float& bottom) const noexcept
    {
        if (m_floats == nullptr)
            return false;
        const core::Optional<float> next = m_floats->NextBottomBelow(y);
        if (!next)
            return false;
        bottom = next.Value();
        return true;
    }

    float LineBuilder::LowestFloatBottom(uint8_t sides) const noexcept
    {
        // Without floats of those sides nothing is cleared: a value below any line.
        if (m_floats == nullptr)
            return -1e30f;
        const core::Optional<float> lowest = m_floats->LowestBottom(sides);
        return lowest ? lowest.Value() : -1e30f;
    }

    LayoutPoint LineBuilder::PlaceInFloatArea(float w, float h, float y, bool isLeft) const noexcept
    {
        const float left = m_contentLeft;
        const float right = m_contentLeft + m_contentWidth;
        if (m_floats == nullptr)
            return {isLeft ? left : right - w, y};
        const FloatArea::Position at = m_floats->PlaceFloat(w, h, y, left, right, isLeft);
        return {at.x, at.y};
    }

    void LineBuilder::AddToFloatArea(const LayoutRect& marginBox, bool isLeft)
    {
        if (m_floats != nullptr)
            m_floats->Add(
                FloatRect{marginBox.x, marginBox.y, marginBox.width, marginBox.height, static_cast<uint8_t>(isLeft)});
    }
}
