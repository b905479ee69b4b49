// elementFromPoint and elementsFromPoint of Document and ShadowRoot: the page's hit test turned
// into the elements a document or shadow root may see (text to its element, child frames to their
// frame elements, inline ancestors added, shadow trees retargeted).

#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "browser/scripting/view/ViewGeometry.h"
#include "core/HashMap.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace hit_testing
    {
        namespace
        {
            // The elements in order, each once; membership through a set, so thousands of boxes
            // stacked under one point cost no more than their number.
            struct ElementList
            {
                // This refers to the caller's array, so appending fills the caller's result
                // directly. The array has to be empty when the list is made, because seen starts
                // empty and would not know elements already in it.
                core::Array<dom::Element*>& order;
                core::HashSet<dom::Element*> seen;

                bool Contains(dom::Element* element) const noexcept { return seen.Contains(element); }
                void Append(dom::Element* element)
                {
                    // The insert is also the test: a position other than end() means the element
                    // is new, so a repeat changes nothing and the first position stands.
                    if (seen.TryInsert(element) != seen.end())
                        order.PushBack(element);
                }
            };

            // The document reached climbing from the node across shadow roots to hosts, or null.
            dom::Document* DocumentAbove(dom::Node* node) noexcept
            {
                // A node in a detached tree climbs to something other than a document, and the
                // answer is then null.
                dom::Node* root = dom::ShadowIncludingRoot(node);
                return root != nullptr && root->nodeType == dom::DocumentNodeType ? static_cast<dom::Document*>(root)
                                                                                   : nullptr;
            }

            // The element standing for a hit node in the requested document, or null when dropped.
            dom::Element* ElementInDocument(ScriptEngine& engine, dom::Node* node, const dom::Document* wanted)
            {
                // Text has no element of its own to report, so its parent stands for it. Text
                // lying directly in a shadow root has the fragment as its parent, and there the
                // host stands for it.
                if (node->nodeType != dom::ElementNodeType)
                {
                    node = node->parent;
                    if (node != nullptr && node->nodeType == dom::FragmentNodeType)
                        node = static_cast<dom::DocumentFragment*>(node)->host;
                    // This also catches a fragment without a host, since node is null after the
                    // step above.
                    if (node == nullptr || node->nodeType != dom::ElementNodeType)
                        return nullptr;
                }
                dom::Element* element = static_cast<dom::Element*>(node);
                // A hit inside a child frame counts as its frame element, as many levels as it takes.
                for (uint32_t depth = 0; depth < 64; ++depth)
                {
                    // Each round leaves one frame. With the requested document two frames above
                    // the hit, the first two rounds swap the element for a frame element and the
                    // third finds the document equal to wanted.
                    dom::Document* document = DocumentAbove(element);
                    if (document == nullptr)
                        return nullptr;
                    if (document == wanted)
                        return element;
                    ScriptWindow* window = engine.WindowOfDocument(document);
                    Page* page = window != nullptr ? window->page : nullptr;
                    // The climb ended at a page with no frame element and did not meet the
                    // requested document, so the hit does not lie in or below that document and is
                    // dropped.
                    if (page == nullptr || page->frameElement == nullptr)
                        return nullptr;
                    element = page->frameElement;
                }
                // Reached after 64 rounds without a match; the bound keeps the climb finite, and
                // such a hit is dropped too.
                return nullptr;
            }

            // Decides whether an ancestor joins a hit in HitTestElements. A null box answers
            // false, so an ancestor without a box ends the climb there, as does an inline box with
            // replaced content.
            bool IsInlineForHitTest(const layout::LayoutBox* box) noexcept
            {
                return box != nullptr && ((box->kind == layout::BoxKind::Inline && !HasReplacedContent(*box)) ||
                                          box->kind == layout::BoxKind::LineBreak || box->kind == layout::BoxKind::Text);
            }

            // Retargets the element against the receiver: out of every shadow tree the receiver is
            // not inside.
            dom::Element* Retarget(dom::Element* element, const dom::Node* receiver)
            {
                // The trees the receiver is inside: its own root first, then the root of each host
                // further out. For a shadow root nested in another one this gives the inner
                // fragment, the outer fragment and the document.
                core::Array<const dom::Node*> roots;
                for (const dom::Node* walk = receiver; walk != nullptr;)
                {
                    const dom::Node* root = dom::RootOf(walk);
                    roots.PushBack(root);
                    walk = root->nodeType == dom::FragmentNodeType ? static_cast<const dom::DocumentFragment*>(root)->host
                                                                   : nullptr;
                }
                for (;;)
                {
                    // Each pass moves out of one shadow tree. Take an element E in the shadow tree
                    // of H, with H in the document. For the document as receiver the fragment is
                    // not among the roots, so E becomes H, whose root is the document, and H is
                    // returned. For that shadow root as receiver, E itself is returned.
                    const dom::Node* root = dom::RootOf(element);
                    if (root->nodeType != dom::FragmentNodeType)
                        return element;
                    dom::Element* host = static_cast<const dom::DocumentFragment*>(root)->host;
                    // A fragment without a host is no shadow tree, so there is nothing to move out
                    // to.
                    if (host == nullptr)
                        return element;
                    for (const dom::Node* allowed : roots)
                        if (allowed == root)
                            return element;
                    element = host;
                }
            }

            // The receiver's node and the document the hit test runs against.
            dom::Node* ReceiverNode(const javascript::CallContext& context, dom::Document*& document)
            {
                // Returns the node that results are retargeted against and sets document
                // separately, because for a shadow root the two differ. Nodes other than a
                // document or a fragment with a host end in a TypeError.
                dom::Node* node = UnwrapNode(context);
                if (node->nodeType == dom::DocumentNodeType)
                {
                    document = static_cast<dom::Document*>(node);
                    return node;
                }
                if (node->nodeType != dom::FragmentNodeType || static_cast<dom::DocumentFragment*>(node)->host == nullptr)
                    context.runtime->ThrowTypeError("Illegal invocation");
                document = DocumentAbove(node);
                if (document == nullptr)
                {
                    // The shadow root's host is not in a document, so the current window's
                    // document is tested instead. It stays null when that window has no page,
                    // which RetargetedHits answers with an empty list.
                    ScriptWindow& window = CurrentWindowOrThrow(context);
                    document = window.page != nullptr ? window.page->document.Get() : nullptr;
                }
                return node;
            }

            core::Array<dom::Element*> RetargetedHits(const javascript::CallContext& context)
            {
                dom::Document* document = nullptr;
                dom::Node* receiver = ReceiverNode(context, document);
                // The conversions can run script and throw. They come before the null test below,
                // x before y, so a bad argument is reported even when there is no document to
                // test.
                const double x = javascript::ToNumber(context.runtime, *context.Argument(0));
                const double y = javascript::ToNumber(context.runtime, *context.Argument(1));
                core::Array<dom::Element*> result;
                if (document == nullptr)
                    return result;
                // A second list is needed because retargeting can turn several hits into one host.
                // Hits a, b, host, body with a and b inside the host's shadow tree become host,
                // body for the document.
                ElementList list{result, {}};
                for (dom::Element* element : HitTestElements(EngineOfRuntime(context.runtime), document, x, y))
                    list.Append(Retarget(element, receiver));
                return result;
            }

            void ElementFromPointMethod(javascript::Value* out, javascript::CallContext* context)
            {
                // The whole list is built and its first element taken, so this method and
                // elementsFromPoint agree on what comes first.
                const core::Array<dom::Element*> hits = RetargetedHits(*context);
                *out = hits.IsEmpty() ? javascript::Value::Null() : EngineOfRuntime(context->runtime).GetWrapper(hits[0]);
            }

            void ElementsFromPointMethod(javascript::Value* out, javascript::CallContext* context)
            {
                const core::Array<dom::Element*> hits = RetargetedHits(*context);
                ScriptEngine& engine = EngineOfRuntime(context->runtime);
                javascript::CellRef array = context->runtime->NewArray();
                javascript::Object* object = array.As<javascript::Object>();
                for (uint64_t i = 0; i < hits.Count(); ++i)
                    object->DefineIndex(static_cast<uint32_t>(i), engine.GetWrapper(hits[i]));
                *out = javascript::Value::FromCell(object);
            }
        }
    }

    // Gives hits in terms of the passed document, not yet retargeted: elements inside shadow trees
    // are still in the list, and RetargetedHits maps them. The result is empty for a node that is
    // no document, for a document no page shows, and for a point outside the viewport.
    core::Array<dom::Element*> HitTestElements(ScriptEngine& engine, dom::Node* document, double x, double y)
    {
        using namespace hit_testing;
        core::Array<dom::Element*> result;
        ScriptWindow* window =
            document->nodeType == dom::DocumentNodeType ? engine.WindowOfDocument(static_cast<dom::Document*>(document)) : nullptr;
        Page* page = window != nullptr ? window->page : nullptr;
        // A window may show another document by now; a document that is not the page's current one
        // has no boxes to test.
        if (page == nullptr || page->document.Get() != document)
            return result;
        // Layout comes first, because the viewport test, the box tree and the generation
        // comparison below all read what it may change.
        engine.UpdateLayout(page);
        const dom::Document* wanted = static_cast<dom::Document*>(document);
        // The edges count as inside: in a viewport 800 wide, x = 800 is tested and 800.5 is not. A
        // NaN coordinate fails the comparisons and gives an empty list.
        if (x >= 0 && x <= page->viewportWidth && y >= 0 && y <= page->viewportHeight && page->boxTree)
        {
            // A display list older than the layout is painted again here, so the hit test does not
            // run the page's whole update from inside script.
            if (page->paintedGeneration != page->layoutGeneration)
                page->Paint();
            core::Array<dom::Node*> hits;
            page->ElementsAtPoint(hits, core::Vector2<float>{static_cast<float>(x), static_cast<float>(y)},
                                  core::Vector2<float>{page->scrollX, page->scrollY});
            ElementList list{result, {}};
            for (dom::Node* hit : hits)
            {
                dom::Element* element = ElementInDocument(engine, hit, wanted);
                // A listed element can be skipped whole, since the climb through its inline
                // ancestors was made when it was added.
                if (element == nullptr || list.Contains(element))
                    continue;
                list.Append(element);
                // Inline ancestors follow directly after the hit. For text in a b inside an a
                // inside a block p, the list gets b, then a, and the climb stops at p, which is
                // listed if it is hit itself.
                for (dom::Node* walk = FlatTreeParent(element); walk != nullptr; walk = FlatTreeParent(walk))
                {
                    // A shadow root on the way is not an element and has no box, so it is stepped
                    // over without ending the climb.
                    if (walk->nodeType == dom::FragmentNodeType)
                        continue;
                    if (walk->nodeType != dom::ElementNodeType)
                        break;
                    dom::Element* ancestor = static_cast<dom::Element*>(walk);
                    // The page's own box tree is the right one even for a hit from a child frame,
                    // because the element was already mapped into the page's document.
                    if (list.Contains(ancestor) || !IsInlineForHitTest(page->boxTree->FindBoxForNode(ancestor)))
                        break;
                    list.Append(ancestor);
                }
            }
            // The root element closes the list for a point inside the viewport even if no box was
            // hit there; the set keeps it from appearing twice.
            if (dom::Element* root = wanted->DocumentElement())
                list.Append(root);
        }
        return result;
    }

    void view_bindings::DefineHitTestMembers(javascript::Runtime* runtime, ScriptWindow& window)
    {
        // Both prototypes get the same two functions; ReceiverNode tells documents from shadow
        // roots at call time. An interface without a prototype in this window is passed over.
        for (const uint32_t id : {InterfaceId::Document, InterfaceId::ShadowRoot})
            if (javascript::Object* prototype = InterfacePrototype(window, id))
            {
                DefineMethod(runtime, prototype, "elementFromPoint", &hit_testing::ElementFromPointMethod, 2);
                DefineMethod(runtime, prototype, "elementsFromPoint", &hit_testing::ElementsFromPointMethod, 2);
            }
    }
}
