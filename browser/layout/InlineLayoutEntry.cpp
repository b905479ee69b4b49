// The block side's door into inline layout. Until the line builder is in the tree, inline content
// makes no line boxes and takes no height; floats and absolutely positioned boxes among the
// block's children are still placed (floats against the content top, positioned boxes with their
// static position there), so that their geometry is sound.
//
// With the line builder this becomes:
//     LineBuilder builder(block, *context.measurer, indent, *context.floats, context.positioned,
//                         &context, definiteHeight);
//     for (LayoutBox* child : block.children) builder.AddBox(*child, nullptr);
//     return builder.Finish(block.lines);

#include "browser/layout/BlockFlow.h"
#include "browser/layout/FormattingContext.h"
#include "browser/style/ComputedStyle.h"

namespace browser::layout
{
    float LayOutInlineContent(LayoutContext& context, LayoutBox& block, bool indent, OptionalSize definiteHeight)
    {
        static_cast<void>(indent);
        block.lines.Clear();
        AvailableSpace space;
        space.x = block.content.x;
        space.y = block.content.y;
        space.width = block.content.width;
        space.height = definiteHeight;
        const style::ComputedStyle* style = block.StyleForQueries();
        space.direction = style != nullptr ? style->direction : 0;
        for (LayoutBox* child : block.children)
        {
            if (child == nullptr)
                continue;
            const style::ComputedStyle* childStyle = child->StyleForQueries();
            if (child->IsFloating())
                LayOutFloat(context, *child, space, block.content.y);
            else if (childStyle != nullptr && (childStyle->position == 2 || childStyle->position == 3))
            {
                child->staticPosition =
                    LayoutPoint{space.direction == 1 ? space.x + space.width : space.x, block.content.y};
                child->staticPositionRtl = space.direction;
                context.positioned.PushBack(child);
            }
        }
        return 0;
    }
}
