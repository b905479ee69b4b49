/*
 * Owns and links the boxes of a layout tree, answers questions about their style, text and
 * rectangles, and shifts finished geometry. A box gets its source through SetSource and joins the
 * tree through AppendChild or SetMarker, which take ownership, set the parent link and pass the
 * currencyChecks mark upwards. Style questions go through StyleForQueries, so an anonymous box
 * answers them as a box without a style. Node lookups on a root use a map that is checked against
 * a process-wide append count, while dependency flags are gathered once from the leaves up and
 * kept in each box. Deletion, moving and both kinds of subtree search use explicit work lists in
 * place of recursion, since pages can nest very deeply.
 */
#include "browser/layout/LayoutBox.h"
#include "browser/layout/BoxTransforms.h"
#include "browser/style/StyledNode.h"

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/Node.h"
#include "browser/style/ComputedStyle.h"

#include <algorithm>
#include <atomic>

namespace browser::layout
{
    namespace
    {
        constexpr uint8_t kBoxPositionAbsolute = 2;
        constexpr uint8_t kBoxPositionFixed = 3;
        // contain bits: layout and paint.
        constexpr uint8_t kBoxContainLayoutOrPaint = 4 | 16;

        // One range test takes in four display codes; IsSubgridIn accepts just 7 and 8, the grid
        // ones.
        bool IsFlexOrGridContainerDisplay(uint8_t display) noexcept
        {
            return display >= 5 && display <= 8;
        }

        // The counter is a function-local static, so it is initialised on first use, and every
        // tree in the process shares it.
        std::atomic<uint64_t>& LayoutBoxAppendCount() noexcept
        {
            static std::atomic<uint64_t> count{0};
            return count;
        }

        // Inline tables, table parts and captions are left out, so HasInFlowBlockChild does not
        // count them.
        bool IsBlockLevelForFlow(BoxKind kind) noexcept
        {
            return kind == BoxKind::BlockContainer || kind == BoxKind::AnonymousBlock || kind == BoxKind::Table;
        }

        bool IsAbsolutelyPositionedStyle(const style::ComputedStyle& style) noexcept
        {
            return style.position == kBoxPositionAbsolute || style.position == kBoxPositionFixed;
        }
    }

    // A box without a parent keeps its float, and so does one under an anonymous box: that parent
    // reports no style, so it cannot be recognised as a flex or grid container even when it stands
    // inside one.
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

    // Floats need no test of their own here: once the parent is known to be a grid container,
    // IsFloating would answer false anyway. An anonymous box between the two grids breaks the
    // relation, because its style reads as null.
    bool LayoutBox::IsSubgridIn(uint32_t axis) const noexcept
    {
        const style::ComputedStyle* own = StyleForQueries();
        if (own == nullptr || kind != BoxKind::BlockContainer || (own->display != 7 && own->display != 8) ||
            IsAbsolutelyPositionedStyle(*own) || parent == nullptr)
            return false;
        const style::ComputedStyle* parentStyle = parent->StyleForQueries();
        if (parentStyle == nullptr || (parentStyle->display != 7 && parentStyle->display != 8))
            return false;
        return (axis == 1 ? own->gridTemplateColumns : own->gridTemplateRows).isSubgrid != 0;
    }

    // With base 200, a left margin of 10%, a drawn left border of 3 and a left padding of 5, the
    // start edge on axis 1 is 20 + 3 + 5 = 28. The vertical axis resolves its percentages against
    // the same base, so the caller picks the right one.
    EdgeExtents LayoutBox::SubgridEdges(float base, uint32_t axis) const noexcept
    {
        const style::ComputedStyle* own = StyleForQueries();
        if (own == nullptr)
            return EdgeExtents();
        const auto margin = [base](const style::TaggedLP& value) {
            return value.kind == 1 ? 0.0f : value.value.Resolve(base);
        };
        // Border styles 0 and 1 take no space, so a width left in the style must not be added for
        // them.
        const auto border = [](float width, uint8_t borderStyle) {
            return borderStyle == 0 || borderStyle == 1 ? 0.0f : width;
        };
        EdgeExtents edges;
        if (axis == 1)
        {
            edges.start = margin(own->marginLeft) + border(own->borderLeftWidth, own->borderLeftStyle) +
                          own->paddingLeft.Resolve(base);
            edges.end = margin(own->marginRight) + border(own->borderRightWidth, own->borderRightStyle) +
                        own->paddingRight.Resolve(base);
        }
        else
        {
            edges.start = margin(own->marginTop) + border(own->borderTopWidth, own->borderTopStyle) +
                          own->paddingTop.Resolve(base);
            edges.end = margin(own->marginBottom) + border(own->borderBottomWidth, own->borderBottomStyle) +
                        own->paddingBottom.Resolve(base);
        }
        return edges;
    }

    // IsFloating answers false for absolutely positioned boxes, so they are tested separately. A
    // box with a float value inside a flex or grid container counts as in flow.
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
        // Tested before the box kind is looked at, so a filter counts on inline boxes too. A box
        // without a parent is passed over here but may still qualify through the tests below.
        if (!own->filter.IsEmpty() && parent != nullptr)
            return true;
        const bool inlineOrText = kind == BoxKind::Inline || kind == BoxKind::Text;
        // Containment has no effect on inline and text boxes; the transform properties further
        // down depend on IsTransformable instead.
        if ((own->contain & kBoxContainLayoutOrPaint) != 0 && !inlineOrText)
            return true;
        if (!IsTransformable(*this))
            return false;
        return !own->transform.IsEmpty() || !own->translate.none || !own->rotate.none || !own->scale.none ||
               own->perspectiveSet || own->transformStyle == 1;
    }

    // A content box at x 20 with width 100 and paddings of 5 left and 7 right gives x 15 and width
    // 112.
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
        // Reached by boxes without a style as well, which therefore use the border box.
        LayoutRect border = box.BorderRect();
        // A table's border box takes in its captions.
        if (box.kind == BoxKind::Table || box.kind == BoxKind::InlineTable)
            for (const LayoutBox* child : box.children)
                if (child != nullptr && child->kind == BoxKind::TableCaption)
                    border = Unite(border, child->BorderRect());
        // For a table at y 30 with height 100 and a caption at y 10 with height 20, the union
        // starts at y 10 and is 120 high.
        return border;
    }

    // The first number handed out is 1, because fetch_add returns the value before the addition.
    // Relaxed order is enough: callers need distinct numbers, and no other memory is published
    // through the counter.
    uint64_t NextLayoutBoxSerial() noexcept
    {
        static std::atomic<uint64_t> counter{0};
        return counter.fetch_add(1, std::memory_order_relaxed) + 1;
    }

    LayoutBox::~LayoutBox()
    {
        // Detach the subtree into a work list so that deleting a deep tree never recurses.
        core::Array<LayoutBox*> pending;
        // Moves ownership of the children and the marker from the box to the list. The box must
        // end up with neither, or its own destructor would delete them a second time.
        const auto takeOwned = [&pending](LayoutBox* box) noexcept {
            // Box reuse leaves empty slots in the previous tree.
            for (LayoutBox* child : box->children)
                if (child != nullptr)
                    pending.PushBack(child);
            box->children.Clear();
            if (box->marker != nullptr)
                pending.PushBack(box->marker);
            box->marker = nullptr;
        };
        try
        {
            takeOwned(this);
            while (!pending.IsEmpty())
            {
                LayoutBox* box = pending[pending.Count() - 1];
                pending.Resize(pending.Count() - 1);
                // Emptied before it is deleted, so the nested destructor call finds nothing to
                // take and returns without going deeper.
                takeOwned(box);
                delete box;
            }
        }
        catch (...)
        {
            // Out of memory while growing the work list: fall back to deleting what is left in
            // place (recursion bounded by what memory allowed to list).
            for (LayoutBox* box : pending)
                delete box;
            for (LayoutBox* child : children)
                delete child;
            delete marker;
        }
    }

    // The generated text is kept as a view and not copied. A repeated call replaces the whole
    // record, which is why htmlName goes back to Other before the node is examined.
    void LayoutBox::SetSource(const style::StyledNode* source, const dom::Node* node,
                              core::StringView generatedText) noexcept
    {
        styledNode = source;
        m_node = node;
        m_generatedText = generatedText;
        htmlName = LayoutHtmlName::Other;
        // Looks at the float value alone, without asking about the parent: a floated flex item is
        // recorded as 1 here although IsFloating says false for it.
        builtOutOfFlow =
            !anonymous && style != nullptr && (IsAbsolutelyPositionedStyle(*style) || style->cssFloat != 0) ? 1 : 0;
        // A pseudo-element's record names its originating element, but only that element's own box
        // (and the anonymous boxes made for it) is laid out as a body, button or fieldset.
        const bool generated = source != nullptr && source->kind != 0;
        if (!generated && node != nullptr && node->nodeType == dom::ElementNodeType)
        {
            // The cast relies on the node type checked just above.
            const auto* element = static_cast<const dom::Element*>(node);
            if (element->IsHTML("body"))
                htmlName = LayoutHtmlName::Body;
            else if (element->IsHTML("button"))
                htmlName = LayoutHtmlName::Button;
            else if (element->IsHTML("fieldset"))
                htmlName = LayoutHtmlName::Fieldset;
        }
    }

    // Returns the appended box as a plain pointer; the tree owns it from here on.
    LayoutBox* LayoutBox::AppendChild(core::Ptr<LayoutBox> child)
    {
        LayoutBox* box = child.Get();
        // Capacity goes 1, 2, 4, 8, so the many boxes with a single child hold one slot, while
        // long child lists still grow at a constant average cost per append.
        if (children.Count() == children.Capacity())
            children.Reserve(children.Capacity() == 0 ? 1 : children.Capacity() * 2);
        // The smart pointer lets go only after the array holds the box. If growing the array
        // throws, the child is still owned by the argument and is freed with it.
        children.PushBack(box);
        (void)child.Detach();
        box->parent = this;
        DropNodeMaps();
        // The child may arrive with a whole subtree that was marked before it had this parent, so
        // its mark has to be carried up now.
        if (box->currencyChecks != 0)
            NoteCurrencyChecks();
        return box;
    }

    // Stopping at the first marked box relies on the rule that the ancestors of a marked box are
    // marked too. Code that attaches a box must keep that rule, as AppendChild and SetMarker do;
    // otherwise the reuse checks would skip a subtree they need to look into.
    void LayoutBox::NoteCurrencyChecks() noexcept
    {
        for (LayoutBox* box = this; box != nullptr && box->currencyChecks == 0; box = box->parent)
            box->currencyChecks = 1;
    }

    // An empty pointer just removes the present marker, and the result is then null. The node maps
    // stay valid, since FindBoxForNode does not visit markers. A mark raised for the earlier
    // marker is not lowered, which costs at most some needless checks.
    LayoutBox* LayoutBox::SetMarker(core::Ptr<LayoutBox> markerBox)
    {
        delete marker;
        marker = markerBox.Detach();
        if (marker != nullptr)
        {
            marker->parent = this;
            if (marker->currencyChecks != 0)
                NoteCurrencyChecks();
        }
        return marker;
    }

    void LayoutBox::SetReplaced(const ReplacedContent& content)
    {
        replaced = content;
        isReplaced = 1;
        // On a box not yet in a tree this marks the box alone; AppendChild or SetMarker passes the
        // mark on later.
        NoteCurrencyChecks();
    }

    // A page holds one for each element, text and anonymous box: beyond 512 bytes each would take
    // the small-block heap's next size class, 640 bytes.
    static_assert(sizeof(LayoutBox) <= 512, "LayoutBox outgrew its size class: move a rarely used field to LayoutBoxRareData");

    void LayoutBox::DropNodeMaps() noexcept
    {
        // Only a root holds a map; walking every ancestor on each append would make building a
        // deep tree quadratic. A process-wide count of appends stands for "some tree changed": a
        // map made under another count is stale and is dropped by the next query.
        LayoutBoxAppendCount().fetch_add(1, std::memory_order_relaxed);
        if (rareData)
            rareData->nodeMap.Reset();
    }

    // Looks at direct children only. A container whose block children are all floated or
    // absolutely positioned gives false, as does one with only inline content.
    bool LayoutBox::HasInFlowBlockChild() const noexcept
    {
        for (const LayoutBox* child : children)
            if (IsBlockLevelForFlow(child->kind) &&
                (child->anonymous || child->StyleForQueries() == nullptr || !child->IsOutOfFlow()))
                return true;
        return false;
    }

    // The result is a view into the DOM text or the generated text, so it is good only while that
    // text stays unchanged.
    core::StringView LayoutBox::Text() const noexcept
    {
        if (kind != BoxKind::Text || !HasStyledNode())
            return {};
        core::StringView text = m_generatedText;
        // Generated text (a first letter's, say) may name the DOM text it came from: its own text wins.
        if (m_node != nullptr && m_node->nodeType == dom::TextNodeType && (styledNode == nullptr || styledNode->kind != 2))
            text = static_cast<const dom::Text*>(m_node)->data.View();
        if (!hasTextRange)
            return text;
        // Clamping the start first keeps the subtraction below from wrapping around. With 10 bytes
        // of text, start 8 and length 5 give the last 2 bytes, and start 12 gives an empty view at
        // the end.
        const uint64_t start = std::min(textStart, text.Length());
        const uint64_t length = std::min(textLength, text.Length() - start);
        return core::StringView(text.Begin() + start, text.Begin() + start + length);
    }

    bool LayoutBox::IsCollapsibleWhitespaceText() const noexcept
    {
        if (kind != BoxKind::Text)
            return false;
        // With no source there is no text to show, so the box counts as whitespace. Empty text
        // does too, as the loop below finds nothing against it. The white-space property is not
        // consulted, so preserved spaces also pass.
        if (!HasStyledNode())
            return true;
        for (const char c : Text())
            if (c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r')
                return false;
        return true;
    }

    LayoutBox* LayoutBox::FindBoxForNode(const dom::Node* node)
    {
        if (node == nullptr)
            return nullptr;
        if (parent == nullptr)
        {
            // Read before the walk, so that an append counted while the map is being built leaves
            // it under the older number and the next query builds it again.
            const uint64_t appends = LayoutBoxAppendCount().load(std::memory_order_relaxed);
            LayoutBoxRareData& rare = Rare();
            // The count covers all trees: a map built under count 40 is dropped once any box
            // anywhere has been appended, even if this tree did not change.
            if (rare.nodeMap && rare.nodeMapAppendCount != appends)
                rare.nodeMap.Reset();
            if (!rare.nodeMap)
            {
                auto map = core::Ptr<core::HashMap<const dom::Node*, LayoutBox*>>(
                    new core::HashMap<const dom::Node*, LayoutBox*>());
                core::Array<LayoutBox*> stack;
                stack.PushBack(this);
                while (!stack.IsEmpty())
                {
                    LayoutBox* box = stack[stack.Count() - 1];
                    stack.Resize(stack.Count() - 1);
                    // TryInsert keeps the entry already present, so when a node has several boxes,
                    // such as the pieces of a split inline, the first one reached stays.
                    if (!box->anonymous && box->m_node != nullptr)
                        map->TryInsert(box->m_node, box);
                    // Pushed last to first so that the first child is popped next: for children A
                    // and B the walk visits A, everything below A, then B. Document order depends
                    // on this.
                    for (uint64_t i = box->children.Count(); i-- > 0;)
                        stack.PushBack(box->children[i]);
                }
                // Stored only when complete; if an allocation fails during the walk, no partial
                // map is left to answer later queries.
                rare.nodeMap = std::move(map);
                rare.nodeMapAppendCount = appends;
            }
            const auto* found = rare.nodeMap->FindNode(node);
            return found != nullptr ? found->value : nullptr;
        }
        // Below the root nothing is remembered, so each call walks the subtree until it finds a
        // match. Repeated lookups are cheaper on the root.
        core::Array<LayoutBox*> stack;
        stack.PushBack(this);
        while (!stack.IsEmpty())
        {
            LayoutBox* box = stack[stack.Count() - 1];
            stack.Resize(stack.Count() - 1);
            if (!box->anonymous && box->m_node == node)
                return box;
            for (uint64_t i = box->children.Count(); i-- > 0;)
                stack.PushBack(box->children[i]);
        }
        return nullptr;
    }

    // A negative margin pulls its edge inwards: content x 50 with left padding 5, border 1 and
    // margin -10 gives x 50 - 5 - 1 + 10 = 54.
    LayoutRect LayoutBox::MarginBox() const noexcept
    {
        LayoutRect box;
        box.x = content.x - padding.left - border.left - margin.left;
        box.y = content.y - padding.top - border.top - margin.top;
        box.width = content.width + padding.left + padding.right + border.left + border.right + margin.left +
                    margin.right;
        box.height = content.height + padding.top + padding.bottom + border.top + border.bottom + margin.top +
                     margin.bottom;
        return box;
    }

    // Shifts what this box itself stores in document coordinates. Sizes, edge widths and the
    // relative and sticky offsets are distances, so they stay as they are.
    void LayoutBox::MoveOwnFieldsBy(float dx, float dy) noexcept
    {
        content.x += dx;
        content.y += dy;
        // Moves along with the content box, so the distance a later reuse works out between this
        // origin and the new one remains correct.
        contentsOrigin.x += dx;
        contentsOrigin.y += dy;
        staticPosition.x += dx;
        staticPosition.y += dy;
        if (hasStaticRect)
        {
            staticRect.x += dx;
            staticRect.y += dy;
        }
        for (CollapsedBorderSegment& segment : collapsedBorders)
        {
            segment.rect.x += dx;
            segment.rect.y += dy;
        }
        for (LineBox& line : lines)
            MoveLineBoxBy(line, dx, dy);
    }

    // The baselines and the left and right limits are document positions too, not distances from
    // the line's corner, so each must move with it: after dy 5, a baseline at 112 stands at 117.
    // Overflow extents are horizontal positions and mean something only when present.
    void MoveLineBoxBy(LineBox& line, float dx, float dy) noexcept
    {
        line.x += dx;
        line.y += dy;
        line.baseline += dy;
        line.leftLimit += dx;
        line.rightLimit += dx;
        if (line.leftOverflow.present)
            line.leftOverflow.extent += dx;
        if (line.rightOverflow.present)
            line.rightOverflow.extent += dx;
        for (LineFragment& fragment : line.fragments)
        {
            fragment.x += dx;
            fragment.y += dy;
            fragment.baseline += dy;
        }
    }

    // Clearing the stamp is enough. The bounds and flags keep their old values, which count for
    // nothing until a new stamp is set.
    void LayoutBox::ForgetInkBounds() noexcept
    {
        // A box whose bounds are gone has none above it either (each forgetting goes to the root).
        for (LayoutBox* box = this; box != nullptr && box->inkStamp != 0; box = box->parent)
            box->inkStamp = 0;
    }

    void LayoutBox::MoveBy(float dx, float dy) noexcept
    {
        if (dx == 0 && dy == 0)
            return;
        // An explicit stack keeps deep trees off the thread stack; a failed allocation moves the
        // rest recursively, one level at a time.
        core::Array<LayoutBox*> stack;
        try
        {
            stack.PushBack(this);
            while (!stack.IsEmpty())
            {
                LayoutBox* box = stack[stack.Count() - 1];
                stack.Resize(stack.Count() - 1);
                // Positions are absolute, so moving a parent does not carry its descendants; each
                // box needs the same shift. The order of visits therefore does not matter.
                box->MoveOwnFieldsBy(dx, dy);
                if (box->marker != nullptr)
                    stack.PushBack(box->marker);
                for (LayoutBox* child : box->children)
                    stack.PushBack(child);
            }
        }
        catch (...)
        {
            for (LayoutBox* box : stack)
            {
                box->MoveOwnFieldsBy(dx, dy);
                if (box->marker != nullptr)
                    box->marker->MoveBy(dx, dy);
                for (LayoutBox* child : box->children)
                    child->MoveBy(dx, dy);
            }
        }
    }

    namespace
    {
        // The box's own flags, without its descendants.
        uint8_t OwnDependencyFlags(const LayoutBox& box) noexcept
        {
            // An anonymous box adds no dependency of its own, but DependencyFlags still merges in
            // what its children report.
            const style::ComputedStyle* style = box.StyleForQueries();
            if (style == nullptr)
                return kDependencyFlagsValid;
            constexpr uint8_t kStretch = 4;
            constexpr uint8_t kPositionRelative = 1;
            constexpr uint8_t kPositionSticky = 4;
            const bool heightPercentage = style->height.kind == 0 && style->height.value.IsPercentage();
            const bool minPercentage = !style->minHeightAuto && style->minHeight.IsPercentage();
            const bool maxPercentage = style->maxHeight.present && style->maxHeight.value.IsPercentage();
            // A stretched height is taken from the containing block, so it depends on that height
            // just as a percentage does.
            const bool stretch = style->heightKeyword == kStretch || style->minHeightKeyword == kStretch ||
                                 style->maxHeightKeyword == kStretch;
            // Percentages in top and bottom are counted only for relative and sticky boxes.
            const bool offsetPercentage =
                (style->position == kPositionRelative || style->position == kPositionSticky) &&
                ((style->top.kind == 0 && style->top.value.IsPercentage()) ||
                 (style->bottom.kind == 0 && style->bottom.value.IsPercentage()));
            uint8_t flags = kDependencyFlagsValid;
            if (heightPercentage || minPercentage || maxPercentage || stretch || offsetPercentage)
                flags |= kDependsOnPercentageBlockSize;
            if (style->position == kPositionSticky)
                flags |= kHasStickyInside;
            // The sign of a calculated margin is not known before it is resolved, so it counts as
            // possibly negative. Otherwise either number below zero is enough: value 10 with
            // offset -4 sets the flag. An auto margin does not.
            const auto mayBeNegative = [](const style::TaggedLP& margin) {
                return margin.kind == 0 && (!margin.value.calc.IsNull() || margin.value.value < 0 || margin.value.offset < 0);
            };
            if (mayBeNegative(style->marginTop) || mayBeNegative(style->marginBottom))
                flags |= kMayRiseAboveContent;
            return flags;
        }
    }

    uint8_t LayoutBox::DependencyFlags()
    {
        // The valid bit tells a finished box with no dependencies (1) from one not yet examined
        // (0).
        if (dependencyFlags & kDependencyFlagsValid)
            return dependencyFlags;
        // Post-order over the boxes not yet known, with an explicit stack: a box is finished once
        // all of its children and its marker are.
        struct Pending
        {
            LayoutBox* box;
            bool childrenPushed;
        };
        core::Array<Pending> stack;
        stack.PushBack({this, false});
        while (!stack.IsEmpty())
        {
            // This reference is good only until the next push, which may move the array. The box
            // pointer is therefore copied out and childrenPushed is set before anything is pushed.
            Pending& top = stack[stack.Count() - 1];
            LayoutBox* box = top.box;
            if (!top.childrenPushed)
            {
                top.childrenPushed = true;
                if (box->marker != nullptr && !(box->marker->dependencyFlags & kDependencyFlagsValid))
                    stack.PushBack({box->marker, false});
                // A child already known is not visited again; its stored bits are merged when this
                // box is finished.
                for (LayoutBox* child : box->children)
                    if (!(child->dependencyFlags & kDependencyFlagsValid))
                        stack.PushBack({child, false});
                continue;
            }
            // Second visit: everything pushed above this entry has been finished and removed, so
            // the children and the marker all hold valid flags.
            stack.Resize(stack.Count() - 1);
            uint8_t flags = OwnDependencyFlags(*box);
            if (box->marker != nullptr)
                flags |= box->marker->dependencyFlags;
            for (const LayoutBox* child : box->children)
                flags |= child->dependencyFlags;
            // A leaf with a percentage height gets 1 | 2 = 3 and a sticky sibling 1 | 4 = 5, so
            // their plain parent gets 7. Each box visited keeps its own result, so later queries
            // further down are answered at once.
            box->dependencyFlags = flags;
        }
        return dependencyFlags;
    }
}
