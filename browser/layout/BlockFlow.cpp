#include "browser/layout/BlockFlow.h"

#include "browser/dom/Element.h"
#include "browser/style/ComputedStyle.h"

namespace browser::layout
{
    namespace
    {
        bool IsHtmlBoxOf(const LayoutBox& box, core::StringView name) noexcept
        {
            const dom::Node* node = box.Node();
            return node != nullptr && node->nodeType == dom::ElementNodeType &&
                   static_cast<const dom::Element*>(node)->IsHTML(name);
        }

        bool IsVisibleOrClip(uint8_t overflow) noexcept
        {
            return overflow == 0 || overflow == 4;
        }
    }

    bool BodyOverflowPropagates(const LayoutBox& box) noexcept
    {
        if (!IsHtmlBoxOf(box, "body") || box.parent == nullptr || box.parent->parent != nullptr)
            return false;
        const style::ComputedStyle* root = box.parent->StyleForQueries();
        return root != nullptr && root->overflowX == 0 && root->overflowY == 0;
    }

    bool EstablishesIndependentFormattingContext(const LayoutBox& box, const style::ComputedStyle* style) noexcept
    {
        if (IsHtmlBoxOf(box, "fieldset") || box.isRenderedLegend ||
            (IsHtmlBoxOf(box, "button") && !box.anonymous && !box.isReplaced))
            return true;
        if (style == nullptr)
            return false;
        // inline-block 4, flex 5, inline-flex 6, grid 7, inline-grid 8, table 9, inline-table 10,
        // table-cell 17, table-caption 18
        const uint8_t display = style->display;
        if ((display >= 4 && display <= 10) || display == 17 || display == 18)
            return true;
        if (display == 1 && style->displayFlowRoot)
            return true;
        if (!(IsVisibleOrClip(style->overflowX) && IsVisibleOrClip(style->overflowY)) && !BodyOverflowPropagates(box))
            return true;
        if (box.IsFloating() || style->position == 2 || style->position == 3)
            return true;
        // contain: layout 4, paint 16
        return (style->contain & (4 | 16)) != 0 || style->containerType != 0;
    }
}
