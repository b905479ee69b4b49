/*
 * Connects "on..." properties and content attributes to the engine's event handlers. Each accessor
 * pair is compiled for one receiver rule and carries its handler name as callback data, so a few
 * template functions serve whole tables of names. On a call, HandlerReceiver checks this against
 * the rule and yields the object the handler lives on, and the engine then reads or stores the
 * handler under that object and name. The lookup functions translate between attribute names,
 * table entries and event types. The install functions choose which prototype or global gets which
 * table.
 */
#include "browser/scripting/events/HandlerBindings.h"

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/dom/ShadowRoot.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/events/EventObject.h"
#include "browser/scripting/events/HandlerNameTable.inc"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/window/WindowProxy.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    // An array initializer shorter than its declared size compiles and leaves null pointers at the
    // end, which FindHandlerName would then read as text. Tying the two counts together turns such
    // a mismatch into a build error.
    static_assert(VESKARIND_GLOBAL_HANDLER_NAME_COUNT == GlobalHandlerNameCount, "the global handler table changed size");
    static_assert(VESKARIND_WINDOW_HANDLER_NAME_COUNT == WindowHandlerNameCount, "the window handler table changed size");

    const char* const GlobalHandlerNames[GlobalHandlerNameCount] = {VESKARIND_GLOBAL_HANDLER_NAMES};

    const char* const WindowHandlerNames[WindowHandlerNameCount] = {VESKARIND_WINDOW_HANDLER_NAMES};

    namespace
    {
        // These two tables let the compiler deduce their size; DocumentOnlyCount and
        // FullscreenCount are computed from them and follow any change.
        const char* const DocumentOnlyHandlerNames[] = {VESKARIND_DOCUMENT_HANDLER_NAMES};
        const char* const FullscreenHandlerNames[] = {VESKARIND_FULLSCREEN_HANDLER_NAMES};

        // Compared with EventTargetObject::targetKind in HandlerReceiver, so it must equal the
        // kind that media query list objects are made with.
        constexpr uint8_t MediaQueryListTargetKind = 2;
        constexpr uint8_t HandlerAccessorAttributes =
            javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;

        // Returns the table's own pointer, not the caller's text. The entries are string literals,
        // so the result stays valid for the life of the program and can be kept as callback data.
        const char* FindHandlerName(const char* const* names, uint64_t count, core::StringView name) noexcept
        {
            for (uint64_t i = 0; i < count; ++i)
                if (name == core::StringView(names[i]))
                    return names[i];
            return nullptr;
        }

        // The names that Web IDL marks as lenient about this: a wrong receiver is ignored instead
        // of throwing. IsLenientRule must agree as well before HandlerReceiver lets one pass.
        bool IsLenientHandlerName(const char* name) noexcept
        {
            const core::StringView text(name);
            return text == core::StringView("onmouseenter") || text == core::StringView("onmouseleave") ||
                   text == core::StringView("onreadystatechange");
        }

        // The receiver rules of the accessor pairs.
        enum class HandlerRule : uint8_t
        {
            HTMLElement,
            SVGElement,
            Document,
            AnyElement,
            BodyOrFrameset,
            ShadowRoot,
            Window,
            WorkerGlobal,
            MediaQueryList,
        };

        // Leniency holds for element, document and window accessors. For the four rules listed
        // here a wrong receiver throws whatever the name is.
        bool IsLenientRule(HandlerRule rule) noexcept
        {
            return rule != HandlerRule::BodyOrFrameset && rule != HandlerRule::ShadowRoot &&
                   rule != HandlerRule::WorkerGlobal && rule != HandlerRule::MediaQueryList;
        }

        // Decides only the rules whose receiver is a node wrapper. A null node, which a wrapper
        // may hold, fits no rule.
        bool NodeFitsRule(dom::Node* node, HandlerRule rule) noexcept
        {
            if (node == nullptr)
                return false;
            // The cast is made only for real elements; the cases below test element first, so
            // asElement is not followed when it is null.
            const bool element = dom::IsElement(node);
            const dom::Element* asElement = element ? static_cast<const dom::Element*>(node) : nullptr;
            switch (rule)
            {
            case HandlerRule::HTMLElement:
                // The namespace decides, not the tag name, so an element with an HTML name created
                // in another namespace does not fit.
                return element && asElement->namespaceId == dom::HTMLNamespace;
            case HandlerRule::SVGElement:
                return element && asElement->namespaceId == dom::SVGNamespace;
            case HandlerRule::Document:
                return node->nodeType == dom::DocumentNodeType;
            case HandlerRule::AnyElement:
                return element;
            case HandlerRule::BodyOrFrameset:
                return element && (asElement->IsHTML("body") || asElement->IsHTML("frameset"));
            case HandlerRule::ShadowRoot:
            {
                // Having a host is not enough: the host must also point back to this very fragment
                // as its shadow root.
                if (node->nodeType != dom::FragmentNodeType)
                    return false;
                const dom::Element* host = static_cast<const dom::DocumentFragment*>(node)->host;
                return host != nullptr && static_cast<const dom::Node*>(host->shadowRoot.Get()) == node;
            }
            // These receivers are not nodes. HandlerReceiver resolves them in branches of their
            // own and does not ask here.
            case HandlerRule::Window:
            case HandlerRule::WorkerGlobal:
            case HandlerRule::MediaQueryList:
                return false;
            }
            return false;
        }

        // The object the handler lives on, or null for a lenient name with a wrong receiver.
        javascript::Object* HandlerReceiver(const javascript::CallContext& context, HandlerRule rule)
        {
            javascript::Runtime* runtime = context.runtime;
            // The name that DefineHandlers attached to this accessor; it is needed here only to
            // decide on leniency.
            const char* name = static_cast<const char*>(context.data);
            const javascript::Value& self = *context.thisValue;
            if (rule == HandlerRule::Window)
            {
                // A bare call without a receiver, such as a getter taken off the window and called
                // plainly, means the current window.
                if (self.IsNullish())
                    return CurrentWindowOrThrow(context).GlobalObject();
                // Another origin's handlers would hand that window's events, and its nodes, to the
                // caller.
                if (ScriptWindow* window = WindowOfMemberReceiver(context); window != nullptr && !window->IsWorker())
                    return window->GlobalObject();
            }
            else if (rule == HandlerRule::WorkerGlobal)
            {
                // ---- workers: the calling worker's own global, or the global of one of the engine's
                // workers.
                if (self.IsNullish())
                {
                    // The current window may be a page window rather than a worker; then nothing
                    // is returned and the call ends in the TypeError below.
                    ScriptWindow& current = CurrentWindowOrThrow(context);
                    if (current.IsWorker())
                        return current.GlobalObject();
                }
                else if (self.IsObject() && self.AsCell()->GetCellKind() == javascript::CellKind::Object)
                {
                    // The object may be a worker's global object or its global this value. Both
                    // map to the global object, so a handler set through one is found through the
                    // other. Workers without a realm are passed over.
                    javascript::Object* object = static_cast<javascript::Object*>(self.AsCell());
                    for (const core::Ptr<ScriptWindow>& worker : EngineOfRuntime(runtime).WorkerWindows())
                        if (worker->realm)
                        {
                            javascript::Realm* realm = worker->realm.As<javascript::Realm>();
                            if (realm->GlobalObject() == object || realm->GlobalThis() == object)
                                return realm->GlobalObject();
                        }
                }
            }
            else if (rule == HandlerRule::MediaQueryList)
            {
                // The cell kind is tested before the cast, because a value can hold a cell that is
                // not a plain Object.
                if (self.IsObject() && self.AsCell()->GetCellKind() == javascript::CellKind::Object)
                {
                    EventTargetObject* target = AsEventTargetObject(static_cast<javascript::Object*>(self.AsCell()));
                    // Other event targets share the same C++ class, so the kind has to be checked
                    // too.
                    if (target != nullptr && target->targetKind == MediaQueryListTargetKind)
                        return target;
                }
            }
            else if (self.IsObject() && self.AsCell()->GetCellKind() == javascript::CellKind::Object)
            {
                javascript::Object* object = static_cast<javascript::Object*>(self.AsCell());
                // The handler is kept on the wrapper, so the wrapper is returned and not the node.
                // The wrapper test must come first, as it is what makes the cast valid.
                if (IsNodeWrapperObject(object) && NodeFitsRule(static_cast<NodeWrapper*>(object)->node, rule))
                    return object;
            }
            // Both conditions must hold. Reading onmouseenter through an HTMLElement accessor on a
            // plain object gives undefined, while onclick on the same object throws.
            if (IsLenientRule(rule) && IsLenientHandlerName(name))
                return nullptr;
            runtime->ThrowTypeError("Illegal invocation");
        }

        // The rule is a template argument, which leaves the accessor's single data slot free for
        // the name.
        template <HandlerRule Rule>
        void HandlerGetter(javascript::Value* out, javascript::CallContext* context)
        {
            javascript::Object* target = HandlerReceiver(*context, Rule);
            // Null means a lenient name on a wrong receiver: the getter answers undefined, and the
            // setter below drops the value.
            if (target == nullptr)
            {
                *out = javascript::Value();
                return;
            }
            *out = EngineOfRuntime(context->runtime).GetEventHandler(target, static_cast<const char*>(context->data));
        }

        template <HandlerRule Rule>
        void HandlerSetter(javascript::Value* out, javascript::CallContext* context)
        {
            // The receiver is settled before the value is looked at, so a wrong one throws without
            // changing a handler.
            javascript::Object* target = HandlerReceiver(*context, Rule);
            *out = javascript::Value();
            if (target == nullptr)
                return;
            EngineOfRuntime(context->runtime)
                .SetEventHandler(target, static_cast<const char*>(context->data), *context->Argument(0));
        }

        // Defines one accessor pair for each name. The name pointers are kept by the accessors, so
        // they must outlive the runtime; the array holding them need not outlive the call.
        template <HandlerRule Rule>
        void DefineHandlers(javascript::Runtime* runtime, javascript::Object* object, const char* const* names,
                            uint64_t count)
        {
            // Some callers pass InterfacePrototype's result unchecked; an interface without a
            // prototype in this window is simply skipped.
            if (object == nullptr)
                return;
            // The data slot takes a non-const pointer, hence the cast. The callbacks read the text
            // back as const char* and do not write to it.
            for (uint64_t i = 0; i < count; ++i)
                runtime->DefineNativeAccessor(object, names[i], &HandlerGetter<Rule>, &HandlerSetter<Rule>,
                                              HandlerAccessorAttributes, const_cast<char*>(names[i]));
        }

        // These ids are passed to InterfacePrototype and must stay in step with the interface
        // table; a stale one would put the accessors on another interface's prototype.
        constexpr uint32_t HTMLBodyElementInterfaceId = 92;
        constexpr uint32_t MediaQueryListInterfaceId = 147;
        constexpr uint32_t HTMLFrameSetElementInterfaceId = 106;
        constexpr uint64_t DocumentOnlyCount = sizeof DocumentOnlyHandlerNames / sizeof DocumentOnlyHandlerNames[0];
        constexpr uint64_t FullscreenCount = sizeof FullscreenHandlerNames / sizeof FullscreenHandlerNames[0];
    }

    // Searches the global, window, document and fullscreen tables in that order and returns the
    // first match, or null. The order decides which pointer comes back if a name stands in more
    // than one table.
    const char* CanonicalHandlerName(core::StringView name) noexcept
    {
        if (const char* found = FindHandlerName(GlobalHandlerNames, GlobalHandlerNameCount, name))
            return found;
        if (const char* found = FindHandlerName(WindowHandlerNames, WindowHandlerNameCount, name))
            return found;
        if (const char* found = FindHandlerName(DocumentOnlyHandlerNames, DocumentOnlyCount, name))
            return found;
        return FindHandlerName(FullscreenHandlerNames, FullscreenCount, name);
    }

    // Maps a content attribute to its handler name, or null when the attribute is an ordinary one.
    // The document and fullscreen tables are not searched, so a name found only there does not
    // become a handler through markup.
    const char* HandlerNameForAttribute(const dom::Element* element, core::StringView name) noexcept
    {
        // The length test comes first because the two character reads depend on it. It also
        // rejects a bare "on", which would leave an empty event type.
        if (element == nullptr || name.Length() < 3 || name[0] != 'o' || name[1] != 'n')
            return nullptr;
        if (element->namespaceId != dom::HTMLNamespace && element->namespaceId != dom::SVGNamespace)
            return nullptr;
        if (const char* found = FindHandlerName(GlobalHandlerNames, GlobalHandlerNameCount, name))
            return found;
        // Window names count only on body and frameset. On a div, a name that is only in the
        // window table stays a plain attribute.
        if (element->IsHTML("body") || element->IsHTML("frameset"))
            return FindHandlerName(WindowHandlerNames, WindowHandlerNameCount, name);
        return nullptr;
    }

    // Usually a view into name itself, so it lives no longer than that text: "onclick" gives
    // "click". Text shorter than two characters gives an empty view.
    core::StringView HandlerEventType(const char* name) noexcept
    {
        const core::StringView text(name);
        // Event types are case-sensitive and these have capitals inside. Dropping "on" would give
        // "webkitanimationend", which does not match the type listeners use, so the four names are
        // spelled out.
        if (text == core::StringView("onwebkitanimationend"))
            return "webkitAnimationEnd";
        if (text == core::StringView("onwebkitanimationiteration"))
            return "webkitAnimationIteration";
        if (text == core::StringView("onwebkitanimationstart"))
            return "webkitAnimationStart";
        if (text == core::StringView("onwebkittransitionend"))
            return "webkitTransitionEnd";
        return text.Length() >= 2 ? core::StringView(text.Begin() + 2, text.End()) : core::StringView();
    }

    // Takes an event type without the "on" prefix: "load" gives true, "onload" false. The HTML
    // standard has handlers for such types on body and frameset stand for the window's own.
    bool IsWindowReflectingType(core::StringView type) noexcept
    {
        static const char* const types[] = {
            "blur",         "error",      "focus",          "load",       "resize",         "scroll",
            "afterprint",   "beforeprint", "beforeunload",  "hashchange", "languagechange", "message",
            "messageerror", "offline",    "online",         "pagehide",   "pagereveal",     "pageshow",
            "pageswap",     "popstate",   "rejectionhandled", "storage",  "unhandledrejection", "unload",
        };
        for (const char* candidate : types)
            if (type == core::StringView(candidate))
                return true;
        return false;
    }

    // Fills the prototypes of a new window. Names shared through inheritance are defined once, at
    // the highest interface whose rule covers the receivers.
    void InstallEventHandlerAttributes(ScriptEngine&, javascript::Runtime* runtime, ScriptWindow& window)
    {
        DefineHandlers<HandlerRule::HTMLElement>(runtime, InterfacePrototype(window, InterfaceId::HTMLElement),
                                                 GlobalHandlerNames, GlobalHandlerNameCount);
        DefineHandlers<HandlerRule::SVGElement>(runtime, InterfacePrototype(window, InterfaceId::SVGElement),
                                                GlobalHandlerNames, GlobalHandlerNameCount);
        javascript::Object* document = InterfacePrototype(window, InterfaceId::Document);
        DefineHandlers<HandlerRule::Document>(runtime, document, GlobalHandlerNames, GlobalHandlerNameCount);
        // A document takes three tables, since it does not inherit from Element and would
        // otherwise lack the fullscreen names.
        DefineHandlers<HandlerRule::Document>(runtime, document, DocumentOnlyHandlerNames, DocumentOnlyCount);
        DefineHandlers<HandlerRule::Document>(runtime, document, FullscreenHandlerNames, FullscreenCount);
        // HTML and SVG elements inherit these from Element.prototype, as do elements of other
        // namespaces; the rule therefore accepts any element.
        DefineHandlers<HandlerRule::AnyElement>(runtime, InterfacePrototype(window, InterfaceId::Element),
                                                FullscreenHandlerNames, FullscreenCount);
        // Only the window names are added here. The global ones reach body and frameset through
        // HTMLElement.prototype.
        for (const uint32_t id : {HTMLBodyElementInterfaceId, HTMLFrameSetElementInterfaceId})
            DefineHandlers<HandlerRule::BodyOrFrameset>(runtime, InterfacePrototype(window, id), WindowHandlerNames,
                                                        WindowHandlerNameCount);
        if (javascript::Object* shadowRoot = InterfacePrototype(window, InterfaceId::ShadowRoot))
        {
            // The array is gone after this block, but the accessor keeps only the pointer inside
            // it, which belongs to a static table.
            const char* const slotChange[] = {CanonicalHandlerName("onslotchange")};
            DefineHandlers<HandlerRule::ShadowRoot>(runtime, shadowRoot, slotChange, 1);
        }
        {
            const char* const change[] = {CanonicalHandlerName("onchange")};
            DefineHandlers<HandlerRule::MediaQueryList>(runtime, InterfacePrototype(window, MediaQueryListInterfaceId),
                                                        change, 1);
        }
        // Window handlers sit on the global object itself and not on a prototype, and calls to
        // them pass through the origin-aware branch of HandlerReceiver.
        javascript::Object* global = window.GlobalObject();
        DefineHandlers<HandlerRule::Window>(runtime, global, GlobalHandlerNames, GlobalHandlerNameCount);
        DefineHandlers<HandlerRule::Window>(runtime, global, WindowHandlerNames, WindowHandlerNameCount);
    }

    // ---- workers
    void InstallWorkerEventHandlerAttributes(javascript::Runtime* runtime, ScriptWindow& window)
    {
        // Filled by the first call and reused for every later worker, as the table pointers do not
        // change.
        static const char* const workerNames[] = {
            CanonicalHandlerName("onmessage"),        CanonicalHandlerName("onmessageerror"),
            CanonicalHandlerName("onerror"),          CanonicalHandlerName("onlanguagechange"),
            CanonicalHandlerName("onoffline"),        CanonicalHandlerName("ononline"),
            CanonicalHandlerName("onrejectionhandled"), CanonicalHandlerName("onunhandledrejection"),
        };
        // A worker gets just this short list instead of the page tables, and its rule accepts
        // worker globals alone.
        DefineHandlers<HandlerRule::WorkerGlobal>(runtime, window.GlobalObject(), workerNames,
                                                  sizeof workerNames / sizeof workerNames[0]);
    }
    // ---- end of workers
}
