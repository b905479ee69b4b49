/*
 * Keeps live ranges in step with the tree and carries out their content operations. A Range holds
 * the wrappers of its two container nodes with an offset for each and enters itself in the
 * engine's liveRanges; the free functions for tree changes walk that list and let a range adjust
 * its points to an insertion, removal, data change, split or merge. Deleting, extracting and
 * cloning first measure the range into a RangeShape of start chain, middle and end chain. The new
 * boundary point is fixed before nodes go, as removals move the live points. A StaticRange holds
 * points too but is not entered in the list.
 */
#include "browser/scripting/ranges/Range.h"
#include "browser/scripting/ranges/Selection.h"

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/mutation/MutationSteps.h"
#include "browser/scripting/dom/NodeBindings.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "core/Exception.h"
#include "core/Format.h"
#include "core/WideString.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    const uint8_t Range::ClassTag = 0;
    const uint8_t StaticRange::ClassTag = 0;

    namespace range_impl
    {
    namespace
    {
        constexpr uint32_t RangeInterface = 26;

        bool IsText(const dom::Node* node) noexcept { return node != nullptr && node->nodeType == dom::TextNodeType; }

        bool IsCharacterData(dom::Node* node) noexcept { return CharacterDataOf(node) != nullptr; }

        // A node is its own inclusive ancestor, and a null node has none. The climb follows parent
        // alone, so it ends at a shadow root and does not go on to the host.
        bool IsInclusiveAncestor(const dom::Node* ancestor, const dom::Node* node) noexcept
        {
            for (; node != nullptr; node = node->parent)
                if (node == ancestor)
                    return true;
            return false;
        }

        const dom::Node* Root(const dom::Node* node) noexcept
        {
            while (node->parent != nullptr)
                node = node->parent;
            return node;
        }

        uint64_t Depth(const dom::Node* node) noexcept
        {
            uint64_t depth = 0;
            for (; node->parent != nullptr; node = node->parent)
                ++depth;
            return depth;
        }

        // The first inclusive ancestor of a that is an inclusive ancestor of b; null for two trees.
        dom::Node* CommonAncestor(dom::Node* a, dom::Node* b) noexcept
        {
            // Both sides are brought to the same depth first and then climb together until they
            // meet. With a at depth 5 and b at depth 3, a climbs two levels before the nodes are
            // compared. In two separate trees both run out of parents at the same time, and the
            // meeting point is null.
            uint64_t depthA = Depth(a);
            uint64_t depthB = Depth(b);
            for (; depthA > depthB; --depthA)
                a = a->parent;
            for (; depthB > depthA; --depthB)
                b = b->parent;
            while (a != b)
            {
                a = a->parent;
                b = b->parent;
            }
            return a;
        }

        // The ancestors of node below top, from top's child down to node itself.
        void ChainBelow(dom::Node* top, dom::Node* node, core::Array<dom::Node*>& out)
        {
            // The climb has no end test of its own, so top has to be an inclusive ancestor of
            // node. When node is top nothing is added. The whole array is reversed afterwards, so
            // out has to come in empty.
            for (dom::Node* step = node; step != top; step = step->parent)
                out.PushBack(step);
            for (uint64_t i = 0, j = out.Count(); i + 1 < j; ++i, --j)
            {
                dom::Node* swap = out[i];
                out[i] = out[j - 1];
                out[j - 1] = swap;
            }
        }

        dom::Node* ContainerNode(const javascript::Value& container) noexcept { return NodeOfValue(container); }

        // The engine's live ranges, visited so that ranges freed meanwhile are skipped.
        template <typename Visit>
        void ForEachLiveRange(ScriptEngine& engine, Visit&& visit)
        {
            if (engine.liveRanges.IsEmpty())
                return;
            // While this count is not zero, a Range being destroyed sets its slot to null and does
            // not shift the list, so the indices used here stay good. Being a count and not a
            // flag, it allows one walk inside another.
            ++engine.liveRangeWalks;
            try
            {
                for (uint64_t i = 0; i < engine.liveRanges.Count(); ++i)
                    if (Range* range = engine.liveRanges[i])
                    {
                        if (range->ownerSelection == nullptr)
                        {
                            visit(*range);
                            continue;
                        }
                        // A selection's range that the tree change moves tells its selection.
                        const dom::Node* start = range->StartNode();
                        // The points are noted before the visit because upkeep such as
                        // OnChildInserted changes the offsets directly, without the notice to the
                        // selection that SetStart and SetEnd give.
                        const dom::Node* end = range->EndNode();
                        const uint64_t startAt = range->startOffset;
                        const uint64_t endAt = range->endOffset;
                        visit(*range);
                        if (range->ownerSelection != nullptr &&
                            (start != range->StartNode() || end != range->EndNode() ||
                             startAt != range->startOffset || endAt != range->endOffset))
                            range->ownerSelection->ScheduleChange(engine);
                    }
            }
            catch (...)
            {
                // Otherwise the count would stay up for good, and no later walk would close the
                // gaps. Slots emptied so far are left for the next walk that finishes.
                --engine.liveRangeWalks;
                throw;
            }
            // The outermost walk closes the gaps and keeps the order: for slots A, null, C, the C
            // moves to the second place and the last slot is dropped.
            if (--engine.liveRangeWalks == 0)
            {
                uint64_t kept = 0;
                for (uint64_t i = 0; i < engine.liveRanges.Count(); ++i)
                    if (engine.liveRanges[i] != nullptr)
                        engine.liveRanges[kept++] = engine.liveRanges[i];
                while (engine.liveRanges.Count() > kept)
                    engine.liveRanges.RemoveAt(engine.liveRanges.Count() - 1);
            }
        }

        // A new detached node of the same kind as the character data, holding the data.
        core::Ptr<dom::Node> MakeLikeCharacterData(dom::Node* node, core::StringView data)
        {
            switch (node->nodeType)
            {
            case dom::TextNodeType:
                if (static_cast<dom::Text*>(node)->isCDATA != 0)
                    return core::Ptr<dom::Node>(new dom::CDATASection(data));
                return core::Ptr<dom::Node>(new dom::Text(data));
            case dom::CommentNodeType:
                return core::Ptr<dom::Node>(new dom::Comment(data));
            default:
                return core::Ptr<dom::Node>(
                    new dom::ProcessingInstruction(static_cast<dom::ProcessingInstruction*>(node)->target.View(), data));
            }
        }

        // The points a range's content operations start from, and the shape of what it holds: the
        // chain of partially contained nodes from the common ancestor's child down to the start
        // (empty when the start node is an inclusive ancestor of the end node), the same towards
        // the end, and the contained children of the common ancestor.
        struct RangeShape
        {
            dom::Node* start = nullptr;
            uint64_t startOffset = 0;
            dom::Node* end = nullptr;
            uint64_t endOffset = 0;
            dom::Node* common = nullptr;
            core::Array<dom::Node*> left;
            core::Array<dom::Node*> right;
            core::Array<dom::Node*> middle;
        };

        // The caller fills in the two points. They have to be in one tree, as the common ancestor
        // is used without a null test, and the start must not come after the end.
        void MeasureShape(RangeShape& shape)
        {
            shape.common = CommonAncestor(shape.start, shape.end);
            if (shape.start != shape.common)
                ChainBelow(shape.common, shape.start, shape.left);
            if (shape.end != shape.common)
                ChainBelow(shape.common, shape.end, shape.right);
            // A partly contained child is left out at both ends. With the start below child 1 and
            // the end below child 4, from is 2 and to is 4, so children 2 and 3 are the middle.
            // Where a chain is empty, the boundary's own offset is the limit.
            uint64_t from = shape.left.IsEmpty() ? shape.startOffset : IndexInParent(shape.left[0]) + 1;
            uint64_t to = shape.right.IsEmpty() ? shape.endOffset : IndexInParent(shape.right[0]);
            // An offset in character data counts units and not children. For a range over units 1
            // to 4 of one comment, the common ancestor is the comment itself, and its child count
            // of 0 keeps the loop from reading children that do not exist.
            const uint64_t count = shape.common->children.Count();
            if (to > count)
                to = count;
            for (uint64_t i = from; i < to; ++i)
                shape.middle.PushBack(shape.common->children[i].Get());
        }

        // The new point of delete and extract: the start when its node is an inclusive ancestor of
        // the end node, else just after the start's highest ancestor below the common ancestor.
        void NewPoint(const RangeShape& shape, dom::Node*& node, uint64_t& offset)
        {
            if (shape.left.IsEmpty())
            {
                node = shape.start;
                offset = shape.startOffset;
                return;
            }
            // This point lies ahead of whatever leaves the common ancestor, so the removals do not
            // upset it: with left[0] at index 1 it is offset 2, whatever goes from there on.
            node = shape.common;
            offset = IndexInParent(shape.left[0]) + 1;
        }

        // The children of parent from index on (to the end) or before the child (exclusive).
        void ChildrenFrom(dom::Node* parent, uint64_t index, core::Array<dom::Node*>& out)
        {
            for (uint64_t i = index; i < parent->children.Count(); ++i)
                out.PushBack(parent->children[i].Get());
        }

        // Ends at the stop child or at the limit, whichever comes first. Callers use one and
        // switch the other off: a null stop matches no child, and UINT64_MAX is beyond the number
        // of children.
        void ChildrenBefore(dom::Node* parent, dom::Node* stop, uint64_t limit, core::Array<dom::Node*>& out)
        {
            for (uint64_t i = 0; i < parent->children.Count() && i < limit; ++i)
            {
                dom::Node* child = parent->children[i].Get();
                if (child == stop)
                    break;
                out.PushBack(child);
            }
        }

        // The contained nodes whose parents are not contained, in tree order: below the start chain
        // from the bottom up, the common ancestor's own, then below the end chain from the top down.
        void ContainedNodes(const RangeShape& shape, core::Array<dom::Node*>& out)
        {
            for (uint64_t i = shape.left.Count(); i-- > 0;)
            {
                dom::Node* level = shape.left[i];
                // The last of the chain is the boundary node itself, where the offset counts; on
                // the levels above, the children after the next link count. Character data at the
                // bottom has no children, and the callers deal with its partial text themselves.
                if (i + 1 == shape.left.Count())
                {
                    if (!IsCharacterData(level))
                        ChildrenFrom(level, shape.startOffset, out);
                }
                else
                    ChildrenFrom(level, IndexInParent(shape.left[i + 1]) + 1, out);
            }
            for (dom::Node* node : shape.middle)
                out.PushBack(node);
            for (uint64_t i = 0; i < shape.right.Count(); ++i)
            {
                dom::Node* level = shape.right[i];
                if (i + 1 == shape.right.Count())
                {
                    if (!IsCharacterData(level))
                        ChildrenBefore(level, nullptr, shape.endOffset, out);
                }
                else
                    ChildrenBefore(level, shape.right[i + 1], UINT64_MAX, out);
            }
        }

        // Takes a contained node out (extract) or deep-copies it, for a fragment.
        core::Ptr<dom::Node> TakeOrCopy(ScriptEngine& engine, dom::Node* node, bool extract)
        {
            if (extract)
                return engine.RemoveNode(node);
            return node->Clone(true);
        }

        void AppendTo(dom::Node* parent, core::Ptr<dom::Node> child)
        {
            parent->InsertBefore(static_cast<core::Ptr<dom::Node>&&>(child), nullptr);
        }

        // TakeOrCopy of adjacent siblings, each appended to parent: taken out as one run (one at a
        // time from the middle of their parent's children would be quadratic).
        void TakeOrCopyAllTo(ScriptEngine& engine, const core::Array<dom::Node*>& nodes, bool extract, dom::Node* parent)
        {
            // The empty list has to end here too, as nodes[0] is read below. Copies are made node
            // by node, since they take nothing out of the parent and shift no siblings.
            if (!extract || nodes.IsEmpty())
            {
                for (dom::Node* node : nodes)
                    AppendTo(parent, TakeOrCopy(engine, node, extract));
                return;
            }
            for (core::Ptr<dom::Node>& node : engine.TakeOutChildRun(nodes[0], nodes.Count()))
                AppendTo(parent, static_cast<core::Ptr<dom::Node>&&>(node));
        }
    }
    }

    // ---- tree order

    dom::Node* CommonAncestorOf(dom::Node* a, dom::Node* b) noexcept { return range_impl::CommonAncestor(a, b); }

    uint64_t IndexInParent(const dom::Node* node)
    {
        if (node->parent == nullptr)
            return 0;
        // From both ends: removals from the back, as replacing all children does, stay linear.
        const uint64_t index = dom::ChildIndex(node);
        if (index == UINT64_MAX)
            throw core::ElementDoesNotExist("Not a child of this node");
        return index;
    }

    // True when a comes after b in tree order. A node follows its ancestors, so the two
    // containment tests settle those cases at once; a node does not follow itself. Nodes of two
    // trees give false.
    bool IsFollowing(dom::Node* a, dom::Node* b)
    {
        if (range_impl::IsInclusiveAncestor(a, b))
            return false;
        if (range_impl::IsInclusiveAncestor(b, a))
            return true;
        dom::Node* common = range_impl::CommonAncestor(a, b);
        if (common == nullptr)
            return false;
        dom::Node* childA = a;
        while (childA->parent != common)
            childA = childA->parent;
        dom::Node* childB = b;
        while (childB->parent != common)
            childB = childB->parent;
        return IndexInParent(childB) < IndexInParent(childA);
    }

    // Gives -1, 0 or 1 as point a is before, at or after point b. Both have to be in one tree: two
    // trees have no common order, and the result is then -1 whichever point is given first.
    int32_t ComparePoints(dom::Node* a, uint64_t offsetA, dom::Node* b, uint64_t offsetB)
    {
        if (a == b)
            return offsetA == offsetB ? 0 : (offsetA < offsetB ? -1 : 1);
        if (IsFollowing(a, b))
            return -ComparePoints(b, offsetB, a, offsetA);
        if (range_impl::IsInclusiveAncestor(a, b))
        {
            // A point in a parent lies between its children. If b is under child 2 of a, offset 3
            // is behind that child and gives 1, while offset 2 is in front of it and gives -1.
            dom::Node* child = b;
            while (child->parent != a)
                child = child->parent;
            return IndexInParent(child) < offsetA ? 1 : -1;
        }
        return -1;
    }

    core::String SubstringData(dom::Node* node, uint64_t offset, uint64_t count)
    {
        const core::String* data = CharacterDataOf(node);
        if (data == nullptr)
            return core::String();
        const core::WideString units = core::Utf8ToUtf16(data->View());
        const uint64_t length = units.Length();
        if (offset > length)
            offset = length;
        // The count is compared with what is left and not added to offset, so UINT64_MAX cannot
        // overflow: for length 5 and offset 2 it becomes 3.
        if (count > length - offset)
            count = length - offset;
        if (offset == 0 && count == length)
            return *data;
        return CharacterDataFromUnits(reinterpret_cast<const char16_t*>(units.Data()) + offset,
                                 reinterpret_cast<const char16_t*>(units.Data()) + offset + count);
    }

    // ---- Range

    Range::Range(javascript::Runtime* runtime, javascript::Object* prototype, ScriptEngine& owner, dom::Node* node)
        : javascript::Object(runtime, prototype), engine(&owner)
    {
        SetKind(javascript::ObjectKind::Host);
        SetExtension(const_cast<uint8_t*>(&ClassTag));
        startContainer = owner.GetWrapper(node);
        endContainer = startContainer;
        // The list holds a bare pointer, which does not keep the range alive, so the destructor
        // has to take it out again. The destructor goes through engine to do so, and the engine
        // must therefore outlive its ranges.
        owner.liveRanges.PushBack(this);
    }

    Range::~Range()
    {
        core::Array<Range*>& list = engine->liveRanges;
        for (uint64_t i = 0; i < list.Count(); ++i)
            if (list[i] == this)
            {
                // A running walk holds an index into the list, so the slot is just emptied and
                // ForEachLiveRange closes the gap later. Without a walk the last entry takes the
                // free place, which shifts nothing but does not keep the order.
                if (engine->liveRangeWalks != 0)
                    list[i] = nullptr;
                else
                {
                    list[i] = list[list.Count() - 1];
                    list.RemoveAt(list.Count() - 1);
                }
                break;
            }
    }

    void Range::Trace(javascript::Visitor& visitor)
    {
        javascript::Object::Trace(visitor);
        if (startContainer.IsObject())
            visitor.VisitCell(startContainer.AsCell());
        if (endContainer.IsObject())
            visitor.VisitCell(endContainer.AsCell());
    }

    void Range::Clear() noexcept
    {
        javascript::Object::Clear();
        // Moved into locals so that the members are already empty when the old values are
        // destroyed at the end of the function, whatever that sets off.
        javascript::Value start(static_cast<javascript::Value&&>(startContainer));
        javascript::Value end(static_cast<javascript::Value&&>(endContainer));
        startContainer = javascript::Value();
        endContainer = javascript::Value();
    }

    dom::Node* Range::StartNode() const noexcept { return range_impl::ContainerNode(startContainer); }
    dom::Node* Range::EndNode() const noexcept { return range_impl::ContainerNode(endContainer); }

    bool Range::IsCollapsed() const noexcept { return StartNode() == EndNode() && startOffset == endOffset; }

    // Sets this end as told, without testing the offset or the order of the two ends;
    // SetBoundaryPoint does both. The wrapper is fetched just for a different node, and the
    // selection hears of a call that really moves the point.
    void Range::SetStart(dom::Node* node, uint64_t offset)
    {
        const bool moved = node != StartNode() || offset != startOffset;
        if (node != StartNode())
            startContainer = engine->GetWrapper(node);
        startOffset = offset;
        if (moved && ownerSelection != nullptr)
            ownerSelection->ScheduleChange(*engine);
    }

    void Range::SetEnd(dom::Node* node, uint64_t offset)
    {
        const bool moved = node != EndNode() || offset != endOffset;
        if (node != EndNode())
            endContainer = engine->GetWrapper(node);
        endOffset = offset;
        if (moved && ownerSelection != nullptr)
            ownerSelection->ScheduleChange(*engine);
    }

    void Range::SetBoundaryPoint(javascript::Runtime* runtime, dom::Node* node, uint64_t offset, bool isStart)
    {
        if (node->nodeType == dom::DocumentTypeNodeType)
            ThrowDOMException(runtime, "InvalidNodeTypeError", "A doctype has no place for a range");
        if (offset > NodeLength(node))
            ThrowDOMException(runtime, "IndexSizeError",
                              core::FormatToString("The offset {0} is past the end of the node", offset));
        dom::Node* start = StartNode();
        dom::Node* end = EndNode();
        const bool otherTree = range_impl::Root(start) != range_impl::Root(node);
        if (isStart)
        {
            // The other end is pulled along when the new point passes it. For a range from 1 to 3
            // in one node, a start of 5 moves the end to 5 as well, while a start of 2 leaves the
            // end at 3. A point in another tree takes both ends with it.
            if (otherTree || ComparePoints(node, offset, end, endOffset) > 0)
                SetEnd(node, offset);
            SetStart(node, offset);
        }
        else
        {
            if (otherTree || ComparePoints(node, offset, start, startOffset) < 0)
                SetStart(node, offset);
            SetEnd(node, offset);
        }
    }

    // Gathers text in tree order: the rest of the start node, the Text nodes within the contained
    // ones, then the first part of the end node. The data of comments and processing instructions
    // is left out.
    void Range::ToUtf16Text(core::Array<char16_t>& out) const
    {
        // Pieces are cut in UTF-16, so a boundary between the halves of a pair keeps its half.
        auto append = [&out](dom::Node* node, uint64_t from, uint64_t to) {
            const core::WideString units = core::Utf8ToUtf16(static_cast<dom::Text*>(node)->data.View());
            const uint64_t length = units.Length();
            if (to > length)
                to = length;
            for (uint64_t i = from; i < to; ++i)
                out.PushBack(static_cast<char16_t>(units.Data()[i]));
        };
        dom::Node* start = StartNode();
        dom::Node* end = EndNode();
        // One Text holding both ends is handled alone, or its data would be added once from the
        // start offset on and again up to the end offset.
        if (start == end && range_impl::IsText(start))
        {
            append(start, startOffset, endOffset);
            return;
        }
        if (range_impl::IsText(start))
            append(start, startOffset, UINT64_MAX);
        range_impl::RangeShape shape;
        shape.start = start;
        shape.startOffset = startOffset;
        shape.end = end;
        shape.endOffset = endOffset;
        range_impl::MeasureShape(shape);
        core::Array<dom::Node*> contained;
        range_impl::ContainedNodes(shape, contained);
        for (dom::Node* top : contained)
            for (dom::Node* node = top; node != nullptr; node = node->NextInTree(top))
                if (range_impl::IsText(node))
                    append(node, 0, UINT64_MAX);
        if (range_impl::IsText(end))
            append(end, 0, endOffset);
    }

    core::String Range::ToText() const
    {
        // Converted in one go after the pieces are joined, so two halves of a pair that come from
        // neighbouring Text nodes turn into one character.
        core::Array<char16_t> units;
        ToUtf16Text(units);
        return CharacterDataFromUnits(units.Data(), units.Data() + units.Count());
    }

    // ---- upkeep

    void Range::OnChildInserted(dom::Node* parent, uint64_t index)
    {
        // The test is strict, so a boundary right at the new index stays in front of the new
        // child. For an insertion at 2, offset 2 stays and offset 3 becomes 4.
        if (StartNode() == parent && startOffset > index)
            ++startOffset;
        if (EndNode() == parent && endOffset > index)
            ++endOffset;
    }

    // Has to run while node is still in place, since the parent links tell whether a boundary is
    // inside it. The index is the one node still has.
    void Range::OnChildRemoving(dom::Node* node, dom::Node* parent, uint64_t index)
    {
        dom::Node* start = StartNode();
        dom::Node* end = EndNode();
        if (start == nullptr || end == nullptr)
            return;
        // A boundary inside the node moves to the gap it leaves, and one in the parent behind the
        // node moves up by one. For a removal at index 2, offset 3 becomes 2 and offset 2 stays.
        if (range_impl::IsInclusiveAncestor(node, start))
            SetStart(parent, index);
        else if (start == parent && startOffset > index)
            --startOffset;
        if (range_impl::IsInclusiveAncestor(node, end))
            SetEnd(parent, index);
        else if (end == parent && endOffset > index)
            --endOffset;
    }

    void Range::OnDataReplaced(dom::Node* node, uint64_t offset, uint64_t count, uint64_t newLength)
    {
        // A boundary behind the replaced part moves with the text that follows it, and one inside
        // falls back to where the part starts. With 3 units at offset 2 replaced by 1 unit,
        // boundary 7 becomes 5, boundary 4 becomes 2 and boundary 2 stays.
        if (StartNode() == node)
        {
            if (startOffset > offset + count)
                startOffset = startOffset + newLength - count;
            else if (startOffset > offset)
                startOffset = offset;
        }
        if (EndNode() == node)
        {
            if (endOffset > offset + count)
                endOffset = endOffset + newLength - count;
            else if (endOffset > offset)
                endOffset = offset;
        }
    }

    // The new node holds what followed offset. For 'abcdef' cut at 4, a boundary at 5 moves to
    // offset 1 of the new node, while one at 4 stays at the end of the old. A boundary in the
    // parent just behind the old node moves behind the new one.
    void Range::OnTextSplit(dom::Node* node, dom::Node* newNode, uint64_t offset, dom::Node* parent, uint64_t index)
    {
        if (StartNode() == node && startOffset > offset)
            SetStart(newNode, startOffset - offset);
        else if (parent != nullptr && StartNode() == parent && startOffset == index + 1)
            ++startOffset;
        if (EndNode() == node && endOffset > offset)
            SetEnd(newNode, endOffset - offset);
        else if (parent != nullptr && EndNode() == parent && endOffset == index + 1)
            ++endOffset;
    }

    // The length is where the data of node begins within target. With length 5, offset 2 in node
    // becomes offset 7 in target, and a boundary in the parent right before node becomes offset 5,
    // the seam between the two texts.
    void Range::OnTextMerged(dom::Node* node, dom::Node* target, uint64_t length, dom::Node* parent, uint64_t index)
    {
        if (StartNode() == node)
            SetStart(target, length + startOffset);
        else if (StartNode() == parent && startOffset == index)
            SetStart(target, length);
        if (EndNode() == node)
            SetEnd(target, length + endOffset);
        else if (EndNode() == parent && endOffset == index)
            SetEnd(target, length);
    }

    void RangesChildInserted(ScriptEngine& engine, dom::Node* parent, uint64_t index)
    {
        range_impl::ForEachLiveRange(engine, [&](Range& range) { range.OnChildInserted(parent, index); });
    }

    void RangesChildRemoving(ScriptEngine& engine, dom::Node* node)
    {
        dom::Node* parent = node->parent;
        if (parent == nullptr || engine.liveRanges.IsEmpty())
            return;
        const uint64_t index = IndexInParent(node);
        range_impl::ForEachLiveRange(engine, [&](Range& range) { range.OnChildRemoving(node, parent, index); });
    }

    void RangesChildRunRemoving(ScriptEngine& engine, dom::Node* first, uint64_t count)
    {
        dom::Node* parent = first->parent;
        if (parent == nullptr || engine.liveRanges.IsEmpty())
            return;
        const uint64_t index = IndexInParent(first);
        range_impl::ForEachLiveRange(engine, [&](Range& range) {
            // Acts as if the nodes went one by one, so the index stays that of the first: the
            // later ones would move up to it. With 3 nodes from index 2, offset 6 goes to 5, 4 and
            // 3, and offset 4 ends at 2. The siblings must still be linked.
            dom::Node* node = first;
            for (uint64_t i = 0; i < count; ++i, node = node->nextSibling)
                range.OnChildRemoving(node, parent, index);
        });
    }

    void RangesDataReplaced(ScriptEngine& engine, dom::Node* node, uint64_t offset, uint64_t count, uint64_t newLength)
    {
        range_impl::ForEachLiveRange(engine, [&](Range& range) { range.OnDataReplaced(node, offset, count, newLength); });
    }

    void RangesTextSplit(ScriptEngine& engine, dom::Node* node, dom::Node* newNode, uint64_t offset)
    {
        if (engine.liveRanges.IsEmpty())
            return;
        dom::Node* parent = node->parent;
        const uint64_t index = parent != nullptr ? IndexInParent(node) : 0;
        range_impl::ForEachLiveRange(engine, [&](Range& range) { range.OnTextSplit(node, newNode, offset, parent, index); });
    }

    void RangesTextMerged(ScriptEngine& engine, dom::Node* node, dom::Node* target, uint64_t length, uint64_t index)
    {
        if (engine.liveRanges.IsEmpty())
            return;
        dom::Node* parent = node->parent;
        range_impl::ForEachLiveRange(engine, [&](Range& range) { range.OnTextMerged(node, target, length, parent, index); });
    }

    // ---- content operations

    void Range::DeleteContents(javascript::Runtime*)
    {
        range_impl::RangeShape shape;
        shape.start = StartNode();
        shape.startOffset = startOffset;
        shape.end = EndNode();
        shape.endOffset = endOffset;
        if (shape.start == shape.end && shape.startOffset == shape.endOffset)
            return;
        ScriptEngine& owner = *engine;
        if (shape.start == shape.end && range_impl::IsCharacterData(shape.start))
        {
            owner.ReplaceData(shape.start, shape.startOffset, shape.endOffset - shape.startOffset, core::StringView());
            return;
        }
        range_impl::MeasureShape(shape);
        // The nodes are collected and the new point is fixed before the first change, since
        // afterwards the offsets in shape may no longer fit the tree.
        core::Array<dom::Node*> doomed;
        range_impl::ContainedNodes(shape, doomed);
        dom::Node* newNode = nullptr;
        uint64_t newOffset = 0;
        range_impl::NewPoint(shape, newNode, newOffset);
        // The new point's node stays alive through its wrapper while the removals run.
        const javascript::Value newContainer = owner.GetWrapper(newNode);
        if (range_impl::IsCharacterData(shape.start))
            owner.ReplaceData(shape.start, shape.startOffset, UINT64_MAX, core::StringView());
        // Contained nodes come in runs of adjacent siblings; each run leaves in one step, as removing
        // its nodes in turn would (one at a time from the middle of a parent's children is quadratic).
        for (uint64_t i = 0; i < doomed.Count();)
        {
            dom::Node* first = doomed[i];
            uint64_t run = 1;
            // Counts the entries from i on that are adjacent siblings. For doomed nodes a, b side
            // by side in one parent and c in another, the runs are a with b, then c alone. A node
            // that has lost its parent meanwhile is a run of one and is passed over.
            if (first->parent != nullptr)
                for (dom::Node* next = first->nextSibling; i + run < doomed.Count() && doomed[i + run] == next;
                     next = next->nextSibling)
                    ++run;
            if (first->parent != nullptr)
                owner.RemoveChildRun(first, run);
            i += run;
        }
        if (range_impl::IsCharacterData(shape.end))
            owner.ReplaceData(shape.end, 0, shape.endOffset, core::StringView());
        // Upkeep alone could leave the start in its cut text and the end in another. Setting both
        // ends to the new point makes the range collapsed.
        if (dom::Node* point = NodeOfValue(newContainer))
        {
            SetStart(point, newOffset);
            SetEnd(point, newOffset);
            owner.MarkWindowDirty(point);
        }
    }

    // Builds a fragment with the range's contents. With extract they are taken from the tree and
    // the range collapses to the new point; without it they are copied, and tree and range stay as
    // they are. A partly contained node stays in the tree in both cases, and the fragment gets a
    // clone with the part inside.
    dom::Node* Range::ExtractOrClone(javascript::Runtime* runtime, bool extract)
    {
        ScriptEngine& owner = *engine;
        core::Ptr<dom::Node> made(new dom::DocumentFragment());
        dom::Node* fragment = made.Get();
        owner.HoldNode(static_cast<core::Ptr<dom::Node>&&>(made));

        range_impl::RangeShape shape;
        shape.start = StartNode();
        shape.startOffset = startOffset;
        shape.end = EndNode();
        shape.endOffset = endOffset;
        if (shape.start == shape.end)
        {
            if (shape.startOffset == shape.endOffset)
                return fragment;
            if (range_impl::IsCharacterData(shape.start))
            {
                const core::String piece =
                    SubstringData(shape.start, shape.startOffset, shape.endOffset - shape.startOffset);
                range_impl::AppendTo(fragment, range_impl::MakeLikeCharacterData(shape.start, piece.View()));
                if (extract)
                    owner.ReplaceData(shape.start, shape.startOffset, shape.endOffset - shape.startOffset,
                                      core::StringView());
                return fragment;
            }
        }
        range_impl::MeasureShape(shape);
        // Tested before the first change, so a refusal leaves the tree whole. A doctype sits
        // directly under a document, so the middle is the one part that can hold it.
        for (dom::Node* child : shape.middle)
            if (child->nodeType == dom::DocumentTypeNodeType)
                ThrowDOMException(runtime, "HierarchyRequestError", "A doctype cannot be taken out of a document");
        dom::Node* newNode = nullptr;
        uint64_t newOffset = 0;
        range_impl::NewPoint(shape, newNode, newOffset);
        const javascript::Value newContainer = owner.GetWrapper(newNode);

        // The start side, from the bottom up: each level's shallow clone gets the clone of the level
        // below, then the level's children after it. Built without recursion: chains may be deep.
        core::Ptr<dom::Node> below;
        for (uint64_t i = shape.left.Count(); i-- > 0;)
        {
            dom::Node* level = shape.left[i];
            const bool bottom = i + 1 == shape.left.Count();
            if (bottom && range_impl::IsCharacterData(level))
            {
                const core::String piece = SubstringData(level, shape.startOffset, UINT64_MAX);
                below = range_impl::MakeLikeCharacterData(level, piece.View());
                if (extract)
                    owner.ReplaceData(level, shape.startOffset, UINT64_MAX, core::StringView());
                continue;
            }
            core::Ptr<dom::Node> clone = level->Clone(false);
            core::Array<dom::Node*> taken;
            if (bottom)
                range_impl::ChildrenFrom(level, shape.startOffset, taken);
            else
            {
                range_impl::AppendTo(clone.Get(), static_cast<core::Ptr<dom::Node>&&>(below));
                range_impl::ChildrenFrom(level, IndexInParent(shape.left[i + 1]) + 1, taken);
            }
            range_impl::TakeOrCopyAllTo(owner, taken, extract, clone.Get());
            below = static_cast<core::Ptr<dom::Node>&&>(clone);
        }
        if (below)
            range_impl::AppendTo(fragment, static_cast<core::Ptr<dom::Node>&&>(below));

        range_impl::TakeOrCopyAllTo(owner, shape.middle, extract, fragment);

        // The end side, from the top down: each level's children before the level below are taken
        // first, then the level below; the clones are linked once all are made.
        core::Array<core::Ptr<dom::Node>> clones;
        for (uint64_t i = 0; i < shape.right.Count(); ++i)
        {
            dom::Node* level = shape.right[i];
            const bool bottom = i + 1 == shape.right.Count();
            if (bottom && range_impl::IsCharacterData(level))
            {
                const core::String piece = SubstringData(level, 0, shape.endOffset);
                clones.PushBack(range_impl::MakeLikeCharacterData(level, piece.View()));
                if (extract)
                    owner.ReplaceData(level, 0, shape.endOffset, core::StringView());
                continue;
            }
            core::Ptr<dom::Node> clone = level->Clone(false);
            core::Array<dom::Node*> taken;
            if (bottom)
                range_impl::ChildrenBefore(level, nullptr, shape.endOffset, taken);
            else
                range_impl::ChildrenBefore(level, shape.right[i + 1], UINT64_MAX, taken);
            range_impl::TakeOrCopyAllTo(owner, taken, extract, clone.Get());
            clones.PushBack(static_cast<core::Ptr<dom::Node>&&>(clone));
        }
        // Linked bottom up, so that no insertion walks a long chain of parents.
        for (uint64_t i = clones.Count(); i-- > 1;)
            range_impl::AppendTo(clones[i - 1].Get(), static_cast<core::Ptr<dom::Node>&&>(clones[i]));
        if (!clones.IsEmpty())
            range_impl::AppendTo(fragment, static_cast<core::Ptr<dom::Node>&&>(clones[0]));

        if (extract)
            if (dom::Node* point = NodeOfValue(newContainer))
            {
                SetStart(point, newOffset);
                SetEnd(point, newOffset);
                owner.MarkWindowDirty(point);
            }
        return fragment;
    }

    void Range::InsertNode(javascript::Runtime* runtime, dom::Node* node)
    {
        ScriptEngine& owner = *engine;
        dom::Node* start = StartNode();
        // Comments and processing instructions are not split to make room, and a Text without a
        // parent has no place for its second half.
        if (start->nodeType == dom::CommentNodeType || start->nodeType == dom::ProcessingInstructionNodeType ||
            (range_impl::IsText(start) && start->parent == nullptr) || start == node)
            ThrowDOMException(runtime, "HierarchyRequestError", "The node cannot go in there");
        dom::Node* reference = nullptr;
        if (range_impl::IsText(start))
            reference = start;
        else if (startOffset < start->children.Count())
            reference = start->children[startOffset].Get();
        dom::Node* parent = reference != nullptr ? reference->parent : start;
        // Checked a first time before the Text is split, so a refused node leaves it in one piece.
        CheckPreInsertValidity(runtime, parent, node, reference, false);
        // The nodes stay alive through their wrappers while the steps below run.
        const javascript::Value parentWrapper = owner.GetWrapper(parent);
        const javascript::Value nodeWrapper = owner.GetWrapper(node);
        if (range_impl::IsText(start))
            reference = owner.SplitText(start, startOffset);
        // The node may be the very child at the start. It is about to be removed, so its next
        // sibling has to mark the place.
        if (node == reference)
            reference = reference->nextSibling;
        const javascript::Value referenceWrapper =
            reference != nullptr ? owner.GetWrapper(reference) : javascript::Value();
        if (node->parent != nullptr)
            owner.HoldNode(owner.RemoveNode(node));
        // Counted after the node has left its old place, which may have been ahead of the
        // reference in the same parent. With the reference at index 2 and a fragment of 3
        // children, the offset behind the new nodes is 5.
        uint64_t newOffset = reference != nullptr ? IndexInParent(reference) : NodeLength(parent);
        newOffset += node->nodeType == dom::FragmentNodeType ? node->children.Count() : 1;
        // Noted before the insertion, which leaves a collapsed range in front of the new nodes.
        // Moving the end behind them then makes the range hold them.
        const bool collapsed = IsCollapsed();
        CheckPreInsertValidity(runtime, parent, node, reference, false);
        InsertForScript(runtime, parent, node, reference);
        if (collapsed)
            SetEnd(parent, newOffset);
    }

    void Range::SurroundContents(javascript::Runtime* runtime, dom::Node* newParent)
    {
        ScriptEngine& owner = *engine;
        dom::Node* start = StartNode();
        dom::Node* end = EndNode();
        // The nodes holding exactly one boundary node are those below the common ancestor on the
        // boundary nodes' chains: any of them that is not Text is partly in the range.
        dom::Node* common = range_impl::CommonAncestor(start, end);
        for (dom::Node* boundary : {start, end})
            for (dom::Node* node = boundary; node != common; node = node->parent)
                if (!range_impl::IsText(node))
                    ThrowDOMException(runtime, "InvalidStateError", "The range is only partly round a node");
        if (newParent->nodeType == dom::DocumentNodeType || newParent->nodeType == dom::DocumentTypeNodeType ||
            newParent->nodeType == dom::FragmentNodeType)
            ThrowDOMException(runtime, "InvalidNodeTypeError", "The node cannot hold the range's contents");
        const javascript::Value parentWrapper = owner.GetWrapper(newParent);
        // The contents are taken out before the new parent goes in: this collapses the range to
        // the place where InsertNode then puts it.
        dom::Node* fragment = ExtractOrClone(runtime, true);
        const javascript::Value fragmentWrapper = owner.GetWrapper(fragment);
        while (dom::Node* child = newParent->FirstChild())
            owner.HoldNodeIfNeeded(owner.RemoveNode(child));
        InsertNode(runtime, newParent);
        CheckPreInsertValidity(runtime, newParent, fragment, nullptr, false);
        InsertForScript(runtime, newParent, fragment, nullptr);
        dom::Node* parent = newParent->parent;
        if (parent == nullptr)
            ThrowDOMException(runtime, "InvalidNodeTypeError", "The node has no parent");
        const uint64_t index = IndexInParent(newParent);
        // The range ends up round the new parent: with index 2 it goes from 2 to 3.
        SetStart(parent, index);
        SetEnd(parent, index + 1);
    }

    // ---- StaticRange

    StaticRange::StaticRange(javascript::Runtime* runtime, javascript::Object* prototype,
                             const javascript::Value& start, uint64_t startAt, const javascript::Value& end,
                             uint64_t endAt)
        : javascript::Object(runtime, prototype), startContainer(start), startOffset(startAt), endContainer(end),
          endOffset(endAt)
    {
        // The points are taken as given, without tests. As the object is not in liveRanges, later
        // changes of the tree leave its offsets as they are.
        SetKind(javascript::ObjectKind::Host);
        SetExtension(const_cast<uint8_t*>(&ClassTag));
    }

    void StaticRange::Trace(javascript::Visitor& visitor)
    {
        javascript::Object::Trace(visitor);
        if (startContainer.IsObject())
            visitor.VisitCell(startContainer.AsCell());
        if (endContainer.IsObject())
            visitor.VisitCell(endContainer.AsCell());
    }

    void StaticRange::Clear() noexcept
    {
        javascript::Object::Clear();
        javascript::Value start(static_cast<javascript::Value&&>(startContainer));
        javascript::Value end(static_cast<javascript::Value&&>(endContainer));
        startContainer = javascript::Value();
        endContainer = javascript::Value();
    }

    javascript::Value NewRange(javascript::Runtime* runtime, dom::Node* node)
    {
        // The range is a cell of the script heap, with both ends in node; its constructor enters
        // it in the engine's list, so upkeep starts at once.
        javascript::Object* prototype = CurrentInterfacePrototype(runtime, range_impl::RangeInterface);
        return javascript::Value::FromCell(
            runtime->GetHeap().NewCell<Range>(runtime, prototype, EngineOfRuntime(runtime), node));
    }
}
