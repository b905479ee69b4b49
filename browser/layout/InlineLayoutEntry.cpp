// The block side's door into inline layout: the block's inline-level children become its line
// boxes through the line builder, which places floats in the block formatting context's float area
// and hands absolutely positioned boxes, with their static positions, to the context's list.

#include "browser/layout/BlockFlow.h"
#include "browser/layout/FormattingContext.h"
#include "browser/layout/LineBuilder.h"
#include "browser/style/ComputedStyle.h"

namespace browser::layout
{
    namespace
    {
        float LayOutInlineEntryAtomic(LayoutContext* context, LayoutBox& box, float availableWidth,
                                      OptionalSize containingHeight)
        {
            if (context == nullptr)
                return box.MarginBox().height;
            return context->LayOutAtomicInline(box, availableWidth, containingHeight);
        }
    }

    float LayOutInlineContent(LayoutContext& context, LayoutBox& block, bool indent, OptionalSize definiteHeight)
    {
        block.lines.Clear();
        if (context.measurer == nullptr)
            return 0;
        OptionalSize height = definiteHeight;
        LineBuilder builder(block, *context.measurer, indent, context.floats, context.positioned, &context, height,
                            &LayOutInlineEntryAtomic);
        for (LayoutBox* child : block.children)
            if (child != nullptr)
                builder.AddBox(*child);
        return builder.Finish(block.lines);
    }
}
