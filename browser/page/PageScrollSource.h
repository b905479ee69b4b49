#pragma once

// The page's answer to painting and to sticky positioning about scroll containers: each box's
// effective scroll offset and its range (both from the page's scrolling), and whether scrollbars
// are painted at all (only on a page a tab shows). For the page's own files only; nothing fails or throws beyond
// core::OutOfMemory when a range is first cached.

#include "browser/Page.h"
#include "browser/paint/PaintPhase.h"

namespace browser
{
    class Page::BoxScrolls final : public paint::ScrollSource
    {
    public:
        explicit BoxScrolls(Page* page) noexcept : m_page(page) {}
        core::Vector2<float> ScrollOffset(const layout::LayoutBox& box) override;
        core::Vector2<float> ScrollRange(const layout::LayoutBox& box) override;
        bool ScrollbarsShown() override;

    private:
        Page* m_page;
    };
}
