/*
 * Walks the box tree with an explicit stack instead of recursion, so deep nesting costs heap
 * rather than call stack. Boxes that pass the filter enter their element and content size into the
 * caller's map. A box that fails it is still searched for containers below it.
 */
#include "browser/layout/QueryContainerBoxes.h"

#include "browser/dom/Element.h"
#include "browser/layout/LayoutBox.h"
#include "browser/style/StyledNode.h"

namespace browser
{
    void CollectQueryContainerBoxes(const layout::LayoutBox* box, QueryContainerSizeMap& sizes)
    {
        if (box == nullptr)
            return;
        core::Array<const layout::LayoutBox*> stack;
        stack.PushBack(box);
        while (!stack.IsEmpty())
        {
            // Taking from the end while children are pushed last to first visits boxes in tree
            // order, so an element with several boxes is recorded from its earliest one.
            const layout::LayoutBox* current = stack[stack.Count() - 1];
            stack.RemoveAt(stack.Count() - 1);
            const style::StyledNode* styled = current->styledNode;
            const uint8_t kind = static_cast<uint8_t>(current->kind);
            const bool tableOrInline = kind == 2 || kind == 4 || kind >= 6;
            if (!current->anonymous && styled != nullptr && styled->kind == 0 && styled->node != nullptr &&
                dom::IsElement(styled->node) && styled->style->containerType != 0 && !tableOrInline)
            {
                QueryContainerSize size;
                size.hasBox = true;
                size.width = current->content.width;
                size.height = current->content.height;
                sizes.TryInsert(static_cast<const dom::Element*>(styled->node), size);
            }
            // Box reuse may leave empty slots.
            for (uint64_t i = current->children.Count(); i-- > 0;)
                if (current->children[i] != nullptr)
                    stack.PushBack(current->children[i]);
        }
    }
}
