#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/Names.h"
#include "browser/scripting/BindingSupport.h"
#include "browser/scripting/InterfaceTable.h"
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

        // window.document: the wrapper of the document of the window the getter runs in.
        void WindowDocumentGetter(javascript::Value* out, javascript::CallContext* context)
        {
            ScriptWindow& window = CurrentWindowOrThrow(*context);
            dom::Node* document = window.page != nullptr ? window.page->document.Get() : nullptr;
            *out = NodeOrNull(context, document);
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
        DefineMethod(runtime, document, "createElement", &CreateElementMethod, 1);
        DefineMethod(runtime, document, "createTextNode", &CreateTextNodeMethod, 1);
        DefineMethod(runtime, document, "createComment", &CreateCommentMethod, 1);
        DefineMethod(runtime, document, "createDocumentFragment", &CreateDocumentFragmentMethod, 0);
    }

    void InstallNodeInterfaces(ScriptEngine&, javascript::Runtime* runtime, ScriptWindow& window)
    {
        InstallTreeMutation(runtime, window);
        InstallNodeOperations(runtime, window);
        InstallDocumentMembers(runtime, window);
        // The window's own members are the global set-up's; until it lands, document is defined here.
        runtime->DefineNativeAccessor(window.GlobalObject(), "document", &WindowDocumentGetter, nullptr,
                                      javascript::PropertyAttribute::Enumerable, nullptr);
    }
}
