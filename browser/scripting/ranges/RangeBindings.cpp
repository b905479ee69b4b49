/*
 * Gives script its Range and StaticRange objects: the constructors, the getters and methods on
 * their prototypes, and document.createRange. DefineRangeInterfaces hangs the native callbacks on
 * a window's prototypes, and script calls reach them from there. A callback first checks its this
 * value, then converts its arguments, then hands the work to Range or compares tree points itself.
 * Failures leave through the throwing helpers, and the code after such a call relies on it not
 * returning. The live points stay in the Range cell, so the callbacks keep no state of their own
 * between calls.
 */
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/Page.h"
#include "browser/html/HtmlTreeBuilder.h"
#include "browser/xml/XmlParser.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/components/CustomElements.h"
#include "browser/scripting/dom/ElementAttributes.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/mutation/MutationSteps.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/ranges/Range.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "core/Format.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace range_bindings
    {
        namespace
        {
            // These three numbers are the keys under which InterfacePrototype and
            // CurrentInterfacePrototype look up the prototypes, so each must agree with the
            // interface table.
            constexpr uint32_t AbstractRangeInterface = 258;
            constexpr uint32_t RangeInterface = 26;
            constexpr uint32_t StaticRangeInterface = 259;
            // Script can list and redefine the getters but not assign to them, since they are
            // defined with no setter.
            constexpr uint8_t AccessorAttributes =
                javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;

            // The order of the tests matters: AsCell is read once the value is known to be an
            // object, and the cast to Object is made once the cell kind allows it. The tag is
            // compared by address, so each class needs its own ClassTag variable, whatever bytes
            // it holds.
            bool HasTag(const javascript::Value& value, const uint8_t* tag) noexcept
            {
                return value.IsObject() && value.AsCell()->GetCellKind() == javascript::CellKind::Object &&
                       static_cast<javascript::Object*>(value.AsCell())->Extension() == tag;
            }

            // Turns the this value into a Range whose two boundary nodes are both present. The
            // callers rely on that second check: they pass StartNode() and EndNode() on to Root
            // and ComparePoints without testing for null. The tag check has to come first, because
            // the cast below is unchecked.
            Range* UnwrapRange(const javascript::CallContext& context)
            {
                if (!HasTag(*context.thisValue, &Range::ClassTag))
                    context.runtime->ThrowTypeError("Illegal invocation");
                Range* range = static_cast<Range*>(context.thisValue->AsCell());
                if (range->StartNode() == nullptr || range->EndNode() == nullptr)
                    context.runtime->ThrowTypeError("The document of the range is gone");
                return range;
            }

            // Reads an argument as a 32-bit unsigned offset by the rules of ToUint32: 1.9 gives 1,
            // NaN gives 0, -1 gives 4294967295 and 4294967296 wraps to 0. The conversion can run
            // script, through valueOf for instance, so callers do it before they fetch a raw node
            // pointer.
            uint64_t Offset(const javascript::CallContext& context, uint64_t index)
            {
                return static_cast<uint32_t>(
                    javascript::ToUint32(javascript::ToNumber(context.runtime, *context.Argument(index))));
            }

            // The result is not null, so the callers can use the node's place in its parent at
            // once. A Document, a fragment or a detached node has no parent and ends in
            // InvalidNodeTypeError.
            dom::Node* ParentOrThrow(javascript::Runtime* runtime, dom::Node* node)
            {
                if (node->parent == nullptr)
                    ThrowDOMException(runtime, "InvalidNodeTypeError", "The node has no parent");
                return node->parent;
            }

            // Climbs the parent links to the top; a node without a parent is its own root. Two
            // nodes are in the same tree exactly when their roots are the same pointer, which is
            // how the methods below test for it before they compare points.
            const dom::Node* Root(const dom::Node* node) noexcept
            {
                while (node->parent != nullptr)
                    node = node->parent;
                return node;
            }

            // The points of a Range or a StaticRange, for the AbstractRange getters.
            void BoundaryPointsOf(const javascript::CallContext& context, const javascript::Value*& start,
                                  uint64_t& startOffset, const javascript::Value*& end, uint64_t& endOffset)
            {
                // StaticRange has to be told apart first, because UnwrapRange throws for anything
                // that is not a Range. The start and end handed back point into the range's own
                // cell rather than to copies, so they must be used before anything can change or
                // free the range; the getters read them straight away.
                if (HasTag(*context.thisValue, &StaticRange::ClassTag))
                {
                    StaticRange* range = static_cast<StaticRange*>(context.thisValue->AsCell());
                    // A container that is not a node wrapper passes as long as it is still an
                    // object. The error is for a container that no longer holds an object at all.
                    if (!IsNodeWrapper(range->startContainer) || !IsNodeWrapper(range->endContainer))
                    {
                        // An Attr container is kept as given.
                        if (!range->startContainer.IsObject() || !range->endContainer.IsObject())
                            context.runtime->ThrowTypeError("The document of the range is gone");
                    }
                    start = &range->startContainer;
                    startOffset = range->startOffset;
                    end = &range->endContainer;
                    endOffset = range->endOffset;
                    return;
                }
                Range* range = UnwrapRange(context);
                start = &range->startContainer;
                startOffset = range->startOffset;
                end = &range->endContainer;
                endOffset = range->endOffset;
            }

            // Serves Range and StaticRange alike, since BoundaryPointsOf sorts out which one this
            // is. The stored wrapper value is returned as it is, so script gets the same object on
            // each read while the point stands.
            void StartContainerGetter(javascript::Value* out, javascript::CallContext* context)
            {
                const javascript::Value* start;
                const javascript::Value* end;
                uint64_t startOffset, endOffset;
                BoundaryPointsOf(*context, start, startOffset, end, endOffset);
                *out = *start;
            }

            void StartOffsetGetter(javascript::Value* out, javascript::CallContext* context)
            {
                const javascript::Value* start;
                const javascript::Value* end;
                uint64_t startOffset, endOffset;
                BoundaryPointsOf(*context, start, startOffset, end, endOffset);
                *out = javascript::Value::Number(static_cast<double>(startOffset));
            }

            void EndContainerGetter(javascript::Value* out, javascript::CallContext* context)
            {
                const javascript::Value* start;
                const javascript::Value* end;
                uint64_t startOffset, endOffset;
                BoundaryPointsOf(*context, start, startOffset, end, endOffset);
                *out = *end;
            }

            void EndOffsetGetter(javascript::Value* out, javascript::CallContext* context)
            {
                const javascript::Value* start;
                const javascript::Value* end;
                uint64_t startOffset, endOffset;
                BoundaryPointsOf(*context, start, startOffset, end, endOffset);
                *out = javascript::Value::Number(static_cast<double>(endOffset));
            }

            // Compares the containers by cell identity and not by node, then the offsets. A range
            // from offset 2 to offset 2 of one container is collapsed; equal offsets in two
            // different containers are not.
            void CollapsedGetter(javascript::Value* out, javascript::CallContext* context)
            {
                const javascript::Value* start;
                const javascript::Value* end;
                uint64_t startOffset, endOffset;
                BoundaryPointsOf(*context, start, startOffset, end, endOffset);
                *out = javascript::Value::Boolean(start->IsObject() && end->IsObject() &&
                                                  start->AsCell() == end->AsCell() && startOffset == endOffset);
            }

            // Works on a live Range alone, unlike the five getters above, and a StaticRange as
            // this ends in the TypeError of UnwrapRange. The ancestor is worked out from the
            // current nodes on each read, so it follows changes to the range.
            void CommonAncestorGetter(javascript::Value* out, javascript::CallContext* context)
            {
                Range* range = UnwrapRange(*context);
                dom::Node* node = CommonAncestorOf(range->StartNode(), range->EndNode());
                *out = EngineOfRuntime(context->runtime).GetWrapper(node);
            }

            void SetStartOrEnd(javascript::CallContext* context, bool isStart)
            {
                Range* range = UnwrapRange(*context);
                // The offset is converted before the node is fetched, so the raw node pointer is
                // not held while a valueOf of the page runs.
                const uint64_t offset = Offset(*context, 1);
                dom::Node* node = ArgumentNode(*context, 0);
                // The runtime goes along so that SetBoundaryPoint can raise script errors for a
                // point it refuses; the offset has had no check against the node's length here.
                range->SetBoundaryPoint(context->runtime, node, offset, isStart);
            }

            void SetStartMethod(javascript::Value* out, javascript::CallContext* context)
            {
                SetStartOrEnd(context, true);
                *out = javascript::Value();
            }

            void SetEndMethod(javascript::Value* out, javascript::CallContext* context)
            {
                SetStartOrEnd(context, false);
                *out = javascript::Value();
            }

            // setStartBefore and its kin: the data word holds after (1) and end (2).
            void SetBesideMethod(javascript::Value* out, javascript::CallContext* context)
            {
                // The data word is a number carried in a pointer and not an address. Bit 0 picks
                // the place after the node and bit 1 picks the end point, so 0 is setStartBefore,
                // 1 setStartAfter, 2 setEndBefore and 3 setEndAfter.
                const uintptr_t how = reinterpret_cast<uintptr_t>(context->data);
                Range* range = UnwrapRange(*context);
                dom::Node* node = ArgumentNode(*context, 0);
                dom::Node* parent = ParentOrThrow(context->runtime, node);
                // For the third child, with index 2, setEndBefore gives the point (parent, 2) and
                // setEndAfter gives (parent, 3). A true last argument to SetBoundaryPoint means
                // the start, hence the test for a clear bit 1.
                const uint64_t index = IndexInParent(node) + ((how & 1) != 0 ? 1 : 0);
                range->SetBoundaryPoint(context->runtime, parent, index, (how & 2) == 0);
                *out = javascript::Value();
            }

            void CollapseMethod(javascript::Value* out, javascript::CallContext* context)
            {
                Range* range = UnwrapRange(*context);
                // A true argument pulls the end back to the start; undefined or any other falsy
                // value pushes the start on to the end. The point copied is already one of the
                // range's own, so it needs no new check.
                if (javascript::ToBoolean(*context->Argument(0)))
                    range->SetEnd(range->StartNode(), range->startOffset);
                else
                    range->SetStart(range->EndNode(), range->endOffset);
                *out = javascript::Value();
            }

            void SelectNodeMethod(javascript::Value* out, javascript::CallContext* context)
            {
                Range* range = UnwrapRange(*context);
                dom::Node* node = ArgumentNode(*context, 0);
                dom::Node* parent = ParentOrThrow(context->runtime, node);
                // The range ends up around the node alone: for the child at index 2 it runs from
                // (parent, 2) to (parent, 3). The node is a child of parent, so index + 1 is at
                // most the number of children and both offsets are in bounds.
                const uint64_t index = IndexInParent(node);
                range->SetStart(parent, index);
                range->SetEnd(parent, index + 1);
                *out = javascript::Value();
            }

            void SelectNodeContentsMethod(javascript::Value* out, javascript::CallContext* context)
            {
                Range* range = UnwrapRange(*context);
                dom::Node* node = ArgumentNode(*context, 0);
                // This check comes before either point is moved, so a refused doctype leaves the
                // range as it was.
                if (node->nodeType == dom::DocumentTypeNodeType)
                    ThrowDOMException(context->runtime, "InvalidNodeTypeError", "A doctype has no contents for a range");
                range->SetStart(node, 0);
                // NodeLength is also the upper bound that CheckPoint accepts, so the end sits at
                // the last valid offset. A node of length 0 gives a collapsed range at offset 0.
                range->SetEnd(node, NodeLength(node));
                *out = javascript::Value();
            }

            // Compares one point of this range with one point of another and returns the number
            // from ComparePoints. Errors come in a fixed order that script can observe: a wrong
            // second argument, then an unknown way to compare, then ranges in different trees.
            void CompareBoundaryPointsMethod(javascript::Value* out, javascript::CallContext* context)
            {
                Range* range = UnwrapRange(*context);
                // Narrowing to 16 bits follows the unsigned short conversion of Web IDL: 65537
                // wraps to 1 and is accepted, while -1 becomes 65535 and is refused by the range
                // test below.
                const uint32_t how = static_cast<uint16_t>(
                    javascript::ToUint32(javascript::ToNumber(context->runtime, *context->Argument(0))));
                const javascript::Value& other = *context->Argument(1);
                if (!HasTag(other, &Range::ClassTag))
                    context->runtime->ThrowTypeError(
                        "Failed to execute 'compareBoundaryPoints' on 'Range': parameter 2 is not of type 'Range'.");
                if (how > 3)
                    ThrowDOMException(context->runtime, "NotSupportedError", "The way to compare is not one there is");
                Range* source = static_cast<Range*>(other.AsCell());
                dom::Node* sourceStart = source->StartNode();
                dom::Node* sourceEnd = source->EndNode();
                // The other range has not been through UnwrapRange, so its nodes may be null.
                // These tests must stay ahead of Root, which reads its argument's parent at once.
                if (sourceStart == nullptr || sourceEnd == nullptr || Root(sourceStart) != Root(range->StartNode()))
                    ThrowDOMException(context->runtime, "WrongDocumentError", "The ranges are in different trees");
                int32_t result = 0;
                // The cases match the order of the constants set in DefineRangeInterfaces. In
                // their names the other range's point comes first and this range's second, so
                // START_TO_END, which is 1, compares this range's end with the other's start.
                switch (how)
                {
                case 0:
                    result = ComparePoints(range->StartNode(), range->startOffset, sourceStart, source->startOffset);
                    break;
                case 1:
                    result = ComparePoints(range->EndNode(), range->endOffset, sourceStart, source->startOffset);
                    break;
                case 2:
                    result = ComparePoints(range->EndNode(), range->endOffset, sourceEnd, source->endOffset);
                    break;
                // Stands for 3, END_TO_START: this range's start against the other's end. Larger
                // values were turned away above.
                default:
                    result = ComparePoints(range->StartNode(), range->startOffset, sourceEnd, source->endOffset);
                    break;
                }
                *out = javascript::Value::Number(result);
            }

            // The checks comparePoint and isPointInRange share after the tree check.
            void CheckPoint(javascript::Runtime* runtime, dom::Node* node, uint64_t offset)
            {
                // The doctype test goes first, so a doctype gives InvalidNodeTypeError whatever
                // the offset. An offset equal to the length passes, being the point after the last
                // child or character: a text of 5 units accepts 0 to 5 and refuses 6.
                if (node->nodeType == dom::DocumentTypeNodeType)
                    ThrowDOMException(runtime, "InvalidNodeTypeError", "A doctype has no points");
                if (offset > NodeLength(node))
                    ThrowDOMException(runtime, "IndexSizeError", "The offset is past the end of the node");
            }

            // Tells where a point lies: -1 before the range, 0 inside or on either edge, 1 after
            // it. With a range from (p, 1) to (p, 3), offset 0 gives -1, offsets 1 to 3 give 0 and
            // offset 4 gives 1.
            void ComparePointMethod(javascript::Value* out, javascript::CallContext* context)
            {
                Range* range = UnwrapRange(*context);
                const uint64_t offset = Offset(*context, 1);
                dom::Node* node = ArgumentNode(*context, 0);
                // The tree check precedes CheckPoint, so a doctype or a too large offset in
                // another tree is reported as WrongDocumentError.
                if (Root(node) != Root(range->StartNode()))
                    ThrowDOMException(context->runtime, "WrongDocumentError", "The point is in another tree");
                CheckPoint(context->runtime, node, offset);
                int32_t result = 0;
                if (ComparePoints(node, offset, range->StartNode(), range->startOffset) < 0)
                    result = -1;
                else if (ComparePoints(node, offset, range->EndNode(), range->endOffset) > 0)
                    result = 1;
                *out = javascript::Value::Number(result);
            }

            void IsPointInRangeMethod(javascript::Value* out, javascript::CallContext* context)
            {
                Range* range = UnwrapRange(*context);
                const uint64_t offset = Offset(*context, 1);
                dom::Node* node = ArgumentNode(*context, 0);
                // Where comparePoint throws for a point in another tree, this answers false, and
                // it does so before the point is checked. A bad offset is therefore an error only
                // within the range's own tree.
                if (Root(node) != Root(range->StartNode()))
                {
                    *out = javascript::Value::Boolean(false);
                    return;
                }
                CheckPoint(context->runtime, node, offset);
                // Both edges count as inside, so a collapsed range still contains its own point.
                const bool inside = ComparePoints(node, offset, range->StartNode(), range->startOffset) >= 0 &&
                                    ComparePoints(node, offset, range->EndNode(), range->endOffset) <= 0;
                *out = javascript::Value::Boolean(inside);
            }

            void IntersectsNodeMethod(javascript::Value* out, javascript::CallContext* context)
            {
                Range* range = UnwrapRange(*context);
                dom::Node* node = ArgumentNode(*context, 0);
                if (Root(node) != Root(range->StartNode()))
                {
                    *out = javascript::Value::Boolean(false);
                    return;
                }
                dom::Node* parent = node->parent;
                // A node without a parent that shares the range's root must be that root, and so
                // it holds the whole range.
                if (parent == nullptr)
                {
                    *out = javascript::Value::Boolean(true);
                    return;
                }
                // The node is taken as the span from (parent, index) to (parent, index + 1), and
                // both comparisons are strict. A node at index 2 does not intersect a range that
                // ends at (parent, 2) or one that starts at (parent, 3), since merely touching
                // does not count.
                const uint64_t index = IndexInParent(node);
                *out = javascript::Value::Boolean(
                    ComparePoints(parent, index, range->EndNode(), range->endOffset) < 0 &&
                    ComparePoints(parent, index + 1, range->StartNode(), range->startOffset) > 0);
            }

            void CloneRangeMethod(javascript::Value* out, javascript::CallContext* context)
            {
                Range* range = UnwrapRange(*context);
                // NewRange needs a node to begin with; both points are then overwritten with those
                // of the source. From there on the copy has its own points, so moving one range
                // does not move the other.
                const javascript::Value copy = NewRange(context->runtime, range->StartNode());
                Range* made = static_cast<Range*>(copy.AsCell());
                made->SetStart(range->StartNode(), range->startOffset);
                made->SetEnd(range->EndNode(), range->endOffset);
                *out = copy;
            }

            void DetachMethod(javascript::Value* out, javascript::CallContext* context)
            {
                // Called for its check alone: a wrong this value still throws, while a proper
                // range is left unchanged and usable.
                UnwrapRange(*context);
                *out = javascript::Value();
            }

            void ToStringMethod(javascript::Value* out, javascript::CallContext* context)
            {
                Range* range = UnwrapRange(*context);
                // The text is gathered as UTF-16 units, the form script strings use, so a range
                // that cuts a surrogate pair in two needs no re-encoding. An empty result takes
                // the separate path through StringValue.
                core::Array<char16_t> units;
                range->ToUtf16Text(units);
                *out = units.IsEmpty() ? StringValue(context->runtime, core::StringView())
                                       : javascript::Value::FromStringRef(
                                             javascript::PrimitiveString::New(units.Data(), units.Count()));
            }

            // ---- content members

            javascript::Value FragmentWrapper(javascript::Runtime* runtime, Range* range, dom::Node* fragment)
            {
                // Wraps a fragment that ExtractOrClone has just made and ties it to the document
                // of the range. The start node is read after that work, so it may differ from the
                // one the range began with. A Document as start is its own document, others are
                // looked up through the engine, and a missing start gives a null document.
                ScriptEngine& engine = EngineOfRuntime(runtime);
                dom::Node* start = range->StartNode();
                dom::Document* document = start == nullptr ? nullptr
                                          : start->nodeType == dom::DocumentNodeType
                                              ? static_cast<dom::Document*>(start)
                                              : engine.DocumentOfNode(start, CurrentWindowOf(runtime));
                return engine.WrapNewNode(fragment, document);
            }

            void DeleteContentsMethod(javascript::Value* out, javascript::CallContext* context)
            {
                // UnwrapRange throws rather than return null, so its result can be used directly.
                UnwrapRange(*context)->DeleteContents(context->runtime);
                *out = javascript::Value();
            }

            void ExtractContentsMethod(javascript::Value* out, javascript::CallContext* context)
            {
                // The limit is tested before anything is touched, so a refusal leaves both the
                // tree and the range as they were.
                RefuseNewNodesPastTheLimit(*context);
                Range* range = UnwrapRange(*context);
                // The flag is the one difference from cloneContents: true moves the contents out
                // of the tree, false copies them and leaves the tree in place.
                dom::Node* fragment = range->ExtractOrClone(context->runtime, true);
                *out = FragmentWrapper(context->runtime, range, fragment);
            }

            void CloneContentsMethod(javascript::Value* out, javascript::CallContext* context)
            {
                RefuseNewNodesPastTheLimit(*context);
                Range* range = UnwrapRange(*context);
                dom::Node* fragment = range->ExtractOrClone(context->runtime, false);
                *out = FragmentWrapper(context->runtime, range, fragment);
            }

            void InsertNodeMethod(javascript::Value* out, javascript::CallContext* context)
            {
                // The range is checked before the argument, so a wrong this value is the error
                // reported when both are bad.
                Range* range = UnwrapRange(*context);
                range->InsertNode(context->runtime, ArgumentNode(*context, 0));
                *out = javascript::Value();
            }

            void SurroundContentsMethod(javascript::Value* out, javascript::CallContext* context)
            {
                Range* range = UnwrapRange(*context);
                range->SurroundContents(context->runtime, ArgumentNode(*context, 0));
                *out = javascript::Value();
            }

            // Parses markup into a new fragment as if it stood at the range's start. The steps are
            // to choose the element that gives the parser its context, pick the HTML or the XML
            // parser by document type, tidy the XML result and hand the fragment to the engine.
            // The node limit is tested both before and after the parse, as the number of nodes is
            // not known until the markup is read.
            void CreateContextualFragmentMethod(javascript::Value* out, javascript::CallContext* context)
            {
                RefuseNewNodesPastTheLimit(*context);
                Range* range = UnwrapRange(*context);
                if (context->count < 1)
                    CheckArgumentCount(*context, 1, "createContextualFragment", "Range");
                // The conversion can run script, which may move the range, so the start node is
                // read after it.
                const core::String markup = javascript::ToString(context->runtime, context->arguments[0])->ToUtf8();
                dom::Node* node = range->StartNode();
                // The context is the start node itself if it is an element, or the parent element
                // of a text or comment. For a start inside the text of a p element it is that p;
                // for a Document or a fragment it stays null and body takes its place below.
                dom::Element* element = nullptr;
                if (node->nodeType == dom::ElementNodeType)
                    element = static_cast<dom::Element*>(node);
                else if ((node->nodeType == dom::TextNodeType || node->nodeType == dom::CommentNodeType) &&
                         node->parent != nullptr && node->parent->nodeType == dom::ElementNodeType)
                    element = static_cast<dom::Element*>(node->parent);
                // Crosses shadow roots, so a node in a shadow tree still finds its document. If
                // the top is not a Document, the markup is treated as belonging to an HTML
                // document.
                dom::Node* root = dom::ShadowIncludingRoot(node);
                dom::Document* document =
                    root->nodeType == dom::DocumentNodeType ? static_cast<dom::Document*>(root) : nullptr;
                const bool htmlDocument =
                    document == nullptr || document->contentType.View() == core::StringView("text/html");
                core::Ptr<dom::Element> body(new dom::Element("body", dom::HTMLNamespace));
                dom::Element* contextElement = element;
                // An html element in an HTML document is swapped for body, so that markup such as
                // a p element is parsed as body content. In an XML document html stays the
                // context.
                if (element == nullptr || (element->IsHTML("html") && htmlDocument))
                    contextElement = body.Get();
                ScriptEngine& engine = EngineOfRuntime(context->runtime);
                // Found through the engine and used apart from the document above: this one
                // selects the parser and goes to the wrapper, while the other one only decides
                // whether html counts as an HTML context.
                dom::Document* seen = node->nodeType == dom::DocumentNodeType
                                          ? static_cast<dom::Document*>(node)
                                          : engine.DocumentOfNode(node, CurrentWindowOf(context->runtime));
                core::Ptr<dom::DocumentFragment> parsed;
                if (seen == nullptr || seen->contentType.View() == core::StringView("text/html"))
                {
                    HtmlTreeBuilder builder;
                    builder.scripting = true;
                    // In the HTML standard a script marked as already started does not run even
                    // when it is inserted later. Leaving the mark off lets scripts from this
                    // fragment run once script puts them in a document.
                    builder.markScriptsAlreadyStarted = false;
                    parsed = builder.ParseFragment(markup.View(), contextElement);
                }
                else
                {
                    xml::ErrorReport report;
                    parsed = xml::ParseFragment(markup.View(), contextElement, &report);
                    // The XML parser gives null for markup it can't read, and the message of the
                    // report goes into the SyntaxError. Past this point parsed is set on the XML
                    // path.
                    if (!parsed)
                        ThrowDOMException(context->runtime, "SyntaxError",
                                          core::FormatToString("The markup could not be parsed as XML: {0}",
                                                               report.message.View()));
                }
                if (seen != nullptr && seen->contentType.View() != core::StringView("text/html"))
                {
                    // Outside HTML documents the html, head and body elements give way to their children.
                    for (uint64_t i = 0; i < parsed->children.Count();)
                    {
                        dom::Node* child = parsed->children[i].Get();
                        if (child->nodeType != dom::ElementNodeType ||
                            !(static_cast<dom::Element*>(child)->IsHTML("html") ||
                              static_cast<dom::Element*>(child)->IsHTML("head") ||
                              static_cast<dom::Element*>(child)->IsHTML("body")))
                        {
                            // The index moves on only past a child that stays. After an
                            // unwrapping, the same index holds the first child that was moved up,
                            // so nested elements are looked at too.
                            ++i;
                            continue;
                        }
                        // Each child goes in just before its old parent, which keeps the order. An
                        // html element holding head with a title and body with a p first becomes
                        // head and body, then title and body, then title and p.
                        while (dom::Node* first = child->FirstChild())
                            parsed->InsertBefore(child->RemoveChild(first), child);
                        core::Ptr<dom::Node> gone = parsed->RemoveChild(child);
                    }
                }
                RefuseNewNodesPastTheLimit(*context); // past it, the fragment goes
                // The plain pointer is taken first because the cast on the next line moves
                // ownership out of parsed and to the engine. The node must be held there before it
                // is wrapped.
                dom::Node* fragment = parsed.Get();
                engine.HoldNode(core::Ptr<dom::Node>(static_cast<core::Ptr<dom::DocumentFragment>&&>(parsed)));
                *out = engine.WrapNewNode(fragment, seen);
            }

            void CreateRangeMethod(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Node* node = UnwrapNode(*context);
                // UnwrapNode accepts other kinds of node too, so the method has to make sure that
                // this is a Document.
                if (node->nodeType != dom::DocumentNodeType)
                    context->runtime->ThrowTypeError("Illegal invocation");
                *out = NewRange(context->runtime, node);
            }
        }
    }

    void ConstructRange(javascript::Value* out, javascript::CallContext* context)
    {
        javascript::Runtime* runtime = context->runtime;
        // newTarget is null when Range is called as a plain function, which is an error for a
        // class constructor.
        if (context->newTarget == nullptr)
            runtime->ThrowTypeError("Failed to construct 'Range': Please use the 'new' operator.");
        ScriptWindow& window = CurrentWindowOrThrow(*context);
        // A window can outlive its page or the page's document, so both links are tested before a
        // range is made on the document.
        dom::Node* document = window.page != nullptr ? static_cast<dom::Node*>(window.page->document.Get()) : nullptr;
        if (document == nullptr)
            runtime->ThrowTypeError("The document of the window is gone");
        *out = NewRange(runtime, document);
        // A subclass's construction gives an object of the subclass.
        if (context->newTarget != context->callee)
        {
            // Reads the prototype from newTarget, with Range's own as the fallback when that is
            // not an object. For a plain new Range() the object from NewRange is already right and
            // this is skipped.
            const javascript::CellRef prototype = runtime->GetPrototypeFromConstructor(
                *context, InterfacePrototype(window, range_bindings::RangeInterface));
            static_cast<javascript::Object*>(out->AsCell())->SetPrototypeOf(prototype.As<javascript::Object>());
        }
    }

    // Builds a StaticRange from a dictionary of four members. Types are checked while the members
    // are read, node kinds after all four are in. The offsets are not compared with the lengths of
    // the nodes, so new StaticRange can hold an offset of 100 in a text of 5 units.
    void ConstructStaticRange(javascript::Value* out, javascript::CallContext* context)
    {
        using namespace range_bindings;
        javascript::Runtime* runtime = context->runtime;
        if (context->newTarget == nullptr)
            runtime->ThrowTypeError("Failed to construct 'StaticRange': Please use the 'new' operator.");
        if (context->count < 1)
            CheckArgumentCount(*context, 1, "constructor", "StaticRange");
        const javascript::Value& init = context->arguments[0];
        if (!init.IsObject())
            runtime->ThrowTypeError("Failed to construct 'StaticRange': The provided value is not of type "
                                    "'StaticRangeInit'.");
        javascript::Object* dictionary = static_cast<javascript::Object*>(init.AsCell());
        javascript::Value members[4];
        // In alphabetical order, the order in which Web IDL reads dictionary members; getters on
        // the object make it visible to script. The indexes below depend on it: 0 and 2 are
        // containers, 1 and 3 are offsets.
        const char* const names[4] = {"endContainer", "endOffset", "startContainer", "startOffset"};
        uint64_t offsets[4] = {0, 0, 0, 0};
        for (uint32_t i = 0; i < 4; ++i)
        {
            dictionary->GetByName(members[i], names[i]);
            if (members[i].IsUndefined())
                runtime->ThrowTypeError(core::FormatToString(
                    "Failed to construct 'StaticRange': required member {0} is undefined.", names[i]));
            // Each member is converted before the next one is read, as both steps can run script.
            // A missing member is caught above, so undefined is not turned into offset 0.
            if (i == 1 || i == 3)
                offsets[i] = static_cast<uint32_t>(javascript::ToUint32(javascript::ToNumber(runtime, members[i])));
            else if (NodeOfValue(members[i]) == nullptr && !IsAttrObject(members[i]))
                runtime->ThrowTypeError(core::FormatToString(
                    "Failed to construct 'StaticRange': member {0} is not of type 'Node'.", names[i]));
        }
        // Covers the two containers, end before start. An attribute without a node behind it
        // passes the type check above and is turned away here, with a DOM exception in place of a
        // TypeError.
        for (uint32_t i : {0u, 2u})
        {
            dom::Node* node = NodeOfValue(members[i]);
            if (node == nullptr || node->nodeType == dom::DocumentTypeNodeType)
                ThrowDOMException(runtime, "InvalidNodeTypeError",
                                  "A doctype or an attribute has no place for a range");
        }
        // The prototype is resolved last, after all checks on the dictionary, so a bad dictionary
        // is reported before a prototype getter on newTarget can run.
        javascript::Object* fallback = CurrentInterfacePrototype(runtime, StaticRangeInterface);
        const javascript::CellRef prototype = runtime->GetPrototypeFromConstructor(*context, fallback);
        *out = javascript::Value::FromCell(runtime->GetHeap().NewCell<StaticRange>(
            runtime, prototype.As<javascript::Object>(), members[2], offsets[3], members[0], offsets[1]));
    }

    // Fills in the prototypes of one window. It needs the AbstractRange and Range prototypes to
    // exist; if either is missing it returns before defining anything, createRange included.
    void DefineRangeInterfaces(javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace range_bindings;
        javascript::Object* abstract = InterfacePrototype(window, AbstractRangeInterface);
        javascript::Object* range = InterfacePrototype(window, RangeInterface);
        if (abstract == nullptr || range == nullptr)
            return;
        struct Getter
        {
            const char* name;
            javascript::NativeCallback callback;
        };
        const Getter getters[] = {
            {"startContainer", &StartContainerGetter}, {"startOffset", &StartOffsetGetter},
            {"endContainer", &EndContainerGetter},     {"endOffset", &EndOffsetGetter},
            {"collapsed", &CollapsedGetter},
        };
        // Placed on the AbstractRange prototype so that Range and StaticRange objects share them,
        // which is why these callbacks accept both classes.
        for (const Getter& getter : getters)
            runtime->DefineNativeAccessor(abstract, getter.name, getter.callback, nullptr, AccessorAttributes, nullptr);
        runtime->DefineNativeAccessor(range, "commonAncestorContainer", &CommonAncestorGetter, nullptr,
                                      AccessorAttributes, nullptr);

        struct Method
        {
            const char* name;
            javascript::NativeCallback callback;
            int32_t length;
        };
        // The number in each row is the length script sees on the function. Methods that change
        // the tree or make nodes are wrapped in WithCEReactions, so custom element reactions they
        // cause are handled around the call; those that move or compare points are not.
        const Method methods[] = {
            {"createContextualFragment", &WithCEReactions<&CreateContextualFragmentMethod>, 1},
            {"setStart", &SetStartMethod, 2},
            {"setEnd", &SetEndMethod, 2},
        };
        for (const Method& method : methods)
            DefineMethod(runtime, range, method.name, method.callback, method.length);
        // setStartBefore, setStartAfter, setEndBefore, setEndAfter: one callback, the data word
        // telling after (1) and end (2).
        const char* const besides[4] = {"setStartBefore", "setStartAfter", "setEndBefore", "setEndAfter"};
        // The position in the array is also the data word that SetBesideMethod decodes, so the
        // names can't be reordered without changing the bits there.
        for (uintptr_t how = 0; how < 4; ++how)
        {
            const javascript::StringRef key = runtime->Intern(besides[how]);
            const javascript::CellRef function =
                runtime->NewNativeFunction(besides[how], &SetBesideMethod, 1, reinterpret_cast<void*>(how));
            range->DefineOwnProperty(key.Get(), javascript::PropertyDescriptor::Data(
                                                    javascript::Value::FromCell(function.Get()),
                                                    javascript::PropertyAttribute::Writable |
                                                        javascript::PropertyAttribute::Enumerable |
                                                        javascript::PropertyAttribute::Configurable));
        }
        const Method more[] = {
            {"collapse", &CollapseMethod, 0},
            {"selectNode", &SelectNodeMethod, 1},
            {"selectNodeContents", &SelectNodeContentsMethod, 1},
            {"compareBoundaryPoints", &CompareBoundaryPointsMethod, 2},
            {"deleteContents", &WithCEReactions<&DeleteContentsMethod>, 0},
            {"extractContents", &WithCEReactions<&ExtractContentsMethod>, 0},
            {"cloneContents", &WithCEReactions<&CloneContentsMethod>, 0},
            {"insertNode", &WithCEReactions<&InsertNodeMethod>, 1},
            {"surroundContents", &WithCEReactions<&SurroundContentsMethod>, 1},
            {"cloneRange", &CloneRangeMethod, 0},
            {"detach", &DetachMethod, 0},
            {"isPointInRange", &IsPointInRangeMethod, 2},
            {"comparePoint", &ComparePointMethod, 2},
            {"intersectsNode", &IntersectsNodeMethod, 1},
            {"toString", &ToStringMethod, 0},
        };
        for (const Method& method : more)
            DefineMethod(runtime, range, method.name, method.callback, method.length);

        javascript::Value constructor;
        // The constants go on the constructor as well as on the prototype, so both
        // Range.START_TO_END and range.START_TO_END read 1. If the lookup gives no object, just
        // the prototype gets them.
        range->GetByName(constructor, "constructor");
        const char* const constants[4] = {"START_TO_START", "START_TO_END", "END_TO_END", "END_TO_START"};
        for (uint32_t i = 0; i < 4; ++i)
        {
            // Enumerable is the sole attribute, so script can neither write nor redefine the
            // constants. Each value is its index, which compareBoundaryPoints takes as its first
            // argument.
            range->DefineDataProperty(constants[i], javascript::Value::Number(i),
                                      javascript::PropertyAttribute::Enumerable);
            if (constructor.IsObject())
                static_cast<javascript::Object*>(constructor.AsCell())
                    ->DefineDataProperty(constants[i], javascript::Value::Number(i),
                                         javascript::PropertyAttribute::Enumerable);
        }
        DefineMethod(runtime, InterfacePrototype(window, InterfaceId::Document), "createRange", &CreateRangeMethod, 0);
        DefineCharacterDataMembers(runtime, window);
    }
}
