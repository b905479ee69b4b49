/*
 * Forwards scroll queries from painting and sticky positioning to the page, so offsets arrive
 * already clamped and ranges may come from its cache.
 */
#include "browser/page/PageScrollSource.h"

namespace browser
{
    core::Vector2<float> Page::BoxScrolls::ScrollOffset(const layout::LayoutBox& box)
    {
        return m_page->BoxScrollOffset(box);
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
