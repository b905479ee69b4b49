// The Location object of a page window: it reads the page's document address every time and turns
// every change into a navigation of that page (a fragment change updates the address at once and
// fires "hashchange" in a later task). A caller of another origin reaches only "href" (to set it) and
// "replace", through functions of its own realm, and navigates the page only when the navigation
// rule lets its document navigate that frame (NavigationRefusalOf).

#include "browser/Page.h"
#include "browser/page/Sandboxing.h"
#include "browser/dom/Document.h"
#include "browser/net/FetchText.h"
#include "browser/net/URL.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/events/EventObject.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/window/HistoryBindings.h"
#include "browser/scripting/window/LocationBindings.h"
#include "browser/scripting/bindings/ReceiverChecks.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/window/WindowGlobal.h"
#include "browser/scripting/window/WindowProxy.h"
#include "core/Format.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace location_impl
    {
        constexpr uint32_t LocationInterfaceId = 82;
        constexpr uint32_t HashChangeEventInterfaceId = 80;
        constexpr uint8_t HashChangeEventKind = 6;
        constexpr uint8_t EnumerableOnly = javascript::PropertyAttribute::Enumerable;
        const uint8_t LocationTag = 0;

        struct ComponentRow
        {
            const char* name;
            URL::Component kind;
            bool settable;
        };
        const ComponentRow ComponentRows[] = {
            {"href", URL::Component::Href, true},         {"origin", URL::Component::Origin, false},
            {"protocol", URL::Component::Protocol, true}, {"host", URL::Component::Host, true},
            {"hostname", URL::Component::Hostname, true}, {"port", URL::Component::Port, true},
            {"pathname", URL::Component::Pathname, true}, {"search", URL::Component::Search, true},
            {"hash", URL::Component::Hash, true},
        };

        void CrossOriginHrefSetter(javascript::Value* out, javascript::CallContext* context);
        void CrossOriginReplace(javascript::Value* out, javascript::CallContext* context);

        class LocationObject final : public javascript::Object
        {
        public:
            LocationObject(javascript::Runtime* runtime, javascript::Object* prototype, ScriptEngine& owner)
                : javascript::Object(runtime, prototype), ownerRealm(runtime->CurrentRealm()), engine(owner)
            {
                MarkExotic();
                SetKind(javascript::ObjectKind::Host);
                SetExtension(const_cast<uint8_t*>(&LocationTag));
            }

            void Trace(javascript::Visitor& visitor) override
            {
                javascript::Object::Trace(visitor);
                if (ownerRealm.Get() != nullptr)
                    visitor.VisitCell(ownerRealm.Get());
                for (const WrapperEntry& entry : m_wrappers)
                    visitor.VisitCell(entry.function.Get());
            }

            void Clear() noexcept override
            {
                javascript::Object::Clear();
                javascript::CellRef doomed(static_cast<javascript::CellRef&&>(ownerRealm));
                while (!m_wrappers.IsEmpty())
                {
                    javascript::CellRef wrapper(static_cast<javascript::CellRef&&>(m_wrappers[m_wrappers.Count() - 1].function));
                    m_wrappers.RemoveAt(m_wrappers.Count() - 1);
                }
            }

            core::StringView ClassName() override { return "Location"; }
            bool IsExoticKey(javascript::PrimitiveString*) override { return true; }
            bool IsExtensible() override { return true; }
            bool PreventExtensions() override { return false; }

            ScriptWindow* Window() const noexcept
            {
                const javascript::Realm* realm = ownerRealm.As<javascript::Realm>();
                return realm != nullptr ? ScriptEngine::WindowOfRealm(realm) : nullptr;
            }

            // The window while its document is fully active (a removed frame's window is not):
            // only such a Location navigates.
            ScriptWindow* ActiveWindow() const
            {
                ScriptWindow* window = Window();
                return window != nullptr && engine.IsLiveWindow(*window) ? window : nullptr;
            }

            // Same-origin unless a current window exists and is of another origin than the Location's.
            bool IsSameOrigin() const { return !IsCrossOriginAccess(engine, Window()); }

            bool IsIsolated() const
            {
                const ScriptWindow* window = Window();
                return window != nullptr && IsSiteIsolatedFrom(engine, *window);
            }

            javascript::CellRef GetPrototypeOf() override
            {
                return IsSameOrigin() ? javascript::Object::GetPrototypeOf() : javascript::CellRef();
            }

            bool SetPrototypeOf(javascript::Object* prototype) override
            {
                return prototype == GetPrototypeOf().As<javascript::Object>();
            }

            bool GetOwnProperty(javascript::PrimitiveString* key, javascript::PropertyDescriptor& out) override
            {
                if (IsSameOrigin())
                    return javascript::Object::GetOwnProperty(key, out);
                if (!key->IsSymbol() && !IsIsolated())
                {
                    const core::String name = key->ToUtf8();
                    if (name.View() == core::StringView("href"))
                    {
                        out = javascript::PropertyDescriptor::Accessor(javascript::Value(),
                                                                       Wrapper(WrapperKind::HrefSetter),
                                                                       javascript::PropertyAttribute::Configurable);
                        return true;
                    }
                    if (name.View() == core::StringView("replace"))
                    {
                        out = javascript::PropertyDescriptor::Data(Wrapper(WrapperKind::Replace),
                                                                   javascript::PropertyAttribute::Configurable);
                        return true;
                    }
                }
                // What every cross-origin object answers for: "then" and three well-known symbols.
                javascript::Runtime* runtime = GetRuntime();
                const bool fallback =
                    key == runtime->Intern("then").Get() ||
                    key == runtime->WellKnownName(javascript::WellKnown::SymbolToStringTag) ||
                    key == runtime->WellKnownName(javascript::WellKnown::SymbolHasInstance) ||
                    key == runtime->WellKnownName(javascript::WellKnown::SymbolIsConcatSpreadable);
                if (!fallback)
                    ThrowCrossOriginAccessError(runtime, key);
                out = javascript::PropertyDescriptor::Data(javascript::Value(), javascript::PropertyAttribute::Configurable);
                return true;
            }

            bool DefineOwnProperty(javascript::PrimitiveString* key,
                                   const javascript::PropertyDescriptor& descriptor) override
            {
                if (!IsSameOrigin())
                    ThrowCrossOriginAccessError(GetRuntime(), key);
                return javascript::Object::DefineOwnProperty(key, descriptor);
            }

            bool Delete(javascript::PrimitiveString* key) override
            {
                if (!IsSameOrigin())
                    ThrowCrossOriginAccessError(GetRuntime(), key);
                return javascript::Object::Delete(key);
            }

            void OwnPropertyKeys(javascript::StringArray& out) override
            {
                if (IsSameOrigin())
                {
                    javascript::Object::OwnPropertyKeys(out);
                    return;
                }
                javascript::Runtime* runtime = GetRuntime();
                if (!IsIsolated())
                {
                    out.PushBack(runtime->Intern("href"));
                    out.PushBack(runtime->Intern("replace"));
                }
                out.PushBack(runtime->Intern("then"));
                for (const javascript::WellKnown symbol :
                     {javascript::WellKnown::SymbolToStringTag, javascript::WellKnown::SymbolHasInstance,
                      javascript::WellKnown::SymbolIsConcatSpreadable})
                    out.PushBack(javascript::StringRef(runtime->WellKnownName(symbol)));
            }

            bool HasProperty(javascript::PrimitiveString* key) override
            {
                if (IsSameOrigin())
                    return javascript::Object::HasProperty(key);
                javascript::PropertyDescriptor descriptor;
                return GetOwnProperty(key, descriptor);
            }

            void Get(javascript::Value& out, javascript::PrimitiveString* key, const javascript::Value& receiver) override
            {
                if (IsSameOrigin())
                {
                    javascript::Object::Get(out, key, receiver);
                    return;
                }
                javascript::PropertyDescriptor descriptor;
                GetOwnProperty(key, descriptor);
                if (descriptor.IsAccessor())
                    ThrowCrossOriginAccessError(GetRuntime(), key);
                out = descriptor.value;
            }

            bool Set(javascript::PrimitiveString* key, const javascript::Value& value,
                     const javascript::Value& receiver) override
            {
                if (IsSameOrigin())
                    return javascript::Object::Set(key, value, receiver);
                javascript::PropertyDescriptor descriptor;
                GetOwnProperty(key, descriptor);
                if (!descriptor.IsAccessor() || !descriptor.setter.IsObject())
                    ThrowCrossOriginAccessError(GetRuntime(), key);
                javascript::Value ignored;
                static_cast<javascript::Object*>(descriptor.setter.AsCell())->Call(ignored, receiver, &value, 1);
                return true;
            }

            javascript::CellRef ownerRealm;
            ScriptEngine& engine;

        private:
            enum class WrapperKind : uint8_t
            {
                HrefSetter,
                Replace,
            };

            struct WrapperEntry
            {
                const javascript::Realm* realm;
                WrapperKind kind;
                javascript::CellRef function;
            };

            // One function per calling realm and member, made in that realm: the caller never holds a
            // function of the Location's own realm.
            javascript::Value Wrapper(WrapperKind kind)
            {
                javascript::Runtime* runtime = GetRuntime();
                const javascript::Realm* realm = runtime->CurrentRealm();
                for (const WrapperEntry& entry : m_wrappers)
                    if (entry.realm == realm && entry.kind == kind)
                        return javascript::Value::FromCell(entry.function.Get());
                const bool setter = kind == WrapperKind::HrefSetter;
                javascript::StringRef name = runtime->Intern(setter ? "set href" : "replace");
                javascript::CellRef made = javascript::ClosureFunction::New(
                    runtime, nullptr, name.Get(), setter ? &CrossOriginHrefSetter : &CrossOriginReplace, 1);
                *static_cast<javascript::ClosureFunction*>(made.Get())->Captured(0) = javascript::Value::FromCell(this);
                const javascript::Value function = javascript::Value::FromCell(made.Get());
                m_wrappers.PushBack(WrapperEntry{realm, kind, static_cast<javascript::CellRef&&>(made)});
                return function;
            }

            core::Array<WrapperEntry> m_wrappers;
        };

        LocationObject* AsLocation(const javascript::Value& value) noexcept
        {
            return ObjectWithTag<LocationObject>(value, &LocationTag);
        }

        LocationObject* LocationOfReceiver(const javascript::CallContext& context)
        {
            LocationObject* location = AsLocation(*context.thisValue);
            if (location == nullptr)
                context.runtime->ThrowTypeError("Illegal invocation");
            return location;
        }

        // The call check of every member but the href setter and replace.
        LocationObject* SameOriginReceiver(const javascript::CallContext& context, core::StringView member)
        {
            LocationObject* location = LocationOfReceiver(context);
            if (!location->IsSameOrigin())
                ThrowDOMException(context.runtime, "SecurityError",
                                  core::FormatToString("Blocked a frame from calling '{0}' on a frame of another origin.",
                                                       member)
                                      .View());
            return location;
        }

        URL LocationURL(const LocationObject& location)
        {
            URL parsed;
            ScriptWindow* window = location.Window();
            if (window != nullptr && window->page != nullptr &&
                URL::Parse(window->page->DocumentURL().View(), nullptr, &parsed))
                return parsed;
            URL::Parse("about:blank", nullptr, &parsed);
            return parsed;
        }

        ScriptWindow* WindowOfRealm(javascript::Realm* realm)
        {
            return realm != nullptr ? ScriptEngine::WindowOfRealm(realm) : nullptr;
        }

        javascript::Realm* IncumbentRealm(javascript::Runtime* runtime)
        {
            javascript::ScriptRunner* runner = runtime->GetScriptRunner();
            return runner != nullptr ? runner->GetIncumbentRealm() : nullptr;
        }

        URL ParseURLForLocation(const javascript::CallContext& context, const LocationObject& location,
                                core::StringView text, core::StringView operation)
        {
            javascript::Runtime* runtime = context.runtime;
            URL base = LocationURL(location);
            // The base is the address of the document of the script that asked.
            ScriptWindow* window = WindowOfRealm(runtime->EntryRealm());
            if (window == nullptr)
                window = WindowOfRealm(IncumbentRealm(runtime));
            if (window == nullptr)
                window = &CurrentWindowOrThrow(context);
            if (window->IsWorker())
                window = location.Window();
            if (window != nullptr && window->page != nullptr)
            {
                URL documentBase;
                if (URL::Parse(window->page->ResolveURL(core::StringView()).View(), nullptr, &documentBase))
                    base = static_cast<URL&&>(documentBase);
            }
            URL parsed;
            if (!URL::Parse(text, &base, &parsed))
                ThrowDOMException(runtime, "SyntaxError",
                                  core::FormatToString("Failed to execute '{0}' on 'Location': '{1}' is not a valid URL.",
                                                       operation, text)
                                      .View());
            return parsed;
        }

        // The document whose script asked for a navigation of the page: it navigates only the
        // frames and windows the navigation rule leaves it (NavigationRefusalOf), else a
        // SecurityError says which it may not and why. Null for code of no page window.
        Page* InitiatorAllowedToNavigate(const javascript::CallContext& context, Page& page, core::StringView href)
        {
            ScriptWindow* incumbent = WindowOfRealm(IncumbentRealm(context.runtime));
            Page* initiator = incumbent != nullptr && !incumbent->IsWorker() ? incumbent->page : nullptr;
            if (initiator == nullptr)
                return nullptr;
            const NavigationRefusal refusal = NavigationRefusalOf(*initiator, page);
            if (refusal != NavigationRefusal::None)
                ThrowDOMException(context.runtime, "SecurityError",
                                  NavigationRefusalText(refusal, *initiator, page, href).View());
            return initiator;
        }

        void LocationNavigate(const javascript::CallContext& context, LocationObject& location, const URL& url,
                              bool replace)
        {
            ScriptWindow* window = location.ActiveWindow();
            if (window == nullptr || window->page == nullptr)
                return;
            Page* page = window->page;
            // Code of a document that is gone navigates nothing: no window stands for it, and the
            // frame's page would otherwise take the navigation as its own.
            if (IsDepartedRealm(IncumbentRealm(context.runtime)))
                return;
            const core::String href = url.Serialize();
            // The rule holds for a "javascript:" URL too (that would run its script in a frame the
            // document may not navigate), and the new document is judged by the initiator's
            // address space.
            Page* initiator = InitiatorAllowedToNavigate(context, *page, href.View());
            if (url.scheme.View() == core::StringView("javascript"))
            {
                ScriptWindow* source = WindowOfRealm(IncumbentRealm(context.runtime));
                if (source == nullptr)
                    source = &CurrentWindowOrThrow(context);
                Page* sourcePage = source->IsWorker() ? nullptr : source->page;
                location.engine.NavigateToJavaScriptURL(*page, sourcePage != nullptr ? *sourcePage : *page, href.View());
                return;
            }
            const URL current = LocationURL(location);
            const bool fragmentNavigation =
                url.fragment.HasValue() && url.Serialize(true).View() == current.Serialize(true).View();
            if (!fragmentNavigation)
            {
                page->Navigate(href.View(), replace, initiator);
                return;
            }
            // A same-document navigation, complete before the script goes on: a pushState after
            // it in the same task replaces its address, and nothing loads. The address the
            // document already has replaces its entry rather than adding one.
            const core::String oldURL = current.Serialize();
            NavigateToFragmentEntry(location.engine, *window, href.View(), replace || oldURL.View() == href.View());
        }

        const ComponentRow& RowOf(const javascript::CallContext& context)
        {
            return *static_cast<const ComponentRow*>(context.data);
        }

        void GetLocationComponent(javascript::Value* out, javascript::CallContext* context)
        {
            const ComponentRow& row = RowOf(*context);
            LocationObject* location = SameOriginReceiver(*context, row.name);
            *out = StringValue(context->runtime, LocationURL(*location).GetComponent(row.kind).View());
        }

        void SetHref(const javascript::CallContext& context, LocationObject& location, core::StringView value)
        {
            const URL url = ParseURLForLocation(context, location, value, "href");
            LocationNavigate(context, location, url, false);
        }

        void SetLocationComponent(javascript::Value*, javascript::CallContext* context)
        {
            const ComponentRow& row = RowOf(*context);
            LocationObject* location = row.kind == URL::Component::Href ? LocationOfReceiver(*context)
                                                                         : SameOriginReceiver(*context, row.name);
            const core::String value = javascript::ToString(context->runtime, *context->Argument(0))->ToUtf8();
            if (location->ActiveWindow() == nullptr)
                return;
            if (row.kind == URL::Component::Href)
            {
                SetHref(*context, *location, value.View());
                return;
            }
            URL copy = LocationURL(*location);
            if (row.kind == URL::Component::Protocol)
            {
                const core::String text = core::FormatToString("{0}:", value.View());
                if (!URL::ParseWithStateOverride(text.View(), copy, URLParser::State::SchemeStart))
                    ThrowDOMException(context->runtime, "SyntaxError",
                                      core::FormatToString("Failed to set the 'protocol' property on 'Location': '{0}' is "
                                                           "an invalid protocol.",
                                                           value.View())
                                          .View());
                if (copy.scheme.View() != core::StringView("http") && copy.scheme.View() != core::StringView("https"))
                    return;
            }
            else if (row.kind == URL::Component::Hash)
            {
                core::StringView text = value.View();
                if (!text.IsEmpty() && text[0] == '#')
                    text = core::StringView(text.Begin() + 1, text.End());
                const core::String before = copy.fragment.HasValue() ? *copy.fragment : core::String();
                copy.fragment = core::String();
                URL::ParseWithStateOverride(text, copy, URLParser::State::Fragment);
                if (copy.fragment->View() == before.View())
                    return;
            }
            else
                copy.SetComponent(row.kind, value.View());
            LocationNavigate(*context, *location, copy, false);
        }

        void AssignOrReplace(javascript::Value*, javascript::CallContext* context, LocationObject* location,
                             const char* operation, bool replace)
        {
            CheckArgumentCount(*context, 1, operation, "Location");
            const core::String text = javascript::ToString(context->runtime, context->arguments[0])->ToUtf8();
            if (location->ActiveWindow() == nullptr)
                return;
            const URL url = ParseURLForLocation(*context, *location, text.View(), operation);
            LocationNavigate(*context, *location, url, replace);
        }

        void LocationAssign(javascript::Value* out, javascript::CallContext* context)
        {
            AssignOrReplace(out, context, SameOriginReceiver(*context, "assign"), "assign", false);
        }

        void LocationReplace(javascript::Value* out, javascript::CallContext* context)
        {
            AssignOrReplace(out, context, LocationOfReceiver(*context), "replace", true);
        }

        void LocationReload(javascript::Value*, javascript::CallContext* context)
        {
            LocationObject* location = SameOriginReceiver(*context, "reload");
            ScriptWindow* window = location->ActiveWindow();
            if (window == nullptr || window->page == nullptr)
                return;
            // A window of the caller's origin may still be one its sandbox leaves it no navigation of.
            InitiatorAllowedToNavigate(*context, *window->page, window->page->DocumentURL().View());
            window->page->Reload();
        }

        void LocationToString(javascript::Value* out, javascript::CallContext* context)
        {
            LocationObject* location = SameOriginReceiver(*context, "toString");
            *out = StringValue(context->runtime, LocationURL(*location).Serialize().View());
        }

        LocationObject* CapturedLocation(const javascript::CallContext& context)
        {
            auto* self = static_cast<javascript::ClosureFunction*>(context.callee);
            LocationObject* location = AsLocation(*self->Captured(0));
            if (location == nullptr || !context.thisValue->IsObject() || context.thisValue->AsCell() != location)
                context.runtime->ThrowTypeError("Illegal invocation");
            return location;
        }

        // The href setter as a caller of another origin reaches it.
        void CrossOriginHrefSetter(javascript::Value*, javascript::CallContext* context)
        {
            LocationObject* location = CapturedLocation(*context);
            const core::String value = javascript::ToString(context->runtime, *context->Argument(0))->ToUtf8();
            if (location->ActiveWindow() != nullptr)
                SetHref(*context, *location, value.View());
        }

        void CrossOriginReplace(javascript::Value* out, javascript::CallContext* context)
        {
            AssignOrReplace(out, context, CapturedLocation(*context), "replace", true);
        }

        javascript::Object* LocationOfWindowReceiver(const javascript::CallContext& context)
        {
            CheckGlobalReceiver(context);
            ScriptWindow* window = nullptr;
            const javascript::Value& receiver = *context.thisValue;
            if (receiver.IsObject())
            {
                auto* object = static_cast<javascript::Object*>(receiver.AsCell());
                ScriptEngine* engine = ScriptEngineOf(context);
                if (Page* page = PageOfWindowProxy(object); page != nullptr && engine != nullptr)
                    window = engine->FindWindowOfPage(page);
                else if (engine != nullptr)
                    window = engine->FindWindow(object);
            }
            if (window == nullptr)
                window = CurrentWindowOf(context.runtime);
            return window != nullptr ? window->location.As<javascript::Object>() : nullptr;
        }

        void GetWindowLocation(javascript::Value* out, javascript::CallContext* context)
        {
            javascript::Object* location = LocationOfWindowReceiver(*context);
            *out = location != nullptr ? javascript::Value::FromCell(location) : javascript::Value::Null();
        }

        void SetWindowLocation(javascript::Value*, javascript::CallContext* context)
        {
            if (javascript::Object* location = LocationOfWindowReceiver(*context))
                SetLocationHref(*context, location);
        }

        // document.location: the Location of the window showing the document, else null.
        void DocumentLocationGetter(javascript::Value* out, javascript::CallContext* context)
        {
            dom::Node* document = UnwrapNode(*context);
            ScriptEngine* engine = ScriptEngineOf(*context);
            javascript::Object* location = engine != nullptr ? LocationOfDocument(*engine, document) : nullptr;
            *out = location != nullptr ? javascript::Value::FromCell(location) : javascript::Value::Null();
        }

        void DocumentLocationSetter(javascript::Value*, javascript::CallContext* context)
        {
            dom::Node* document = UnwrapNode(*context);
            ScriptEngine* engine = ScriptEngineOf(*context);
            if (javascript::Object* location = engine != nullptr ? LocationOfDocument(*engine, document) : nullptr)
                SetLocationHref(*context, location);
        }

        void OldURLGetter(javascript::Value* out, javascript::CallContext* context)
        {
            const EventRecord& record = UnwrapEvent(*context, HashChangeEventKind);
            *out = record.oldURL.IsUndefined() ? StringValue(context->runtime, "") : record.oldURL;
        }

        void NewURLGetter(javascript::Value* out, javascript::CallContext* context)
        {
            const EventRecord& record = UnwrapEvent(*context, HashChangeEventKind);
            *out = record.newURL.IsUndefined() ? StringValue(context->runtime, "") : record.newURL;
        }
    }

    javascript::Value NewLocationObject(ScriptEngine& engine, javascript::Runtime* runtime, javascript::Object* prototype)
    {
        using namespace location_impl;
        LocationObject* location = runtime->GetHeap().NewCell<LocationObject>(runtime, prototype, engine);
        const javascript::Value result = javascript::Value::FromCell(location);
        for (const ComponentRow& row : ComponentRows)
            runtime->DefineNativeAccessor(location, row.name, &GetLocationComponent,
                                          row.settable ? &SetLocationComponent : nullptr, EnumerableOnly,
                                          const_cast<ComponentRow*>(&row));
        const struct
        {
            const char* name;
            javascript::NativeCallback callback;
            int32_t length;
        } methods[] = {{"assign", &LocationAssign, 1},
                       {"replace", &LocationReplace, 1},
                       {"reload", &LocationReload, 0},
                       {"toString", &LocationToString, 0}};
        for (const auto& method : methods)
            runtime->DefineNativeMethodByKey(location, runtime->Intern(method.name).Get(), method.callback, method.length,
                                             EnumerableOnly);
        javascript::Value valueOf;
        runtime->CurrentRealm()->Fixed(javascript::FixedIntrinsic::ObjectPrototype)->GetByName(valueOf, "valueOf");
        location->DefineOwnProperty(runtime->Intern("valueOf").Get(), javascript::PropertyDescriptor::Data(valueOf, 0));
        location->DefineOwnProperty(
            javascript::StringRef(runtime->WellKnownName(javascript::WellKnown::SymbolToPrimitive)).Get(),
            javascript::PropertyDescriptor::Data(javascript::Value(), 0));
        return result;
    }

    void FireHashChangeEvent(ScriptEngine& engine, ScriptWindow& window, const core::String& oldURL,
                             const core::String& newURL)
    {
        javascript::Runtime* runtime = engine.GetRuntime();
        if (runtime == nullptr)
            return;
        const javascript::Value event =
            engine.MakeEventObject(window, location_impl::HashChangeEventKind, "hashchange", false, false);
        EventObject* object = static_cast<EventObject*>(event.AsCell());
        object->record.isTrusted = true;
        object->record.oldURL = StringValue(runtime, oldURL.View());
        object->record.newURL = StringValue(runtime, newURL.View());
        engine.DispatchEvent(window.GlobalObject(), object);
    }

    void SetLocationHref(const javascript::CallContext& context, javascript::Object* location)
    {
        location->Set(context.runtime->Intern("href").Get(), *context.Argument(0), javascript::Value::FromCell(location));
    }

    javascript::Object* LocationOfDocument(ScriptEngine& engine, const dom::Node* document)
    {
        for (const core::Ptr<ScriptWindow>& window : engine.PageWindows())
            if (window->page != nullptr && window->page->document.Get() == document)
                return window->location.As<javascript::Object>();
        return nullptr;
    }

    void InstallLocation(ScriptEngine& engine, javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace location_impl;
        if (javascript::Object* hashChange = InterfacePrototype(window, HashChangeEventInterfaceId))
        {
            constexpr uint8_t Getter =
                javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;
            runtime->DefineNativeAccessor(hashChange, "oldURL", &OldURLGetter, nullptr, Getter, nullptr);
            runtime->DefineNativeAccessor(hashChange, "newURL", &NewURLGetter, nullptr, Getter, nullptr);
        }
        // document.location is unforgeable: every document wrapper of the window gets it as an own
        // property (DefineDocumentLocation), all of them sharing this one pair of functions.
        window.documentLocationGetter =
            runtime->NewNativeFunction(core::StringView("get location"), &DocumentLocationGetter, 0, nullptr);
        window.documentLocationSetter =
            runtime->NewNativeFunction(core::StringView("set location"), &DocumentLocationSetter, 1, nullptr);
        javascript::Object* prototype = InterfacePrototype(window, LocationInterfaceId);
        if (prototype == nullptr)
            return;
        const javascript::Value location = NewLocationObject(engine, runtime, prototype);
        window.location = javascript::CellRef(location.AsCell());
        runtime->DefineNativeAccessor(window.GlobalObject(), "location", &GetWindowLocation, &SetWindowLocation,
                                      EnumerableOnly, nullptr);
    }

    void DefineDocumentLocation(ScriptWindow& window, javascript::Object* wrapper)
    {
        if (!window.documentLocationGetter)
            return;
        wrapper->DefineAccessorProperty(javascript::StringRef(wrapper->GetRuntime()->Intern("location")).Get(),
                                        window.documentLocationGetter.As<javascript::Object>(),
                                        window.documentLocationSetter.As<javascript::Object>(),
                                        javascript::PropertyAttribute::Enumerable);
    }
}
