#include "browser/page/PageScrollSource.h"

namespace browser
{
    core::Vector2<float> Page::BoxScrolls::ScrollOffset(const layout::LayoutBox& box)
    {
        return m_page->BoxScrollOffset(box);
    }

    layout::ContainerScroll Page::BoxScrolls::ScrollOfContainer(const layout::LayoutBox& box)
    {
        const core::Vector2<float> offset = m_page->BoxScrollOffset(box);
        const core::Vector2<float> range = m_page->BoxScrollRange(box);
        return layout::ContainerScroll{{offset.x, offset.y}, {range.x, range.y}};
    }

    core::Vector2<float> Page::BoxScrolls::ScrollRange(const layout::LayoutBox& box)
    {
        return m_page->BoxScrollRange(box);
    }

    bool Page::BoxScrolls::ScrollbarsShown()
    {
        return m_page->shown;
    }
}
