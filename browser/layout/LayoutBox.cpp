#include "browser/layout/LayoutBox.h"

#include "browser/style/ComputedStyle.h"

namespace browser::layout
{
    namespace
    {
        constexpr uint8_t kBoxPositionAbsolute = 2;
        constexpr uint8_t kBoxPositionFixed = 3;
        // contain bits: layout and paint.
        constexpr uint8_t kBoxContainLayoutOrPaint = 4 | 16;

        bool IsFlexOrGridContainerDisplay(uint8_t display) noexcept
        {
            return display >= 5 && display <= 8;
        }

        bool IsAbsolutelyPositionedStyle(const style::ComputedStyle& style) noexcept
        {
            return style.position == kBoxPositionAbsolute || style.position == kBoxPositionFixed;
        }
    }

    bool LayoutBox::IsFloating() const noexcept
    {
        const style::ComputedStyle* own = StyleForQueries();
        if (own == nullptr || own->cssFloat == 0 || IsAbsolutelyPositionedStyle(*own))
            return false;
        if (parent == nullptr)
            return true;
        const style::ComputedStyle* parentStyle = parent->StyleForQueries();
        return parentStyle == nullptr || !IsFlexOrGridContainerDisplay(parentStyle->display);
    }

    bool LayoutBox::IsOutOfFlow() const noexcept
    {
        const style::ComputedStyle* own = StyleForQueries();
        return own != nullptr && (IsAbsolutelyPositionedStyle(*own) || IsFloating());
    }

    bool LayoutBox::HasTransformOrContainment() const noexcept
    {
        const style::ComputedStyle* own = StyleForQueries();
        if (own == nullptr)
            return false;
        if (!own->filter.IsEmpty() && parent != nullptr)
            return true;
        const bool inlineOrText = kind == BoxKind::Inline || kind == BoxKind::Text;
        if ((own->contain & kBoxContainLayoutOrPaint) != 0 && !inlineOrText)
            return true;
        const bool blockLevelOrAtomic = kind == BoxKind::BlockContainer || kind == BoxKind::AnonymousBlock ||
                                        kind == BoxKind::Table || kind == BoxKind::AtomicInline ||
                                        kind == BoxKind::InlineTable;
        const bool transformable = blockLevelOrAtomic || (kind == BoxKind::Inline && hasLayoutResult);
        if (!transformable)
            return false;
        return !own->transform.IsEmpty() || !own->translate.none || !own->rotate.none || !own->scale.none ||
               own->perspectiveSet || own->transformStyle == 1;
    }

    LayoutRect LayoutBox::PaddingRect() const noexcept
    {
        return LayoutRect{content.x - padding.left, content.y - padding.top,
                          content.width + padding.left + padding.right, content.height + padding.top + padding.bottom};
    }

    LayoutRect LayoutBox::BorderRect() const noexcept
    {
        const LayoutRect inner = PaddingRect();
        return LayoutRect{inner.x - border.left, inner.y - border.top, inner.width + border.left + border.right,
                          inner.height + border.top + border.bottom};
    }

    LayoutRect TransformReferenceBox(const LayoutBox& box) noexcept
    {
        const style::ComputedStyle* style = box.StyleForQueries();
        // transform-box codes: 0 content-box, 2 fill-box.
        if (style != nullptr && (style->transformBox == 0 || style->transformBox == 2))
            return box.content;
        return box.BorderRect();
    }
}
