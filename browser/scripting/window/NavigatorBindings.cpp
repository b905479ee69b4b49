// The navigator of windows and workers: fixed answers about the browser, the engine's user agent
// and languages, the plugin and MIME-type lists (always empty), user activation, and the slots of
// the per-global service objects.

#include "browser/Page.h"
#include "browser/cookies/CookieJar.h"
#include "browser/scripting/engine/Automation.h" // ---- input automation
#include "browser/scripting/storage/WebLocksBindings.h" // ---- web locks
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/fetch/FetchBindings.h"
#include "browser/scripting/storage/FileSystemBindings.h" // ---- file system
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/media/MediaCapabilitiesBindings.h"
#include "browser/scripting/window/NavigatorBindings.h"
#include "browser/scripting/bindings/RealmBoundObject.h"
#include "browser/scripting/bindings/ReceiverChecks.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/window/WindowGlobal.h"
#include "javascript/builtins/PropertyDescriptors.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace navigator_impl
    {
        // The five ids are what the install functions at the end hand to InterfacePrototype, which
        // returns the window's prototype object for that interface or null. They must stay in step
        // with the interface numbering used there; a wrong id would put the members on another
        // interface's prototype.
        constexpr uint32_t NavigatorInterfaceId = 15;
        constexpr uint32_t WorkerNavigatorInterfaceId = 244;
        constexpr uint32_t PluginArrayInterfaceId = 235;
        constexpr uint32_t MimeTypeArrayInterfaceId = 237;
        constexpr uint32_t UserActivationInterfaceId = 272;
        // Shared by the accessors defined here, including the one that also has a setter. Scripts
        // therefore see the members when they enumerate the prototype and may redefine or delete
        // them.
        constexpr uint8_t Getter = javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;

        // One tag for the window's and the worker's navigator, one for each list.
        const uint8_t NavigatorTag = 0;
        // The value of a tag is irrelevant: objects are told apart by the tag's address, and
        // separate variables have separate addresses even though each holds 0. The tags must
        // remain distinct variables with static storage, since the list functions also take their
        // addresses as template arguments.
        const uint8_t PluginArrayTag = 0;
        const uint8_t MimeTypeArrayTag = 0;
        const uint8_t UserActivationTag = 0;

        // Indices into NavigatorObject::slots, also carried as accessor data by DefineSlotGetter.
        // A new slot goes before SlotCount, which sizes the array. The window's navigator fills
        // all eight; the worker's fills only mediaCapabilities, permissions, storage and locks,
        // and its prototype gets no getter for the other four.
        enum Slot : uint32_t
        {
            PluginsSlot,
            MimeTypesSlot,
            MediaCapabilitiesSlot,
            PermissionsSlot,
            StorageSlot,
            LocksSlot,
            MediaDevicesSlot,
            UserActivationSlot,
            SlotCount
        };

        // Serves as the navigator of a window, the navigator of a worker and as both lists; tag,
        // prototype and class name make the difference. For the lists the slots simply stay empty.
        class NavigatorObject final : public javascript::Object
        {
        public:
            // The name is kept as a view, not copied, so it must outlive the object; the callers
            // here pass string literals.
            NavigatorObject(javascript::Runtime* runtime, javascript::Object* prototype, const uint8_t* tag,
                            core::StringView name)
                : javascript::Object(runtime, prototype), className(name)
            {
                // The tag's address goes into the extension field as the object's brand, which
                // TaggedReceiver later asks for. The const_cast only satisfies the parameter type:
                // nothing here writes through the pointer.
                SetKind(javascript::ObjectKind::Host);
                SetExtension(const_cast<uint8_t*>(tag));
            }

            // The slots are plain members unknown to the base class, so they have to be reported
            // here, or the collector would not learn that the navigator refers to its service
            // objects. Values that are not objects, such as unfilled slots, are skipped.
            void Trace(javascript::Visitor& visitor) override
            {
                javascript::Object::Trace(visitor);
                for (const javascript::Value& value : slots)
                    if (value.IsObject())
                        visitor.VisitCell(value.AsCell());
            }

            // Drops the references held by the slots, after the base class has dropped its own.
            void Clear() noexcept override
            {
                javascript::Object::Clear();
                for (javascript::Value& value : slots)
                {
                    // The value is moved out and the slot reset before "doomed" is destroyed at
                    // the end of the iteration. If releasing it runs code that gets back to this
                    // object, that code finds an empty slot and not a half-released value.
                    javascript::Value doomed(static_cast<javascript::Value&&>(value));
                    value = javascript::Value();
                }
            }

            core::StringView ClassName() override { return className; }

            javascript::Value slots[SlotCount];
            core::StringView className;
        };

        struct Constant
        {
            const char* name;
            const char* value;
        };
        // The order matters: the worker's navigator takes the leading entries up to "product", so
        // an entry inserted before that point would change what workers expose. Accessors keep
        // pointers to these entries as their data, so the table must have static storage.
        const Constant Constants[] = {
            {"appCodeName", "Mozilla"}, {"appName", "Netscape"}, {"platform", "Win32"}, {"product", "Gecko"},
            {"productSub", "20030107"}, {"vendor", ""},        {"vendorSub", ""},
        };
        // The worker's navigator has the first four.
        constexpr uint32_t WorkerConstantCount = 4;

        // Receiver check of the members in this file: yields the call's "this" as an object if it
        // carries the given tag. Most callers ignore the result and call it for the check alone.
        javascript::Object* TaggedReceiver(const javascript::CallContext& context, const uint8_t* tag)
        {
            return ReceiverWithTag<javascript::Object>(context, tag);
        }

        // The downcast holds because NavigatorTag is given only to objects made by NewNavigator.
        // Window and worker navigators share the tag, which lets one set of getters serve both.
        NavigatorObject* NavigatorReceiver(const javascript::CallContext& context)
        {
            return static_cast<NavigatorObject*>(TaggedReceiver(context, &NavigatorTag));
        }

        ScriptEngine* EngineOf(const javascript::CallContext& context) { return ScriptEngineOf(context); }

        // Answers the first of the engine's languages, read anew at each call, or "en-US" when
        // there is no engine or its list is empty. With the languages "de-DE" and "en" the result
        // is "de-DE".
        void LanguageGetter(javascript::Value* out, javascript::CallContext* context)
        {
            // The check comes first, as in the other getters, so that a wrong receiver fails
            // before any answer is worked out.
            NavigatorReceiver(*context);
            ScriptEngine* engine = EngineOf(*context);
            *out = StringValue(context->runtime, engine != nullptr && !engine->Languages().IsEmpty()
                                                     ? engine->Languages()[0].View()
                                                     : core::StringView("en-US"));
        }

        // Builds the array at the first read and keeps it in the window's record, so repeated
        // reads give the same object and navigator.languages === navigator.languages holds.
        // Without an engine or a window the result is left as the caller initialised it.
        void LanguagesGetter(javascript::Value* out, javascript::CallContext* context)
        {
            NavigatorReceiver(*context);
            ScriptEngine* engine = EngineOf(*context);
            ScriptWindow* window = CurrentWindowOf(context->runtime);
            if (engine == nullptr || window == nullptr)
                return;
            // The cache is filled once and not compared with the engine's list afterwards: while
            // it is set, a later change to that list does not show here, though the "language"
            // getter would see it.
            if (window->languages.Get() == nullptr)
            {
                // The array must be created in the window's own realm, whichever realm is current
                // at the first read, because it is cached and handed to every later reader.
                javascript::RealmScope scope(context->runtime, window->realm.As<javascript::Realm>());
                const javascript::Value array = MakeFrozenStringArray(context->runtime, engine->Languages());
                // The window's reference keeps the array alive between calls; the local value ends
                // with this block.
                window->languages = javascript::CellRef(array.AsCell());
            }
            *out = javascript::Value::FromCell(window->languages.Get());
        }

        // The engine's user agent if one is set, else the built-in default. The result is a view
        // into the engine's string, so it must be used before that string changes; both callers
        // turn it into a script string at once.
        core::StringView UserAgentOf(const javascript::CallContext& context)
        {
            ScriptEngine* engine = EngineOf(context);
            return engine != nullptr && !engine->userAgent.IsEmpty() ? engine->userAgent.View()
                                                                     : core::StringView(ScriptEngine::DefaultUserAgent);
        }

        void UserAgentGetter(javascript::Value* out, javascript::CallContext* context)
        {
            NavigatorReceiver(*context);
            *out = StringValue(context->runtime, UserAgentOf(*context));
        }

        // The user agent without its leading "Mozilla/": "Mozilla/5.0 (Windows)" gives "5.0
        // (Windows)". An agent with another beginning is returned whole.
        void AppVersionGetter(javascript::Value* out, javascript::CallContext* context)
        {
            NavigatorReceiver(*context);
            core::StringView agent = UserAgentOf(*context);
            // "Mozilla/" has 8 characters, so the length test must come first to keep the
            // 8-character view inside the string. An agent of exactly "Mozilla/" passes the test
            // and leaves an empty string.
            if (agent.Length() > 7 && core::StringView(agent.Begin(), agent.Begin() + 8) == core::StringView("Mozilla/"))
                agent = core::StringView(agent.Begin() + 8, agent.End());
            *out = StringValue(context->runtime, agent);
        }

        // One function answers for every entry of Constants: the accessor's data points to the
        // entry whose value is returned.
        void ConstantGetter(javascript::Value* out, javascript::CallContext* context)
        {
            NavigatorReceiver(*context);
            *out = StringValue(context->runtime, static_cast<const Constant*>(context->data)->value);
        }

        // Stands behind "onLine", which thus reports true whatever the state of the network.
        void TrueGetter(javascript::Value* out, javascript::CallContext* context)
        {
            NavigatorReceiver(*context);
            *out = javascript::Value::Boolean(true);
        }

        void FalseGetter(javascript::Value* out, javascript::CallContext* context)
        {
            NavigatorReceiver(*context);
            *out = javascript::Value::Boolean(false);
        }

        // ---- input automation
        void WebdriverGetter(javascript::Value* out, javascript::CallContext* context)
        {
            NavigatorReceiver(*context);
            ScriptEngine* engine = ScriptEngineOf(*context);
            *out = javascript::Value::Boolean(engine != nullptr && AutomationOf(*engine) != nullptr);
        }
        // ---- end of input automation

        void CookieEnabledGetter(javascript::Value* out, javascript::CallContext* context)
        {
            // The jar is consulted only for a page window: the tests before it end the expression
            // with false when there is no window or it belongs to a worker.
            NavigatorReceiver(*context);
            ScriptWindow* window = CurrentWindowOf(context->runtime);
            // The jar the page's requests use.
            *out = javascript::Value::Boolean(window != nullptr && !window->IsWorker() &&
                                              EngineOfRuntime(context->runtime).ScriptCookieJar().IsEnabled());
        }

        // A fixed 4, not the machine's processor count, in windows and workers alike.
        void HardwareConcurrencyGetter(javascript::Value* out, javascript::CallContext* context)
        {
            NavigatorReceiver(*context);
            *out = javascript::Value::Number(4);
        }

        void MaxTouchPointsGetter(javascript::Value* out, javascript::CallContext* context)
        {
            NavigatorReceiver(*context);
            *out = javascript::Value::Number(0);
        }

        void DoNotTrackGetter(javascript::Value* out, javascript::CallContext* context)
        {
            NavigatorReceiver(*context);
            *out = javascript::Value::Null();
        }

        void JavaEnabledMethod(javascript::Value* out, javascript::CallContext* context)
        {
            NavigatorReceiver(*context);
            *out = javascript::Value::Boolean(false);
        }

        // Only the receiver and the argument count are checked here; SendBeacon reads the
        // arguments from the same context and its result becomes the script's boolean.
        void SendBeaconMethod(javascript::Value* out, javascript::CallContext* context)
        {
            NavigatorReceiver(*context);
            CheckArgumentCount(*context, 1, "sendBeacon", "Navigator");
            *out = javascript::Value::Boolean(SendBeacon(*context));
        }

        // The accessor's data is the slot number itself, not a pointer to anything: null data
        // means slot 0, the plugins. DefineSlotGetter is the writing side of this encoding, and
        // both must change together. The value is returned as stored, so each read gives the same
        // object.
        void SlotGetter(javascript::Value* out, javascript::CallContext* context)
        {
            NavigatorObject* navigator = NavigatorReceiver(*context);
            *out = navigator->slots[reinterpret_cast<uintptr_t>(context->data)];
        }

        // The page comes from the realm the UserActivation object was made in, not from the
        // caller's, so a script that reads another window's object learns about that window. Null
        // when the realm, its window or the page is missing, which both getters report as false.
        Page* PageOfActivation(const javascript::CallContext& context)
        {
            auto* object = static_cast<RealmBoundObject*>(TaggedReceiver(context, &UserActivationTag));
            const javascript::Realm* realm = object->realm.As<javascript::Realm>();
            ScriptWindow* window = realm != nullptr ? ScriptEngine::WindowOfRealm(realm) : nullptr;
            return window != nullptr ? window->page : nullptr;
        }

        // The flag is read from the top page, so a frame gives the same answer as the page that
        // contains it. IsActiveGetter, by contrast, asks the window's own page.
        void HasBeenActiveGetter(javascript::Value* out, javascript::CallContext* context)
        {
            Page* page = PageOfActivation(*context);
            *out = javascript::Value::Boolean(page != nullptr && page->TopPage()->stickyActivation);
        }

        void IsActiveGetter(javascript::Value* out, javascript::CallContext* context)
        {
            Page* page = PageOfActivation(*context);
            *out = javascript::Value::Boolean(page != nullptr && page->HasTransientActivation());
        }

        // Interface name for the argument count error. Only the two list tags may be passed, as
        // anything other than the plugin tag counts as MimeTypeArray.
        const char* ListName(const uint8_t* tag) { return tag == &PluginArrayTag ? "PluginArray" : "MimeTypeArray"; }

        // The lists hold nothing: every look-up converts its argument and finds null.
        template <const uint8_t* Tag>
        void ListLengthGetter(javascript::Value* out, javascript::CallContext* context)
        {
            TaggedReceiver(*context, Tag);
            *out = javascript::Value::Number(0);
        }

        // The conversion is kept although its number is dropped, because scripts can observe it:
        // item({ valueOf() { throw 1; } }) throws instead of returning null. The count check must
        // come before it, since it reads arguments[0].
        template <const uint8_t* Tag>
        void ListItemMethod(javascript::Value* out, javascript::CallContext* context)
        {
            TaggedReceiver(*context, Tag);
            CheckArgumentCount(*context, 1, "item", ListName(Tag));
            javascript::ToNumber(context->runtime, context->arguments[0]);
            *out = javascript::Value::Null();
        }

        template <const uint8_t* Tag>
        void ListNamedItemMethod(javascript::Value* out, javascript::CallContext* context)
        {
            TaggedReceiver(*context, Tag);
            CheckArgumentCount(*context, 1, "namedItem", ListName(Tag));
            javascript::ToString(context->runtime, context->arguments[0]);
            *out = javascript::Value::Null();
        }

        // Each list gets its own instantiation of the three functions, with the tag fixed at
        // compile time. A PluginArray method called on a MimeTypeArray is therefore refused by the
        // receiver check.
        template <const uint8_t* Tag>
        void DefineListMembers(javascript::Runtime* runtime, javascript::Object* list)
        {
            runtime->DefineNativeAccessor(list, "length", &ListLengthGetter<Tag>, nullptr, Getter, nullptr);
            DefineMethod(runtime, list, "item", &ListItemMethod<Tag>, 1);
            DefineMethod(runtime, list, "namedItem", &ListNamedItemMethod<Tag>, 1);
        }

        // Checks the receiver and does nothing more: the plugin list is always empty, so there is
        // nothing to reload.
        void RefreshMethod(javascript::Value*, javascript::CallContext* context)
        {
            TaggedReceiver(*context, &PluginArrayTag);
        }

        // Takes the window from the receiver, whereas the worker's getter below uses the current
        // realm's window and does not look at the receiver. Both answer null while no navigator is
        // recorded.
        void NavigatorGetter(javascript::Value* out, javascript::CallContext* context)
        {
            javascript::Object* navigator = WindowOfReceiver(*context).navigator.As<javascript::Object>();
            *out = navigator != nullptr ? javascript::Value::FromCell(navigator) : javascript::Value::Null();
        }

        void WorkerNavigatorGetter(javascript::Value* out, javascript::CallContext* context)
        {
            ScriptWindow* window = CurrentWindowOf(context->runtime);
            javascript::Object* navigator = window != nullptr ? window->navigator.As<javascript::Object>() : nullptr;
            *out = navigator != nullptr ? javascript::Value::FromCell(navigator) : javascript::Value::Null();
        }

        void DefineSlotGetter(javascript::Runtime* runtime, javascript::Object* prototype, const char* name, Slot slot)
        {
            runtime->DefineNativeAccessor(prototype, name, &SlotGetter, nullptr, Getter,
                                          reinterpret_cast<void*>(static_cast<uintptr_t>(slot)));
        }

        // The members both navigators share, up to the constants.
        void DefineCommonMembers(javascript::Runtime* runtime, javascript::Object* prototype, uint32_t constantCount)
        {
            runtime->DefineNativeAccessor(prototype, "language", &LanguageGetter, nullptr, Getter, nullptr);
            runtime->DefineNativeAccessor(prototype, "languages", &LanguagesGetter, nullptr, Getter, nullptr);
            runtime->DefineNativeAccessor(prototype, "userAgent", &UserAgentGetter, nullptr, Getter, nullptr);
            runtime->DefineNativeAccessor(prototype, "appVersion", &AppVersionGetter, nullptr, Getter, nullptr);
            // The address of the table entry is the accessor's data, which ConstantGetter casts
            // back.
            for (uint32_t i = 0; i < constantCount; ++i)
                runtime->DefineNativeAccessor(prototype, Constants[i].name, &ConstantGetter, nullptr, Getter,
                                              const_cast<Constant*>(&Constants[i]));
            runtime->DefineNativeAccessor(prototype, "onLine", &TrueGetter, nullptr, Getter, nullptr);
        }

        NavigatorObject* NewNavigator(javascript::Runtime* runtime, javascript::Object* prototype, const uint8_t* tag,
                                      core::StringView name)
        {
            return runtime->GetHeap().NewCell<NavigatorObject>(runtime, prototype, tag, name);
        }
    }

    // The array is created in the current realm, so a caller that needs a particular one enters it
    // first, as LanguagesGetter does.
    javascript::Value MakeFrozenArray(javascript::Runtime* runtime, const core::Array<javascript::Value>& values)
    {
        // This reference keeps the new array alive while the elements are defined. It is released
        // only after the returned value, which refers to the same array, has been made.
        const javascript::CellRef array = runtime->NewArray();
        javascript::Object* object = array.As<javascript::Object>();
        for (uint64_t i = 0; i < values.Count(); ++i)
            object->DefineIndex(static_cast<uint32_t>(i), values[i]);
        // Freezing must follow the filling, because a frozen array accepts no new elements.
        javascript::SetIntegrityLevel(runtime, object, true);
        return javascript::Value::FromCell(object);
    }

    javascript::Value MakeFrozenStringArray(javascript::Runtime* runtime, const core::Array<core::String>& strings)
    {
        core::Array<javascript::Value> values;
        values.Reserve(strings.Count());
        for (const core::String& text : strings)
            values.PushBack(StringValue(runtime, text.View()));
        return MakeFrozenArray(runtime, values);
    }

    // Puts the members on the window's prototypes, creates the navigator with its service objects,
    // records it in the window and finally defines the properties of the global.
    void InstallWindowNavigator(ScriptEngine&, javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace navigator_impl;
        javascript::Object* prototype = InterfacePrototype(window, NavigatorInterfaceId);
        javascript::Object* activationPrototype = InterfacePrototype(window, UserActivationInterfaceId);
        javascript::Object* pluginsPrototype = InterfacePrototype(window, PluginArrayInterfaceId);
        javascript::Object* mimeTypesPrototype = InterfacePrototype(window, MimeTypeArrayInterfaceId);
        // All four prototypes are checked before anything is defined, so a window lacking one of
        // them gets no navigator at all and not a partial one.
        if (prototype == nullptr || activationPrototype == nullptr || pluginsPrototype == nullptr ||
            mimeTypesPrototype == nullptr)
            return;
        DefineCommonMembers(runtime, prototype, sizeof(Constants) / sizeof(Constants[0]));
        runtime->DefineNativeAccessor(prototype, "cookieEnabled", &CookieEnabledGetter, nullptr, Getter, nullptr);
        // ---- input automation: true while an automation drives the engine
        runtime->DefineNativeAccessor(prototype, "webdriver", &WebdriverGetter, nullptr, Getter, nullptr);
        // ---- end of input automation
        runtime->DefineNativeAccessor(prototype, "pdfViewerEnabled", &FalseGetter, nullptr, Getter, nullptr);
        runtime->DefineNativeAccessor(prototype, "hardwareConcurrency", &HardwareConcurrencyGetter, nullptr, Getter,
                                      nullptr);
        runtime->DefineNativeAccessor(prototype, "maxTouchPoints", &MaxTouchPointsGetter, nullptr, Getter, nullptr);
        runtime->DefineNativeAccessor(prototype, "doNotTrack", &DoNotTrackGetter, nullptr, Getter, nullptr);
        DefineMethod(runtime, prototype, "javaEnabled", &JavaEnabledMethod, 0);
        DefineMethod(runtime, prototype, "sendBeacon", &SendBeaconMethod, 1);
        DefineSlotGetter(runtime, prototype, "plugins", PluginsSlot);
        DefineSlotGetter(runtime, prototype, "mimeTypes", MimeTypesSlot);
        DefineSlotGetter(runtime, prototype, "mediaCapabilities", MediaCapabilitiesSlot);
        DefineSlotGetter(runtime, prototype, "permissions", PermissionsSlot);
        DefineSlotGetter(runtime, prototype, "storage", StorageSlot);
        DefineSlotGetter(runtime, prototype, "locks", LocksSlot);
        DefineSlotGetter(runtime, prototype, "mediaDevices", MediaDevicesSlot);
        DefineSlotGetter(runtime, prototype, "userActivation", UserActivationSlot);

        runtime->DefineNativeAccessor(activationPrototype, "hasBeenActive", &HasBeenActiveGetter, nullptr, Getter,
                                      nullptr);
        runtime->DefineNativeAccessor(activationPrototype, "isActive", &IsActiveGetter, nullptr, Getter, nullptr);
        DefineListMembers<&PluginArrayTag>(runtime, pluginsPrototype);
        DefineMethod(runtime, pluginsPrototype, "refresh", &RefreshMethod, 0);
        DefineListMembers<&MimeTypeArrayTag>(runtime, mimeTypesPrototype);

        NavigatorObject* navigator = NewNavigator(runtime, prototype, &NavigatorTag, "Navigator");
        // Holds the navigator through the allocations below; until window.navigator is set,
        // nothing else here refers to it.
        const javascript::CellRef held(navigator);
        navigator->slots[PluginsSlot] =
            javascript::Value::FromCell(NewNavigator(runtime, pluginsPrototype, &PluginArrayTag, "PluginArray"));
        navigator->slots[MimeTypesSlot] =
            javascript::Value::FromCell(NewNavigator(runtime, mimeTypesPrototype, &MimeTypeArrayTag, "MimeTypeArray"));
        // Media capabilities, the storage manager and the lock manager come with their own areas.
        navigator->slots[MediaCapabilitiesSlot] = InstallMediaCapabilities(runtime, window);
        navigator->slots[PermissionsSlot] = NewPermissionsObject(runtime, window);
        navigator->slots[MediaDevicesSlot] = NewMediaDevicesObject(runtime, window);
        navigator->slots[LocksSlot] = NewLockManagerObject(runtime, window); // ---- web locks
        navigator->slots[StorageSlot] = NewStorageManagerObject(runtime, window); // ---- file system
        // A RealmBoundObject and not a NavigatorObject, because PageOfActivation needs the
        // object's realm. It casts on the strength of UserActivationTag, so that tag must not be
        // given to another type.
        navigator->slots[UserActivationSlot] =
            javascript::Value::FromCell(runtime->GetHeap().NewCell<RealmBoundObject>(
                runtime, activationPrototype, &UserActivationTag, "UserActivation"));
        // Recorded only once the slots are filled: if creating one of the service objects throws,
        // the window is not left with an incomplete navigator.
        window.navigator = held;

        javascript::Object* global = window.GlobalObject();
        runtime->DefineNativeAccessor(global, "navigator", &NavigatorGetter, nullptr, Getter, nullptr);
        // Same getter as "navigator", so both names give the same object, but this one also has a
        // setter. The name passed as data is meant for the setter; NavigatorGetter does not read
        // it.
        runtime->DefineNativeAccessor(global, "clientInformation", &NavigatorGetter, &ReplaceWindowProperty, Getter,
                                      const_cast<char*>("clientInformation"));
    }

    // The worker's counterpart: fewer constants and services, no lists and no user activation. The
    // steps keep the same order, with the prototype checked first and the navigator recorded after
    // its slots are filled.
    void InstallWorkerNavigator(ScriptEngine&, javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace navigator_impl;
        javascript::Object* prototype = InterfacePrototype(window, WorkerNavigatorInterfaceId);
        if (prototype == nullptr)
            return;
        DefineCommonMembers(runtime, prototype, WorkerConstantCount);
        runtime->DefineNativeAccessor(prototype, "hardwareConcurrency", &HardwareConcurrencyGetter, nullptr, Getter,
                                      nullptr);
        DefineSlotGetter(runtime, prototype, "mediaCapabilities", MediaCapabilitiesSlot);
        DefineSlotGetter(runtime, prototype, "permissions", PermissionsSlot);
        DefineSlotGetter(runtime, prototype, "storage", StorageSlot);
        DefineSlotGetter(runtime, prototype, "locks", LocksSlot);
        // It carries the window navigator's tag on purpose, since the shared getters accept only
        // that one; just the prototype and the class name differ.
        NavigatorObject* navigator = NewNavigator(runtime, prototype, &NavigatorTag, "WorkerNavigator");
        const javascript::CellRef held(navigator);
        navigator->slots[MediaCapabilitiesSlot] = InstallMediaCapabilities(runtime, window);
        navigator->slots[PermissionsSlot] = NewPermissionsObject(runtime, window);
        navigator->slots[StorageSlot] = NewStorageManagerObject(runtime, window); // ---- file system
        navigator->slots[LocksSlot] = NewLockManagerObject(runtime, window); // ---- web locks
        window.navigator = held;
        runtime->DefineNativeAccessor(window.GlobalObject(), "navigator", &WorkerNavigatorGetter, nullptr, Getter,
                                      nullptr);
    }
}
