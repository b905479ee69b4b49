/*
 * Implements the members of the document object that script sees: the node factories, importNode
 * and adoptNode, the state getters, and the title, body, dir, colour, domain and cookie accessors.
 * Callbacks check the receiver, convert the argument where they take one, and then work on the DOM
 * node or on the window that the engine finds for the document. A document may have no window, so
 * window-dependent getters each have a fallback value. New nodes have no parent yet, so they go to
 * the engine's held list before they are wrapped for script. InstallNodeInterfaces, at the end,
 * puts these members and those of neighbouring modules on one window's prototypes.
 */
#include "browser/Page.h"
#include "browser/page/Sandboxing.h"
#include "browser/scripting/components/CustomElements.h" // ---- custom elements
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/cookies/CookieJar.h"
#include "browser/dom/Names.h"
#include "browser/net/Encoding.h"
#include "browser/net/URL.h"
#include "browser/net/URLHost.h"
#include "browser/scripting/mutation/MutationSteps.h" // ---- character data
#include "browser/scripting/cssom/CSSOMBindings.h" // ---- CSS object model
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/html/ImageElement.h" // ---- image element
#include "browser/scripting/dom/NamespacedNames.h"
#include "browser/scripting/dom/Collections.h"
#include "browser/scripting/dom/ElementAttributes.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/dom/NodeBindings.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/dom/DocumentCreation.h" // ---- document creation
#include "browser/scripting/dom/NodeFamilyMembers.h" // ---- document creation
#include "browser/scripting/dom/MarkupAccess.h" // ---- markup, selector queries and traversal
#include "browser/scripting/dom/SelectorQueries.h"
#include "browser/scripting/ranges/Traversal.h"
#include "core/Format.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace
    {
        // Writable is absent because accessor properties have no such attribute. Enumerable makes
        // the members show up in a for-in loop over a document, and Configurable lets a page
        // redefine or delete them.
        constexpr uint8_t DocumentAccessorAttributes =
            javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;

        // Gives script null, not undefined, for a missing node. The getters pass the result of a
        // DOM lookup straight in, so an empty document needs no check of its own in them.
        javascript::Value NodeOrNull(javascript::CallContext* context, dom::Node* node)
        {
            // GetWrapper serves nodes that already belong to a tree. Nodes just made go through
            // WrapNewNode in HoldAndWrap, which also takes the document.
            return node != nullptr ? EngineOfRuntime(context->runtime).GetWrapper(node) : javascript::Value::Null();
        }

        // A node a factory made: held by the engine, its wrapper knowing the document.
        javascript::Value HoldAndWrap(javascript::CallContext* context, dom::Document* document, core::Ptr<dom::Node> made)
        {
            // Made, not yet anywhere: past the limit, the node goes and the script meets the refusal.
            RefuseNewNodesPastTheLimit(*context);
            // The callers test the limit before they start, yet the count can differ by now:
            // converting an argument may run a script's toString, and that function can make nodes
            // itself.
            ScriptEngine& engine = EngineOfRuntime(context->runtime);
            // The raw pointer has to be taken before the move below, which hands the ownership in
            // made to the engine. Afterwards only this pointer still names the node.
            dom::Node* node = made.Get();
            // Holding comes before wrapping so that the node has an owner while the wrapper is
            // made. A new node has no parent to own it, and made no longer does.
            engine.HoldNode(static_cast<core::Ptr<dom::Node>&&>(made));
            return engine.WrapNewNode(node, document);
        }

        // ToString of argument 0, undefined when absent.
        core::String FirstArgumentText(javascript::CallContext* context)
        {
            // Converting an object calls its toString or valueOf, so this can run script or throw.
            // The result is turned into UTF-8 at once, which lets callers work with an owned
            // core::String.
            return javascript::ToString(context->runtime, *context->Argument(0))->ToUtf8();
        }

        // A document without any element, such as one whose root was removed, gives null through
        // NodeOrNull. The same holds for head and body below when the lookup finds nothing.
        void DocumentElementGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = NodeOrNull(context, UnwrapDocument(*context)->DocumentElement());
        }

        // Read only: InstallDocumentMembers registers no setter for head, unlike body and title.
        void HeadGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = NodeOrNull(context, UnwrapDocument(*context)->Head());
        }

        // The result can be a frameset as well as a body element, since BodySetter takes either.
        // The colour members narrow it further through ColourBody.
        void BodyGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = NodeOrNull(context, UnwrapDocument(*context)->Body());
        }

        // Reads the title that the document works out for itself. TitleSetter is the counterpart
        // that edits the tree, so the two agree through the title element and no separate copy of
        // the text is kept here.
        void TitleGetter(javascript::Value* out, javascript::CallContext* context)
        {
            // The title is kept in a local because StringValue is handed only a view of it. The
            // text must stay alive until the script string has been made.
            const core::String title = UnwrapDocument(*context)->Title();
            *out = StringValue(context->runtime, title.View());
        }

        // Makes an element in the namespace that the document's content type calls for. The name
        // is checked as a local name only; createElementNS is the member that splits off a prefix.
        void CreateElementMethod(javascript::Value* out, javascript::CallContext* context)
        {
            // The limit is tested before the argument is converted, so a refused call runs none of
            // the argument's script and allocates no node. The other factories here begin the same
            // way.
            RefuseNewNodesPastTheLimit(*context);
            // The receiver is checked before the argument is touched: a call on something that is
            // not a document throws without running the argument's toString.
            dom::Document* document = UnwrapDocument(*context);
            // The text is copied out here because it is needed three times: for the check, for the
            // error message and for the element's constructor.
            const core::String name = FirstArgumentText(context);
            // The check precedes every allocation, so a bad name leaves nothing to undo. The
            // message quotes the name as given, before any lower-casing.
            if (!dom::IsValidElementLocalName(name.View()))
                ThrowDOMException(context->runtime, "InvalidCharacterError",
                                  core::FormatToString("'{0}' is not a valid name for an element", name.View()).View());
            // This is a view into the document's own string, not a copy. It is read after the
            // argument conversion, the step that could run script, and is used up before the
            // custom element step, which could run script again.
            const core::StringView type = document->contentType.View();
            // Only an HTML document lower-cases the name; an XHTML one keeps it as given.
            dom::Element* element = nullptr;
            // Three cases: text/html gives an element in the HTML namespace, application/xhtml+xml
            // gives one in that same namespace with the name kept and no prefix, and any other
            // type, for example image/svg+xml, gives an element in no namespace.
            if (type == core::StringView("text/html"))
                element = new dom::Element(name.View(), dom::HTMLNamespace);
            else if (type == core::StringView("application/xhtml+xml"))
                element = new dom::Element(name.View(), dom::NamespaceURIOf(dom::HTMLNamespace), core::StringView());
            else
                element = new dom::Element(name.View(), dom::NoNamespace);
            // Ownership is taken before the custom element step, which may throw. From here on
            // each way out of the method releases the element or hands it on. The raw pointer
            // stays in use for the call below.
            core::Ptr<dom::Node> made(element);
            // A true result means that the result in out has already been set, so the plain
            // element is neither held nor wrapped and made lets go of it on return. A false result
            // continues on the ordinary path.
            if (TryCreateCustomElement(*context, document, element, *out)) // ---- custom elements
                return;
            *out = HoldAndWrap(context, document, static_cast<core::Ptr<dom::Node>&&>(made));
        }

        // Any text is accepted, the empty string included, and nothing in it is parsed as markup.
        // No content type is consulted either, so the method behaves alike in HTML and XML
        // documents.
        void CreateTextNodeMethod(javascript::Value* out, javascript::CallContext* context)
        {
            // Tested again in HoldAndWrap, because the conversion of the data sits between the two
            // tests and may run script.
            RefuseNewNodesPastTheLimit(*context);
            dom::Document* document = UnwrapDocument(*context);
            const core::String data = CharacterDataText(context->runtime, *context->Argument(0));
            *out = HoldAndWrap(context, document, core::Ptr<dom::Node>(new dom::Text(data.View())));
        }

        // Unlike createCDATASection and createProcessingInstruction, this makes no search for a
        // closing delimiter in the data. The node is built from whatever text the conversion
        // gives.
        void CreateCommentMethod(javascript::Value* out, javascript::CallContext* context)
        {
            RefuseNewNodesPastTheLimit(*context);
            dom::Document* document = UnwrapDocument(*context);
            const core::String data = CharacterDataText(context->runtime, *context->Argument(0));
            *out = HoldAndWrap(context, document, core::Ptr<dom::Node>(new dom::Comment(data.View())));
        }

        // Takes no argument, so no script runs between the limit test and the making of the node.
        // The new fragment has neither a host nor a template owner set here, which is what tells
        // it apart from shadow roots and template contents in importNode and adoptNode.
        void CreateDocumentFragmentMethod(javascript::Value* out, javascript::CallContext* context)
        {
            RefuseNewNodesPastTheLimit(*context);
            dom::Document* document = UnwrapDocument(*context);
            *out = HoldAndWrap(context, document, core::Ptr<dom::Node>(new dom::DocumentFragment()));
        }

        // Looks only at the document's direct children, since a doctype can stand nowhere else in
        // a tree. Without one, found stays null and script gets null.
        void DoctypeGetter(javascript::Value* out, javascript::CallContext* context)
        {
            dom::Document* document = UnwrapDocument(*context);
            dom::Node* found = nullptr;
            // The test on found ends the loop at the first match, so a doctype placed first, as is
            // usual, costs one step.
            for (dom::Node* child = document->FirstChild(); child != nullptr && found == nullptr; child = child->nextSibling)
                if (child->nodeType == dom::DocumentTypeNodeType)
                    found = child;
            *out = NodeOrNull(context, found);
        }

        // Maps the window's readiness number to the three standard strings. Documents without a
        // window, such as those made by script, have no loading to report and read as complete.
        void ReadyStateGetter(javascript::Value* out, javascript::CallContext* context)
        {
            dom::Document* document = UnwrapDocument(*context);
            const ScriptWindow* window = EngineOfRuntime(context->runtime).WindowOfDocument(document);
            // The order must follow the readiness numbers, because readiness is the index: 0 is
            // loading, 1 is interactive and 2 is complete.
            static const char* const States[] = {"loading", "interactive", "complete"};
            const char* state = "complete";
            // The bound of 3 is the size of the array above, so a later stage reads as complete
            // and does not index past the end. A window's initial document also reads as complete,
            // whatever its readiness says.
            if (window != nullptr && !window->initialDocument && window->readiness < 3)
                state = States[window->readiness];
            *out = StringValue(context->runtime, state);
        }

        // Only full quirks mode reports BackCompat. Every other mode, a limited quirks one
        // included, reports CSS1Compat, as the DOM Standard has it.
        void CompatModeGetter(javascript::Value* out, javascript::CallContext* context)
        {
            const bool quirks = UnwrapDocument(*context)->mode == dom::Document::Quirks;
            *out = StringValue(context->runtime, quirks ? "BackCompat" : "CSS1Compat");
        }

        void ContentTypeGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = StringValue(context->runtime, UnwrapDocument(*context)->contentType.View());
        }

        // Serves both URL and documentURI, which are registered with this same callback and
        // therefore cannot differ.
        void URLGetter(javascript::Value* out, javascript::CallContext* context)
        {
            dom::Document* document = UnwrapDocument(*context);
            ScriptWindow* window = EngineOfRuntime(context->runtime).WindowOfDocument(document);
            // A document shown in a window takes its address from the page, which knows the
            // current one. Others fall back on the address stored in the document itself.
            core::String url = window != nullptr ? window->page->DocumentURL() : core::String(document->address);
            // Script never sees an empty address: whichever source was used, an empty string
            // becomes about:blank.
            if (url.IsEmpty())
                url = core::String("about:blank");
            *out = StringValue(context->runtime, url.View());
        }

        // Only the visibility value 1 counts as visible. A document with no window is shown
        // nowhere and is hidden.
        void VisibilityStateGetter(javascript::Value* out, javascript::CallContext* context)
        {
            const ScriptWindow* window = EngineOfRuntime(context->runtime).WindowOfDocument(UnwrapDocument(*context));
            *out = StringValue(context->runtime, window != nullptr && window->visibility == 1 ? "visible" : "hidden");
        }

        void HiddenGetter(javascript::Value* out, javascript::CallContext* context)
        {
            // The condition is the exact opposite of the one in VisibilityStateGetter, so hidden
            // is true just when visibilityState reads hidden. A change to one has to be made in
            // the other.
            const ScriptWindow* window = EngineOfRuntime(context->runtime).WindowOfDocument(UnwrapDocument(*context));
            *out = javascript::Value::Boolean(!(window != nullptr && window->visibility == 1));
        }

        // Makes a CDATA section, which only XML documents can have. The argument is converted
        // before the content type is looked at, so its toString runs even when the call then fails
        // with NotSupportedError.
        void CreateCDATASectionMethod(javascript::Value* out, javascript::CallContext* context)
        {
            RefuseNewNodesPastTheLimit(*context);
            dom::Document* document = UnwrapDocument(*context);
            CheckArgumentCount(*context, 1, "createCDATASection", "Document");
            const core::String data = FirstArgumentText(context);
            if (document->contentType.View() == core::StringView("text/html"))
                ThrowDOMException(context->runtime, "NotSupportedError",
                                  "Failed to execute 'createCDATASection' on 'Document': This operation is not "
                                  "supported for HTML documents.");
            // The bound is written as i + 3 against the length because the length is unsigned:
            // subtracting 3 from a length of 2 would wrap round to a huge number. With 2 bytes of
            // data the loop never starts; with 4 bytes i takes the values 0 and 1.
            for (uint64_t i = 0; i + 3 <= data.Length(); ++i)
                if (core::StringView(data.Data() + i, data.Data() + i + 3) == core::StringView("]]>"))
                    ThrowDOMException(context->runtime, "InvalidCharacterError",
                                      "Failed to execute 'createCDATASection' on 'Document': String cannot contain "
                                      "']]>' since that is the end delimiter of a CData section.");
            *out = HoldAndWrap(context, document, core::Ptr<dom::Node>(new dom::CDATASection(data.View())));
        }

        // Copies a node, from whichever document, into this one and leaves the source untouched.
        // The copy is detached, so script has to insert it itself.
        void ImportNodeMethod(javascript::Value* out, javascript::CallContext* context)
        {
            RefuseNewNodesPastTheLimit(*context);
            dom::Document* document = UnwrapDocument(*context);
            dom::Node* node = NodeOfValue(*context->Argument(0));
            // A missing argument, null or an object that is not a node ends here with a TypeError.
            // The lines below read the node's type and need the pointer.
            if (node == nullptr)
                context->runtime->ThrowTypeError(
                    "Failed to execute 'importNode' on 'Document': parameter 1 is not of type 'Node'.");
            // A shadow root is a fragment whose host is set, so the cast to DocumentFragment is
            // made only after the type test. Plain fragments have no host and can be imported.
            if (node->nodeType == dom::DocumentNodeType ||
                (node->nodeType == dom::FragmentNodeType && static_cast<dom::DocumentFragment*>(node)->host != nullptr))
                ThrowDOMException(context->runtime, "NotSupportedError",
                                  "Failed to execute 'importNode' on 'Document': The node provided is a document or a "
                                  "shadow root, which may not be imported.");
            // An absent second argument is undefined, which converts to false. So importNode(node)
            // copies the node alone, and only a truthy second argument brings the descendants
            // along.
            core::Ptr<dom::Node> clone = node->Clone(javascript::ToBoolean(*context->Argument(1)));
            // The pointer is kept for the upgrade step, because the move in the next statement
            // empties clone. It stays valid since HoldAndWrap passes the node to the engine.
            dom::Node* imported = clone.Get();
            *out = HoldAndWrap(context, document, static_cast<core::Ptr<dom::Node>&&>(clone));
            // Runs last, when the copy is owned by the engine and has its wrapper for this
            // document. Queueing it earlier would also queue work for a copy that the node limit
            // could still refuse.
            EnqueueImportUpgrades(EngineOfRuntime(context->runtime), document, imported); // ---- custom elements
        }

        // Moves the node itself, not a copy, into this document: it is taken out of its parent,
        // its wrapper is moved over, and the very value that was passed in is returned. There is
        // no node limit test, since nothing is made.
        void AdoptNodeMethod(javascript::Value* out, javascript::CallContext* context)
        {
            dom::Document* document = UnwrapDocument(*context);
            dom::Node* node = NodeOfValue(*context->Argument(0));
            if (node == nullptr)
                context->runtime->ThrowTypeError(
                    "Failed to execute 'adoptNode' on 'Document': parameter 1 is not of type 'Node'.");
            // The three refusals below all come before the tree is changed, so a failed call
            // leaves the node where it was.
            if (node->nodeType == dom::DocumentNodeType)
                ThrowDOMException(context->runtime, "NotSupportedError",
                                  "Failed to execute 'adoptNode' on 'Document': The node provided is a document, which "
                                  "may not be adopted.");
            // A shadow root gives HierarchyRequestError here but NotSupportedError in importNode.
            // The DOM Standard sets the two errors apart, and scripts may test the name.
            if (node->nodeType == dom::FragmentNodeType && static_cast<dom::DocumentFragment*>(node)->host != nullptr)
                ThrowDOMException(context->runtime, "HierarchyRequestError",
                                  "Failed to execute 'adoptNode' on 'Document': The node provided is a shadow root, "
                                  "which may not be adopted.");
            // A template's contents belong to their template, whose host keeps them in its own
            // document: adopting them changes nothing.
            if (node->nodeType == dom::FragmentNodeType &&
                static_cast<dom::DocumentFragment*>(node)->templateOwner != nullptr)
            {
                *out = *context->Argument(0);
                // This leaves before the removal and the wrapper change, and script still gets its
                // own argument back, just as after a real adoption.
                return;
            }
            ScriptEngine& engine = EngineOfRuntime(context->runtime);
            // The parent is remembered before the removal because it is needed afterwards: the
            // mark for redrawing has to go to the tree that lost the node, and the node no longer
            // leads there. A node without a parent skips both steps.
            if (dom::Node* parent = node->parent)
            {
                // RemoveNode gives back the ownership that the parent had, and the engine takes it
                // in the same statement. Dropping that result would release a node that is still
                // used by the lines below and by the caller.
                engine.HoldNode(engine.RemoveNode(node));
                engine.MarkWindowDirty(parent);
            }
            // Comes after the removal, so the old document's tree never contains a node whose
            // wrapper already belongs to the new one.
            engine.AdoptWrapper(node, document);
            // The sheet and image steps go over the node once it belongs to the new document, so
            // they must follow AdoptWrapper.
            PruneAdoptedSheets(engine, node, document); // ---- CSS object model
            UpdateImagesInSubtree(engine, node, true); // ---- image element: adopted images update
            *out = *context->Argument(0);
        }
    }

    namespace document_completion
    {
        namespace
        {
            // The same pair of attributes as DocumentAccessorAttributes, so script cannot tell
            // from a property descriptor which of the two groups a member belongs to.
            constexpr uint8_t MemberAttributes =
                javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;

            // Turns the receiver into a document or throws. UnwrapNode alone would let an element
            // through, for example when a page calls the cookie getter on a div, and the cast
            // below would then be wrong.
            dom::Document* ReceiverDocument(const javascript::CallContext& context)
            {
                // Any node passes this step. The type test that follows narrows it to documents.
                dom::Node* node = UnwrapNode(context);
                if (node->nodeType != dom::DocumentNodeType)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return static_cast<dom::Document*>(node);
            }

            // Hands a new node to the engine and wraps it for the document. Both callers test the
            // node limit at their start, before they convert arguments or allocate.
            javascript::Value HeldWrapper(javascript::CallContext* context, dom::Document* document,
                                          core::Ptr<dom::Node> made)
            {
                // As in HoldAndWrap, the raw pointer is read before the move and the node is held
                // before it is wrapped.
                ScriptEngine& engine = EngineOfRuntime(context->runtime);
                dom::Node* node = made.Get();
                engine.HoldNode(static_cast<core::Ptr<dom::Node>&&>(made));
                return engine.WrapNewNode(node, document);
            }

            // The namespace check of a qualified name: prefix and local name, or a DOMException.
            void ValidateQualifiedName(javascript::Runtime* runtime, core::StringView space, core::StringView qualified,
                                       core::String& prefix, core::String& local)
            {
                // Throws on a malformed name or a prefix that does not fit the namespace, so
                // callers can use both outputs without a further test. For the name svg:rect the
                // outputs are the prefix svg and the local name rect.
                ValidateAndExtract(runtime, space, qualified, true, prefix, local);
            }

            // Makes an element from a namespace and a qualified name. The document's content type
            // plays no part and the name's case is kept, unlike in createElement for HTML
            // documents.
            void CreateElementNSMethod(javascript::Value* out, javascript::CallContext* context)
            {
                RefuseNewNodesPastTheLimit(*context);
                dom::Document* document = ReceiverDocument(*context);
                // Counted by hand before any conversion, so a call with one argument throws
                // without running that argument's toString. It also makes the direct indexing of
                // arguments 0 and 1 below valid.
                if (context->count < 2)
                    context->runtime->ThrowTypeError(
                        core::FormatToString("Failed to execute 'createElementNS' on 'Document': 2 arguments required, "
                                             "but only {0} present.",
                                             context->count));
                // Null and undefined both mean no namespace and become the empty string. Without
                // this case the conversion would give the text null and the element would land in
                // a namespace of that name.
                const javascript::Value& spaceValue = context->arguments[0];
                const core::String space = spaceValue.IsNullish()
                                               ? core::String()
                                               : javascript::ToString(context->runtime, spaceValue)->ToUtf8();
                // Converted after the namespace, so script code in the two arguments runs in the
                // order in which they were passed.
                const core::String qualified = javascript::ToString(context->runtime, context->arguments[1])->ToUtf8();
                core::String prefix;
                core::String local;
                ValidateQualifiedName(context->runtime, space.View(), qualified.View(), prefix, local);
                core::Ptr<dom::Node> element(new dom::Element(local.View(), space.View(), prefix.View()));
                // As in createElement, true means that out is already set and this element is
                // simply released on return.
                if (TryCreateCustomElement(*context, document, static_cast<dom::Element*>(element.Get()), *out))
                    return; // ---- custom elements
                *out = HeldWrapper(context, document, static_cast<core::Ptr<dom::Node>&&>(element));
            }

            // Makes a processing instruction after checking the two things that would break its
            // written form: a target that is no XML name, and data holding the closing delimiter.
            void CreateProcessingInstructionMethod(javascript::Value* out, javascript::CallContext* context)
            {
                RefuseNewNodesPastTheLimit(*context);
                dom::Document* document = ReceiverDocument(*context);
                // Must stay ahead of the direct indexing of arguments 0 and 1 below, and keeps a
                // short call from running any conversion.
                CheckArgumentCount(*context, 2, "createProcessingInstruction", "Document");
                const core::String target = javascript::ToString(context->runtime, context->arguments[0])->ToUtf8();
                const core::String data = javascript::ToString(context->runtime, context->arguments[1])->ToUtf8();
                // The target is checked before the data, so when both are bad the script gets the
                // message about the target. The two messages differ, though the exception name is
                // the same.
                if (!dom::IsXmlName(target.View()))
                    ThrowDOMException(
                        context->runtime, "InvalidCharacterError",
                        core::FormatToString("Failed to execute 'createProcessingInstruction' on "
                                             "'Document': The target provided ('{0}') is not a valid name.",
                                             target.View()));
                // Compares neighbouring pairs of bytes. Adding 2 on the left keeps the unsigned
                // length from wrapping: empty or one-byte data never enters the loop, and data of
                // 5 bytes is tested at i from 0 to 3.
                for (uint64_t i = 0; i + 2 <= data.Length(); ++i)
                    if (data[i] == '?' && data[i + 1] == '>')
                        ThrowDOMException(context->runtime, "InvalidCharacterError",
                                          core::FormatToString("Failed to execute 'createProcessingInstruction' on "
                                                               "'Document': The data provided ('{0}') contains '?>'.",
                                                               data.View()));
                *out = HeldWrapper(context, document,
                                   core::Ptr<dom::Node>(new dom::ProcessingInstruction(target.View(), data.View())));
            }

            // Serves characterSet, charset and inputEncoding alike. Without a window, or when the
            // recorded label gives no name, the answer is UTF-8.
            void CharacterSetGetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Document* document = ReceiverDocument(*context);
                const ScriptWindow* window = EngineOfRuntime(context->runtime).WindowOfDocument(document);
                // The encoding's name as the Encoding Standard writes it ("UTF-16LE", "windows-1252"),
                // not the lower-case label the page recorded.
                core::String name;
                // Only a shown document has a page that recorded how its bytes were decoded. For
                // the others name stays empty and the last line supplies UTF-8.
                if (window != nullptr)
                    name = encoding::CharsetNameForLabel(window->page->documentEncoding.View());
                *out = StringValue(context->runtime, name.IsEmpty() ? core::StringView("UTF-8") : name.View());
            }

            // The referrer belongs to the page load, so a document without a window has none and
            // reads as the empty string.
            void ReferrerGetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Document* document = ReceiverDocument(*context);
                const ScriptWindow* window = EngineOfRuntime(context->runtime).WindowOfDocument(document);
                *out = StringValue(context->runtime,
                                   window != nullptr ? window->page->referrer.View() : core::StringView());
            }

            // The document element when it is an HTML "html" element.
            dom::Element* HTMLRoot(dom::Document* document) noexcept
            {
                // An SVG or other XML root yields null, and so does an empty document. The dir
                // getter then reads as empty and the setter does nothing.
                dom::Element* root = document->DocumentElement();
                return root != nullptr && root->IsHTML("html") ? root : nullptr;
            }

            // Reflects the dir attribute of the root element and keeps no direction of its own, so
            // a change made through the html element shows here as well.
            void DirGetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* root = HTMLRoot(ReceiverDocument(*context));
                *out = root != nullptr ? GetDirAttribute(*context, root)
                                       : StringValue(context->runtime, core::StringView());
            }

            void DirSetter(javascript::Value* out, javascript::CallContext* context)
            {
                // The value is converted even if there turns out to be no html root, so a toString
                // with side effects runs either way. The root is looked up only afterwards,
                // because that script may have replaced it.
                dom::Document* document = ReceiverDocument(*context);
                const core::String value = javascript::ToString(context->runtime, *context->Argument(0))->ToUtf8();
                if (dom::Element* root = HTMLRoot(document))
                    SetAttributeForScript(EngineOfRuntime(context->runtime), root, "dir", value.View());
                *out = javascript::Value();
            }

            // Replaces the body or, when there is none, appends the new one to the root element.
            // The order of the tests decides which error script sees: a wrong element type is
            // reported before a missing root.
            void BodySetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Document* document = ReceiverDocument(*context);
                dom::Node* node = NodeOfValue(*context->Argument(0));
                // Null, text nodes and values that are not nodes all end up as a null body and get
                // the same HierarchyRequestError, so this setter has no TypeError of its own for
                // its argument.
                dom::Element* body =
                    node != nullptr && dom::IsElement(node) ? static_cast<dom::Element*>(node) : nullptr;
                if (body == nullptr || !(body->IsHTML("body") || body->IsHTML("frameset")))
                    ThrowDOMException(context->runtime, "HierarchyRequestError",
                                      "Failed to set the 'body' property on 'Document': The new body element must be "
                                      "either a 'BODY' or 'FRAMESET' element.");
                *out = javascript::Value();
                // Assigning the present body changes nothing. Going on would replace an element
                // with itself and disturb the tree for no gain.
                dom::Element* current = document->Body();
                if (current == body)
                    return;
                if (current != nullptr)
                {
                    // The new element takes the old one's place among its siblings. The parent is
                    // read from the old body, so the replacement happens wherever that body
                    // stands.
                    ReplaceForScript(context->runtime, current->parent, body, current);
                    return;
                }
                // Reached only when the document has no body. The new one then needs a root to go
                // into, and a null reference node makes it the last child.
                dom::Element* root = document->DocumentElement();
                if (root == nullptr)
                    ThrowDOMException(context->runtime, "HierarchyRequestError",
                                      "Failed to set the 'body' property on 'Document': No document element exists.");
                // The validity test runs first because it throws on a bad position, for instance
                // when the new body contains the root itself. The insertion must not start in that
                // case.
                CheckPreInsertValidity(context->runtime, root, body, nullptr, false);
                InsertForScript(context->runtime, root, body, nullptr);
            }

            // Writes the title by finding or making the title element and then replacing its
            // children with one text node. Documents whose root is neither HTML nor SVG are left
            // as they are.
            void TitleSetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Document* document = ReceiverDocument(*context);
                const core::String value = javascript::ToString(context->runtime, *context->Argument(0))->ToUtf8();
                *out = javascript::Value();
                // With no root there is nowhere to put a title, so the assignment is ignored
                // without an error.
                dom::Element* root = document->DocumentElement();
                if (root == nullptr)
                    return;
                // SVG documents have a title element of their own, in the SVG namespace and
                // directly under the root. This flag picks that case both for making a title and
                // for accepting one that exists.
                const bool svgRoot =
                    root->namespaceId == dom::SVGNamespace && root->localName.View() == core::StringView("svg");
                ScriptEngine& engine = EngineOfRuntime(context->runtime);
                dom::Element* title = document->TitleElement();
                if (title == nullptr)
                {
                    // These three stay null unless one of the two cases below applies. A null made
                    // therefore means that this kind of document gets no new title.
                    dom::Node* parent = nullptr;
                    dom::Node* before = nullptr;
                    dom::Element* made = nullptr;
                    if (svgRoot)
                    {
                        // The SVG title goes in front of the root's present first child. When the
                        // root is empty, before is null and the title is simply appended.
                        made = new dom::Element("title", dom::SVGNamespace);
                        parent = root;
                        before = root->FirstChild();
                    }
                    else if (root->IsInHTMLNamespace() && document->Head() != nullptr)
                    {
                        // The HTML title goes to the end of head, as before stays null. An HTML
                        // document without a head gets no title at all.
                        made = new dom::Element("title", dom::HTMLNamespace);
                        parent = document->Head();
                    }
                    if (made == nullptr)
                        return;
                    // The engine owns the new element before the validity test, which may throw,
                    // and before the insertion, which works on plain pointers. An exception in
                    // between cannot leave it without an owner.
                    engine.HoldNode(core::Ptr<dom::Node>(made));
                    CheckPreInsertValidity(context->runtime, parent, made, before, false);
                    InsertForScript(context->runtime, parent, made, before);
                    // From here a new title and one that was found are handled alike. Assigning an
                    // empty string to a document without a title thus still leaves a new, empty
                    // title element behind.
                    title = made;
                }
                else if (!root->IsInHTMLNamespace() && !svgRoot)
                    return;
                // Remembered now because the loop below empties the list, and the last test needs
                // to know whether anything was there. Going from an empty title to an empty string
                // marks nothing, while going from Old to an empty string marks the window.
                const bool hadChildren = !title->children.IsEmpty();
                // Takes the last child each time, so no remaining child has to move up in the
                // array. A removed node is offered to the engine, since script may still have a
                // reference to it.
                while (!title->children.IsEmpty())
                    engine.HoldNodeIfNeeded(engine.RemoveNode(title->children[title->children.Count() - 1].Get()));
                // An empty value makes no text node, so the title is left with no children instead
                // of one empty child.
                if (!value.IsEmpty())
                    engine.InsertBefore(title, core::Ptr<dom::Node>(new dom::Text(value.View())), nullptr);
                if (hadChildren || !value.IsEmpty())
                    engine.MarkWindowDirty(title);
            }

            // The body the colour members read: an HTML "body" element.
            dom::Element* ColourBody(dom::Document* document) noexcept
            {
                // Body() may also return a frameset, which has none of these colour attributes. In
                // that case the getters read as empty and the setters do nothing.
                dom::Element* body = document->Body();
                return body != nullptr && body->IsHTML("body") ? body : nullptr;
            }

            // One callback serves all five colour members. The name of the attribute to read
            // arrives in context->data, where InstallDocumentCompletion put it: bgColor arrives
            // with bgcolor and fgColor with text.
            void ColourGetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Element* body = ColourBody(ReceiverDocument(*context));
                // An absent attribute is told by a view whose Begin is null. The last line swaps
                // it for an ordinary empty view, so script gets an empty string whether the
                // attribute is absent or empty.
                const core::StringView value =
                    body != nullptr ? body->GetAttribute(static_cast<const char*>(context->data)) : core::StringView();
                *out = StringValue(context->runtime, value.Begin() != nullptr ? value : core::StringView());
            }

            void ColourSetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Document* document = ReceiverDocument(*context);
                // Null stands for the empty string here: setting bgColor to null writes an empty
                // bgcolor attribute, not the word null. Undefined gets no such treatment and
                // becomes the text undefined.
                const javascript::Value& argument = *context->Argument(0);
                const core::String value =
                    argument.IsNull() ? core::String() : javascript::ToString(context->runtime, argument)->ToUtf8();
                // Looked up after the conversion, which can run script that swaps the body.
                if (dom::Element* body = ColourBody(document))
                    SetAttributeForScript(EngineOfRuntime(context->runtime), body,
                                          static_cast<const char*>(context->data), value.View());
                *out = javascript::Value();
            }

            void NothingMethod(javascript::Value* out, javascript::CallContext* context)
            {
                // The call is made only for its check: a receiver that is not a document throws a
                // TypeError, and any document gets undefined back.
                ReceiverDocument(*context);
                *out = javascript::Value();
            }

            void FalseGetter(javascript::Value* out, javascript::CallContext* context)
            {
                // The returned document is not needed. The call stays so that the getter throws on
                // a wrong receiver like its neighbours.
                ReceiverDocument(*context);
                *out = javascript::Value::Boolean(false);
            }

            // The address whose host is the document's domain.
            core::String DomainOf(ScriptEngine& engine, dom::Document* document)
            {
                // The page's address is preferred because it follows the shown document. The
                // stored address serves documents without a window.
                const ScriptWindow* window = engine.WindowOfDocument(document);
                core::String address;
                if (window != nullptr && window->page != nullptr)
                    address = window->page->DocumentURL();
                else
                    address = core::String(document->address);
                URL parsed;
                // An empty address is caught before parsing. It and an address that cannot be
                // parsed both give an empty domain, which DomainSetter treats as matching no
                // value.
                if (address.IsEmpty() || !URL::Parse(address.View(), nullptr, &parsed))
                    return core::String();
                // Addresses without a host, such as about:blank, give the empty string as well.
                return parsed.host ? core::String(*parsed.host) : core::String();
            }

            // Whether a serialised host is an IPv4 or IPv6 address rather than a domain.
            bool IsAddressHost(core::StringView host)
            {
                // A serialised IPv6 host starts with a bracket, as in [::1], and an IPv4 one ends
                // in a number, as in 127.0.0.1. The empty test comes first because host[0] needs
                // at least one character.
                return !host.IsEmpty() && (host[0] == '[' || EndsInANumber(host));
            }

            // Shares DomainOf with the setter, so the value shown here is the very one that an
            // assignment is compared with.
            void DomainGetter(javascript::Value* out, javascript::CallContext* context)
            {
                const core::String domain = DomainOf(EngineOfRuntime(context->runtime), ReceiverDocument(*context));
                *out = StringValue(context->runtime, domain.View());
            }

            // Accepts the document's own host or a parent domain of it, and throws SecurityError
            // for the rest. The tests run in order: sandbox flag, exact match, then suffix match.
            void DomainSetter(javascript::Value* out, javascript::CallContext* context)
            {
                ScriptWindow* owner = EngineOfRuntime(context->runtime).WindowOfDocument(ReceiverDocument(*context));
                // Comes before the conversion of the argument, so a sandboxed document throws
                // without running the argument's toString.
                if (owner != nullptr && owner->page != nullptr && owner->page->IsSandboxed(SandboxDocumentDomain))
                    ThrowDOMException(context->runtime, "SecurityError",
                                      "Failed to set the 'domain' property on 'Document': Assignment is forbidden for "
                                      "sandboxed iframes.");
                const core::String current = DomainOf(EngineOfRuntime(context->runtime), ReceiverDocument(*context));
                const core::String given = javascript::ToString(context->runtime, *context->Argument(0))->ToUtf8();
                // The value is read as a host, as an address's host is: "127.1" is 127.0.0.1.
                core::String wanted;
                // An empty string is never passed to the host parser and counts as unparsed. Since
                // both ways of being accepted require parsed, it always ends in an exception.
                const bool parsed = !given.IsEmpty() && ParseHost(encoding::DecodeToCodePoints(given.View()), false, wanted);
                // A value that is no host can no longer be accepted. Its lower-cased text is kept
                // only for the error message at the end.
                if (!parsed)
                    wanted = dom::AsciiLowercased(given.View());
                // An exact match needs no dot, so a single-label host such as localhost may be set
                // to itself. Comparing the parsed form lets EXAMPLE.com match example.com.
                bool accepted = parsed && !current.IsEmpty() && current.View() == wanted.View();
                // An address has no parent domain: only a domain may be relaxed to one of its suffixes.
                const bool addresses = IsAddressHost(current.View()) || IsAddressHost(wanted.View());
                // A parent domain must be strictly shorter than the present one. That also makes
                // the subtraction for start below at least 1, so it cannot wrap.
                if (!accepted && parsed && !addresses && !current.IsEmpty() && wanted.Length() < current.Length())
                {
                    // A single label such as com is refused even though it is a suffix: relaxing
                    // that far would join unrelated sites.
                    bool dotted = false;
                    for (const char c : wanted)
                        dotted = dotted || c == '.';
                    const uint64_t start = current.Length() - wanted.Length();
                    accepted =
                        dotted && start >= 1 && current[start - 1] == '.' &&
                        core::StringView(current.Data() + start, current.Data() + current.Length()) == wanted.View();
                }
                // Tested ahead of the general refusal because a suffix makes no sense for an
                // address, and this message says so. It quotes the text as given, whereas the
                // general one quotes the parsed or lower-cased form.
                if (!accepted && IsAddressHost(current.View()))
                    ThrowDOMException(
                        context->runtime, "SecurityError",
                        core::FormatToString("Failed to set the 'domain' property on 'Document': '{0}' is not '{1}', "
                                             "and the domain of a document at an IP address can only be set to that "
                                             "address.",
                                             given.View(), current.View()));
                if (!accepted)
                    ThrowDOMException(
                        context->runtime, "SecurityError",
                        core::FormatToString("Failed to set the 'domain' property on 'Document': '{0}' is "
                                             "not a suffix of '{1}'.",
                                             wanted.View(), current.View()));
                *out = javascript::Value();
            }

            // The page showing the document and the address whose cookies it reads and writes:
            // that of the document its origin comes from, so that a srcdoc or blank document (one
            // a script opened and wrote included) has its creator's cookies as it has its origin;
            // none when that address is not http or https. A document of an opaque origin throws.
            Page* CookiePageOf(ScriptEngine& engine, dom::Document* document, javascript::Runtime* runtime,
                               const char* access, core::String& address)
            {
                // A document that is not shown has no cookies: a null result makes the getter
                // return an empty string and the setter do nothing. Only the sandbox case is an
                // error.
                ScriptWindow* window = engine.WindowOfDocument(document);
                if (window == nullptr || window->page == nullptr)
                    return nullptr;
                // Two pages can be in play. The result is the page that shows the document, while
                // the address comes from the page its origin comes from; for an ordinary document
                // served over http the two normally agree.
                Page* page = window->page;
                Page* originPage = page->OriginPage();
                // An opaque origin has no cookies to show or take.
                if (page->IsSandboxed(SandboxOrigin) || originPage->IsSandboxed(SandboxOrigin))
                    ThrowDOMException(runtime, "SecurityError",
                                      core::FormatToString("Failed to {0} the 'cookie' property on 'Document': The "
                                                           "document is sandboxed and lacks the 'allow-same-origin' "
                                                           "flag.",
                                                           access));
                // Written before the scheme is known, so the address may be filled in even when
                // the result is null. Callers must look at the returned page first.
                address = originPage->OriginAddress();
                URL parsed;
                if (!URL::Parse(address.View(), nullptr, &parsed))
                    return nullptr;
                // Only http and https documents have cookies. A file or data address gives null
                // here, which script sees as an empty cookie string.
                const core::StringView scheme = parsed.scheme.View();
                return scheme == core::StringView("http") || scheme == core::StringView("https") ? page : nullptr;
            }

            cookies::CookieRequest ScriptCookieRequest(Page* page, core::StringView address)
            {
                // The getter and the setter both build their request here, so a cookie is written
                // and read back under the same address and site.
                return cookies::MakeDocumentCookieRequest(address, page->CookieSite(), {}, false);
            }

            void CookieGetter(javascript::Value* out, javascript::CallContext* context)
            {
                // Filled in by CookiePageOf and meaningful only when the page is not null, hence
                // the early return before it is used.
                core::String address;
                Page* page = CookiePageOf(EngineOfRuntime(context->runtime), ReceiverDocument(*context),
                                          context->runtime, "read", address);
                if (page == nullptr)
                {
                    *out = StringValue(context->runtime, core::StringView());
                    return;
                }
                cookies::CookieJar& jar = EngineOfRuntime(context->runtime).ScriptCookieJar();
                // The jar picks the cookies that apply to the request, and the serialiser joins
                // them into one string of the kind a Cookie header carries.
                const core::Array<cookies::Cookie> found = jar.CookieHeaderFor(ScriptCookieRequest(page, address.View()));
                const core::String header = cookies::SerializeCookieHeader(found);
                *out = StringValue(context->runtime, header.View());
            }

            void CookieSetter(javascript::Value* out, javascript::CallContext* context)
            {
                // Converted before the page is looked up, because the conversion can run script
                // that changes what the window shows. A page pointer fetched earlier could be out
                // of date by then.
                const core::String text = javascript::ToString(context->runtime, *context->Argument(0))->ToUtf8();
                core::String address;
                Page* page = CookiePageOf(EngineOfRuntime(context->runtime), ReceiverDocument(*context),
                                          context->runtime, "set", address);
                // Each assignment hands the jar one cookie string, in the form of a Set-Cookie
                // header, and the jar decides what to store. Assigning therefore adds or updates a
                // cookie and does not replace the whole list.
                if (page != nullptr)
                    EngineOfRuntime(context->runtime)
                        .ScriptCookieJar()
                        .StoreFromResponse(ScriptCookieRequest(page, address.View()), text.View());
                *out = javascript::Value();
            }
        }
    }

    // Members the document completes its prototype with.
    void InstallDocumentCompletion(javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace document_completion;
        // The prototype belongs to this window, so every window needs its own call.
        javascript::Object* document = InterfacePrototype(window, InterfaceId::Document);
        // Wrapped in WithCEReactions because making an element can set off custom element
        // reactions. The processing instruction below cannot, and is registered bare.
        DefineMethod(runtime, document, "createElementNS", &WithCEReactions<&document_completion::CreateElementNSMethod>, 2);
        DefineMethod(runtime, document, "createProcessingInstruction",
                     &document_completion::CreateProcessingInstructionMethod, 2);
        // Three names for one value, which the DOM Standard keeps as aliases. They share a getter
        // and have no setter.
        for (const char* name : {"characterSet", "charset", "inputEncoding"})
            runtime->DefineNativeAccessor(document, name, &document_completion::CharacterSetGetter, nullptr,
                                          MemberAttributes, nullptr);
        runtime->DefineNativeAccessor(document, "referrer", &document_completion::ReferrerGetter, nullptr,
                                      MemberAttributes, nullptr);
        // Only the setter is wrapped in WithCEReactions: it changes an attribute, which custom
        // elements can observe, while reading changes nothing.
        runtime->DefineNativeAccessor(document, "dir", &document_completion::DirGetter, &WithCEReactions<&document_completion::DirSetter>,
                                      MemberAttributes, nullptr);
        runtime->DefineNativeAccessor(document, "domain", &document_completion::DomainGetter,
                                      &document_completion::DomainSetter, MemberAttributes, nullptr);
        runtime->DefineNativeAccessor(document, "prerendering", &document_completion::FalseGetter, nullptr,
                                      MemberAttributes, nullptr);
        runtime->DefineNativeAccessor(document, "cookie", &document_completion::CookieGetter,
                                      &document_completion::CookieSetter, MemberAttributes, nullptr);
        // Pairs the name of a document member with the body attribute it reflects. The names do
        // not follow one rule: fgColor maps to text and bgColor to bgcolor.
        struct Colour
        {
            const char* member;
            const char* attribute;
        };
        // The attribute pointers are stored in the accessors and used long after this function
        // returns. String literals last as long as the program, so a name built at run time could
        // not take their place.
        static const Colour Colours[] = {{"fgColor", "text"}, {"linkColor", "link"}, {"vlinkColor", "vlink"},
                                         {"alinkColor", "alink"}, {"bgColor", "bgcolor"}};
        // The const_cast is there because the data parameter is not const. The two callbacks cast
        // it back to const char* and only read it.
        for (const Colour& colour : Colours)
            runtime->DefineNativeAccessor(document, colour.member, &document_completion::ColourGetter,
                                          &WithCEReactions<&document_completion::ColourSetter>, MemberAttributes,
                                          const_cast<char*>(colour.attribute));
        // Kept so that old pages calling them do not fail. They do nothing beyond checking the
        // receiver.
        for (const char* name : {"clear", "captureEvents", "releaseEvents"})
            DefineMethod(runtime, document, name, &document_completion::NothingMethod, 0);
    }

    // Puts the first group of members on the prototype. The setters of body and title come from
    // document_completion, since they are defined beside the other setters, while their getters
    // are defined near the top.
    void InstallDocumentMembers(javascript::Runtime* runtime, ScriptWindow& window)
    {
        javascript::Object* document = InterfacePrototype(window, InterfaceId::Document);
        runtime->DefineNativeAccessor(document, "documentElement", &DocumentElementGetter, nullptr,
                                      DocumentAccessorAttributes, nullptr);
        runtime->DefineNativeAccessor(document, "head", &HeadGetter, nullptr, DocumentAccessorAttributes, nullptr);
        // Body and title changes insert and remove elements, so both setters run inside
        // WithCEReactions.
        runtime->DefineNativeAccessor(document, "body", &BodyGetter, &WithCEReactions<&document_completion::BodySetter>,
                                      DocumentAccessorAttributes, nullptr);
        runtime->DefineNativeAccessor(document, "title", &TitleGetter, &WithCEReactions<&document_completion::TitleSetter>,
                                      DocumentAccessorAttributes, nullptr);
        // A name with its callback, for the members that have no setter and need no data pointer.
        // Adding another such getter takes one more row below.
        struct Getter
        {
            const char* name;
            javascript::NativeCallback callback;
        };
        static const Getter Getters[] = {
            {"doctype", &DoctypeGetter},
            {"readyState", &ReadyStateGetter},
            {"compatMode", &CompatModeGetter},
            {"contentType", &ContentTypeGetter},
            {"URL", &URLGetter},
            {"documentURI", &URLGetter},
            {"visibilityState", &VisibilityStateGetter},
            {"hidden", &HiddenGetter},
        };
        for (const Getter& getter : Getters)
            runtime->DefineNativeAccessor(document, getter.name, getter.callback, nullptr, DocumentAccessorAttributes,
                                          nullptr);
        // The methods that can make, upgrade or move custom elements are wrapped in
        // WithCEReactions. The text, comment, CDATA and fragment factories make nodes that are
        // never custom elements and are registered directly.
        DefineMethod(runtime, document, "createElement", &WithCEReactions<&CreateElementMethod>, 1);
        DefineMethod(runtime, document, "createCDATASection", &CreateCDATASectionMethod, 1);
        DefineMethod(runtime, document, "importNode", &WithCEReactions<&ImportNodeMethod>, 1);
        DefineMethod(runtime, document, "adoptNode", &WithCEReactions<&AdoptNodeMethod>, 1);
        DefineMethod(runtime, document, "createTextNode", &CreateTextNodeMethod, 1);
        DefineMethod(runtime, document, "createComment", &CreateCommentMethod, 1);
        DefineMethod(runtime, document, "createDocumentFragment", &CreateDocumentFragmentMethod, 0);
    }

    // Sets up the node members of one window by calling each module's installer in turn. The
    // engine parameter has no name because the body does not use it.
    void InstallNodeInterfaces(ScriptEngine&, javascript::Runtime* runtime, ScriptWindow& window)
    {
        InstallTreeMutation(runtime, window);
        InstallNodeOperations(runtime, window);
        // This and InstallDocumentCompletion further down fill the same Document prototype with
        // separate sets of names, so a new member belongs in one of the two only.
        InstallDocumentMembers(runtime, window);
        // ---- collections and attributes
        InstallElementAttributes(runtime, window);
        DefineAttributeInterfaces(runtime, window);
        InstallNamespacedAttributeMembers(runtime, window);
        InstallDocumentCompletion(runtime, window);
        InstallCollectionBindings(runtime, window);
        // ---- end of collections and attributes
        // ---- scripts
        InstallScriptMembers(runtime, window);
        // ---- end of scripts
        InstallDocumentWriting(runtime, window); // ---- document writing
        // ---- markup, selector queries and traversal
        InstallMarkupAccess(runtime, window);
        InstallSelectorQueries(runtime, window);
        InstallTraversal(runtime, window);
        // ---- end of markup, selector queries and traversal
        InstallDocumentCreation(runtime, window); // ---- document creation
        InstallNodeFamilyMembers(runtime, window); // ---- document creation
    }
}
