#pragma once

// Absolutely and fixed positioned boxes, laid out after the normal flow: their containing block
// (the viewport, the padding box of the nearest positioned or transformed ancestor, the lines of
// a positioned inline, or a grid area), the horizontal and vertical equations of positioned
// boxes, and the layout of their contents at the resulting size.
//
// Boxes are laid out in place in document coordinates. Only core::OutOfMemory and the text
// measurer's failures escape.

#include "browser/layout/FormattingContext.h"
#include "browser/layout/LayoutBox.h"

namespace browser::style
{
    class StyledNode;
}

namespace browser::layout
{
    // The first and last line rectangles of an inline (across, its pieces' edges; down, their
    // content areas), the top of its first line box, and where it starts when it is empty.
    struct InlineExtent
    {
        LayoutRect firstLine;
        LayoutRect lastLine;
        float firstLineTop = 0;
        bool found = false;
        LayoutPoint start;
        bool hasStart = false;
    };

    LayoutRect PositionedContainingBlock(const LayoutBox& box, float viewportWidth, float viewportHeight);
    void InlineContainingRects(const LayoutBox& block, const style::StyledNode* inlineNode, InlineExtent& extent);
    void LayOutPositioned(LayoutContext& context, LayoutBox& box, float viewportWidth, float viewportHeight);
}
