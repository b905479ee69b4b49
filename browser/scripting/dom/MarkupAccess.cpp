/*
 * Gives script the innerHTML and outerHTML accessors and insertAdjacentHTML, along with the
 * parsing and serializing helpers behind them. A write first turns its argument into text, then
 * parses that into a detached fragment, and changes the tree last, so a failed conversion or parse
 * leaves the tree as it was. Reads go through SerializeForScript. In both directions the document
 * of a deciding node, not the markup, selects HTML or XML rules. Tree changes go through the
 * ScriptEngine, with the window marked dirty after direct moves.
 */
#include "browser/scripting/dom/MarkupAccess.h"
#include "browser/scripting/mutation/MutationRecords.h" // ---- mutation observers: one record per compound change
#include "browser/scripting/components/CustomElements.h" // ---- custom elements: reaction scopes

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/Serialization.h"
#include "browser/html/HtmlTreeBuilder.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/dom/NodeBindings.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/xml/XmlParser.h"
#include "core/Format.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace markup_access
    {
    namespace
    {
        constexpr uint8_t MarkupAccessorAttributes =
            javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;

        // The value of a markup setter: null is the empty string, anything else ToString.
        core::String MarkupOfValue(javascript::Runtime* runtime, const javascript::Value& value)
        {
            // Assigning null therefore clears, while undefined goes through ToString and becomes
            // the text "undefined".
            if (value.IsNull())
                return core::String();
            // ToString can run the page's own toString and can throw, so callers convert before
            // they read positions in the tree.
            return javascript::ToString(runtime, value)->ToUtf8();
        }

        // Judged by the contents fragment, not the tag name. For such an element innerHTML reads
        // and writes that fragment instead of the element's own children.
        bool IsTemplate(const dom::Element* element) noexcept { return element->templateContents.Get() != nullptr; }

        // The node's document as script sees it (null for none).
        dom::Document* DeciderDocument(const javascript::CallContext& context, dom::Node* node)
        {
            if (node->nodeType == dom::DocumentNodeType)
                return static_cast<dom::Document*>(node);
            return EngineOfRuntime(context.runtime).DocumentOfNode(node, nullptr);
        }

        // The fragment's children, in order, go to the end of the target or before the reference
        // child, in one step; the fragment itself is never observable, so it loses them by the
        // tree's own removal.
        void MoveFragmentChildren(ScriptEngine& engine, dom::DocumentFragment* fragment, dom::Node* target,
                                  dom::Node* reference)
        {
            // A reference that is not a child of the target cannot mark a place in it; the nodes
            // are appended instead.
            if (reference != nullptr && reference->parent != target)
                reference = nullptr;
            // Taken before the insertion, while it is still the neighbour. With children a and b
            // and reference b, previous is a, and the new nodes land between the two; with no
            // reference, previous is the old last child.
            dom::Node* previous = reference != nullptr ? reference->previousSibling : target->LastChild();
            MutationScope scope(engine, target, previous, reference);
            engine.InsertNodes(target, dom::TakeAllChildren(fragment), reference);
        }

        void InnerHTMLGetter(javascript::Value* out, javascript::CallContext* context)
        {
            dom::Element* element = UnwrapElement(*context);
            dom::Node* node = IsTemplate(element) ? static_cast<dom::Node*>(element->templateContents.Get()) : element;
            // The element decides the document and the scripting flag even when the node
            // serialized is its template contents.
            const core::String markup = SerializeForScript(*context, element, node, true, "innerHTML");
            *out = StringValue(context->runtime, markup.View());
        }

        void InnerHTMLSetter(javascript::Value*, javascript::CallContext* context)
        {
            dom::Element* element = UnwrapElement(*context);
            const core::String markup = MarkupOfValue(context->runtime, *context->Argument(0));
            // Parsed before anything is removed, so a parse error or a refusal at the node limit
            // leaves the old children in place. The element itself is the context: "<td>" gives a
            // cell inside a tr, but only its text inside a div.
            core::Ptr<dom::DocumentFragment> fragment =
                ParseFragmentForScript(*context, element, markup.View(), element, true);
            dom::Node* target = IsTemplate(element) ? static_cast<dom::Node*>(element->templateContents.Get()) : element;
            ScriptEngine& engine = EngineOfRuntime(context->runtime);
            // Spans the removal and the insertion, so that observers see one compound change. Both
            // siblings are null because no old child remains on either side of the new ones.
            MutationScope scope(engine, target, nullptr, nullptr);
            // Setting empty markup on an empty target takes neither branch, and the window is not
            // marked dirty.
            if (!target->children.IsEmpty())
            {
                engine.RemoveAllChildren(target);
                engine.MarkWindowDirty(target);
            }
            if (!fragment->children.IsEmpty())
            {
                MoveFragmentChildren(engine, fragment.Get(), target, nullptr);
                engine.MarkWindowDirty(target);
            }
        }

        void OuterHTMLGetter(javascript::Value* out, javascript::CallContext* context)
        {
            dom::Element* element = UnwrapElement(*context);
            // With childrenOnly false the element's own tags are part of the markup. A template is
            // passed as itself here, not as its contents.
            const core::String markup = SerializeForScript(*context, element, element, false, "outerHTML");
            *out = StringValue(context->runtime, markup.View());
        }

        void OuterHTMLSetter(javascript::Value*, javascript::CallContext* context)
        {
            dom::Element* element = UnwrapElement(*context);
            const core::String markup = MarkupOfValue(context->runtime, *context->Argument(0));
            // Read after the conversion above, since a toString run there may have moved or
            // removed the element.
            dom::Node* parent = element->parent;
            // Without a parent there is no place to put a replacement, so the assignment quietly
            // does nothing, though the value has been converted by then.
            if (parent == nullptr)
                return;
            if (parent->nodeType == dom::DocumentNodeType)
                ThrowDOMException(context->runtime, "NoModificationAllowedError",
                                  "Failed to set the 'outerHTML' property on 'Element': This element's parent is of "
                                  "type '#document', which is not an element node.");
            // A fragment parent parses as if in a body that is never inserted anywhere.
            core::Ptr<dom::Element> body;
            // Borrowed pointer to either the parent or the temporary body, which is declared
            // outside the branch so that it outlives the parse.
            dom::Element* contextElement = nullptr;
            if (parent->nodeType == dom::ElementNodeType)
                contextElement = static_cast<dom::Element*>(parent);
            else
            {
                body = core::Ptr<dom::Element>(new dom::Element("body", dom::HTMLNamespace));
                contextElement = body.Get();
            }
            // The element, still in its tree, decides the document; the context element may be the
            // temporary body, which belongs to none.
            core::Ptr<dom::DocumentFragment> parsed =
                ParseFragmentForScript(*context, element, markup.View(), contextElement, true);
            ScriptEngine& engine = EngineOfRuntime(context->runtime);
            // Taken before the next line moves ownership out of parsed, which cannot supply the
            // pointer afterwards.
            dom::Node* fragment = parsed.Get();
            // The engine owns the fragment during the replacement, which works on it through a
            // plain pointer. If the replacement throws, the fragment stays with the engine.
            engine.HoldNode(core::Ptr<dom::Node>(static_cast<core::Ptr<dom::DocumentFragment>&&>(parsed)));
            ReplaceForScript(context->runtime, parent, fragment, element);
            engine.HoldNodeIfNeeded(engine.DetachNode(fragment));
        }

        void InsertAdjacentHTMLMethod(javascript::Value*, javascript::CallContext* context)
        {
            dom::Element* element = UnwrapElement(*context);
            // Both arguments are converted, in order, before the position is checked: a bad
            // position still runs the second argument's toString.
            const core::String position = javascript::ToString(context->runtime, *context->Argument(0))->ToUtf8();
            const core::String text = javascript::ToString(context->runtime, *context->Argument(1))->ToUtf8();
            core::String lowered(position);
            // Folds ASCII letters alone, so "BeforeEnd" matches beforeend whatever the locale. The
            // original spelling is kept for the error message.
            for (uint64_t i = 0; i < lowered.Length(); ++i)
                if (lowered.Data()[i] >= 'A' && lowered.Data()[i] <= 'Z')
                    lowered.Data()[i] = static_cast<char>(lowered.Data()[i] - 'A' + 'a');

            // Target and reference together name the gap to fill, a null reference meaning the
            // end. For an element with children a and b, afterbegin gives the element and a,
            // beforeend the element and null; afterend gives the parent and the next sibling, null
            // again when the element comes last.
            dom::Node* target = nullptr;
            dom::Node* reference = nullptr;
            const core::StringView where = lowered.View();
            if (where == "beforebegin" || where == "afterend")
            {
                dom::Node* parent = element->parent;
                // Stricter than the outerHTML setter, which returns quietly when there is no
                // parent. A fragment parent is accepted here.
                if (parent == nullptr || parent->nodeType == dom::DocumentNodeType)
                    ThrowDOMException(context->runtime, "NoModificationAllowedError",
                                      "The element has no parent element for the markup to go into");
                target = parent;
                reference = where == "beforebegin" ? static_cast<dom::Node*>(element) : element->nextSibling;
            }
            else if (where == "afterbegin")
            {
                target = element;
                reference = element->FirstChild();
            }
            else if (where == "beforeend")
                target = element;
            else
                ThrowDOMException(context->runtime, "SyntaxError",
                                  core::FormatToString("'{0}' is not beforebegin, afterbegin, beforeend or afterend",
                                                       position.View()));

            core::Ptr<dom::Element> body;
            dom::Element* contextElement = nullptr;
            // An html element as context would make the parser create head and body elements
            // around the markup, so a temporary body stands in for it. The same body serves a
            // fragment target, which is no element at all. The nodes still go into target.
            if (target->nodeType == dom::ElementNodeType && !static_cast<dom::Element*>(target)->IsHTML("html"))
                contextElement = static_cast<dom::Element*>(target);
            else
            {
                body = core::Ptr<dom::Element>(new dom::Element("body", dom::HTMLNamespace));
                contextElement = body.Get();
            }
            core::Ptr<dom::DocumentFragment> fragment =
                ParseFragmentForScript(*context, element, text.View(), contextElement, true);
            // Markup that yields no nodes ends here, before a mutation scope is opened or the
            // window marked dirty.
            if (fragment->children.IsEmpty())
                return;
            ScriptEngine& engine = EngineOfRuntime(context->runtime);
            MoveFragmentChildren(engine, fragment.Get(), target, reference);
            engine.MarkWindowDirty(target);
        }

        // Every script element of an XML-parsed fragment (HTML and SVG ones) runs or not by the flag.
        void MarkParsedScripts(dom::DocumentFragment* fragment, bool markScripts)
        {
            // NextInTree bounded by the fragment reaches nested scripts as well as top-level ones.
            for (dom::Node* node = fragment->FirstChild(); node != nullptr; node = node->NextInTree(fragment))
            {
                if (node->nodeType != dom::ElementNodeType)
                    continue;
                dom::Element* element = static_cast<dom::Element*>(node);
                // An element named script in another namespace is left alone. The comparison is
                // exact, as XML names are case-sensitive.
                if ((element->namespaceId == dom::HTMLNamespace || element->namespaceId == dom::SVGNamespace) &&
                    element->localName.View() == "script")
                {
                    // A script marked as already started does not run when it is inserted. The
                    // HTML builder is given the same flag through markScriptsAlreadyStarted; XML
                    // fragments get it in this separate pass.
                    element->alreadyStarted = markScripts ? 1 : 0;
                    element->nonBlocking = 0;
                }
            }
        }
    }
    }

    bool IsHTMLDocumentForMarkup(const dom::Document* document) noexcept
    {
        // A node without a document is treated as HTML.
        if (document == nullptr)
            return true;
        if (document->isXMLDocument != 0)
            return false;
        // An unset content type counts as HTML. One such as "application/xhtml+xml" selects the
        // XML path even when the XML flag is not set.
        return document->contentType.IsEmpty() || document->contentType.View() == "text/html";
    }

    // Supplies the scripting flag for parsing and serializing. A document that has no window, or a
    // runtime without an engine, counts as scripting off, which changes how noscript content is
    // handled.
    bool InWindowDocument(const javascript::CallContext& context, dom::Node* node)
    {
        ScriptEngine* engine = ScriptEngineOf(context);
        if (engine == nullptr || node == nullptr)
            return false;
        dom::Document* document = markup_access::DeciderDocument(context, node);
        return document != nullptr && engine->WindowOfDocument(document) != nullptr;
    }

    core::String SerializeForScript(const javascript::CallContext& context, dom::Node* deciding, dom::Node* node,
                                    bool childrenOnly, core::StringView property)
    {
        core::String markup;
        dom::Document* document = markup_access::DeciderDocument(context, deciding);
        if (!IsHTMLDocumentForMarkup(document))
        {
            bool wellFormed = true;
            if (childrenOnly)
            {
                // Stops at the first child that fails. Text already appended for earlier children
                // is dropped, because the exception below leaves without returning it.
                for (dom::Node* child = node->FirstChild(); child != nullptr && wellFormed; child = child->nextSibling)
                    wellFormed = dom::SerializeAsXML(child, true, markup);
            }
            else
                wellFormed = dom::SerializeAsXML(node, true, markup);
            if (!wellFormed)
                ThrowDOMException(context.runtime, "InvalidStateError",
                                  core::FormatToString("Failed to read the '{0}' property from '{1}': The node could "
                                                       "not be serialized as well formed XML.",
                                                       property,
                                                       deciding->nodeType == dom::ElementNodeType
                                                           ? core::StringView("Element")
                                                           : core::StringView("ShadowRoot")));
            return markup;
        }
        bool scripting = InWindowDocument(context, deciding);
        // Template contents count as scripting off even in a window's document, matching the
        // parser's choice for a template context. Reading and writing thus agree on whether
        // noscript holds raw text or elements.
        if (node->nodeType == dom::FragmentNodeType && static_cast<dom::DocumentFragment*>(node)->templateOwner != nullptr)
            scripting = false;
        if (childrenOnly)
            dom::SerializeChildrenAsHTML(node, markup, nullptr, scripting);
        else
            dom::SerializeNodeAsHTML(node, markup, nullptr, scripting);
        return markup;
    }

    // The deciding node and the context element are separate because they can differ: outerHTML
    // passes the element to choose the document and its parent, or a detached body, to parse in.
    // The result belongs to the caller and is not in any tree yet.
    core::Ptr<dom::DocumentFragment> ParseFragmentForScript(const javascript::CallContext& context,
                                                            dom::Node* deciding, core::StringView markup,
                                                            dom::Element* contextElement, bool markScripts)
    {
        // Empty markup makes nothing: a page past its limit may still clear a tree with it.
        if (!markup.IsEmpty())
            RefuseNewNodesPastTheLimit(context);
        dom::Document* document = markup_access::DeciderDocument(context, deciding);
        if (IsHTMLDocumentForMarkup(document))
        {
            HtmlTreeBuilder builder;
            builder.scripting = InWindowDocument(context, deciding) && !markup_access::IsTemplate(contextElement);
            builder.markScriptsAlreadyStarted = markScripts;
            core::Ptr<dom::DocumentFragment> fragment = builder.ParseFragment(markup, contextElement);
            // Past the limit, the fragment goes before it reaches the tree.
            RefuseNewNodesPastTheLimit(context);
            return fragment;
        }
        xml::ErrorReport report;
        core::Ptr<dom::DocumentFragment> fragment = xml::ParseFragment(markup, contextElement, &report);
        // A null fragment is the XML parser's failure signal, and the report then carries the
        // message. HTML parsing has no such branch, since it recovers from malformed markup.
        if (!fragment)
            ThrowDOMException(context.runtime, "SyntaxError",
                              core::FormatToString("The markup could not be parsed as XML: {0}", report.message.View()));
        // Checked again now that the nodes exist. If it throws, the local pointer releases the
        // fragment, and the caller's tree has not been touched.
        RefuseNewNodesPastTheLimit(context);
        markup_access::MarkParsedScripts(fragment.Get(), markScripts);
        return fragment;
    }

    // Lets code outside the file use the same move. It does not mark the window dirty; the callers
    // above do that themselves afterwards.
    void MoveFragmentChildrenForScript(ScriptEngine& engine, dom::DocumentFragment* fragment, dom::Node* target,
                                       dom::Node* reference)
    {
        markup_access::MoveFragmentChildren(engine, fragment, target, reference);
    }

    void InstallMarkupAccess(javascript::Runtime* runtime, ScriptWindow& window)
    {
        javascript::Object* element = InterfacePrototype(window, InterfaceId::Element);
        // Setters and insertAdjacentHTML are wrapped in WithCEReactions because they change the
        // tree, which can queue custom element reactions. Getters only serialize and are installed
        // bare. A new mutating member needs the same wrapper.
        runtime->DefineNativeAccessor(element, "innerHTML", &markup_access::InnerHTMLGetter, &WithCEReactions<&markup_access::InnerHTMLSetter>, markup_access::MarkupAccessorAttributes,
                                      nullptr);
        runtime->DefineNativeAccessor(element, "outerHTML", &markup_access::OuterHTMLGetter, &WithCEReactions<&markup_access::OuterHTMLSetter>, markup_access::MarkupAccessorAttributes,
                                      nullptr);
        DefineMethod(runtime, element, "insertAdjacentHTML", &WithCEReactions<&markup_access::InsertAdjacentHTMLMethod>, 2);
    }
}
