/*
 * Implements the script methods that move nodes about the tree: the Node ones (appendChild to
 * replaceChild), those beside a node (before, after, replaceWith, remove) and those inside one
 * (prepend, append, replaceChildren). A call unwraps its receiver, turns a list of nodes and
 * strings into one node where it takes one, and checks an insertion with CheckPreInsertValidity
 * before InsertForScript or ReplaceForScript carries it out through the ScriptEngine. The check
 * has to come before the change, as it throws and changes nothing itself. Converting a list can
 * take siblings out of the parent, so places are found with that in mind.
 */
#include "browser/dom/Document.h"
#include "browser/scripting/mutation/MutationRecords.h" // ---- mutation observers: one record per compound change
#include "browser/scripting/components/CustomElements.h" // ---- custom elements: reaction scopes
#include "browser/dom/Element.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/dom/NodeBindings.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "core/HashMap.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace
    {
        // CheckPreInsertValidity ends switch cases with this call and no break, so it must not
        // return: a case that came back would run on into the next one.
        [[noreturn]] void ThrowHierarchyRequest(javascript::Runtime* runtime, core::StringView message)
        {
            ThrowDOMException(runtime, "HierarchyRequestError", message);
        }

        // The excluded child is one about to be replaced: it is still in the list but will be gone
        // when the new node arrives. With null nothing is excluded.
        bool HasChildOfType(const dom::Node* parent, uint8_t type, const dom::Node* except) noexcept
        {
            for (const core::Ptr<dom::Node>& child : parent->children)
                if (child->nodeType == type && child.Get() != except)
                    return true;
            return false;
        }


        void AppendChildMethod(javascript::Value* out, javascript::CallContext* context)
        {
            dom::Node* parent = UnwrapNode(*context);
            dom::Node* node = ArgumentNode(*context, 0);
            CheckPreInsertValidity(context->runtime, parent, node, nullptr, false);
            InsertForScript(context->runtime, parent, node, nullptr);
            *out = *context->Argument(0);
        }

        void InsertBeforeMethod(javascript::Value* out, javascript::CallContext* context)
        {
            dom::Node* parent = UnwrapNode(*context);
            // The reference child may be null but not left out: appending is appendChild's job.
            CheckArgumentCount(*context, 2, "insertBefore", "Node");
            dom::Node* node = ArgumentNode(*context, 0);
            dom::Node* child = NullableArgumentNode(*context, 1);
            CheckPreInsertValidity(context->runtime, parent, node, child, false);
            InsertForScript(context->runtime, parent, node, child);
            *out = *context->Argument(0);
        }

        void RemoveChildMethod(javascript::Value* out, javascript::CallContext* context)
        {
            dom::Node* parent = UnwrapNode(*context);
            dom::Node* child = ArgumentNode(*context, 0);
            if (child->parent != parent)
                ThrowDOMException(context->runtime, "NotFoundError", "The node to be removed is not a child of this node");
            ScriptEngine& engine = EngineOfRuntime(context->runtime);
            // RemoveNode hands over the owning pointer and HoldNode passes it on to the engine, so
            // the node can outlive its place in the tree. The dirty mark goes by the saved parent,
            // as the child has left it.
            engine.HoldNode(engine.RemoveNode(child));
            engine.MarkWindowDirty(parent);
            *out = *context->Argument(0);
        }

        void ReplaceChildMethod(javascript::Value* out, javascript::CallContext* context)
        {
            dom::Node* parent = UnwrapNode(*context);
            dom::Node* node = ArgumentNode(*context, 0);
            dom::Node* child = ArgumentNode(*context, 1);
            ReplaceForScript(context->runtime, parent, node, child);
            *out = *context->Argument(1);
        }

        // The receiver of the ChildNode members: any node but a document or fragment.
        dom::Node* UnwrapChildNode(const javascript::CallContext& context)
        {
            dom::Node* node = UnwrapNode(context);
            // Script can call these methods on a receiver of another interface, so their absence
            // from the document and fragment prototypes is not enough to keep such nodes out.
            if (node->nodeType == dom::DocumentNodeType || node->nodeType == dom::FragmentNodeType)
                context.runtime->ThrowTypeError("Illegal invocation");
            return node;
        }

        core::HashSet<const dom::Node*> NodesOfList(const core::Array<NodeOrString>& list)
        {
            core::HashSet<const dom::Node*> nodes;
            for (const NodeOrString& entry : list)
                if (entry.node != nullptr)
                    nodes.TryInsert(static_cast<const dom::Node*>(entry.node));
            return nodes;
        }

        // The nearest earlier sibling that is not itself among the arguments, or null. It is an
        // anchor that stays put while the conversion moves the arguments. For children a, b, c and
        // c.before(b, 'x') it passes over b and gives a.
        dom::Node* ViablePreviousSibling(dom::Node* node, const core::HashSet<const dom::Node*>& excluded)
        {
            dom::Node* sibling = node->previousSibling;
            while (sibling != nullptr && excluded.Contains(sibling))
                sibling = sibling->previousSibling;
            return sibling;
        }

        // The mirror of ViablePreviousSibling. The search starts after the node, so it makes no
        // difference whether the node itself is in the set. Null means that the insertion goes to
        // the end of the parent.
        dom::Node* ViableNextSibling(dom::Node* node, const core::HashSet<const dom::Node*>& excluded)
        {
            dom::Node* sibling = node->nextSibling;
            while (sibling != nullptr && excluded.Contains(sibling))
                sibling = sibling->nextSibling;
            return sibling;
        }

        // A fragment the conversion made goes; one script passed in stays held through its wrapper.
        void DropTemporaryFragment(ScriptEngine& engine, dom::Node* node)
        {
            if (node->nodeType == dom::FragmentNodeType)
                engine.HoldNodeIfNeeded(engine.DetachNode(node));
        }

        void InsertConverted(javascript::Runtime* runtime, dom::Node* parent, dom::Node* node, dom::Node* reference)
        {
            CheckPreInsertValidity(runtime, parent, node, reference, false);
            InsertForScript(runtime, parent, node, reference);
            DropTemporaryFragment(EngineOfRuntime(runtime), node);
        }

        // The start of before, after and replaceWith: the receiver and its collected arguments; the
        // receiver's parent is the result (null: nothing more happens).
        dom::Node* StartChildNodeCall(javascript::CallContext* context, dom::Node*& receiver,
                                      core::Array<NodeOrString>& list)
        {
            receiver = UnwrapChildNode(*context);
            CollectNodesOrStrings(*context, list);
            // Read after the arguments: ToString of an object can run script, which may have moved
            // the receiver or taken it out.
            return receiver->parent;
        }

        // The start of prepend, append and replaceChildren: the receiver, and its arguments converted.
        dom::Node* StartParentNodeCall(javascript::CallContext* context, dom::Node*& receiver)
        {
            receiver = UnwrapParentNode(*context);
            core::Array<NodeOrString> list;
            CollectNodesOrStrings(*context, list);
            // Done before the callers look at the receiver's children, as the conversion may take
            // some of them into the new fragment.
            return ConvertNodesIntoNode(context->runtime, list);
        }

        void BeforeMethod(javascript::Value*, javascript::CallContext* context)
        {
            dom::Node* receiver = nullptr;
            core::Array<NodeOrString> list;
            dom::Node* parent = StartChildNodeCall(context, receiver, list);
            if (parent == nullptr)
                return;
            dom::Node* previous = ViablePreviousSibling(receiver, NodesOfList(list));
            dom::Node* node = ConvertNodesIntoNode(context->runtime, list);
            // The place is looked up again from the anchor. For children a, b, c and c.before(b,
            // 'x'), b is in the fragment by now, so the next sibling of a is c and the result is
            // a, b, x, c. With no anchor the nodes go first.
            InsertConverted(context->runtime, parent, node, previous != nullptr ? previous->nextSibling : parent->FirstChild());
        }

        void AfterMethod(javascript::Value*, javascript::CallContext* context)
        {
            dom::Node* receiver = nullptr;
            core::Array<NodeOrString> list;
            dom::Node* parent = StartChildNodeCall(context, receiver, list);
            if (parent == nullptr)
                return;
            dom::Node* next = ViableNextSibling(receiver, NodesOfList(list));
            dom::Node* node = ConvertNodesIntoNode(context->runtime, list);
            InsertConverted(context->runtime, parent, node, next);
        }

        void ReplaceWithMethod(javascript::Value*, javascript::CallContext* context)
        {
            dom::Node* receiver = nullptr;
            core::Array<NodeOrString> list;
            dom::Node* parent = StartChildNodeCall(context, receiver, list);
            if (parent == nullptr)
                return;
            dom::Node* next = ViableNextSibling(receiver, NodesOfList(list));
            dom::Node* node = ConvertNodesIntoNode(context->runtime, list);
            // The receiver may be one of its own arguments. For children a, b, c and
            // b.replaceWith('x', b), the fragment has taken b, so there is nothing left to replace
            // and the fragment goes before c: a, x, b, c. Otherwise the receiver is still there
            // and is replaced.
            if (receiver->parent == parent)
            {
                ReplaceForScript(context->runtime, parent, node, receiver);
                DropTemporaryFragment(EngineOfRuntime(context->runtime), node);
            }
            else
                InsertConverted(context->runtime, parent, node, next);
        }

        void RemoveMethod(javascript::Value*, javascript::CallContext* context)
        {
            dom::Node* receiver = UnwrapChildNode(*context);
            dom::Node* parent = receiver->parent;
            if (parent == nullptr)
                return;
            ScriptEngine& engine = EngineOfRuntime(context->runtime);
            engine.HoldNode(engine.RemoveNode(receiver));
            engine.MarkWindowDirty(parent);
        }

        void PrependMethod(javascript::Value*, javascript::CallContext* context)
        {
            dom::Node* receiver = nullptr;
            dom::Node* node = StartParentNodeCall(context, receiver);
            // The first child is read after the conversion, which may have taken the old one: with
            // children a, b and prepend('x', a) it is now b. If the sole argument is the first
            // child itself, InsertForScript steps on to its next sibling.
            InsertConverted(context->runtime, receiver, node, receiver->FirstChild());
        }

        void AppendMethod(javascript::Value*, javascript::CallContext* context)
        {
            dom::Node* receiver = nullptr;
            dom::Node* node = StartParentNodeCall(context, receiver);
            InsertConverted(context->runtime, receiver, node, nullptr);
        }

        void ReplaceChildrenMethod(javascript::Value*, javascript::CallContext* context)
        {
            dom::Node* receiver = nullptr;
            dom::Node* node = StartParentNodeCall(context, receiver);
            // Checked while the old children are still there, so a refused node leaves them
            // untouched. They count in the check too: a document that has an element refuses a new
            // one here.
            CheckPreInsertValidity(context->runtime, receiver, node, nullptr, false);
            ScriptEngine& engine = EngineOfRuntime(context->runtime);
            MutationScope scope(engine, receiver, nullptr, nullptr);
            if (!receiver->children.IsEmpty())
            {
                engine.RemoveAllChildren(receiver);
                engine.MarkWindowDirty(receiver);
            }
            InsertForScript(context->runtime, receiver, node, nullptr);
            DropTemporaryFragment(engine, node);
        }
    }

    void CollectNodesOrStrings(const javascript::CallContext& context, core::Array<NodeOrString>& list)
    {
        list.Reserve(context.count);
        for (uint64_t i = 0; i < context.count; ++i)
        {
            const javascript::Value& argument = context.arguments[i];
            NodeOrString entry;
            if (IsNodeWrapper(argument))
            {
                entry.node = static_cast<NodeWrapper*>(argument.AsCell())->node;
                // A null node marks an entry as text for the code that reads the list, so a
                // wrapper without a node has to be refused here or it would pass for an empty
                // string.
                if (entry.node == nullptr)
                    context.runtime->ThrowTypeError("The document of the node is gone");
            }
            else
                entry.text = javascript::ToString(context.runtime, argument)->ToUtf8();
            list.PushBack(static_cast<NodeOrString&&>(entry));
        }
    }

    // A lone node comes back as it is, still in its old parent; a lone string becomes a Text;
    // anything else, the empty list included, gives a new fragment. New nodes are handed to the
    // engine to hold, as the caller gets just a raw pointer.
    dom::Node* ConvertNodesIntoNode(javascript::Runtime* runtime, const core::Array<NodeOrString>& list)
    {
        if (list.Count() == 1 && list[0].node != nullptr)
            return list[0].node;
        // Texts become new nodes (the fragment around existing nodes alone is made and dropped).
        for (const NodeOrString& entry : list)
            if (entry.node == nullptr)
            {
                RefuseNewNodesPastTheLimit(runtime);
                break;
            }
        ScriptEngine& engine = EngineOfRuntime(runtime);
        if (list.Count() == 1)
        {
            dom::Node* text = new dom::Text(list[0].text.View());
            engine.HoldNode(core::Ptr<dom::Node>(text));
            return text;
        }
        dom::Node* fragment = new dom::DocumentFragment();
        engine.HoldNode(core::Ptr<dom::Node>(fragment));
        for (const NodeOrString& entry : list)
        {
            if (entry.node != nullptr)
            {
                // Nodes are checked and moved one at a time, on the same path as appendChild, so
                // that leaving the old parent is handled alike. A listed fragment gives its
                // children and not itself.
                CheckPreInsertValidity(runtime, fragment, entry.node, nullptr, false);
                InsertForScript(runtime, fragment, entry.node, nullptr);
            }
            else
            {
                // Nothing can observe the new fragment yet: no checks and no records.
                fragment->AppendChild(core::Ptr<dom::Node>(new dom::Text(entry.text.View())));
            }
        }
        return fragment;
    }

    // Decides whether an element may go before child, or in its place when replace is set. The
    // document may then hold no other element, and no doctype may come after the new element.
    // Children of other types, such as comments, do not matter.
    void CheckDocumentElementChild(javascript::Runtime* runtime, dom::Document* document, dom::Node* child,
                                   bool replace)
    {
        if (HasChildOfType(document, dom::ElementNodeType, replace ? child : nullptr))
            ThrowHierarchyRequest(runtime, "A document can have only one element");
        if (child == nullptr)
            return;
        // A doctype that is being replaced goes away, so just what follows it counts. With
        // children doctype, comment, an element may go before the comment or in place of the
        // doctype, but not before the doctype.
        if (replace || child->nodeType != dom::DocumentTypeNodeType)
        {
            for (const dom::Node* next = child->nextSibling; next != nullptr; next = next->nextSibling)
                if (next->nodeType == dom::DocumentTypeNodeType)
                    ThrowHierarchyRequest(runtime, "The element of a document goes after its doctype");
            return;
        }
        ThrowHierarchyRequest(runtime, "The element of a document goes after its doctype");
    }

    // Throws if node may not go into parent before child, or in place of child when replace is
    // set, and otherwise returns with the tree unchanged. A null child means the end.
    // InsertForScript relies on this having passed.
    void CheckPreInsertValidity(javascript::Runtime* runtime, dom::Node* parent, dom::Node* node, dom::Node* child,
                                bool replace)
    {
        if (parent->nodeType != dom::DocumentNodeType && parent->nodeType != dom::FragmentNodeType &&
            parent->nodeType != dom::ElementNodeType)
            ThrowHierarchyRequest(runtime, "The node cannot have children");
        // Inclusive ancestors, through fragment roots to their host or template. Only a node with
        // children, a shadow root or template contents can be a proper one, and a node in no document
        // none of a parent in one: the usual insertion of a new node checks no ancestor, however deep.
        const bool ownsNodes =
            !node->children.IsEmpty() ||
            (dom::IsElement(node) && (static_cast<const dom::Element*>(node)->shadowRoot ||
                                      static_cast<const dom::Element*>(node)->templateContents));
        const bool mayBeAncestor =
            ownsNodes && !(node->connectedTree == nullptr && parent->connectedTree != nullptr);
        // Tested apart from the walk below, which a node without children skips: an empty element
        // appended to itself must still be refused.
        if (node == parent)
            ThrowHierarchyRequest(runtime, "The new child is the parent or contains it");
        // For a template put into its own contents, the climb goes from the contents fragment to
        // its templateOwner, finds the node there and throws.
        for (const dom::Node* ancestor = mayBeAncestor ? parent : nullptr; ancestor != nullptr;)
        {
            if (ancestor == node)
                ThrowHierarchyRequest(runtime, "The new child is the parent or contains it");
            if (ancestor->parent != nullptr)
                ancestor = ancestor->parent;
            else if (ancestor->nodeType == dom::FragmentNodeType)
            {
                const dom::DocumentFragment* fragment = static_cast<const dom::DocumentFragment*>(ancestor);
                ancestor = fragment->host != nullptr ? fragment->host : fragment->templateOwner;
            }
            else
                ancestor = nullptr;
        }
        if (child != nullptr && child->parent != parent)
            ThrowDOMException(runtime, "NotFoundError",
                              replace ? core::StringView("The node to be replaced is not a child of this node")
                                      : core::StringView("The node before which the new node is to go is not a child of this node"));

        const bool underDocument = parent->nodeType == dom::DocumentNodeType;
        switch (node->nodeType)
        {
        case dom::DocumentNodeType:
            ThrowHierarchyRequest(runtime, "A document cannot be a child");
        case dom::DocumentTypeNodeType:
        {
            if (!underDocument)
                ThrowHierarchyRequest(runtime, "Only a document can have a doctype for a child");
            if (HasChildOfType(parent, dom::DocumentTypeNodeType, replace ? child : nullptr))
                ThrowHierarchyRequest(runtime, "A document can have only one doctype");
            bool elementBefore = false;
            // With a child given, just the siblings ahead of it matter: with children comment,
            // element, a doctype may still go before the element, as the comment is all that
            // precedes it. At the end, an element anywhere in the document is ahead.
            if (child != nullptr)
            {
                for (const dom::Node* previous = child->previousSibling; previous != nullptr; previous = previous->previousSibling)
                    elementBefore = elementBefore || previous->nodeType == dom::ElementNodeType;
            }
            else
                elementBefore = HasChildOfType(parent, dom::ElementNodeType, nullptr);
            if (elementBefore)
                ThrowHierarchyRequest(runtime, "The doctype of a document goes before its element");
            return;
        }
        default:
            break;
        }
        if (!underDocument)
            return;
        dom::Document* document = static_cast<dom::Document*>(parent);
        switch (node->nodeType)
        {
        case dom::TextNodeType:
            ThrowHierarchyRequest(runtime, "A document cannot have text for a child");
        case dom::FragmentNodeType:
        {
            // The fragment's children are what will arrive, so they are judged together: a Text or
            // a second element refuses the lot, while a fragment of comments alone passes without
            // further tests.
            uint64_t elements = 0;
            for (const core::Ptr<dom::Node>& fragmentChild : node->children)
            {
                if (fragmentChild->nodeType == dom::TextNodeType)
                    ThrowHierarchyRequest(runtime, "A document cannot have text for a child");
                if (fragmentChild->nodeType == dom::ElementNodeType)
                    ++elements;
            }
            if (elements > 1)
                ThrowHierarchyRequest(runtime, "A document can have only one element");
            if (elements == 1)
                CheckDocumentElementChild(runtime, document, child, replace);
            return;
        }
        case dom::ElementNodeType:
            CheckDocumentElementChild(runtime, document, child, replace);
            return;
        default:
            return;
        }
    }

    // Does the insertion without testing whether it is valid, so callers run
    // CheckPreInsertValidity first. The reference is a child of parent, or null for the end.
    void InsertForScript(javascript::Runtime* runtime, dom::Node* parent, dom::Node* node, dom::Node* reference)
    {
        ScriptEngine& engine = EngineOfRuntime(runtime);
        // Inserting a node before itself leaves it where it is. Once detached it would no longer
        // mark a place, so its next sibling takes over: for a, b, c and b before b the reference
        // becomes c.
        if (reference == node)
            reference = node->nextSibling;
        if (node->nodeType == dom::FragmentNodeType)
        {
            if (node->children.IsEmpty())
                return;
            dom::Node* previous = reference != nullptr ? reference->previousSibling
                                  : parent->children.IsEmpty() ? nullptr
                                                               : parent->children[parent->children.Count() - 1].Get();
            MutationScope intoParent(engine, parent, previous, reference);
            core::Array<core::Ptr<dom::Node>> taken;
            taken.Reserve(node->children.Count());
            {
                // Last first, so that no removal shifts the fragment's remaining children.
                MutationScope outOfFragment(engine, node, nullptr, nullptr);
                outOfFragment.RemovingBackwards();
                while (!node->children.IsEmpty())
                    taken.PushBack(engine.RemoveNode(node->children[node->children.Count() - 1].Get()));
            }
            // The children came out last first, so the array is turned round by swapping from both
            // ends: c, b, a becomes a, b, c. With one entry the loop does not run.
            for (uint64_t i = 0, j = taken.Count(); i + 1 < j; ++i, --j)
            {
                core::Ptr<dom::Node> swapped(static_cast<core::Ptr<dom::Node>&&>(taken[i]));
                taken[i] = static_cast<core::Ptr<dom::Node>&&>(taken[j - 1]);
                taken[j - 1] = static_cast<core::Ptr<dom::Node>&&>(swapped);
            }
            engine.InsertNodes(parent, static_cast<core::Array<core::Ptr<dom::Node>>&&>(taken), reference);
        }
        else
        {
            core::Ptr<dom::Node> detached = engine.DetachNode(node);
            if (!detached)
                ThrowHierarchyRequest(runtime, "The node cannot be moved");
            engine.InsertBefore(parent, static_cast<core::Ptr<dom::Node>&&>(detached), reference);
        }
        // Done before the scripts below, as one that runs now can look at the tree or change it
        // again.
        engine.MarkWindowDirty(parent);
        // ---- scripts: script elements the insertion connected run now or are queued.
        engine.PrepareInsertedScripts(false);
    }

    // Does its own check, takes out node and child, and leaves the rest to InsertForScript. Node
    // and child may be the same: for a, b, c and b replaced by b, the node is removed, the child
    // is then no longer under parent, and b goes back before c.
    void ReplaceForScript(javascript::Runtime* runtime, dom::Node* parent, dom::Node* node, dom::Node* child)
    {
        CheckPreInsertValidity(runtime, parent, node, child, true);
        ScriptEngine& engine = EngineOfRuntime(runtime);
        // The place is remembered as the sibling after child, since child itself will be gone.
        // Where that sibling is the node coming in, the one after it serves: for a, b, c and a
        // replaced by b it is c, giving b, c.
        dom::Node* reference = child->nextSibling;
        if (reference == node)
            reference = node->nextSibling;
        if (node->nodeType != dom::FragmentNodeType && node->parent != nullptr)
            engine.HoldNode(engine.RemoveNode(node));
        // The child going and the node coming make one record (a move of the node within the parent
        // was its own record above).
        MutationScope scope(engine, parent, child->parent == parent ? child->previousSibling : nullptr, reference);
        if (child->parent == parent)
            engine.HoldNode(engine.RemoveNode(child));
        engine.MarkWindowDirty(parent);
        InsertForScript(runtime, parent, node, reference);
    }

    void InstallTreeMutation(javascript::Runtime* runtime, ScriptWindow& window)
    {
        javascript::Object* node = InterfacePrototype(window, InterfaceId::Node);
        // The number given with a method equals the arguments it cannot do without: 0 for the ones
        // that take a list, which may be empty.
        DefineMethod(runtime, node, "appendChild", &WithCEReactions<&AppendChildMethod>, 1);
        DefineMethod(runtime, node, "insertBefore", &WithCEReactions<&InsertBeforeMethod>, 2);
        DefineMethod(runtime, node, "removeChild", &WithCEReactions<&RemoveChildMethod>, 1);
        DefineMethod(runtime, node, "replaceChild", &WithCEReactions<&ReplaceChildMethod>, 2);
        for (const uint32_t id : {InterfaceId::CharacterData, InterfaceId::DocumentType, InterfaceId::Element})
        {
            javascript::Object* child = InterfacePrototype(window, id);
            DefineMethod(runtime, child, "before", &WithCEReactions<&BeforeMethod>, 0);
            DefineMethod(runtime, child, "after", &WithCEReactions<&AfterMethod>, 0);
            DefineMethod(runtime, child, "replaceWith", &WithCEReactions<&ReplaceWithMethod>, 0);
            DefineMethod(runtime, child, "remove", &WithCEReactions<&RemoveMethod>, 0);
        }
        for (const uint32_t id : {InterfaceId::Document, InterfaceId::DocumentFragment, InterfaceId::Element})
        {
            javascript::Object* parent = InterfacePrototype(window, id);
            DefineMethod(runtime, parent, "prepend", &WithCEReactions<&PrependMethod>, 0);
            DefineMethod(runtime, parent, "append", &WithCEReactions<&AppendMethod>, 0);
            DefineMethod(runtime, parent, "replaceChildren", &WithCEReactions<&ReplaceChildrenMethod>, 0);
        }
    }
}
