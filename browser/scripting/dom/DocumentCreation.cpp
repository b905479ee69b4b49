/*
 * Gives script its ways to make whole documents, doctypes, fragments, text and comments: the
 * constructors, document.implementation, DOMParser and Document.parseHTMLUnsafe; XMLSerializer
 * goes the other way, from node to markup. Most paths here convert and check their arguments
 * first, then make the node, hand its ownership to the engine's held-node list and return its
 * wrapper. That order matters because conversions can run script or throw, and a node must have an
 * owner before raw pointers to it are used. The host objects are told apart by the address of a
 * tag byte, checked before a receiver is cast.
 */
#include "browser/scripting/mutation/MutationSteps.h" // ---- character data
#include "browser/scripting/dom/DocumentCreation.h"

#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/Names.h"
#include "browser/dom/Serialization.h"
#include "browser/html/HtmlTreeBuilder.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/components/CustomElements.h"
#include "browser/scripting/dom/ElementAttributes.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/dom/NamespacedNames.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "browser/xml/XmlParser.h"
#include "core/Format.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace document_creation
    {
        namespace
        {
            // Interface slots, used both to find the prototype for a new object and to find where
            // InstallDocumentCreation puts the methods.
            constexpr uint32_t DOMImplementationId = 18;
            constexpr uint32_t DOMParserId = 179;
            constexpr uint32_t XMLSerializerId = 239;

            // HasTag compares the addresses of these three bytes, not their values. They must stay
            // separate objects: sharing one would let a receiver of one class be cast to another.
            const uint8_t ParserClassTag = 0;
            const uint8_t SerializerClassTag = 0;
            const uint8_t ImplementationClassTag = 0;

            // Remembers which window it was made in, so that parsed documents get that window's
            // address even when another window is current at the time of the parse.
            class DOMParserObject final : public javascript::Object
            {
            public:
                DOMParserObject(javascript::Runtime* runtime, javascript::Object* prototype)
                    : javascript::Object(runtime, prototype)
                {
                    SetKind(javascript::ObjectKind::Host);
                    SetExtension(const_cast<uint8_t*>(&ParserClassTag));
                }

                // Reports the reference to the global object to the collector. A further Value
                // field in this class would need the same treatment here and in Clear.
                void Trace(javascript::Visitor& visitor) override
                {
                    javascript::Object::Trace(visitor);
                    // The owner stays undefined when no window was current at construction, and
                    // there is then no cell to visit.
                    if (owner.IsObject())
                        visitor.VisitCell(owner.AsCell());
                }

                // Drops the reference to the global object, so that a cleared parser no longer
                // holds it.
                void Clear() noexcept override
                {
                    javascript::Object::Clear();
                    owner = javascript::Value();
                }

                core::StringView ClassName() override { return "DOMParser"; }

                // The global object of the window current at construction; undefined without one.
                javascript::Value owner;
                // The address given to the documents it parses.
                core::String url;
            };

            // The document.implementation object. It keeps the wrapper of its document so that the
            // doctypes it makes belong to that document, not to whatever window happens to be current.
            class ImplementationObject final : public javascript::Object
            {
            public:
                ImplementationObject(javascript::Runtime* runtime, javascript::Object* prototype)
                    : javascript::Object(runtime, prototype)
                {
                    SetKind(javascript::ObjectKind::Host);
                    SetExtension(const_cast<uint8_t*>(&ImplementationClassTag));
                }

                void Trace(javascript::Visitor& visitor) override
                {
                    javascript::Object::Trace(visitor);
                    // Undefined from construction until ImplementationGetter sets it, so a visit
                    // in between must find nothing to follow.
                    if (document.IsObject())
                        visitor.VisitCell(document.AsCell());
                }

                void Clear() noexcept override
                {
                    javascript::Object::Clear();
                    document = javascript::Value();
                }

                core::StringView ClassName() override { return "DOMImplementation"; }

                // The wrapper of the owning document. That wrapper keeps this object in its cached
                // slot, so the two form a cycle, which ImplementationSelfReferences accounts for.
                javascript::Value document;
            };

            // Carries no state; the tag lets SerializeToStringMethod recognise its receiver.
            class XMLSerializerObject final : public javascript::Object
            {
            public:
                XMLSerializerObject(javascript::Runtime* runtime, javascript::Object* prototype)
                    : javascript::Object(runtime, prototype)
                {
                    SetKind(javascript::ObjectKind::Host);
                    SetExtension(const_cast<uint8_t*>(&SerializerClassTag));
                }

                core::StringView ClassName() override { return "XMLSerializer"; }
            };

            // Tells whether a value is a host object of the class the tag stands for. A true
            // result is what makes the static_cast to that class valid in the methods below.
            bool HasTag(const javascript::Value& value, const uint8_t* tag) noexcept
            {
                return value.IsObject() && static_cast<javascript::Object*>(value.AsCell())->Extension() == tag;
            }

            void RequireNew(const javascript::CallContext& context, core::StringView name)
            {
                // newTarget is null when the constructor is called as a plain function, as in
                // Text("a") without new.
                if (context.newTarget == nullptr)
                    context.runtime->ThrowTypeError(
                        core::FormatToString("Failed to construct '{0}': Please use the 'new' operator, this DOM "
                                             "object constructor cannot be called as a function.",
                                             name));
            }

            javascript::Object* CurrentPrototype(javascript::Runtime* runtime, uint32_t id)
            {
                return CurrentInterfacePrototype(runtime, id);
            }

            // The prototype from new.target, the current window's prototype of the interface as default.
            javascript::CellRef PrototypeFromNewTarget(javascript::CallContext* context, uint32_t id)
            {
                // Reading the prototype from new.target can run script, through a proxy for
                // example, and can throw. The constructors here therefore call this before they
                // make their object.
                return context->runtime->GetPrototypeFromConstructor(*context, CurrentPrototype(context->runtime, id));
            }

            // The document the current window shows, or null.
            dom::Document* CurrentWindowDocument(javascript::Runtime* runtime) noexcept
            {
                // ConstructDocumentFragment uses this to choose the owner document. Null covers a
                // missing window, a window without a page and a page without a document.
                ScriptWindow* window = CurrentWindowOf(runtime);
                if (window == nullptr || window->page == nullptr)
                    return nullptr;
                return window->page->document.Get();
            }

            // The address script sees for a window's document: the page's, else "about:blank".
            core::String WindowDocumentURLText(const ScriptWindow& window)
            {
                // A window without a page gives an empty string here and so also ends as
                // "about:blank"; the result is not empty in any case.
                core::String url = window.page != nullptr ? window.page->DocumentURL() : core::String();
                if (url.IsEmpty())
                    url = core::String("about:blank");
                return url;
            }

            // A new node handed to the held-node list, and its wrapper.
            javascript::Value HoldAndWrap(ScriptEngine& engine, core::Ptr<dom::Node> made)
            {
                // The raw pointer is taken first because the move on the next line gives ownership
                // away. After it, the held-node list keeps the node alive for GetWrapper.
                dom::Node* node = made.Get();
                engine.HoldNode(static_cast<core::Ptr<dom::Node>&&>(made));
                return engine.GetWrapper(node);
            }

            // GetWrapper is not told about new.target. For a script class that extends Text, this
            // step puts the subclass prototype on the finished wrapper. A wrapper that is no
            // object, or a null prototype, is left alone.
            void SetWrapperPrototype(const javascript::Value& wrapper, const javascript::CellRef& prototype)
            {
                if (wrapper.IsObject() && prototype.Get() != nullptr)
                    static_cast<javascript::Object*>(wrapper.AsCell())->SetPrototypeOf(prototype.As<javascript::Object>());
            }

            // A new document's content type, with the change reported so that style sees the document anew.
            void SetContentType(dom::Document* document, core::StringView type)
            {
                document->contentType = core::String(type);
                // Assigning contentType directly would skip this report, which is why the creators
                // here go through this function.
                document->ReportGlobalChange();
            }

            // ---- DOMImplementation

            void CreateDocumentTypeMethod(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                // The count is checked before any conversion, so a call with too few arguments
                // runs no script and can index the three arguments freely.
                if (context->count < 3)
                    runtime->ThrowTypeError(core::FormatToString(
                        "Failed to execute 'createDocumentType' on 'DOMImplementation': 3 arguments required, but "
                        "only {0} present.",
                        context->count));
                const core::String name = javascript::ToString(runtime, context->arguments[0])->ToUtf8();
                // Only these characters are refused: "a b" and "a>" throw, while an empty name
                // passes because the loop has nothing to look at.
                for (const char c : name)
                    if (c == '\0' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '>')
                        ThrowDOMException(runtime, "InvalidCharacterError",
                                          core::FormatToString("'{0}' is not a valid name for a doctype", name.View())
                                              .View());
                // Converted after the name was checked: a bad name throws before the toString
                // methods of the two identifiers can run.
                const core::String publicId = javascript::ToString(runtime, context->arguments[1])->ToUtf8();
                const core::String systemId = javascript::ToString(runtime, context->arguments[2])->ToUtf8();
                ScriptEngine& engine = EngineOfRuntime(runtime);
                dom::Node* doctype = new dom::DocumentType(name.View(), publicId.View(), systemId.View());
                // The list takes ownership of the new doctype; the raw pointer stays usable for
                // the wrapping below.
                engine.HoldNode(core::Ptr<dom::Node>(doctype));
                dom::Node* owner = nullptr;
                // A receiver of another class is not an error. It leaves owner null, and the
                // doctype is then wrapped without naming a document.
                if (HasTag(*context->thisValue, &ImplementationClassTag))
                    owner = NodeOfValue(static_cast<ImplementationObject*>(context->thisValue->AsCell())->document);
                *out = owner != nullptr && owner->nodeType == dom::DocumentNodeType
                           ? engine.WrapNewNode(doctype, static_cast<dom::Document*>(owner))
                           : engine.GetWrapper(doctype);
            }

            void CreateDocumentMethod(javascript::Value* out, javascript::CallContext* context)
            {
                // Comes before the arguments are converted or anything is allocated, so a refused
                // call has no side effects from its arguments.
                RefuseNewNodesPastTheLimit(*context);
                javascript::Runtime* runtime = context->runtime;
                if (context->count < 2)
                    runtime->ThrowTypeError(core::FormatToString(
                        "Failed to execute 'createDocument' on 'DOMImplementation': 2 arguments required, but only "
                        "{0} present.",
                        context->count));
                const javascript::Value& spaceValue = context->arguments[0];
                // Both null and undefined mean no namespace.
                const core::String space =
                    spaceValue.IsNullish() ? core::String() : javascript::ToString(runtime, spaceValue)->ToUtf8();
                // Unlike the namespace, only null counts as empty here. An undefined name converts
                // to the text "undefined" and yields a root element called that.
                const javascript::Value& qualifiedValue = context->arguments[1];
                const core::String qualified =
                    qualifiedValue.IsNull() ? core::String() : javascript::ToString(runtime, qualifiedValue)->ToUtf8();
                // Read through Argument because the count check guarantees just two arguments.
                // Null and undefined both mean no doctype.
                const javascript::Value& doctypeValue = *context->Argument(2);
                dom::Node* doctype = nullptr;
                if (!doctypeValue.IsNullish())
                {
                    doctype = NodeOfValue(doctypeValue);
                    if (doctype == nullptr || doctype->nodeType != dom::DocumentTypeNodeType)
                        runtime->ThrowTypeError("Failed to execute 'createDocument' on 'DOMImplementation': parameter "
                                                "3 is not of type 'DocumentType'.");
                }
                core::String prefix;
                core::String local;
                // An empty name means the document gets no root element, so there is nothing to
                // validate, whatever the namespace. Validation stands before the document is made,
                // so a bad name leaves no node behind.
                if (!qualified.IsEmpty())
                    ValidateAndExtract(runtime, space.View(), qualified.View(), true, prefix, local);

                ScriptEngine& engine = EngineOfRuntime(runtime);
                core::Ptr<dom::Document> made(new dom::Document());
                dom::Document* document = made.Get();
                document->isXMLDocument = 1;
                const core::StringView spaceView = space.View();
                // The namespace alone picks the content type, even when no root element follows.
                // The SVG namespace gives "image/svg+xml"; an empty or unknown one gives
                // "application/xml".
                if (spaceView == core::StringView(dom::NamespaceURIOf(dom::HTMLNamespace)))
                    SetContentType(document, "application/xhtml+xml");
                else if (spaceView == core::StringView(dom::NamespaceURIOf(dom::SVGNamespace)))
                    SetContentType(document, "image/svg+xml");
                else
                    SetContentType(document, "application/xml");
                // The document needs an owner before nodes go into it; from here on the raw
                // pointer is used.
                engine.HoldNode(core::Ptr<dom::Node>(static_cast<core::Ptr<dom::Document>&&>(made)));
                // A doctype may already sit in another document. It is moved, not copied, so it
                // disappears from there.
                if (doctype != nullptr)
                {
                    // Done while the doctype is still in its old tree, since detaching breaks the
                    // link to the window that has to be told.
                    engine.MarkWindowDirty(doctype);
                    core::Ptr<dom::Node> taken = engine.DetachNode(doctype);
                    if (taken)
                        engine.InsertBefore(document, static_cast<core::Ptr<dom::Node>&&>(taken), nullptr);
                }
                // Inserted after the doctype and with a null reference node, which appends, so the
                // root element ends up second.
                if (!qualified.IsEmpty())
                    engine.InsertBefore(document,
                                        core::Ptr<dom::Node>(new dom::Element(local.View(), spaceView, prefix.View())),
                                        nullptr);
                *out = engine.GetWrapper(document);
            }

            void CreateHTMLDocumentMethod(javascript::Value* out, javascript::CallContext* context)
            {
                RefuseNewNodesPastTheLimit(*context);
                javascript::Runtime* runtime = context->runtime;
                // An explicit undefined is treated as a missing argument. An empty string still
                // counts as a title and produces a title element with an empty text node.
                const bool withTitle = context->count >= 1 && !context->arguments[0].IsUndefined();
                core::String title;
                // Converted before the document exists, so an exception from a script toString
                // leaves nothing half built.
                if (withTitle)
                    title = javascript::ToString(runtime, context->arguments[0])->ToUtf8();
                ScriptEngine& engine = EngineOfRuntime(runtime);
                core::Ptr<dom::Document> made(new dom::Document());
                dom::Document* document = made.Get();
                engine.HoldNode(core::Ptr<dom::Node>(static_cast<core::Ptr<dom::Document>&&>(made)));
                // The insertions append in tree order. A call with the title "Hi" ends as doctype,
                // then html with head, title, the text "Hi", and body.
                engine.InsertBefore(document, core::Ptr<dom::Node>(new dom::DocumentType("html", "", "")), nullptr);
                // InsertBefore returns the node it placed, which then serves as the parent for the
                // next level.
                dom::Node* html =
                    engine.InsertBefore(document, core::Ptr<dom::Node>(new dom::Element("html", dom::HTMLNamespace)),
                                        nullptr);
                dom::Node* head =
                    engine.InsertBefore(html, core::Ptr<dom::Node>(new dom::Element("head", dom::HTMLNamespace)), nullptr);
                if (withTitle)
                {
                    dom::Node* titleElement = engine.InsertBefore(
                        head, core::Ptr<dom::Node>(new dom::Element("title", dom::HTMLNamespace)), nullptr);
                    engine.InsertBefore(titleElement, core::Ptr<dom::Node>(new dom::Text(title.View())), nullptr);
                }
                engine.InsertBefore(html, core::Ptr<dom::Node>(new dom::Element("body", dom::HTMLNamespace)), nullptr);
                *out = engine.GetWrapper(document);
            }

            // Looks at neither the receiver nor the arguments; the DOM standard keeps this method
            // for old pages and has it answer true.
            void HasFeatureMethod(javascript::Value* out, javascript::CallContext*)
            {
                *out = javascript::Value::Boolean(true);
            }

            // ---- DOMParser and XMLSerializer

            // A whole-document HTML parse with scripting off; declarativeShadowRoots empty keeps the
            // builder's default.
            core::Ptr<dom::Document> ParseHTMLDocument(core::StringView text, bool switchShadowRootsOff)
            {
                HtmlTreeBuilder builder;
                // With scripting off, the HTML parser reads the content of noscript as ordinary
                // markup instead of raw text.
                builder.scripting = false;
                builder.markScriptsAlreadyStarted = true;
                // False leaves the builder's own setting alone; it does not force declarative
                // shadow roots on.
                if (switchShadowRootsOff)
                    builder.allowDeclarativeShadowRoots = false;
                // The order is fixed: the input is set before the run, and the document is taken
                // only after Finish, when the tree is complete.
                builder.SetInput(text, nullptr);
                builder.Run();
                builder.Finish();
                core::Ptr<dom::Document> document = builder.TakeDocument();
                // Goes over the finished tree as well as setting the builder's flag, so that
                // script elements in it count as started and do not run if they are later moved
                // into a page.
                MarkScriptsAlreadyStarted(document.Get());
                return document;
            }

            void ParseFromStringMethod(javascript::Value* out, javascript::CallContext* context)
            {
                RefuseNewNodesPastTheLimit(*context);
                javascript::Runtime* runtime = context->runtime;
                // Must precede the cast below: script can call this method with any receiver.
                if (!HasTag(*context->thisValue, &ParserClassTag))
                    runtime->ThrowTypeError("Illegal invocation");
                DOMParserObject* parser = static_cast<DOMParserObject*>(context->thisValue->AsCell());
                CheckArgumentCount(*context, 2, "parseFromString", "DOMParser");
                const core::String text = javascript::ToString(runtime, context->arguments[0])->ToUtf8();
                const core::String type = javascript::ToString(runtime, context->arguments[1])->ToUtf8();
                const core::StringView typeView = type.View();
                // The comparison is exact, with no trimming or case folding, so "TEXT/HTML" is
                // refused. Both arguments have been converted by now, even if the type turns out
                // to be invalid.
                const bool html = typeView == core::StringView("text/html");
                if (!html && typeView != core::StringView("text/xml") &&
                    typeView != core::StringView("application/xml") &&
                    typeView != core::StringView("application/xhtml+xml") && typeView != core::StringView("image/svg+xml"))
                    runtime->ThrowTypeError(core::FormatToString(
                        "Failed to execute 'parseFromString' on 'DOMParser': The provided value '{0}' is not a valid "
                        "enum value of type DOMParserSupportedType.",
                        typeView));

                core::Ptr<dom::Document> document;
                if (html)
                    document = ParseHTMLDocument(text.View(), true);
                else
                {
                    // The parser is told the type too, since the branch serves four XML types.
                    xml::Parser xmlParser(text.View(), typeView);
                    xml::ErrorReport report;
                    document = xmlParser.Parse(&report);
                    // Set only on a difference, because SetContentType also reports a global
                    // change.
                    if (document->contentType.View() != typeView)
                        SetContentType(document.Get(), typeView);
                }

                ScriptEngine& engine = EngineOfRuntime(runtime);
                // The address is looked up again at parse time, as the window's may have changed
                // since the parser was made. If no window with that global object has a page any
                // more, the address stored earlier stays in use.
                if (parser->owner.IsObject())
                {
                    javascript::Object* owner = static_cast<javascript::Object*>(parser->owner.AsCell());
                    // Matched by the identity of the global object. The parser holds that object
                    // and not the ScriptWindow, so a window that has gone is merely not found.
                    for (const core::Ptr<ScriptWindow>& window : engine.PageWindows())
                        if (window.Get() != nullptr && window->GlobalObject() == owner && window->page != nullptr)
                        {
                            parser->url = WindowDocumentURLText(*window);
                            break;
                        }
                }
                // Empty when the parser was made without a window and none has been found since;
                // the document then keeps the address it came with.
                if (!parser->url.IsEmpty())
                    document->address = parser->url;
                RefuseNewNodesPastTheLimit(*context); // past it, the document goes
                // Saved before the move empties the local pointer. Until HoldNode takes over, that
                // local is the document's owner, so an exception above frees the parsed tree.
                dom::Document* raw = document.Get();
                engine.HoldNode(core::Ptr<dom::Node>(static_cast<core::Ptr<dom::Document>&&>(document)));
                *out = engine.GetWrapper(raw);
            }

            void SerializeToStringMethod(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                if (!HasTag(*context->thisValue, &SerializerClassTag))
                    runtime->ThrowTypeError("Illegal invocation");
                CheckArgumentCount(*context, 1, "serializeToString", "XMLSerializer");
                const javascript::Value& argument = context->arguments[0];
                // Answered ahead of the node lookup: an Attr serializes to the empty string and
                // does not reach the TypeError below.
                if (IsAttrObject(argument))
                {
                    *out = StringValue(runtime, core::StringView());
                    return;
                }
                dom::Node* node = NodeOfValue(argument);
                // Covers null, undefined, primitives and plain objects alike; nothing is converted
                // to a node.
                if (node == nullptr)
                    runtime->ThrowTypeError(
                        "Failed to execute 'serializeToString' on 'XMLSerializer': parameter 1 is not of type 'Node'.");
                core::String markup;
                dom::SerializeAsXML(node, false, markup);
                *out = StringValue(runtime, markup.View());
            }

            void ParseHTMLUnsafeMethod(javascript::Value* out, javascript::CallContext* context)
            {
                RefuseNewNodesPastTheLimit(*context);
                javascript::Runtime* runtime = context->runtime;
                CheckArgumentCount(*context, 1, "parseHTMLUnsafe", "Document");
                const core::String text = javascript::ToString(runtime, context->arguments[0])->ToUtf8();
                // Passing false leaves declarative shadow roots at the builder's default, whereas
                // parseFromString switches them off. The parse creates a whole tree in one step,
                // hence the second check of the limit after it.
                core::Ptr<dom::Document> document = ParseHTMLDocument(text.View(), false);
                RefuseNewNodesPastTheLimit(*context); // past it, the document goes
                ScriptEngine& engine = EngineOfRuntime(runtime);
                dom::Document* raw = document.Get();
                engine.HoldNode(core::Ptr<dom::Node>(static_cast<core::Ptr<dom::Document>&&>(document)));
                *out = engine.GetWrapper(raw);
            }

            // ---- document.implementation

            void ImplementationGetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Node* node = UnwrapNode(*context);
                // UnwrapNode accepts other kinds of node, but only a document has an
                // implementation.
                if (node->nodeType != dom::DocumentNodeType)
                    context->runtime->ThrowTypeError("Illegal invocation");
                NodeWrapper* wrapper = static_cast<NodeWrapper*>(context->thisValue->AsCell());
                // One object per document wrapper, so document.implementation compares equal to
                // itself from one read to the next.
                const javascript::Value& cached = wrapper->CachedSlot(CachedSlotKind::Implementation);
                if (cached.IsObject())
                {
                    *out = cached;
                    return;
                }
                // The prototype comes from the window current at the first read and is not looked
                // up again for the cached object.
                javascript::Object* prototype = CurrentPrototype(context->runtime, DOMImplementationId);
                ImplementationObject* implementation =
                    context->runtime->GetHeap().NewCell<ImplementationObject>(context->runtime, prototype);
                const javascript::Value made = javascript::Value::FromCell(implementation);
                // Filled in before the object is stored or returned, so script cannot meet an
                // implementation without its document.
                implementation->document = *context->thisValue;
                wrapper->SetCachedSlot(CachedSlotKind::Implementation, made);
                *out = made;
            }

            // Text and Comment: the data is converted before the prototype is read.
            template<typename NodeClass>
            void ConstructCharacterData(javascript::Value* out, javascript::CallContext* context, uint32_t id,
                                        core::StringView name)
            {
                RequireNew(*context, name);
                javascript::Runtime* runtime = context->runtime;
                // Read through Argument because new Text() may come with no argument at all; that
                // and an explicit undefined both give empty data.
                const javascript::Value& argument = *context->Argument(0);
                core::String data;
                if (!argument.IsUndefined())
                    data = CharacterDataText(runtime, argument);
                // The last step that can run script, so the node is made only once data and
                // prototype are both settled.
                const javascript::CellRef prototype = PrototypeFromNewTarget(context, id);
                const javascript::Value wrapper =
                    HoldAndWrap(EngineOfRuntime(runtime), core::Ptr<dom::Node>(new NodeClass(data.View())));
                SetWrapperPrototype(wrapper, prototype);
                *out = wrapper;
            }
        }
    }

    // Tells how many of the references to a document wrapper come from its own cached
    // implementation object, so that this cycle is not mistaken for an outside holder. The answer
    // is 1 or 0.
    uint64_t ImplementationSelfReferences(const javascript::Value& value, const javascript::Object* root) noexcept
    {
        using document_creation::ImplementationObject;
        if (!document_creation::HasTag(value, &document_creation::ImplementationClassTag))
            return 0;
        const ImplementationObject* implementation = static_cast<const ImplementationObject*>(value.AsCell());
        // A count of 1 means that nothing but the wrapper's cached slot holds the object. If
        // script also keeps it in a variable, the count is 2 and the answer 0, because the
        // document can then be reached through that variable. The value arrives by reference,
        // which adds nothing to the count.
        return implementation->Count() == 1 && implementation->document.IsObject() &&
                       implementation->document.AsCell() == root
                   ? 1
                   : 0;
    }

    // Covers the node itself and what NextInTree reaches below it; null does nothing.
    void MarkScriptsAlreadyStarted(dom::Node* node) noexcept
    {
        // The starting node is passed as the bound, so the walk ends with its subtree and does not
        // go on to its siblings. The test goes by local name without the namespace, so an SVG
        // script element is marked as well.
        for (dom::Node* walk = node; walk != nullptr; walk = walk->NextInTree(node))
            if (walk->nodeType == dom::ElementNodeType &&
                static_cast<dom::Element*>(walk)->localName.View() == core::StringView("script"))
                static_cast<dom::Element*>(walk)->alreadyStarted = 1;
    }

    // Differs from ConstructComment just in the node class, the interface slot and the name in the
    // error message. The node limit is checked before the test for new.
    void ConstructText(javascript::Value* out, javascript::CallContext* context)
    {
        RefuseNewNodesPastTheLimit(*context);
        document_creation::ConstructCharacterData<dom::Text>(out, context, InterfaceId::Text, "Text");
    }

    void ConstructComment(javascript::Value* out, javascript::CallContext* context)
    {
        RefuseNewNodesPastTheLimit(*context);
        document_creation::ConstructCharacterData<dom::Comment>(out, context, InterfaceId::Comment, "Comment");
    }

    void ConstructDocument(javascript::Value* out, javascript::CallContext* context)
    {
        RefuseNewNodesPastTheLimit(*context);
        document_creation::RequireNew(*context, "Document");
        // Read before the document is allocated, so a throwing prototype lookup costs nothing.
        const javascript::CellRef prototype = document_creation::PrototypeFromNewTarget(context, InterfaceId::Document);
        core::Ptr<dom::Document> made(new dom::Document());
        document_creation::SetContentType(made.Get(), "application/xml");
        // The content type is already set at this point, so the wrapper is made for a finished
        // document.
        const javascript::Value wrapper =
            document_creation::HoldAndWrap(EngineOfRuntime(context->runtime),
                        core::Ptr<dom::Node>(static_cast<core::Ptr<dom::Document>&&>(made)));
        document_creation::SetWrapperPrototype(wrapper, prototype);
        *out = wrapper;
    }

    void ConstructDocumentFragment(javascript::Value* out, javascript::CallContext* context)
    {
        RefuseNewNodesPastTheLimit(*context);
        document_creation::RequireNew(*context, "DocumentFragment");
        javascript::Runtime* runtime = context->runtime;
        const javascript::CellRef prototype = document_creation::PrototypeFromNewTarget(context, InterfaceId::DocumentFragment);
        ScriptEngine& engine = EngineOfRuntime(runtime);
        dom::Node* fragment = new dom::DocumentFragment();
        // Ownership is settled first: the lines below use the fragment through its raw pointer.
        engine.HoldNode(core::Ptr<dom::Node>(fragment));
        // The fragment is wrapped as belonging to the document of the current window. Without one,
        // GetWrapper is called with no document named.
        dom::Document* document = document_creation::CurrentWindowDocument(runtime);
        const javascript::Value wrapper =
            document != nullptr ? engine.WrapNewNode(fragment, document) : engine.GetWrapper(fragment);
        document_creation::SetWrapperPrototype(wrapper, prototype);
        *out = wrapper;
    }

    void ConstructDOMParser(javascript::Value* out, javascript::CallContext* context)
    {
        document_creation::RequireNew(*context, "DOMParser");
        javascript::Runtime* runtime = context->runtime;
        const javascript::CellRef prototype = document_creation::PrototypeFromNewTarget(context, document_creation::DOMParserId);
        document_creation::DOMParserObject* parser =
            runtime->GetHeap().NewCell<document_creation::DOMParserObject>(runtime, prototype.As<javascript::Object>());
        // Keeps a reference to the new parser while the global object and address are fetched.
        const javascript::Value held = javascript::Value::FromCell(parser);
        // Without a current window, owner stays undefined and url empty, and parseFromString then
        // leaves the address of its documents alone.
        if (ScriptWindow* window = CurrentWindowOf(runtime))
        {
            if (javascript::Object* global = window->GlobalObject())
                parser->owner = javascript::Value::FromCell(global);
            // Stored as a fallback for when the window can no longer be found at parse time. It
            // needs a page with a document; the owner above is recorded even without one.
            if (window->page != nullptr && window->page->document)
                parser->url = document_creation::WindowDocumentURLText(*window);
        }
        *out = held;
    }

    void ConstructXMLSerializer(javascript::Value* out, javascript::CallContext* context)
    {
        document_creation::RequireNew(*context, "XMLSerializer");
        // Nothing is recorded about the window: the result of a serialization depends on the node
        // passed in alone.
        javascript::Runtime* runtime = context->runtime;
        const javascript::CellRef prototype = document_creation::PrototypeFromNewTarget(context, document_creation::XMLSerializerId);
        *out = javascript::Value::FromCell(
            runtime->GetHeap().NewCell<document_creation::XMLSerializerObject>(runtime, prototype.As<javascript::Object>()));
    }

    // Run once per window, after its interface prototypes exist. The Document prototype is a
    // precondition; the other three interfaces are left out when the window has none.
    void InstallDocumentCreation(javascript::Runtime* runtime, ScriptWindow& window)
    {
        constexpr uint8_t AccessorAttributes =
            javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;
        javascript::Object* document = InterfacePrototype(window, InterfaceId::Document);
        runtime->DefineNativeAccessor(document, "implementation", &document_creation::ImplementationGetter, nullptr, AccessorAttributes,
                                      nullptr);
        if (javascript::Object* implementation = InterfacePrototype(window, document_creation::DOMImplementationId))
        {
            // The number at the end of these calls matches the arguments each method requires. The
            // methods that need arguments check the count themselves.
            DefineMethod(runtime, implementation, "createDocumentType", &document_creation::CreateDocumentTypeMethod, 3);
            DefineMethod(runtime, implementation, "createDocument", &document_creation::CreateDocumentMethod, 2);
            DefineMethod(runtime, implementation, "createHTMLDocument", &document_creation::CreateHTMLDocumentMethod, 0);
            DefineMethod(runtime, implementation, "hasFeature", &document_creation::HasFeatureMethod, 0);
        }
        if (javascript::Object* parser = InterfacePrototype(window, document_creation::DOMParserId))
            DefineMethod(runtime, parser, "parseFromString", &document_creation::ParseFromStringMethod, 2);
        if (javascript::Object* serializer = InterfacePrototype(window, document_creation::XMLSerializerId))
            DefineMethod(runtime, serializer, "serializeToString", &document_creation::SerializeToStringMethod, 1);
        // parseHTMLUnsafe is a static method, so it belongs on the Document constructor, which is
        // reached through the prototype's "constructor" property. That link has to be in place
        // beforehand; if it is no object, the method is not defined.
        javascript::Value constructor;
        document->GetByName(constructor, "constructor");
        if (constructor.IsObject())
            DefineMethod(runtime, static_cast<javascript::Object*>(constructor.AsCell()), "parseHTMLUnsafe",
                         &document_creation::ParseHTMLUnsafeMethod, 1);
    }
}
