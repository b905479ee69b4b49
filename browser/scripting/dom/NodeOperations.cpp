/*
 * Script reads and writes of a node's basic properties are answered here by native callbacks over
 * the DOM tree. A callback unwraps its receiver, converts its arguments, works on the raw nodes
 * and hands the result back as a value or through the engine's wrapper for the node. Writes go
 * through the ScriptEngine found from the runtime instead of touching the tree directly, so that
 * observers, custom elements and the window's dirty mark stay in step. InstallNodeOperations ties
 * the callbacks to the prototypes of one window, while node equality and document position are
 * worked out without changing anything.
 */
#include "browser/Page.h"
#include "browser/scripting/mutation/MutationRecords.h" // ---- mutation observers: one record per compound change
#include "browser/scripting/components/CustomElements.h" // ---- custom elements: reaction scopes
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/net/URL.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/dom/NodeBindings.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/mutation/MutationSteps.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "core/Format.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace
    {
        constexpr uint8_t NodeAccessorAttributes =
            javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;

        // Null is turned into script's null here, so tree getters can pass a missing parent, child
        // or sibling straight in.
        javascript::Value WrapperOf(javascript::CallContext* context, dom::Node* node)
        {
            if (node == nullptr)
                return javascript::Value::Null();
            return EngineOfRuntime(context->runtime).GetWrapper(node);
        }

        // CDATA sections are covered as well, since they are Text nodes with a flag set.
        bool IsCharacterData(const dom::Node* node) noexcept
        {
            return node->nodeType == dom::TextNodeType || node->nodeType == dom::CommentNodeType ||
                   node->nodeType == dom::ProcessingInstructionNodeType;
        }

        // Undefined and null give the empty string (when asked), anything else ToString, kept as
        // character data keeps it (unpaired surrogates included).
        core::String TextOfValue(javascript::Runtime* runtime, const javascript::Value& value, bool nullishEmpty)
        {
            // Null gives the empty string for each caller, undefined only with the flag. So
            // nodeValue = undefined writes "", while data = undefined writes the text "undefined"
            // and data = null writes "".
            if (value.IsNull() || (nullishEmpty && value.IsUndefined()))
                return core::String();
            return CharacterDataText(runtime, value);
        }


        // The whole data replaced on behalf of script through the replace-data step: a record even
        // for the same text (observers see every write), the window marked only when it changed.
        void ReplaceAllData(javascript::Runtime* runtime, dom::Node* node, core::StringView text)
        {
            // A node without character data is left alone without an error; this is what makes
            // setting nodeValue on an element or a document do nothing.
            if (CharacterDataOf(node) == nullptr)
                return;
            EngineOfRuntime(runtime).ReplaceData(node, 0, NodeLength(node), text);
        }

        // Builds "prefix:local", or the local name alone. An HTML element in an HTML document
        // reports it in upper case, so "div" gives "DIV", while an SVG "linearGradient" or an
        // element of an XML document keeps its case.
        core::String QualifiedNameForScript(ScriptEngine& engine, dom::Element* element)
        {
            core::String name;
            if (!element->prefix.IsEmpty())
            {
                name = element->prefix;
                name.AppendView(":");
            }
            name.AppendView(element->localName.View());
            if (element->IsInHTMLNamespace())
            {
                // No fallback window is passed, so the lookup may find no document; the element is
                // then treated as in an HTML document and its name is upper-cased.
                dom::Document* document = engine.DocumentOfNode(element, nullptr);
                if (document == nullptr || !document->isXMLDocument)
                    for (uint64_t i = 0; i < name.Length(); ++i)
                        if (name.Data()[i] >= 'a' && name.Data()[i] <= 'z')
                            name.Data()[i] = static_cast<char>(name.Data()[i] - 'a' + 'A');
            }
            return name;
        }

        void NodeTypeGetter(javascript::Value* out, javascript::CallContext* context)
        {
            // Indexed by the engine's own node type and holding the DOM's public numbers, so the
            // order must follow the dom constants. A type past the end reports 0 instead of
            // reading beyond the table.
            static const uint8_t Types[] = {9, 10, 11, 1, 3, 8, 7};
            const dom::Node* node = UnwrapNode(*context);
            uint8_t type = node->nodeType < sizeof Types ? Types[node->nodeType] : 0;
            // CDATA sections share the Text node type and are told apart by their flag alone; they
            // report 4 where plain text reports 3.
            if (node->nodeType == dom::TextNodeType && static_cast<const dom::Text*>(node)->isCDATA)
                type = 4;
            *out = javascript::Value::Number(type);
        }

        void NodeNameGetter(javascript::Value* out, javascript::CallContext* context)
        {
            dom::Node* node = UnwrapNode(*context);
            // Elements take a path of their own because the case of their name depends on their
            // namespace and document; other nodes answer from the node alone.
            if (node->nodeType == dom::ElementNodeType)
            {
                const core::String name =
                    QualifiedNameForScript(EngineOfRuntime(context->runtime), static_cast<dom::Element*>(node));
                *out = StringValue(context->runtime, name.View());
                return;
            }
            *out = StringValue(context->runtime, node->NodeName());
        }

        void ParentNodeGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = WrapperOf(context, UnwrapNode(*context)->parent);
        }

        void ParentElementGetter(javascript::Value* out, javascript::CallContext* context)
        {
            // The parent may be a document or a fragment, which is no element; that gives null
            // here although parentNode returns it.
            dom::Node* parent = UnwrapNode(*context)->parent;
            *out = WrapperOf(context, parent != nullptr && dom::IsElement(parent) ? parent : nullptr);
        }

        void FirstChildGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = WrapperOf(context, UnwrapNode(*context)->FirstChild());
        }

        void LastChildGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = WrapperOf(context, UnwrapNode(*context)->LastChild());
        }

        void PreviousSiblingGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = WrapperOf(context, UnwrapNode(*context)->previousSibling);
        }

        void NextSiblingGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = WrapperOf(context, UnwrapNode(*context)->nextSibling);
        }

        void OwnerDocumentGetter(javascript::Value* out, javascript::CallContext* context)
        {
            dom::Node* node = UnwrapNode(*context);
            // A document has no owner, so this returns before the lookup, which is meant for nodes
            // that belong to one.
            if (node->nodeType == dom::DocumentNodeType)
            {
                *out = javascript::Value::Null();
                return;
            }
            // The current window serves only nodes outside every tree: a document its window left
            // answers for its nodes after its realm has no window.
            *out = WrapperOf(context,
                             EngineOfRuntime(context->runtime).DocumentOfNode(node, CurrentWindowOf(context->runtime)));
        }

        // A node counts as connected when its chain of parents, followed through shadow hosts,
        // ends in a document. Nodes in a detached tree or in a template's contents report false.
        void IsConnectedGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = javascript::Value::Boolean(dom::ConnectedDocument(UnwrapNode(*context)) != nullptr);
        }

        void TextContentGetter(javascript::Value* out, javascript::CallContext* context)
        {
            dom::Node* node = UnwrapNode(*context);
            // Documents and doctypes give null, not an empty string, and script can tell the two
            // apart. Character data answers with its own text, and what is left, elements and
            // fragments, with the text gathered from below them.
            if (node->nodeType == dom::DocumentNodeType || node->nodeType == dom::DocumentTypeNodeType)
            {
                *out = javascript::Value::Null();
                return;
            }
            if (const core::String* data = CharacterDataOf(node))
            {
                *out = StringValue(context->runtime, data->View());
                return;
            }
            const core::String text = node->TextContent();
            *out = StringValue(context->runtime, text.View());
        }

        void TextContentSetter(javascript::Value*, javascript::CallContext* context)
        {
            dom::Node* node = UnwrapNode(*context);
            // Converted before the tree is touched: the conversion can run script or throw, and a
            // failure must leave the old children in place.
            const core::String text = TextOfValue(context->runtime, *context->Argument(0), true);
            if (IsCharacterData(node))
            {
                ReplaceAllData(context->runtime, node, text.View());
                return;
            }
            // Documents and doctypes ignore the write without an error, matching the null their
            // getter returns.
            if (node->nodeType != dom::ElementNodeType && node->nodeType != dom::FragmentNodeType)
                return;
            ScriptEngine& engine = EngineOfRuntime(context->runtime);
            // The scope spans the removal and the insertion, so that observers get one record for
            // the whole replacement and not one for each child.
            MutationScope scope(engine, node, nullptr, nullptr);
            // Has to be read before the children go, as the dirty test at the end depends on it.
            const bool hadChildren = !node->children.IsEmpty();
            engine.RemoveAllChildren(node);
            // An empty text inserts no node, so textContent = "" leaves the node without children
            // and not with an empty Text.
            if (!text.IsEmpty())
                engine.InsertBefore(node, core::Ptr<dom::Node>(new dom::Text(text.View())), nullptr);
            // Clearing a node that was already empty changes nothing, so the window is not marked.
            if (hadChildren || !text.IsEmpty())
                engine.MarkWindowDirty(node);
        }

        void NodeValueGetter(javascript::Value* out, javascript::CallContext* context)
        {
            dom::Node* node = UnwrapNode(*context);
            // Null marks a node type without character data, and script sees null for it; a Text
            // with no characters gives the empty string.
            const core::String* data = CharacterDataOf(node);
            *out = data != nullptr ? StringValue(context->runtime, data->View()) : javascript::Value::Null();
        }

        void NodeValueSetter(javascript::Value*, javascript::CallContext* context)
        {
            dom::Node* node = UnwrapNode(*context);
            const core::String text = TextOfValue(context->runtime, *context->Argument(0), true);
            ReplaceAllData(context->runtime, node, text.View());
        }

        void DataGetter(javascript::Value* out, javascript::CallContext* context)
        {
            dom::Node* node = UnwrapNode(*context);
            const core::String* data = CharacterDataOf(node);
            *out = StringValue(context->runtime, data != nullptr ? data->View() : core::StringView());
        }

        void DataSetter(javascript::Value*, javascript::CallContext* context)
        {
            dom::Node* node = UnwrapNode(*context);
            // The flag is false here, unlike in the nodeValue and textContent setters, so
            // undefined is written out as a word and only null empties the data.
            const core::String text = TextOfValue(context->runtime, *context->Argument(0), false);
            ReplaceAllData(context->runtime, node, text.View());
        }

        void HasChildNodesMethod(javascript::Value* out, javascript::CallContext* context)
        {
            *out = javascript::Value::Boolean(!UnwrapNode(*context)->children.IsEmpty());
        }

        void ContainsMethod(javascript::Value* out, javascript::CallContext* context)
        {
            const dom::Node* node = UnwrapNode(*context);
            const dom::Node* other = NullableArgumentNode(*context, 0);
            bool inside = false;
            // The walk goes up from the argument and starts with the argument itself, so a node
            // contains itself. A null argument never enters the loop and gives false. The cost is
            // the depth of the argument, not the size of the receiver's subtree.
            for (const dom::Node* ancestor = other; ancestor != nullptr && !inside; ancestor = ancestor->parent)
                inside = ancestor == node;
            *out = javascript::Value::Boolean(inside);
        }

        void TagNameGetter(javascript::Value* out, javascript::CallContext* context)
        {
            // Uses the same helper as nodeName, so the two properties agree for each element.
            const core::String name = QualifiedNameForScript(EngineOfRuntime(context->runtime), UnwrapElement(*context));
            *out = StringValue(context->runtime, name.View());
        }

        void GetElementByIdMethod(javascript::Value* out, javascript::CallContext* context)
        {
            dom::Node* node = UnwrapParentNode(*context);
            const core::String id = javascript::ToString(context->runtime, *context->Argument(0))->ToUtf8();
            // An empty id attribute gives its element no ID, so nothing answers to the empty name.
            if (id.IsEmpty())
            {
                *out = javascript::Value::Null();
                return;
            }
            // A document, and a shadow root in one, answer from the ids their mutations keep.
            *out = WrapperOf(context, node->GetElementById(id.View()));
        }

        void FirstElementChildGetter(javascript::Value* out, javascript::CallContext* context)
        {
            dom::Node* node = UnwrapParentNode(*context);
            dom::Node* found = nullptr;
            // Text, comments and other non-elements are passed over; the search ends at the first
            // element or at the end of the list, which gives null.
            for (dom::Node* child = node->FirstChild(); child != nullptr && found == nullptr; child = child->nextSibling)
                if (dom::IsElement(child))
                    found = child;
            *out = WrapperOf(context, found);
        }

        void ChildElementCountGetter(javascript::Value* out, javascript::CallContext* context)
        {
            dom::Node* node = UnwrapParentNode(*context);
            uint64_t count = 0;
            // Counted afresh on each read, so a script loop that tests childElementCount on every
            // turn costs the number of children each time.
            for (const core::Ptr<dom::Node>& child : node->children)
                count += dom::IsElement(child.Get()) ? 1 : 0;
            *out = javascript::Value::Number(static_cast<double>(count));
        }

        // Does no filtering of its own: the callers pass an element or null, having skipped the
        // other nodes themselves.
        javascript::Value ElementOrNull(javascript::CallContext* context, dom::Node* node)
        {
            return WrapperOf(context, node);
        }

        void LastElementChildGetter(javascript::Value* out, javascript::CallContext* context)
        {
            dom::Node* node = UnwrapParentNode(*context);
            dom::Node* found = nullptr;
            for (dom::Node* child = node->LastChild(); child != nullptr && found == nullptr; child = child->previousSibling)
                if (dom::IsElement(child))
                    found = child;
            *out = ElementOrNull(context, found);
        }

        void PreviousElementSiblingGetter(javascript::Value* out, javascript::CallContext* context)
        {
            dom::Node* sibling = UnwrapNode(*context)->previousSibling;
            // Stops at an element or runs off the start of the list, in which case the null is
            // passed on to script.
            while (sibling != nullptr && !dom::IsElement(sibling))
                sibling = sibling->previousSibling;
            *out = ElementOrNull(context, sibling);
        }

        void NextElementSiblingGetter(javascript::Value* out, javascript::CallContext* context)
        {
            dom::Node* sibling = UnwrapNode(*context)->nextSibling;
            while (sibling != nullptr && !dom::IsElement(sibling))
                sibling = sibling->nextSibling;
            *out = ElementOrNull(context, sibling);
        }

        void LocalNameGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = StringValue(context->runtime, UnwrapElement(*context)->localName.View());
        }

        void PrefixGetter(javascript::Value* out, javascript::CallContext* context)
        {
            // The tree stores a missing prefix as the empty string, while script expects null for
            // it; namespaceURI follows the same rule.
            const dom::Element* element = UnwrapElement(*context);
            *out = element->prefix.IsEmpty() ? javascript::Value::Null() : StringValue(context->runtime, element->prefix.View());
        }

        void NamespaceURIGetter(javascript::Value* out, javascript::CallContext* context)
        {
            const core::StringView uri = UnwrapElement(*context)->NamespaceURI();
            *out = uri.IsEmpty() ? javascript::Value::Null() : StringValue(context->runtime, uri);
        }

        // One pair's own facts (type, children count, the type's own fields), children aside.
        bool ShallowEqual(const dom::Node* a, const dom::Node* b) noexcept
        {
            // The child counts must be compared here, since NodesEqual walks both child lists with
            // one index and relies on their equal length.
            if (a->nodeType != b->nodeType || a->children.Count() != b->children.Count())
                return false;
            switch (a->nodeType)
            {
            case dom::DocumentTypeNodeType:
            {
                const dom::DocumentType* x = static_cast<const dom::DocumentType*>(a);
                const dom::DocumentType* y = static_cast<const dom::DocumentType*>(b);
                return x->name.View() == y->name.View() && x->publicId.View() == y->publicId.View() &&
                       x->systemId.View() == y->systemId.View();
            }
            case dom::ElementNodeType:
            {
                const dom::Element* x = static_cast<const dom::Element*>(a);
                const dom::Element* y = static_cast<const dom::Element*>(b);
                if (x->NamespaceURI() != y->NamespaceURI() || x->prefix.View() != y->prefix.View() ||
                    x->localName.View() != y->localName.View() || x->attributes.Count() != y->attributes.Count())
                    return false;
                // Attribute order does not matter, because each one is looked up by name in the
                // other element and not by position. Its prefix is not compared either, unlike the
                // prefix of the element itself.
                for (const dom::Attribute& attribute : x->attributes)
                {
                    const dom::Attribute* other = y->FindAttribute(attribute.name.View(), attribute.namespaceId);
                    if (other == nullptr || other->value.View() != attribute.value.View() ||
                        other->namespaceURI.View() != attribute.namespaceURI.View())
                        return false;
                }
                return true;
            }
            case dom::TextNodeType:
                // A CDATA section and a plain Text are unequal even when their characters are the
                // same.
                return static_cast<const dom::Text*>(a)->isCDATA == static_cast<const dom::Text*>(b)->isCDATA &&
                       static_cast<const dom::Text*>(a)->data.View() == static_cast<const dom::Text*>(b)->data.View();
            case dom::CommentNodeType:
                return static_cast<const dom::Comment*>(a)->data.View() == static_cast<const dom::Comment*>(b)->data.View();
            case dom::ProcessingInstructionNodeType:
            {
                const dom::ProcessingInstruction* x = static_cast<const dom::ProcessingInstruction*>(a);
                const dom::ProcessingInstruction* y = static_cast<const dom::ProcessingInstruction*>(b);
                return x->target.View() == y->target.View() && x->data.View() == y->data.View();
            }
            // Documents and fragments have no fields of their own to compare here, so their
            // children alone decide.
            default:
                return true;
            }
        }

        // For members whose argument must be a node: anything else throws a TypeError that carries
        // the operation's name, so callers can use the result without a null test.
        dom::Node* NodeArgumentOfType(javascript::CallContext* context, core::StringView operation)
        {
            dom::Node* node = NodeOfValue(*context->Argument(0));
            if (node == nullptr)
                context->runtime->ThrowTypeError(core::FormatToString(
                    "Failed to execute '{0}' on 'Node': parameter 1 is not of type 'Node'.", operation));
            return node;
        }

        void IsEqualNodeMethod(javascript::Value* out, javascript::CallContext* context)
        {
            dom::Node* node = UnwrapNode(*context);
            // The arguments are counted before the nullish test, since a missing argument would
            // otherwise look like undefined and quietly give false.
            CheckArgumentCount(*context, 1, "isEqualNode", "Node");
            // A nullable argument: undefined converts to null too.
            if (context->Argument(0)->IsNullish())
            {
                *out = javascript::Value::Boolean(false);
                return;
            }
            dom::Node* other = NodeArgumentOfType(context, "isEqualNode");
            *out = javascript::Value::Boolean(NodesEqual(node, other));
        }

        void IsSameNodeMethod(javascript::Value* out, javascript::CallContext* context)
        {
            dom::Node* node = UnwrapNode(*context);
            CheckArgumentCount(*context, 1, "isSameNode", "Node");
            *out = javascript::Value::Boolean(NodeOfValue(*context->Argument(0)) == node);
        }

        // The chain from the root down to the node.
        core::Array<const dom::Node*> AncestorChain(const dom::Node* node)
        {
            // Gathered from the node upwards and then reversed in place: for a p in body in html
            // the list is p, body, html and becomes html, body, p. Index 0 is then the root, which
            // lets two chains be compared from the top.
            core::Array<const dom::Node*> chain;
            for (; node != nullptr; node = node->parent)
                chain.PushBack(node);
            // The node must not be null: an empty chain would make the unsigned Count() - 1 wrap
            // round to a huge index. With one entry i and j are both 0 and nothing is swapped.
            for (uint64_t i = 0, j = chain.Count() - 1; i < j; ++i, --j)
            {
                const dom::Node* swap = chain[i];
                chain[i] = chain[j];
                chain[j] = swap;
            }
            return chain;
        }

        // The result is a DOM bit mask that tells where the argument lies as seen from the
        // receiver. The root paths of both nodes are compared from the top, and the place where
        // they part decides the answer.
        void CompareDocumentPositionMethod(javascript::Value* out, javascript::CallContext* context)
        {
            const dom::Node* node = UnwrapNode(*context);
            CheckArgumentCount(*context, 1, "compareDocumentPosition", "Node");
            const dom::Node* other = NodeArgumentOfType(context, "compareDocumentPosition");
            // Settled first, because the steps below rely on two different nodes: with equal ones
            // both chains would end together and the ancestor test would match.
            if (other == node)
            {
                *out = javascript::Value::Number(0);
                return;
            }
            const core::Array<const dom::Node*> mine = AncestorChain(node);
            const core::Array<const dom::Node*> theirs = AncestorChain(other);
            // Different roots mean unrelated trees. The answer is then 1 (disconnected) plus 32
            // (implementation specific) plus 2 or 4 for an order taken from the root addresses: 35
            // or 37. Swapping the two nodes swaps the answers, so the order is consistent while
            // both roots live.
            if (mine[0] != theirs[0])
            {
                *out = javascript::Value::Number(reinterpret_cast<uintptr_t>(theirs[0]) < reinterpret_cast<uintptr_t>(mine[0]) ? 35 : 37);
                return;
            }
            // Counts the shared ancestors, at least 1 since the roots are equal. For html, body, p
            // against html, body, ul, li it stops at 2, leaving p and ul to be compared.
            uint64_t common = 0;
            while (common < mine.Count() && common < theirs.Count() && mine[common] == theirs[common])
                ++common;
            // The argument's whole chain is the start of the receiver's, so the argument is an
            // ancestor: 8 (contains) plus 2 (preceding) makes 10.
            if (common == theirs.Count())
            {
                *out = javascript::Value::Number(10);
                return;
            }
            // The reverse case, with the receiver as the ancestor: 16 (contained by) plus 4
            // (following) makes 20. Past this test both chains have an entry at index common.
            if (common == mine.Count())
            {
                *out = javascript::Value::Number(20);
                return;
            }
            // The diverging children of the common parent decide the tree order.
            const dom::Node* mineChild = mine[common];
            const dom::Node* theirChild = theirs[common];
            bool follows = false;
            // Only the siblings after the receiver's branch are searched. Not finding the other
            // branch there proves that it comes earlier, as both have the same parent, so the
            // result is 4 when found and 2 otherwise.
            for (const dom::Node* sibling = mineChild->nextSibling; sibling != nullptr && !follows; sibling = sibling->nextSibling)
                follows = sibling == theirChild;
            *out = javascript::Value::Number(follows ? 4 : 2);
        }

        void CloneNodeMethod(javascript::Value* out, javascript::CallContext* context)
        {
            // Tested before copying and again after it, because a deep clone can add many nodes in
            // one call.
            RefuseNewNodesPastTheLimit(*context);
            dom::Node* node = UnwrapNode(*context);
            // A fragment with a host is a shadow root; a plain fragment has none and can be
            // cloned.
            if (node->nodeType == dom::FragmentNodeType && static_cast<dom::DocumentFragment*>(node)->host != nullptr)
                ThrowDOMException(context->runtime, "NotSupportedError",
                                  "Failed to execute 'cloneNode' on 'Node': ShadowRoot nodes are not clonable.");
            // A missing argument reads as undefined and converts to false, so cloneNode() copies
            // the node without its children.
            const bool deep = javascript::ToBoolean(*context->Argument(0));
            ScriptEngine& engine = EngineOfRuntime(context->runtime);
            core::Ptr<dom::Node> copy = node->Clone(deep);
            RefuseNewNodesPastTheLimit(*context); // past it, the copy goes
            // The raw pointer is taken before the owning one is moved into the engine on the next
            // line; after the move copy can no longer be relied on to give it.
            dom::Node* made = copy.Get();
            // The copy has no parent that would own it, so the engine takes over the ownership and
            // keeps it alive for the wrapper made below.
            engine.HoldNode(static_cast<core::Ptr<dom::Node>&&>(copy));
            // A cloned document gets no document to belong to. Other copies go with the document
            // of the original, or with the one found through the current window when the original
            // is outside every tree.
            dom::Document* document =
                node->nodeType == dom::DocumentNodeType ? nullptr : engine.DocumentOfNode(node, CurrentWindowOf(context->runtime));
            *out = engine.WrapNewNode(made, document);
        }
    }

    namespace node_completion
    {
        namespace
        {
            // The document a node belongs to for its base address: through shadow hosts to a
            // document root, none for a detached tree or a template's contents.
            dom::Document* BaseDocumentOf(dom::Node* node) noexcept
            {
                if (node->nodeType == dom::DocumentNodeType)
                    return static_cast<dom::Document*>(node);
                return dom::ConnectedDocument(node);
            }

            core::String PageBaseURL(Page* page)
            {
                // Resolving the empty reference yields the page's base address itself; an empty
                // result is replaced, so callers always get some text.
                const core::String base = page->ResolveURL(core::StringView());
                return base.IsEmpty() ? core::String("about:blank") : base;
            }

            // Three sources are tried by the node's place. Without a connected document the
            // current window's page answers, a document shown in a window answers through its own
            // page, and a document without a page uses its stored address and its base element.
            // Whatever is lacking falls back to about:blank.
            void BaseURIGetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Node* node = UnwrapNode(*context);
                ScriptEngine& engine = EngineOfRuntime(context->runtime);
                dom::Document* document = BaseDocumentOf(node);
                core::String result;
                if (document == nullptr)
                {
                    // The runtime may have no current window, and a window may have no page, so
                    // both are tested before use.
                    ScriptWindow* current = CurrentWindowOf(context->runtime);
                    result = current != nullptr && current->page != nullptr ? PageBaseURL(current->page)
                                                                            : core::String("about:blank");
                }
                else
                {
                    ScriptWindow* window = engine.WindowOfDocument(document);
                    Page* page = window != nullptr ? window->page : nullptr;
                    if (page != nullptr)
                        result = PageBaseURL(page);
                    else if (document->address.IsEmpty())
                        result = core::String("about:blank");
                    else
                    {
                        // The document's own address is the starting result and stays in force
                        // when no usable base element turns up below.
                        result = core::String(document->address);
                        // Walks the whole document in tree order, as a base element is accepted
                        // wherever it stands. The walk costs the size of the document on each read
                        // when there is none.
                        for (dom::Node* walk = document->NextInTree(document); walk != nullptr;
                             walk = walk->NextInTree(document))
                        {
                            if (!dom::IsElement(walk) || !static_cast<dom::Element*>(walk)->IsHTML("base"))
                                continue;
                            const core::StringView href = static_cast<dom::Element*>(walk)->GetAttribute("href");
                            // A null start of the view is taken as a missing href, and the search
                            // goes on to the next base element. An empty href that is present does
                            // not skip.
                            if (href.Begin() == nullptr)
                                continue;
                            URL documentURL;
                            URL resolved;
                            // The href is resolved against the document's address: with a path of
                            // /a/b.html, an href of "c/" gives /a/c/. If either parse fails the
                            // result remains the plain address.
                            if (URL::Parse(document->address.View(), nullptr, &documentURL) &&
                                URL::Parse(href, &documentURL, &resolved))
                                result = resolved.Serialize();
                            // The first base element with an href ends the search even if its
                            // value did not parse; later ones are not consulted.
                            break;
                        }
                    }
                }
                *out = StringValue(context->runtime, result.View());
            }

            void CharacterDataLengthGetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Node* node = UnwrapNode(*context);
                *out = javascript::Value::Number(CharacterDataOf(node) != nullptr ? static_cast<double>(NodeLength(node)) : 0.0);
            }

            // Shared by the three doctype getters. The type test throws for other nodes, so the
            // cast is reached with a real doctype.
            dom::DocumentType* ReceiverDoctype(const javascript::CallContext& context)
            {
                dom::Node* node = UnwrapNode(context);
                if (node->nodeType != dom::DocumentTypeNodeType)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return static_cast<dom::DocumentType*>(node);
            }

            void DoctypeNameGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = StringValue(context->runtime, ReceiverDoctype(*context)->name.View());
            }

            void DoctypePublicIdGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = StringValue(context->runtime, ReceiverDoctype(*context)->publicId.View());
            }

            void DoctypeSystemIdGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = StringValue(context->runtime, ReceiverDoctype(*context)->systemId.View());
            }
        }
    }

    bool NodesEqual(const dom::Node* a, const dom::Node* b)
    {
        // Pairs still to compare; iterative, so any depth is safe.
        core::Array<const dom::Node*> pending;
        // Pairs lie flat in one list, the node from the first tree followed by its partner from
        // the second, so entries are always added and taken two at a time.
        pending.PushBack(a);
        pending.PushBack(b);
        while (!pending.IsEmpty())
        {
            // The partner was pushed last and is therefore on top, with the node of the first tree
            // just below it. Both are read before either is removed.
            const dom::Node* y = pending[pending.Count() - 1];
            const dom::Node* x = pending[pending.Count() - 2];
            pending.RemoveAt(pending.Count() - 1);
            pending.RemoveAt(pending.Count() - 1);
            if (!ShallowEqual(x, y))
                return false;
            // Children are pushed from last to first so that the first pair is compared next and
            // the trees are walked in document order. The decrement inside the test keeps the
            // unsigned index from wrapping: 3 children give 2, 1, 0, and none gives no turn.
            // ShallowEqual has already found the counts equal, so the same index is valid in both
            // lists.
            for (uint64_t i = x->children.Count(); i-- > 0;)
            {
                pending.PushBack(x->children[i].Get());
                pending.PushBack(y->children[i].Get());
            }
        }
        // The list ran empty without a mismatch, so each pair in the two trees has matched.
        return true;
    }

    // The prototypes are taken from the window and used without a null test, so its interface
    // objects must have been made before this runs.
    void InstallNodeOperations(javascript::Runtime* runtime, ScriptWindow& window)
    {
        javascript::Object* node = InterfacePrototype(window, InterfaceId::Node);
        struct Accessor
        {
            // One row of the table below; a null setter makes the property read-only.
            const char* name;
            javascript::NativeCallback getter;
            javascript::NativeCallback setter;
        };
        // The rows hold just names and function pointers, nothing of a window, so one static table
        // serves each install. The nodeValue and textContent setters are wrapped in
        // WithCEReactions, as replacing content can set off custom element reactions.
        static const Accessor NodeAccessors[] = {
            {"nodeType", &NodeTypeGetter, nullptr},
            {"nodeName", &NodeNameGetter, nullptr},
            {"parentNode", &ParentNodeGetter, nullptr},
            {"parentElement", &ParentElementGetter, nullptr},
            {"firstChild", &FirstChildGetter, nullptr},
            {"lastChild", &LastChildGetter, nullptr},
            {"previousSibling", &PreviousSiblingGetter, nullptr},
            {"nextSibling", &NextSiblingGetter, nullptr},
            {"ownerDocument", &OwnerDocumentGetter, nullptr},
            {"isConnected", &IsConnectedGetter, nullptr},
            {"baseURI", &node_completion::BaseURIGetter, nullptr},
            {"nodeValue", &NodeValueGetter, &WithCEReactions<&NodeValueSetter>},
            {"textContent", &TextContentGetter, &WithCEReactions<&TextContentSetter>},
        };
        for (const Accessor& accessor : NodeAccessors)
            runtime->DefineNativeAccessor(node, accessor.name, accessor.getter, accessor.setter, NodeAccessorAttributes,
                                          nullptr);
        DefineMethod(runtime, node, "hasChildNodes", &HasChildNodesMethod, 0);
        DefineMethod(runtime, node, "contains", &ContainsMethod, 1);
        DefineMethod(runtime, node, "isEqualNode", &IsEqualNodeMethod, 1);
        DefineMethod(runtime, node, "isSameNode", &IsSameNodeMethod, 1);
        DefineMethod(runtime, node, "compareDocumentPosition", &CompareDocumentPositionMethod, 1);
        // Wrapped as well, since a copy may contain custom elements. The declared length is 0
        // because the deep flag is optional.
        DefineMethod(runtime, node, "cloneNode", &WithCEReactions<&CloneNodeMethod>, 0);

        // The data setter goes in without a reaction scope: it replaces characters and neither
        // adds nor removes a node.
        runtime->DefineNativeAccessor(InterfacePrototype(window, InterfaceId::CharacterData), "data", &DataGetter,
                                      &DataSetter, NodeAccessorAttributes, nullptr);
        runtime->DefineNativeAccessor(InterfacePrototype(window, InterfaceId::CharacterData), "length",
                                      &node_completion::CharacterDataLengthGetter, nullptr, NodeAccessorAttributes, nullptr);
        javascript::Object* doctype = InterfacePrototype(window, InterfaceId::DocumentType);
        runtime->DefineNativeAccessor(doctype, "name", &node_completion::DoctypeNameGetter, nullptr,
                                      NodeAccessorAttributes, nullptr);
        runtime->DefineNativeAccessor(doctype, "publicId", &node_completion::DoctypePublicIdGetter, nullptr,
                                      NodeAccessorAttributes, nullptr);
        runtime->DefineNativeAccessor(doctype, "systemId", &node_completion::DoctypeSystemIdGetter, nullptr,
                                      NodeAccessorAttributes, nullptr);

        javascript::Object* element = InterfacePrototype(window, InterfaceId::Element);
        runtime->DefineNativeAccessor(element, "tagName", &TagNameGetter, nullptr, NodeAccessorAttributes, nullptr);
        runtime->DefineNativeAccessor(element, "localName", &LocalNameGetter, nullptr, NodeAccessorAttributes, nullptr);
        runtime->DefineNativeAccessor(element, "prefix", &PrefixGetter, nullptr, NodeAccessorAttributes, nullptr);
        runtime->DefineNativeAccessor(element, "namespaceURI", &NamespaceURIGetter, nullptr, NodeAccessorAttributes,
                                      nullptr);
        // These two sit on CharacterData and Element and not on Node, so documents, fragments and
        // doctypes do not show them to script.
        for (const uint32_t id : {InterfaceId::CharacterData, InterfaceId::Element})
        {
            javascript::Object* child = InterfacePrototype(window, id);
            runtime->DefineNativeAccessor(child, "previousElementSibling", &PreviousElementSiblingGetter, nullptr,
                                          NodeAccessorAttributes, nullptr);
            runtime->DefineNativeAccessor(child, "nextElementSibling", &NextElementSiblingGetter, nullptr,
                                          NodeAccessorAttributes, nullptr);
        }

        // The three kinds of node that can hold elements share the same getters, which is why the
        // getters unwrap any parent node and not one fixed class.
        for (const uint32_t id : {InterfaceId::Document, InterfaceId::DocumentFragment, InterfaceId::Element})
        {
            javascript::Object* parent = InterfacePrototype(window, id);
            runtime->DefineNativeAccessor(parent, "firstElementChild", &FirstElementChildGetter, nullptr,
                                          NodeAccessorAttributes, nullptr);
            runtime->DefineNativeAccessor(parent, "lastElementChild", &LastElementChildGetter, nullptr,
                                          NodeAccessorAttributes, nullptr);
            runtime->DefineNativeAccessor(parent, "childElementCount", &ChildElementCountGetter, nullptr,
                                          NodeAccessorAttributes, nullptr);
        }
        // Elements are left out of this list, so getElementById is found on documents and
        // fragments alone.
        for (const uint32_t id : {InterfaceId::Document, InterfaceId::DocumentFragment})
            DefineMethod(runtime, InterfacePrototype(window, id), "getElementById", &GetElementByIdMethod, 1);
    }
}
