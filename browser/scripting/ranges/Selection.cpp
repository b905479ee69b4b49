/*
 * Implements the script-visible selection object: one is kept per window for the document that
 * window's page shows, holding at most one range and a direction byte. Script enters through the
 * native callbacks in selection_impl, which check receiver and arguments, build a new range with
 * MakeRange and hand it to SetRange. Anchor and focus are not stored; they are worked out from the
 * range's two ends and the direction. SetRange swaps the range, keeps the range's ownerSelection
 * back pointer in step and, when the ends really changed, asks ScheduleChange to queue one
 * selectionchange event. InstallSelection hangs the callbacks on the prototypes and must run for a
 * window before its scripts can reach any of this.
 */
#include "browser/scripting/window/WindowGlobal.h"
#include "browser/scripting/ranges/Selection.h"

#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/components/CustomElements.h"
#include "browser/scripting/events/EventObject.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/mutation/MutationSteps.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/ranges/Range.h"
#include "browser/scripting/bindings/ReceiverChecks.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "core/Format.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    // Only the address of this byte matters: the constructor stores it as the object's extension,
    // and ThisSelection passes the same address to recognise the receiver.
    const uint8_t Selection::ClassTag = 0;

    namespace selection_impl
    {
        namespace
        {
            // These numbers are handed to InterfacePrototype, which finds the prototype object a
            // new cell gets in a given window.
            constexpr uint32_t SelectionInterfaceId = 257;
            constexpr uint32_t RangeInterfaceId = 26;
            constexpr uint32_t StaticRangeInterfaceId = 259;
            constexpr uint8_t AccessorAttributes =
                javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;

            // DirectionNone is stored for an empty selection and also for a held range that has no
            // order of its own, such as one set by addRange or collapse. Anchor and Focus test
            // only for DirectionBackward, so a range with DirectionNone is read the same way as a
            // forward one.
            constexpr uint8_t DirectionNone = 0;
            constexpr uint8_t DirectionForward = 1;
            constexpr uint8_t DirectionBackward = 2;

            // One boundary position. A null node means that nothing is selected or that the
            // range's node is no longer available, and the offset is then 0 in a default Point.
            // The pointer owns nothing, so a Point is meant to live only for the length of a call.
            struct Point
            {
                dom::Node* node = nullptr;
                uint64_t offset = 0;
            };

            // The callbacks dereference the result without a null test, so they rely on a receiver
            // of another kind ending in a throw here.
            Selection* ThisSelection(const javascript::CallContext& context)
            {
                return ReceiverWithTag<Selection>(context, &Selection::ClassTag);
            }

            ScriptEngine& EngineOf(const javascript::CallContext& context) { return EngineOfRuntime(context.runtime); }

            // The selection keeps its document as a script value, so the node is unwrapped afresh
            // on each call. The nodeType test is what makes the downcast valid, and the result is
            // null once Clear has reset the value.
            dom::Document* DocumentOf(const Selection& selection) noexcept
            {
                dom::Node* node = NodeOfValue(selection.document);
                return node != nullptr && node->nodeType == dom::DocumentNodeType ? static_cast<dom::Document*>(node)
                                                                                   : nullptr;
            }

            // The node must not be null. A node without a parent is its own root, so a detached
            // subtree yields its topmost node and not a document.
            const dom::Node* TreeRootOf(const dom::Node* node) noexcept
            {
                while (node->parent != nullptr)
                    node = node->parent;
                return node;
            }

            // The node's root is the selection's document.
            bool IsInDocument(const Selection& selection, const dom::Node* node) noexcept
            {
                // A null node gives false, which lets callers pass a range's StartNode() or
                // EndNode() without testing it first.
                const dom::Document* document = DocumentOf(selection);
                return document != nullptr && node != nullptr && TreeRootOf(node) == document;
            }

            // The anchor is where the selection began. With a range from offset 2 to 5 in one text
            // node, a forward selection has its anchor at 2, while a backward one has it at 5
            // because the range itself is always kept in document order.
            Point Anchor(const Selection& selection) noexcept
            {
                const Range* range = selection.HeldRange();
                if (range == nullptr)
                    return Point();
                if (selection.direction == DirectionBackward)
                    return Point{range->EndNode(), range->endOffset};
                return Point{range->StartNode(), range->startOffset};
            }

            // The mirror image of Anchor: for the same range from 2 to 5, the focus is 5 going
            // forward and 2 going backward.
            Point Focus(const Selection& selection) noexcept
            {
                const Range* range = selection.HeldRange();
                if (range == nullptr)
                    return Point();
                if (selection.direction == DirectionBackward)
                    return Point{range->StartNode(), range->startOffset};
                return Point{range->EndNode(), range->endOffset};
            }

            // The index counts from zero but the message counts from one, so index 2 is reported
            // as parameter 3. Callers use the node without a null test and depend on the throw not
            // returning.
            dom::Node* NodeArgument(const javascript::CallContext& context, uint64_t index, core::StringView method)
            {
                dom::Node* node = NodeOfValue(*context.Argument(index));
                if (node == nullptr)
                    context.runtime->ThrowTypeError(core::FormatToString(
                        "Failed to execute '{0}' on 'Selection': parameter {1} is not of type 'Node'.", method,
                        index + 1));
                return node;
            }

            // Like NodeArgument, this has no null result for callers to handle: a value without
            // the Range tag leaves through the throw.
            Range* RangeArgument(const javascript::CallContext& context, core::StringView method)
            {
                Range* range = ObjectWithTag<Range>(*context.Argument(0), &Range::ClassTag);
                if (range == nullptr)
                    context.runtime->ThrowTypeError(core::FormatToString(
                        "Failed to execute '{0}' on 'Selection': parameter 1 is not of type 'Range'.", method));
                return range;
            }

            // A missing argument counts as 0, and the count test also guards the direct read of
            // the arguments array. ToUint32 wraps, so -1 becomes 4294967295 and 1.9 becomes 1.
            // ToNumber can run script when the argument is an object, for instance its valueOf,
            // which is why callbacks read the held range after this call and not before.
            uint64_t OffsetArgument(const javascript::CallContext& context, uint64_t index)
            {
                if (index >= context.count)
                    return 0;
                return static_cast<uint64_t>(
                    static_cast<uint32_t>(javascript::ToUint32(javascript::ToNumber(context.runtime, context.arguments[index]))));
            }

            // Callers run this before the document test, so a doctype throws even when it belongs
            // to some other tree.
            void RefuseDoctype(const javascript::CallContext& context, const dom::Node* node)
            {
                if (node->nodeType == dom::DocumentTypeNodeType)
                    ThrowDOMException(context.runtime, "InvalidNodeTypeError", "A doctype has no place for a selection");
            }

            // An offset equal to the length is allowed, as it names the position after the last
            // item: with a length of 3, offset 3 passes and 4 throws. A negative script number has
            // already wrapped to a huge value and is caught here as well.
            void CheckLength(const javascript::CallContext& context, const dom::Node* node, uint64_t offset)
            {
                if (offset > NodeLength(node))
                    ThrowDOMException(context.runtime, "IndexSizeError",
                                      core::FormatToString("The offset {0} is past the end of the node", offset));
            }

            // Callers go on to use the range straight after this call, so control must not come
            // back from it.
            void ThrowEmpty(const javascript::CallContext& context)
            {
                ThrowDOMException(context.runtime, "InvalidStateError", "The selection is empty");
            }

            // Borrows the cell from a value that MakeRange returned. The caller's value has to
            // stay in scope until SetRange has put the range into the selection.
            Range* AsRange(const javascript::Value& value) noexcept
            {
                return ObjectWithTag<Range>(value, &Range::ClassTag);
            }

            // A range from the first point to the second when the second is not before the first,
            // else from the second to the first, backward.
            void SetOrdered(const javascript::CallContext& context, Selection& selection, Point anchor, Point focus)
            {
                // With anchor 5 and focus 2 in the same node the comparison is negative, so the
                // range becomes 2 to 5 and is marked backward; Anchor then gives 5 again. Equal
                // points are not less, so they make a collapsed range marked forward. The
                // comparison needs both points in one tree.
                if (ComparePoints(focus.node, focus.offset, anchor.node, anchor.offset) < 0)
                {
                    const javascript::Value made =
                        selection.MakeRange(context.runtime, focus.node, focus.offset, anchor.node, anchor.offset);
                    selection.SetRange(EngineOf(context), AsRange(made), DirectionBackward);
                    return;
                }
                const javascript::Value made =
                    selection.MakeRange(context.runtime, anchor.node, anchor.offset, focus.node, focus.offset);
                selection.SetRange(EngineOf(context), AsRange(made), DirectionForward);
            }

            // ---- accessors

            void AnchorNodeGetter(javascript::Value* out, javascript::CallContext* context)
            {
                // The result is null both for an empty selection and for a held range whose node
                // is gone, since either leaves the Point without a node.
                const Point anchor = Anchor(*ThisSelection(*context));
                *out = anchor.node != nullptr ? EngineOf(*context).GetWrapper(anchor.node) : javascript::Value::Null();
            }

            // An empty selection reports 0, the default offset of a Point.
            void AnchorOffsetGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Number(static_cast<double>(Anchor(*ThisSelection(*context)).offset));
            }

            void FocusNodeGetter(javascript::Value* out, javascript::CallContext* context)
            {
                const Point focus = Focus(*ThisSelection(*context));
                *out = focus.node != nullptr ? EngineOf(*context).GetWrapper(focus.node) : javascript::Value::Null();
            }

            void FocusOffsetGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Number(static_cast<double>(Focus(*ThisSelection(*context)).offset));
            }

            void IsCollapsedGetter(javascript::Value* out, javascript::CallContext* context)
            {
                // An empty selection counts as collapsed, so script has to look at rangeCount or
                // type to tell it from a caret.
                const Range* range = ThisSelection(*context)->HeldRange();
                *out = javascript::Value::Boolean(range == nullptr || range->IsCollapsed());
            }

            void RangeCountGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Number(ThisSelection(*context)->HeldRange() != nullptr ? 1 : 0);
            }

            void TypeGetter(javascript::Value* out, javascript::CallContext* context)
            {
                const Range* range = ThisSelection(*context)->HeldRange();
                // A held range with both ends at the same point is a caret, so the answer depends
                // on the live range at the time of the call and is not stored.
                const char* type = range == nullptr ? "None" : range->IsCollapsed() ? "Caret" : "Range";
                *out = StringValue(context->runtime, type);
            }

            void DirectionGetter(javascript::Value* out, javascript::CallContext* context)
            {
                const Selection* selection = ThisSelection(*context);
                // A held range marked DirectionNone also answers "none", so this text does not by
                // itself say that the selection is empty.
                const char* text = "none";
                if (selection->HeldRange() != nullptr && selection->direction == DirectionForward)
                    text = "forward";
                else if (selection->HeldRange() != nullptr && selection->direction == DirectionBackward)
                    text = "backward";
                *out = StringValue(context->runtime, text);
            }

            // ---- methods

            void GetRangeAt(javascript::Value* out, javascript::CallContext* context)
            {
                Selection* selection = ThisSelection(*context);
                CheckArgumentCount(*context, 1, "getRangeAt", "Selection");
                const uint64_t index = OffsetArgument(*context, 0);
                // At most one range is ever held, so 0 is the only index that can succeed, and it
                // too fails when the selection is empty. The value returned is the held range
                // itself and not a copy, so script that moves its ends moves the selection.
                if (index != 0 || selection->HeldRange() == nullptr)
                    ThrowDOMException(context->runtime, "IndexSizeError",
                                      core::FormatToString("The index {0} is not that of a range of the selection",
                                                           index));
                *out = javascript::Value::FromCell(selection->range.Get());
            }

            void AddRange(javascript::Value* out, javascript::CallContext* context)
            {
                Selection* selection = ThisSelection(*context);
                CheckArgumentCount(*context, 1, "addRange", "Selection");
                Range* range = RangeArgument(*context, "addRange");
                *out = javascript::Value();
                // A second range is ignored without an error: the first one stays until it is
                // removed. Both ends must lie in the selection's document, as a range with only
                // one end inside could not be shown there. The caller's own range object is
                // adopted, not copied.
                if (selection->HeldRange() != nullptr || !IsInDocument(*selection, range->StartNode()) ||
                    !IsInDocument(*selection, range->EndNode()))
                    return;
                selection->SetRange(EngineOf(*context), range, DirectionNone);
            }

            void RemoveRange(javascript::Value* out, javascript::CallContext* context)
            {
                Selection* selection = ThisSelection(*context);
                CheckArgumentCount(*context, 1, "removeRange", "Selection");
                Range* range = RangeArgument(*context, "removeRange");
                // This compares object identity, so a different range with equal ends is refused.
                // The argument is not null here, so an empty selection fails the test for every
                // range.
                if (range != selection->HeldRange())
                    ThrowDOMException(context->runtime, "NotFoundError", "The range is not the selection's");
                selection->SetRange(EngineOf(*context), nullptr, DirectionNone);
                *out = javascript::Value();
            }

            void RemoveAllRanges(javascript::Value* out, javascript::CallContext* context)
            {
                // On a selection that is already empty SetRange sees no change and queues no
                // event.
                ThisSelection(*context)->SetRange(EngineOf(*context), nullptr, DirectionNone);
                *out = javascript::Value();
            }

            // Gives an array of at most one static range. The options argument is only checked for
            // its type; nothing is read from it.
            void GetComposedRanges(javascript::Value* out, javascript::CallContext* context)
            {
                Selection* selection = ThisSelection(*context);
                const javascript::Value& options = *context->Argument(0);
                if (!options.IsUndefined() && !options.IsNull() && !options.IsObject())
                    context->runtime->ThrowTypeError("Failed to execute 'getComposedRanges' on 'Selection': The "
                                                     "provided value is not of type 'GetComposedRangesOptions'.");
                javascript::Runtime* runtime = context->runtime;
                javascript::CellRef array = runtime->NewArray();
                const Range* range = selection->HeldRange();
                // A held range may have lost the node of either end, and then the array stays
                // empty, as it does with no range at all.
                if (range != nullptr && range->StartNode() != nullptr && range->EndNode() != nullptr)
                {
                    ScriptEngine& engine = EngineOf(*context);
                    ScriptWindow* window = engine.WindowOfDocument(DocumentOf(*selection));
                    // The prototype should come from the window that shows the selection's
                    // document. When that document has no window, the running script's window is
                    // used, and without either the new cell gets a null prototype.
                    if (window == nullptr)
                        window = CurrentWindowOf(runtime);
                    javascript::Object* prototype =
                        window != nullptr ? InterfacePrototype(*window, StaticRangeInterfaceId) : nullptr;
                    // The ends are copied as they stand now, so later changes to the held range do
                    // not reach the static range.
                    const javascript::Value item = javascript::Value::FromCell(runtime->GetHeap().NewCell<StaticRange>(
                        runtime, prototype, range->startContainer, range->startOffset, range->endContainer,
                        range->endOffset));
                    array.As<javascript::Object>()->DefineOwnProperty(
                        runtime->InternIndex(0).Get(),
                        javascript::PropertyDescriptor::Data(item, javascript::PropertyAttribute::Default));
                }
                *out = javascript::Value::FromCell(array.Get());
            }

            // Replaces the selection with a caret at one point. A null or undefined node empties
            // it instead, before the offset is looked at.
            void Collapse(javascript::Value* out, javascript::CallContext* context)
            {
                Selection* selection = ThisSelection(*context);
                CheckArgumentCount(*context, 1, "collapse", "Selection");
                *out = javascript::Value();
                const javascript::Value& first = *context->Argument(0);
                if (first.IsNullish())
                {
                    selection->SetRange(EngineOf(*context), nullptr, DirectionNone);
                    return;
                }
                dom::Node* node = NodeArgument(*context, 0, "collapse");
                const uint64_t offset = OffsetArgument(*context, 1);
                // The doctype and length checks come ahead of the document test, so bad arguments
                // throw even for a node of another tree, while good arguments for such a node are
                // ignored without an error.
                RefuseDoctype(*context, node);
                CheckLength(*context, node, offset);
                if (!IsInDocument(*selection, node))
                    return;
                const javascript::Value made = selection->MakeRange(context->runtime, node, offset, node, offset);
                selection->SetRange(EngineOf(*context), AsRange(made), DirectionNone);
            }

            // Shared by collapseToStart and collapseToEnd. It makes a new range at the chosen end
            // and leaves the old range object untouched, so script that still holds the old one
            // sees its ends unchanged. Start and end mean document order here, whatever the
            // selection's direction.
            void CollapseToEdge(javascript::CallContext* context, bool toStart)
            {
                Selection* selection = ThisSelection(*context);
                const Range* range = selection->HeldRange();
                if (range == nullptr)
                    ThrowEmpty(*context);
                dom::Node* node = toStart ? range->StartNode() : range->EndNode();
                const uint64_t offset = toStart ? range->startOffset : range->endOffset;
                // Holding a range does not promise that its node still exists, so this case is
                // tested apart from the empty selection.
                if (node == nullptr)
                    context->runtime->ThrowTypeError("The document of the range is gone");
                const javascript::Value made = selection->MakeRange(context->runtime, node, offset, node, offset);
                selection->SetRange(EngineOf(*context), AsRange(made), DirectionNone);
            }

            void CollapseToStart(javascript::Value* out, javascript::CallContext* context)
            {
                CollapseToEdge(context, true);
                *out = javascript::Value();
            }

            void CollapseToEnd(javascript::Value* out, javascript::CallContext* context)
            {
                CollapseToEdge(context, false);
                *out = javascript::Value();
            }

            // Moves the focus to the given point while the anchor stays put. With the anchor at 4,
            // extending to 1 gives the range 1 to 4 marked backward, and extending to 6 gives 4 to
            // 6 marked forward.
            void Extend(javascript::Value* out, javascript::CallContext* context)
            {
                Selection* selection = ThisSelection(*context);
                CheckArgumentCount(*context, 1, "extend", "Selection");
                dom::Node* node = NodeArgument(*context, 0, "extend");
                const uint64_t offset = OffsetArgument(*context, 1);
                *out = javascript::Value();
                // This test comes before the one for an empty selection, so a node outside the
                // document is ignored even when there is no range; only a node inside it can lead
                // to the InvalidStateError.
                if (!IsInDocument(*selection, node))
                    return;
                const Range* range = selection->HeldRange();
                if (range == nullptr)
                    ThrowEmpty(*context);
                const Point anchor = Anchor(*selection);
                const Point focus{node, offset};
                // Two points can be put in order only when they share a tree. The held range may
                // sit in another tree than the document, and then there is no usable anchor.
                if (anchor.node != nullptr && range->StartNode() != nullptr &&
                    TreeRootOf(node) == TreeRootOf(range->StartNode()))
                {
                    // Only an anchor strictly after the focus turns the selection backward; equal
                    // points fall through to the forward branch and give a collapsed range.
                    if (ComparePoints(anchor.node, anchor.offset, focus.node, focus.offset) > 0)
                    {
                        const javascript::Value made =
                            selection->MakeRange(context->runtime, focus.node, focus.offset, anchor.node, anchor.offset);
                        selection->SetRange(EngineOf(*context), AsRange(made), DirectionBackward);
                    }
                    else
                    {
                        const javascript::Value made =
                            selection->MakeRange(context->runtime, anchor.node, anchor.offset, focus.node, focus.offset);
                        selection->SetRange(EngineOf(*context), AsRange(made), DirectionForward);
                    }
                    return;
                }
                // Without a usable anchor the selection starts over as a caret at the new point.
                const javascript::Value made = selection->MakeRange(context->runtime, node, offset, node, offset);
                selection->SetRange(EngineOf(*context), AsRange(made), DirectionForward);
            }

            // Sets both ends at once and needs no earlier range. The first pair keeps its role as
            // anchor even when it lies later in the document, because SetOrdered sorts the points
            // and records the direction.
            void SetBaseAndExtent(javascript::Value* out, javascript::CallContext* context)
            {
                Selection* selection = ThisSelection(*context);
                CheckArgumentCount(*context, 4, "setBaseAndExtent", "Selection");
                dom::Node* anchorNode = NodeArgument(*context, 0, "setBaseAndExtent");
                const uint64_t anchorOffset = OffsetArgument(*context, 1);
                dom::Node* focusNode = NodeArgument(*context, 2, "setBaseAndExtent");
                const uint64_t focusOffset = OffsetArgument(*context, 3);
                // Both offsets are checked before either node is tested for the document, so an
                // offset past the end throws even when the call would otherwise be ignored.
                CheckLength(*context, anchorNode, anchorOffset);
                CheckLength(*context, focusNode, focusOffset);
                *out = javascript::Value();
                if (!IsInDocument(*selection, anchorNode) || !IsInDocument(*selection, focusNode))
                    return;
                SetOrdered(*context, *selection, Point{anchorNode, anchorOffset}, Point{focusNode, focusOffset});
            }

            void SelectAllChildren(javascript::Value* out, javascript::CallContext* context)
            {
                Selection* selection = ThisSelection(*context);
                CheckArgumentCount(*context, 1, "selectAllChildren", "Selection");
                dom::Node* node = NodeArgument(*context, 0, "selectAllChildren");
                RefuseDoctype(*context, node);
                *out = javascript::Value();
                if (!IsInDocument(*selection, node))
                    return;
                // The range runs over the node's whole length, so an element with three children
                // is covered from offset 0 to 3. The node itself stays outside, since both ends
                // lie within it.
                const javascript::Value made = selection->MakeRange(context->runtime, node, 0, node, NodeLength(node));
                selection->SetRange(EngineOf(*context), AsRange(made), DirectionForward);
            }

            // Folds only the letters A to Z, so other bytes have to match exactly. The equal
            // lengths tested first let one index serve both strings.
            bool EqualsIgnoringCase(core::StringView text, core::StringView word) noexcept
            {
                if (text.Length() != word.Length())
                    return false;
                for (uint64_t i = 0; i < text.Length(); ++i)
                {
                    char a = text.Data()[i];
                    char b = word.Data()[i];
                    if (a >= 'A' && a <= 'Z')
                        a = static_cast<char>(a - 'A' + 'a');
                    if (b >= 'A' && b <= 'Z')
                        b = static_cast<char>(b - 'A' + 'a');
                    if (a != b)
                        return false;
                }
                return true;
            }

            // Moves or extends the selection by a named step. A word it does not know, in any of
            // the three arguments, ends the call without an error and without a change.
            void Modify(javascript::Value* out, javascript::CallContext* context)
            {
                Selection* selection = ThisSelection(*context);
                javascript::Runtime* runtime = context->runtime;
                // All three conversions are done before anything is decided, as each can run
                // script through an object's toString. The held range is read only further down,
                // so a change made by that script is taken into account.
                const core::String alter = javascript::ToString(runtime, *context->Argument(0))->ToUtf8();
                const core::String direction = javascript::ToString(runtime, *context->Argument(1))->ToUtf8();
                const core::String granularity = javascript::ToString(runtime, *context->Argument(2))->ToUtf8();
                *out = javascript::Value();
                const bool move = EqualsIgnoringCase(alter.View(), "move");
                if (!move && !EqualsIgnoringCase(alter.View(), "extend"))
                    return;
                bool forward = false;
                // "right" is always forward and "left" always backward, whatever direction the
                // text is written in.
                if (EqualsIgnoringCase(direction.View(), "forward") || EqualsIgnoringCase(direction.View(), "right"))
                    forward = true;
                else if (!EqualsIgnoringCase(direction.View(), "backward") &&
                         !EqualsIgnoringCase(direction.View(), "left"))
                    return;
                if (selection->HeldRange() == nullptr)
                    return;
                const Point focus = Focus(*selection);
                if (focus.node == nullptr)
                    return;
                // The step is measured from the focus, so a backward selection moves its earlier
                // end.
                Point target;
                if (EqualsIgnoringCase(granularity.View(), "character"))
                {
                    // Stepping by character works only inside a text node and does not cross into
                    // a neighbour. The offset is held between 0 and the length: with length 5,
                    // going forward from 4 gives 5 and from 5 stays at 5, and going backward from
                    // 0 stays at 0.
                    if (focus.node->nodeType != dom::TextNodeType)
                        return;
                    const uint64_t length = NodeLength(focus.node);
                    target.node = focus.node;
                    if (forward)
                        target.offset = focus.offset < length ? focus.offset + 1 : length;
                    else
                        target.offset = focus.offset > 0 ? focus.offset - 1 : 0;
                }
                else if (EqualsIgnoringCase(granularity.View(), "documentboundary"))
                {
                    // The target is a point on the document node itself, before its first child or
                    // after its last, and not a place in some text node.
                    dom::Document* document = DocumentOf(*selection);
                    if (document == nullptr)
                        return;
                    target.node = document;
                    target.offset = forward ? NodeLength(document) : 0;
                }
                else
                    return;
                // A move drops the anchor and leaves a caret at the target, while an extend keeps
                // the anchor. If the selection runs from 2 to 5 and steps one character forward, a
                // move gives a caret at 6 and an extend gives 2 to 6.
                if (move)
                {
                    const javascript::Value made =
                        selection->MakeRange(runtime, target.node, target.offset, target.node, target.offset);
                    selection->SetRange(EngineOf(*context), AsRange(made), DirectionNone);
                    return;
                }
                SetOrdered(*context, *selection, Anchor(*selection), target);
            }

            void DeleteFromDocument(javascript::Value* out, javascript::CallContext* context)
            {
                Selection* selection = ThisSelection(*context);
                *out = javascript::Value();
                Range* range = selection->HeldRange();
                if (range == nullptr || range->StartNode() == nullptr)
                    return;
                // The selection keeps the same range, which the mutation moves like any live range.
                const javascript::CellRef keep(range);
                // The extra reference above keeps the range alive until this call returns, even if
                // the selection lets go of it while nodes are being removed.
                range->DeleteContents(context->runtime);
            }

            // With partial false the node must lie wholly between the range's ends; with partial
            // true an overlap is enough. For a text node of length 5 and a range from 1 to 3
            // inside it, the first answers false, as 1 is after 0, and the second answers true.
            void ContainsNode(javascript::Value* out, javascript::CallContext* context)
            {
                Selection* selection = ThisSelection(*context);
                CheckArgumentCount(*context, 1, "containsNode", "Selection");
                dom::Node* node = NodeArgument(*context, 0, "containsNode");
                const bool partial = javascript::ToBoolean(*context->Argument(1));
                const Range* range = selection->HeldRange();
                // The node and both ends must share the document's tree before any points are
                // compared. An empty selection contains nothing and takes the same way out.
                if (range == nullptr || !IsInDocument(*selection, node) ||
                    !IsInDocument(*selection, range->StartNode()) || range->EndNode() == nullptr ||
                    TreeRootOf(range->EndNode()) != TreeRootOf(node))
                {
                    *out = javascript::Value::Boolean(false);
                    return;
                }
                const uint64_t length = NodeLength(node);
                dom::Node* start = range->StartNode();
                dom::Node* end = range->EndNode();
                bool contained = false;
                // Full containment compares the range's start with the node's start and end with
                // end; the partial case crosses them over. Touching counts, as only a strict order
                // rules a node out: a range that ends exactly at the node's offset 0 still
                // contains it partially.
                if (!partial)
                    contained = !(ComparePoints(start, range->startOffset, node, 0) > 0) &&
                                !(ComparePoints(end, range->endOffset, node, length) < 0);
                else
                    contained = !(ComparePoints(start, range->startOffset, node, length) > 0) &&
                                !(ComparePoints(end, range->endOffset, node, 0) < 0);
                *out = javascript::Value::Boolean(contained);
            }

            void ToStringMethod(javascript::Value* out, javascript::CallContext* context)
            {
                const Range* range = ThisSelection(*context)->HeldRange();
                // No range, or a range that lost the node of an end, reads as an empty string and
                // not as an error.
                if (range == nullptr || range->StartNode() == nullptr || range->EndNode() == nullptr)
                {
                    *out = StringValue(context->runtime, core::StringView());
                    return;
                }
                // The text is gathered as UTF-16 units, the form script strings use. When nothing
                // was gathered the empty string is made by StringValue, so PrimitiveString::New is
                // not given an empty array.
                core::Array<char16_t> units;
                range->ToUtf16Text(units);
                *out = units.IsEmpty() ? StringValue(context->runtime, core::StringView())
                                       : javascript::Value::FromStringRef(
                                             javascript::PrimitiveString::New(units.Data(), units.Count()));
            }

            void ModifyLengthZero(javascript::Value* out, javascript::CallContext* context) { Modify(out, context); }

            // The receiver is checked by hand, as it has to be a document node and not just any
            // node; the later downcast depends on it. A document that no window shows answers
            // null.
            void DocumentGetSelection(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Node* node = NodeOfValue(*context->thisValue);
                if (node == nullptr || node->nodeType != dom::DocumentNodeType)
                    context->runtime->ThrowTypeError("Illegal invocation");
                ScriptEngine& engine = EngineOf(*context);
                ScriptWindow* window = engine.WindowOfDocument(static_cast<dom::Document*>(node));
                Selection* selection = window != nullptr ? Selection::ForWindow(engine, context->runtime, *window) : nullptr;
                *out = selection != nullptr ? javascript::Value::FromCell(selection) : javascript::Value::Null();
            }

            void WindowGetSelection(javascript::Value* out, javascript::CallContext* context)
            {
                CheckGlobalReceiver(*context);
                // The selection is that of the window whose script is running, found through the
                // context and not through the receiver.
                ScriptWindow& window = CurrentWindowOrThrow(*context);
                Selection* selection = Selection::ForWindow(EngineOf(*context), context->runtime, window);
                *out = selection != nullptr ? javascript::Value::FromCell(selection) : javascript::Value::Null();
            }
        }
    }

    // The owner is the script wrapper of the document. Holding the wrapper and not the bare node
    // lets Trace report it and gives ScheduleChange an object to dispatch the event at.
    Selection::Selection(javascript::Runtime* runtime, javascript::Object* prototype, const javascript::Value& owner)
        : javascript::Object(runtime, prototype), document(owner)
    {
        SetKind(javascript::ObjectKind::Host);
        // SetExtension takes a pointer to mutable data, hence the cast; the tag byte is only used
        // for its address.
        SetExtension(const_cast<uint8_t*>(&ClassTag));
    }

    // The range points back with a plain pointer, which would dangle if script kept the range
    // longer than the selection. The held range is still alive in this body, because members are
    // destroyed after it.
    Selection::~Selection()
    {
        if (Range* held = HeldRange(); held != nullptr && held->ownerSelection == this)
            held->ownerSelection = nullptr;
    }

    // Reports the cells this object refers to, so the collector can follow them. A new member that
    // holds a cell has to be added both here and in Clear.
    void Selection::Trace(javascript::Visitor& visitor)
    {
        javascript::Object::Trace(visitor);
        if (document.IsObject())
            visitor.VisitCell(document.AsCell());
        if (range.Get() != nullptr)
            visitor.VisitCell(range.Get());
    }

    // Drops every reference while the object itself still exists. The references are moved into
    // locals and the members reset first, so whatever runs when the locals are released at the end
    // finds this selection already empty.
    void Selection::Clear() noexcept
    {
        javascript::Object::Clear();
        javascript::Value doomedDocument(static_cast<javascript::Value&&>(document));
        document = javascript::Value();
        // This has to come before the range is moved out, since HeldRange reads that member.
        if (Range* held = HeldRange(); held != nullptr && held->ownerSelection == this)
            held->ownerSelection = nullptr;
        javascript::CellRef doomedRange(static_cast<javascript::CellRef&&>(range));
        range = javascript::CellRef();
    }

    // The cast is unchecked. It holds because SetRange, which fills the member, takes nothing but
    // a Range, and a null reference stays null through both casts.
    Range* Selection::HeldRange() const noexcept
    {
        return static_cast<Range*>(static_cast<javascript::Object*>(range.Get()));
    }

    // Creates the selection on first use and keeps it on the window, so repeated calls give script
    // the same object. There is none for a worker, nor for a window without a page or a document.
    Selection* Selection::ForWindow(ScriptEngine& engine, javascript::Runtime* runtime, ScriptWindow& window)
    {
        if (window.IsWorker() || window.page == nullptr || !window.page->document)
            return nullptr;
        dom::Document* shown = window.page->document.Get();
        if (Selection* kept = static_cast<Selection*>(static_cast<javascript::Object*>(window.selection.Get())))
        {
            // A record reused for the page's next document starts that document with a selection of
            // its own.
            if (NodeOfValue(kept->document) == shown)
                return kept;
        }
        // A document that cannot be given a wrapper gets no selection, because DocumentOf and the
        // event dispatch both work from the wrapper.
        const javascript::Value documentWrapper = engine.GetWrapper(shown);
        if (!documentWrapper.IsObject())
            return nullptr;
        javascript::Object* prototype = InterfacePrototype(window, selection_impl::SelectionInterfaceId);
        Selection* made = runtime->GetHeap().NewCell<Selection>(runtime, prototype, documentWrapper);
        // This replaces the selection of an earlier document, if there was one. Script may still
        // hold that one, and it goes on referring to its own document.
        window.selection = javascript::CellRef(made);
        return made;
    }

    // Makes newRange the selection's range, or empties it on null. The caller must hold its own
    // reference to newRange during the call, as taking the range from another selection can
    // release the reference that selection had.
    void Selection::SetRange(ScriptEngine& engine, Range* newRange, uint8_t newDirection)
    {
        // Both ends must be read before the swap, since they are derived from the very members
        // that are about to change.
        const selection_impl::Point oldAnchor = selection_impl::Anchor(*this);
        const selection_impl::Point oldFocus = selection_impl::Focus(*this);
        const bool wasEmpty = HeldRange() == nullptr;
        Range* old = HeldRange();
        if (newRange != old)
        {
            if (old != nullptr && old->ownerSelection == this)
                old->ownerSelection = nullptr;
            // A range belongs to one selection at a time. The other selection is emptied through
            // its own SetRange, which clears the back pointer and queues its own event; that call
            // passes null, so it goes no deeper.
            if (newRange != nullptr && newRange->ownerSelection != nullptr && newRange->ownerSelection != this)
                newRange->ownerSelection->SetRange(engine, nullptr, selection_impl::DirectionNone);
            // The old range is parked here and released only at the end of the block, when the
            // member and the new back pointer already agree.
            javascript::CellRef doomed(static_cast<javascript::CellRef&&>(range));
            range = javascript::CellRef(newRange);
            if (newRange != nullptr)
                newRange->ownerSelection = this;
        }
        // An empty selection is always stored with DirectionNone, whatever the caller passed.
        direction = newRange != nullptr ? newDirection : selection_impl::DirectionNone;
        const bool isEmpty = HeldRange() == nullptr;
        if (wasEmpty && isEmpty)
            return;
        if (!wasEmpty && !isEmpty)
        {
            const selection_impl::Point anchor = selection_impl::Anchor(*this);
            const selection_impl::Point focus = selection_impl::Focus(*this);
            // The points are compared, not the range objects: a second collapse at offset 3 of the
            // same node makes a new range but no event. Turning a range from 2 to 5 from forward
            // to backward swaps anchor and focus, so that does count as a change.
            if (anchor.node == oldAnchor.node && anchor.offset == oldAnchor.offset && focus.node == oldFocus.node &&
                focus.offset == oldFocus.offset)
                return;
        }
        ScheduleChange(engine);
    }

    // Queues the selectionchange event as a task, so script that changes the selection does not
    // have listeners run in the middle of its call.
    void Selection::ScheduleChange(ScriptEngine& engine)
    {
        // Changes made while a task is waiting share its event, so three changes in one script
        // produce a single selectionchange.
        if (changePending != 0)
            return;
        dom::Document* shown = selection_impl::DocumentOf(*this);
        if (shown == nullptr)
            return;
        ScriptWindow* window = engine.WindowOfDocument(shown);
        if (window == nullptr)
            return;
        // The flag is set only once a window has been found; on the early returns above it stays
        // 0, so a later change can try again.
        changePending = 1;
        const javascript::CellRef held(this);
        ScriptEngine* owner = &engine;
        // The task captures a counted reference, which keeps the selection alive until it has run.
        // The engine is captured as a plain pointer, so it has to outlive its queued tasks.
        engine.QueueTask(window, [owner, held]() {
            Selection* selection = static_cast<Selection*>(static_cast<javascript::Object*>(held.Get()));
            // Cleared before the dispatch, so a listener that changes the selection again gets a
            // new task and not a lost event.
            selection->changePending = 0;
            dom::Node* node = NodeOfValue(selection->document);
            if (node == nullptr || node->nodeType != dom::DocumentNodeType)
                return;
            // The window is looked up again because the document may have lost it between queueing
            // and running; then the event is dropped.
            ScriptWindow* target = owner->WindowOfDocument(static_cast<dom::Document*>(node));
            if (target == nullptr)
                return;
            javascript::Value event = owner->MakeEventObject(*target, 0, "selectionchange", false, false);
            if (EventObject* object = AsEventObject(event))
            {
                // The event is raised by the browser and not by script, which is what isTrusted
                // tells listeners.
                object->record.isTrusted = true;
                owner->DispatchEvent(static_cast<javascript::Object*>(selection->document.AsCell()), object);
            }
        });
    }

    // Builds a new range for the callbacks. The start must not lie after the end: callers either
    // pass one point twice, pass 0 and the node's length, or sort the two points first and keep
    // the order in the direction.
    javascript::Value Selection::MakeRange(javascript::Runtime* runtime, dom::Node* startNode, uint64_t startOffset,
                                           dom::Node* endNode, uint64_t endOffset)
    {
        ScriptEngine& engine = EngineOfRuntime(runtime);
        ScriptWindow* window = engine.WindowOfDocument(selection_impl::DocumentOf(*this));
        // As with static ranges, the prototype falls back to the running script's window when the
        // document has none.
        if (window == nullptr)
            window = CurrentWindowOf(runtime);
        javascript::Object* prototype =
            window != nullptr ? InterfacePrototype(*window, selection_impl::RangeInterfaceId) : nullptr;
        Range* made = runtime->GetHeap().NewCell<Range>(runtime, prototype, engine, startNode);
        // The cell is wrapped before the ends are set, so it has a holder while SetBoundaryPoint
        // runs, and the same value is then what keeps it alive for the caller.
        const javascript::Value result = javascript::Value::FromCell(made);
        // The start goes in first and the end second, so the end is placed against the final
        // start.
        made->SetBoundaryPoint(runtime, startNode, startOffset, true);
        made->SetBoundaryPoint(runtime, endNode, endOffset, false);
        return result;
    }

    // Puts the selection's members on a window's prototypes. Workers have no document to select in
    // and get nothing.
    void InstallSelection(javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace selection_impl;
        if (window.IsWorker())
            return;
        javascript::Object* prototype = InterfacePrototype(window, SelectionInterfaceId);
        if (prototype != nullptr)
        {
            struct Accessor
            {
                const char* name;
                javascript::NativeCallback getter;
            };
            const Accessor Accessors[] = {
                {"anchorNode", &AnchorNodeGetter},   {"anchorOffset", &AnchorOffsetGetter},
                {"focusNode", &FocusNodeGetter},     {"focusOffset", &FocusOffsetGetter},
                {"isCollapsed", &IsCollapsedGetter}, {"rangeCount", &RangeCountGetter},
                {"type", &TypeGetter},               {"direction", &DirectionGetter},
            };
            // The null setter makes these attributes read-only for script.
            for (const Accessor& accessor : Accessors)
                runtime->DefineNativeAccessor(prototype, accessor.name, accessor.getter, nullptr, AccessorAttributes,
                                              nullptr);
            // For each callback that calls CheckArgumentCount, the last number here equals the
            // count it demands, so the two have to be changed together.
            DefineMethod(runtime, prototype, "getRangeAt", &GetRangeAt, 1);
            DefineMethod(runtime, prototype, "addRange", &AddRange, 1);
            DefineMethod(runtime, prototype, "removeRange", &RemoveRange, 1);
            DefineMethod(runtime, prototype, "removeAllRanges", &RemoveAllRanges, 0);
            // Two names share one callback here, as setPosition and collapse do below. Error texts
            // come from the callback, so a bad call to setPosition is reported under the name
            // collapse.
            DefineMethod(runtime, prototype, "empty", &RemoveAllRanges, 0);
            DefineMethod(runtime, prototype, "getComposedRanges", &GetComposedRanges, 0);
            DefineMethod(runtime, prototype, "collapse", &Collapse, 1);
            DefineMethod(runtime, prototype, "setPosition", &Collapse, 1);
            DefineMethod(runtime, prototype, "collapseToStart", &CollapseToStart, 0);
            DefineMethod(runtime, prototype, "collapseToEnd", &CollapseToEnd, 0);
            DefineMethod(runtime, prototype, "extend", &Extend, 1);
            DefineMethod(runtime, prototype, "setBaseAndExtent", &SetBaseAndExtent, 4);
            DefineMethod(runtime, prototype, "selectAllChildren", &SelectAllChildren, 1);
            DefineMethod(runtime, prototype, "modify", &ModifyLengthZero, 0);
            // Deleting content can remove custom elements, so this method is wrapped to have their
            // queued reactions run as part of the call.
            DefineMethod(runtime, prototype, "deleteFromDocument", &WithCEReactions<&DeleteFromDocument>, 0);
            DefineMethod(runtime, prototype, "containsNode", &ContainsNode, 1);
            DefineMethod(runtime, prototype, "toString", &ToStringMethod, 0);
        }
        // getSelection is offered in two places: on the document prototype, where the receiver
        // picks the document, and on the global object itself, where the running window does.
        if (javascript::Object* document = InterfacePrototype(window, InterfaceId::Document))
            DefineMethod(runtime, document, "getSelection", &DocumentGetSelection, 0);
        if (javascript::Object* global = window.GlobalObject())
            DefineMethod(runtime, global, "getSelection", &WindowGetSelection, 0);
    }
}
