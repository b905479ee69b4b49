/*
 * Turns styled nodes into layout boxes while keeping as much of the previous tree as it can.
 * BuildBoxTree sets up the thread's reuse context, tries to patch the old tree in place, and
 * otherwise runs the recursive BuildBoxes from the root. BuildBoxes asks for an old box first;
 * failing that it indexes the old box's children, builds the child nodes, and gives the results to
 * a new box with whatever anonymous boxes its kind needs. Boxes travel in arrays of owning raw
 * pointers, and a box that moves on leaves null in its slot.
 */
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/layout/BlockFlow.h"
#include "browser/layout/BoxTree.h"
#include "browser/layout/LayoutThreadState.h"
#include "browser/style/StyledNode.h"

#include <algorithm>

namespace browser::layout
{
    namespace
    {
        // Points at the context on BuildBoxTree's stack while a build with a previous tree runs.
        // While it is null the lookups below find nothing, so every box is made new. Each context
        // keeps the one before it in saved, so builds may nest.
        thread_local BoxReuseContext* tCurrentBoxReuseContext = nullptr;

        constexpr uint8_t kBuilderPositionAbsolute = 2;
        constexpr uint8_t kBuilderPositionFixed = 3;

        // Deletes the boxes an array still holds when construction leaves early.
        struct OwnedBoxArray
        {
            // Owning raw pointers. Whoever passes a box on must set its slot to null, or the
            // destructor deletes a box that has another owner; deleting null does nothing.
            BoxArray boxes;
            OwnedBoxArray() = default;
            OwnedBoxArray(const OwnedBoxArray&) = delete;
            OwnedBoxArray& operator=(const OwnedBoxArray&) = delete;
            ~OwnedBoxArray()
            {
                for (LayoutBox* box : boxes)
                    delete box;
            }
        };

        // Null for generated records (any kind but 0) and for DOM nodes that are not elements, so
        // the callers' null test also tells a real element from a pseudo-element. The cast rests
        // on the nodeType test.
        const dom::Element* BuilderElementOf(const style::StyledNode& node) noexcept
        {
            if (node.kind != 0 || node.node == nullptr || node.node->nodeType != dom::ElementNodeType)
                return nullptr;
            return static_cast<const dom::Element*>(node.node);
        }

        bool IsFlexOrGridDisplayCode(uint8_t display) noexcept { return display >= 5 && display <= 8; }

        bool IsBlockLevelKind(BoxKind kind) noexcept
        {
            return kind == BoxKind::BlockContainer || kind == BoxKind::AnonymousBlock || kind == BoxKind::Table;
        }

        // Rests on the order of BoxKind: the table parts must stay together from TableRowGroup to
        // TableCaption. A kind inserted between them would be wrapped in anonymous tables too.
        bool IsTableInternalKind(BoxKind kind) noexcept
        {
            return kind >= BoxKind::TableRowGroup && kind <= BoxKind::TableCaption;
        }

        bool IsPositionedOrFloatingStyle(const style::ComputedStyle& style) noexcept
        {
            // Position codes other than these two leave the box in flow here, and any non-zero
            // float code takes it out.
            return style.position == kBuilderPositionAbsolute || style.position == kBuilderPositionFixed ||
                   style.cssFloat != 0;
        }

        // In flow as a block: block-level and anonymous, without style, or neither positioned nor floating.
        bool IsInFlowBlockForSplit(const LayoutBox& box) noexcept
        {
            return IsBlockLevelKind(box.kind) && (box.anonymous || box.style == nullptr ||
                                                  !IsPositionedOrFloatingStyle(*box.style));
        }

        // A rebuild after a small change mostly finds each child's old box and keeps it, so its
        // time goes to reaching the records: the styled node two ahead, and the DOM node and old
        // box of the next one (whose styled node the round before fetched) are loaded early.
        // Forced inline: a separate call that only prefetches counts as free of effects and is dropped.
        [[gnu::always_inline]] inline void
        PrefetchStyledChildrenAhead(const core::Array<core::Ptr<style::StyledNode>>& children, uint64_t index,
                                    BoxReuseContext* context) noexcept
        {
            const uint64_t count = children.Count();
            if (index + 2 < count)
            {
                const char* ahead = reinterpret_cast<const char*>(children[index + 2].Get());
                __builtin_prefetch(ahead);
                __builtin_prefetch(ahead + 64);
            }
            if (index + 1 < count)
            {
                const style::StyledNode* next = children[index + 1].Get();
                if (next->node != nullptr)
                    __builtin_prefetch(next->node);
                if (context != nullptr)
                    if (const BoxIndex::Slot* slot = context->boxMap.Find(next); slot != nullptr && slot->box != nullptr)
                    {
                        const char* old = reinterpret_cast<const char*>(slot->box);
                        __builtin_prefetch(old);
                        __builtin_prefetch(old + 64);
                        __builtin_prefetch(old + 128);
                    }
            }
        }

        // An anonymous box has no style but carries the styled node of its parent. Code that goes
        // from a box to its node must therefore test anonymous first, as IsBoxCurrent,
        // StyledPlaceOf and the reuse index do, or it would take the wrapper for the element's own
        // box.
        core::Ptr<LayoutBox> NewAnonymousBox(BoxKind kind, const LayoutBox& parent)
        {
            core::Ptr<LayoutBox> box = core::MakePtr<LayoutBox>(kind, nullptr, true);
            box->SetSource(parent.styledNode, parent.Node());
            return box;
        }

        // Whether a box of the node may stop being current while the node keeps its style: its
        // pictures load, its replaced content changes, its pseudo-element pictures load. Form
        // controls are asked of the control source.
        bool NeedsCurrencyChecks(const style::StyledNode& node) noexcept
        {
            // A generated image exists as a box only while its url has a picture, and that picture
            // may change without any restyle.
            if (node.kind == 3)
                return true;
            if (node.kind != 0 && node.kind != 1 && node.kind != 4)
                return false;
            if (node.kind == 0 && (node.node == nullptr || node.node->nodeType != dom::ElementNodeType))
                return false;
            const style::ComputedStyle& style = node.style;
            for (const style::BackgroundImage& layer : style.backgroundImage)
                if (!layer.url.IsEmpty())
                    return true;
            if (!style.borderImage.source.IsEmpty())
                return true;
            // Asks whether the element could ever be replaced, not whether it is now: a mark too
            // many costs one check per build, while a missing mark would let an outdated box be
            // reused.
            if (node.kind == 0)
                return MayBeReplacedElement(node);
            // For pseudo-elements and markers the parent needs the mark as well, because an image
            // child that had no picture at build time has no box of its own to carry one.
            for (const core::Ptr<style::StyledNode>& child : node.children)
                if (child->kind == 3)
                    return true;
            return false;
        }

        core::Ptr<LayoutBox> NewNodeBox(BoxKind kind, const style::StyledNode& node)
        {
            core::Ptr<LayoutBox> box = core::MakePtr<LayoutBox>(kind, node.style.Get(), false);
            box->SetSource(&node, node.node, node.kind == 2 ? node.Rare().generatedText.View() : core::StringView());
            // Text boxes stay unmarked, since IsBoxCurrent accepts them without a look. Form
            // controls are not covered here: the callers that know the control source add the mark
            // themselves.
            if (kind != BoxKind::Text && NeedsCurrencyChecks(node))
                box->currencyChecks = 1;
            return box;
        }

        // Empties the slot before the parent takes the box, so the array and the parent are at no
        // moment both owners. The slot must hold a box, and the array keeps its length, which lets
        // callers go on by index.
        void AppendOwned(LayoutBox& parent, BoxArray& children, uint64_t index)
        {
            LayoutBox* child = children[index];
            children[index] = nullptr;
            parent.AppendChild(core::Ptr<LayoutBox>(child));
        }

        // Compacts in place and also removes null slots, so the array holds only real boxes
        // afterwards. The write index cannot pass the read index, and the order of the kept boxes
        // stays.
        void RemoveWhitespaceText(BoxArray& children) noexcept
        {
            uint64_t kept = 0;
            for (uint64_t i = 0; i < children.Count(); ++i)
            {
                LayoutBox* child = children[i];
                if (child == nullptr)
                    continue;
                if (child->IsCollapsibleWhitespaceText())
                {
                    delete child;
                    continue;
                }
                children[kept++] = child;
            }
            children.Resize(kept);
        }

        // Deletes the one box a child just added at `first` when it is collapsible whitespace right
        // after an in-flow block: every container but an inline one drops such a box once its
        // children are all built (AddChildren: a table part's removes all whitespace, a block's
        // drops whitespace behind an in-flow block, which ends any anonymous block). Dropped as it
        // comes, the whitespace between a page's block siblings does not hold a box apiece until
        // then: a million sibling divs held a million more boxes at the build's peak.
        bool DropsWhitespaceAfterBlock(BoxArray& children, uint64_t first) noexcept
        {
            // Applies only when the child gave exactly one box and a box stands before it: with
            // first = 3 the count must be 4, and slot 2 must hold an in-flow block. A true answer
            // means the new box is gone, so the caller has no place to note for it.
            if (first == 0 || children.Count() != first + 1 || children[first - 1] == nullptr)
                return false;
            LayoutBox* added = children[first];
            if (added == nullptr || !added->IsCollapsibleWhitespaceText() || !IsInFlowBlockForSplit(*children[first - 1]))
                return false;
            delete added;
            children.Resize(first);
            return true;
        }

        using AcceptsChild = bool (*)(const LayoutBox&);
        using FillRun = void (*)(LayoutBox&, BoxArray&);

        // The parts a table takes directly. Cells are missing on purpose: a cell right inside a
        // table is turned away here and so ends up in an anonymous row.
        bool IsRowLevelTablePart(const LayoutBox& box) noexcept
        {
            return box.kind == BoxKind::TableRowGroup || box.kind == BoxKind::TableRow ||
                   box.kind == BoxKind::TableColumnGroup || box.kind == BoxKind::TableColumn ||
                   box.kind == BoxKind::TableCaption;
        }
        bool IsRowBox(const LayoutBox& box) noexcept { return box.kind == BoxKind::TableRow; }
        bool IsCellBox(const LayoutBox& box) noexcept { return box.kind == BoxKind::TableCell; }

        void AddBlockChildren(LayoutBox& parent, BoxArray& children);
        void WrapTableParts(LayoutBox& parent, BoxArray& children);

        // Adopts the children that accepts allows and wraps each unbroken run of others in one
        // anonymous box of the given kind, filled by fill. A table given cell A, cell B, row R and
        // cell C ends with an anonymous row holding A and B, then R, then an anonymous row holding
        // C. All boxes leave the children array.
        void AddGroupedChildren(LayoutBox& parent, BoxArray& children, BoxKind kind, AcceptsChild accepts, FillRun fill)
        {
            OwnedBoxArray run;
            const auto flush = [&]() {
                if (run.boxes.IsEmpty())
                    return;
                // The parent owns the wrapper from here on; the returned pointer is used only to
                // fill it.
                LayoutBox* wrapper = parent.AppendChild(NewAnonymousBox(kind, parent));
                fill(*wrapper, run.boxes);
                // Boxes that fill did not adopt, such as whitespace it dropped, are deleted here
                // because no caller gets to see the run. The slots are set to null so that a later
                // exit does not delete them twice.
                for (LayoutBox*& left : run.boxes)
                {
                    delete left;
                    left = nullptr;
                }
                run.boxes.Clear();
            };
            for (uint64_t i = 0; i < children.Count(); ++i)
            {
                LayoutBox* child = children[i];
                if (child == nullptr)
                    continue;
                if (accepts(*child))
                {
                    // The open run must be flushed before the accepted child is appended, or its
                    // wrapper would land behind that child and content would change order.
                    flush();
                    AppendOwned(parent, children, i);
                    continue;
                }
                // Pushed before the slot is emptied: if the push raises, the box still belongs to
                // children.
                run.boxes.PushBack(child);
                children[i] = nullptr;
            }
            flush();
        }

        // Runs in this order because a row inside a row comes here as cell content: it is first
        // wrapped in an anonymous table, and that table is then placed as a block. This makes the
        // grouping functions mutually recursive, each level taking a smaller part of the same
        // children.
        void FillAnonymousCell(LayoutBox& cell, BoxArray& run)
        {
            WrapTableParts(cell, run);
            AddBlockChildren(cell, run);
        }

        void FillAnonymousRow(LayoutBox& row, BoxArray& run)
        {
            AddGroupedChildren(row, run, BoxKind::TableCell, IsCellBox, FillAnonymousCell);
        }

        // Replaces each run of table parts under a parent that is no table by one anonymous table.
        // The children text, cell A, whitespace, cell B, text become text, table, text, where the
        // table holds one anonymous row with A and B. The other children keep their order.
        void WrapTableParts(LayoutBox& parent, BoxArray& children)
        {
            bool any = false;
            for (LayoutBox* child : children)
                any = any || (child != nullptr && IsTableInternalKind(child->kind));
            // Most containers have no stray table parts; for them the array is left as it is and
            // nothing is allocated.
            if (!any)
                return;
            BoxArray result;
            result.Reserve(children.Count());
            uint64_t i = 0;
            while (i < children.Count())
            {
                LayoutBox* child = children[i];
                if (child == nullptr || !IsTableInternalKind(child->kind))
                {
                    result.PushBack(child);
                    children[i++] = nullptr;
                    continue;
                }
                // Collect the run: table-internal boxes, and whitespace that a further one follows.
                OwnedBoxArray run;
                while (i < children.Count())
                {
                    LayoutBox* next = children[i];
                    if (next != nullptr && IsTableInternalKind(next->kind))
                    {
                        run.boxes.PushBack(next);
                        children[i++] = nullptr;
                        continue;
                    }
                    if (next != nullptr && next->IsCollapsibleWhitespaceText())
                    {
                        // Whitespace joins the run only if another table part comes after it. The
                        // search skips empty slots and further whitespace; at the end of the run
                        // the whitespace stays an ordinary child and keeps its effect on the text
                        // that follows.
                        uint64_t ahead = i + 1;
                        while (ahead < children.Count() &&
                               (children[ahead] == nullptr || children[ahead]->IsCollapsibleWhitespaceText()))
                            ++ahead;
                        // The loop above stops only at a real box or at the end, so the slot can
                        // be read without a null test here.
                        if (ahead < children.Count() && IsTableInternalKind(children[ahead]->kind))
                        {
                            run.boxes.PushBack(next);
                            children[i++] = nullptr;
                            continue;
                        }
                    }
                    break;
                }
                // Inside an inline box the wrapper is an inline table. A Table is block-level and
                // would make BuildBoxes split the inline box around it.
                core::Ptr<LayoutBox> table =
                    NewAnonymousBox(parent.kind == BoxKind::Inline ? BoxKind::InlineTable : BoxKind::Table, parent);
                // The whitespace between the parts must go before grouping, or it would count as a
                // child that needs an anonymous row.
                RemoveWhitespaceText(run.boxes);
                AddGroupedChildren(*table, run.boxes, BoxKind::TableRow, IsRowLevelTablePart, FillAnonymousRow);
                result.PushBack(table.Detach());
            }
            // After the swap result holds the old slots. Each was set to null as its box moved to
            // the new list or to a run, so there is normally nothing left to delete.
            children.Swap(result);
            for (LayoutBox* left : result)
                delete left;
        }

        // Places the children of a block container. Without an in-flow block all are adopted as
        // they are; otherwise runs of inline content get anonymous blocks. The children text, div,
        // whitespace, text become an anonymous block, the div and a second anonymous block, and
        // the whitespace stays in the array. For the caller to clean up, boxes that were not
        // adopted remain in their slots.
        void AddBlockChildren(LayoutBox& parent, BoxArray& children)
        {
            // An anonymous parent counts as a plain block even when it lies in a flex or grid
            // container, because the display code belongs to the element and not to the wrapper.
            const style::ComputedStyle* parentStyle = parent.anonymous ? nullptr : parent.style;
            const bool flexOrGrid = parentStyle != nullptr && IsFlexOrGridDisplayCode(parentStyle->display);
            // In a flex or grid container positioned and floating blocks too stand as direct
            // children; elsewhere they are treated like inline content and may end up inside an
            // anonymous block.
            const auto inFlowBlock = [flexOrGrid](const LayoutBox& child) {
                return IsBlockLevelKind(child.kind) && (flexOrGrid || IsInFlowBlockForSplit(child));
            };
            bool anyInFlowBlock = false;
            bool inlineContent = false;
            for (LayoutBox* child : children)
            {
                if (child == nullptr)
                    continue;
                if (inFlowBlock(*child))
                    anyInFlowBlock = true;
                else if (!child->IsCollapsibleWhitespaceText())
                    inlineContent = true;
            }
            // A flex or grid container does not take this way out: its bare text needs an
            // anonymous block even if it has no block child.
            if (!flexOrGrid && !anyInFlowBlock)
            {
                for (uint64_t i = 0; i < children.Count(); ++i)
                    if (children[i] != nullptr)
                        AppendOwned(parent, children, i);
                return;
            }
            LayoutBox* open = nullptr;
            for (uint64_t i = 0; i < children.Count(); ++i)
            {
                LayoutBox* child = children[i];
                if (child == nullptr)
                    continue;
                if (inFlowBlock(*child))
                {
                    // A block closes the current anonymous block, so inline content after it
                    // starts a new one.
                    open = nullptr;
                    AppendOwned(parent, children, i);
                    continue;
                }
                // Whitespace is kept only inside an anonymous block that is already open, where it
                // may separate words. It does not open one, so whitespace at the start or right
                // after a block makes no empty line.
                if (!inlineContent || child->IsCollapsibleWhitespaceText())
                {
                    if (open != nullptr)
                        AppendOwned(*open, children, i);
                    continue; // dropped: left in the array for the caller
                }
                if (open == nullptr)
                    open = parent.AppendChild(NewAnonymousBox(BoxKind::AnonymousBlock, parent));
                AppendOwned(*open, children, i);
            }
        }

        // IsBoxCurrent resolves the same pictures again and compares them with what is stored
        // here. The two must follow the same rules, or a marked box would fail the check in each
        // build and be made anew.
        void AttachPictures(LayoutBox& box, const style::StyledNode& node, ImageSource* images,
                            core::Array<PictureHandle> pictures)
        {
            box.backgroundPictures = std::move(pictures);
            const core::String& source = node.style->borderImage.source;
            if (images != nullptr && !source.IsEmpty())
                box.borderImagePicture = images->PictureForUrl(source.View());
        }

        // Breaks an inline box around its in-flow block children. A span with text a, a div and
        // text b gives a part holding a, the div, and a part holding b. There is always one part
        // more than there are blocks, so a part may be empty: a span with only a div still gives
        // an empty part on either side, which keep the start and end edges.
        void SplitInlineAroundBlocks(const style::StyledNode& node, const core::Array<PictureHandle>& pictures,
                                     bool controlChecks, BoxArray& children, BoxArray& out)
        {
            // Each part stands for the same node and gets its own copy of the background pictures,
            // since IsBoxCurrent checks the parts one by one. The control mark is repeated for the
            // same reason.
            const auto newPart = [&]() {
                core::Ptr<LayoutBox> part = NewNodeBox(BoxKind::Inline, node);
                part->backgroundPictures = pictures;
                if (controlChecks)
                    part->currencyChecks = 1;
                return part;
            };
            core::Ptr<LayoutBox> part = newPart();
            bool first = true;
            for (uint64_t i = 0; i < children.Count(); ++i)
            {
                LayoutBox* child = children[i];
                if (child == nullptr)
                    continue;
                if (!IsInFlowBlockForSplit(*child))
                {
                    AppendOwned(*part, children, i);
                    continue;
                }
                // Only the first part has the start edge of the inline box and only the last one
                // its end edge; middle parts have neither.
                part->startsInline = first ? 1 : 0;
                part->endsInline = 0;
                first = false;
                // The block is no child of the inline box any more, so this pointer to the part
                // before it is its link to the enclosing inline. TakeReusableBox clears it when
                // the block moves to another tree.
                child->enclosingInline = part.Get();
                // Pushed first and detached afterwards: if the push raises, the smart pointer
                // still deletes the part. The same pair of steps is used wherever a new box enters
                // an array.
                out.PushBack(part.Get());
                static_cast<void>(part.Detach());
                out.PushBack(child);
                children[i] = nullptr;
                part = newPart();
            }
            part->startsInline = first ? 1 : 0;
            part->endsInline = 1;
            out.PushBack(part.Get());
            static_cast<void>(part.Detach());
        }

        core::Ptr<LayoutBox> BuildMarkerBox(const style::StyledNode& marker, ImageSource* images,
                                            ControlSource* controls, uint32_t depth)
        {
            core::Ptr<LayoutBox> box = NewNodeBox(BoxKindFor(marker.style, false), marker);
            OwnedBoxArray built;
            for (const core::Ptr<style::StyledNode>& child : marker.children)
                if (child->kind == 3)
                    BuildBoxes(*child, images, controls, built.boxes, false, depth + 1);
            // A marker image without a natural size (an SVG with only a viewBox) takes the
            // default object size of markers, a square of 1em, fitted to its ratio: it would
            // otherwise fill the list item's width.
            for (LayoutBox* image : built.boxes)
            {
                // Images that have a natural size keep it; only those without one are given a size
                // here.
                if (image == nullptr || !image->isReplaced || image->replaced.hasIntrinsicSize)
                    continue;
                const float em = image->style->fontSize;
                const float ratio = image->replaced.hasIntrinsicRatio && image->replaced.intrinsicHeight > 0
                                        ? image->replaced.intrinsicWidth / image->replaced.intrinsicHeight
                                        : 1;
                // Fits the image's ratio into the em square. With a 16 pixel font, a ratio of 2
                // gives 16 by 8 and a ratio of 0.5 gives 8 by 16; without a usable ratio it is 16
                // by 16.
                image->replaced.intrinsicWidth = ratio >= 1 ? em : em * ratio;
                image->replaced.intrinsicHeight = ratio >= 1 ? em / ratio : em;
                image->replaced.hasIntrinsicSize = 1;
            }
            // The marker's text is the fallback for its image: it is built only if no image child
            // gave a box, for instance because the picture is not there yet.
            if (built.boxes.IsEmpty())
                for (const core::Ptr<style::StyledNode>& child : marker.children)
                    if (child->kind == 2)
                        BuildBoxes(*child, images, controls, built.boxes, false, depth + 1);
            for (uint64_t i = 0; i < built.boxes.Count(); ++i)
                AppendOwned(*box, built.boxes, i);
            return box;
        }

        // Splits one text node into up to three pieces: a text box for what precedes the first
        // letter, the boxes of the first letter itself, and a text box for the rest. With a length
        // of 10, a start of 2 and a letter length of 1, the text boxes cover 0 to 2 and 3 to 10.
        // The node's list of first-letter records must not be empty, which BuildBoxes tests before
        // the call.
        void BuildFirstLetterBoxes(const style::StyledNode& text, ImageSource* images, BoxArray& out, uint32_t depth)
        {
            const style::StyledNodeRare& rare = text.Rare();
            const uint64_t length = text.kind == 2 ? rare.generatedText.Length()
                                                   : static_cast<const dom::Text*>(text.node)->data.Length();
            const auto rangeBox = [&](uint64_t start, uint64_t end) {
                core::Ptr<LayoutBox> box = NewNodeBox(BoxKind::Text, text);
                box->textStart = start;
                box->textLength = end - start;
                box->hasTextRange = 1;
                out.PushBack(box.Get());
                static_cast<void>(box.Detach());
            };
            // Both ends are limited to the present length of the text, so a range that is too long
            // cannot reach past its end.
            const uint64_t start = std::min<uint64_t>(rare.firstLetterStart, length);
            const uint64_t end = std::min<uint64_t>(start + rare.firstLetterLength, length);
            if (start > 0)
                rangeBox(0, start);
            OwnedBoxArray built;
            // The chain runs from the innermost record outwards. The first is built like any node,
            // and each later one becomes a wrapper round what has been built so far.
            const core::Array<core::Ptr<style::StyledNode>>& chain = rare.firstLetterRecords;
            BuildBoxes(*chain[0], images, nullptr, built.boxes, false, depth + 1);
            for (uint64_t level = 1; level < chain.Count(); ++level)
            {
                core::Ptr<LayoutBox> wrapper = NewNodeBox(BoxKindFor(chain[level]->style, false), *chain[level]);
                for (uint64_t i = 0; i < built.boxes.Count(); ++i)
                    if (built.boxes[i] != nullptr)
                        AppendOwned(*wrapper, built.boxes, i);
                // The slots are null by now, as the wrapper has adopted the boxes, so clearing the
                // array loses nothing.
                built.boxes.Clear();
                built.boxes.PushBack(wrapper.Get());
                static_cast<void>(wrapper.Detach());
            }
            for (LayoutBox*& box : built.boxes)
            {
                out.PushBack(box);
                box = nullptr;
            }
            if (end < length)
                rangeBox(end, length);
        }

        // Names tested for an element whose display is contents (code 3): such an element gives no
        // boxes, and its children give none either. Only the local name is compared, whatever the
        // namespace.
        bool NameGeneratesNothingAsContents(core::StringView name) noexcept
        {
            static constexpr const char* kNames[] = {"br",       "wbr",   "input",  "select", "textarea",
                                                     "meter",    "progress", "canvas", "embed", "object",
                                                     "audio",    "video", "iframe", "img"};
            for (const char* candidate : kNames)
                if (name.Equals(candidate))
                    return true;
            return false;
        }

        // Before a node's children are built: the children of its old boxes join the reuse index.
        void IndexPreviousContentsOf(const style::StyledNode& node)
        {
            BoxReuseContext* context = tCurrentBoxReuseContext;
            if (context == nullptr)
                return;
            // A node mapped to null needs no step here: if it was split, the children of all its
            // parts were indexed when the second part was met, and if its box was taken, its
            // children went with it.
            const BoxIndex::Slot* found = context->boxMap.Find(&node);
            if (found != nullptr && found->box != nullptr)
                IndexChildrenOfPrevious(*context, found->box);
        }

        // Null outside a build with a previous tree, for a node without an old box, for one that
        // was split into parts and for one whose box has been taken.
        LayoutBox* PreviousBoxFor(const style::StyledNode& node) noexcept
        {
            BoxReuseContext* context = tCurrentBoxReuseContext;
            if (context == nullptr)
                return nullptr;
            const BoxIndex::Slot* found = context->boxMap.Find(&node);
            return found != nullptr ? found->box : nullptr;
        }

        // The boxes built for a styled child from first on record its place among its parent's children.
        void NotePlaces(BoxArray& boxes, uint64_t first, const style::StyledNode& child, uint64_t place) noexcept
        {
            // Boxes of other nodes in the range are passed over. They come from inside a child
            // with display contents or from a split inline, and the nested call has already noted
            // their place among their own parent's children.
            for (uint64_t i = first; i < boxes.Count(); ++i)
                if (boxes[i] != nullptr && boxes[i]->styledNode == &child)
                    boxes[i]->builtPlace = static_cast<uint32_t>(place);
        }

        bool SamePictures(const core::Array<PictureHandle>& a, const core::Array<PictureHandle>& b) noexcept
        {
            if (a.Count() != b.Count())
                return false;
            for (uint64_t i = 0; i < a.Count(); ++i)
                if (a[i] != b[i])
                    return false;
            return true;
        }
    }

    namespace
    {
        // Patching the previous tree in place. After a small change most of the tree stands as it
        // was: an element whose own record did not change keeps its box, and of its children only
        // those that changed are visited. A changed child whose own record changed is rebuilt and
        // its new box takes the old one's slot, which is sound only where the new box is sure to
        // be one block container with the old one's place among its siblings; anywhere else the
        // parent is rebuilt instead, and where the root cannot be kept the whole build takes the
        // ordinary path. The plan is made without touching the tree, so giving up costs nothing.
        struct BoxPatchStep
        {
            // Rebuilt: the node and its old box's slot in the kept parent; kept: node null.
            const style::StyledNode* node = nullptr;
            LayoutBox* box = nullptr;
            LayoutBox* parent = nullptr;
            // Stays right while the plan is carried out, because each step exchanges a box within
            // its slot and none adds or removes a slot in a kept parent.
            uint64_t slot = 0;
            uint32_t depth = 0;
            bool blockify = false;
        };

        // The element a kept box may stand for: the box is its only one, an ordinary block
        // container, and nothing in its subtree needs the per-box currency checks.
        bool IsKeepableBox(const style::StyledNode& node, const LayoutBox& box, const BoxReuseContext& context) noexcept
        {
            const dom::Element* element = BuilderElementOf(node);
            const uint8_t display = element != nullptr ? node.style->display : 0;
            // A clear currencyChecks mark means something only when the old tree was built with
            // the same kinds of sources, hence the checksByMarks test. Buttons, fieldsets and
            // details elements are left out because the builder has rules of its own for them,
            // which the plan does not repeat. The element pointer may be read at the end since a
            // null one gives display 0 and fails the first test.
            return (display == 1 || display == 5 || display == 7) && node.ownGeneration <= context.generation &&
                   context.checksByMarks != 0 &&
                   !box.anonymous && box.kind == BoxKind::BlockContainer && box.styledNode == &node &&
                   box.style == node.style.Get() && box.currencyChecks == 0 && !box.isReplaced &&
                   box.enclosingInline == nullptr && box.htmlName != LayoutHtmlName::Button &&
                   box.htmlName != LayoutHtmlName::Fieldset && !element->IsHTML("details");
        }

        // Whether building the node is sure to give one block container that takes the old box's
        // place among its siblings (the old box's style is not read: it may be gone).
        bool IsReplaceableBox(const style::StyledNode& node, const LayoutBox& old) noexcept
        {
            // A br gives a line break or no box at all, whatever its display, so it cannot promise
            // a block container.
            const dom::Element* element = BuilderElementOf(node);
            if (element == nullptr || element->localName.View().Equals("br"))
                return false;
            const uint8_t display = node.style->display;
            if (display != 1 && display != 5 && display != 7)
                return false;
            // Being in flow decides how the neighbours are grouped. A block that begins to float
            // would belong in an anonymous block with the inline content beside it, so replacing
            // it alone would leave the wrong arrangement; the parent has to be rebuilt then.
            return !old.anonymous && old.kind == BoxKind::BlockContainer && old.styledNode == &node &&
                   old.enclosingInline == nullptr &&
                   old.builtOutOfFlow == (IsPositionedOrFloatingStyle(*node.style) ? 1 : 0);
        }

        // The index among the parent's styled children of the record a child box was made for,
        // or -1 when the box stands for no child record of the parent (anonymous, lifted out of
        // an inline, a pseudo-element's).
        // Only pointers are compared: the record an old box names may be gone.
        int64_t StyledPlaceOf(const style::StyledNode& parent, const LayoutBox* box) noexcept
        {
            if (box == nullptr || box->anonymous || box->enclosingInline != nullptr || box->styledNode == nullptr)
                return -1;
            // The stored place may be out of date if the parent's list of children has changed, so
            // it counts only when the record at that place is the very one the box names.
            const uint32_t place = box->builtPlace;
            if (place >= parent.children.Count() || parent.children[place].Get() != box->styledNode)
                return -1;
            return place;
        }

        // The slot of the box made for the parent's styled child at place, found by bisection
        // (the children's boxes follow their records' order); children.Count() when none.
        uint64_t FindChildSlot(const style::StyledNode& parent, const LayoutBox& box, uint64_t place) noexcept
        {
            // With boxes made for places 0, 2 and 5 and place 2 wanted, the middle slot 1 lowers
            // high to 1, slot 0 then raises low to 1, and slot 1 is confirmed by its record. Gaps
            // are normal, as some children give no box.
            uint64_t low = 0;
            uint64_t high = box.children.Count();
            while (low < high)
            {
                const uint64_t middle = low + (high - low) / 2;
                const int64_t at = StyledPlaceOf(parent, box.children[middle]);
                // An anonymous box or a foreign one in the middle says nothing about the order, so
                // the search gives up and the caller rebuilds the parent.
                if (at < 0)
                    return box.children.Count();
                if (static_cast<uint64_t>(at) < place)
                    low = middle + 1;
                else
                    high = middle;
            }
            // The bisection ends at the first box whose place is not below the one wanted. If the
            // child has no box, that is a later sibling, which this comparison turns down.
            if (low < box.children.Count() && box.children[low]->styledNode == parent.children[place].Get())
                return low;
            return box.children.Count();
        }

        // Plans to keep the box and handles its changed children: each is kept in its turn if
        // possible, otherwise rebuilt as a whole. False means that this box cannot be kept. It
        // then falls to the caller to try replacing it, so a failure climbs only as far as the
        // nearest ancestor that can be replaced.
        bool PlanKeptBox(const style::StyledNode& node, LayoutBox& box, LayoutBox* parent, uint64_t slotInParent,
                         const BoxReuseContext& context, uint32_t depth, core::Array<BoxPatchStep>& steps)
        {
            // Children are rebuilt at depth + 1, and at the limit BuildBoxes would give no box to
            // put into the slot.
            if (depth + 1 >= kMaxBoxTreeDepth)
                return false;
            BoxPatchStep kept;
            kept.box = &box;
            kept.parent = parent;
            kept.slot = slotInParent;
            // Recorded before the steps of the children, so the tree is later patched from the
            // parents down.
            steps.PushBack(kept);
            const bool blockify = IsFlexOrGridDisplayCode(node.style->display);
            const uint64_t count = node.children.Count();
            for (uint64_t i = 0; i < count; ++i)
            {
                // The records lie apart in memory and only one word of each is read: loaded well ahead.
                if (i + 32 < count)
                    __builtin_prefetch(node.children[i + 32].Get());
                const style::StyledNode& child = *node.children[i];
                // The generation of a node is taken to cover its whole subtree and ownGeneration
                // the record alone. A child that is not newer than the old tree therefore stands
                // with everything below it and needs no step.
                if (child.generation <= context.generation)
                    continue;
                // Changed text or generated content may alter how the neighbours are grouped, so
                // the parent has to be rebuilt.
                if (child.kind != 0 || BuilderElementOf(child) == nullptr)
                    return false;
                const uint64_t slot = FindChildSlot(node, box, i);
                if (slot == box.children.Count())
                    return false;
                LayoutBox& old = *box.children[slot];
                // A failed attempt to keep the child may already have added steps for its
                // descendants. They are cut off again at this mark, because the child is then
                // rebuilt whole and those steps would point into a subtree that is going away.
                const uint64_t mark = steps.Count();
                if (IsKeepableBox(child, old, context) && PlanKeptBox(child, old, &box, slot, context, depth + 1, steps))
                    continue;
                steps.Resize(mark);
                if (!IsReplaceableBox(child, old))
                    return false;
                BoxPatchStep rebuilt;
                rebuilt.node = &child;
                rebuilt.box = &old;
                rebuilt.parent = &box;
                rebuilt.slot = slot;
                rebuilt.depth = depth + 1;
                rebuilt.blockify = blockify;
                steps.PushBack(rebuilt);
            }
            return true;
        }

        // What a kept box remembers of its old subtree's layout goes, but for its record of the
        // last block flow, which learns which child changed. Its dependency flags stay: the new
        // boxes' flags are added to them once they are in, or the flags are found again where a
        // replaced box raised one the new box does not.
        void ForgetSubtreeLayout(LayoutBox& box) noexcept
        {
            if (box.layoutCache)
            {
                for (LayoutCacheEntry& entry : box.layoutCache->entries)
                {
                    entry.stamp = 0;
                    entry.outOfFlow.Clear();
                }
                box.layoutCache->storedLast = LayoutCache::kNoEntry;
            }
            box.intrinsicCache = IntrinsicCache();
            box.serial = NextLayoutBoxSerial();
            box.DropNodeMaps();
        }

        // Patches the previous tree for the root; false (the tree untouched) when it cannot be
        // kept. The old boxes that were replaced go to replaced, to be deleted once the build is done.
        bool PatchPreviousTree(const style::StyledNode& root, BoxReuseContext& context, ImageSource* images,
                               ControlSource* controls, OwnedBoxArray& replaced)
        {
            LayoutBox* old = context.previous.Get();
            // A root that is not newer than the old tree is left to the ordinary build, which can
            // take the whole old tree back in one step.
            if (old == nullptr || root.generation <= context.generation || !IsKeepableBox(root, *old, context))
                return false;
            core::Array<BoxPatchStep> steps;
            // The plan is complete before the first change is made, so a false answer here leaves
            // the old tree as it was for the ordinary build.
            if (!PlanKeptBox(root, *old, nullptr, 0, context, 0, steps))
                return false;
            bool complete = true;
            for (const BoxPatchStep& step : steps)
            {
                // The root's step has no parent; each other step tells its parent which slot has
                // changed.
                if (step.parent != nullptr)
                    NoteChangedFlowChild(*step.parent, step.slot);
                if (step.node == nullptr)
                {
                    ForgetSubtreeLayout(*step.box);
                    continue;
                }
                LayoutBox* unused = nullptr;
                // Entered so that BuildBoxes finds the old box and can index its children for
                // reuse. The old box itself is not taken back, because the node's generation is
                // above that of the context.
                context.boxMap.Insert(step.node, step.box, unused);
                OwnedBoxArray built;
                BuildBoxes(*step.node, images, controls, built.boxes, step.blockify, step.depth);
                // One block container, by what IsReplaceableBox asked. Anything else would be a
                // fault of that test: the slot keeps the old box and the ordinary build, which
                // takes a partly patched tree as any previous one, does the rest.
                if (built.boxes.Count() != 1 || built.boxes[0]->kind != BoxKind::BlockContainer)
                {
                    complete = false;
                    continue;
                }
                LayoutBox* fresh = built.boxes[0];
                // In an ordinary build the loop over the parent's children notes the place. Here
                // the parent is not rebuilt, so the new box inherits it; without it the next build
                // could not find this slot by bisection.
                fresh->builtPlace = step.box->builtPlace;
                // Read before the exchange, to tell later which flags only the old box had raised.
                const uint8_t oldFlags = step.box->dependencyFlags;
                built.boxes[0] = nullptr;
                LayoutBox* parent = step.parent;
                step.box->parent = nullptr;
                // The old box is set aside and not deleted yet: the reuse index still holds plain
                // pointers to it and to boxes below it, which the rest of the build may follow.
                replaced.boxes.PushBack(step.box);
                parent->children[step.slot] = fresh;
                fresh->parent = parent;
                parent->DropNodeMaps();
                // The kept ancestors had no mark, as IsKeepableBox demands. If the new box needs
                // checks they must learn of it, since the walks by marks do not enter an unmarked
                // box.
                if (fresh->currencyChecks != 0)
                    parent->NoteCurrencyChecks();
                const uint8_t flags = fresh->DependencyFlags();
                // A flag only the old box raised would keep asking the ancestors for work it no
                // longer needs: theirs are found again, from their children's, when next asked.
                const bool flagGone = (oldFlags & kDependencyFlagsValid) &&
                                      (oldFlags & ~flags &
                                       (kDependsOnPercentageBlockSize | kHasStickyInside | kMayRiseAboveContent));
                // Goes all the way up even past ancestors whose flags are not valid, since one
                // further up may still hold valid flags that lack the new ones.
                for (LayoutBox* above = parent; above != nullptr; above = above->parent)
                    if (above->dependencyFlags & kDependencyFlagsValid)
                        above->dependencyFlags = flagGone ? 0 : above->dependencyFlags | flags;
            }
            return complete;
        }
    }

    BoxKind BoxKindFor(const style::ComputedStyle& style, bool blockify) noexcept
    {
        // Floating and absolutely or fixed positioned boxes are turned into blocks by the same
        // rule as the children of flex and grid containers.
        const bool blockified = blockify || IsPositionedOrFloatingStyle(style);
        switch (style.display)
        {
        case 1:
        case 5:
        case 7:
            return BoxKind::BlockContainer;
        case 4:
        case 6:
        case 8:
            return blockified ? BoxKind::BlockContainer : BoxKind::AtomicInline;
        case 9:
            return BoxKind::Table;
        // Blockified, an inline table becomes a Table and not a plain block container, so it keeps
        // its table layout.
        case 10:
            return blockified ? BoxKind::Table : BoxKind::InlineTable;
        case 11:
        // A table part that is blockified loses its role in the table: a floating cell (code 17)
        // becomes a block container, and the row around it then wraps it in an anonymous cell.
        case 12:
        case 13:
            return blockified ? BoxKind::BlockContainer : BoxKind::TableRowGroup;
        case 14:
            return blockified ? BoxKind::BlockContainer : BoxKind::TableRow;
        case 15:
            return blockified ? BoxKind::BlockContainer : BoxKind::TableColumnGroup;
        case 16:
            return blockified ? BoxKind::BlockContainer : BoxKind::TableColumn;
        case 17:
            return blockified ? BoxKind::BlockContainer : BoxKind::TableCell;
        case 18:
            return blockified ? BoxKind::BlockContainer : BoxKind::TableCaption;
        default:
            return blockified ? BoxKind::BlockContainer : BoxKind::Inline;
        }
    }

    BoxKind ButtonBoxKindFor(const style::ComputedStyle& style, bool blockify) noexcept
    {
        const uint8_t display = style.display;
        // A button that would be inline becomes an atomic inline, so a block inside it does not
        // split it, and an inline table code does not make it a table. Codes that are neither
        // these nor flex or grid, a table cell's for instance, give a block container.
        if (display == 2 || display == 4 || display == 10)
            return blockify || IsPositionedOrFloatingStyle(style) ? BoxKind::BlockContainer : BoxKind::AtomicInline;
        if (IsFlexOrGridDisplayCode(display))
            return BoxKindFor(style, blockify);
        return BoxKind::BlockContainer;
    }

    // Chooses the fix-ups by the kind of the parent. For inline boxes BuildBoxes does the work
    // itself, because they may have to be split.
    void AddChildren(LayoutBox& parent, BoxArray& children)
    {
        switch (parent.kind)
        {
        case BoxKind::Table:
        case BoxKind::InlineTable:
            // Must come before the grouping: whitespace between two rows would otherwise be
            // wrapped in an anonymous row of its own.
            RemoveWhitespaceText(children);
            AddGroupedChildren(parent, children, BoxKind::TableRow, IsRowLevelTablePart, FillAnonymousRow);
            return;
        case BoxKind::TableRowGroup:
            RemoveWhitespaceText(children);
            AddGroupedChildren(parent, children, BoxKind::TableRow, IsRowBox, FillAnonymousRow);
            return;
        case BoxKind::TableRow:
            RemoveWhitespaceText(children);
            AddGroupedChildren(parent, children, BoxKind::TableCell, IsCellBox, FillAnonymousCell);
            return;
        case BoxKind::TableColumnGroup:
            // A column group adopts only columns, and a column below adopts nothing. What they
            // refuse stays in the array and is deleted by the caller.
            for (uint64_t i = 0; i < children.Count(); ++i)
                if (children[i] != nullptr && children[i]->kind == BoxKind::TableColumn)
                    AppendOwned(parent, children, i);
            return;
        case BoxKind::TableColumn:
            return;
        default:
            // The order matters: a table made by the first call is block-level, and the second
            // call has to see it when it decides where anonymous blocks are needed.
            WrapTableParts(parent, children);
            AddBlockChildren(parent, children);
            return;
        }
    }

    uint32_t ReadSpanAttribute(const dom::Element& element, core::StringView name, uint32_t maximum) noexcept
    {
        const core::StringView value = element.GetAttribute(name);
        // A null begin pointer is read as an absent attribute, which counts as a span of 1.
        if (value.Begin() == nullptr)
            return 1;
        const auto isSpace = [](char c) { return c == '\t' || c == '\n' || c == '\v' || c == '\r' || c == ' '; };
        const char* cursor = value.Begin();
        const char* end = value.End();
        while (cursor != end && isSpace(*cursor))
            ++cursor;
        while (end != cursor && isSpace(end[-1]))
            --end;
        uint64_t result = 0;
        // Limiting the value after each digit keeps a long number from overflowing: with a maximum
        // of 1000, "12345" runs through 1, 12 and 123 and then stays at 1000. Reading stops at the
        // first character that is not a digit, so "2x" gives 2, while "0" and "abc" both end as 1.
        for (; cursor != end && *cursor >= '0' && *cursor <= '9'; ++cursor)
            result = std::min<uint64_t>(result * 10 + static_cast<uint64_t>(*cursor - '0'), maximum);
        return result == 0 ? 1 : static_cast<uint32_t>(result);
    }

    core::Array<PictureHandle> ResolveBackgroundPictures(const style::StyledNode& node, ImageSource* images)
    {
        core::Array<PictureHandle> pictures;
        const core::Array<style::BackgroundImage>& layers = node.style->backgroundImage;
        pictures.Reserve(layers.Count());
        // Gives one entry for each layer, null where there is no url or no picture, so that the
        // index of a picture stays the index of its layer and SamePictures can compare entry by
        // entry.
        for (const style::BackgroundImage& layer : layers)
            pictures.PushBack(images != nullptr && !layer.url.IsEmpty() ? images->PictureForUrl(layer.url.View())
                                                                      : nullptr);
        return pictures;
    }

    // Appends none, one or several boxes to out. The cases are tested in a fixed order: text,
    // generated image, display none, display contents, br, replaced element, form control, and
    // only then an ordinary box. Each one relies on the earlier ones having been ruled out; a
    // replaced element, for example, returns before its children are looked at.
    void BuildBoxes(const style::StyledNode& node, ImageSource* images, ControlSource* controls, BoxArray& out,
                    bool blockify, uint32_t depth)
    {
        if (depth >= kMaxBoxTreeDepth)
            return;
        const bool isText = node.kind == 2 || (node.kind == 0 && node.node != nullptr &&
                                               node.node->nodeType == dom::TextNodeType);
        if (isText)
        {
            if (node.rare && !node.rare->firstLetterRecords.IsEmpty())
            {
                BuildFirstLetterBoxes(node, images, out, depth);
                return;
            }
            const uint64_t length = node.kind == 2 ? node.Rare().generatedText.Length()
                                                   : static_cast<const dom::Text*>(node.node)->data.Length();
            // Empty text gives no box, so it cannot count as inline content and open an anonymous
            // block.
            if (length == 0)
                return;
            core::Ptr<LayoutBox> box = NewNodeBox(BoxKind::Text, node);
            out.PushBack(box.Get());
            static_cast<void>(box.Detach());
            return;
        }
        if (node.kind == 3)
        {
            PictureHandle picture = images != nullptr ? images->PictureForUrl(node.Rare().imageURL.View()) : nullptr;
            // No picture, no box. Once the picture arrives, ArePseudoPicturesCurrent notices that
            // the box is absent and the parent is rebuilt.
            if (picture == nullptr)
                return;
            const ReplacedContent record = GeneratedImageContent(picture, *images);
            core::Ptr<LayoutBox> box = NewNodeBox(blockify ? BoxKind::BlockContainer : BoxKind::Inline, node);
            box->SetReplaced(record);
            out.PushBack(box.Get());
            static_cast<void>(box.Detach());
            return;
        }
        const dom::Element* element = BuilderElementOf(node);
        // Generated content without an element goes on only for kind 1. A document or comment node
        // gives nothing here; markers are built by BuildMarkerBox instead.
        if (element == nullptr && node.kind != 1)
            return;
        const style::ComputedStyle& style = node.style;
        if (style.display == 0)
            return;
        if (style.display == 3)
        {
            if (element != nullptr &&
                (IsReplacedElement(node, images) || NameGeneratesNothingAsContents(element->localName.View())))
                return;
            IndexPreviousContentsOf(node);
            // The element has no box of its own: its children's boxes go straight into the list of
            // the parent, under the parent's blockify. Markers are skipped, as there is no box to
            // attach them to.
            for (uint64_t index = 0; index < node.children.Count(); ++index)
            {
                const style::StyledNode& child = *node.children[index];
                if (child.kind == 4)
                    continue;
                const uint64_t first = out.Count();
                BuildBoxes(child, images, controls, out, blockify, depth + 1);
                NotePlaces(out, first, child, index);
            }
            return;
        }
        if (element != nullptr && element->localName.View().Equals("br"))
        {
            // As a child of a flex or grid container a br gives no box at all.
            if (!blockify)
            {
                core::Ptr<LayoutBox> box = NewNodeBox(BoxKind::LineBreak, node);
                out.PushBack(box.Get());
                static_cast<void>(box.Detach());
            }
            return;
        }
        const auto replacedKind = [&]() {
            const bool block = style.display == 1 || style.display == 5 || style.display == 7 || blockify ||
                               IsPositionedOrFloatingStyle(style);
            return block ? BoxKind::BlockContainer : BoxKind::Inline;
        };
        const auto emit = [&out](core::Ptr<LayoutBox> box) {
            out.PushBack(box.Get());
            static_cast<void>(box.Detach());
        };
        if (element != nullptr && IsReplacedElement(node, images))
        {
            core::Ptr<LayoutBox> reused = TakeReusableBox(node, replacedKind(), images, controls);
            emit(reused ? std::move(reused) : MakeReplacedBox(node, images, ReplacedContentOf(node, images), blockify));
            return;
        }
        if (element != nullptr && controls != nullptr)
        {
            ReplacedContent record;
            // The control source decides by its answer. If it says false, the record is ignored
            // and the element is built as an ordinary box with its children.
            if (controls->IntrinsicSize(node, record))
            {
                core::Ptr<LayoutBox> reused = TakeReusableBox(node, replacedKind(), images, controls);
                emit(reused ? std::move(reused) : MakeReplacedBox(node, images, record, blockify));
                return;
            }
        }
        const BoxKind kind = element != nullptr && element->IsHTML("button") ? ButtonBoxKindFor(style, blockify)
                                                                              : BoxKindFor(style, blockify);
        if (element != nullptr)
        {
            // Tried only after the kind is known, because an old box of another kind cannot stand
            // in. Pseudo-elements are not tried on their own; they come back only as part of a
            // reused element's subtree.
            core::Ptr<LayoutBox> reused = TakeReusableBox(node, kind, images, controls);
            if (reused)
            {
                emit(std::move(reused));
                return;
            }
        }
        // Must stand between the failed reuse and the loop over the children: each child looks for
        // its old box in the index, and without this step the whole subtree would be built anew. A
        // reused box skips it, since it keeps its children.
        IndexPreviousContentsOf(node);
        // The control source has just declined this node, but it might accept it once the
        // attributes are different. The box is marked so that later builds ask again.
        const bool controlChecks = element != nullptr && controls != nullptr && controls->MayAnswerFor(node);

        const bool childBlockify = IsFlexOrGridDisplayCode(style.display);
        // A details element without the open attribute shows only its first summary child. Its
        // pseudo-elements (kind 1) are still built.
        const bool closedDetails = element != nullptr && element->IsHTML("details") &&
                                   element->GetAttribute("open").Begin() == nullptr;
        const bool fieldset = element != nullptr && element->IsHTML("fieldset");
        OwnedBoxArray children;
        core::Ptr<LayoutBox> pendingMarker;
        bool summaryTaken = false;
        BoxReuseContext* const reuse = tCurrentBoxReuseContext;
        for (uint64_t index = 0; index < node.children.Count(); ++index)
        {
            PrefetchStyledChildrenAhead(node.children, index, reuse);
            const core::Ptr<style::StyledNode>& child = node.children[index];
            if (child->kind == 4)
            {
                if (fieldset)
                    continue;
                core::Ptr<LayoutBox> marker = BuildMarkerBox(*child, images, controls, depth);
                // With position code 0 the marker waits until the box exists and is attached
                // beside the content by SetMarker. With any other code it becomes an ordinary
                // child in its place among the content.
                if (style.listStylePosition == 0)
                    pendingMarker = std::move(marker);
                else
                {
                    children.boxes.PushBack(marker.Get());
                    static_cast<void>(marker.Detach());
                }
                continue;
            }
            if (closedDetails && child->kind != 1)
            {
                const dom::Element* childElement = BuilderElementOf(*child);
                if (summaryTaken || childElement == nullptr || !childElement->IsHTML("summary"))
                    continue;
                summaryTaken = true;
            }
            const uint64_t first = children.boxes.Count();
            BuildBoxes(*child, images, controls, children.boxes, childBlockify, depth + 1);
            // The dropped box must not reach NotePlaces. An inline box keeps its whitespace at
            // this point, because it is not known yet whether it will be split.
            if (kind != BoxKind::Inline && DropsWhitespaceAfterBlock(children.boxes, first))
                continue;
            NotePlaces(children.boxes, first, *child, index);
        }

        core::Array<PictureHandle> pictures = ResolveBackgroundPictures(node, images);
        core::Ptr<LayoutBox> box = NewNodeBox(kind, node);
        if (controlChecks)
            box->currencyChecks = 1;
        // The old box could not be reused but is still there: its position is copied and its
        // collapsed-border memo moved, as the old box has no further use for it. A node without a
        // single old box starts without either.
        if (LayoutBox* previous = PreviousBoxFor(node))
        {
            box->content.x = previous->content.x;
            box->content.y = previous->content.y;
            box->collapsedBorderMemo = std::move(previous->collapsedBorderMemo);
        }
        AttachPictures(*box, node, images, pictures);
        if (pendingMarker)
            box->SetMarker(std::move(pendingMarker));
        // Only td and th elements read the attributes. Any other element displayed as a cell keeps
        // the spans that a new box starts with.
        if (element != nullptr && kind == BoxKind::TableCell &&
            (element->IsHTML("td") || element->IsHTML("th") || element->localName.View().Equals("td") ||
             element->localName.View().Equals("th")))
        {
            box->rowSpan = ReadSpanAttribute(*element, "rowspan", 65534);
            box->columnSpan = ReadSpanAttribute(*element, "colspan", 1000);
        }
        else if (element != nullptr && ((kind == BoxKind::TableColumn && element->localName.View().Equals("col")) ||
                                        (kind == BoxKind::TableColumnGroup &&
                                         element->localName.View().Equals("colgroup"))))
        {
            box->rowSpan = 1;
            box->columnSpan = ReadSpanAttribute(*element, "span", 1000);
        }
        if (kind == BoxKind::Inline)
        {
            // Comes before the test for blocks. Stray table parts become inline tables here, which
            // are not block-level and so do not cause a split.
            WrapTableParts(*box, children.boxes);
            bool split = false;
            for (LayoutBox* child : children.boxes)
                split = split || (child != nullptr && IsInFlowBlockForSplit(*child));
            if (split)
            {
                // The single box is given up, since the parts are made afresh from the node. They
                // take the pictures from the local array, which is why AttachPictures was given a
                // copy.
                box.Reset();
                SplitInlineAroundBlocks(node, pictures, controlChecks, children.boxes, out);
                return;
            }
            for (uint64_t i = 0; i < children.boxes.Count(); ++i)
                if (children.boxes[i] != nullptr)
                    AppendOwned(*box, children.boxes, i);
        }
        else
        {
            // Whatever is not adopted is deleted with the children array when this function ends.
            AddChildren(*box, children.boxes);
        }
        emit(std::move(box));
    }

    BoxReuseContext* CurrentBoxReuseContext() noexcept { return tCurrentBoxReuseContext; }

    BoxReuseContext::~BoxReuseContext()
    {
        // Runs before the members are destroyed, so the thread already has its earlier context
        // back when the rest of the previous tree is deleted.
        tCurrentBoxReuseContext = saved;
    }

    // The node must not be null, because null marks a free slot; the callers test this. A node
    // once entered stays in the table even when its box is set to null, so count does not go down.
    bool BoxIndex::Insert(const style::StyledNode* node, LayoutBox* box, LayoutBox*& earlier)
    {
        // Keeps at least half of the slots free. The first insertion makes 16 slots, and the
        // ninth, with (8 + 1) * 2 = 18 above 16, makes 32. The size stays a power of two, which
        // the masks below rely on.
        if ((count + 1) * 2 > slots.Count())
        {
            core::Array<Slot> old;
            old.Swap(slots);
            slots.Resize(old.Count() < 16 ? 16 : old.Count() * 2);
            const uint64_t mask = slots.Count() - 1;
            for (const Slot& slot : old)
            {
                // Tests the node and not the box: entries mapped to null must survive the move, or
                // a split node would look new and one of its parts could be reused.
                if (slot.node == nullptr)
                    continue;
                uint64_t i = core::HashUInt64(reinterpret_cast<uintptr_t>(slot.node)) & mask;
                while (slots[i].node != nullptr)
                    i = (i + 1) & mask;
                slots[i] = slot;
            }
        }
        const uint64_t mask = slots.Count() - 1;
        uint64_t i = core::HashUInt64(reinterpret_cast<uintptr_t>(node)) & mask;
        // Linear probing. The loop ends because there is always a free slot in a table that is at
        // most half full.
        while (slots[i].node != nullptr && slots[i].node != node)
            i = (i + 1) & mask;
        if (slots[i].node == node)
        {
            // Second meeting: the caller gets the box held so far and the entry becomes null. On a
            // third meeting earlier is therefore null.
            earlier = slots[i].box;
            slots[i].box = nullptr;
            return false;
        }
        slots[i] = Slot{node, box};
        ++count;
        return true;
    }

    BoxIndex::Slot* BoxIndex::Find(const style::StyledNode* node) noexcept
    {
        // An empty table has no slot to probe, and its mask would wrap round to the largest
        // number. The returned pointer holds only until the next Insert, which may move the table.
        if (slots.IsEmpty() || node == nullptr)
            return nullptr;
        const uint64_t mask = slots.Count() - 1;
        for (uint64_t i = core::HashUInt64(reinterpret_cast<uintptr_t>(node)) & mask;; i = (i + 1) & mask)
        {
            if (slots[i].node == node)
                return &slots[i];
            if (slots[i].node == nullptr)
                return nullptr;
        }
    }

    void IndexChildrenOfPrevious(BoxReuseContext& context, LayoutBox* box)
    {
        BoxArray pending;
        // Goes through the boxes with a list of its own instead of recursion. Anonymous boxes are
        // passed through to their children; a box with a node is entered but not descended into,
        // as its own children are indexed when its node has to be rebuilt.
        pending.PushBack(box);
        const auto add = [&](LayoutBox* child) {
            if (child == nullptr)
                return;
            if (child->anonymous || child->styledNode == nullptr)
            {
                pending.PushBack(child);
                return;
            }
            LayoutBox* earlier = nullptr;
            if (!context.boxMap.Insert(child->styledNode, child, earlier))
            {
                // A node met twice was split into parts: none is reused, and its children may be
                // looked for in any of them.
                pending.PushBack(child);
                if (earlier != nullptr)
                    pending.PushBack(earlier);
            }
        };
        while (!pending.IsEmpty())
        {
            LayoutBox* at = pending[pending.Count() - 1];
            pending.Resize(pending.Count() - 1);
            // A box can be reached twice, as a part of a split node and again through its node.
            // Indexing its children a second time would make each look like a split node and map
            // it to null, so that none could be reused.
            if (at->indexedBuild == context.serial)
                continue;
            at->indexedBuild = context.serial;
            const uint64_t count = at->children.Count();
            for (uint64_t i = 0; i < count; ++i)
            {
                // The boxes lie apart in memory: the one a few ahead is loaded early.
                if (i + 4 < count && at->children[i + 4] != nullptr)
                    __builtin_prefetch(at->children[i + 4]);
                add(at->children[i]);
            }
            add(at->marker);
        }
    }

    uint8_t BoxSourcesCode(const ImageSource* images, const ControlSource* controls) noexcept
    {
        // The top bit is always set, so a finished tree differs from one whose code is still 0.
        // With both sources the code is 0x83, with pictures alone 0x81.
        return static_cast<uint8_t>(0x80 | (images != nullptr ? 1 : 0) | (controls != nullptr ? 2 : 0));
    }

    bool IsReplacedContentCurrent(const LayoutBox& box, ImageSource* images, ControlSource* controls)
    {
        const style::StyledNode* node = box.styledNode;
        if (node == nullptr)
            return true;
        const dom::Element* element = BuilderElementOf(*node);
        if (element != nullptr && IsReplacedElement(*node, images))
        {
            // An element known to host a nested document is not reused, so its record is made
            // afresh in each build that visits it.
            if (!box.isReplaced || (images != nullptr && images->IsKnown(*element)))
                return false;
            // Asked again even for an SVG tree: the source keeps a tree alive only for the layout
            // that asks for it, and the box names it with a plain pointer.
            return ReplacedContentOf(*node, images) == box.replaced;
        }
        ReplacedContent record;
        if (element != nullptr && controls != nullptr && controls->IntrinsicSize(*node, record))
            return box.isReplaced && record == box.replaced;
        // Nothing makes the element replaced now, so the old box is current only if it was not
        // replaced either.
        return !box.isReplaced;
    }

    bool ArePseudoPicturesCurrent(const LayoutBox& box, ImageSource* images, ControlSource*)
    {
        const style::StyledNode* node = box.styledNode;
        if (node == nullptr)
            return true;
        for (const core::Ptr<style::StyledNode>& child : node->children)
        {
            if (child->kind != 3)
                continue;
            const LayoutBox* made = nullptr;
            for (const LayoutBox* candidate : box.children)
                if (candidate != nullptr && candidate->styledNode == child.Get())
                    made = candidate;
            PictureHandle now = images != nullptr ? images->PictureForUrl(child->Rare().imageURL.View()) : nullptr;
            // BuildBoxes makes a box for a generated image only when it has a picture, so a box
            // without a picture, or a picture without a box, means that the situation has changed.
            if ((made == nullptr) != (now == nullptr))
                return false;
            if (made != nullptr && made->replaced.picture != now)
                return false;
        }
        return true;
    }

    bool IsBoxCurrent(const LayoutBox& box, ImageSource* images, ControlSource* controls)
    {
        const style::StyledNode* node = box.styledNode;
        // An anonymous box carries its parent's node, but it has no pictures of its own; compared
        // with that node it would wrongly fail.
        if (box.anonymous || node == nullptr || box.kind == BoxKind::Text)
            return true;
        if (node->kind == 3)
            return box.isReplaced &&
                   box.replaced.picture == (images != nullptr ? images->PictureForUrl(node->Rare().imageURL.View()) : nullptr);
        if (node->kind != 0 && node->kind != 1 && node->kind != 4)
            return true;
        if (!SamePictures(box.backgroundPictures, ResolveBackgroundPictures(*node, images)))
            return false;
        const core::String& source = node->style->borderImage.source;
        PictureHandle border = images != nullptr && !source.IsEmpty() ? images->PictureForUrl(source.View()) : nullptr;
        if (box.borderImagePicture != border)
            return false;
        // Real elements may turn into replaced content or back, and pseudo-elements and markers
        // may gain or lose generated images, so each gets its own last test.
        if (node->kind == 0)
            return IsReplacedContentCurrent(box, images, controls);
        return ArePseudoPicturesCurrent(box, images, controls);
    }

    bool IsSubtreeReusable(const LayoutBox& root, ImageSource* images, ControlSource* controls)
    {
        BoxReuseContext* context = tCurrentBoxReuseContext;
        // Iterative: each box is looked at once, its verdict memoised on the box for the rest of the
        // build (the builder's bookkeeping, not the box's geometry, hence the const casts).
        struct Frame
        {
            const LayoutBox* box;
            uint64_t next; // 0 the marker, then children 1..n
        };
        core::Array<Frame> stack;
        const bool byMarks = context != nullptr && context->checksByMarks != 0;
        // Looks at one box. True means that the box itself is current and has been put on the
        // stack for its children to be checked; false means that the answer is settled and stands
        // in result.
        const auto start = [&](const LayoutBox* box, bool& result) {
            // An unmarked box has nothing below it that could have gone out of date, so the whole
            // subtree is accepted without a visit.
            if (byMarks && box->currencyChecks == 0)
            {
                result = true;
                return false;
            }
            // Marks made with sources of other kinds say nothing: from here on every box of the
            // subtree is looked at.
            if (!byMarks && context != nullptr)
                const_cast<LayoutBox&>(*box).currencyChecks = 1;
            if (context != nullptr && box->reuseVerdictBuild == context->serial)
            {
                result = box->reuseVerdict != 0;
                return false;
            }
            if (!IsBoxCurrent(*box, images, controls))
            {
                if (context != nullptr)
                {
                    LayoutBox& memo = const_cast<LayoutBox&>(*box);
                    memo.reuseVerdictBuild = context->serial;
                    memo.reuseVerdict = 0;
                }
                result = false;
                return false;
            }
            stack.PushBack(Frame{box, 0});
            return true;
        };
        bool result = true;
        if (!start(&root, result))
            return result;
        bool failed = false;
        while (!stack.IsEmpty())
        {
            Frame& frame = stack[stack.Count() - 1];
            const LayoutBox* box = frame.box;
            const LayoutBox* child = nullptr;
            if (!failed)
            {
                // Empty slots are skipped: they are left behind by boxes that this build has
                // already taken from the old tree.
                while (child == nullptr && frame.next <= box->children.Count())
                {
                    child = frame.next == 0 ? box->marker : box->children[frame.next - 1];
                    // Advanced before start is called, because start may push a frame and move the
                    // stack's storage. The frame reference is not used after that.
                    ++frame.next;
                }
            }
            if (child == nullptr)
            {
                // The verdict is written when a box is left. When an ancestor turns out not to be
                // reusable, the builder goes down and asks for the children one by one, and those
                // finished here answer at once.
                if (context != nullptr && box->reuseVerdictBuild != context->serial)
                {
                    LayoutBox& memo = const_cast<LayoutBox&>(*box);
                    memo.reuseVerdictBuild = context->serial;
                    memo.reuseVerdict = failed ? 0 : 1;
                }
                stack.Resize(stack.Count() - 1);
                continue;
            }
            bool childResult = true;
            // After a failure no further child is looked at. The boxes still on the stack are the
            // ancestors of the failed box, so each rightly gets verdict 0 as the stack is emptied.
            if (!start(child, childResult) && !childResult)
                failed = true;
        }
        return !failed;
    }

    bool IsTreeCurrent(const LayoutBox& root, ImageSource* images, ControlSource* controls)
    {
        // Marks made with other kinds of sources prove nothing, so the whole tree is checked box
        // by box then.
        if (root.builtSources == 0 || root.builtSources != BoxSourcesCode(images, controls))
            return EveryBoxOfTree(root, [&](const LayoutBox& box) { return IsBoxCurrent(box, images, controls); });
        core::Array<const LayoutBox*> pending;
        // Descends only through marked boxes, which finds all of them because a mark is passed on
        // to the ancestors. An unmarked root therefore means that the tree is current.
        if (root.currencyChecks != 0)
            pending.PushBack(&root);
        while (!pending.IsEmpty())
        {
            const LayoutBox* box = pending[pending.Count() - 1];
            pending.Resize(pending.Count() - 1);
            if (!IsBoxCurrent(*box, images, controls))
                return false;
            // In document order, as EveryBoxOfTree goes: the sources see their pictures asked for in that order.
            for (uint64_t i = box->children.Count(); i-- > 0;)
                if (box->children[i] != nullptr && box->children[i]->currencyChecks != 0)
                    pending.PushBack(box->children[i]);
            if (box->marker != nullptr && box->marker->currencyChecks != 0)
                pending.PushBack(box->marker);
        }
        return true;
    }

    core::Ptr<LayoutBox> TakeReusableBox(const style::StyledNode& node, BoxKind kind, ImageSource* images,
                                         ControlSource* controls)
    {
        BoxReuseContext* context = tCurrentBoxReuseContext;
        // A node restyled since the old tree was built, itself or somewhere below, cannot give its
        // old subtree back. It is turned down here before any source is asked.
        if (context == nullptr || node.kind != 0 || node.generation > context->generation)
            return nullptr;
        BoxIndex::Slot* entry = context->boxMap.Find(&node);
        if (entry == nullptr || entry->box == nullptr)
            return nullptr;
        LayoutBox* box = entry->box;
        // The subtree check comes last, being the costly one: it may visit many boxes and ask the
        // sources for pictures.
        if (box->styledNode != &node || box->kind != kind || !IsSubtreeReusable(*box, images, controls))
            return nullptr;
        core::Ptr<LayoutBox> taken;
        if (LayoutBox* parent = box->parent)
        {
            // From the slot after the last taken sibling on, wrapping round.
            const uint64_t count = parent->children.Count();
            // If slot 4 was taken last, the search starts at 5; with 10 slots it reaches 9 and
            // then goes on at 0. Siblings are mostly taken in order, so the first look usually
            // succeeds and a long list is not searched from its start for each child.
            const uint64_t from = context->lastParent == parent && context->nextSlot < count ? context->nextSlot : 0;
            uint64_t slot = count;
            for (uint64_t n = 0; n < count && slot == count; ++n)
            {
                const uint64_t i = from + n < count ? from + n : from + n - count;
                if (parent->children[i] == box)
                    slot = i;
            }
            if (slot == count)
                return nullptr;
            context->lastParent = parent;
            context->nextSlot = slot + 1;
            // The slot is emptied but not removed, so the positions of the siblings stay valid for
            // nextSlot and for the frames of a check. The old parent no longer owns the box.
            parent->children[slot] = nullptr;
            parent->DropNodeMaps();
            box->parent = nullptr;
            taken.Reset(box);
        }
        else if (context->previous.Get() == box)
        {
            // Without a parent it can only be the root of the old tree, which the context owns, so
            // ownership comes from there.
            taken.Reset(context->previous.Detach());
        }
        else
        {
            return nullptr;
        }
        // Both describe the place in the old tree: the pointer names an inline part that may be
        // deleted with that tree. If they still apply, they have to be set again in the new one.
        box->enclosingInline = nullptr;
        box->isRenderedLegend = 0;
        // The box now has an owner in the new tree, so the entry must not offer it a second time.
        entry->box = nullptr;
        return taken;
    }

    core::Ptr<LayoutBox> BuildBoxTree(const style::StyledNode* root, ImageSource* images, ControlSource* controls,
                                      core::Ptr<LayoutBox> previous, uint32_t generation)
    {
        BoxReuseContext context;
        context.saved = tCurrentBoxReuseContext;
        // Cleared first, so that a build inside another one does not take boxes from the outer
        // build's previous tree. It is set again below only if this build has an old tree.
        tCurrentBoxReuseContext = nullptr;
        if (root != nullptr && root->kind == 0 && root->node != nullptr &&
            root->node->nodeType == dom::DocumentNodeType)
        {
            // A document has no box itself: its first element child is the root of the tree.
            const style::StyledNode* element = nullptr;
            for (const core::Ptr<style::StyledNode>& child : root->children)
                if (element == nullptr && BuilderElementOf(*child) != nullptr)
                    element = child.Get();
            root = element;
        }
        if (root == nullptr)
            return nullptr;
        if (previous)
        {
            context.previous = std::move(previous);
            context.generation = generation;
            context.serial = NextLayoutSerial();
            const uint8_t sources = BoxSourcesCode(images, controls);
            context.checksByMarks = context.previous->builtSources == sources ? 1 : 0;
            LayoutBox* old = context.previous.Get();
            LayoutBox* unused = nullptr;
            // If the old root stands for a node, that node alone is entered, and the rest of the
            // index is filled as the build descends. An anonymous root has no entry of its own, so
            // its children are entered at once.
            if (old->anonymous || old->styledNode == nullptr)
                IndexChildrenOfPrevious(context, old);
            else
                context.boxMap.Insert(old->styledNode, old, unused);
            tCurrentBoxReuseContext = &context;
        }
        // Declared after the context and so destroyed before it. The replaced boxes live until the
        // build has ended, as the index may still point at them.
        OwnedBoxArray replaced;
        if (context.previous && PatchPreviousTree(*root, context, images, controls, replaced))
        {
            // A successful plan starts by keeping the root, so the tree that is returned is the
            // old one with new boxes in some of its slots.
            core::Ptr<LayoutBox> kept(context.previous.Detach());
            kept->builtSources = BoxSourcesCode(images, controls);
            return kept;
        }
        OwnedBoxArray list;
        BuildBoxes(*root, images, controls, list.boxes, false);
        // The root gives no box, for example with display none. What is left of the old tree is
        // deleted with the context.
        if (list.boxes.IsEmpty())
            return nullptr;
        if (list.boxes.Count() == 1 && IsBlockLevelKind(list.boxes[0]->kind))
        {
            core::Ptr<LayoutBox> only(list.boxes[0]);
            list.boxes[0] = nullptr;
            only->builtSources = BoxSourcesCode(images, controls);
            return only;
        }
        // The root must be one block-level box. If it gave an inline box, or several after a
        // split, they are put into a block container made for the same node, with the marks and
        // pictures that an ordinary box of the node would have.
        core::Ptr<LayoutBox> wrapper = NewNodeBox(BoxKind::BlockContainer, *root);
        if (controls != nullptr && controls->MayAnswerFor(*root))
            wrapper->currencyChecks = 1;
        AttachPictures(*wrapper, *root, images, ResolveBackgroundPictures(*root, images));
        // Boxes that the wrapper does not adopt stay in the list and are deleted with it.
        AddChildren(*wrapper, list.boxes);
        wrapper->builtSources = BoxSourcesCode(images, controls);
        return wrapper;
    }
}
