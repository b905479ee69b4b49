// Event handlers ("onclick" and its kin): one marked listener record per target and handler name,
// holding a script value or the uncompiled text of a content attribute, compiled on first need
// with the document, the form owner and the element as its scopes. Handlers of body and frameset
// whose events are the window's live on the window's global.

#include "browser/Page.h"
#include "browser/page/Sandboxing.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/forms/FormState.h"
#include "browser/html/ParsedScriptLine.h"
#include "browser/scripting/events/EventObject.h"
#include "browser/scripting/events/HandlerBindings.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace
    {
        // Yields null unless the object wraps a node and that node is an element, so a window's
        // global, a document or a text node all come back as null. Callers use that null to tell
        // element targets from the rest.
        dom::Element* HandlerElementOf(javascript::Object* object) noexcept
        {
            // The type test has to come first, since the static_cast below checks nothing itself.
            if (!IsNodeWrapperObject(object))
                return nullptr;
            dom::Node* node = static_cast<NodeWrapper*>(object)->node;
            return node != nullptr && dom::IsElement(node) ? static_cast<dom::Element*>(node) : nullptr;
        }

        // Elements whose handlers see their form owner's members by name.
        bool TakesFormOwnerScope(const dom::Element* element) noexcept
        {
            static const char* const names[] = {"button", "fieldset", "img", "input", "object", "output", "select",
                                                "textarea"};
            for (const char* name : names)
                if (element->IsHTML(name))
                    return true;
            return false;
        }

        // True only for one or more letters a to z: "click" passes, while "Click", "my-event",
        // "key2" and the empty string fail. Bytes of non-ASCII characters fall outside the range
        // and fail too.
        bool IsLowerAsciiWord(const javascript::PrimitiveString* type)
        {
            const core::String text = type->ToUtf8();
            if (text.View().IsEmpty())
                return false;
            for (const char c : text.View())
                if (c < 'a' || c > 'z')
                    return false;
            return true;
        }
    }

    // Compares with both the global object and the global this value, as a target may be either
    // one. Null means the object is no page window's global. The pointer is borrowed from
    // m_pageWindows.
    ScriptEngine::Window* ScriptEngine::PageWindowOfGlobal(const javascript::Object* object) const noexcept
    {
        if (object == nullptr)
            return nullptr;
        for (const core::Ptr<Window>& window : m_pageWindows)
        {
            // A window without a realm has no global to compare, and the code below dereferences
            // the realm.
            if (!window->realm)
                continue;
            const javascript::Realm* realm = window->realm.As<javascript::Realm>();
            if (realm->GlobalObject() == object || realm->GlobalThis() == object)
                return window.Get();
        }
        return nullptr;
    }

    // The marker is compared by address, not by text. The name must therefore be the very pointer
    // stored when the record was made, such as the one HandlerNameForAttribute gives; another copy
    // of "onclick" would find nothing.
    ScriptEngine::Listener* ScriptEngine::FindHandlerRecord(javascript::Object* target, const char* name) const noexcept
    {
        if (const core::Array<core::Ptr<Listener>>* list = m_listenersByTarget.Find(target))
            for (const core::Ptr<Listener>& record : *list)
                if (record->handlerMarker == name)
                    return record.Get();
        return nullptr;
    }

    // The element's own document decides when there is one; the wrapper serves only the fallback
    // and may be null, in which case the answer is null.
    ScriptEngine::Window* ScriptEngine::WindowOfBodyElement(dom::Element* element, javascript::Object* wrapper)
    {
        if (dom::Document* document = DocumentOfNode(element, nullptr))
            return WindowOfDocument(document);
        if (wrapper == nullptr)
            return nullptr;
        // A detached element with no owner on record: the window whose Node prototype it inherits.
        for (const core::Ptr<Window>& window : m_pageWindows)
        {
            const javascript::Object* nodePrototype = InterfacePrototype(*window, InterfaceId::Node);
            if (nodePrototype == nullptr)
                continue;
            const javascript::Object* walk = wrapper->Prototype();
            // The walk starts at the wrapper's prototype and stops after 64 links, which bounds
            // the cost however long a chain script has built.
            for (int links = 0; links < 64 && walk != nullptr; ++links, walk = walk->Prototype())
                if (walk == nodePrototype)
                    return window.Get();
        }
        return nullptr;
    }

    // Chooses the object that holds the handler record. Only a body or frameset combined with a
    // window-reflecting type is redirected to the window's global; every other target is returned
    // unchanged. Null means the redirect applies but no window with a realm was found, and callers
    // then do nothing or report no handler.
    javascript::Object* ScriptEngine::ResolveHandlerTarget(javascript::Object* target, const char* name)
    {
        dom::Element* element = HandlerElementOf(target);
        if (element == nullptr || !(element->IsHTML("body") || element->IsHTML("frameset")) ||
            !IsWindowReflectingType(HandlerEventType(name)))
            return target;
        Window* window = WindowOfBodyElement(element, target);
        return window != nullptr && window->realm ? window->GlobalObject() : nullptr;
    }

    // Making the body's wrapper installs its handler attributes, some of which land on the
    // window's global. Doing so before the window's handlers are read or changed lets a read see
    // the attribute, and keeps a later installation from overwriting a value that script has set
    // meanwhile.
    void ScriptEngine::EnsureBodyWrapper(Window& window)
    {
        if (window.page == nullptr || !window.page->document)
            return;
        dom::Element* body = window.page->document->Body();
        if (body != nullptr && !HasWrapperEntry(body))
            GetWrapper(body);
    }

    javascript::Value ScriptEngine::GetEventHandler(javascript::Object* target, const char* name)
    {
        javascript::Object* resolved = ResolveHandlerTarget(target, name);
        if (resolved == nullptr)
            return javascript::Value::Null();
        if (Window* window = PageWindowOfGlobal(resolved))
            EnsureBodyWrapper(*window);
        // Looked up only after the body's wrapper exists, because making it can add this very
        // record. The id is passed on rather than the pointer, since compiling can move records.
        const Listener* record = FindHandlerRecord(resolved, name);
        return record != nullptr ? GetEventHandlerValue(record->id) : javascript::Value::Null();
    }

    void ScriptEngine::SetEventHandler(javascript::Object* target, const char* name, const javascript::Value& value)
    {
        javascript::Object* resolved = ResolveHandlerTarget(target, name);
        if (resolved == nullptr)
            return;
        if (Window* window = PageWindowOfGlobal(resolved))
            EnsureBodyWrapper(*window);
        // Anything but an object, such as null, undefined or a number, removes the handler.
        // Replacing one object with another keeps the record and its id, whereas removing and
        // setting again makes a new record with a new id.
        if (!value.IsObject())
            RemoveEventHandler(resolved, name);
        else
            SetHandlerValue(resolved, name, value, nullptr);
    }

    // A null text means the attribute was removed. An empty text is still a handler, stored and
    // later compiled with an empty body.
    void ScriptEngine::HandlerAttributeChanged(dom::Element* element, core::StringView attributeName,
                                               const core::String* text)
    {
        const char* name = HandlerNameForAttribute(element, attributeName);
        if (name == nullptr || !m_runtime)
            return;
        // If this call makes the wrapper, it may already install the attribute. Storing it again
        // below finds the same record by its marker, so no duplicate arises.
        const javascript::Value wrapper = GetWrapper(element);
        if (!wrapper.IsObject())
            return;
        javascript::Object* resolved = ResolveHandlerTarget(static_cast<javascript::Object*>(wrapper.AsCell()), name);
        if (resolved == nullptr)
            return;
        if (Window* window = PageWindowOfGlobal(resolved))
            EnsureBodyWrapper(*window);
        if (text != nullptr)
            SetHandlerValue(resolved, name, javascript::Value(), text);
        else
            RemoveEventHandler(resolved, name);
    }

    // Has two modes: with text, the source is stored for later compiling and the value is ignored;
    // without text, the value itself becomes the callback. An existing record for the target and
    // name is reused.
    void ScriptEngine::SetHandlerValue(javascript::Object* target, const char* name, const javascript::Value& value,
                                       const core::String* text)
    {
        javascript::Runtime* runtime = m_runtime.Get();
        if (runtime == nullptr || target == nullptr)
            return;
        Listener* record = FindHandlerRecord(target, name);
        if (record == nullptr)
        {
            const core::StringView type = HandlerEventType(name);
            core::Ptr<Listener> made(new Listener());
            made->id = m_nextListenerId++;
            made->target = javascript::CellRef(target);
            made->type = javascript::Value::FromStringRef(runtime->Intern(type));
            made->passive = DefaultPassive(target, type);
            made->handlerMarker = name;
            // The record is filled in before it is handed over, and the returned pointer is used
            // from here on because the move gives up "made".
            record = InsertListener(static_cast<core::Ptr<Listener>&&>(made));
        }
        // Flag, source and callback change together. Setting the attribute to "go()" gives pending
        // true, source "go()" and an undefined callback; assigning a function f afterwards gives
        // pending false, an empty source and callback f.
        record->handlerPending = text != nullptr;
        record->handlerSource = text != nullptr ? *text : core::String();
        // The old value goes after the record is consistent: its release may run destructors.
        javascript::Value old(static_cast<javascript::Value&&>(record->callback));
        record->callback = text != nullptr ? javascript::Value() : value;
        // A script value takes the incumbent realm, or the current one if there is none. For text
        // the realm stays null until GetEventHandlerValue compiles it and records the window's
        // realm.
        javascript::Realm* realm = nullptr;
        if (text == nullptr)
        {
            if (javascript::ScriptRunner* runner = runtime->GetScriptRunner())
                realm = runner->GetIncumbentRealm();
            if (realm == nullptr)
                realm = runtime->CurrentRealm();
        }
        record->realm = javascript::CellRef(realm);
    }

    void ScriptEngine::RemoveEventHandler(javascript::Object* target, const char* name)
    {
        if (const Listener* record = FindHandlerRecord(target, name))
            RemoveListener(record->id);
    }

    // Returns the callback, compiling pending text first. Compiling settles the record whether it
    // succeeds or fails, so a syntax error is reported once and later reads give null. The early
    // null returns before compiling leave the text pending, so a later call tries again.
    javascript::Value ScriptEngine::GetEventHandlerValue(uint32_t id)
    {
        javascript::Runtime* runtime = m_runtime.Get();
        Listener* record = FindListener(id);
        if (record == nullptr || runtime == nullptr)
            return javascript::Value::Null();
        if (!record->handlerPending)
            return record->callback;

        // Copies: making the scope wrappers may install other handlers and move records.
        const javascript::CellRef heldTarget = record->target;
        javascript::Object* target = heldTarget.As<javascript::Object>();
        const char* name = record->handlerMarker;
        const core::String source = record->handlerSource;
        Window* window = PageWindowOfGlobal(target);
        dom::Element* element = nullptr;
        core::Array<javascript::Object*> scopes;
        // Keeps a Value for each raw pointer in scopes while the compile uses them.
        core::Array<javascript::Value> heldScopes;
        // For a window's global, element stays null and scopes stays empty; both the parameter
        // list and the attribute owner below depend on that.
        if (window == nullptr)
        {
            element = HandlerElementOf(target);
            if (element == nullptr)
                return javascript::Value::Null();
            window = WindowOfBodyElement(element, target);
            if (window == nullptr || !window->realm)
                return javascript::Value::Null();
            // An element outside any document tree has some other root, so the window's current
            // document serves as the scope instead.
            dom::Node* root = dom::ShadowIncludingRoot(element);
            dom::Node* document = root->nodeType == dom::DocumentNodeType
                                      ? root
                                      : (window->page != nullptr ? window->page->document.Get() : nullptr);
            auto addScope = [&](dom::Node* node) {
                const javascript::Value wrapper = GetWrapper(node);
                if (!wrapper.IsObject())
                    return;
                heldScopes.PushBack(wrapper);
                scopes.PushBack(static_cast<javascript::Object*>(wrapper.AsCell()));
            };
            if (document != nullptr)
                addScope(document);
            // The order is document, form owner, element. A button in a form gets three scopes, a
            // div two, and a button without a form also two.
            if (TakesFormOwnerScope(element))
                if (dom::Element* form = forms::FormOwner(element))
                    addScope(form);
            addScope(element);
        }
        // A handler attribute of a document sandboxed without "allow-scripts" is never compiled.
        if (!window->realm || (window->page != nullptr && window->page->IsSandboxed(SandboxScripts)))
            return javascript::Value::Null();
        // Only the window's onerror takes five parameters; an element's onerror, as on an img,
        // takes just the event. This comparison is by text, unlike the marker lookup.
        const bool windowError = element == nullptr && core::StringView(name) == core::StringView("onerror");
        // A handler attribute the parser read is named as an inline script at its element's line,
        // so that its errors and stacks name the document and that line.
        // The window's handlers come from the body's (or frameset's) attributes.
        core::String sourceName;
        const dom::Element* attributeOwner = element;
        if (attributeOwner == nullptr && window->page != nullptr && window->page->document)
            attributeOwner = window->page->document->Body();
        if (attributeOwner != nullptr && window->page != nullptr)
            if (const uint32_t line = ParsedScriptLine::Of(*attributeOwner))
            {
                window->inlineScriptLines.PushBack(ScriptWindow::InlineScriptStart{line, 0, 1});
                sourceName = InlineScriptName(window, ++window->inlineScriptCounter);
            }
        javascript::Realm* realm = window->realm.As<javascript::Realm>();
        javascript::Completion completion;
        {
            // The function must belong to the window's realm, whichever realm is current in the
            // caller. The scope ends before any error is reported.
            javascript::RealmScope scope(runtime, realm);
            runtime->CompileFunction(completion, name, windowError ? "event, source, lineno, colno, error" : "event",
                                     source.View(), scopes.Data(), scopes.Count(), sourceName.View());
        }
        const javascript::Value function = completion.threw ? javascript::Value::Null() : completion.value;
        // Found anew by id, as the earlier pointer may be stale. If the record has been removed
        // meanwhile, the function is still returned but stored nowhere.
        if (Listener* again = FindListener(id))
        {
            again->handlerPending = false;
            again->handlerSource = core::String();
            javascript::Value old(static_cast<javascript::Value&&>(again->callback));
            again->callback = function;
            again->realm = javascript::CellRef(realm);
        }
        // Reported only after the record is settled: reporting can reach error handlers, and if
        // this record is one of them, it now reads as null instead of being compiled again.
        if (completion.threw)
        {
            ReportException(completion.value, window);
            return javascript::Value::Null();
        }
        return function;
    }

    // Undefined here means that the target keeps no handler as a property, or that the property is
    // missing. For an accepted target, type "message" reads the property "onmessage".
    javascript::Value ScriptEngine::GetPropertyHandler(javascript::Object* target, javascript::PrimitiveString* type)
    {
        if (target == nullptr || IsNodeWrapperObject(target) || PageWindowOfGlobal(target) != nullptr)
            return javascript::Value();
        for (const core::Ptr<Window>& window : m_workerWindows)
            if (window->realm && window->realm.As<javascript::Realm>()->GlobalObject() == target)
                return javascript::Value();
        if (const EventTargetObject* eventTarget = AsEventTargetObject(target))
        {
            const uint8_t kind = eventTarget->targetKind;
            // Kinds 0, 2 and 14 to 27 are turned away, both ends included, so 13 and 28 go on to
            // the property read.
            if (kind == 0 || kind == 2 || (kind >= 14 && kind <= 27))
                return javascript::Value();
        }
        else
        {
            // Only event targets keep handlers as properties.
            return javascript::Value();
        }
        if (!IsLowerAsciiWord(type))
            return javascript::Value();
        core::String property("on");
        property.AppendView(type->ToUtf8().View());
        javascript::Value value;
        target->GetByName(value, property.View());
        return value;
    }

    // Stores the text of each handler attribute without compiling it. The wrapper is passed in, so
    // the loop needs no GetWrapper call and can run while that wrapper is being made.
    void ScriptEngine::InstallHandlerAttributes(dom::Node* node, javascript::Object* wrapper)
    {
        if (node == nullptr || !dom::IsElement(node))
            return;
        dom::Element* element = static_cast<dom::Element*>(node);
        if (element->namespaceId != dom::HTMLNamespace && element->namespaceId != dom::SVGNamespace)
            return;
        for (uint64_t i = 0; i < element->attributes.Count(); ++i)
        {
            const dom::Attribute& attribute = element->attributes[i];
            if (attribute.namespaceId != dom::NoNamespace)
                continue;
            const char* name = HandlerNameForAttribute(element, attribute.name.View());
            if (name == nullptr)
                continue;
            // A copy, so that the text handed on by address does not depend on the element's
            // attribute list.
            const core::String text = attribute.value;
            if (javascript::Object* target = ResolveHandlerTarget(wrapper, name))
                SetHandlerValue(target, name, javascript::Value(), &text);
        }
    }
}
