// The window's six bar objects, its VisualViewport and the Document's storage-access methods: state
// reported from the page, never changed from script, and storage access answered from the origin
// relation with the top-level window without asking anyone.

#include "browser/Page.h"
#include "browser/dom/Document.h"
#include "browser/scripting/window/BarPropsAndViewport.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/events/EventObject.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/messaging/Messaging.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/bindings/RealmBoundObject.h"
#include "browser/scripting/bindings/ReceiverChecks.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/window/WindowGlobal.h"
#include "browser/scripting/window/WindowProxy.h"
#include "core/Format.h"
#include "javascript/builtins/PromiseObject.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace bars_impl
    {
        // InterfacePrototype finds the two prototypes by these ids, so they must agree with the
        // interface table.
        constexpr uint32_t VisualViewportInterfaceId = 270;
        constexpr uint32_t BarPropInterfaceId = 271;
        // Marks the event targets that are viewports; ViewportFieldGetter accepts a receiver by
        // this number, so no other kind of event target may share it.
        constexpr uint8_t VisualViewportTargetKind = 24;
        constexpr uint8_t Getter = javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;
        // Only the address matters: it is the tag that ReceiverWithTag compares to recognise a bar
        // object. The value is not read.
        const uint8_t BarPropTag = 0;
        // The position of a name is also the index of its object in window.barProps, and the
        // pointers themselves serve as accessor data. The loops over this table run to a fixed 6,
        // so a change in its length has to be made there and in barProps too.
        const char* const BarNames[] = {"locationbar", "menubar", "personalbar", "scrollbars", "statusbar", "toolbar"};

        // Holds no viewport state of its own. The getters sit on the prototype and go from the
        // object's realm to the window and its page at each read, so script sees current values
        // and a kept object holds no pointer to a page that has gone.
        class VisualViewportObject final : public EventTargetObject
        {
        public:
            VisualViewportObject(javascript::Runtime* runtime, javascript::Object* prototype)
                : EventTargetObject(runtime, prototype, runtime->CurrentRealm(), VisualViewportTargetKind)
            {
            }

            core::StringView ClassName() override { return "VisualViewport"; }
        };

        // Null when the reference holds no realm, and the callers also allow for a realm that has
        // no window.
        ScriptWindow* WindowOfRealmRef(const javascript::CellRef& realm)
        {
            const javascript::Realm* record = realm.As<javascript::Realm>();
            return record != nullptr ? ScriptEngine::WindowOfRealm(record) : nullptr;
        }

        // Compares pointers and not text. This works because the installer passes the very entry
        // of BarNames as accessor data; a copy of the same name would match nothing and fall
        // through to 0, the locationbar.
        uint32_t BarIndex(const javascript::CallContext& context)
        {
            for (uint32_t i = 0; i < 6; ++i)
                if (BarNames[i] == context.data)
                    return i;
            return 0;
        }

        // Returns the object stored at installation, so repeated reads give the same one.
        void BarPropGetter(javascript::Value* out, javascript::CallContext* context)
        {
            ScriptWindow& window = WindowOfReceiver(*context);
            *out = javascript::Value::FromCell(window.barProps[BarIndex(*context)].Get());
        }

        void VisibleGetter(javascript::Value* out, javascript::CallContext* context)
        {
            // The bar objects are not told apart here: all six give the same answer, false only
            // when the top-level page is a popup. A frame inside a popup answers false too, as the
            // test is made on TopPage(). A bar whose window or page is gone answers true.
            const ScriptWindow* window =
                WindowOfRealmRef(ReceiverWithTag<RealmBoundObject>(*context, &BarPropTag)->realm);
            *out = javascript::Value::Boolean(window == nullptr || window->page == nullptr ||
                                              !window->page->TopPage()->popup);
        }

        void VisualViewportGetter(javascript::Value* out, javascript::CallContext* context)
        {
            // Gives null once the window is no longer the live one, even though the viewport
            // object is still stored on it.
            ScriptWindow& window = WindowOfReceiver(*context);
            ScriptEngine* engine = ScriptEngineOf(*context);
            javascript::Object* viewport = window.visualViewport.As<javascript::Object>();
            *out = engine != nullptr && viewport != nullptr && engine->IsLiveWindow(window)
                       ? javascript::Value::FromCell(viewport)
                       : javascript::Value::Null();
        }

        // The underlying type is uintptr_t so that a value can travel through the accessor's
        // pointer-sized data slot and back without loss.
        enum class ViewportField : uintptr_t
        {
            OffsetLeft,
            OffsetTop,
            PageLeft,
            PageTop,
            Width,
            Height,
            Scale,
        };

        void ViewportFieldGetter(javascript::Value* out, javascript::CallContext* context)
        {
            // The cell kind is tested before the cast to Object, since the cast itself checks
            // nothing. The target kind then rejects other event targets, such as a getter borrowed
            // and called on another object. The code below uses target directly and relies on the
            // throw not returning.
            const javascript::Value& receiver = *context->thisValue;
            EventTargetObject* target =
                receiver.IsObject() && receiver.AsCell()->GetCellKind() == javascript::CellKind::Object
                    ? AsEventTargetObject(static_cast<javascript::Object*>(receiver.AsCell()))
                    : nullptr;
            if (target == nullptr || target->targetKind != VisualViewportTargetKind)
                context->runtime->ThrowTypeError("Illegal invocation");
            ScriptWindow* window = WindowOfRealmRef(target->realm);
            ScriptEngine* engine = ScriptEngineOf(*context);
            // A viewport whose window is no longer live has no page to ask. Each field then reads
            // 0, the scale included.
            const Page* page =
                window != nullptr && engine != nullptr && engine->IsLiveWindow(*window) ? window->page : nullptr;
            double value = 0;
            if (page != nullptr)
                switch (static_cast<ViewportField>(reinterpret_cast<uintptr_t>(context->data)))
                {
                // The offsets are constantly 0 and the scale 1, so the page position is just the
                // scroll position: with scrollY at 300, pageTop is 300 and offsetTop stays 0.
                case ViewportField::OffsetLeft:
                case ViewportField::OffsetTop: value = 0; break;
                case ViewportField::PageLeft: value = page->scrollX; break;
                case ViewportField::PageTop: value = page->scrollY; break;
                case ViewportField::Width: value = page->viewportWidth; break;
                case ViewportField::Height: value = page->viewportHeight; break;
                case ViewportField::Scale: value = 1; break;
                }
            *out = javascript::Value::Number(value);
        }

        ScriptWindow& DocumentWindowOfReceiver(const javascript::CallContext& context, core::StringView operation)
        {
            const javascript::Value& receiver = *context.thisValue;
            // A receiver that is no document is a TypeError, while a document without a live
            // window is an InvalidStateError, thrown at the end.
            dom::Node* node = IsNodeWrapper(receiver) ? static_cast<NodeWrapper*>(receiver.AsCell())->node : nullptr;
            if (node == nullptr || node->nodeType != dom::DocumentNodeType)
                context.runtime->ThrowTypeError("Illegal invocation");
            ScriptEngine& engine = EngineOfRuntime(context.runtime);
            // The window is found by identity of the page's current document. A document that no
            // page shows any more, or that script created, matches nothing. A match in a window
            // that is not live stops the search and ends in the same error.
            for (const core::Ptr<ScriptWindow>& window : engine.PageWindows())
                if (window->page != nullptr && window->page->document.Get() == node)
                {
                    if (engine.IsLiveWindow(*window))
                        return *window;
                    break;
                }
            ThrowDOMException(context.runtime, "InvalidStateError",
                              core::FormatToString("Failed to execute '{0}' on 'Document': The document is not fully "
                                                   "active.",
                                                   operation)
                                  .View());
        }

        // 0 first-party, 1 opaque origin, 2 cross-origin with the top-level window.
        uint8_t StorageAccessContext(ScriptEngine& engine, const ScriptWindow& window)
        {
            // The window's own opaque origin is tested first, so it yields 1 even for a top-level
            // window. Origins are compared in serialized form, where "null" stands for an opaque
            // one. Two opaque origins would therefore look equal, which is why both sides are
            // tested before the comparison.
            const core::String origin = SerializeWindowOrigin(window);
            if (origin.View() == core::StringView("null"))
                return 1;
            if (window.page == nullptr || window.page->parent == nullptr)
                return 0;
            // A top-level page without a window is treated like an opaque origin, so the doubtful
            // case does not count as first-party.
            const ScriptWindow* top = engine.FindWindowOfPage(window.page->TopPage());
            const core::String topOrigin = top != nullptr ? SerializeWindowOrigin(*top) : core::String("null");
            if (topOrigin.View() == core::StringView("null"))
                return 1;
            // Only exact equality of the serialized origins counts as first-party; related but
            // different origins give 2.
            return topOrigin.View() == origin.View() ? 0 : 2;
        }

        void HasStorageAccessMethod(javascript::Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            // The promise is created and returned before anything can fail, so the errors thrown
            // inside the try, a wrong receiver included, reach script as a rejection and not as an
            // exception from the call.
            javascript::CellRef promise = runtime->NewPromise();
            *out = javascript::Value::FromCell(promise.Get());
            try
            {
                ScriptWindow& window = DocumentWindowOfReceiver(*context, "hasStorageAccess");
                ScriptEngine& engine = EngineOfRuntime(runtime);
                // The answer is fixed now and only delivered in the task, so later changes to the
                // frame do not alter it. The lambda takes its values by copy, as it runs after
                // this call has returned. Codes 1 and 2 both come out as false; they are not
                // errors here.
                const bool answer = StorageAccessContext(engine, window) == 0;
                engine.QueueTask(&window, [runtime, promise, answer]() {
                    runtime->ResolvePromise(promise.As<javascript::PromiseObject>(), javascript::Value::Boolean(answer));
                });
            }
            catch (const javascript::ThrownValue& thrown)
            {
                runtime->RejectPromise(promise.As<javascript::PromiseObject>(), thrown.GetValue());
            }
        }

        void RequestStorageAccessMethod(javascript::Value* out, javascript::CallContext* context)
        {
            javascript::Runtime* runtime = context->runtime;
            javascript::CellRef promise = runtime->NewPromise();
            *out = javascript::Value::FromCell(promise.Get());
            try
            {
                ScriptWindow& window = DocumentWindowOfReceiver(*context, "requestStorageAccess");
                // The same test as in hasStorageAccess, but here any nonzero code throws, and the
                // catch turns that into a rejection. Nothing is recorded on success, and the
                // promise is settled within the call and not in a queued task.
                if (StorageAccessContext(EngineOfRuntime(runtime), window) != 0)
                    ThrowDOMException(runtime, "NotAllowedError",
                                      "Failed to execute 'requestStorageAccess' on 'Document': Permission denied.");
                runtime->ResolvePromise(promise.As<javascript::PromiseObject>(), javascript::Value());
            }
            catch (const javascript::ThrownValue& thrown)
            {
                runtime->RejectPromise(promise.As<javascript::PromiseObject>(), thrown.GetValue());
            }
        }
    }

    void InstallBarPropsAndVisualViewport(javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace bars_impl;
        javascript::Object* barPrototype = InterfacePrototype(window, BarPropInterfaceId);
        javascript::Object* viewportPrototype = InterfacePrototype(window, VisualViewportInterfaceId);
        // Both prototypes are needed, so without either the function leaves before it has defined
        // anything, the storage-access methods included.
        if (barPrototype == nullptr || viewportPrototype == nullptr)
            return;
        runtime->DefineNativeAccessor(barPrototype, "visible", &VisibleGetter, nullptr, Getter, nullptr);
        // Ties each property name to the field that ViewportFieldGetter switches on. One callback
        // serves all seven, so a new field needs an entry here and a case there.
        static const struct
        {
            const char* name;
            ViewportField field;
        } ViewportFields[] = {
            {"offsetLeft", ViewportField::OffsetLeft}, {"offsetTop", ViewportField::OffsetTop},
            {"pageLeft", ViewportField::PageLeft},     {"pageTop", ViewportField::PageTop},
            {"width", ViewportField::Width},           {"height", ViewportField::Height},
            {"scale", ViewportField::Scale},
        };
        for (const auto& field : ViewportFields)
            runtime->DefineNativeAccessor(viewportPrototype, field.name, &ViewportFieldGetter, nullptr, Getter,
                                          reinterpret_cast<void*>(static_cast<uintptr_t>(field.field)));
        // Unlike the two above, a missing Document prototype skips just its own methods and the
        // rest is still installed.
        if (javascript::Object* document = InterfacePrototype(window, InterfaceId::Document))
        {
            DefineMethod(runtime, document, "hasStorageAccess", &HasStorageAccessMethod, 0);
            DefineMethod(runtime, document, "requestStorageAccess", &RequestStorageAccessMethod, 0);
        }

        javascript::Object* global = window.GlobalObject();
        // Each object is stored on the window before its accessor is defined, so the getter never
        // finds an empty slot. The name pointer given as data is what BarIndex later matches; the
        // const_cast is there only because the slot takes a non-const pointer.
        for (uint32_t i = 0; i < 6; ++i)
        {
            window.barProps[i] = javascript::CellRef(runtime->GetHeap().NewCell<RealmBoundObject>(runtime, barPrototype, &BarPropTag, "BarProp"));
            runtime->DefineNativeAccessor(global, BarNames[i], &BarPropGetter, &ReplaceWindowProperty, Getter,
                                          const_cast<char*>(BarNames[i]));
        }
        // The constructor takes the runtime's current realm, so this must run while the realm of
        // this window is current. Otherwise the field getters would resolve to another window and
        // report its page.
        window.visualViewport =
            javascript::CellRef(runtime->GetHeap().NewCell<VisualViewportObject>(runtime, viewportPrototype));
        // VisualViewportGetter does not read this data, as there is one viewport to a window; the
        // setter is called with the same slot.
        runtime->DefineNativeAccessor(global, "visualViewport", &VisualViewportGetter, &ReplaceWindowProperty, Getter,
                                      const_cast<char*>("visualViewport"));
    }
}
