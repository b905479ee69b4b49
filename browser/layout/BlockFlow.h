#pragma once

// Block flow: stacks the block-level children of a block container vertically, collapsing their
// vertical margins, giving them clearance past floats, placing floats, narrowing or moving down
// the children that must not overlap floats, recording the static positions of absolutely
// positioned children and applying relative offsets; with the queries it rests on (which boxes
// start an independent formatting context, which margins collapse through a box, whether a
// percentage height has a definite basis).
//
// The queries are pure and never fail. BlockFlow and the float routines lay boxes out in place
// and pass on core::OutOfMemory and the text measurer's failures.

#include "browser/layout/FormattingContext.h"
#include "browser/layout/LayoutBox.h"

namespace browser::style
{
    class ComputedStyle;
}

namespace browser::layout
{
    // The box of the HTML body element whose parent is the root box, when the root's overflow is
    // visible in both axes: the body's overflow then belongs to the viewport.
    bool BodyOverflowPropagates(const LayoutBox& box) noexcept;

    // Inline-block, flex, grid and table displays, cells, captions, flow roots, scroll
    // containers, floats, absolutely positioned boxes, layout or paint containment and size
    // containers; whatever the style, fieldsets, rendered legends and non-anonymous, non-replaced
    // buttons.
    bool EstablishesIndependentFormattingContext(const LayoutBox& box, const style::ComputedStyle* style) noexcept;

    // The box's own top margin collapses with its first in-flow child's.
    bool IsTopMarginCollapsingWithFirstChild(const LayoutBox& box) noexcept;
    // The box's own top and bottom margins collapse through it.
    bool IsEmptyForCollapse(const LayoutBox& box) noexcept;
    // An in-flow, non-replaced inline box with no edges where it starts and ends and nothing but
    // collapsible white space and empty inline boxes inside.
    bool IsEmptyInline(const LayoutBox& box) noexcept;
    // A percentage height of the box has a definite basis.
    bool PercentHeightResolvable(const LayoutBox& box) noexcept;

    // Writes the box's top and bottom margins, resolved against the basis width (auto 0).
    void ResolveVerticalMargins(LayoutBox& box, float basisWidth) noexcept;
    // The box's top margin with the top margins of its first children that collapse with it.
    MarginPair CollapsedTopMargin(LayoutContext& context, LayoutBox& box, float basisWidth, float y);
    // Stacks the children. For a box with many children the flow is remembered (where each child
    // started); a later flow with the same inputs visits only the children NoteChangedFlowChild
    // named since, and those after them up to the first whose start is the remembered one.
    MarginPair BlockFlow(LayoutContext& context, LayoutBox& box, bool topCollapsed, OptionalSize containingHeight,
                         OptionalSize ownHeight);
    // The child in the slot was replaced, or something inside it changed, since the box's last flow.
    void NoteChangedFlowChild(LayoutBox& box, uint64_t slot) noexcept;
    // The box's children were moved without a flow: the remembered flow no longer describes them.
    void ForgetFlow(LayoutBox& box) noexcept;
    // How many flows in this process resumed a remembered one and skipped children (for tests).
    uint64_t ResumedFlowCount() noexcept;

    // For a box that must not overlap floats: the first y at or below y where it fits beside
    // them, with the free band written into out.
    float FitBesideFloats(LayoutContext& context, LayoutBox& box, const AvailableSpace& space, float y,
                          AvailableSpace& out);
    float MinWidthBesideFloats(LayoutContext& context, LayoutBox& box, const AvailableSpace& space,
                               bool leftFloatsBeside, bool rightFloatsBeside);
    // Lays a floating box out and places it in the context's float area.
    void LayOutFloat(LayoutContext& context, LayoutBox& box, const AvailableSpace& space, float y);
}
