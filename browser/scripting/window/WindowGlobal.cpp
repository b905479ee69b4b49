/*
 * Builds the global object of a page window and answers script that reads or calls its members.
 * SetUpWindowGlobal installs the members in a fixed order; the getters then turn their receiver
 * into a ScriptWindow through WindowOfReceiver, which also makes the access check for windows
 * other than the current one, and read their answer from that window or its page. Child frames are
 * looked up through the engine at each access, so the global stores none of them. A global can
 * outlive its window record, and for that time it carries its own copies of the realm's origin and
 * the interface prototypes.
 */
#include "browser/scripting/window/WindowGlobal.h"
#include "browser/scripting/messaging/StructuredClone.h"
#include "browser/scripting/window/WindowOpening.h" // ---- window opening

#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/net/URLResolution.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/window/HistoryBindings.h"
#include "browser/scripting/window/LocationBindings.h"
#include "browser/scripting/window/NavigatorBindings.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/window/WindowProxy.h"
#include "core/Format.h"
#include "core/Platform.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>

namespace browser::scripting
{
    namespace
    {
        // The set-up alone defines well over two hundred members.
        constexpr uint32_t WindowPropertyReserve = 320;
        // The id under which set-up asks InterfacePrototype for the prototype of the external
        // object.
        constexpr uint32_t ExternalInterfaceId = 256;

        // Only the address of this byte counts: set-up stores it as the extension of the external
        // object, and ExternalMethod compares against it to recognise that object. The value is
        // not read.
        const uint8_t ExternalClassTag = 0;

        // The global of a page window: its array-index properties are its child frames.
        class WindowObject final : public javascript::Object
        {
        public:
            WindowObject(javascript::Runtime* runtime, javascript::Object* prototype, ScriptEngine* owner)
                : javascript::Object(runtime, prototype), engine(owner)
            {
                // The overrides below treat array-index keys in their own way and leave every
                // other lookup, definition and deletion to the base. A named key with special
                // treatment would no longer fit this setting.
                SetExoticIndexKeysOnly();
                ReserveProperties(WindowPropertyReserve);
            }

            bool GetOwnProperty(javascript::PrimitiveString* key, javascript::PropertyDescriptor& out) override
            {
                // A symbol counts as no index without being asked for one, so it goes to the base
                // like an ordinary name.
                const uint32_t index = key->IsSymbol() ? javascript::PrimitiveString::NotAnArrayIndex : key->ArrayIndex();
                if (index == javascript::PrimitiveString::NotAnArrayIndex)
                    return javascript::Object::GetOwnProperty(key, out);
                // The frame is searched for anew each time, so window[0] exists just as long as
                // the first child frame has a window. The base is not asked about an index, since
                // DefineOwnProperty never lets one be stored.
                javascript::Object* frame = ChildFrame(index);
                if (frame == nullptr)
                    return false;
                // Not writable, so an assignment to window[0] does not take. It is configurable
                // although Delete refuses it, because the entry vanishes with its frame, and the
                // language does not let a non-configurable property disappear.
                out = javascript::PropertyDescriptor::Data(
                    javascript::Value::FromCell(frame),
                    javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable);
                return true;
            }

            bool DefineOwnProperty(javascript::PrimitiveString* key,
                                   const javascript::PropertyDescriptor& descriptor) override
            {
                // Every index is refused, even one without a frame, so that script cannot store a
                // value which a later frame would hide.
                if (!key->IsSymbol() && key->ArrayIndex() != javascript::PrimitiveString::NotAnArrayIndex)
                    return false;
                return javascript::Object::DefineOwnProperty(key, descriptor);
            }

            bool Delete(javascript::PrimitiveString* key) override
            {
                // As with an ordinary object, deleting what is not there succeeds: with two
                // frames, delete window[5] gives true and delete window[1] gives false.
                if (!key->IsSymbol() && key->ArrayIndex() != javascript::PrimitiveString::NotAnArrayIndex)
                    return ChildFrame(key->ArrayIndex()) == nullptr;
                return javascript::Object::Delete(key);
            }

            void OwnPropertyKeys(javascript::StringArray& out) override
            {
                // The base's keys are gathered apart so that the frame indices can come before
                // them in ascending order: three frames put "0", "1" and "2" in front of the named
                // members. A global without its window record lists no frames.
                javascript::StringArray own;
                javascript::Object::OwnPropertyKeys(own);
                const ScriptWindow* window = Record();
                const uint64_t frames = window != nullptr ? engine->ChildFrameCount(*window) : 0;
                javascript::Runtime* runtime = GetRuntime();
                for (uint64_t i = 0; i < frames; ++i)
                    out.PushBack(runtime->Intern(core::FormatToString("{0}", i).View()));
                for (uint64_t i = 0; i < own.Count(); ++i)
                    out.PushBack(own[i]);
            }

            void Trace(javascript::Visitor& visitor) override
            {
                javascript::Object::Trace(visitor);
                // These references are not known to the base, so the collector has to be shown
                // them here. Slots that the window never filled were copied as null and are passed
                // over.
                for (const javascript::CellRef& prototype : keptInterfaces)
                    if (prototype.Get() != nullptr)
                        visitor.VisitCell(prototype.Get());
            }

            void Clear() noexcept override
            {
                javascript::Object::Clear();
                // Moved out first: a prototype let go here may lead back to this global.
                core::Array<javascript::CellRef> doomed(
                    static_cast<core::Array<javascript::CellRef>&&>(keptInterfaces));
            }

            // Not owned and used without a null test, so the engine has to outlive every property
            // access on this global.
            ScriptEngine* engine;
            // The origin of the document the realm was made for; it outlives the window record.
            RealmOrigin realmOrigin;
            // Set by SetRealmOrigin. Until then RealmOriginOf answers null, so that a default-made
            // origin is not taken for a real one.
            bool hasRealmOrigin = false;
            // The window's interface prototypes by id once its record went (empty before), so that
            // the realm's code still makes objects of its interfaces.
            core::Array<javascript::CellRef> keptInterfaces;

        private:
            const ScriptWindow* Record() const noexcept
            {
                // The record is searched for and not remembered, because it can go while script
                // still holds the global; a stored pointer would then dangle. Null means that the
                // record is gone.
                for (const core::Ptr<ScriptWindow>& window : engine->PageWindows())
                    if (window->GlobalObject() == this)
                        return window.Get();
                return nullptr;
            }

            // The window of child frame number index, when it has one.
            javascript::Object* ChildFrame(uint32_t index) const noexcept
            {
                // The window record, the frame's page and the page's window can each be absent,
                // and each absence gives null, which the callers read as no such frame.
                const ScriptWindow* window = Record();
                Page* page = window != nullptr ? engine->ChildFrameAt(*window, index) : nullptr;
                if (page == nullptr)
                    return nullptr;
                const ScriptWindow* child = engine->FindWindowOfPage(page);
                return child != nullptr ? WindowProxyOf(*child) : nullptr;
            }
        };

        // The WindowObject's class is told apart by its vtable; a set of the live globals would do
        // as well, but the type test needs nothing kept.
        const WindowObject* AsWindowObject(const javascript::Object* object) noexcept
        {
            // A null object gives null, so callers can pass one without a test of their own.
            return dynamic_cast<const WindowObject*>(object);
        }

        ScriptEngine& EngineOf(const javascript::CallContext& context) { return EngineOfRuntime(context.runtime); }

        javascript::Value ObjectOrNull(javascript::Object* object) noexcept
        {
            return object != nullptr ? javascript::Value::FromCell(object) : javascript::Value::Null();
        }

        // ---- members (their order of definition is the set-up's)

        void WindowProxyGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = ObjectOrNull(WindowProxyOf(WindowOfReceiver(*context)));
        }

        void DocumentGetter(javascript::Value* out, javascript::CallContext* context)
        {
            ScriptWindow& window = WindowOfReceiver(*context);
            // A window record can be without a page, and a page without a document; script reads
            // null in both cases.
            dom::Node* document = window.page != nullptr ? window.page->document.Get() : nullptr;
            *out = document != nullptr ? EngineOf(*context).GetWrapper(document) : javascript::Value::Null();
        }

        void NameGetter(javascript::Value* out, javascript::CallContext* context)
        {
            // A window whose frame was taken out has no browsing context left: its name is empty.
            ScriptWindow& window = WindowOfReceiver(*context);
            const bool named = window.page != nullptr && !window.closed && !window.page->IsInRemovedFrame();
            *out = StringValue(context->runtime, named ? window.page->FrameName() : core::StringView());
        }

        void NameSetter(javascript::Value* out, javascript::CallContext* context)
        {
            ScriptWindow& window = WindowOfReceiver(*context);
            // The conversion comes before the page is looked at, because ToString may run script
            // that takes the page away.
            const core::String name = javascript::ToString(context->runtime, *context->Argument(0))->ToUtf8();
            if (window.page != nullptr)
                window.page->SetFrameName(name.View());
            *out = javascript::Value();
        }

        void ParentGetter(javascript::Value* out, javascript::CallContext* context)
        {
            ScriptWindow& window = WindowOfReceiver(*context);
            ScriptEngine& engine = EngineOf(*context);
            // A live window has a page, so this test also guards the use of window.page below. A
            // window whose frame was taken out has no parent and reads null.
            if (!engine.IsLiveWindow(window))
            {
                *out = javascript::Value::Null();
                return;
            }
            // A top window, or one whose parent page has no window, is its own parent.
            ScriptWindow* parent = window.page->parent != nullptr ? engine.FindWindowOfPage(window.page->parent) : nullptr;
            *out = ObjectOrNull(WindowProxyOf(parent != nullptr ? *parent : window));
        }

        void TopGetter(javascript::Value* out, javascript::CallContext* context)
        {
            ScriptWindow& window = WindowOfReceiver(*context);
            ScriptEngine& engine = EngineOf(*context);
            // The same rule as for parent: outside the live frame tree there is no top.
            if (!engine.IsLiveWindow(window))
            {
                *out = javascript::Value::Null();
                return;
            }
            ScriptWindow* reached = &window;
            // Climbs one page at a time and stops at the highest ancestor that can be reached
            // through windows. For a top page the loop does not run, and the window itself is the
            // answer.
            while (reached->page->parent != nullptr)
            {
                ScriptWindow* parent = engine.FindWindowOfPage(reached->page->parent);
                if (parent == nullptr)
                    break;
                reached = parent;
            }
            *out = ObjectOrNull(WindowProxyOf(*reached));
        }

        void LengthGetter(javascript::Value* out, javascript::CallContext* context)
        {
            ScriptWindow& window = WindowOfReceiver(*context);
            // This is the count that OwnPropertyKeys lists, so length agrees with the index keys
            // script can enumerate.
            const uint64_t count = EngineOf(*context).ChildFrameCount(window);
            *out = javascript::Value::Number(static_cast<double>(count));
        }

        void FrameElementGetter(javascript::Value* out, javascript::CallContext* context)
        {
            ScriptWindow& window = WindowOfReceiver(*context);
            ScriptEngine& engine = EngineOf(*context);
            dom::Element* container = nullptr;
            // The element is known only to the parent page, so its list of child frames is
            // searched for the entry with this page. A top page or a removed frame finds nothing.
            if (window.page != nullptr && window.page->parent != nullptr && !window.page->IsInRemovedFrame())
                for (const Page::ChildFrame& frame : window.page->parent->childFrames)
                    if (frame.page == window.page)
                        container = frame.element;
            *out = javascript::Value::Null();
            if (container == nullptr)
                return;
            // The container belongs to the parent's document: a caller of another origin (a frame of
            // another site or port, an opaque sandboxed one) would reach the whole of that document
            // through it, and run script there.
            const ScriptWindow* holder = engine.WindowOfDocument(engine.DocumentOfNode(container, nullptr));
            // The result is already null, so a refused caller sees the same as a window without a
            // frame, and nothing is thrown.
            if (holder != nullptr && CurrentWindowMayReach(engine, holder->page))
                *out = engine.GetWrapper(container);
        }

        void CrossOriginIsolatedGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = javascript::Value::Boolean(IsCrossOriginIsolated(WindowOfReceiver(*context)));
        }

        void ClosedGetter(javascript::Value* out, javascript::CallContext* context)
        {
            // A frame taken out of its parent's document is discarded at once, though its page goes
            // only at the next update.
            const ScriptWindow& window = WindowOfReceiver(*context);
            *out = javascript::Value::Boolean(window.closed || (window.page != nullptr && window.page->IsInRemovedFrame()));
        }

        // focus, blur, print, captureEvents, releaseEvents.
        void NothingMethod(javascript::Value* out, javascript::CallContext* context)
        {
            // The call is made for its check alone: a wrong receiver still throws, though the
            // method has no effect.
            WindowOfReceiver(*context);
            *out = javascript::Value();
        }

        // A window that has lost its page reads false, since IsSecureContext answers false for
        // null.
        void IsSecureContextGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = javascript::Value::Boolean(IsSecureContext(WindowOfReceiver(*context).page));
        }

        void ExternalMethod(javascript::Value* out, javascript::CallContext* context)
        {
            // The receiver must be the external object itself. Undefined is not replaced by the
            // current window here, and an object that merely inherits from the prototype does not
            // carry the tag, so both throw.
            const javascript::Value& receiver = *context->thisValue;
            if (!receiver.IsObject() ||
                static_cast<javascript::Object*>(receiver.AsCell())->Extension() != &ExternalClassTag)
                context->runtime->ThrowTypeError("Illegal invocation");
            *out = javascript::Value();
        }

        // Reads null when set-up found no prototype for the object and so never made one.
        void ExternalGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = ObjectOrNull(WindowOfReceiver(*context).external.As<javascript::Object>());
        }

        void OriginGetter(javascript::Value* out, javascript::CallContext* context)
        {
            // Without a page the answer is the string "null", the form in which an opaque origin
            // is written, and not the value null.
            ScriptWindow& window = WindowOfReceiver(*context);
            *out = StringValue(context->runtime,
                               window.page != nullptr ? window.page->SerializedOrigin().View() : core::StringView("null"));
        }

        void DefineGetter(javascript::Runtime* runtime, javascript::Object* global, const char* name,
                          javascript::NativeCallback getter, bool replaceable, uint8_t attributes)
        {
            // The name's address travels as the accessor's data, and ReplaceWindowProperty reads
            // it back when script assigns. It must therefore stay valid as long as the accessor
            // does, which the string literals passed by set-up do. Without replaceable there is no
            // setter.
            runtime->DefineNativeAccessor(global, name, getter, replaceable ? &ReplaceWindowProperty : nullptr,
                                          attributes, const_cast<char*>(name));
        }
    }

    javascript::CellRef NewWindowObject(javascript::Runtime* runtime, javascript::Object* prototype, void* engine)
    {
        // The engine pointer is cast back unchecked, so the caller must pass a ScriptEngine and
        // nothing else.
        return javascript::CellRef(
            runtime->GetHeap().NewCell<WindowObject>(runtime, prototype, static_cast<ScriptEngine*>(engine)));
    }

    bool IsWindowObject(const javascript::Object* object) noexcept { return AsWindowObject(object) != nullptr; }

    const RealmOrigin* RealmOriginOf(const javascript::Object* global) noexcept
    {
        const WindowObject* window = AsWindowObject(global);
        // The result points into the global, so it is valid only while that object lives, and a
        // later SetRealmOrigin changes what it shows. Other kinds of object give null.
        return window != nullptr && window->hasRealmOrigin ? &window->realmOrigin : nullptr;
    }

    void KeepInterfacesInGlobal(ScriptWindow& window)
    {
        // To be called while the window still holds its interfaces, since they are copied from
        // there. A second call leaves the first copy as it is.
        WindowObject* global = const_cast<WindowObject*>(AsWindowObject(window.GlobalObject()));
        if (global == nullptr || !global->keptInterfaces.IsEmpty())
            return;
        core::Array<javascript::CellRef> kept;
        kept.Reserve(ScriptWindow::InterfaceSlotCount);
        // Empty slots are copied too, so that a position in the array stays equal to the interface
        // id by which KeptInterfacePrototype reads it.
        for (javascript::CellRef& prototype : window.interfaces)
            kept.PushBack(prototype);
        global->keptInterfaces = static_cast<core::Array<javascript::CellRef>&&>(kept);
    }

    javascript::Object* KeptInterfacePrototype(const javascript::Object* global, uint32_t id) noexcept
    {
        const WindowObject* window = AsWindowObject(global);
        // Before KeepInterfacesInGlobal has run the array is empty, so this range test turns away
        // every id. A slot that was empty when copied gives null as well.
        if (window == nullptr || id >= window->keptInterfaces.Count())
            return nullptr;
        return window->keptInterfaces[id].As<javascript::Object>();
    }

    void SetRealmOrigin(javascript::Object* global, const RealmOrigin& origin)
    {
        // An object that is not a page window's global is passed over without a word.
        if (WindowObject* window = const_cast<WindowObject*>(AsWindowObject(global)))
        {
            window->realmOrigin = origin;
            window->hasRealmOrigin = true;
        }
    }

    javascript::Object* WindowProxyOf(const ScriptWindow& window) noexcept
    {
        const javascript::Realm* realm = window.realm.As<javascript::Realm>();
        if (realm == nullptr)
            return nullptr;
        // The realm's this value is what script should hold; the global object stands in only
        // while the realm has none. A window without a realm gives null, which ObjectOrNull turns
        // into a script null for the getters.
        return realm->GlobalThis() != nullptr ? realm->GlobalThis() : realm->GlobalObject();
    }

    ScriptWindow& WindowOfReceiver(const javascript::CallContext& context)
    {
        const javascript::Value& receiver = *context.thisValue;
        // A bare call such as focus() arrives with no receiver and means the window whose code is
        // running.
        if (receiver.IsUndefined() || receiver.IsNull())
            return CurrentWindowOrThrow(context);
        if (receiver.IsObject())
        {
            javascript::Object* object = static_cast<javascript::Object*>(receiver.AsCell());
            if (IsWindowProxyObject(object))
            {
                ScriptEngine* engine = ScriptEngineOf(context);
                // A proxy stands for whatever window its page shows now, so the answer can differ
                // between two calls on the same proxy. If the page shows none, the call throws.
                ScriptWindow* shown = engine != nullptr ? engine->FindWindowOfPage(PageOfWindowProxy(object)) : nullptr;
                if (shown == nullptr)
                    context.runtime->ThrowTypeError("Illegal invocation");
                // The check comes before the reference is handed out, so a getter that has its
                // window may read from it without asking again.
                CheckWindowCall(context, *shown);
                return *shown;
            }
            // A window waiting for its page's next document is checked as any other: its realm asks as
            // the document that went, the page may show another.
            if (ScriptWindow* current = CurrentWindowOf(context.runtime);
                current != nullptr && !current->forgotten &&
                (current->GlobalObject() == object || WindowProxyOf(*current) == object))
                return *current;
            // What remains is the global or this value of another page window, found by going
            // through them all. A worker's global is not among them and ends in the throw below.
            if (ScriptEngine* engine = ScriptEngineOf(context))
                for (const core::Ptr<ScriptWindow>& window : engine->PageWindows())
                    if (window->GlobalObject() == object || WindowProxyOf(*window) == object)
                    {
                        CheckWindowCall(context, *window);
                        return *window;
                    }
        }
        // This has to leave by throwing, as there is no window to return a reference to.
        context.runtime->ThrowTypeError("Illegal invocation");
    }

    void CheckGlobalReceiver(const javascript::CallContext& context)
    {
        // For members that need no window, such as btoa and atob: it only judges the receiver and
        // returns nothing.
        const javascript::Value& receiver = *context.thisValue;
        if (receiver.IsUndefined() || receiver.IsNull())
            return;
        if (receiver.IsObject())
        {
            javascript::Object* object = static_cast<javascript::Object*>(receiver.AsCell());
            // The running realm's own global passes whatever its kind and without an access check,
            // so this also works where the global is not a page window.
            if (const javascript::Realm* realm = context.runtime->CurrentRealm();
                realm != nullptr && (realm->GlobalObject() == object || realm->GlobalThis() == object))
                return;
            if (IsWindowProxyObject(object) || IsWindowObject(object))
            {
                ScriptEngine* engine = ScriptEngineOf(context);
                // A proxy is followed through its page to the window shown now, while a global
                // leads to its own record.
                ScriptWindow* shown = engine == nullptr ? nullptr
                                      : IsWindowProxyObject(object) ? engine->FindWindowOfPage(PageOfWindowProxy(object))
                                                                    : engine->FindWindow(object);
                // With no window found there is nothing to check against and the receiver is still
                // accepted, whereas WindowOfReceiver throws for such a proxy.
                if (shown != nullptr)
                    CheckWindowCall(context, *shown);
                return;
            }
        }
        context.runtime->ThrowTypeError("Illegal invocation");
    }

    void ReplaceGlobalProperty(ScriptWindow& global, javascript::Value* out, javascript::CallContext* context,
                               const char* globalKind)
    {
        // The name that DefineGetter stored as the accessor's data. An accessor installed with
        // other data must not use this setter.
        const char* name = static_cast<const char*>(context->data);
        javascript::Runtime* runtime = context->runtime;
        const javascript::StringRef key = runtime->Intern(core::StringView(name));
        // The accessor gives way to a plain data property with the assigned value. After self = 5,
        // reading self gives 5 and the getter is no longer called.
        const javascript::PropertyDescriptor descriptor =
            javascript::PropertyDescriptor::Data(*context->Argument(0), javascript::PropertyAttribute::Default);
        // Set-up makes replaceable members configurable, so this succeeds unless script has since
        // locked the property, for example by freezing it.
        if (!global.GlobalObject()->DefineOwnProperty(key.Get(), descriptor))
            runtime->ThrowTypeError(
                core::FormatToString("Cannot replace the property '{0}' of the {1}", name, globalKind));
        *out = javascript::Value();
    }

    void ReplaceWindowProperty(javascript::Value* out, javascript::CallContext* context)
    {
        // The receiver is resolved first, so an assignment to another window's member passes the
        // same access check as a read.
        ReplaceGlobalProperty(WindowOfReceiver(*context), out, context, "window");
    }

    bool IsSecureContext(Page* page)
    {
        if (page == nullptr)
            return false;
        // The test is made on the top page's document, so all frames below one top page get the
        // same answer.
        const core::String url = page->TopPage()->DocumentURL();
        return IsPotentiallyTrustworthyURL(url.View());
    }

    bool IsSecureGlobal(const ScriptWindow& window)
    {
        bool secure = false;
        const ScriptWindow* step = &window;
        // Goes from a worker to its owner until it meets a page window or the chain ends; one
        // secure step is enough. The limit of 1024 hops ends the walk even if the owners form a
        // circle.
        for (int hops = 0; step != nullptr && step->IsWorker() && hops < 1024; ++hops)
        {
            secure = secure || step->workerState->secureContext;
            step = step->workerState->owner;
        }
        // Only a page window has a page to ask. For a worker without the flag that was started by
        // a secure page, the answer comes from here. If the owner is gone or the hops ran out, the
        // flags gathered so far decide.
        if (step != nullptr && !step->IsWorker())
            secure = secure || IsSecureContext(step->page);
        return secure;
    }

    double ToFiniteDouble(const javascript::CallContext& context, const javascript::Value& argument,
                          core::StringView operation, core::StringView interfaceName)
    {
        // The conversion may run script and may throw by itself. Undefined becomes NaN and is
        // refused below, while null becomes 0 and passes.
        const double number = javascript::ToNumber(context.runtime, argument);
        if (!std::isfinite(number))
            context.runtime->ThrowTypeError(core::FormatToString(
                "Failed to execute '{0}' on '{1}': The provided double value is non-finite.", operation,
                interfaceName));
        return number;
    }

    bool ScriptEngine::IsLiveWindow(const Window& window) const
    {
        // The last test turns away a window whose page now shows another one. The order matters:
        // the page is looked up only once it is known not to be null.
        if (window.IsWorker() || window.page == nullptr || FindWindowOfPage(window.page) != &window)
            return false;
        // Every step up the tree has to hold, since a frame within a removed frame is no longer
        // live either. A top page has no step to take and is live already.
        for (const Page* page = window.page; page->parent != nullptr; page = page->parent)
        {
            const dom::Element* container = nullptr;
            for (const Page::ChildFrame& frame : page->parent->childFrames)
                if (frame.page == page)
                    container = frame.element;
            if (container == nullptr)
                return false;
            const dom::Node* root = container;
            // Climbs to the root of the container's tree. A fragment with a host is a shadow root,
            // so the climb goes on from its host; otherwise a frame inside a shadow tree would
            // seem detached.
            for (;;)
            {
                if (root->parent != nullptr)
                    root = root->parent;
                else if (root->nodeType == dom::FragmentNodeType &&
                         static_cast<const dom::DocumentFragment*>(root)->host != nullptr)
                    root = static_cast<const dom::DocumentFragment*>(root)->host;
                else
                    break;
            }
            // A container that was taken out ends at some other root, and one left in an earlier
            // document ends at that document. Both mean that the frame is no longer shown.
            if (root != page->parent->document.Get())
                return false;
        }
        return true;
    }

    void SetUpWindowGlobal(ScriptEngine& engine, ScriptWindow& window, javascript::Runtime* runtime)
    {
        javascript::Object* global = window.GlobalObject();
        javascript::Object* windowPrototype = InterfacePrototype(window, InterfaceId::Window);
        if (windowPrototype != nullptr)
            global->SetPrototypeOf(windowPrototype);
        InstallWindowProperties(engine, window, runtime);
        // Has to come before globalThis is defined, because that property stores the result of
        // WindowProxyOf as it is at that moment.
        SetUpWindowProxy(engine, window);

        using Attribute = javascript::PropertyAttribute;
        // Members with Getter can be deleted or redefined, which the replaceable ones depend on.
        // Those with Fixed cannot, so window, document and top keep their meaning whatever script
        // does.
        constexpr uint8_t Getter = Attribute::Enumerable | Attribute::Configurable;
        constexpr uint8_t Fixed = Attribute::Enumerable;
        global->DefineOwnProperty(runtime->Intern("globalThis").Get(),
                                  javascript::PropertyDescriptor::Data(javascript::Value::FromCell(WindowProxyOf(window)),
                                                                       Attribute::Writable | Attribute::Configurable));
        // Script that lists the global's keys sees the named members in the order of their
        // definition, so moving a line here is visible to pages.
        DefineGetter(runtime, global, "window", &WindowProxyGetter, false, Fixed);
        DefineGetter(runtime, global, "self", &WindowProxyGetter, true, Getter);
        DefineGetter(runtime, global, "document", &DocumentGetter, false, Fixed);
        // Defined without DefineGetter because an assignment must reach the page through
        // NameSetter and not replace the accessor.
        runtime->DefineNativeAccessor(global, "name", &NameGetter, &NameSetter, Getter, nullptr);
        DefineGetter(runtime, global, "parent", &ParentGetter, true, Getter);
        DefineGetter(runtime, global, "top", &TopGetter, false, Fixed);
        DefineGetter(runtime, global, "frames", &WindowProxyGetter, true, Getter);
        DefineGetter(runtime, global, "length", &LengthGetter, true, Getter);
        DefineGetter(runtime, global, "frameElement", &FrameElementGetter, false, Getter);
        DefineGetter(runtime, global, "crossOriginIsolated", &CrossOriginIsolatedGetter, false, Getter);
        DefineGetter(runtime, global, "closed", &ClosedGetter, false, Getter);
        InstallWindowOpening(runtime, global); // ---- window opening: opener, open, close
        DefineMethod(runtime, global, "focus", &NothingMethod, 0);
        DefineMethod(runtime, global, "blur", &NothingMethod, 0);
        InstallWindowTimers(runtime, window, global, true);
        DefineMethod(runtime, global, "print", &NothingMethod, 0);
        InstallCryptoMembers(runtime, window, global);
        DefineGetter(runtime, global, "isSecureContext", &IsSecureContextGetter, false, Getter);
        // Without the prototype the object is not made, but the member below is still defined and
        // reads null.
        if (javascript::Object* externalPrototype = InterfacePrototype(window, ExternalInterfaceId))
        {
            DefineMethod(runtime, externalPrototype, "AddSearchProvider", &ExternalMethod, 0);
            DefineMethod(runtime, externalPrototype, "IsSearchProviderInstalled", &ExternalMethod, 0);
            javascript::Object* external = javascript::Object::New(runtime, externalPrototype);
            // The tag makes this one object acceptable to ExternalMethod. The cast only suits the
            // parameter's type; nothing here writes through the pointer.
            external->SetExtension(const_cast<uint8_t*>(&ExternalClassTag));
            // The window's reference is what ExternalGetter reads, so script gets the same object
            // each time.
            window.external = javascript::CellRef(external);
        }
        DefineGetter(runtime, global, "external", &ExternalGetter, true, Getter);
        DefineMethod(runtime, global, "captureEvents", &NothingMethod, 0);
        DefineMethod(runtime, global, "releaseEvents", &NothingMethod, 0);
        DefineGetter(runtime, global, "origin", &OriginGetter, true, Getter);
        // Of these, btoa and atob accept any global that CheckGlobalReceiver does, while
        // reportError needs a page window from WindowOfReceiver.
        InstallBase64AndErrors(runtime, global);
        InstallIdleDeadline(runtime, window);
        // performance and scheduler: each with its own area.
        DefineScreenMember(runtime, global);
        // customElements, structuredClone, indexedDB, caches, postMessage, the event handler
        // attributes and the geometry aliases: each with its own area.
        InstallLocation(engine, runtime, window);
        InstallHistory(engine, runtime, window);
        InstallWindowNavigator(engine, runtime, window);
        InstallConsole(runtime, global);
        // The CSS namespace: with the CSSOM area.
    }
}
