#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/Names.h"
#include "browser/scripting/BindingSupport.h"
#include "browser/scripting/InterfaceTable.h"
#include "browser/scripting/NodeWrapper.h"
#include "browser/scripting/NodeBindings.h"
#include "browser/scripting/ScriptEngine.h"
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
        constexpr uint8_t DocumentAccessorAttributes =
            javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;

        dom::Document* UnwrapDocument(const javascript::CallContext& context)
        {
            dom::Node* node = UnwrapNode(context);
            if (node->nodeType != dom::DocumentNodeType)
                context.runtime->ThrowTypeError("Illegal invocation");
            return static_cast<dom::Document*>(node);
        }

        javascript::Value NodeOrNull(javascript::CallContext* context, dom::Node* node)
        {
            return node != nullptr ? EngineOfRuntime(context->runtime).GetWrapper(node) : javascript::Value::Null();
        }

        // A node a factory made: held by the engine, its wrapper knowing the document.
        javascript::Value HoldAndWrap(javascript::CallContext* context, dom::Document* document, core::Ptr<dom::Node> made)
        {
            ScriptEngine& engine = EngineOfRuntime(context->runtime);
            dom::Node* node = made.Get();
            engine.HoldNode(static_cast<core::Ptr<dom::Node>&&>(made));
            return engine.WrapNewNode(node, document);
        }

        // ToString of argument 0, undefined when absent.
        core::String FirstArgumentText(javascript::CallContext* context)
        {
            return javascript::ToString(context->runtime, *context->Argument(0))->ToUtf8();
        }

        void DocumentElementGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = NodeOrNull(context, UnwrapDocument(*context)->DocumentElement());
        }

        void HeadGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = NodeOrNull(context, UnwrapDocument(*context)->Head());
        }

        void BodyGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = NodeOrNull(context, UnwrapDocument(*context)->Body());
        }

        void TitleGetter(javascript::Value* out, javascript::CallContext* context)
        {
            const core::String title = UnwrapDocument(*context)->Title();
            *out = StringValue(context->runtime, title.View());
        }

        void CreateElementMethod(javascript::Value* out, javascript::CallContext* context)
        {
            dom::Document* document = UnwrapDocument(*context);
            const core::String name = FirstArgumentText(context);
            if (!dom::IsValidElementLocalName(name.View()))
                ThrowDOMException(context->runtime, "InvalidCharacterError",
                                  core::FormatToString("'{0}' is not a valid name for an element", name.View()).View());
            const core::StringView type = document->contentType.View();
            uint8_t namespaceId = dom::NoNamespace;
            if (type == core::StringView("text/html") || type == core::StringView("application/xhtml+xml"))
                namespaceId = dom::HTMLNamespace;
            *out = HoldAndWrap(context, document, core::Ptr<dom::Node>(new dom::Element(name.View(), namespaceId)));
        }

        void CreateTextNodeMethod(javascript::Value* out, javascript::CallContext* context)
        {
            dom::Document* document = UnwrapDocument(*context);
            const core::String data = FirstArgumentText(context);
            *out = HoldAndWrap(context, document, core::Ptr<dom::Node>(new dom::Text(data.View())));
        }

        void CreateCommentMethod(javascript::Value* out, javascript::CallContext* context)
        {
            dom::Document* document = UnwrapDocument(*context);
            const core::String data = FirstArgumentText(context);
            *out = HoldAndWrap(context, document, core::Ptr<dom::Node>(new dom::Comment(data.View())));
        }

        void CreateDocumentFragmentMethod(javascript::Value* out, javascript::CallContext* context)
        {
            dom::Document* document = UnwrapDocument(*context);
            *out = HoldAndWrap(context, document, core::Ptr<dom::Node>(new dom::DocumentFragment()));
        }

        ScriptWindow* WindowOfDocument(ScriptEngine& engine, const dom::Document* document) noexcept
        {
            for (const core::Ptr<ScriptWindow>& window : engine.PageWindows())
                if (window->page != nullptr && window->page->document.Get() == document)
                    return window.Get();
            return nullptr;
        }

        void DoctypeGetter(javascript::Value* out, javascript::CallContext* context)
        {
            dom::Document* document = UnwrapDocument(*context);
            dom::Node* found = nullptr;
            for (dom::Node* child = document->FirstChild(); child != nullptr && found == nullptr; child = child->nextSibling)
                if (child->nodeType == dom::DocumentTypeNodeType)
                    found = child;
            *out = NodeOrNull(context, found);
        }

        void ReadyStateGetter(javascript::Value* out, javascript::CallContext* context)
        {
            dom::Document* document = UnwrapDocument(*context);
            const ScriptWindow* window = WindowOfDocument(EngineOfRuntime(context->runtime), document);
            static const char* const States[] = {"loading", "interactive", "complete"};
            const char* state = "complete";
            if (window != nullptr && !window->initialDocument && window->readiness < 3)
                state = States[window->readiness];
            *out = StringValue(context->runtime, state);
        }

        void CompatModeGetter(javascript::Value* out, javascript::CallContext* context)
        {
            const bool quirks = UnwrapDocument(*context)->mode == dom::Document::Quirks;
            *out = StringValue(context->runtime, quirks ? "BackCompat" : "CSS1Compat");
        }

        void ContentTypeGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = StringValue(context->runtime, UnwrapDocument(*context)->contentType.View());
        }

        void URLGetter(javascript::Value* out, javascript::CallContext* context)
        {
            dom::Document* document = UnwrapDocument(*context);
            ScriptWindow* window = WindowOfDocument(EngineOfRuntime(context->runtime), document);
            core::String url = window != nullptr ? window->page->DocumentURL() : core::String(document->address);
            if (url.IsEmpty())
                url = core::String("about:blank");
            *out = StringValue(context->runtime, url.View());
        }

        void VisibilityStateGetter(javascript::Value* out, javascript::CallContext* context)
        {
            const ScriptWindow* window = WindowOfDocument(EngineOfRuntime(context->runtime), UnwrapDocument(*context));
            *out = StringValue(context->runtime, window != nullptr && window->visibility == 1 ? "visible" : "hidden");
        }

        void HiddenGetter(javascript::Value* out, javascript::CallContext* context)
        {
            const ScriptWindow* window = WindowOfDocument(EngineOfRuntime(context->runtime), UnwrapDocument(*context));
            *out = javascript::Value::Boolean(!(window != nullptr && window->visibility == 1));
        }

        void CreateCDATASectionMethod(javascript::Value* out, javascript::CallContext* context)
        {
            dom::Document* document = UnwrapDocument(*context);
            CheckArgumentCount(*context, 1, "createCDATASection", "Document");
            const core::String data = FirstArgumentText(context);
            if (document->contentType.View() == core::StringView("text/html"))
                ThrowDOMException(context->runtime, "NotSupportedError",
                                  "Failed to execute 'createCDATASection' on 'Document': This operation is not "
                                  "supported for HTML documents.");
            for (uint64_t i = 0; i + 3 <= data.Length(); ++i)
                if (core::StringView(data.Data() + i, data.Data() + i + 3) == core::StringView("]]>"))
                    ThrowDOMException(context->runtime, "InvalidCharacterError",
                                      "Failed to execute 'createCDATASection' on 'Document': String cannot contain "
                                      "']]>' since that is the end delimiter of a CData section.");
            *out = HoldAndWrap(context, document, core::Ptr<dom::Node>(new dom::CDATASection(data.View())));
        }

        void ImportNodeMethod(javascript::Value* out, javascript::CallContext* context)
        {
            dom::Document* document = UnwrapDocument(*context);
            dom::Node* node = NodeOfValue(*context->Argument(0));
            if (node == nullptr)
                context->runtime->ThrowTypeError(
                    "Failed to execute 'importNode' on 'Document': parameter 1 is not of type 'Node'.");
            if (node->nodeType == dom::DocumentNodeType ||
                (node->nodeType == dom::FragmentNodeType && static_cast<dom::DocumentFragment*>(node)->host != nullptr))
                ThrowDOMException(context->runtime, "NotSupportedError",
                                  "Failed to execute 'importNode' on 'Document': The node provided is a document or a "
                                  "shadow root, which may not be imported.");
            *out = HoldAndWrap(context, document, node->Clone(javascript::ToBoolean(*context->Argument(1))));
        }

        void AdoptNodeMethod(javascript::Value* out, javascript::CallContext* context)
        {
            dom::Document* document = UnwrapDocument(*context);
            dom::Node* node = NodeOfValue(*context->Argument(0));
            if (node == nullptr)
                context->runtime->ThrowTypeError(
                    "Failed to execute 'adoptNode' on 'Document': parameter 1 is not of type 'Node'.");
            if (node->nodeType == dom::DocumentNodeType)
                ThrowDOMException(context->runtime, "NotSupportedError",
                                  "Failed to execute 'adoptNode' on 'Document': The node provided is a document, which "
                                  "may not be adopted.");
            if (node->nodeType == dom::FragmentNodeType && static_cast<dom::DocumentFragment*>(node)->host != nullptr)
                ThrowDOMException(context->runtime, "HierarchyRequestError",
                                  "Failed to execute 'adoptNode' on 'Document': The node provided is a shadow root, "
                                  "which may not be adopted.");
            ScriptEngine& engine = EngineOfRuntime(context->runtime);
            if (dom::Node* parent = node->parent)
            {
                engine.HoldNode(engine.RemoveNode(node));
                engine.MarkWindowDirty(parent);
            }
            engine.AdoptWrapper(node, document);
            *out = *context->Argument(0);
        }
    }

    void InstallDocumentMembers(javascript::Runtime* runtime, ScriptWindow& window)
    {
        javascript::Object* document = InterfacePrototype(window, InterfaceId::Document);
        runtime->DefineNativeAccessor(document, "documentElement", &DocumentElementGetter, nullptr,
                                      DocumentAccessorAttributes, nullptr);
        runtime->DefineNativeAccessor(document, "head", &HeadGetter, nullptr, DocumentAccessorAttributes, nullptr);
        runtime->DefineNativeAccessor(document, "body", &BodyGetter, nullptr, DocumentAccessorAttributes, nullptr);
        runtime->DefineNativeAccessor(document, "title", &TitleGetter, nullptr, DocumentAccessorAttributes, nullptr);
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
        DefineMethod(runtime, document, "createElement", &CreateElementMethod, 1);
        DefineMethod(runtime, document, "createCDATASection", &CreateCDATASectionMethod, 1);
        DefineMethod(runtime, document, "importNode", &ImportNodeMethod, 1);
        DefineMethod(runtime, document, "adoptNode", &AdoptNodeMethod, 1);
        DefineMethod(runtime, document, "createTextNode", &CreateTextNodeMethod, 1);
        DefineMethod(runtime, document, "createComment", &CreateCommentMethod, 1);
        DefineMethod(runtime, document, "createDocumentFragment", &CreateDocumentFragmentMethod, 0);
    }

    void InstallNodeInterfaces(ScriptEngine&, javascript::Runtime* runtime, ScriptWindow& window)
    {
        InstallTreeMutation(runtime, window);
        InstallNodeOperations(runtime, window);
        InstallDocumentMembers(runtime, window);
        // ---- scripts
        InstallScriptMembers(runtime, window);
        // ---- end of scripts
        InstallDocumentWriting(runtime, window); // ---- document writing
    }
}
