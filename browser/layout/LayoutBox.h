#pragma once

// browser::layout::LayoutBox: one box of the layout tree, as far as the
// computed-value serialisers read it: its kind, the anonymous and
// layout-result flags, its parent, the computed style of what it was made
// for, the used geometry (content rectangle in page coordinates, padding,
// border and margin widths) and, for a grid container, the used tracks of
// each axis. The queries tell floats, out-of-flow boxes and boxes that
// contain positioned descendants because of a transform or containment.
//
// Plain data; the queries never fail, allocate or throw. Boxes do not own
// their parent or their style.

#include "core/Array.h"
#include "core/Pointer.h"

#include <cstdint>

namespace browser::style
{
    class ComputedStyle;
}

namespace browser::layout
{
    // Kinds of box; the serialisers tell inline (2) and text (4) boxes apart.
    enum class BoxKind : uint8_t
    {
        BlockContainer = 0,
        AnonymousBlock = 1,
        Inline = 2,
        AtomicInline = 3,
        Text = 4,
        LineBreak = 5,
        Table = 6,
        InlineTable = 7,
        TableRowGroup = 8,
        TableRow = 9,
        TableCell = 10,
        TableColumnGroup = 11,
        TableColumn = 12,
        TableCaption = 13,
    };

    struct LayoutRect
    {
        float x = 0;
        float y = 0;
        float width = 0;
        float height = 0;
    };

    struct BoxSides
    {
        float top = 0;
        float right = 0;
        float bottom = 0;
        float left = 0;

        // By side index: 0 top, 1 right, 2 bottom, 3 left.
        float Side(uint32_t side) const noexcept
        {
            return side == 0 ? top : side == 1 ? right : side == 2 ? bottom : left;
        }
    };

    // What grid layout leaves for one axis of a grid container.
    struct GridAxisResult
    {
        // Every track of the final grid, implicit ones included, in px.
        core::Array<float> trackSizes;
        // Implicit tracks before the explicit grid's first line.
        int32_t leadingImplicitTracks = 0;
        // Repetitions chosen for an auto-fill or auto-fit repeat().
        int32_t autoRepeatCount = 0;
        uint8_t isSubgrid = 0;
    };

    struct GridResult
    {
        GridAxisResult columns;
        GridAxisResult rows;
    };

    class LayoutBox
    {
    public:
        LayoutBox(BoxKind boxKind, const style::ComputedStyle* boxStyle, bool isAnonymous) noexcept
            : kind(boxKind), anonymous(isAnonymous || boxKind == BoxKind::AnonymousBlock ? 1 : 0), style(boxStyle)
        {
        }

        BoxKind kind;
        uint8_t anonymous;
        // Set once the box has received a layout result (inline layout sets it on the inline boxes it places).
        uint8_t hasLayoutResult = 0;
        LayoutBox* parent = nullptr;
        // The computed style of the element or generated content; null for anonymous boxes.
        const style::ComputedStyle* style;
        LayoutRect content;
        BoxSides padding;
        BoxSides border;
        BoxSides margin;
        // Present on grid containers only.
        core::Ptr<GridResult> gridResult;

        // The style the queries read: none for an anonymous box.
        const style::ComputedStyle* StyleForQueries() const noexcept { return anonymous ? nullptr : style; }

        // Floats, not absolutely or fixed positioned, and not a flex or grid item.
        bool IsFloating() const noexcept;
        // Absolutely or fixed positioned, or floating.
        bool IsOutOfFlow() const noexcept;
        // A transform, filter or containment makes this box the containing
        // block of absolutely and fixed positioned descendants.
        bool HasTransformOrContainment() const noexcept;
        // The content rectangle grown by the paddings.
        LayoutRect PaddingRect() const noexcept;
        // The padding rectangle grown by the borders.
        LayoutRect BorderRect() const noexcept;
    };

    // The rectangle transforms refer to, chosen by the style's transform-box:
    // content for content-box and fill-box, the border box otherwise.
    LayoutRect TransformReferenceBox(const LayoutBox& box) noexcept;
}
