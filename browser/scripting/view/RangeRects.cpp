// The client rectangles of a Range: the border boxes of the elements it wholly selects, and for
// text the exact part of each line fragment it covers, measured in the fragment's font.

#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/layout/TextMeasurer.h"
#include "browser/layout/TransformBounds.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/mutation/MutationSteps.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/ranges/Range.h"
#include "browser/scripting/bindings/ReceiverChecks.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "browser/scripting/view/ViewGeometry.h"
#include "browser/style/ComputedStyle.h"
#include "core/HashMap.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace range_rects
    {
        namespace
        {
            constexpr uint32_t RangeInterface = 26;

            // True for the nodes whose boundary offsets count characters of their data; for other
            // nodes an offset counts children. BoundaryIndex depends on this split before it
            // indexes the children array.
            bool IsCharacterData(const dom::Node* node) noexcept
            {
                return node->nodeType == dom::TextNodeType || node->nodeType == dom::CommentNodeType ||
                       node->nodeType == dom::ProcessingInstructionNodeType;
            }

            // Works on single bytes, so a no-break space, which is multi-byte in UTF-8, never
            // matches and is kept as an ordinary character when white space collapses.
            bool IsAsciiWhitespace(char c) noexcept
            {
                return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
            }

            // Reads the length from the lead byte alone. A stray continuation byte (0x80 to 0xBF)
            // counts as 1, so the result is never 0 and loops that advance by it always end.
            uint64_t CharacterLength(char lead) noexcept
            {
                const uint8_t byte = static_cast<uint8_t>(lead);
                if (byte < 0x80)
                    return 1;
                if (byte >= 0xF0)
                    return 4;
                if (byte >= 0xE0)
                    return 3;
                if (byte >= 0xC0)
                    return 2;
                return 1;
            }

            // The byte position of a UTF-16 offset in UTF-8 data; a four-byte character counts two.
            uint64_t BytePosition(core::StringView data, uint64_t offset) noexcept
            {
                uint64_t position = 0;
                uint64_t units = 0;
                // For "a", a four-byte emoji and "b", offset 3 takes 1 unit and 1 byte, then 2
                // units and 4 bytes, and stops at byte 5. Offset 2, in the middle of the emoji's
                // pair, also ends at 5, because a character is stepped over whole.
                while (units < offset && position < data.Length())
                {
                    const uint64_t length = CharacterLength(data[position]);
                    units += length == 4 ? 2 : 1;
                    position += length;
                }
                // A sequence cut short at the end of the data can push position beyond the length,
                // so it is clamped here.
                return position < data.Length() ? position : data.Length();
            }

            // Gives null for a value that is not a node wrapper; the type check must come before
            // the cast.
            dom::Node* NodeOf(const javascript::Value& value) noexcept
            {
                return IsNodeWrapper(value) ? static_cast<NodeWrapper*>(value.AsCell())->node : nullptr;
            }

            // Distance from the fragment's left edge to the point after its first n bytes. n must
            // not exceed the text's length, since the prefix is built and read without a check;
            // TextRangeRects clamps it beforehand.
            float FragmentPrefixWidth(layout::TextMeasurer* measurer, const layout::LineFragment& fragment, uint64_t n)
            {
                if (n == 0 || fragment.style == nullptr || measurer == nullptr)
                    return 0;
                const core::StringView prefix(fragment.text.View().Begin(), fragment.text.View().Begin() + n);
                uint64_t characters = 0;
                uint64_t spaces = 0;
                for (uint64_t i = 0; i < n; ++i)
                {
                    const uint8_t byte = static_cast<uint8_t>(prefix[i]);
                    // Continuation bytes have the form 10xxxxxx, so only the first byte of each
                    // character is counted and letter spacing is applied per character, not per
                    // byte.
                    characters += (byte & 0xC0) != 0x80 ? 1 : 0;
                    spaces += byte == 0x20 ? 1 : 0;
                }
                // Justification widens spaces only. For the prefix "a b" with letter spacing 1,
                // word spacing 2 and a justification extra of 3, the measured width grows by 3 * 1
                // + 1 * 5 = 8.
                return measurer->TextWidth(prefix, *fragment.style) + characters * fragment.style->letterSpacing +
                       spaces * (fragment.style->wordSpacing + fragment.justificationExtra);
            }

            // Appends at most one rectangle per line fragment of the text node. Fragments hold the
            // text as shown, while offsets refer to the node's data, so the function walks both
            // side by side to match each shown character to the data bytes it stands for. A text
            // without a box adds nothing.
            void TextRangeRects(Page& page, dom::Node* text, uint64_t startOffset, uint64_t endOffset,
                                core::Array<layout::LayoutRect>& out)
            {
                if (!page.boxTree || text->nodeType != dom::TextNodeType)
                    return;
                const layout::LayoutBox* box = page.boxTree->FindBoxForNode(text);
                if (box == nullptr)
                    return;
                // The line boxes are stored on an ancestor, not on the text's own box, and inline
                // boxes may lie in between, so the climb goes on until a box with lines turns up.
                const layout::LayoutBox* owner = box->parent;
                while (owner != nullptr && owner->lines.IsEmpty())
                    owner = owner->parent;
                if (owner == nullptr)
                    return;
                const core::StringView data = static_cast<dom::Text*>(text)->data.View();
                const uint64_t start = BytePosition(data, startOffset);
                const uint64_t end = BytePosition(data, endOffset);
                const bool collapsed = start == end;
                // Byte position in the data that the shown text has reached. It carries over from
                // fragment to fragment and is never reset, so even fragments outside the range
                // must be walked in full, and the matching relies on the fragments coming in data
                // order.
                uint64_t cursor = 0;
                bool found = false;
                for (const layout::LineBox& line : owner->lines)
                    for (const layout::LineFragment& fragment : line.fragments)
                    {
                        // A line also holds fragments of other nodes. Skipping them before the
                        // walk keeps cursor in step with this text alone.
                        if (fragment.box == nullptr || fragment.box->anonymous || fragment.box->Node() != text)
                            continue;
                        const uint8_t whiteSpace = fragment.style != nullptr ? fragment.style->whiteSpace : 0;
                        const bool collapses =
                            fragment.style == nullptr || whiteSpace == 0 || whiteSpace == 1 || whiteSpace == 5;
                        const core::StringView shown = fragment.text.View();
                        bool selectedAny = false;
                        uint64_t a = 0;
                        uint64_t b = 0;
                        for (uint64_t i = 0; i < shown.Length();)
                        {
                            const uint64_t length = CharacterLength(shown[i]);
                            uint64_t spanStart = cursor;
                            uint64_t spanEnd = cursor;
                            // One shown space stands for a whole run of white space. With data "a
                            // b" shown as "a b", the space covers bytes 1 to 3, so a range over
                            // just one of the two spaces selects the full shown space.
                            if (collapses && shown[i] == ' ')
                            {
                                while (spanEnd < data.Length() && IsAsciiWhitespace(data[spanEnd]))
                                    ++spanEnd;
                            }
                            else
                            {
                                // White space that was dropped from display, such as indentation
                                // or the space at a line wrap, has no shown character and is
                                // stepped over here. For data "\n  hi" shown as "hi", the "h" is
                                // matched to byte 3.
                                if (collapses)
                                    while (spanStart < data.Length() && IsAsciiWhitespace(data[spanStart]))
                                        ++spanStart;
                                // A preserved line break ends a line and shows in no fragment.
                                while (!collapses && spanStart < data.Length() && data[spanStart] == '\n' &&
                                       shown[i] != '\n')
                                    ++spanStart;
                                spanEnd = spanStart;
                                // The cursor moves by the length of the data's character and i by
                                // that of the shown one, so the two stay in step when a character
                                // is displayed with a different number of bytes.
                                if (spanEnd < data.Length())
                                    spanEnd += CharacterLength(data[spanEnd]);
                                if (spanEnd > data.Length())
                                    spanEnd = data.Length();
                            }
                            bool selected = false;
                            // Half-open overlap: a character that merely touches either end of the
                            // range is left out.
                            if (!collapsed)
                                selected = spanStart < end && start < spanEnd;
                            else if (!found && spanStart >= start)
                            {
                                selected = true;
                                found = true;
                            }
                            if (selected)
                            {
                                // a stays at the first selected character while b moves on with
                                // each later one, so the selected part of a fragment becomes one
                                // rectangle. For a caret b equals a, which gives zero width.
                                if (!selectedAny)
                                    a = i;
                                b = collapsed ? i : i + length;
                                selectedAny = true;
                            }
                            cursor = spanEnd;
                            i += length;
                        }
                        if (!selectedAny)
                        {
                            // A caret that no character claimed goes to the right edge of the
                            // first fragment whose text reaches it. With "ab cd" wrapped after
                            // "ab", offset 2 lands at the end of the first line; offset 3 fails
                            // here, as cursor is 2, and lands before "c" on the next line.
                            if (!collapsed || found || cursor < start)
                                continue;
                            a = b = shown.Length();
                            found = true;
                        }
                        if (a > shown.Length())
                            a = shown.Length();
                        if (b > shown.Length())
                            b = shown.Length();
                        const float left = FragmentPrefixWidth(page.activeMeasurer, fragment, a);
                        const float right = FragmentPrefixWidth(page.activeMeasurer, fragment, b);
                        // The height comes from the fragment's own ascent and descent, not from
                        // the line box, so a taller neighbour on the line does not stretch it.
                        layout::LayoutRect rect{fragment.x + left, fragment.baseline - fragment.ascent, right - left,
                                                fragment.ascent + fragment.descent};
                        rect = layout::TransformRectBounds(rect, page.BoxToPageTransform(*fragment.box));
                        // Subtracting the scroll offset makes the rectangle relative to the
                        // viewport: y 500 with scrollY 120 becomes 380. Boxes anchored to the
                        // viewport do not move with the scroll and skip this step. It must follow
                        // the transform, which works in page coordinates.
                        if (!IsAnchoredToViewport(*fragment.box))
                        {
                            rect.x -= page.scrollX;
                            rect.y -= page.scrollY;
                        }
                        out.PushBack(rect);
                    }
            }

            // The start or end index of a boundary point in the subtree listing.
            uint64_t BoundaryIndex(dom::Node* container, uint64_t offset, bool isEnd,
                                   const core::HashMap<const dom::Node*, uint64_t>& indexOf,
                                   const core::Array<uint64_t>& pastSubtree)
            {
                const uint64_t* own = indexOf.Find(container);
                if (own == nullptr)
                    return 0;
                // A text or comment container is excluded from the index range on both sides,
                // because it is only partly selected; RangeClientRects measures boundary texts
                // separately.
                if (IsCharacterData(container))
                    return isEnd ? *own : *own + 1;
                if (offset < container->children.Count())
                {
                    const uint64_t* child = indexOf.Find(container->children[offset].Get());
                    return child != nullptr ? *child : pastSubtree[*own];
                }
                // An offset after the last child means the point just past everything inside the
                // container.
                return pastSubtree[*own];
            }
        }
    }

    // Collects rectangles in tree order: the covered part of the start text, then the nodes wholly
    // inside the range, then the covered part of the end text. The result is empty when a
    // container is not a node, the page has no box tree, or the two containers share no ancestor.
    core::Array<layout::LayoutRect> RangeClientRects(ScriptEngine& engine, Range& range)
    {
        using namespace range_rects;
        core::Array<layout::LayoutRect> rects;
        dom::Node* startContainer = NodeOf(range.startContainer);
        dom::Node* endContainer = NodeOf(range.endContainer);
        if (startContainer == nullptr || endContainer == nullptr)
            return rects;
        Page* page = PageOfNode(engine, startContainer);
        if (page == nullptr || !page->boxTree)
            return rects;
        // The end's ancestors in a set: a deep tree costs its depth, not its depth squared.
        core::HashSet<const dom::Node*> endAncestors;
        for (const dom::Node* walk = endContainer; walk != nullptr; walk = walk->parent)
            endAncestors.TryInsert(walk);
        // The set includes the end container itself, so the common ancestor can be either
        // container, or both when they are the same node.
        dom::Node* common = startContainer;
        while (common != nullptr && !endAncestors.Contains(common))
            common = common->parent;
        if (common == nullptr)
            return rects;
        // The subtree in tree order, with the index just past each node's subtree.
        core::Array<dom::Node*> nodes;
        core::Array<uint64_t> pastSubtree;
        core::HashMap<const dom::Node*, uint64_t> indexOf;
        for (dom::Node* walk = common; walk != nullptr;)
        {
            indexOf.InsertOrAssign(walk, nodes.Count());
            nodes.PushBack(walk);
            pastSubtree.PushBack(0);
            if (!walk->children.IsEmpty())
            {
                walk = walk->children[0].Get();
                continue;
            }
            // Climbs to the nearest node with a following sibling but never above common, so
            // siblings of common stay out of the listing.
            while (walk != nullptr && walk != common && walk->nextSibling == nullptr)
                walk = walk->parent;
            walk = walk == nullptr || walk == common ? nullptr : walk->nextSibling;
        }
        // Runs backwards because a node's value is taken from its last child, which has a higher
        // index and must be filled in first. The unchecked lookup relies on children and
        // nextSibling describing the same nodes.
        for (uint64_t i = nodes.Count(); i-- > 0;)
        {
            dom::Node* node = nodes[i];
            pastSubtree[i] = node->children.IsEmpty() ? i + 1 : pastSubtree[*indexOf.Find(node->children[node->children.Count() - 1].Get())];
        }
        const uint64_t startIndex = BoundaryIndex(startContainer, range.startOffset, false, indexOf, pastSubtree);
        const uint64_t endIndex = BoundaryIndex(endContainer, range.endOffset, true, indexOf, pastSubtree);
        // When both ends lie in this text, it is measured once between the two offsets. The loop
        // below then does nothing, since startIndex is the text's index plus 1 and endIndex the
        // index itself.
        if (startContainer->nodeType == dom::TextNodeType)
            TextRangeRects(*page, startContainer, range.startOffset,
                           startContainer == endContainer ? range.endOffset : NodeLength(startContainer), rects);
        for (uint64_t i = startIndex; i < endIndex && i < nodes.Count();)
        {
            // The node reaches beyond the range's end, so it is only partly selected: it adds no
            // rectangle itself, and the walk goes on to its children.
            if (pastSubtree[i] > endIndex)
            {
                ++i;
                continue;
            }
            dom::Node* node = nodes[i];
            if (node->nodeType == dom::ElementNodeType)
            {
                const core::Array<layout::LayoutRect> boxes =
                    ClientRectsOfBox(*page, page->boxTree->FindBoxForNode(node));
                for (const layout::LayoutRect& rect : boxes)
                    rects.PushBack(rect);
            }
            else if (node->nodeType == dom::TextNodeType)
                TextRangeRects(*page, node, 0, NodeLength(node), rects);
            // Jumps over the whole subtree, so a selected element stands for its contents. Take
            // div 0, p 1, text 2, p 3, text 4: a range over the div's first child runs from index
            // 1 to 3, adds the boxes of p 1 and jumps to 3 without measuring text 2.
            i = pastSubtree[i];
        }
        // Skipped when both ends share one text, which would otherwise be reported twice.
        if (endContainer->nodeType == dom::TextNodeType && endContainer != startContainer)
            TextRangeRects(*page, endContainer, 0, range.endOffset, rects);
        return rects;
    }

    namespace range_rects
    {
        namespace
        {
            void GetClientRectsMethod(javascript::Value* out, javascript::CallContext* context)
            {
                Range* range = ReceiverWithTag<Range>(*context, &Range::ClassTag);
                *out = RectsToDOMRectList(context->runtime, RangeClientRects(EngineOfRuntime(context->runtime), *range));
            }

            void GetBoundingClientRectMethod(javascript::Value* out, javascript::CallContext* context)
            {
                // Uses the same rectangles as getClientRects, merged into one, so the two methods
                // agree on what the range covers.
                Range* range = ReceiverWithTag<Range>(*context, &Range::ClassTag);
                *out = RectToDOMRect(context->runtime,
                                     UnionOfRects(RangeClientRects(EngineOfRuntime(context->runtime), *range)));
            }
        }
    }

    void view_bindings::DefineRangeRectMembers(javascript::Runtime* runtime, ScriptWindow& window)
    {
        // The methods go on the window's own Range prototype; a window without one is left
        // unchanged.
        javascript::Object* prototype = InterfacePrototype(window, range_rects::RangeInterface);
        if (prototype == nullptr)
            return;
        DefineMethod(runtime, prototype, "getClientRects", &range_rects::GetClientRectsMethod, 0);
        DefineMethod(runtime, prototype, "getBoundingClientRect", &range_rects::GetBoundingClientRectMethod, 0);
    }
}
